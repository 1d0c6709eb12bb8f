/*
 * Turns the command line into a CommandLine: either options with runCheck set, or an exit status
 * for the caller to return. One left-to-right pass splits each argument into an option name and an
 * optional attached value, then a chain of branches stores the setting or returns early. Rules
 * that involve several options are tested after the pass, because options may come in any order.
 * Errors go to standard error through one helper, while help and version text go to standard
 * output. Encoding names and directories are checked here too, so parsing touches the library and
 * the file system.
 */
#include "check_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#if defined(MORVU_HAVE_ICONV)
#include "morvu_iconv.h"
#endif

#ifndef MORVU_CHECK_VERSION
#define MORVU_CHECK_VERSION "unknown"
#endif

namespace morvu::tools {
namespace {

// Equals 1073741824, the figure spelled out in the --chunk-size error message; change both
// together.
constexpr long kMaxChunkSize = 1L << 30;
// Also written out in the --jobs error message. The bound is what lets the parsed long be narrowed
// to int.
constexpr long kMaxJobs = 1024;

constexpr const char* kHelp =
    "usage: morvu-check [options] [FILE|DIR...]\n"
    "Checks that each FILE (standard input when none or \"-\" is given) is a\n"
    "well-formed XML 1.0 document whose namespace prefixes are declared. For\n"
    "each one that is not it prints FILE:LINE:COLUMN: error: message (lines\n"
    "and columns from 1) and the source line on standard error. Exit status:\n"
    "0 all well-formed, 1 some not, 2 usage or input/output error.\n"
    "\n"
    "Parsing:\n"
    "      --no-namespaces       read prefixes and xmlns attributes as plain names\n"
    "                            (default: process namespaces, so that an\n"
    "                            undeclared prefix is an error)\n"
    "  -n, --namespaces          process namespaces: the default, kept for\n"
    "                            compatibility\n"
    "  -e, --encoding NAME       read the documents in encoding NAME (any that\n"
    "                            iconv knows and that keeps ASCII for markup)\n"
    "  -p, --param-entities      parse parameter entities unless the document is\n"
    "                            standalone, and read the external subset and\n"
    "                            external parameter entities from files\n"
    "      --param-entities=always  the same, also in standalone documents\n"
    "  -x, --external-entities   read external general entities from files\n"
    "      --entity-root DIR     with -p or -x: allow entity files anywhere under\n"
    "                            DIR, absolute paths included (default: only\n"
    "                            relative paths inside the document's directory)\n"
    "      --chunk-size N        parse in pieces of N bytes (default 65536)\n"
    "\n"
    "Limits (0, the default, for none; a document past one is not accepted):\n"
    "      --max-depth N         at most N elements open at once\n"
    "      --max-token-bytes N   at most N bytes in one tag, comment, processing\n"
    "                            instruction, reference or declaration token\n"
    "                            (character data does not count)\n"
    "      --max-attributes N    at most N attributes in one start tag\n"
    "      --max-name-bytes N    at most N bytes in one name\n"
    "\n"
    "Files:\n"
    "  -r, --recursive           check the files under each DIR: those ending in\n"
    "                            .xml .xhtml .svg .xsd .xsl .rss .atom (in any\n"
    "                            case), or matching --glob; warns about a DIR\n"
    "                            with none (the exit status stays 0)\n"
    "      --glob PATTERN        with -r: check the files whose name matches\n"
    "                            PATTERN (* ? [...]; may be repeated)\n"
    "      --follow              with -r: follow symbolic links\n"
    "      --hidden              with -r: also check hidden files and walk hidden\n"
    "                            directories (names starting with '.', as .git)\n"
    "  -j, --jobs N              check N files at once (default: one per core\n"
    "                            when more than one file is given); the output\n"
    "                            is the same as with -j 1\n"
    "\n"
    "Output:\n"
    "      --no-context          do not show the source line under a diagnostic\n"
    "      --color[=WHEN]        colour diagnostics: auto (default: when standard\n"
    "                            error is a terminal and NO_COLOR is unset),\n"
    "                            always or never\n"
    "      --progress            show a progress line on standard error even for\n"
    "                            small files or when it is not a terminal\n"
    "  -q, --quiet               print nothing; only the exit status tells\n"
    "      --stats               print counts, depth, bytes and speed per file\n"
    "                            and in total, with the number of files that\n"
    "                            failed, on standard error\n"
    "      --canonical           write the canonical form of each document to\n"
    "                            standard output\n"
    "      --events              write one line per parse event to standard output\n"
    "  -V, --version             show the versions of morvu-check and the library\n"
    "  -h, --help                show this help\n";

// Prints "morvu-check: error: ..." with a pointer to --help.
CommandLine usageError(const std::string& why) {
  std::fprintf(stderr, "morvu-check: error: %s\nTry 'morvu-check --help'.\n", why.c_str());
  // runCheck is not set here, so the caller is left with the exit status alone.
  CommandLine result;
  result.exitStatus = kExitTrouble;
  return result;
}

CommandLine exitWith(int status) {
  CommandLine result;
  result.exitStatus = status;
  return result;
}

void printVersion() {
  std::printf("morvu-check %s\nlibrary %s\n", MORVU_CHECK_VERSION, XML_MorvuVersion());
#if defined(MORVU_HAVE_ICONV)
  std::printf("encodings: built-in and iconv\n");
#else
  std::printf("encodings: built-in only\n");
#endif
}

// A limit's value: a decimal number of at most 18 digits, 0 included.
bool parseLimit(const char* text, std::uint64_t& value) {
  // The largest accepted value, 999999999999999999, is below 2^64, so the multiplication in the
  // loop cannot overflow and needs no check of its own.
  if (!text || !*text || std::strlen(text) > 18) return false;
  std::uint64_t number = 0;
  for (const char* digit = text; *digit; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(*digit - '0');
  }
  value = number;
  return true;
}

// Accepts a decimal number from low to high, both included, and leaves value alone on failure.
// Unlike parseLimit it goes through strtol, so leading blanks and a plus sign are accepted.
bool parseNumber(const char* text, long low, long high, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  // end points at the first character not consumed: "8k" stops at k and is refused, and "abc"
  // stops at its start. The empty string was turned away above, since it would leave *end at zero
  // and read as 0.
  if (*end || errno == ERANGE || number < low || number > high) return false;
  value = number;
  return true;
}

// Why a document in this encoding could not be read, or empty when it can.
std::string encodingProblem(const std::string& name) {
  // Finds the answer by trial: a throwaway parser is created with the name and made to parse an
  // empty document.
  XML_Parser parser = XML_ParserCreate(name.c_str());
  if (!parser) return "out of memory";
#if defined(MORVU_HAVE_ICONV)
  // The handler has to be in place before the parse call, as that is where an encoding the parser
  // does not know itself is looked up.
  XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parser);
#endif
  // Zero bytes marked as final is enough to make the parser settle its encoding. An empty document
  // is an error too, which is why the next line looks for one specific code instead of testing for
  // success.
  XML_Parse(parser, "", 0, 1);
  // Read the code before freeing the parser, which owns it.
  const bool unknown = XML_GetErrorCode(parser) == XML_ErrorCode::UnknownEncoding;
  XML_ParserFree(parser);
  if (!unknown) return {};
#if defined(MORVU_HAVE_ICONV)
  XML_EncodingInfo info;
  // The parser reports just that the encoding is unknown; asking the iconv layer directly yields
  // the reason shown to the user.
  const XML_IconvStatus status = XML_IconvDescribeEncoding(nullptr, name.c_str(), &info);
  if (info.release) info.release(info.data);
  return XML_IconvStatusString(status);
#else
  return "unknown encoding (this build reads only UTF-8, UTF-16, ISO-8859-1 and US-ASCII)";
#endif
}

// A directory named on the command line is only checked with -r.
std::string fileProblem(const CheckOptions& options) {
  for (const std::string& file : options.files) {
    std::error_code error;
    // The error_code overload does not throw. A path that is missing or cannot be examined counts
    // as no directory and passes this check. "-" stands for standard input and is never looked up.
    if (file != "-" && !options.recursive && std::filesystem::is_directory(file, error))
      return file + " is a directory (use -r to check the files in it)";
  }
  return {};
}

}  // namespace

const char* helpText() { return kHelp; }

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine result;
  CheckOptions& options = result.options;
  // Set by "--"; from then on even arguments with a leading dash are files, as in "-- -q".
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" and an empty argument count as files, so the code below can rely on a dash
    // followed by at least one character.
    if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
      options.files.emplace_back(argument);
      continue;
    }
    // --name=value and -jN carry their value; other value options take the next argument.
    std::string_view name = argument;
    const char* attached = nullptr;
    if (argument.substr(0, 2) == "--") {
      // The split is at the first equals sign: "--glob=a=b" gives the name --glob and the value
      // "a=b".
      if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        // Points into argv instead of a string_view, so the value stays null-terminated for the
        // C-style number parsers.
        attached = argv[i] + equals + 1;
      }
    } else if (argument.size() > 2) {
      // "-j8" becomes -j with the value "8". Short flags cannot be bundled for the same reason:
      // "-qr" is read as -q with the value "r", which noValue then refuses.
      name = argument.substr(0, 2);
      attached = argv[i] + 2;
    }
    // May advance i, so a branch must call it once and keep the result. Without an attached value
    // it takes the next argument whatever it looks like, even one starting with a dash, and
    // returns null at the end of the line.
    auto value = [&]() -> const char* {
      if (attached) return attached;
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    // Guards the plain flags: "--stats=1" fails its branch, falls through the chain and ends as an
    // unknown option.
    auto noValue = [&] { return attached == nullptr; };

    if (name == "--") {
      onlyFiles = true;
    } else if ((name == "-h" || name == "--help") && noValue()) {
      // Help and version act as soon as they are reached. Arguments after them are not examined,
      // but a mistake before them has already returned an error.
      std::fputs(kHelp, stdout);
      return exitWith(kExitWellFormed);
    } else if ((name == "-V" || name == "--version") && noValue()) {
      printVersion();
      return exitWith(kExitWellFormed);
    } else if ((name == "-n" || name == "--namespaces") && noValue()) {
      options.namespaces = true;
    } else if (name == "--no-namespaces" && noValue()) {
      options.namespaces = false;
    } else if (name == "-p" || name == "--param-entities") {
      // The mode is optional, so it is read from attached and not through value(): in
      // "--param-entities always" the second word is a file name.
      const std::string_view mode = attached ? attached : "unless-standalone";
      if (name == "-p" && attached) return usageError("unknown option " + std::string(argument));
      if (mode != "unless-standalone" && mode != "always")
        return usageError("--param-entities takes unless-standalone or always, not '" + std::string(mode) + "'");
      options.entities.readParameterEntities = true;
      options.paramEntityMode = mode == "always" ? XML_ParamEntityMode::Always : XML_ParamEntityMode::UnlessStandalone;
    } else if ((name == "-x" || name == "--external-entities") && noValue()) {
      options.entities.readGeneralEntities = true;
    } else if ((name == "--canonical" || name == "--events") && noValue()) {
      const OutputMode mode = name == "--canonical" ? OutputMode::Canonical : OutputMode::Events;
      // Repeating the same option is harmless; only a mix of the two is refused.
      if (options.output != OutputMode::None && options.output != mode)
        return usageError("--canonical and --events exclude each other");
      options.output = mode;
    } else if (name == "--stats" && noValue()) {
      options.stats = true;
    } else if (name == "--no-context" && noValue()) {
      options.showSource = false;
    } else if (name == "--color") {
      // As with --param-entities, only the form with an equals sign carries a value; a bare
      // --color means auto.
      const std::string_view when = attached ? attached : "auto";
      if (when == "auto")
        options.color = ColorChoice::Auto;
      else if (when == "always")
        options.color = ColorChoice::Always;
      else if (when == "never")
        options.color = ColorChoice::Never;
      else
        return usageError("--color takes auto, always or never, not '" + std::string(when) + "'");
    } else if (name == "--progress" && noValue()) {
      options.progress = ProgressChoice::Always;
    } else if ((name == "-q" || name == "--quiet") && noValue()) {
      options.quiet = true;
    } else if ((name == "-r" || name == "--recursive") && noValue()) {
      options.recursive = true;
    } else if (name == "--follow" && noValue()) {
      options.followLinks = true;
    } else if (name == "--hidden" && noValue()) {
      options.hiddenFiles = true;
    } else if (name == "--glob") {
      const char* pattern = value();
      if (!pattern || !*pattern) return usageError("--glob needs a pattern");
      // Patterns accumulate over repeated options, whereas for most other settings the last one
      // wins.
      options.globs.emplace_back(pattern);
    } else if (name == "-j" || name == "--jobs") {
      const char* number = value();
      long jobs = 0;
      // number is null when the argument is missing; parseNumber refuses that, and the message
      // then shows an empty pair of quotes.
      if (!parseNumber(number, 1, kMaxJobs, jobs))
        return usageError(std::string(name) + " takes a number from 1 to 1024, not '" + (number ? number : "") + "'");
      options.jobs = static_cast<int>(jobs);
    } else if (name == "-e" || name == "--encoding") {
      const char* encoding = value();
      if (!encoding || !*encoding) return usageError(std::string(name) + " needs an encoding name");
      // The name is tried right away, so an unreadable encoding ends as a usage error before any
      // document is opened.
      if (const std::string problem = encodingProblem(encoding); !problem.empty())
        return usageError("cannot read documents in encoding " + std::string(encoding) + ": " + problem);
      options.encoding = encoding;
    } else if (name == "--entity-root") {
      const char* dir = value();
      if (!dir) return usageError("--entity-root needs a directory");
      std::error_code error;
      // An empty value needs no test of its own, because it does not name a directory.
      if (!std::filesystem::is_directory(dir, error))
        return usageError("--entity-root: no such directory: " + std::string(dir));
      options.entities.explicitRoot = dir;
    } else if (name == "--max-depth" || name == "--max-token-bytes" || name == "--max-attributes" ||
               name == "--max-name-bytes") {
      const char* number = value();
      // The last arm has no test and relies on the enclosing condition admitting just these four
      // names. A fifth limit option needs its own arm, or it would be stored as NameBytes.
      LimitOption limit{name == "--max-depth"         ? XML_Limit::ElementDepth
                        : name == "--max-token-bytes" ? XML_Limit::TokenBytes
                        : name == "--max-attributes"  ? XML_Limit::AttributeCount
                                                      : XML_Limit::NameBytes};
      if (!parseLimit(number, limit.value))
        return usageError(std::string(name) + " takes a number (0 for no limit), not '" + (number ? number : "") + "'");
      // Every occurrence is appended in command-line order; an earlier entry for the same limit is
      // not replaced.
      options.limits.push_back(limit);
    } else if (name == "--chunk-size") {
      const char* number = value();
      long size = 0;
      if (!parseNumber(number, 1, kMaxChunkSize, size))
        return usageError("--chunk-size takes a number from 1 to 1073741824, not '" +
                          std::string(number ? number : "") + "'");
      options.chunkSize = size;
    } else {
      return usageError("unknown option " + std::string(argument));
    }
  }
  // Tested after the loop so that "-q --events" and "--events -q" are refused alike.
  if (options.quiet && options.output != OutputMode::None)
    return usageError("--quiet excludes --canonical and --events");
  if (!options.recursive && (options.followLinks || options.hiddenFiles || !options.globs.empty())) {
    // Names one offending option, in the fixed order --follow, --hidden, --glob, even if several
    // were given.
    const char* option = options.followLinks ? "--follow" : options.hiddenFiles ? "--hidden" : "--glob";
    return usageError(std::string(option) + " needs -r");
  }
  if (options.files.empty()) {
    options.files.emplace_back("-");
    // Records that "-" was filled in here, which the file list alone cannot tell from a "-" typed
    // by the user.
    options.noFileNamed = true;
  }
  // Has to wait until all arguments are read, since -r may follow the directory it applies to, as
  // in "docs -r".
  if (const std::string problem = fileProblem(options); !problem.empty()) return usageError(problem);
  // The single place that sets runCheck, reached once every check has passed.
  result.runCheck = true;
  return result;
}

}  // namespace morvu::tools
