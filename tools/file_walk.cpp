/*
 * Builds the list of documents from the command's arguments and matches file names against shell
 * patterns. collectDocuments copies plain arguments straight into the result and, in recursive
 * mode, hands directories to a Walker. Its walk method calls itself for subdirectories, filters
 * files through isWanted and appends to the WalkResult it holds by reference; walkArgument
 * compares the sizes of that result before and after to decide on a warning. One Walker serves the
 * whole run, so the set of visited directories spans all the arguments.
 */
#include "file_walk.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace morvu::tools {
namespace {

namespace fs = std::filesystem;

// Lower case and with the dot, since isWanted lowercases what extension() returns, dot included.
// walkArgument also prints this list in its warning.
constexpr std::string_view kXmlExtensions[] = {".xml", ".xhtml", ".svg", ".xsd", ".xsl", ".rss", ".atom"};

// Files copied from systems that ignore case keep names like FEED.XML.
std::string asciiLowercase(std::string text) {
  // Bytes outside A to Z stay as they are, whatever the locale, so UTF-8 names are not damaged.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool isWanted(const fs::path& file, const WalkOptions& options) {
  const std::string name = file.filename().string();
  // Globs replace the extension list rather than add to it, and unlike the extensions they are
  // compared with case. A file named just ".xml" has no extension for std::filesystem and is not
  // wanted by default.
  if (options.globs.empty()) {
    const std::string extension = asciiLowercase(file.extension().string());
    return std::find(std::begin(kXmlExtensions), std::end(kXmlExtensions), extension) != std::end(kXmlExtensions);
  }
  return std::any_of(options.globs.begin(), options.globs.end(),
                     [&](const std::string& glob) { return globMatches(glob, name); });
}

// Matches one bracket expression at pattern[0] == '['; returns the length of
// the expression, or 0 when it is not one (then '[' is an ordinary character).
std::size_t matchBracket(std::string_view pattern, char c, bool& matched) {
  // For "[!a-c]" and 'd' the range test fails, negation turns that into a match, and the length
  // returned is 6.
  std::size_t i = 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool inSet = false;
  // A ']' directly after the opening (or after the negation sign) is a member of the set, not its
  // end, so "[]a]" matches ']' or 'a'.
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    const char low = pattern[i];
    // A '-' just before the closing ']' makes no range and is taken as an ordinary member.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      inSet = inSet || (c >= low && c <= pattern[i + 2]);
      i += 3;
    } else {
      inSet = inSet || c == low;
      ++i;
    }
  }
  // The pattern ran out without a closing ']'. matched is left untouched and the caller treats '['
  // literally.
  if (i >= pattern.size()) return 0;
  matched = inSet != negated;
  return i + 1;
}

// Holds references to the options and the result, so both must outlive it.
class Walker {
 public:
  Walker(const WalkOptions& options, WalkResult& result) : m_options(options), m_result(result) {}

  // Walks a directory given as an argument and warns when nothing under it is to be checked.
  void walkArgument(const std::string& directory) {
    const std::size_t filesBefore = m_result.files.size(), problemsBefore = m_result.problems.size();
    // The count is for one argument, so that its warning does not include hidden entries of an
    // earlier one.
    m_hiddenSkipped = 0;
    walk(directory);
    // A directory that could not be read already has its entry in problems, so no warning is added
    // on top.
    if (m_result.files.size() != filesBefore || m_result.problems.size() != problemsBefore) return;
    std::string warning = directory + ": no file to check (";
    if (m_options.globs.empty()) {
      warning += "none ends in";
      for (std::string_view extension : kXmlExtensions) warning += " " + std::string(extension);
    } else {
      warning += "none matches --glob";
    }
    if (m_hiddenSkipped)
      warning += "; " + std::to_string(m_hiddenSkipped) + (m_hiddenSkipped == 1 ? " hidden entry" : " hidden entries") +
                 " skipped, see --hidden";
    m_result.warnings.push_back(warning + ")");
  }

  void walk(const fs::path& directory) {
    std::error_code error;
    if (m_options.followLinks) {
      // A link back to an ancestor would make the walk endless.
      const fs::path real = fs::canonical(directory, error);
      // The canonical path is the same whichever link led here, so a directory met a second time
      // is left at once and its files are not listed twice.
      if (error || !m_visited.insert(real.string()).second) return;
    }
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(directory, error);
    if (error) return problem(directory, error);
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) return problem(directory, error);
      entries.push_back(*it);
    }
    // Files and subdirectories are sorted together, so a subdirectory's files appear at its place
    // among its neighbours.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
      if (!m_options.hidden && entry.path().filename().string().rfind('.', 0) == 0) {
        ++m_hiddenSkipped;
        continue;
      }
      // is_symlink looks at the link itself while is_directory and is_regular_file look at its
      // target, so links have to be turned away before those tests.
      const bool isLink = entry.is_symlink(error);
      if (isLink && !m_options.followLinks) continue;
      if (entry.is_directory(error))
        walk(entry.path());
      else if (entry.is_regular_file(error) && isWanted(entry.path(), m_options))
        m_result.files.push_back(entry.path().string());
    }
  }

 private:
  void problem(const fs::path& directory, const std::error_code& error) {
    m_result.problems.push_back(directory.string() + ": " + error.message());
  }

  const WalkOptions& m_options;
  WalkResult& m_result;
  std::set<std::string> m_visited;
  std::size_t m_hiddenSkipped = 0;
};

}  // namespace

bool globMatches(std::string_view pattern, std::string_view name) {
  // Backtracking to the last star is enough: a later star never needs an
  // earlier one to take more.
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first takes nothing. On a later mismatch it takes one more character and matching
      // restarts behind it: "*.xml" against "a.xml.xml" succeeds once the star has taken "a.xml".
      starP = p++;
      starN = n;
      continue;
    }
    if (p < pattern.size()) {
      bool matched = false;
      // A length of 0 covers both an ordinary pattern character and a '[' that opens no valid set;
      // the comparison below then handles one character.
      std::size_t length = pattern[p] == '[' ? matchBracket(pattern.substr(p), name[n], matched) : 0;
      if (length == 0) {
        length = 1;
        matched = pattern[p] == '?' || pattern[p] == name[n];
      }
      if (matched) {
        p += length;
        ++n;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP + 1;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up and trailing stars match nothing, so whatever pattern is left over means
  // no match.
  return p == pattern.size();
}

WalkResult collectDocuments(const std::vector<std::string>& arguments, const WalkOptions& options) {
  WalkResult result;
  Walker walker(options, result);
  for (const std::string& argument : arguments) {
    std::error_code error;
    // "-" is passed on without asking the file system, even if a directory has that name. An
    // argument that does not exist is no directory either and stays in the list as a file.
    if (options.recursive && argument != "-" && fs::is_directory(argument, error))
      walker.walkArgument(argument);
    else
      result.files.push_back(argument);
  }
  return result;
}

}  // namespace morvu::tools
