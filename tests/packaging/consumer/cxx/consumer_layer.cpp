// A client of the installed C++ layer (morvu.hpp), built as C++17.
#include <morvu.hpp>

#include <cstdio>
#include <string>

int main() {
  std::string log;
  morvu::Parser parser = morvu::Parser::createNamespaceAware();
  // Writes each start tag as {uri}local, plus # and the id if there is one. So a gives {urn:a}a#1,
  // and b, which inherits the default namespace but has no id, gives {urn:a}b.
  parser.onStartElement([&](morvu::Name name, morvu::Attributes attributes) {
    log += "{" + std::string(name.uri) + "}" + std::string(name.local);
    if (auto id = attributes.find("id")) log += "#" + std::string(*id);
  });
  const morvu::Result result = parser.parse("<a xmlns='urn:a' id='1'><b/></a>", true);
  if (!result || log != "{urn:a}a#1{urn:a}b") {
    std::fprintf(stderr, "layer consumer: %s, events %s\n", result ? "ok" : result.message.data(), log.c_str());
    return 1;
  }
  std::puts("consumer: ok");
  return 0;
}
