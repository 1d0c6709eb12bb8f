// The list of documents to check: the arguments, with the directories among
// them walked (with -r) in name order, depth first, so that the list and the
// output do not depend on the file system's order. Hidden entries (".git")
// are passed over unless asked for; arguments are taken whatever their names.
#ifndef MORVU_TOOLS_FILE_WALK_H
#define MORVU_TOOLS_FILE_WALK_H

#include <string>
#include <string_view>
#include <vector>

namespace morvu::tools {

struct WalkOptions {
  bool recursive = false;
  bool followLinks = false;
  bool hidden = false;             // also names that start with '.' (below the arguments)
  std::vector<std::string> globs;  // matched against file names; empty: the XML extensions
};

struct WalkResult {
  std::vector<std::string> files;
  std::vector<std::string> problems;  // directories that could not be read, with the reason
  std::vector<std::string> warnings;  // directories given that hold no file to check, with what was looked for
};

WalkResult collectDocuments(const std::vector<std::string>& arguments, const WalkOptions& options);

// Shell-style matching of a whole name: * any run, ? one character, [abc],
// [a-z] and [!abc] one character of (or not of) the set.
bool globMatches(std::string_view pattern, std::string_view name);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_FILE_WALK_H
