// The built morvu-check program: exit statuses, the error line, standard
// input, canonical output and the confinement of external entity files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "document_support.h"
#include "morvu.h"

namespace morvu::testing {
namespace {

#ifdef MORVU_CHECK_PATH
constexpr const char* kProgram = MORVU_CHECK_PATH;
#else
constexpr const char* kProgram = nullptr;
#endif

const char kHelloCanonical[] =
    "<greeting lang=\"en\" tone=\"friendly\">&#10;  <?render style=\"bold\"?>&#10;  <to>World</to>&#10;  "
    "<message>Hello &amp; welcome!</message>&#10;  <code>if (a &lt; b) { say(&quot;hi&quot;); }</code>&#10;"
    "</greeting>";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class MorvuCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kProgram) GTEST_SKIP() << "morvu-check is not built";
    char pattern[] = "/tmp/morvu-check-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    if (!m_dir.empty()) std::system(("rm -rf " + shellQuoted(m_dir)).c_str());
  }

  ToolRun run(const std::vector<std::string>& arguments, const std::string& stdinPath = "/dev/null") {
    std::string command = shellQuoted(kProgram);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    const std::string out = m_dir + "/stdout", err = m_dir + "/stderr";
    command += " <" + shellQuoted(stdinPath) + " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
    ToolRun result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }

  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  static std::string hello() { return std::string(MORVU_SOURCE_DIR) + "/examples/hello.xml"; }

  std::string m_dir;
};

TEST_F(MorvuCheck, AcceptsTheExample) {
  const ToolRun result = run({hello()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(MorvuCheck, WritesTheCanonicalFormInAnyPieceSize) {
  for (const char* size : {"65536", "7", "1"}) {
    const ToolRun result = run({"--canonical", "--chunk-size", size, hello()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kHelloCanonical) << "chunk size " << size;
  }
}

TEST_F(MorvuCheck, ReportsTheFirstErrorWithItsPosition) {
  writeFile(path("broken.xml"), "<a>\n  <b></c>\n</a>\n");
  const std::string message = XML_ErrorString(XML_ErrorCode::MismatchedTag);
  const ToolRun fromFile = run({path("broken.xml")});
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.err, path("broken.xml") + ":2:8: " + message + "\n");

  const ToolRun fromStdin = run({}, path("broken.xml"));
  EXPECT_EQ(fromStdin.status, 1);
  EXPECT_EQ(fromStdin.err, "<stdin>:2:8: " + message + "\n");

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
  writeFile(path("small.xml"), "<r a='1'>x<!--c--></r>");
  const ToolRun result = run({"--events", "--stats", path("small.xml")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "start r a=\"1\"\ntext \"x\"\ncomment \"c\"\nend r\n");
  EXPECT_NE(result.err.find("1 elements, 1 attributes, 1 characters, 22 bytes"), std::string::npos) << result.err;
}

TEST_F(MorvuCheck, ReadsTheNamedEncoding) {
  writeFile(path("latin1.xml"), "<r>caf\xE9</r>");
  const ToolRun named = run({"-e", "ISO-8859-1", "--canonical", path("latin1.xml")});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "<r>caf\xC3\xA9</r>");
  EXPECT_EQ(run({path("latin1.xml")}).status, 1);  // not UTF-8
}

TEST_F(MorvuCheck, ProcessesNamespacesOnRequest) {
  writeFile(path("bound.xml"), "<p:a xmlns:p='urn:p' p:x='1'/>");
  writeFile(path("unbound.xml"), "<p:a/>");
  const ToolRun canonical = run({"-n", "--canonical", path("bound.xml")});
  EXPECT_EQ(canonical.status, 0) << canonical.err;
  EXPECT_EQ(canonical.out, "<p:a p:x=\"1\" xmlns:p=\"urn:p\"></p:a>");
  const ToolRun events = run({"--namespaces", "--events", path("bound.xml")});
  EXPECT_EQ(events.out, "ns-start p \"urn:p\"\nstart {urn:p}p:a {urn:p}p:x=\"1\"\nend {urn:p}p:a\nns-end p\n");

  const ToolRun unbound = run({"-n", path("unbound.xml")});
  EXPECT_EQ(unbound.status, 1);
  EXPECT_NE(unbound.err.find(XML_ErrorString(XML_ErrorCode::UnboundPrefix)), std::string::npos) << unbound.err;
  EXPECT_EQ(run({path("unbound.xml")}).status, 0);
}

TEST_F(MorvuCheck, RefusesBadUsageAndMissingFiles) {
  EXPECT_EQ(run({"--no-such-option"}).status, 2);
  EXPECT_EQ(run({"--chunk-size", "0", hello()}).status, 2);
  EXPECT_EQ(run({"--canonical", "--events", hello()}).status, 2);
  EXPECT_EQ(run({path("missing.xml")}).status, 2);
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--chunk-size"), std::string::npos);
}

TEST_F(MorvuCheck, ReadsExternalEntitiesOnlyInsideTheEntityRoot) {
  ASSERT_EQ(::mkdir(path("docs").c_str(), 0700), 0);
  writeFile(path("secret.ent"), "secret");
  writeFile(path("docs/near.ent"), "near");
  writeFile(path("docs/inside.xml"), "<!DOCTYPE d [<!ENTITY e SYSTEM 'near.ent'>]><d>&e;</d>");
  writeFile(path("docs/outside.xml"), "<!DOCTYPE d [<!ENTITY e SYSTEM '../secret.ent'>]><d>&e;</d>");
  writeFile(path("docs/absolute.xml"),
            "<!DOCTYPE d [<!ENTITY e SYSTEM '" + path("docs/near.ent") + "'>]><d>&e;</d>");

  const ToolRun inside = run({"-x", "--canonical", path("docs/inside.xml")});
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(inside.out, "<d>near</d>");

  const std::string failed = XML_ErrorString(XML_ErrorCode::ExternalEntityRefFailed);
  for (const char* name : {"docs/outside.xml", "docs/absolute.xml"}) {
    const ToolRun refused = run({"-x", "--canonical", path(name)});
    EXPECT_EQ(refused.status, 1) << name;
    EXPECT_NE(refused.err.find("not reading"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(failed), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("secret"), std::string::npos);
  }

  // Naming a wider root lets both through.
  const ToolRun widened = run({"-x", "--canonical", "--entity-root", m_dir, path("docs/outside.xml")});
  EXPECT_EQ(widened.status, 0) << widened.err;
  EXPECT_EQ(widened.out, "<d>secret</d>");
  EXPECT_EQ(run({"-x", "--entity-root", m_dir, path("docs/absolute.xml")}).status, 0);

  // An error inside an entity is reported in the entity, then at the reference.
  writeFile(path("docs/bad.ent"), "text\n</x>");
  writeFile(path("docs/uses_bad.xml"), "<!DOCTYPE d [<!ENTITY e SYSTEM 'bad.ent'>]>\n<d>&e;</d>");
  const ToolRun bad = run({"-x", path("docs/uses_bad.xml")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find(path("docs/bad.ent") + ":2:1: " + XML_ErrorString(XML_ErrorCode::AsynchronousEntity)),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.err.find(path("docs/uses_bad.xml") + ":2:4: " + failed), std::string::npos) << bad.err;

  // Without -x the entity is not read, and the document is still well-formed.
  const ToolRun notRead = run({"--canonical", path("docs/outside.xml")});
  EXPECT_EQ(notRead.status, 0) << notRead.err;
  EXPECT_EQ(notRead.out, "<d></d>");
}

}  // namespace
}  // namespace morvu::testing
