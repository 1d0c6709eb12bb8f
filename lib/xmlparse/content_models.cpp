// Element declarations and their content models. While a declaration is read
// its model grows as a scaffold of nodes in the Dtd; when the outermost group
// closes (or at EMPTY / ANY) it is turned into one XML_ContentModel block that
// the element-declaration handler owns.
//
//   [45] elementdecl  ::= '<!ELEMENT' S Name S contentspec S? '>'
//   [46] contentspec  ::= 'EMPTY' | 'ANY' | Mixed | children
//   [47] children     ::= (choice | seq) ('?' | '*' | '+')?
//   [49] choice       ::= '(' S? cp ( S? '|' S? cp )+ S? ')'
//   [50] seq          ::= '(' S? cp ( S? ',' S? cp )* S? ')'
//   [51] Mixed        ::= '(' S? '#PCDATA' (S? '|' S? Name)* S? ')*' | '(' S? '#PCDATA' S? ')'
//
// Independently of the handler, one connector character per open group
// (m_groupConnectors, indexed by the group depth) rejects groups that mix ','
// and '|'.
#include <cassert>
#include <cstring>

#include "xmlparse/declarations.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"

namespace morvu::detail {

namespace {

// Collects an element declaration token by token and hands the finished content model to the
// element-declaration handler. applyElementDeclarationRole dispatches the roles: ElementName
// starts a model if the handler is set, and the later roles do model work only while inElementDecl
// holds. Groups and names become nodes of one growing array, linked by index, with scaffIndex as
// the stack of open groups; when the outermost group closes, buildContentModel copies them into
// one block. Connector characters belong to the parser, but the scaffold sits in the shared Dtd,
// so the two sizes have to be matched. openGroup must reserve a depth before addConnector reads
// the connector there.
constexpr std::uint32_t kFirstGroupCapacity = 32;
constexpr std::uint32_t kFirstScaffoldCapacity = 32;
constexpr std::uint32_t kCapacityLimit = 0x80000000u;  // 2^31: no more doubling

// The default covers the plain GroupClose, so a group without a suffix gets None rather than
// keeping whatever its node held before.
XML_ContentQuantifier quantifierOfClose(PrologRole role) {
  switch (role) {
    case PrologRole::GroupCloseOpt: return XML_ContentQuantifier::Optional;
    case PrologRole::GroupCloseStar: return XML_ContentQuantifier::ZeroOrMore;
    case PrologRole::GroupClosePlus: return XML_ContentQuantifier::OneOrMore;
    default: return XML_ContentQuantifier::None;
  }
}

XML_ContentQuantifier quantifierOfElement(PrologRole role) {
  switch (role) {
    case PrologRole::ContentElementOpt: return XML_ContentQuantifier::Optional;
    case PrologRole::ContentElementStar: return XML_ContentQuantifier::ZeroOrMore;
    case PrologRole::ContentElementPlus: return XML_ContentQuantifier::OneOrMore;
    default: return XML_ContentQuantifier::None;
  }
}

// Makes m_groupConnectors (and the scaffold index stack beside it) hold
// entry `depth`.
bool reserveGroupLevel(Parser* parser, std::uint32_t depth) {
  const XML_MemorySuite& memory = parser->m_memory;
  // The first block is allocated even for depth 0, so after a successful call the capacity is at
  // least kFirstGroupCapacity, the minimum fitScaffoldIndex counts on.
  if (parser->m_declarations->m_groupCapacity == 0) {
    auto* connectors = static_cast<char*>(memory.malloc(kFirstGroupCapacity));
    if (!connectors) return false;
    parser->m_declarations->m_groupConnectors = connectors;
    parser->m_declarations->m_groupCapacity = kFirstGroupCapacity;
  }
  // Entry `depth` must exist, hence >= and not >: depth 32 with capacity 32 doubles to 64, while
  // depth 31 still fits.
  while (depth >= parser->m_declarations->m_groupCapacity) {
    // Tested before doubling, because 2^31 times 2 would wrap to 0 in 32 bits.
    if (parser->m_declarations->m_groupCapacity >= kCapacityLimit) return false;
    const std::uint32_t capacity = parser->m_declarations->m_groupCapacity * 2;
    auto* connectors = static_cast<char*>(memory.realloc(parser->m_declarations->m_groupConnectors, capacity));
    if (!connectors) return false;
    // Stored at once: a successful realloc has released the old block, so the member must not keep
    // pointing to it if the index stack below fails to grow.
    parser->m_declarations->m_groupConnectors = connectors;
    parser->m_declarations->m_groupCapacity = capacity;
    Dtd* dtd = parser->m_sharedDtd;
    // The index stack is created only when a model gets its first node; until then there is
    // nothing to grow, and addScaffoldNode will allocate it at the capacity reached by then.
    if (dtd->scaffIndex) {
      auto* index = static_cast<int*>(memory.realloc(dtd->scaffIndex, std::size_t{capacity} * sizeof(int)));
      if (!index) return false;
      dtd->scaffIndex = index;
    }
  }
  return true;
}

// A model under construction with a group open.
bool buildingGroup(const Dtd* dtd) { return dtd->inElementDecl && dtd->scaffoldDepth > 0; }

// Needs scaffoldDepth > 0. The reference points into scaffoldNodes, so it must be fetched again
// after addScaffoldNode, which may move that array.
ScaffoldNode& innermostGroup(Dtd* dtd) { return dtd->scaffoldNodes[dtd->scaffIndex[dtd->scaffoldDepth - 1]]; }

// The scaffold index stack is shared through the Dtd with parameter-entity
// parsers, whose connector arrays may have another size; every index stack
// holds at least kFirstGroupCapacity entries, so only a larger array of this
// parser needs the stack brought to its size.
bool fitScaffoldIndex(Parser* parser) {
  Dtd* dtd = parser->m_sharedDtd;
  if (!dtd->scaffIndex || parser->m_declarations->m_groupCapacity <= kFirstGroupCapacity) return true;
  auto* index = static_cast<int*>(
      parser->m_memory.realloc(dtd->scaffIndex, std::size_t{parser->m_declarations->m_groupCapacity} * sizeof(int)));
  if (!index) return false;
  dtd->scaffIndex = index;
  return true;
}

XML_ErrorCode startElementDeclaration(Parser* parser, const PrologStep& step) {
  // Without a handler no model is started: inElementDecl is not set here, and the later roles then
  // only keep the connector check going.
  if (!parser->m_onElementDecl) return kOk;
  Dtd* dtd = parser->m_sharedDtd;
  if (!fitScaffoldIndex(parser)) return kOutOfMemory;
  parser->m_declarations->m_currentElementDecl =
      lookupElementDecl(dtd, hashSaltOf(parser), step.encoding, step.tokenStart, step.tokenEnd);
  if (!parser->m_declarations->m_currentElementDecl) return kOutOfMemory;
  // Resetting the count makes the outermost group node 0 again, which buildContentModel takes as
  // its root; the node array itself is kept for reuse.
  dtd->scaffoldCount = 0;
  dtd->scaffoldDepth = 0;
  dtd->inElementDecl = true;
  return kOk;
}

PrologOutcome declareAnyOrEmpty(Parser* parser, PrologRole role, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  if (!dtd->inElementDecl) return kOk;
  const bool reported = parser->m_onElementDecl != nullptr;
  if (reported) {
    // A separate one-record block, since EMPTY and ANY have no scaffold. It passes to the handler,
    // and is not freed here.
    auto* model = static_cast<XML_ContentModel*>(parser->m_memory.malloc(sizeof(XML_ContentModel)));
    if (!model) return kOutOfMemory;
    model->kind = role == PrologRole::ContentAny ? XML_ContentKind::Any : XML_ContentKind::Empty;
    model->quantifier = XML_ContentQuantifier::None;
    model->name = nullptr;
    model->childCount = 0;
    model->children = nullptr;
    markDeclarationEvent(parser, step);
    parser->m_onElementDecl(parser->m_callbackArg, parser->m_declarations->m_currentElementDecl->name, model);
  }
  // The declaration has its whole content now, so roles that follow must not add to a model.
  dtd->inElementDecl = false;
  return reportedIf(reported);
}

PrologOutcome openGroup(Parser* parser) {
  const std::uint32_t depth = parser->m_prolog.groupDepth;
  if (!reserveGroupLevel(parser, depth)) return kOutOfMemory;
  // 0 means that no connector has been seen in this group yet. The slot may still hold the
  // character of an earlier group at the same depth.
  parser->m_declarations->m_groupConnectors[depth] = 0;
  Dtd* dtd = parser->m_sharedDtd;
  if (!dtd->inElementDecl) return kOk;
  // The reservation above went by the prolog's depth, but the index stack is written at
  // scaffoldDepth, so that depth is checked separately against the capacity.
  if (static_cast<std::uint32_t>(dtd->scaffoldDepth) >= parser->m_declarations->m_groupCapacity) return kOutOfMemory;
  // Added before the new group is pushed, so that the node is linked as a child of the enclosing
  // group and not of itself.
  const int node = addScaffoldNode(parser);
  if (node < 0) return kOutOfMemory;
  assert(dtd->scaffIndex != NULL);
  dtd->scaffIndex[dtd->scaffoldDepth] = node;
  dtd->scaffoldDepth++;
  // A group counts as a sequence until a '|' or #PCDATA says otherwise; a group with a single
  // particle, such as (a), therefore stays a Sequence.
  dtd->scaffoldNodes[node].kind = XML_ContentKind::Sequence;
  return reportedIf(parser->m_onElementDecl != nullptr);
}

PrologOutcome addElementParticle(Parser* parser, PrologRole role, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  if (!dtd->inElementDecl) return kOk;
  const int node = addScaffoldNode(parser);
  if (node < 0) return kOutOfMemory;
  // name?, name* and name+ carry their quantifier as the token's last character.
  const char* nameEnd = step.tokenEnd;
  // One character is cut off so that the lookup sees the bare name: for "item*" in a one-byte
  // encoding the name ends after 4 of the 5 bytes.
  if (role != PrologRole::ContentElement) nameEnd -= step.encoding->minCharBytes;
  ElementDecl* element = lookupElementDecl(dtd, hashSaltOf(parser), step.encoding, step.tokenStart, nameEnd);
  if (!element) return kOutOfMemory;
  // Taken only after addScaffoldNode has returned, since growing the array could have moved the
  // node.
  ScaffoldNode& particle = dtd->scaffoldNodes[node];
  particle.kind = XML_ContentKind::Name;
  particle.quantifier = quantifierOfElement(role);
  // The name is borrowed from the element declaration here; buildContentModel copies it into the
  // handler's block.
  particle.name = element->name;
  const std::size_t length = std::strlen(element->name) + 1;
  // The sum is 32 bits wide and later sizes the name area, so a wrap would make that area too
  // small for the copies. The length includes the NUL: names a and bc add 2 and 3 bytes.
  if (length > 0xFFFFFFFFu - dtd->scaffoldNameBytes) return kOutOfMemory;
  dtd->scaffoldNameBytes += static_cast<std::uint32_t>(length);
  return reportedIf(parser->m_onElementDecl != nullptr);
}

PrologOutcome addConnector(Parser* parser, PrologRole role) {
  // Held by reference, as both branches first compare the group's connector and then record the
  // new one.
  char& connector = parser->m_declarations->m_groupConnectors[parser->m_prolog.groupDepth];
  Dtd* dtd = parser->m_sharedDtd;
  if (role == PrologRole::GroupSequence) {
    if (connector == '|') return XML_ErrorCode::SyntaxError;
    connector = ',';
    return reportedIf(dtd->inElementDecl && parser->m_onElementDecl);
  }
  if (connector == ',') return XML_ErrorCode::SyntaxError;
  bool reported = false;
  // Only the first '|' of a group can change its kind. A Mixed group keeps its kind: in
  // (#PCDATA|a) the '|' merely separates names.
  if (buildingGroup(dtd) && connector == 0 && innermostGroup(dtd).kind != XML_ContentKind::Mixed) {
    innermostGroup(dtd).kind = XML_ContentKind::Choice;
    reported = parser->m_onElementDecl != nullptr;
  }
  connector = '|';
  return reportedIf(reported);
}

PrologOutcome closeGroup(Parser* parser, PrologRole role, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  if (!dtd->inElementDecl) return kOk;
  if (dtd->scaffoldDepth <= 0) {  // no group of this model is open
    dtd->inElementDecl = false;
    return kOk;
  }
  dtd->scaffoldDepth--;
  // After the decrement, scaffoldDepth is the index of the group being closed. In (a,(b|c)*) the
  // first ')' lowers the depth from 2 to 1 and puts ZeroOrMore on the inner group.
  dtd->scaffoldNodes[dtd->scaffIndex[dtd->scaffoldDepth]].quantifier = quantifierOfClose(role);
  const bool reported = parser->m_onElementDecl != nullptr;
  // An inner group is closed; the model is complete only when the depth reaches 0.
  if (dtd->scaffoldDepth > 0) return reportedIf(reported);
  if (reported) {
    XML_ContentModel* model = buildContentModel(parser);
    if (!model) return kOutOfMemory;
    markDeclarationEvent(parser, step);
    parser->m_onElementDecl(parser->m_callbackArg, parser->m_declarations->m_currentElementDecl->name, model);
  }
  dtd->inElementDecl = false;
  // Cleared for the next model: startElementDeclaration resets the node count and the depth but
  // not this sum.
  dtd->scaffoldNameBytes = 0;
  return reportedIf(reported);
}

}  // namespace

// Appends a node, links it as last child of the innermost open group, and returns its index, or -1
// when memory or capacity runs out. Kind, quantifier and name are left for the caller or the
// group's close to set.
int addScaffoldNode(Parser* parser) {
  Dtd* dtd = parser->m_sharedDtd;
  const XML_MemorySuite& memory = parser->m_memory;
  if (!dtd->scaffIndex) {
    // Makes sure the parser has a connector capacity, from which the index stack takes its size.
    if (!reserveGroupLevel(parser, 0)) return -1;
    auto* index = static_cast<int*>(memory.malloc(std::size_t{parser->m_declarations->m_groupCapacity} * sizeof(int)));
    if (!index) return -1;
    dtd->scaffIndex = index;
    index[0] = 0;
  }
  if (dtd->scaffoldCount >= dtd->scaffoldCapacity) {
    ScaffoldNode* nodes;
    std::uint32_t capacity;
    if (!dtd->scaffoldNodes) {
      capacity = kFirstScaffoldCapacity;
      nodes = static_cast<ScaffoldNode*>(memory.malloc(capacity * sizeof(ScaffoldNode)));
    } else {
      if (dtd->scaffoldCapacity >= kCapacityLimit) return -1;
      capacity = dtd->scaffoldCapacity * 2;
      nodes = static_cast<ScaffoldNode*>(
          memory.realloc(dtd->scaffoldNodes, std::size_t{capacity} * sizeof(ScaffoldNode)));
    }
    if (!nodes) return -1;
    dtd->scaffoldNodes = nodes;
    dtd->scaffoldCapacity = capacity;
  }
  const int index = static_cast<int>(dtd->scaffoldCount++);
  if (dtd->scaffoldDepth > 0) {
    ScaffoldNode& group = innermostGroup(dtd);
    // 0 serves as "no child": node 0 is the outermost group and so is never anyone's child. In
    // (a,b) node 1 becomes firstChild, then node 2 its nextSibling and the new lastChild.
    if (group.lastChild) dtd->scaffoldNodes[group.lastChild].nextSibling = index;
    if (group.childCount == 0) group.firstChild = index;
    group.lastChild = index;
    group.childCount++;
  }
  ScaffoldNode& node = dtd->scaffoldNodes[index];
  node.firstChild = 0;
  node.lastChild = 0;
  node.childCount = 0;
  node.nextSibling = 0;
  return index;
}

// One pass, breadth first, without recursion: while a record waits to be
// filled its childCount holds the index of the scaffold node it comes from.
XML_ContentModel* buildContentModel(Parser* parser) {
  // For ((a|b),c) the scaffold is 0 sequence, 1 choice, 2 a, 3 b, 4 c. The root queues nodes 1 and
  // 4 as records 1 and 2, then the choice queues nodes 2 and 3 as records 3 and 4. Siblings thus
  // lie side by side, as the children pointer needs, though their scaffold indexes did not.
  Dtd* dtd = parser->m_sharedDtd;
  const std::size_t recordBytes = std::size_t{dtd->scaffoldCount} * sizeof(XML_ContentModel);
  // Records and names share one allocation, so the whole model is released with a single block.
  auto* models = static_cast<XML_ContentModel*>(parser->m_memory.malloc(recordBytes + dtd->scaffoldNameBytes));
  if (!models) return nullptr;
  XML_Char* nameCursor = reinterpret_cast<XML_Char*>(models) + recordBytes;
  // Record 0 is the root, so children start at 1. Each other node is queued once by its parent,
  // which keeps nextFree ahead of r and within scaffoldCount.
  std::uint32_t nextFree = 1;
  models[0].childCount = 0;
  for (std::uint32_t r = 0; r < dtd->scaffoldCount; ++r) {
    XML_ContentModel& model = models[r];
    // Must be read before childCount gets its real value below, which overwrites the node index.
    const ScaffoldNode& source = dtd->scaffoldNodes[model.childCount];
    model.kind = source.kind;
    model.quantifier = source.quantifier;
    if (source.kind == XML_ContentKind::Name) {
      const std::size_t length = std::strlen(source.name) + 1;
      std::memcpy(nameCursor, source.name, length);
      model.name = nameCursor;
      nameCursor += length;
      model.childCount = 0;
      model.children = nullptr;
      continue;
    }
    model.name = nullptr;
    model.childCount = static_cast<std::uint32_t>(source.childCount);
    // The children will fill the next childCount records, from nextFree on; the loop below
    // reserves exactly those.
    model.children = models + nextFree;
    int child = source.firstChild;
    for (int i = 0; i < source.childCount; ++i) {
      models[nextFree++].childCount = static_cast<std::uint32_t>(child);
      child = dtd->scaffoldNodes[child].nextSibling;
    }
  }
  return models;
}

PrologOutcome applyElementDeclarationRole(Parser* parser, PrologRole role, const PrologStep& step) {
  switch (role) {
    case PrologRole::ElementName:
      return reportedIf(parser->m_onElementDecl != nullptr, startElementDeclaration(parser, step));
    case PrologRole::ElementNone:
      return reportedIf(parser->m_onElementDecl != nullptr);
    case PrologRole::ContentAny:
    case PrologRole::ContentEmpty:
      return declareAnyOrEmpty(parser, role, step);
    case PrologRole::GroupOpen:
      return openGroup(parser);
    case PrologRole::ContentPcdata:
      // With no model being built, #PCDATA needs no action. Otherwise the kind replaces the
      // Sequence set by openGroup, and addConnector then leaves it alone.
      if (buildingGroup(parser->m_sharedDtd)) {
        innermostGroup(parser->m_sharedDtd).kind = XML_ContentKind::Mixed;
        return reportedIf(parser->m_onElementDecl != nullptr);
      }
      return kOk;
    case PrologRole::ContentElement:
    case PrologRole::ContentElementOpt:
    case PrologRole::ContentElementStar:
    case PrologRole::ContentElementPlus:
      return addElementParticle(parser, role, step);
    case PrologRole::GroupSequence:
    case PrologRole::GroupChoice:
      return addConnector(parser, role);
    case PrologRole::GroupClose:
    case PrologRole::GroupCloseOpt:
    case PrologRole::GroupCloseStar:
    case PrologRole::GroupClosePlus:
      return closeGroup(parser, role, step);
    default:
      return kOk;
  }
}

}  // namespace morvu::detail
