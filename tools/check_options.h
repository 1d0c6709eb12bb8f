// The command line of morvu-check and its help text.
#ifndef MORVU_TOOLS_CHECK_OPTIONS_H
#define MORVU_TOOLS_CHECK_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "entity_loader.h"
#include "morvu.h"

namespace morvu::tools {

constexpr int kExitWellFormed = 0;
constexpr int kExitNotWellFormed = 1;
constexpr int kExitTrouble = 2;

enum class OutputMode { None, Canonical, Events };
enum class ColorChoice { Auto, Always, Never };
enum class ProgressChoice { Auto, Always, Never };

// A limit of --max-depth and its kin; 0 for none.
struct LimitOption {
  XML_Limit kind;
  std::uint64_t value = 0;
};

struct CheckOptions {
  bool namespaces = true;
  bool stats = false;
  bool showSource = true;
  bool quiet = false;
  bool recursive = false;
  bool followLinks = false;
  bool hiddenFiles = false;  // with -r: also files and directories whose name starts with '.'
  OutputMode output = OutputMode::None;
  ColorChoice color = ColorChoice::Auto;
  ProgressChoice progress = ProgressChoice::Auto;
  long chunkSize = 64 * 1024;
  int jobs = 0;  // 0: one per core when more than one file is checked
  std::string encoding;
  std::vector<std::string> globs;  // empty: the usual XML file extensions
  XML_ParamEntityMode paramEntityMode = XML_ParamEntityMode::Never;
  std::vector<LimitOption> limits;  // in the order given; a later one of a kind wins
  EntityLoaderOptions entities;
  std::vector<std::string> files;  // as given; "-" is standard input
  bool noFileNamed = false;        // standard input only because no file was given
};

// What the command line asks for: a check, or an exit with the status given
// (after --help, --version or a usage error, all already printed).
struct CommandLine {
  bool runCheck = false;
  int exitStatus = kExitWellFormed;
  CheckOptions options;
};

CommandLine parseCommandLine(int argc, char** argv);

// The text printed by --help.
const char* helpText();

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_CHECK_OPTIONS_H
