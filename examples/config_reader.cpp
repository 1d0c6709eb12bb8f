// config_reader: reads the settings of a service by recursive descent over the
// pull reader: one function per element, each asking for the events it
// expects, so that the program's structure follows the format's.
//
//   config_reader SERVICE.xml
//
// Elements the program does not know (from a later version of the format) are
// passed over whole with skipSubtree(), with a warning; a value that does not
// fit, or a document that is not well-formed, stops it with the file, line and
// column of the fault.
#include <morvu_reader.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Server {
  std::string name;
  std::string address = "localhost";
  int port = 80;
  int timeoutSeconds = 10;
  std::string certificate;  // empty: no TLS
};

struct Service {
  std::string name;
  std::vector<Server> servers;
  std::string logLevel = "warning";
  std::string logFile;
};

// The descent: each function is called on a start tag and returns after its end
// tag, or false once the reading failed (the message is printed then).
class ConfigReader {
 public:
  ConfigReader(const char* path) : path_(path), reader_(morvu::Reader::fromFile(path)) {}

  bool read(Service& service) {
    const morvu::Event* event = &reader_.next();
    while (event->kind != morvu::EventKind::StartElement) {  // the prolog: declaration, comments
      if (event->ends()) return fail("no settings");
      event = &reader_.next();
    }
    if (event->name.local != "service") return fail("expected <service>");
    service.name = attribute(*event, "name");
    for (event = &nextChild(); event->kind == morvu::EventKind::StartElement; event = &nextChild()) {
      if (event->name.local == "server") {
        service.servers.emplace_back();
        if (!readServer(*event, service.servers.back())) return false;
      } else if (event->name.local == "log") {
        service.logLevel = attribute(*event, "level", service.logLevel);
        if (!readText(service.logFile)) return false;
      } else {
        skipUnknown(*event);
      }
    }
    return event->kind == morvu::EventKind::EndElement || fail("unexpected end");
  }

 private:
  bool readServer(const morvu::Event& start, Server& server) {
    server.name = attribute(start, "name");
    for (const morvu::Event* event = &nextChild(); event->kind != morvu::EventKind::EndElement; event = &nextChild()) {
      if (event->kind != morvu::EventKind::StartElement) return fail("unexpected end");
      if (event->name.local == "listen") {
        server.address = attribute(*event, "address", server.address);
        if (!number(attribute(*event, "port", std::to_string(server.port)), server.port)) return false;
        reader_.skipSubtree();  // an empty element: its end tag
      } else if (event->name.local == "timeout") {
        std::string seconds;
        if (!readText(seconds) || !number(seconds, server.timeoutSeconds)) return false;
      } else if (event->name.local == "tls") {
        if (!readTls(server)) return false;
      } else {
        skipUnknown(*event);
      }
    }
    return true;
  }

  bool readTls(Server& server) {
    for (const morvu::Event* event = &nextChild(); event->kind != morvu::EventKind::EndElement; event = &nextChild()) {
      if (event->kind != morvu::EventKind::StartElement) return fail("unexpected end");
      if (event->name.local == "certificate") {
        if (!readText(server.certificate)) return false;
      } else {
        skipUnknown(*event);
      }
    }
    return true;
  }

  // The text of an element that holds only text, up to its end tag.
  bool readText(std::string& text) {
    text.clear();
    for (const morvu::Event* event = &reader_.next();; event = &reader_.next()) {
      switch (event->kind) {
        case morvu::EventKind::Text: text += event->text; break;
        case morvu::EventKind::StartCdata:
        case morvu::EventKind::EndCdata:
        case morvu::EventKind::Comment: break;
        case morvu::EventKind::EndElement: return true;
        case morvu::EventKind::StartElement: return fail("expected text only");
        default: return fail("unexpected end");
      }
    }
  }

  // The next start or end tag among an element's children, passing over the
  // white space and comments between them.
  const morvu::Event& nextChild() {
    for (;;) {
      const morvu::Event& event = reader_.next();
      if (event.kind == morvu::EventKind::StartElement || event.kind == morvu::EventKind::EndElement || event.ends())
        return event;
    }
  }

  void skipUnknown(const morvu::Event& start) {
    const morvu::Position at = reader_.position();
    std::fprintf(stderr, "%s:%llu:%llu: warning: <%.*s> is not known here; passed over\n", path_,
                 static_cast<unsigned long long>(at.line), static_cast<unsigned long long>(at.column + 1),
                 static_cast<int>(start.name.local.size()), start.name.local.data());
    reader_.skipSubtree();
  }

  static std::string attribute(const morvu::Event& start, std::string_view name, std::string fallback = "") {
    const auto value = start.attributes.find(name);
    return value ? std::string(*value) : fallback;
  }

  bool number(const std::string& text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < 0 || parsed > 65535) return fail(("not a number: " + text).c_str());
    value = static_cast<int>(parsed);
    return true;
  }

  // The reader's own error says more than the descent's.
  bool fail(const char* what) {
    if (reader_.failed()) {
      const morvu::Result& error = reader_.error();
      std::fprintf(stderr, "%s:%llu:%llu: error: %.*s\n", path_, static_cast<unsigned long long>(error.line),
                   static_cast<unsigned long long>(error.column + 1), static_cast<int>(error.message.size()),
                   error.message.data());
    } else {
      const morvu::Position at = reader_.position();
      std::fprintf(stderr, "%s:%llu:%llu: error: %s\n", path_, static_cast<unsigned long long>(at.line),
                   static_cast<unsigned long long>(at.column + 1), what);
    }
    return false;
  }

  const char* path_;
  morvu::Reader reader_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: config_reader SERVICE.xml\n");
    return 2;
  }
  Service service;
  ConfigReader reader(argv[1]);
  if (!reader.read(service)) return 1;
  std::printf("service %s, log %s at level %s\n", service.name.c_str(), service.logFile.c_str(),
              service.logLevel.c_str());
  for (const Server& server : service.servers)
    std::printf("  server %s on %s:%d, timeout %d s, %s\n", server.name.c_str(), server.address.c_str(), server.port,
                server.timeoutSeconds, server.certificate.empty() ? "no TLS" : ("TLS with " + server.certificate).c_str());
  return 0;
}
