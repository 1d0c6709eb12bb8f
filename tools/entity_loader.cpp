/*
 * Reads external entities from local files by running a child parser over each one. A reference
 * reaches onExternalEntityRef() with the frame of the entity that contains it; readEntity() then
 * resolves the identifier, opens the file and feeds it, which may lead to further references and
 * so recurse. attach() must come first, as it sets the root that resolve() compares against.
 * Failures go to the shared log, and m_reportedFailure tells the parsers further out that the
 * cause has been shown.
 */
#include "entity_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "error_details.h"
#include "input_feed.h"
#include "platform_files.h"

namespace morvu::tools {
namespace {

// Entities that include entities that include ... are cut off here, well before
// the stack could run out.
constexpr int kMaxEntityDepth = 64;

// The path with symbolic links followed, or empty with the reason.
std::string realPath(const std::string& path, std::string* whyNot = nullptr) {
  // With an error code, canonical() reports a missing file here instead of throwing a filesystem
  // error.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) {
    if (whyNot) *whyNot = error.message();
    return {};
  }
  // Forward slashes on every platform, which the prefix comparison in resolve() relies on.
  return real.generic_string();
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos) return ".";
  // Cutting "/a.xml" at its slash would leave an empty string, not the root directory. Otherwise
  // "docs/a.xml" gives "docs" and plain "a.xml" gives ".".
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

EntityLoader::EntityLoader(const EntityLoaderOptions& options, const std::string& documentPath,
                           const std::string& displayName, DiagnosticLog& log, OpenElements* openElements)
    : m_options(options),
      m_documentFrame{this, nullptr, documentPath, displayName, 0},
      m_log(log),
      m_openElements(openElements) {}

void EntityLoader::attach(XML_Parser parser) {
  // Found here rather than for every document: most are checked without
  // reading entities, and the real path costs a system call per component.
  if (!m_options.explicitRoot.empty())
    m_root = realPath(m_options.explicitRoot);
  else if (m_documentFrame.path.empty())
    m_root = realPath(".");
  else
    m_root = realPath(directoryOf(m_documentFrame.path));
  // "/" + "/" would never match; nor "C:/" + "/" on Windows
  if (!m_root.empty() && m_root.back() == '/') m_root.pop_back();
  // The document's frame has no parser until now; refuse() and the "included from here" note need
  // it to find the position of a reference.
  m_documentFrame.parser = parser;
  if (!m_documentFrame.path.empty()) XML_SetBase(parser, m_documentFrame.path.c_str());
  XML_SetExternalEntityRefHandler(parser, onExternalEntityRef);
  // The handler receives this frame in place of the parser, so the loader must stay at the same
  // address while the parser runs.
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
    // Relative to the referring file, not the current directory: "parts/b.ent" in "docs/a.xml"
    // becomes "docs/parts/b.ent".
    candidate = (base && *base ? directoryOf(base) : std::string(".")) + "/" + systemId;
  }
  std::string whyNot;
  std::string resolved = realPath(candidate, &whyNot);
  if (resolved.empty()) {
    whyRefused = "cannot open: " + whyNot;
    return {};
  }
  // Compared after links and ".." are gone. The added slash keeps siblings out: root "/srv/doc"
  // admits "/srv/doc/a.ent" but not "/srv/docs/a.ent". A root of "/" is stored empty, so the
  // prefix is then just "/".
  if (resolved.compare(0, m_root.size() + 1, m_root + "/") != 0) {
    whyRefused = "outside " + (m_root.empty() ? std::string("/") : m_root);
    return {};
  }
  return resolved;
}

int EntityLoader::onExternalEntityRef(XML_Parser arg, const XML_Char* context, const XML_Char* base,
                                      const XML_Char* systemId, const XML_Char* /*publicId*/) {
  // Declared as a parser, but really the Frame registered as the handler argument; hence the
  // detour through void*.
  Frame& referrer = *static_cast<Frame*>(static_cast<void*>(arg));
  try {
    return referrer.loader->readEntity(referrer, context, base, systemId) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    referrer.loader->m_log.addToolMessage(Severity::Error, "out of memory while reading an entity");
    return 0;  // fails the parse; no exception may unwind through the parser
  }
}

bool EntityLoader::refuse(const Frame& referrer, const std::string& message) {
  m_log.add(currentPlace(referrer.parser, referrer.displayName), Severity::Error, message);
  reportSourceLine(referrer.parser, m_log);
  m_reportedFailure = true;
  return false;
}

// A null context announces the external subset or an external parameter entity.
bool EntityLoader::readEntity(Frame& referrer, const XML_Char* context, const XML_Char* base,
                              const XML_Char* systemId) {
  const bool wanted = context ? m_options.readGeneralEntities : m_options.readParameterEntities;
  if (!wanted) return true;  // not reading it is what a non-validating processor may do

  const std::string id = systemId ? systemId : "";
  // The document has depth 0, so an entity at depth 64 is still read and a reference inside it is
  // refused.
  if (referrer.depth >= kMaxEntityDepth) return refuse(referrer, "not reading \"" + id + "\": entities nested too deeply");
  std::string whyRefused;
  const std::string path = resolve(base ? base : referrer.path.c_str(), systemId, whyRefused);
  if (path.empty()) return refuse(referrer, "not reading \"" + id + "\": " + whyRefused);
  // Everything that allocates happens before the child parser exists.
  Frame frame{this, nullptr, path, displayPath(path), referrer.depth + 1};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return refuse(referrer, "cannot open " + frame.displayName + ": " + std::strerror(errno));
  XML_Parser child = XML_ExternalEntityParserCreate(referrer.parser, context, nullptr);
  if (!child) {
    std::fclose(file);
    return refuse(referrer, "cannot create a parser for " + frame.displayName);
  }
  frame.parser = child;
  XML_SetBase(child, path.c_str());
  // The child must not keep its parent's frame, or nested references would resolve and report
  // against the wrong file. This frame is a local, so the child has to be freed before the
  // function returns.
  XML_SetExternalEntityRefHandlerArg(child, &frame);
  XML_Parser outerParser = nullptr;
  const std::string* outerFile = nullptr;
  std::size_t outerDepth = 0;
  // While the child runs, elements are recorded with the entity's parser and file name; the outer
  // values are kept for the way back.
  if (m_openElements) {
    outerDepth = m_openElements->depth();
    outerParser = m_openElements->parser;
    outerFile = m_openElements->file;
    m_openElements->parser = child;
    m_openElements->file = &frame.displayName;
  }
  const FeedOutcome outcome = feedStream(child, file, pieceSizeFor(file, m_options.chunkSize), afterPiece, m_bytesRead);
  const int readErrno = errno;
  if (outcome == FeedOutcome::NotWellFormed) {
    // If c fails inside b, c's error is logged once; b's parser then fails only because of the
    // reference, so b and the document add just their "included from here" notes.
    const bool causeShown = m_reportedFailure && XML_GetErrorCode(child) == XML_ErrorCode::ExternalEntityRefFailed;
    if (!causeShown) reportParseError(child, frame.displayName, m_openElements, m_log);
  } else if (outcome == FeedOutcome::ReadFailed) {
    m_log.add({frame.displayName}, Severity::Error, std::string("read failed: ") + std::strerror(readErrno));
  }
  if (m_openElements) {
    m_openElements->parser = outerParser;
    m_openElements->file = outerFile;
    // Drops elements that a failed entity left open: entered at depth 3 and broken off at 5, the
    // stack returns to 3.
    m_openElements->forgetDeeperThan(outerDepth);
  }
  std::fclose(file);
  XML_ParserFree(child);
  if (outcome == FeedOutcome::WellFormed) return true;
  m_log.add(currentPlace(referrer.parser, referrer.displayName), Severity::Note,
            "in \"" + id + "\", included from here");
  reportSourceLine(referrer.parser, m_log);
  m_reportedFailure = true;
  return false;
}

}  // namespace morvu::tools
