// Choosing an entity's encoding: by a name given by the caller or declared in
// the entity, or from its first bytes.
#pragma once

namespace morvu::detail {

struct DetectingEncoding;
struct Encoding;

// Index (EncodingNameIndex 0..5) of a built-in encoding name, comparing with
// ASCII letters folded to upper case and nothing else folded; -1 when the
// name is not built in; NoEncodingIndex for a null name.
int encodingNameIndex(const char* name);

// XmlInitEncoding(NS) without an encoding name, for a detector whose memory
// may have held anything since its last use.
void startOwnDetector(DetectingEncoding* detector, const Encoding** current, bool namespaceAware);

// XmlInitEncoding(NS) for a detector that startOwnDetector has filled in for
// the mode and nothing has written since: the base (a few hundred bytes) is
// filled in again only when it is not filled in for the mode, which spares
// the start of every parse the work.
int restartOwnDetector(DetectingEncoding* detector, const Encoding** current, const char* name,
                       bool namespaceAware);

}  // namespace morvu::detail
