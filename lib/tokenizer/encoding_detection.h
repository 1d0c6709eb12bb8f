// Choosing an entity's encoding: by a name given by the caller or declared in
// the entity, or from its first bytes.
#pragma once

namespace morvu {

// Index (EncodingNameIndex 0..5) of a built-in encoding name, comparing with
// ASCII letters folded to upper case and nothing else folded; -1 when the
// name is not built in; NoEncodingIndex for a null name.
int encodingNameIndex(const char* name);

}  // namespace morvu
