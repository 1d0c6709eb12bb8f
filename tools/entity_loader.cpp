#include "entity_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "input_feed.h"
#include "platform_files.h"

namespace morvu::tools {
namespace {

// Entities that include entities that include ... are cut off here, well before
// the stack could run out.
constexpr int kMaxEntityDepth = 64;

std::string realPath(const std::string& path) { return absolutePath(path); }

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// RFC 3986: scheme ::= ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
bool hasUriScheme(const char* id) {
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(id[0])) return false;
  for (const char* p = id + 1; *p; ++p) {
    if (*p == ':') return true;
    if (!isAlpha(*p) && !(*p >= '0' && *p <= '9') && *p != '+' && *p != '-' && *p != '.') return false;
  }
  return false;
}

}  // namespace

EntityLoader::EntityLoader(const EntityLoaderOptions& options, const std::string& documentPath)
    : m_options(options), m_documentFrame{this, nullptr, documentPath, 0} {
  if (!options.explicitRoot.empty())
    m_root = realPath(options.explicitRoot);
  else if (documentPath.empty())
    m_root = realPath(".");
  else
    m_root = realPath(directoryOf(documentPath));
  // "/" + "/" would never match; nor "C:/" + "/" on Windows
  if (!m_root.empty() && m_root.back() == '/') m_root.pop_back();
}

void EntityLoader::attach(XML_Parser parser) {
  m_documentFrame.parser = parser;
  if (!m_documentFrame.path.empty()) XML_SetBase(parser, m_documentFrame.path.c_str());
  XML_SetExternalEntityRefHandler(parser, onExternalEntityRef);
  XML_SetExternalEntityRefHandlerArg(parser, &m_documentFrame);
}

std::string EntityLoader::resolve(const char* base, const char* systemId, std::string& whyRefused) const {
  if (!systemId) {
    whyRefused = "no system identifier";
    return {};
  }
  if (hasUriScheme(systemId)) {
    whyRefused = "only local files are read";
    return {};
  }
  std::string candidate;
  if (systemId[0] == '/') {
    if (m_options.explicitRoot.empty()) {
      whyRefused = "absolute paths are refused without --entity-root";
      return {};
    }
    candidate = systemId;
  } else {
    candidate = (base && *base ? directoryOf(base) : std::string(".")) + "/" + systemId;
  }
  std::string resolved = realPath(candidate);
  if (resolved.empty()) {
    whyRefused = std::string("cannot open: ") + std::strerror(errno);
    return {};
  }
  if (resolved.compare(0, m_root.size() + 1, m_root + "/") != 0) {
    whyRefused = "outside " + (m_root.empty() ? std::string("/") : m_root);
    return {};
  }
  return resolved;
}

int EntityLoader::onExternalEntityRef(XML_Parser arg, const XML_Char* context, const XML_Char* base,
                                      const XML_Char* systemId, const XML_Char* publicId) {
  Frame& referrer = *static_cast<Frame*>(static_cast<void*>(arg));
  try {
    return referrer.loader->readEntity(referrer, context, base, systemId) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    std::fputs("morvu-check: out of memory while reading an entity\n", stderr);
    return 0;  // fails the parse; no exception may unwind through the parser
  }
}

// A null context announces the external subset or an external parameter entity.
bool EntityLoader::readEntity(Frame& referrer, const XML_Char* context, const XML_Char* base,
                              const XML_Char* systemId) {
  const bool wanted = context ? m_options.readGeneralEntities : m_options.readParameterEntities;
  if (!wanted) return true;  // not reading it is what a non-validating processor may do

  const char* referrerName = referrer.path.empty() ? "<stdin>" : referrer.path.c_str();
  const char* id = systemId ? systemId : "";
  if (referrer.depth >= kMaxEntityDepth) {
    std::fprintf(stderr, "%s: not reading \"%s\": entities nested too deeply\n", referrerName, id);
    return false;
  }
  std::string whyRefused;
  const std::string path = resolve(base ? base : referrer.path.c_str(), systemId, whyRefused);
  if (path.empty()) {
    std::fprintf(stderr, "%s: not reading \"%s\": %s\n", referrerName, id, whyRefused.c_str());
    return false;
  }
  // Everything that allocates happens before the child parser exists.
  Frame frame{this, nullptr, path, referrer.depth + 1};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", referrerName, path.c_str(), std::strerror(errno));
    return false;
  }
  XML_Parser child = XML_ExternalEntityParserCreate(referrer.parser, context, nullptr);
  if (!child) {
    std::fclose(file);
    std::fprintf(stderr, "%s: cannot create a parser for %s\n", referrerName, path.c_str());
    return false;
  }
  frame.parser = child;
  XML_SetBase(child, path.c_str());
  XML_SetExternalEntityRefHandlerArg(child, &frame);
  const FeedOutcome outcome = feedStream(child, file, pieceSizeFor(file, m_options.chunkSize), afterPiece, m_bytesRead);
  if (outcome == FeedOutcome::NotWellFormed) printParseError(child, path);
  if (outcome == FeedOutcome::ReadFailed) std::fprintf(stderr, "%s: read error\n", path.c_str());
  std::fclose(file);
  XML_ParserFree(child);
  return outcome == FeedOutcome::WellFormed;
}

}  // namespace morvu::tools
