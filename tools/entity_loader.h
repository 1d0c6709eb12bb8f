// Reading external entities and the external subset from local files, for the
// external-entity-reference handler of morvu-check.
//
// A document must not make the tool read arbitrary files: a system identifier
// is resolved against the base of the entity that declared it, must be a
// relative path or (only with an explicit entity root) an absolute one, and
// must lead, after symbolic links are followed, to a file inside the entity
// root, which is the document's directory unless the user names another.
// Identifiers with a URI scheme (http:, file:, ...) are refused.
#ifndef MORVU_TOOLS_ENTITY_LOADER_H
#define MORVU_TOOLS_ENTITY_LOADER_H

#include <cstdint>
#include <functional>
#include <string>

#include "diagnostics.h"
#include "morvu.h"
#include "open_elements.h"

namespace morvu::tools {

struct EntityLoaderOptions {
  bool readGeneralEntities = false;    // external general entities in content
  bool readParameterEntities = false;  // the external subset and external parameter entities
  int chunkSize = 65536;
  // Directory whose files may be read; empty = the document's directory.
  // Naming one also permits absolute system identifiers that lead into it.
  std::string explicitRoot;
};

class EntityLoader {
 public:
  // documentPath: the document as named on the command line, or empty for
  // standard input (then relative identifiers resolve against the current
  // directory, which is also the default root).
  // displayName: how diagnostics name the document.
  EntityLoader(const EntityLoaderOptions& options, const std::string& documentPath, const std::string& displayName,
               DiagnosticLog& log, OpenElements* openElements);

  // Installs the external-entity-reference handler on the document's parser
  // and finds the entity root; call before resolve().
  void attach(XML_Parser parser);

  std::uint64_t bytesRead() const { return m_bytesRead; }
  // Whether the loader already reported why an entity reference failed, so
  // that the failure it causes in the referring parser is not reported again.
  bool reportedFailure() const { return m_reportedFailure; }
  // Runs after every parsed piece of an entity (to drain output).
  std::function<void()> afterPiece;

  // Resolves a system identifier met in the entity at base (a file path, or
  // empty); returns the real path of the file, or empty with a reason.
  std::string resolve(const char* base, const char* systemId, std::string& whyRefused) const;

 private:
  struct Frame {
    EntityLoader* loader;
    XML_Parser parser;
    std::string path;
    std::string displayName;
    int depth;
  };

  static int onExternalEntityRef(XML_Parser arg, const XML_Char* context, const XML_Char* base,
                                 const XML_Char* systemId, const XML_Char* publicId);
  bool readEntity(Frame& referrer, const XML_Char* context, const XML_Char* base, const XML_Char* systemId);
  bool refuse(const Frame& referrer, const std::string& message);

  EntityLoaderOptions m_options;
  std::string m_root;  // real path, without a trailing slash
  Frame m_documentFrame;
  std::uint64_t m_bytesRead = 0;
  DiagnosticLog& m_log;
  OpenElements* m_openElements;
  bool m_reportedFailure = false;
};

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_ENTITY_LOADER_H
