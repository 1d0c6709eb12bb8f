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

// XmlInitEncoding(NS) for a detector that only its owner writes and that was
// value-initialised before its first use: the base (a few hundred bytes) is
// filled in only when it is not filled in for the mode yet, which spares
// every parse start and reset the work.
int restartOwnDetector(DetectingEncoding* detector, const Encoding** current, const char* name,
                       bool namespaceAware);

}  // namespace morvu::detail
