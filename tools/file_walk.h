// The list of documents to check: the arguments, with the directories among
// them walked (with -r) in name order, depth first, so that the list and the
// output do not depend on the file system's order.
#ifndef MORVU_TOOLS_FILE_WALK_H
#define MORVU_TOOLS_FILE_WALK_H

#include <string>
#include <string_view>
#include <vector>

namespace morvu::tools {

struct WalkOptions {
  bool recursive = false;
  bool followLinks = false;
  std::vector<std::string> globs;  // matched against file names; empty: the XML extensions
};

struct WalkResult {
  std::vector<std::string> files;
  std::vector<std::string> problems;  // directories that could not be read, with the reason
};

WalkResult collectDocuments(const std::vector<std::string>& arguments, const WalkOptions& options);

// Shell-style matching of a whole name: * any run, ? one character, [abc],
// [a-z] and [!abc] one character of (or not of) the set.
bool globMatches(std::string_view pattern, std::string_view name);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_FILE_WALK_H
