// The built morvu-check program: exit statuses, the error line, standard
// input, canonical output and the confinement of external entity files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "document_support.h"
#include "morvu.h"

namespace morvu::testing {
namespace {

#ifdef MORVU_CHECK_PATH
constexpr const char* kProgram = MORVU_CHECK_PATH;
#else
// A null path makes SetUp skip every test built on MorvuCheck, so the suite still compiles and
// runs without the program.
constexpr const char* kProgram = nullptr;
#endif

// Canonical form of examples/hello.xml: line feeds in text become &#10;, and quotes, ampersands
// and < become entities. The tests compare it byte for byte, so an edit of the example has to be
// repeated here.
const char kHelloCanonical[] =
    "<greeting lang=\"en\" tone=\"friendly\">&#10;  <?render style=\"bold\"?>&#10;  <to>World</to>&#10;  "
    "<message>Hello &amp; welcome!</message>&#10;  <code>if (a &lt; b) { say(&quot;hi&quot;); }</code>&#10;"
    "</greeting>";

// What one run left behind. The status stays -1 if the command did not exit normally, a value that
// matches none of the expected statuses.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Inside single quotes the shell treats nothing as special except the closing quote. A quote in
// the word therefore closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Binary mode keeps CR LF and bytes above 0x7F as given. The stream is a temporary, so the file is
// flushed and closed when the statement ends, before a test starts the program on it.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Gives each test its own directory, which holds its input files and the captured output of its
// runs and is deleted afterwards. Tests write files with writeFile(path(...)) and start the
// program with run, or with runIn when the file names printed should be relative.
class MorvuCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kProgram) GTEST_SKIP() << "morvu-check is not built";
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/morvu-check-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp. The directory name is still empty then,
    // and nothing may be removed.
    if (!m_dir.empty()) std::system(("rm -rf " + shellQuoted(m_dir)).c_str());
  }

  // Standard input defaults to /dev/null, so a run that turns to it without a file named meets the
  // end at once instead of waiting.
  ToolRun run(const std::vector<std::string>& arguments, const std::string& stdinPath = "/dev/null") {
    return runIn("", arguments, stdinPath);
  }

  // Runs in the directory (empty: the current one), with the environment
  // assignments of m_environment.
  ToolRun runIn(const std::string& directory, const std::vector<std::string>& arguments,
                const std::string& stdinPath = "/dev/null") {
    // A full command looks like: cd 'DIR' && timeout 60 env -u NO_COLOR NO_COLOR=1 'PROGRAM' 'ARG'
    // <'IN' >'OUT' 2>'ERR'.
    std::string command = directory.empty() ? std::string() : "cd " + shellQuoted(directory) + " && ";
    // Removing NO_COLOR first shields the tests from the caller's environment; a test's own
    // assignment comes later in the same env command and so still takes effect.
    command += m_timeLimit + "env -u NO_COLOR " + m_environment + " " + shellQuoted(kProgram);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    // Both paths are absolute, so the cd above does not move them. Each run overwrites the two
    // files, which is why their content is copied into the result straight away.
    const std::string out = m_dir + "/stdout", err = m_dir + "/stderr";
    command += " <" + shellQuoted(stdinPath) + " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
    ToolRun result;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; the code has to be extracted, and only
    // after a normal exit.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }

  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  static std::string hello() { return std::string(MORVU_SOURCE_DIR) + "/examples/hello.xml"; }

  std::string m_dir;
  // Inserted into the command without quoting, so it must already be valid shell words such as
  // NAME=value.
  std::string m_environment;
  std::string m_timeLimit;  // a command put before the program, e.g. "timeout 20 "
};

TEST_F(MorvuCheck, AcceptsTheExample) {
  const ToolRun result = run({hello()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(MorvuCheck, WritesTheCanonicalFormInAnyPieceSize) {
  // A chunk size of 1 splits each token between reads, and 7 splits at uneven places; neither may
  // show in the output.
  for (const char* size : {"65536", "7", "1"}) {
    const ToolRun result = run({"--canonical", "--chunk-size", size, hello()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kHelloCanonical) << "chunk size " << size;
  }
}

TEST_F(MorvuCheck, ReportsTheFirstErrorWithItsPosition) {
  // The position is the name in the end tag: two blanks, <b> and </ make seven characters, so c is
  // in column 8. The program counts columns from 1, one more than the library, which counts from
  // 0.
  writeFile(path("broken.xml"), "<a>\n  <b></c>\n</a>\n");
  const std::string message = XML_ErrorString(XML_ErrorCode::MismatchedTag);
  // Starts behind the file name, so the same text serves for the file and for <stdin>.
  const std::string report = ":2:8: error: " + message + ": expected </b>, found </c>\n"
                             "    2 |   <b></c>\n"
                             "      |        ^\n";
  const ToolRun fromFile = run({path("broken.xml")});
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.err, path("broken.xml") + report + path("broken.xml") + ":2:3: note: <b> opened here\n");

  const ToolRun fromStdin = run({}, path("broken.xml"));
  EXPECT_EQ(fromStdin.status, 1);
  EXPECT_EQ(fromStdin.err, "<stdin>" + report + "<stdin>:2:3: note: <b> opened here\n");

  // One bad document among good ones still makes the run fail.
  const ToolRun mixed = run({hello(), path("broken.xml"), "-"}, hello());
  EXPECT_EQ(mixed.status, 1);
}

TEST_F(MorvuCheck, ReadsStandardInput) {
  const ToolRun result = run({"--canonical", "-"}, hello());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kHelloCanonical);
}

TEST_F(MorvuCheck, PrintsEventsAndStatistics) {
  // 22 bytes: 9 for the start tag, 1 for x, 8 for the comment and 4 for the end tag. The comment's
  // c does not count as a character in the statistics.
  writeFile(path("small.xml"), "<r a='1'>x<!--c--></r>");
  const ToolRun result = run({"--events", "--stats", path("small.xml")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "start r a=\"1\"\ntext \"x\"\ncomment \"c\"\nend r\n");
  // The comparison stops at the byte count because the time and speed after it differ from run to
  // run.
  EXPECT_NE(result.err.find("small.xml: 1 element, 1 attribute, 1 character, depth 1, 22 bytes, "),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(" MB/s\n"), std::string::npos) << result.err;

  writeFile(path("deep.xml"), "<a><b><c x='1' y='2'/></b><b/></a>");
  const ToolRun two = run({"--stats", path("small.xml"), path("deep.xml")});
  EXPECT_NE(two.err.find("deep.xml: 4 elements, 2 attributes, 0 characters, depth 3, 34 bytes, "), std::string::npos)
      << two.err;
  // Counts are added up, 1 + 4 elements and 22 + 34 bytes, but depth is the maximum of the files:
  // 3, not 1 + 3.
  EXPECT_NE(two.err.find("total (2 files, 0 failed): 5 elements, 3 attributes, 1 character, depth 3, 56 bytes, "),
            std::string::npos)
      << two.err;

  // Files not well-formed and files not readable both count as failed.
  writeFile(path("cut.xml"), "<");
  const ToolRun failing = run({"--stats", path("small.xml"), path("cut.xml"), path("missing.xml")});
  // An unreadable file gives 2 and a document that is not well-formed gives 1; with both in one
  // run the higher status wins.
  EXPECT_EQ(failing.status, 2);
  EXPECT_NE(failing.err.find("cut.xml: 0 elements, 0 attributes, 0 characters, depth 0, 1 byte, "), std::string::npos)
      << failing.err;
  // The single byte of cut.xml is in the total, 22 + 1, while the missing file adds to the
  // failures only.
  EXPECT_NE(failing.err.find("total (3 files, 2 failed): 1 element, 1 attribute, 1 character, depth 1, 23 bytes, "),
            std::string::npos)
      << failing.err;
}

TEST_F(MorvuCheck, ReadsTheNamedEncoding) {
  // E9 is e-acute in ISO-8859-1, and the output has it in UTF-8 as C3 A9. Read as UTF-8, E9 opens
  // a three-byte sequence that the following < cannot continue, so the last run below fails.
  writeFile(path("latin1.xml"), "<r>caf\xE9</r>");
  const ToolRun named = run({"-e", "ISO-8859-1", "--canonical", path("latin1.xml")});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "<r>caf\xC3\xA9</r>");
  EXPECT_EQ(run({path("latin1.xml")}).status, 1);  // not UTF-8
}

TEST_F(MorvuCheck, ProcessesNamespacesUnlessTurnedOff) {
  writeFile(path("bound.xml"), "<p:a xmlns:p='urn:p' p:x='1'/>");
  writeFile(path("unbound.xml"), "<p:a/>");
  const ToolRun canonical = run({"--canonical", path("bound.xml")});
  EXPECT_EQ(canonical.status, 0) << canonical.err;
  // The canonical form has p:x before xmlns:p, the reverse of the source, and writes the empty
  // element as a start and an end tag.
  EXPECT_EQ(canonical.out, "<p:a p:x=\"1\" xmlns:p=\"urn:p\"></p:a>");
  // Names are printed as {URI}prefix:local. The binding has events of its own around the element,
  // and xmlns:p is no longer among the attributes.
  const std::string expandedEvents =
      "ns-start p \"urn:p\"\nstart {urn:p}p:a {urn:p}p:x=\"1\"\nend {urn:p}p:a\nns-end p\n";
  EXPECT_EQ(run({"--events", path("bound.xml")}).out, expandedEvents);
  // -n and --namespaces name the default, and the last choice counts.
  EXPECT_EQ(run({"-n", "--events", path("bound.xml")}).out, expandedEvents);
  EXPECT_EQ(run({"--no-namespaces", "--namespaces", "--events", path("bound.xml")}).out, expandedEvents);
  // With namespaces off, xmlns:p is an attribute like any other, in document order, and no
  // ns-start or ns-end is printed.
  const ToolRun plain = run({"--no-namespaces", "--events", path("bound.xml")});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "start p:a xmlns:p=\"urn:p\" p:x=\"1\"\nend p:a\n");

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{path("unbound.xml")}, {"-n", path("unbound.xml")}}) {
    const ToolRun unbound = run(arguments);
    EXPECT_EQ(unbound.status, 1);
    // The general wording is taken from the library, and only the prefix at the end is spelled out
    // here.
    EXPECT_NE(unbound.err.find(":1:1: error: " + std::string(XML_ErrorString(XML_ErrorCode::UnboundPrefix)) + ": p\n"),
              std::string::npos)
        << unbound.err;
  }
  // Without namespace processing the colon is an ordinary name character, so nothing has to be
  // bound.
  const ToolRun undeclaredAllowed = run({"--no-namespaces", path("unbound.xml")});
  EXPECT_EQ(undeclaredAllowed.status, 0) << undeclaredAllowed.err;
  EXPECT_EQ(undeclaredAllowed.err, "");
}

struct UsageRow {
  // Also the test's name, so it may hold only letters, digits and underscores and must be unique.
  const char* label;
  std::vector<std::string> arguments;  // "DIR" stands for the test's directory
  const char* why;                      // part of the message
};

void PrintTo(const UsageRow& row, std::ostream* os) {
  *os << row.label;
  for (const std::string& argument : row.arguments) *os << " " << argument;
}

// MorvuCheck already derives from testing::Test. WithParamInterface adds just the parameter, where
// TestWithParam would bring in a second Test base.
class MorvuCheckUsage : public MorvuCheck, public ::testing::WithParamInterface<UsageRow> {};

TEST_P(MorvuCheckUsage, ExitsWithTwoAndSaysWhy) {
#if !defined(MORVU_CHECK_READS_ICONV_ENCODINGS)
  // Tied to the row's label: renaming that row without this string would run it in builds that
  // lack iconv.
  if (std::string(GetParam().label) == "stateful_encoding") GTEST_SKIP() << "morvu-check was built without iconv";
#endif
  std::vector<std::string> arguments = GetParam().arguments;
  // The rows are built before any test directory exists, so the placeholder can only be filled in
  // here.
  for (std::string& argument : arguments)
    if (argument == "DIR") argument = m_dir;
  const ToolRun result = run(arguments);
  EXPECT_EQ(result.status, 2);
  // Searching backwards from 0 finds the text at the very start or not at all: the error must be
  // the first thing printed.
  EXPECT_EQ(result.err.rfind("morvu-check: error: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(GetParam().why), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Try 'morvu-check --help'."), std::string::npos) << result.err;
}

// The message repeats the option as it was typed, so -j and --jobs expect different texts. The
// last column has to be a literal part of the message, cut before wording that the row does not
// mean to fix.
const UsageRow kUsageRows[] = {
    {"unknown_option", {"--no-such-option"}, "unknown option --no-such-option"},
    {"chunk_size_zero", {"--chunk-size", "0"}, "--chunk-size takes a number from 1"},
    {"jobs_not_a_number", {"-j", "many"}, "-j takes a number from 1 to 1024, not 'many'"},
    {"jobs_missing", {"--jobs"}, "--jobs takes a number"},
    {"color_value", {"--color=sometimes"}, "--color takes auto, always or never, not 'sometimes'"},
    {"canonical_and_events", {"--canonical", "--events"}, "--canonical and --events exclude each other"},
    {"quiet_and_canonical", {"-q", "--canonical"}, "--quiet excludes --canonical"},
    {"unknown_encoding", {"-e", "NO-SUCH-ENCODING"}, "cannot read documents in encoding NO-SUCH-ENCODING: unknown"},
    {"stateful_encoding", {"-e", "ISO-2022-JP"}, "cannot read documents in encoding ISO-2022-JP: stateful"},
    {"directory_without_r", {"DIR"}, "is a directory (use -r"},
    {"glob_without_r", {"--glob", "*.xml", "DIR"}, "--glob needs -r"},
    {"follow_without_r", {"--follow"}, "--follow needs -r"},
    {"hidden_without_r", {"--hidden"}, "--hidden needs -r"},
    {"limit_not_a_number", {"--max-depth", "-1"}, "--max-depth takes a number (0 for no limit), not '-1'"},
};

INSTANTIATE_TEST_SUITE_P(Rows, MorvuCheckUsage, ::testing::ValuesIn(kUsageRows),
                         [](const ::testing::TestParamInfo<UsageRow>& row) { return row.param.label; });

// Each limit option refuses a document just past it, with the limit's
// message at the offending token, in external entities too; 0 is no limit.
TEST_F(MorvuCheck, RefusesDocumentsPastTheLimitsAsked) {
  // The entity adds two levels below a: b is at depth 2 and c at depth 3, so the depth limit is
  // passed inside e.xml and not in the document itself.
  writeFile(path("deep.xml"), "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]>\n<a>&e;</a>\n");
  writeFile(path("e.xml"), "<b><c/></b>");
  writeFile(path("wide.xml"), "<a>\n<b x='1' y='2' z='3'>text</b></a>\n");
  writeFile(path("names.xml"), "<ab/>");
  struct Row {
    std::vector<std::string> arguments;
    // The file the error is reported in. For e.xml this is not the file on the command line, see
    // below.
    const char* file;
    int status;
    const char* report;  // the start of the error line, after the file name
  };
  // The limits are inclusive. Depth 3 admits c and depth 2 refuses it at column 4, behind <b>. The
  // start tag of b in wide.xml is 21 bytes long, 2 + 3 * 6 + 1, so 21 passes and 20 fails. The
  // name ab has two bytes, and its last row also shows that the later of two equal options counts.
  const Row rows[] = {
      {{"-x", "--max-depth", "3"}, "deep.xml", 0, ""},
      {{"-x", "--max-depth", "2"}, "e.xml", 1, ":1:4: error: element nesting deeper than the parser's limit"},
      {{"--max-attributes", "2"}, "wide.xml", 1, ":2:1: error: more attributes in a start tag than the parser's limit"},
      {{"--max-attributes", "0"}, "wide.xml", 0, ""},
      {{"--max-token-bytes", "20", "--chunk-size", "1"}, "wide.xml", 1,
       ":2:1: error: markup token longer than the parser's limit"},
      {{"--max-token-bytes", "21"}, "wide.xml", 0, ""},
      {{"--max-name-bytes", "1"}, "names.xml", 1, ":1:1: error: name longer than the parser's limit"},
      {{"--max-name-bytes", "1", "--max-name-bytes", "2"}, "names.xml", 0, ""},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.arguments;
    // e.xml is reached only through the entity in deep.xml, so its row starts from that document.
    arguments.push_back(path(row.file == std::string("e.xml") ? "deep.xml" : row.file));
    const ToolRun result = run(arguments);
    // Each row has at least two arguments and the file was appended, so index 2 exists.
    EXPECT_EQ(result.status, row.status) << arguments[1] << " " << arguments[2] << ": " << result.err;
    if (row.status != 0) {
      // Only the start is compared; the source line and possible notes follow it.
      EXPECT_EQ(result.err.rfind(path(row.file) + row.report, 0), 0u) << result.err;
    }
  }
}

TEST_F(MorvuCheck, SaysWhyAFileCannotBeRead) {
  const ToolRun missing = run({path("missing.xml")});
  EXPECT_EQ(missing.status, 2);
  // The reason is taken from strerror rather than spelled out, so the expectation follows the C
  // library's wording.
  EXPECT_EQ(missing.err, "morvu-check: error: " + path("missing.xml") + ": " + std::strerror(ENOENT) + "\n");
  // A directory opens but cannot be read as a file.
  const ToolRun directory = run({}, m_dir);
  // A failed read counts like a file that cannot be opened, so the status is again 2.
  EXPECT_EQ(directory.status, 2);
  EXPECT_NE(directory.err.find(std::string("<stdin>: read failed: ") + std::strerror(EISDIR)), std::string::npos)
      << directory.err;
}

TEST_F(MorvuCheck, PrintsHelpAndVersions) {
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--chunk-size"), std::string::npos);
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the major number is compared; the period behind it keeps 1 from matching 12.
  EXPECT_NE(version.out.find("morvu-check " + std::to_string(XML_MorvuVersionInfo().major) + "."), std::string::npos)
      << version.out;
  EXPECT_NE(version.out.find(std::string("library ") + XML_MorvuVersion()), std::string::npos) << version.out;
}

TEST_F(MorvuCheck, ReadsExternalEntitiesOnlyInsideTheEntityRoot) {
  // secret.ent lies one level above docs, where the documents are, so reaching it means leaving
  // the document's directory.
  ASSERT_EQ(::mkdir(path("docs").c_str(), 0700), 0);
  writeFile(path("secret.ent"), "secret");
  writeFile(path("docs/near.ent"), "near");
  writeFile(path("docs/inside.xml"), "<!DOCTYPE d [<!ENTITY e SYSTEM 'near.ent'>]><d>&e;</d>");
  writeFile(path("docs/outside.xml"), "<!DOCTYPE d [<!ENTITY e SYSTEM '../secret.ent'>]><d>&e;</d>");
  // The entity lies right beside the document, yet by default it is refused when named by an
  // absolute path.
  writeFile(path("docs/absolute.xml"),
            "<!DOCTYPE d [<!ENTITY e SYSTEM '" + path("docs/near.ent") + "'>]><d>&e;</d>");

  const ToolRun inside = run({"-x", "--canonical", path("docs/inside.xml")});
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(inside.out, "<d>near</d>");

  for (const char* name : {"docs/outside.xml", "docs/absolute.xml"}) {
    const ToolRun refused = run({"-x", "--canonical", path(name)});
    EXPECT_EQ(refused.status, 1) << name;
    EXPECT_NE(refused.err.find(path(name) + ":1:"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(": error: not reading"), std::string::npos) << refused.err;
    // A reported refusal is not enough: the entity's text must not have reached the output either.
    EXPECT_EQ(refused.out.find("secret"), std::string::npos);
  }

  // Naming a wider root lets both through.
  const ToolRun widened = run({"-x", "--canonical", "--entity-root", m_dir, path("docs/outside.xml")});
  EXPECT_EQ(widened.status, 0) << widened.err;
  EXPECT_EQ(widened.out, "<d>secret</d>");
  EXPECT_EQ(run({"-x", "--entity-root", m_dir, path("docs/absolute.xml")}).status, 0);

  // An error inside an entity is reported in the entity, then each reference
  // that included it as a note; every path is printed the same way.
  writeFile(path("docs/bad.ent"), "text\n</x>");
  writeFile(path("docs/middle.ent"), "<m>&bad;</m>");
  // Three levels: the document includes middle.ent, which includes bad.ent, whose end tag has no
  // start tag in the same entity. Both entities are declared in the document.
  writeFile(path("docs/uses_bad.xml"),
            "<!DOCTYPE d [<!ENTITY e SYSTEM 'middle.ent'><!ENTITY bad SYSTEM 'bad.ent'>]>\n<d>&e;</d>");
  // From the innermost place outwards: 2:1 in bad.ent, then 1:4 in middle.ent behind <m>, then 2:4
  // in the document behind <d>. MIDDLE and DOC are placeholders, since the printed paths depend on
  // how the document was named.
  const std::string chain = std::string(":2:1: error: ") + XML_ErrorString(XML_ErrorCode::AsynchronousEntity) +
                            "\n"
                            "    2 | </x>\n"
                            "      | ^\n"
                            "MIDDLE:1:4: note: in \"bad.ent\", included from here\n"
                            "    1 | <m>&bad;</m>\n"
                            "      |    ^\n"
                            "DOC:2:4: note: in \"middle.ent\", included from here\n"
                            "    2 | <d>&e;</d>\n"
                            "      |    ^\n";
  // Puts the same directory prefix before all three file names, which is the point of the check:
  // no entity may be printed in another style than the document.
  auto expectedChain = [&](const std::string& prefix) {
    std::string text = prefix + "bad.ent" + chain;
    text.replace(text.find("MIDDLE"), 6, prefix + "middle.ent");
    text.replace(text.find("DOC"), 3, prefix + "uses_bad.xml");
    return text;
  };
  const ToolRun bad = run({"-x", path("docs/uses_bad.xml")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, expectedChain(path("docs/")));
  // The detour in ./docs/../docs/ is gone from the output: both the document and its entities are
  // printed with plain docs/.
  const ToolRun relative = runIn(m_dir, {"-x", "./docs/../docs/uses_bad.xml"});
  EXPECT_EQ(relative.err, expectedChain("docs/"));

  // Without -x the entity is not read, and the document is still well-formed.
  const ToolRun notRead = run({"--canonical", path("docs/outside.xml")});
  EXPECT_EQ(notRead.status, 0) << notRead.err;
  EXPECT_EQ(notRead.out, "<d></d>");
}


// One row per kind of error whose message or notes name what is involved.
struct DiagnosticRow {
  // Used as the test's name: unique, and made of letters, digits and underscores.
  const char* label;
  const char* document;
  const char* option;    // nullptr: the defaults
  const char* expected;  // standard error with "F" for the file name
  const char* entity = nullptr;  // written to "part.ent" beside the document
};

// PrintToString escapes line breaks, so a document of several lines stays readable in the test's
// description.
void PrintTo(const DiagnosticRow& row, std::ostream* os) {
  *os << row.label << ": " << ::testing::PrintToString(std::string(row.document));
}

class MorvuCheckDiagnostic : public MorvuCheck, public ::testing::WithParamInterface<DiagnosticRow> {};

TEST_P(MorvuCheckDiagnostic, NamesWhatIsInvolved) {
  const DiagnosticRow& row = GetParam();
  // The program runs inside the directory and is given the bare name, so the expected text can
  // hold doc.xml without the temporary path.
  writeFile(path("doc.xml"), row.document);
  if (row.entity) writeFile(path("part.ent"), row.entity);
  std::vector<std::string> arguments{"doc.xml"};
  if (row.option) arguments.insert(arguments.begin(), row.option);
  std::string expected = row.expected;
  // Only the F is replaced and the colon stays. The loop ends because doc.xml contains no F:
  // itself.
  for (std::size_t at; (at = expected.find("F:")) != std::string::npos;) expected.replace(at, 1, "doc.xml");
  const ToolRun result = runIn(m_dir, arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, expected);
  // Nor do the places depend on how the input is split (the source line may
  // end where the known input does).
  arguments.insert(arguments.begin(), {"--chunk-size", "1", "--no-context"});
  // Removes the source and caret lines, which start with blanks, perhaps a line number, and a bar.
  // The line break before each goes with it, so the error line and the notes join up exactly as
  // --no-context prints them.
  const std::string withoutSource = std::regex_replace(expected, std::regex("(^|\n) +[0-9]* \\| [^\n]*"), "");
  EXPECT_EQ(runIn(m_dir, arguments).err, withoutSource);
}

// Columns are counted in characters from 1, while the caret is placed by width on the screen. In
// the first row 4:4 puts it behind three blanks. In utf8_before_the_caret the column is 11, but
// the two Japanese characters take two cells each, so 12 cells precede the caret. A tab counts as
// one column yet is printed as blanks up to the next multiple of 8: <a> and five blanks, column 5,
// caret behind 8 cells. Notes on open elements run from the outermost inwards.
const DiagnosticRow kDiagnosticRows[] = {
    {"mismatched_tag", "<doc>\n <list>\n  <item>\n </list>\n</doc>", nullptr,
     "F:4:4: error: mismatched tag: expected </item>, found </list>\n"
     "    4 |  </list>\n"
     "      |    ^\n"
     "F:3:3: note: <item> opened here\n"},
    {"mismatched_prefixed_tag", "<a xmlns:p='urn:p'><p:b></p:c></a>", nullptr,
     "F:1:27: error: mismatched tag: expected </p:b>, found </p:c>\n"
     "    1 | <a xmlns:p='urn:p'><p:b></p:c></a>\n"
     "      |                           ^\n"
     "F:1:20: note: <p:b> opened here\n"},
    {"undefined_entity", "<a>x &nbsp; y</a>", nullptr,
     "F:1:6: error: undefined entity: &nbsp;\n"
     "    1 | <a>x &nbsp; y</a>\n"
     "      |      ^\n"},
    {"duplicate_attribute", "<a id='1'\n   id='2'/>", nullptr,
     "F:2:4: error: duplicate attribute: id\n"
     "    2 |    id='2'/>\n"
     "      |    ^\n"},
    {"unbound_element_prefix", "<a xmlns:p='urn:p'><p:b/><q:c/></a>", nullptr,
     "F:1:26: error: unbound prefix: q\n"
     "    1 | <a xmlns:p='urn:p'><p:b/><q:c/></a>\n"
     "      |                          ^\n"},
    {"unbound_attribute_prefix", "<a xmlns:p='urn:p'>\n<b p:x='1' q:y='2'/></a>", nullptr,
     "F:2:1: error: unbound prefix: q\n"
     "    2 | <b p:x='1' q:y='2'/></a>\n"
     "      | ^\n"},
    {"utf8_before_the_caret", "<a>\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac &bad;</a>", nullptr,
     "F:1:11: error: undefined entity: &bad;\n"
     "    1 | <a>\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac &bad;</a>\n"
     "      |             ^\n"},
    {"tab_before_the_caret", "<a>\t&bad;</a>", nullptr,
     "F:1:5: error: undefined entity: &bad;\n"
     "    1 | <a>     &bad;</a>\n"
     "      |         ^\n"},
    {"no_source_for_other_encodings", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9&bad;</a>", nullptr,
     "F:1:48: error: undefined entity: &bad;\n"},
    {"prefixes_without_namespaces", "<p:a q:x='1'><p:b></p:c></p:a>", "--no-namespaces",
     "F:1:21: error: mismatched tag: expected </p:b>, found </p:c>\n"
     "    1 | <p:a q:x='1'><p:b></p:c></p:a>\n"
     "      |                     ^\n"
     "F:1:14: note: <p:b> opened here\n"},
    {"duplicate_after_expansion", "<a xmlns:p='urn:p' xmlns:q='urn:p' p:x='1' q:x='2'/>", nullptr,
     "F:1:44: error: duplicate attribute: q:x\n"
     "    1 | <a xmlns:p='urn:p' xmlns:q='urn:p' p:x='1' q:x='2'/>\n"
     "      |                                            ^\n"
     "F:1:36: note: p:x here is also {urn:p}x\n"},
    // One prefix bound by an ancestor, the other here through a reference;
    // lines end in CR LF.
    {"duplicate_after_expansion_over_lines",
     "<r xmlns:p='urn:p'>\r\n<a xmlns:q='urn:&#112;'\r\n   b='0' p:x='1'\r\n q:x='2'/></r>", nullptr,
     "F:4:2: error: duplicate attribute: q:x\n"
     "    4 |  q:x='2'/></r>\n"
     "      |  ^\n"
     "F:3:10: note: p:x here is also {urn:p}x\n"},
    {"truncated_in_content", "<doc>\n <list>\n  <item>text", nullptr,
     "F:3:13: error: no element found\n"
     "    3 |   <item>text\n"
     "      |             ^\n"
     "F:1:1: note: <doc> opened here\n"
     "F:2:2: note: <list> opened here\n"
     "F:3:3: note: <item> opened here\n"},
    {"truncated_in_a_tag", "<doc xmlns:p='urn:p'>\n<p:list><p:item a='1", nullptr,
     "F:2:9: error: unclosed token\n"
     "    2 | <p:list><p:item a='1\n"
     "      |         ^\n"
     "F:1:1: note: <doc> opened here\n"
     "F:2:1: note: <p:list> opened here\n"},
    // Only the elements the entity opened are its fault.
    {"truncated_entity", "<!DOCTYPE d [<!ENTITY e SYSTEM 'part.ent'>]>\n<d><x>&e;</x></d>", "-x",
     "part.ent:2:6: error: asynchronous entity\n"
     "    2 | <n/>a\n"
     "      |      ^\n"
     "part.ent:1:1: note: <m> opened here\n"
     "F:2:7: note: in \"part.ent\", included from here\n"
     "    2 | <d><x>&e;</x></d>\n"
     "      |       ^\n",
     "<m>\n<n/>a"},
};

INSTANTIATE_TEST_SUITE_P(Rows, MorvuCheckDiagnostic, ::testing::ValuesIn(kDiagnosticRows),
                         [](const ::testing::TestParamInfo<DiagnosticRow>& row) { return row.param.label; });

TEST_F(MorvuCheck, ClipsLongSourceLinesAroundTheCaret) {
  // The error is in the middle of a line of over 10000 characters, so text has to be cut on both
  // sides.
  const std::string document = "<a>" + std::string(5000, 'x') + "&bad;" + std::string(5000, 'y') + "</a>";
  writeFile(path("long.xml"), document);
  const ToolRun result = runIn(m_dir, {"long.xml"});
  EXPECT_EQ(result.status, 1);
  // Standard error holds three lines here: the message, the source line and the caret line. The
  // offsets below are the starts of the second and third.
  const std::size_t source = result.err.find("\n") + 1;
  const std::size_t caret = result.err.find("\n", source) + 1;
  const std::string sourceLine = result.err.substr(source, caret - source - 1);
  const std::string caretLine = result.err.substr(caret, result.err.find("\n", caret) - caret);
  EXPECT_LE(sourceLine.size(), 100u) << sourceLine;
  // Eight characters of line number and bar, then the three dots that replace the text cut off.
  EXPECT_EQ(sourceLine.substr(0, 11), "    1 | ...") << sourceLine;
  EXPECT_EQ(sourceLine.substr(sourceLine.size() - 3), "...") << sourceLine;
  // The caret is the last character of its line, so its index there must be where the reference
  // starts in the clipped source line. This fails if clipping moves one line and not the other.
  EXPECT_EQ(sourceLine.substr(caretLine.size() - 1, 5), "&bad;") << sourceLine << "\n" << caretLine;
}

TEST_F(MorvuCheck, LeavesOutTheSourceLineOnRequest) {
  writeFile(path("doc.xml"), "<a>&bad;</a>");
  const ToolRun result = runIn(m_dir, {"--no-context", "doc.xml"});
  // Comparing the whole of standard error shows that the caret line is gone together with the
  // source line.
  EXPECT_EQ(result.err, "doc.xml:1:4: error: undefined entity: &bad;\n");
}

TEST_F(MorvuCheck, ColoursOnlyWhenAsked) {
  writeFile(path("doc.xml"), "<a>&bad;</a>");
  const ToolRun always = runIn(m_dir, {"--color=always", "doc.xml"});
  // The terminal sequences for bold red and for reset, placed around the word alone.
  EXPECT_NE(always.err.find("\033[1;31merror:\033[0m"), std::string::npos) << always.err;
  // Standard error is a file here, so auto means no colour; NO_COLOR does not
  // overrule an explicit request.
  EXPECT_EQ(runIn(m_dir, {"--color", "doc.xml"}).err.find('\033'), std::string::npos);
  EXPECT_EQ(runIn(m_dir, {"--color=never", "doc.xml"}).err.find('\033'), std::string::npos);
  // Holds for the later runs of this test only, since each test has its own fixture object.
  m_environment = "NO_COLOR=1";
  EXPECT_NE(runIn(m_dir, {"--color=always", "doc.xml"}).err.find('\033'), std::string::npos);
}

// Only builds the shell command; the caller runs it and checks for 0, which also shows that iconv
// could convert the text. The encoding name is not quoted, so it must be a plain word like those
// in the table below.
std::string iconvFile(const std::string& from, const char* encoding, const std::string& to) {
  return "iconv -f UTF-8 -t " + std::string(encoding) + " " + shellQuoted(from) + " > " + shellQuoted(to);
}

TEST_F(MorvuCheck, ReadsDocumentsInIconvEncodings) {
#if !defined(MORVU_CHECK_READS_ICONV_ENCODINGS)
  // Returns from the test at this point; the rest is still compiled but not run.
  GTEST_SKIP() << "morvu-check was built without iconv";
#endif
  // The texts are written as UTF-8 bytes. The first two encodings use one byte for a character;
  // Shift_JIS and Big5 use two for these, so characters can also be split between bytes.
  struct Sample {
    const char* encoding;
    const char* text;
  };
  for (const Sample& sample : {Sample{"windows-1252", "caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac"},
                               Sample{"KOI8-R", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
                               Sample{"Shift_JIS", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
                               Sample{"Big5", "\xe7\xb9\x81\xe9\xab\x94"}}) {
    // The same text appears as attribute value and as content, so both have to be decoded
    // correctly.
    const std::string body = std::string("<r t=\"") + sample.text + "\">" + sample.text + "</r>";
    writeFile(path("utf8.xml"), body);
    // This file is still UTF-8 under a declaration that names another encoding. It serves only as
    // input for iconv, whose result then matches its declaration.
    writeFile(path("declared.xml"), "<?xml version=\"1.0\" encoding=\"" + std::string(sample.encoding) + "\"?>" + body);
    ASSERT_EQ(std::system(iconvFile(path("declared.xml"), sample.encoding, path("converted.xml")).c_str()), 0);
    // Without a declaration the converted bytes do not tell their encoding, which is why this file
    // is read with -e below.
    ASSERT_EQ(std::system(iconvFile(path("utf8.xml"), sample.encoding, path("undeclared.xml")).c_str()), 0);
    // The UTF-8 run gives the expected output. Canonical form leaves out the XML declaration, so
    // the documents with and without one can be compared directly.
    const ToolRun original = run({"--canonical", path("utf8.xml")});
    const ToolRun declared = run({"--canonical", path("converted.xml")});
    EXPECT_EQ(declared.status, 0) << sample.encoding << declared.err;
    EXPECT_EQ(declared.out, original.out) << sample.encoding;
    const ToolRun named = run({"--canonical", "-e", sample.encoding, path("undeclared.xml")});
    EXPECT_EQ(named.status, 0) << sample.encoding << named.err;
    EXPECT_EQ(named.out, original.out) << sample.encoding;
  }
  // In ISO-2022-JP escape sequences change what later bytes mean, so bytes can't be decoded apart
  // from what came before. Declared in a document this is an error of the document, with status 1;
  // the same name given to -e is a usage error, with status 2.
  writeFile(path("jis.xml"), "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><r/>");
  const ToolRun refused = runIn(m_dir, {"jis.xml"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("error: unknown encoding: ISO-2022-JP (stateful"), std::string::npos) << refused.err;
}

TEST_F(MorvuCheck, ShowsProgressWhenForcedAndErasesIt) {
  // Standard error is a file in these runs, so the option is needed to get a progress line at all.
  const ToolRun result = run({"--progress", hello()});
  EXPECT_EQ(result.status, 0);
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err[0], '\r');
  EXPECT_NE(result.err.find(" B of "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" MB/s"), std::string::npos) << result.err;
  // Erased at the end: only blanks after the last line start.
  const std::string last = result.err.substr(result.err.rfind('\r', result.err.size() - 2));
  // The text ends in a carriage return, so the search for the last line start began one character
  // earlier. What is checked is the final stretch that overwrites the line with blanks.
  EXPECT_EQ(last.find_first_not_of(" \r"), std::string::npos) << last;
  EXPECT_EQ(result.err.back(), '\r');
}

TEST_F(MorvuCheck, DrawsEachProgressLineOnce) {
  // Input that arrives late: the line is drawn while nothing has been read.
  const std::string fifo = path("late");
  // Opening a FIFO waits for the other end, so the writer below and the program's shell meet here
  // whichever of them comes first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The trailing & lets std::system return at once. The writer has the FIFO open while it sleeps,
  // so the program sees an open input without data for 0.3 seconds, and not an end of file.
  ASSERT_EQ(std::system(("(sleep 0.3; cat " + shellQuoted(hello()) + ") >" + shellQuoted(fifo) + " &").c_str()), 0);
  const ToolRun result = run({"--progress"}, fifo);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> drawn;
  // Cuts the output at carriage returns. At the end find gives npos, which min turns into the size
  // so that the last stretch is kept too.
  for (std::size_t start = 0, end; start < result.err.size(); start = end + 1) {
    end = std::min(result.err.find('\r', start), result.err.size());
    const std::string line = result.err.substr(start, end - start);
    // Stretches of blanks only erase an earlier line and do not count as drawn.
    if (line.find_first_not_of(' ') != std::string::npos) drawn.push_back(line);
  }
  ASSERT_FALSE(drawn.empty()) << result.err;
  // A FIFO has no size known beforehand, so the line shows no total.
  EXPECT_EQ(drawn[0], "morvu-check: 0 B, 0.0 MB/s");
  // Only neighbours are compared: a line may be drawn again only once something in it has changed.
  for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_NE(drawn[i], drawn[i - 1]) << result.err;
}

TEST_F(MorvuCheck, ShowsWhichFileTheProgressIsAt) {
  writeFile(path("bad.xml"), "<a>");
  // Two jobs and one broken document, so that a diagnostic has to be printed while a progress line
  // may be on the screen.
  const ToolRun result = run({"--progress", "-j", "2", hello(), path("bad.xml"), hello()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(" of 3"), std::string::npos) << result.err;
  // The diagnostics are whole lines, not mixed with the progress line.
  const std::size_t diagnostic = result.err.find(path("bad.xml") + ":1:4: error: ");
  ASSERT_NE(diagnostic, std::string::npos) << result.err;
  // The message may follow an erased line or a finished one, but not text that is still standing
  // on the same line.
  EXPECT_TRUE(diagnostic == 0 || result.err[diagnostic - 1] == '\r' || result.err[diagnostic - 1] == '\n')
      << result.err;
}

TEST_F(MorvuCheck, QuietPrintsNothing) {
  writeFile(path("bad.xml"), "<a>");
  // The second set shows that --quiet also silences --stats and --progress when they are asked for
  // explicitly.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-q", path("bad.xml")}, {"--quiet", "--stats", "--progress", path("bad.xml")}}) {
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(run({"-q", path("missing.xml")}).err, "");
  // With nothing printed the status is the only result left, so it must still tell an unreadable
  // file, 2, from a broken document, 1.
  EXPECT_EQ(run({"-q", path("missing.xml")}).status, 2);
  EXPECT_EQ(run({"-q", hello()}).status, 0);
}

// A terminal whose input holds a document and then the end-of-file key.
class TerminalInput {
 public:
  // Any failure leaves m_terminal at -1, which ready() reports so that the test can skip. The
  // destructor closes whichever descriptors were opened.
  TerminalInput() {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    m_controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Access must be granted and the pair unlocked before the terminal side can be opened by its
    // name.
    if (m_controller < 0 || ::grantpt(m_controller) != 0 || ::unlockpt(m_controller) != 0) return;
    m_name = ::ptsname(m_controller);
    // Held open so that what is typed waits in the terminal for the reader.
    m_terminal = ::open(m_name.c_str(), O_RDWR | O_NOCTTY);
  }
  ~TerminalInput() {
    if (m_terminal >= 0) ::close(m_terminal);
    if (m_controller >= 0) ::close(m_controller);
  }
  bool ready() const { return m_terminal >= 0; }
  // What is written to the controller arrives at the terminal as if typed. A partial write counts
  // as a failure, since the reader would then wait for the missing end.
  bool type(const std::string& text) {
    return m_terminal >= 0 && ::write(m_controller, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  const std::string& name() const { return m_name; }

 private:
  int m_controller = -1;
  int m_terminal = -1;
  std::string m_name;
};

TEST_F(MorvuCheck, SaysItReadsATerminalWhenNoFileIsNamed) {
  TerminalInput terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal here";
  // A read that waits for more than was typed would wait for ever.
  m_timeLimit = "timeout 60 ";
  const std::string note = "morvu-check: note: reading standard input (no file named; end it with Ctrl-D)\n";
  // 04 is Ctrl-D. Behind a line break it makes the next read return nothing, which the program
  // takes as the end of its input.
  ASSERT_TRUE(terminal.type("<r/>\n\x04"));
  const ToolRun implied = run({}, terminal.name());
  EXPECT_EQ(implied.status, 0) << implied.err;
  EXPECT_EQ(implied.err, note);
  // Not when standard input is named, nor with -q, nor from a file.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-"}, {"-q"}}) {
    // The run before used up its document and its end-of-file key, so each run needs both typed
    // again.
    ASSERT_TRUE(terminal.type("<r/>\n\x04"));
    const ToolRun result = run(arguments, terminal.name());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << arguments[0];
  }
  EXPECT_EQ(run({}, hello()).err, "");
  // Each end-of-file key ends one document, so "-" twice reads two.
  ASSERT_TRUE(terminal.type("<a/>\n\x04<b>\n\x04"));
  const ToolRun twice = run({"--no-context", "-", "-"}, terminal.name());
  // The first document, <a/>, is fine. The second leaves b open and ends behind its line break,
  // hence the single error at 2:1.
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err, "<stdin>:2:1: error: no element found\n<stdin>:1:1: note: <b> opened here\n");
}

TEST_F(MorvuCheck, NotesTheInnermostElementsLeftOpen) {
  std::string document;
  std::string expected = "doc.xml:26:1: error: no element found\ndoc.xml: note: 5 more open elements enclose these\n";
  for (int line = 1; line <= 25; ++line) {
    document += "<e>\n";
    if (line > 5) expected += "doc.xml:" + std::to_string(line) + ":1: note: <e> opened here\n";
  }
  writeFile(path("doc.xml"), document);
  const ToolRun result = runIn(m_dir, {"--no-context", "doc.xml"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, expected);
}

// The files a run checked, from the --stats lines.
std::vector<std::string> checkedFiles(const std::string& err) {
  // Takes the part before the first ": " of lines such as "a.xml: 1 element, ...". The order is
  // kept, so callers check the order of the files as well as the selection.
  std::vector<std::string> files;
  for (std::size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = err.substr(start, end - start);
    const std::size_t colon = line.find(": ");
    // " element" fits the singular and the plural. The sum line has it too and is recognised by
    // its start; warnings lack the word and drop out.
    if (colon != std::string::npos && line.find(" element") != std::string::npos && line.rfind("total", 0) != 0)
      files.push_back(line.substr(0, colon));
  }
  return files;
}

TEST_F(MorvuCheck, WalksDirectoriesWithMinusR) {
  // mkdir creates one level at a time, so each parent stands before its children.
  for (const char* dir : {"tree", "tree/sub", "tree/sub/deeper", "tree/.git", "tree/.git/.deeper", "elsewhere"})
    ASSERT_EQ(::mkdir(path(dir).c_str(), 0700), 0);
  for (const char* file : {"tree/a.xml", "tree/b.svg", "tree/c.txt", "tree/sub/d.xsd", "tree/sub/deeper/e.rss",
                           "tree/sub/f.atom", "tree/sub/g.xsl", "tree/Page.XHTML", "tree/LOUD.Xml", "tree/.hidden.xml",
                           "tree/.git/config.xml", "tree/.git/.deeper/h.xml", "elsewhere/linked.xml",
                           "elsewhere/h.xml"})
    writeFile(path(file), "<r/>");
  // Three kinds of link: to a file, to a directory outside the tree, and from tree/sub back to
  // tree itself, which would lead a careless walk round in circles.
  ASSERT_EQ(::symlink(path("elsewhere/linked.xml").c_str(), path("tree/link.xml").c_str()), 0);
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("tree/linkdir").c_str()), 0);
  ASSERT_EQ(::symlink(path("tree").c_str(), path("tree/sub/loop").c_str()), 0);

  // Byte order, so capitals come before small letters. Extensions match in any case, as LOUD.Xml
  // shows; c.txt, hidden entries and links are left out.
  const std::vector<std::string> visible{"tree/LOUD.Xml",   "tree/Page.XHTML", "tree/a.xml",
                                         "tree/b.svg",      "tree/sub/d.xsd",  "tree/sub/deeper/e.rss",
                                         "tree/sub/f.atom", "tree/sub/g.xsl"};
  const ToolRun walked = runIn(m_dir, {"-r", "--stats", "-j", "1", "tree"});
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_EQ(checkedFiles(walked.err), visible);
  // With --follow linked files appear under the link's path. Nothing below tree/sub/loop is
  // expected, because it leads to a directory already being walked.
  const ToolRun followed = runIn(m_dir, {"-r", "--follow", "--stats", "tree"});
  EXPECT_EQ(followed.status, 0) << followed.err;
  EXPECT_EQ(checkedFiles(followed.err),
            (std::vector<std::string>{"tree/LOUD.Xml", "tree/Page.XHTML", "tree/a.xml", "tree/b.svg", "tree/link.xml",
                                      "tree/linkdir/h.xml", "tree/linkdir/linked.xml", "tree/sub/d.xsd",
                                      "tree/sub/deeper/e.rss", "tree/sub/f.atom", "tree/sub/g.xsl"}));
  // A dot sorts before the letters, so the hidden entries come first. c.txt stays out: --hidden
  // does not widen the list of extensions.
  std::vector<std::string> withHidden{"tree/.git/.deeper/h.xml", "tree/.git/config.xml", "tree/.hidden.xml"};
  withHidden.insert(withHidden.end(), visible.begin(), visible.end());
  EXPECT_EQ(checkedFiles(runIn(m_dir, {"-r", "--hidden", "--stats", "tree"}).err), withHidden);
  // Globs keep the case of the shell; hidden files stay hidden to them too.
  const ToolRun globbed =
      runIn(m_dir, {"-r", "--glob", "*.txt", "--glob", "[a-b].*", "--glob", "*.xml", "--stats", "tree"});
  // The globs replace the list of extensions, so c.txt is in and d.xsd is out. *.xml does not take
  // LOUD.Xml, and a.xml, which fits two of the globs, is listed once.
  EXPECT_EQ(checkedFiles(globbed.err),
            (std::vector<std::string>{"tree/a.xml", "tree/b.svg", "tree/c.txt"}));
  // A file or directory named on the command line is taken whatever its name.
  EXPECT_EQ(checkedFiles(runIn(m_dir, {"-r", "--stats", "tree/c.txt", "tree/link.xml", "tree/.git"}).err),
            (std::vector<std::string>{"tree/c.txt", "tree/link.xml", "tree/.git/config.xml"}));
}

TEST_F(MorvuCheck, WarnsAboutADirectoryWithNothingToCheck) {
  // One directory for each case: no entries, nothing suitable but a hidden entry, and one file to
  // check.
  for (const char* dir : {"empty", "plain", "plain/.cache", "full"}) ASSERT_EQ(::mkdir(path(dir).c_str(), 0700), 0);
  writeFile(path("plain/notes.txt"), "text");
  writeFile(path("plain/.cache/old.xml"), "<r/>");
  writeFile(path("full/a.xml"), "<r/>");
  const std::string extensions = "none ends in .xml .xhtml .svg .xsd .xsl .rss .atom";
  // Nothing to check is no failure, but it is said even among other output.
  const ToolRun run = runIn(m_dir, {"-r", "--stats", "empty", "full", "plain"});
  EXPECT_EQ(run.status, 0);
  // Comparing with position 0 requires this warning to come before everything else on standard
  // error.
  EXPECT_EQ(run.err.find("morvu-check: warning: empty: no file to check (" + extensions + ")\n"), 0u) << run.err;
  // The count is of entries passed over, so .cache counts as one and the file inside it is not
  // looked at.
  EXPECT_NE(run.err.find("morvu-check: warning: plain: no file to check (" + extensions +
                         "; 1 hidden entry skipped, see --hidden)\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("warning: full"), std::string::npos) << run.err;
  EXPECT_EQ(checkedFiles(run.err), std::vector<std::string>{"full/a.xml"});

  const ToolRun globbed = runIn(m_dir, {"-r", "--glob", "*.svg", "full"});
  EXPECT_EQ(globbed.status, 0);
  // With --glob the reason given changes, since the extensions no longer decide.
  EXPECT_EQ(globbed.err, "morvu-check: warning: full: no file to check (none matches --glob)\n");
  const ToolRun quiet = runIn(m_dir, {"-r", "-q", "empty"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(MorvuCheck, ParallelOutputEqualsSequentialOutput) {
  ASSERT_EQ(::mkdir(path("many").c_str(), 0700), 0);
  std::vector<std::string> files;
  // Sizes grow from 0 to 59 * 97 = 5723 characters, so parallel jobs tend to finish in another
  // order than they started. Counting from 100 gives all names three digits, which makes their
  // sorted order the numeric one.
  for (int i = 0; i < 60; ++i) {
    const std::string name = path("many/doc" + std::to_string(100 + i) + ".xml");
    std::string content = "<doc n='" + std::to_string(i) + "'>" + std::string(static_cast<std::size_t>(i * 97), 't');
    // Multiples of 3 leave an element open, and the other multiples of 5 use an undefined entity:
    // 15 gets <open>, 5 and 10 get &missing;. That makes 28 broken documents of 60.
    content += i % 3 == 0 ? "<open>" : i % 5 == 0 ? "&missing;" : "";
    writeFile(name, content + "</doc>");
    files.push_back(name);
  }
  // A file that does not exist, in the last place, so its message must also keep its position. It
  // raises the status to 2.
  files.push_back(path("many/absent.xml"));
  for (const char* mode : {"--canonical", "--events"}) {
    std::vector<std::string> sequential{"-j", "1", mode}, parallel{"-j", "8", mode}, byDefault{mode};
    for (const std::string& file : files) {
      sequential.push_back(file);
      parallel.push_back(file);
      byDefault.push_back(file);
    }
    const ToolRun one = run(sequential);
    const ToolRun eight = run(parallel);
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.out, one.out) << mode;
    EXPECT_EQ(eight.err, one.err) << mode;
    // The default number of jobs depends on the machine, but the output may not.
    EXPECT_EQ(run(byDefault).err, one.err) << mode;
  }
  const ToolRun walkedOne = run({"-r", "-j", "1", path("many")});
  const ToolRun walkedMany = run({"-r", "-j", "16", path("many")});
  // The walk finds only files that exist, so absent.xml plays no part and the broken documents
  // alone decide the status.
  EXPECT_EQ(walkedOne.status, 1);
  EXPECT_EQ(walkedMany.err, walkedOne.err);
  // Makes sure that the comparison above was not between two empty outputs.
  EXPECT_NE(walkedOne.err.find("doc100.xml:1:"), std::string::npos);
}

// Every option in --help is in the manual page and the other way round.
std::set<std::string> optionsIn(const std::string& text, const std::regex& pattern) {
  // Collects the first capture group of every match; the set drops repeats and order, so texts
  // laid out differently can be compared.
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    options.insert((*it)[1].str());
  return options;
}

TEST_F(MorvuCheck, ManualPageListsTheOptionsOfTheHelp) {
  const std::string help = run({"--help"}).out;
  std::string manual = readFile(std::string(MORVU_SOURCE_DIR) + "/docs/morvu-check.1");
  ASSERT_FALSE(manual.empty());
  // The page's source writes a hyphen that must stay one as \-. Each round removes one of these,
  // so the search comes to an end.
  for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  // Options of the help are at the start of its lines; those of the page follow .TP.
  const std::set<std::string> inHelp = optionsIn(help, std::regex(R"((?:^|\n)\s+(?:-\w, )?(--?[\w-]+))"));
  std::set<std::string> inManual;
  // In the page a .TP line is followed by a .B, .BI or .BR line with the option, and the rest of
  // that line is captured.
  const std::regex tagged(R"(\.TP\n\.B[IR]? ([^\n]*))");
  for (auto it = std::sregex_iterator(manual.begin(), manual.end(), tagged); it != std::sregex_iterator(); ++it) {
    // One tag line can name several options. Requiring a blank, a quote or the line's start in
    // front keeps hyphens inside a word from counting.
    const std::set<std::string> found = optionsIn((*it)[1].str(), std::regex(R"((?:^|[\s"])(--?[a-zA-Z][\w-]*))"));
    inManual.insert(found.begin(), found.end());
  }
  // For a line like "-j, --jobs N" the pattern for inHelp skips the short form and takes --jobs;
  // this second pass adds -j.
  std::set<std::string> shortAndLong = optionsIn(help, std::regex(R"((?:^|\n)\s+(-\w), --)"));
  std::set<std::string> helpAll = inHelp;
  helpAll.insert(shortAndLong.begin(), shortAndLong.end());
  // Guards the comparison below: if the patterns stopped matching, two empty sets would be equal.
  EXPECT_GT(helpAll.size(), 20u);
  EXPECT_EQ(helpAll, inManual);
}

}  // namespace
}  // namespace morvu::testing
