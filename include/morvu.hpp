/**
 * @file morvu.hpp
 * @brief A header-only C++17 layer over morvu.h: an owning parser, handlers from any callable
 * for every event (the declarations of the document type included), string views for names,
 * attributes and text, external entities through one callback.
 *
 * Nothing here throws or needs exception support, and no event allocates: the
 * views point into the parser's own buffers and are valid until the handler
 * returns. Handlers are stored in `std::function`, which allocates (at most) when
 * a handler is set.
 *
 * @code
 * morvu::Parser parser = morvu::Parser::createNamespaceAware();
 * parser.onStartElement([&](morvu::Name name, morvu::Attributes attributes) {
 *   if (name.local == "entry") ++entries;
 *   if (auto id = attributes.find("id")) ids.emplace_back(*id);
 * });
 * morvu::Result result = parser.parseFile("feed.xml");
 * if (!result) std::cerr << result.line << ':' << result.column + 1 << ": " << result.message << '\n';
 * @endcode
 */
#ifndef MORVU_HPP
#define MORVU_HPP

#include <morvu.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

/**
 * The C++ layer of the morvu library. The library's internals are in `morvu::detail`, of which
 * a client sees only the opaque parser record that morvu.h declares there.
 */
namespace morvu {

/**
 * Separator the layer gives namespace-aware parsers. The byte 0x01 cannot occur in
 * any XML 1.0 document, so no namespace name is ever refused for containing it.
 */
inline constexpr XML_Char kNamespaceSeparator = '\x01';

/**
 * An element or attribute name. For a parser from Parser::create(), `local` is the
 * name as written and the other parts are empty. For a namespace-aware parser,
 * `uri` is the namespace name (empty when none applies), `local` the local part and
 * `prefix` the prefix as written (empty for none).
 */
struct Name {
  std::string_view uri;    ///< Namespace name, or empty.
  std::string_view local;  ///< Local part (the whole name without namespace processing).
  std::string_view prefix; ///< Prefix as written, or empty.

  /**
   * Splits a name as the C API reports it to a namespace-aware parser of this layer.
   * @param raw the reported name @return its parts, viewing `raw`
   */
  static Name split(std::string_view raw) noexcept {
    Name name;
    const std::size_t first = raw.find(kNamespaceSeparator);
    if (first == std::string_view::npos) {
      name.local = raw;
      return name;
    }
    name.uri = raw.substr(0, first);
    const std::string_view rest = raw.substr(first + 1);
    const std::size_t second = rest.find(kNamespaceSeparator);
    name.local = rest.substr(0, second);
    if (second != std::string_view::npos) name.prefix = rest.substr(second + 1);
    return name;
  }
};

/**
 * One attribute of a start tag. `name` is the name as the C API reports it: as written
 * for a parser without namespaces and for unprefixed attributes; for a prefixed attribute
 * of a namespace-aware parser the expanded form, which parts() splits.
 */
struct Attribute {
  std::string_view name;  ///< The reported name (see parts()).
  std::string_view value; ///< The normalised value.

  /** @return the name split into namespace name, local part and prefix */
  Name parts() const noexcept { return Name::split(name); }
};

/**
 * The attributes of a start tag: a range of ::morvu::Attribute over the C attribute list,
 * specified attributes first, then defaults from the DTD. A view: valid during the handler.
 */
class Attributes {
 public:
  /** Forward iterator over the attributes. */
  class iterator {
   public:
    using value_type = Attribute;              ///< Iterated type.
    using difference_type = std::ptrdiff_t;    ///< Distance type.
    using reference = Attribute;               ///< Attributes are produced by value.
    using pointer = void;                      ///< No addressable element.
    using iterator_category = std::forward_iterator_tag; ///< Multi-pass.
    /** @param at position in the C list (name, value, ..., null) */
    explicit iterator(const XML_Char** at = nullptr) noexcept : at_(at) {}
    /** @return the attribute here */
    Attribute operator*() const noexcept { return Attribute{at_[0], at_[1]}; }
    /** Moves to the next attribute. @return this iterator */
    iterator& operator++() noexcept {
      at_ += 2;
      return *this;
    }
    /** Moves to the next attribute. @return the iterator before the move */
    iterator operator++(int) noexcept {
      iterator before = *this;
      at_ += 2;
      return before;
    }
    /** @param other another iterator @return whether both are at the same place */
    bool operator==(const iterator& other) const noexcept { return at_ == other.at_; }
    /** @param other another iterator @return whether they differ */
    bool operator!=(const iterator& other) const noexcept { return at_ != other.at_; }

   private:
    const XML_Char** at_;
  };

  /** @param list the C attribute list: name, value, ..., null; null for none */
  explicit Attributes(const XML_Char** list) noexcept : list_(list) {
    if (list_)
      while (list_[count_ * 2]) ++count_;
  }
  /** @return the first attribute */
  iterator begin() const noexcept { return iterator(list_); }
  /** @return past the last attribute */
  iterator end() const noexcept { return iterator(list_ ? list_ + count_ * 2 : nullptr); }
  /** @return the number of attributes */
  std::size_t size() const noexcept { return count_; }
  /** @return whether there are none */
  bool empty() const noexcept { return count_ == 0; }
  /** @param index below size() @return that attribute */
  Attribute operator[](std::size_t index) const noexcept { return Attribute{list_[index * 2], list_[index * 2 + 1]}; }
  /**
   * The value of the attribute named `name` as reported (for a namespace-aware parser:
   * an unprefixed attribute's name as written).
   * @param name the name @return its value, or nothing when absent
   */
  std::optional<std::string_view> find(std::string_view name) const noexcept {
    for (Attribute attribute : *this)
      if (attribute.name == name) return attribute.value;
    return std::nullopt;
  }
  /**
   * The value of the namespaced attribute {uri, local} (namespace-aware parsers).
   * @param uri the namespace name @param local the local part @return its value, or nothing
   */
  std::optional<std::string_view> find(std::string_view uri, std::string_view local) const noexcept {
    for (Attribute attribute : *this) {
      const Name parts = attribute.parts();
      if (parts.uri == uri && parts.local == local) return attribute.value;
    }
    return std::nullopt;
  }
  /** @return the C list, for code written against morvu.h */
  const XML_Char** raw() const noexcept { return list_; }

 private:
  const XML_Char** list_;
  std::size_t count_ = 0;
};

/** What a parse call came to. True when it did not fail. */
struct Result {
  XML_ParseResult status = XML_ParseResult::Ok; ///< `Ok`, `Suspended` or `Error`.
  XML_ErrorCode code = XML_ErrorCode::NoError;  ///< Why it failed; `NoError` otherwise (and for input errors).
  std::string_view message;                     ///< Static message of the failure, empty otherwise.
  std::uint64_t line = 0;                       ///< Line of the failure, from 1.
  /** Column of the failure, from 0 as in the C API; editors and compilers count from 1, so show `column + 1`. */
  std::uint64_t column = 0;
  bool inputFailed = false;                     ///< A file or stream could not be opened or read.
  /**
   * The external entity the position is in, or empty for the document itself: the base its
   * source gave (EntitySource::withBase(); for a file, its path), else its system id as
   * written. A failure inside an entity has its own code and its position there.
   */
  std::string entity;
  /**
   * The system id, as written, of an entity the callback refused (EntitySource::fail()) or
   * that no child parser could be made for; empty otherwise. The code is then
   * `ExternalEntityRefFailed` and the position that of the reference, in `entity`.
   */
  std::string refusedEntity;

  /** @return true unless the call failed */
  bool ok() const noexcept { return status != XML_ParseResult::Error; }
  /** @return true when a handler suspended the parse; resume with Parser::resume() */
  bool suspended() const noexcept { return status == XML_ParseResult::Suspended; }
  /** @return ok() */
  explicit operator bool() const noexcept { return ok(); }
};

/** An external entity the document refers to, handed to the external-entity callback. */
struct ExternalEntity {
  /**
   * The base in force at its declaration: the document's (Parser::setBase()), or that of the
   * external entity it was declared in (EntitySource::withBase()); empty when none was given.
   */
  std::string_view base;
  std::string_view systemId;  ///< Its system identifier as written.
  std::string_view publicId;  ///< Its public identifier, or empty.
  bool isParameterEntity;     ///< True for a parameter entity or the external subset, false for a general entity.
};

/**
 * What the external-entity callback answers: the entity's bytes (owned or viewed), a
 * stream or a file to read it from, "skip it", or "fail the parse"; and, with withBase(),
 * where it comes from.
 */
class EntitySource {
 public:
  /** @param bytes the entity, kept by the source @return a source of those bytes */
  static EntitySource fromString(std::string bytes) {
    EntitySource source(Kind::Bytes);
    source.owned_ = std::move(bytes);
    source.ownsBytes_ = true;
    return source;
  }
  /** @param bytes the entity; must stay valid until the callback's caller has parsed it @return a source */
  static EntitySource fromView(std::string_view bytes) noexcept {
    EntitySource source(Kind::Bytes);
    source.bytes_ = bytes;
    return source;
  }
  /** @param stream the entity, read to its end and then destroyed @return a source; a null stream fails */
  static EntitySource fromStream(std::unique_ptr<std::istream> stream) noexcept {
    EntitySource source(stream ? Kind::Stream : Kind::Fail);
    source.ownedStream_ = std::move(stream);
    source.stream_ = source.ownedStream_.get();
    return source;
  }
  /** @param stream the entity; must stay valid until the callback's caller has read it @return a source */
  static EntitySource fromStream(std::istream& stream) noexcept {
    EntitySource source(Kind::Stream);
    source.stream_ = &stream;
    return source;
  }
  /**
   * The file at `path`, read in binary mode, with the path as its base (withBase()), so that
   * the entities it declares resolve against its folder.
   * @param path the file as the callback resolved it @return a source; one that fails when the file cannot be opened
   */
  static EntitySource fromFile(std::string path) {
    std::unique_ptr<std::istream> file(new (std::nothrow) std::ifstream(path, std::ios::binary));
    if (!file || !*file) return fail();
    return fromStream(std::move(file)).withBase(std::move(path));
  }
  /** @return a source that reads nothing: the reference is passed over and the parse goes on */
  static EntitySource skip() noexcept { return EntitySource(Kind::Skip); }
  /** @return a source that fails the parse with `ExternalEntityRefFailed` */
  static EntitySource fail() noexcept { return EntitySource(Kind::Fail); }

  /**
   * Says where the entity comes from: its URI or, for a file, its resolved path. The child
   * parser takes it as its base (XML_SetBase()), so the callback receives it as
   * ExternalEntity::base for the entities declared inside this one, and Result::entity names
   * it. Without it the child keeps the base in force at the entity's declaration.
   * @param base the base; empty for none @return this source
   */
  EntitySource withBase(std::string base) && {
    base_ = std::move(base);
    hasBase_ = true;
    return std::move(*this);
  }

  /** How the source gives its entity. */
  enum class Kind { Bytes, Stream, Skip, Fail };
  /** @return how it gives it */
  Kind kind() const noexcept { return kind_; }
  /** @return the bytes (kind `Bytes`) */
  std::string_view bytes() const noexcept { return ownsBytes_ ? std::string_view(owned_) : bytes_; }
  /** @return the stream (kind `Stream`) */
  std::istream* stream() const noexcept { return stream_; }
  /** @return the base given by withBase() (its data is NUL-terminated), or nothing when none was */
  std::optional<std::string_view> base() const noexcept {
    if (!hasBase_) return std::nullopt;
    return std::string_view(base_);
  }

 private:
  explicit EntitySource(Kind kind) noexcept : kind_(kind) {}
  Kind kind_;
  std::string owned_;  // viewed through bytes() rather than bytes_, which a move would leave dangling
  bool ownsBytes_ = false;
  std::string_view bytes_;
  std::unique_ptr<std::istream> ownedStream_;
  std::istream* stream_ = nullptr;
  std::string base_;
  bool hasBase_ = false;
};

/**
 * One node of an element's content model (::XML_ContentModel), and the range of its
 * children: the items of a sequence, the alternatives of a choice, the names of mixed
 * content. A view, valid during the element-declaration handler; the layer frees the
 * model when the handler returns.
 */
class ContentModel {
 public:
  /** Forward iterator over the children. */
  class iterator {
   public:
    using value_type = ContentModel;           ///< Iterated type.
    using difference_type = std::ptrdiff_t;    ///< Distance type.
    using reference = ContentModel;            ///< Nodes are produced by value.
    using pointer = void;                      ///< No addressable element.
    using iterator_category = std::forward_iterator_tag; ///< Multi-pass.
    /** @param at a node of a child array */
    explicit iterator(const XML_ContentModel* at = nullptr) noexcept : at_(at) {}
    /** @return the node here */
    ContentModel operator*() const noexcept { return ContentModel(at_); }
    /** Moves to the next child. @return this iterator */
    iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    /** Moves to the next child. @return the iterator before the move */
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++at_;
      return before;
    }
    /** @param other another iterator @return whether both are at the same place */
    bool operator==(const iterator& other) const noexcept { return at_ == other.at_; }
    /** @param other another iterator @return whether they differ */
    bool operator!=(const iterator& other) const noexcept { return at_ != other.at_; }

   private:
    const XML_ContentModel* at_;
  };

  /** @param node the node to view; not null */
  explicit ContentModel(const XML_ContentModel* node) noexcept : node_(node) {}
  /** @return `Empty`, `Any`, `Mixed`, `Name`, `Choice` or `Sequence` */
  XML_ContentKind kind() const noexcept { return node_->kind; }
  /** @return how often the node may occur: `None` (once), `Optional`, `ZeroOrMore` or `OneOrMore` */
  XML_ContentQuantifier quantifier() const noexcept { return node_->quantifier; }
  /** @return the element name of a `Name` node, else empty */
  std::string_view name() const noexcept { return node_->name ? std::string_view(node_->name) : std::string_view(); }
  /** @return the number of children */
  std::size_t size() const noexcept { return node_->childCount; }
  /** @return whether there are none */
  bool empty() const noexcept { return node_->childCount == 0; }
  /** @param index below size() @return that child */
  ContentModel operator[](std::size_t index) const noexcept { return ContentModel(node_->children + index); }
  /** @return the first child */
  iterator begin() const noexcept { return iterator(node_->children); }
  /** @return past the last child */
  iterator end() const noexcept { return iterator(node_->children ? node_->children + node_->childCount : nullptr); }
  /** @return the C node, for code written against morvu.h */
  const XML_ContentModel* raw() const noexcept { return node_; }

 private:
  const XML_ContentModel* node_;
};

/** An entity declaration, handed to the entity-declaration handlers. */
struct EntityDeclaration {
  std::string_view name;          ///< The entity's name.
  bool isParameterEntity = false; ///< True for a parameter entity (`<!ENTITY % name ...>`).
  bool isInternal = false;        ///< True when `value` is its replacement text; false for an external entity.
  std::string_view value;         ///< Replacement text of an internal entity; else empty.
  std::string_view base;          ///< The base in force at the declaration (XML_SetBase()), or empty.
  std::string_view systemId;      ///< System identifier of an external entity, or empty.
  std::string_view publicId;      ///< Public identifier, or empty.
  std::string_view notation;      ///< Notation of an unparsed entity (`NDATA`), or empty.
};

/** One attribute of an attribute-list declaration, handed to the attribute-list handler. */
struct AttributeDeclaration {
  std::string_view element; ///< The element type the list is declared for.
  std::string_view name;    ///< The attribute.
  std::string_view type;    ///< `CDATA`, `ID`, ..., or an enumeration as written, such as `(a|b)`.
  /** The default or fixed value; nothing for `#IMPLIED` and `#REQUIRED`. */
  std::optional<std::string_view> defaultValue;
  bool isRequired = false;  ///< True for `#REQUIRED`, and for `#FIXED` (which also has a value).
};

// How a child parser reads a loaded entity, and how its failure or a refused
// reference becomes the parse's Result: shared by Parser and Reader.
namespace entity_reading {

inline constexpr std::size_t kLargestPiece = 1u << 30;  // pieces XML_Parse takes (an int length)
inline constexpr int kReadSize = 64 * 1024;

inline std::string_view viewOf(const XML_Char* text) noexcept {
  return text ? std::string_view(text) : std::string_view();
}

// The child parser for a loaded entity; without a base of its own the child
// resolves against the declaration's base. Null when out of memory.
inline XML_Parser createChild(XML_Parser parent, const XML_Char* context, const XML_Char* declarationBase,
                              const EntitySource& source) {
  XML_Parser child = XML_ExternalEntityParserCreate(parent, context, nullptr);
  const std::optional<std::string_view> childBase = source.base();
  const XML_Char* const baseOfChild = childBase ? (childBase->empty() ? nullptr : childBase->data()) : declarationBase;
  if (child && !XML_SetBase(child, baseOfChild)) {
    XML_ParserFree(child);
    return nullptr;
  }
  return child;
}

// The entity being read as Result::entity names it: the source's base, else
// its system identifier.
inline std::string_view nameOfEntity(const EntitySource& source, const ExternalEntity& entity) {
  const std::optional<std::string_view> childBase = source.base();
  return childBase && !childBase->empty() ? *childBase : entity.systemId;
}

// Reads a stream into the parser; an unreadable stream fails with no error code.
inline XML_ParseResult parseStream(XML_Parser parser, std::istream& stream) {
  for (;;) {
    void* space = XML_GetBuffer(parser, kReadSize);
    if (!space) return XML_ParseResult::Error;
    stream.read(static_cast<char*>(space), kReadSize);
    const int got = static_cast<int>(stream.gcount());
    if (stream.bad()) return XML_ParseResult::Error;
    const bool last = got < kReadSize;
    const XML_ParseResult status = XML_ParseBuffer(parser, got, last ? 1 : 0);
    if (status != XML_ParseResult::Ok || last) return status;
  }
}

// Parses the whole of a loaded source (bytes or a stream) with the child parser.
inline XML_ParseResult parseSource(XML_Parser child, const EntitySource& source) {
  if (source.kind() != EntitySource::Kind::Bytes) return parseStream(child, *source.stream());
  std::string_view bytes = source.bytes();
  XML_ParseResult status;
  do {
    const std::size_t size = bytes.size() < kLargestPiece ? bytes.size() : kLargestPiece;
    status = XML_Parse(child, bytes.data(), static_cast<int>(size), size == bytes.size() ? 1 : 0);
    bytes.remove_prefix(size);
  } while (status == XML_ParseResult::Ok && !bytes.empty());
  return status;
}

// The first failure is kept: an outer entity fails in turn, saying less.
// Returns 0, the answer to the parser that met the reference.
inline int noteChildFailure(Result& failure, XML_Parser child, std::string_view entityName) {
  if (failure.status == XML_ParseResult::Error) return 0;
  failure.status = XML_ParseResult::Error;
  failure.code = XML_GetErrorCode(child);
  failure.message = viewOf(XML_ErrorString(failure.code));
  failure.line = XML_GetCurrentLineNumber(child);
  failure.column = XML_GetCurrentColumnNumber(child);
  if (failure.code == XML_ErrorCode::NoError) {
    failure.inputFailed = true;
    failure.message = "cannot read the entity";
  }
  failure.entity.assign(entityName.data(), entityName.size());
  return 0;
}

// A reference not followed: the position is that of the reference, in the
// entity around it (read by `parser`). Returns 0.
inline int noteRefusal(Result& failure, XML_Parser parser, std::string_view entityName,
                       const ExternalEntity& entity, const char* message) {
  if (failure.status == XML_ParseResult::Error) return 0;
  failure.status = XML_ParseResult::Error;
  failure.code = XML_ErrorCode::ExternalEntityRefFailed;
  failure.message = message;
  failure.line = XML_GetCurrentLineNumber(parser);
  failure.column = XML_GetCurrentColumnNumber(parser);
  failure.entity.assign(entityName.data(), entityName.size());
  failure.refusedEntity.assign(entity.systemId.data(), entity.systemId.size());
  return 0;
}

}  // namespace entity_reading

/**
 * An owning, move-only parser. Create it with create() or createNamespaceAware(), set
 * handlers with the `on...` members (any callable; set again to replace, with an empty
 * `std::function` to clear; also from inside a handler, where the change applies from the
 * next event on, inside an external entity too), and feed it with parse(), parseFile() or
 * parseStream(). Each setter replaces the C handlers of its own events only.
 *
 * The handlers also receive the events of the child parsers the layer creates for
 * external entities, so one set of captured state sees the whole document. Handlers may
 * call stop() and the position queries; they must not call the parse functions, resume()
 * or reset the parser.
 *
 * For anything not wrapped here, native() gives the C parser. Its user data and
 * external-entity argument belong to the layer: C handlers set on it directly receive an
 * internal pointer as their first argument, from which userPointer() recovers the pointer
 * given to setUserPointer().
 */
class Parser {
 public:
  /** Handler of a start tag: the name and the attributes. */
  using StartElement = std::function<void(Name name, Attributes attributes)>;
  /** Handler of an end tag. */
  using EndElement = std::function<void(Name name)>;
  /** Handler of character data. The split into calls is not fixed; only the concatenation is. */
  using Text = std::function<void(std::string_view text)>;
  /** Handler of a processing instruction: target and data. */
  using ProcessingInstruction = std::function<void(std::string_view target, std::string_view data)>;
  /** Handler of a comment. */
  using Comment = std::function<void(std::string_view text)>;
  /** Handler without arguments (CDATA boundaries, end of the doctype). */
  using Signal = std::function<void()>;
  /** Handler of a namespace declaration coming into force: prefix (empty for the default) and namespace name (empty when undeclared). */
  using StartNamespace = std::function<void(std::string_view prefix, std::string_view uri)>;
  /** Handler of a namespace declaration going out of scope. */
  using EndNamespace = std::function<void(std::string_view prefix)>;
  /** Handler of the XML declaration: version, encoding (empty when absent), standalone (-1 absent, 0 no, 1 yes). */
  using XmlDecl = std::function<void(std::string_view version, std::string_view encoding, int standalone)>;
  /** Handler of the doctype's start: name, system id, public id (empty when absent), internal subset follows. */
  using StartDoctype =
      std::function<void(std::string_view name, std::string_view systemId, std::string_view publicId, bool internalSubset)>;
  /** Handler of an entity reference that is not expanded: name, is a parameter entity. */
  using SkippedEntity = std::function<void(std::string_view name, bool isParameterEntity)>;
  /** Handler of an entity declaration (or of an unparsed entity's, see onUnparsedEntityDecl()). */
  using EntityDecl = std::function<void(const EntityDeclaration& entity)>;
  /** Handler of a notation declaration: name, base in force, system id and public id (empty when absent). */
  using NotationDecl = std::function<void(std::string_view name, std::string_view base, std::string_view systemId,
                                          std::string_view publicId)>;
  /** Handler of one attribute of an attribute-list declaration. */
  using AttlistDecl = std::function<void(const AttributeDeclaration& attribute)>;
  /** Handler of an element type declaration: the element type and its content model. */
  using ElementDecl = std::function<void(std::string_view name, ContentModel model)>;
  /**
   * Handler of an encoding that is not built in: fills `info` (see ::XML_EncodingInfo) and
   * returns true, or returns false to fail the parse with `UnknownEncoding`. `name` is
   * NUL-terminated, so `name.data()` may be handed to C functions.
   */
  using UnknownEncoding = std::function<bool(std::string_view name, XML_EncodingInfo& info)>;
  /** The external-entity callback: says where the entity's bytes come from. */
  using ExternalEntityLoader = std::function<EntitySource(const ExternalEntity& entity)>;

  /** An empty parser, like a moved-from one: every call on it fails. */
  Parser() noexcept = default;

  /**
   * A parser without namespace processing.
   * @param encoding the input's encoding, or null to detect it
   * @return the parser; false (operator bool) when memory ran out
   */
  static Parser create(const char* encoding = nullptr) noexcept { return Parser(XML_ParserCreate(encoding), false); }
  /**
   * A namespace-aware parser: names arrive split into ::morvu::Name parts.
   * @param encoding the input's encoding, or null to detect it
   * @return the parser; false when memory ran out
   */
  static Parser createNamespaceAware(const char* encoding = nullptr) noexcept {
    Parser parser(XML_ParserCreateNS(encoding, kNamespaceSeparator), true);
    if (parser) XML_SetReturnNSTriplet(parser.native(), 1);
    return parser;
  }

  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  /** Takes over another parser. @param other left empty */
  Parser(Parser&& other) noexcept : state_(std::move(other.state_)) {}
  /** Frees this parser and takes over another. @param other left empty @return this */
  Parser& operator=(Parser&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  /** Frees the C parser. */
  ~Parser() { release(); }

  /** @return whether the parser exists (creation succeeded and it was not moved from) */
  explicit operator bool() const noexcept { return state_ && state_->root; }
  /** @return the C parser, for everything the layer does not wrap; null for an empty parser */
  XML_Parser native() const noexcept { return state_ ? state_->root : nullptr; }
  /** @return the parser reading right now: a child during an external entity, else native() */
  XML_Parser current() const noexcept { return state_ ? state_->current : nullptr; }
  /** @return whether names are split into namespace parts */
  bool namespaceAware() const noexcept { return state_ && state_->namespaceAware; }

  // Each setter stores its callable and sets only its own C handlers, so that C handlers
  // set on native() for other events stay in place (see update()).

  /** @param handler the start-tag handler */
  void onStartElement(StartElement handler) {
    update([&](State& s) { s.startElement = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetStartElementHandler(p, s.startElement ? startElementEvent : nullptr); });
  }
  /** @param handler the end-tag handler */
  void onEndElement(EndElement handler) {
    update([&](State& s) { s.endElement = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetEndElementHandler(p, s.endElement ? endElementEvent : nullptr); });
  }
  /** @param handler the character-data handler */
  void onText(Text handler) {
    update([&](State& s) { s.text = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetCharacterDataHandler(p, s.text ? textEvent : nullptr); });
  }
  /** @param handler the processing-instruction handler */
  void onProcessingInstruction(ProcessingInstruction handler) {
    update([&](State& s) { s.processingInstruction = std::move(handler); },
           [](State& s, XML_Parser p) {
             XML_SetProcessingInstructionHandler(p, s.processingInstruction ? processingInstructionEvent : nullptr);
           });
  }
  /** @param handler the comment handler */
  void onComment(Comment handler) {
    update([&](State& s) { s.comment = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetCommentHandler(p, s.comment ? commentEvent : nullptr); });
  }
  /** @param start called at the start of a CDATA section @param end called at its end */
  void onCdata(Signal start, Signal end) {
    update(
        [&](State& s) {
          s.startCdata = std::move(start);
          s.endCdata = std::move(end);
        },
        [](State& s, XML_Parser p) {
          XML_SetCdataSectionHandler(p, s.startCdata ? startCdataEvent : nullptr,
                                     s.endCdata ? endCdataEvent : nullptr);
        });
  }
  /** @param start called when a declaration comes into force @param end when it goes out of scope */
  void onNamespace(StartNamespace start, EndNamespace end) {
    update(
        [&](State& s) {
          s.startNamespace = std::move(start);
          s.endNamespace = std::move(end);
        },
        [](State& s, XML_Parser p) {
          XML_SetNamespaceDeclHandler(p, s.startNamespace ? startNamespaceEvent : nullptr,
                                      s.endNamespace ? endNamespaceEvent : nullptr);
        });
  }
  /** @param handler the handler of the XML declaration, and of the text declarations of external entities */
  void onXmlDecl(XmlDecl handler) {
    update([&](State& s) { s.xmlDecl = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetXmlDeclHandler(p, s.xmlDecl ? xmlDeclEvent : nullptr); });
  }
  /** @param start the doctype start handler @param end the doctype end handler */
  void onDoctype(StartDoctype start, Signal end) {
    update(
        [&](State& s) {
          s.startDoctype = std::move(start);
          s.endDoctype = std::move(end);
        },
        [](State& s, XML_Parser p) {
          XML_SetDoctypeDeclHandler(p, s.startDoctype ? startDoctypeEvent : nullptr,
                                    s.endDoctype ? endDoctypeEvent : nullptr);
        });
  }
  /** @param handler the skipped-entity handler */
  void onSkippedEntity(SkippedEntity handler) {
    update([&](State& s) { s.skippedEntity = std::move(handler); },
           [](State& s, XML_Parser p) {
             XML_SetSkippedEntityHandler(p, s.skippedEntity ? skippedEntityEvent : nullptr);
           });
  }
  /**
   * @param handler the entity-declaration handler: internal, external and, unless
   *        onUnparsedEntityDecl() has a handler, unparsed entities
   */
  void onEntityDecl(EntityDecl handler) {
    update([&](State& s) { s.entityDecl = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetEntityDeclHandler(p, s.entityDecl ? entityDeclEvent : nullptr); });
  }
  /** @param handler the handler of unparsed (`NDATA`) entities, which onEntityDecl() then no longer sees */
  void onUnparsedEntityDecl(EntityDecl handler) {
    update([&](State& s) { s.unparsedEntityDecl = std::move(handler); },
           [](State& s, XML_Parser p) {
             XML_SetUnparsedEntityDeclHandler(p, s.unparsedEntityDecl ? unparsedEntityDeclEvent : nullptr);
           });
  }
  /** @param handler the notation-declaration handler */
  void onNotationDecl(NotationDecl handler) {
    update([&](State& s) { s.notationDecl = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetNotationDeclHandler(p, s.notationDecl ? notationDeclEvent : nullptr); });
  }
  /** @param handler the attribute-list declaration handler, called once per attribute */
  void onAttlistDecl(AttlistDecl handler) {
    update([&](State& s) { s.attlistDecl = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetAttlistDeclHandler(p, s.attlistDecl ? attlistDeclEvent : nullptr); });
  }
  /** @param handler the element-declaration handler; the layer frees each content model after it returns */
  void onElementDecl(ElementDecl handler) {
    update([&](State& s) { s.elementDecl = std::move(handler); },
           [](State& s, XML_Parser p) { XML_SetElementDeclHandler(p, s.elementDecl ? elementDeclEvent : nullptr); });
  }
  /**
   * Receives the markup and text no other handler takes, as written (converted to UTF-8).
   * @param handler the default handler; an empty one clears it and expands internal entities again
   * @param expandInternalEntities true to go on expanding internal entities in content (their
   *        text reaches the text handler, not this one); false to pass their references on
   *        unexpanded instead (XML_SetDefaultHandler()), to this handler or the skipped-entity one
   */
  void onDefault(Text handler, bool expandInternalEntities = true) {
    update(
        [&](State& s) {
          s.defaultText = std::move(handler);
          s.defaultExpands = expandInternalEntities;
        },
        [](State& s, XML_Parser p) {
          if (s.defaultText && !s.defaultExpands)
            XML_SetDefaultHandler(p, defaultEvent);
          else
            XML_SetDefaultHandlerExpand(p, s.defaultText ? defaultEvent : nullptr);
        });
  }
  /**
   * Describes the encodings that are not built in, for the document and its external entities.
   * @param handler the callable; replaces a handler of setUnknownEncodingHandler()
   */
  void onUnknownEncoding(UnknownEncoding handler) {
    update(
        [&](State& s) {
          s.unknownEncoding = std::move(handler);
          s.encodingHandler = nullptr;
          s.encodingHandlerData = nullptr;
        },
        [](State& s, XML_Parser p) {
          if (s.unknownEncoding)
            XML_SetUnknownEncodingHandler(p, unknownEncodingEvent, &s);
          else
            XML_SetUnknownEncodingHandler(p, nullptr, nullptr);
        });
  }
  /**
   * Uses a C unknown-encoding handler with native() as its data. For the iconv handler of
   * morvu_iconv.h: `parser.setUnknownEncodingHandler(XML_IconvUnknownEncodingHandler)`, whose
   * maps are then allocated with the parser's memory suite.
   * @param handler the C handler; null clears it and any onUnknownEncoding() handler
   */
  void setUnknownEncodingHandler(XML_UnknownEncodingHandler handler) { setUnknownEncodingHandler(handler, native()); }
  /**
   * Uses a C unknown-encoding handler with the given data, for the document and its external
   * entities (whose child parsers the layer gives the same data, where the C API gives them null).
   * @param handler the C handler; null clears it and any onUnknownEncoding() handler
   * @param data its first argument
   */
  void setUnknownEncodingHandler(XML_UnknownEncodingHandler handler, void* data) {
    update(
        [&](State& s) {
          s.unknownEncoding = nullptr;
          s.encodingHandler = handler;
          s.encodingHandlerData = handler ? data : nullptr;
        },
        [](State& s, XML_Parser p) {
          XML_SetUnknownEncodingHandler(p, s.encodingHandler, s.encodingHandlerData);
        });
  }
  /**
   * Sets the document's base (XML_SetBase()): handed to the external-entity callback as
   * ExternalEntity::base of the entities the document declares; for a file, its path. The
   * bases of external entities come from EntitySource::withBase().
   * @param base the base, copied; null or empty clears it
   * @return false when memory ran out (the base is then unchanged) or the parser is empty
   */
  bool setBase(const char* base) noexcept {
    return *this && XML_SetBase(state_->root, base && *base ? base : nullptr) == 1;
  }
  /** @param base the base @return setBase() of it */
  bool setBase(const std::string& base) noexcept { return setBase(base.c_str()); }
  /**
   * Bounds what a document may make the parser hold (XML_SetLimit()): for input from a
   * peer that is not trusted. A breach fails the parse with the limit's code. The child
   * parsers of external entities keep to the same limits.
   * @param kind the limit @param value the largest value allowed; 0 for no limit (the default)
   * @return false once parsing has begun, for an unknown kind or for an empty parser
   */
  bool setLimit(XML_Limit kind, std::uint64_t value) noexcept {
    return *this && XML_SetLimit(state_->root, kind, value) == XML_ErrorCode::NoError;
  }
  /**
   * @return the base of the parser reading now: that of the external entity being read (in a
   *         handler), else the document's; empty when there is none
   */
  std::string_view base() const noexcept { return view(XML_GetBase(current())); }
  /**
   * Loads external entities: the callback says where each one's bytes come from, and the
   * layer parses them with a child parser that reports to the same handlers. Also switches
   * on the reading of the external subset and parameter entities (`UnlessStandalone`);
   * choose another mode with XML_SetParamEntityParsing() on native() afterwards.
   * @param loader the callback; an empty one stops loading (references are then skipped)
   */
  void onExternalEntity(ExternalEntityLoader loader) {
    update(
        [&](State& s) {
          s.loader = std::move(loader);
        },
        [](State& s, XML_Parser p) {
          XML_SetParamEntityParsing(p, s.loader ? XML_ParamEntityMode::UnlessStandalone : XML_ParamEntityMode::Never);
          XML_SetExternalEntityRefHandler(p, s.loader ? externalEntityEvent : nullptr);
        });
  }
  /** @param pointer handed back by userPointer() to C handlers set on native() */
  void setUserPointer(void* pointer) noexcept {
    if (state_) state_->userPointer = pointer;
  }
  /**
   * For C handlers set directly on native() or on a child: @param handlerArgument their first argument
   * @return the pointer given to setUserPointer()
   */
  static void* userPointer(void* handlerArgument) noexcept {
    return handlerArgument ? static_cast<State*>(handlerArgument)->userPointer : nullptr;
  }

  /**
   * Parses a piece of the document.
   * @param piece the bytes, copied; may be empty @param final true for the last piece
   * @return the outcome; after a failure every later call fails the same way
   */
  Result parse(std::string_view piece, bool final) {
    if (!*this) return emptyParserResult();
    XML_ParseResult status = XML_ParseResult::Ok;
    do {
      const std::size_t size = piece.size() < kLargestPiece ? piece.size() : kLargestPiece;
      const bool last = final && size == piece.size();
      status = XML_Parse(state_->root, piece.data(), static_cast<int>(size), last ? 1 : 0);
      piece.remove_prefix(size);
    } while (status == XML_ParseResult::Ok && !piece.empty());
    return resultOf(status);
  }
  /** Ends the document: parse() of an empty final piece. @return the outcome */
  Result finish() { return parse(std::string_view(), true); }
  /** Continues after a suspension (not from inside a handler). @return the outcome */
  Result resume() {
    if (!*this) return emptyParserResult();
    return resultOf(XML_ResumeParser(state_->root));
  }
  /**
   * Stops the parse from inside a handler, after the current event. Inside an external
   * entity a resumable stop takes effect after the entity ends.
   * @param resumable true to suspend (resume() continues), false to end with `ParsingAborted`
   * @return false when the parser cannot be stopped now
   */
  bool stop(bool resumable) noexcept {
    if (!*this) return false;
    if (resumable || state_->current == state_->root)
      return XML_StopParser(state_->root, resumable ? 1 : 0) == XML_ParseResult::Ok;
    state_->aborted = true;
    return XML_StopParser(state_->current, 0) == XML_ParseResult::Ok;
  }

  /**
   * Parses a whole file, read in pieces with XML_GetBuffer(). A suspension ends the call
   * (the rest of the file is not read); use parseStream() to resume and go on.
   * @param path the file @return the outcome; `inputFailed` when the file cannot be opened or read
   */
  Result parseFile(const char* path) {
    if (!*this) return emptyParserResult();
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return inputFailure("cannot open the file");
    Result result = readAll([&](char* space, std::size_t room) { return std::fread(space, 1, room, file); },
                            [&] { return std::ferror(file) != 0; });
    std::fclose(file);
    return result;
  }
  /** @param path the file @return parseFile() of it */
  Result parseFile(const std::string& path) { return parseFile(path.c_str()); }
  /**
   * Parses the rest of a stream, read in pieces, and ends the document at its end. After a
   * suspension, resume() and call parseStream() again with the same stream to go on.
   * @param stream the input @return the outcome; `inputFailed` when reading failed
   */
  Result parseStream(std::istream& stream) {
    if (!*this) return emptyParserResult();
    return readAll(
        [&](char* space, std::size_t room) {
          stream.read(space, static_cast<std::streamsize>(room));
          return static_cast<std::size_t>(stream.gcount());
        },
        [&] { return stream.bad(); });
  }

  /** @return the line of the current event (or of the failure), from 1 */
  std::uint64_t line() const noexcept { return XML_GetCurrentLineNumber(current()); }
  /** @return the column of the current event, from 0 (show `column() + 1` where columns count from 1) */
  std::uint64_t column() const noexcept { return XML_GetCurrentColumnNumber(current()); }
  /** @return the byte offset of the current event in its entity, or -1 */
  std::int64_t byteIndex() const noexcept { return XML_GetCurrentByteIndex(current()); }
  /** @return the phase of the parse */
  XML_ParsingPhase phase() const noexcept {
    XML_ParsingState status{XML_ParsingPhase::Initialized, 0};
    if (*this) XML_GetParsingStatus(state_->root, &status);
    return status.phase;
  }

 private:
  static constexpr std::size_t kLargestPiece = entity_reading::kLargestPiece;
  static constexpr int kReadSize = entity_reading::kReadSize;

  // A child parser reading now, and the frame of the one it was started from.
  struct ChildFrame {
    XML_Parser parser;
    const ChildFrame* outer;
  };

  struct State {
    XML_Parser root = nullptr;
    XML_Parser current = nullptr;
    const ChildFrame* innermost = nullptr;  // the children reading now, innermost first
    bool namespaceAware = false;
    bool aborted = false;
    void* userPointer = nullptr;
    Result entityFailure;  // the first failure inside an external entity
    std::string_view entityName;  // the entity being read, as Result::entity names it; empty for the document
    StartElement startElement;
    EndElement endElement;
    Text text;
    ProcessingInstruction processingInstruction;
    Comment comment;
    Signal startCdata, endCdata;
    StartNamespace startNamespace;
    EndNamespace endNamespace;
    XmlDecl xmlDecl;
    StartDoctype startDoctype;
    Signal endDoctype;
    SkippedEntity skippedEntity;
    EntityDecl entityDecl, unparsedEntityDecl;
    NotationDecl notationDecl;
    AttlistDecl attlistDecl;
    ElementDecl elementDecl;
    Text defaultText;
    bool defaultExpands = true;
    UnknownEncoding unknownEncoding;
    XML_UnknownEncodingHandler encodingHandler = nullptr;
    void* encodingHandlerData = nullptr;
    ExternalEntityLoader loader;

    Name name(const XML_Char* raw) const noexcept {
      if (namespaceAware) return Name::split(raw);
      Name plain;
      plain.local = raw;
      return plain;
    }
  };

  static std::string_view view(const XML_Char* text) noexcept { return entity_reading::viewOf(text); }
  static State& stateOf(void* argument) noexcept { return *static_cast<State*>(argument); }

  // C handlers: each forwards to its callable. A child parser keeps the C handlers it was
  // created with, so a callable cleared during an external entity may still be reached.
  static void startElementEvent(void* arg, const XML_Char* name, const XML_Char** attributes) {
    State& s = stateOf(arg);
    if (s.startElement) s.startElement(s.name(name), Attributes(attributes));
  }
  static void endElementEvent(void* arg, const XML_Char* name) {
    State& s = stateOf(arg);
    if (s.endElement) s.endElement(s.name(name));
  }
  static void textEvent(void* arg, const XML_Char* text, int length) {
    if (stateOf(arg).text) stateOf(arg).text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void processingInstructionEvent(void* arg, const XML_Char* target, const XML_Char* data) {
    if (stateOf(arg).processingInstruction) stateOf(arg).processingInstruction(view(target), view(data));
  }
  static void commentEvent(void* arg, const XML_Char* text) {
    if (stateOf(arg).comment) stateOf(arg).comment(view(text));
  }
  static void startCdataEvent(void* arg) {
    if (stateOf(arg).startCdata) stateOf(arg).startCdata();
  }
  static void endCdataEvent(void* arg) {
    if (stateOf(arg).endCdata) stateOf(arg).endCdata();
  }
  static void startNamespaceEvent(void* arg, const XML_Char* prefix, const XML_Char* uri) {
    if (stateOf(arg).startNamespace) stateOf(arg).startNamespace(view(prefix), view(uri));
  }
  static void endNamespaceEvent(void* arg, const XML_Char* prefix) {
    if (stateOf(arg).endNamespace) stateOf(arg).endNamespace(view(prefix));
  }
  static void xmlDeclEvent(void* arg, const XML_Char* version, const XML_Char* encoding, int standalone) {
    if (stateOf(arg).xmlDecl) stateOf(arg).xmlDecl(view(version), view(encoding), standalone);
  }
  static void startDoctypeEvent(void* arg, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                                int internalSubset) {
    if (stateOf(arg).startDoctype) stateOf(arg).startDoctype(view(name), view(systemId), view(publicId), internalSubset != 0);
  }
  static void endDoctypeEvent(void* arg) {
    if (stateOf(arg).endDoctype) stateOf(arg).endDoctype();
  }
  static void skippedEntityEvent(void* arg, const XML_Char* name, int isParameterEntity) {
    if (stateOf(arg).skippedEntity) stateOf(arg).skippedEntity(view(name), isParameterEntity != 0);
  }
  static void entityDeclEvent(void* arg, const XML_Char* name, int isParameterEntity, const XML_Char* value,
                              int valueLength, const XML_Char* base, const XML_Char* systemId,
                              const XML_Char* publicId, const XML_Char* notation) {
    if (!stateOf(arg).entityDecl) return;
    EntityDeclaration entity;
    entity.name = view(name);
    entity.isParameterEntity = isParameterEntity != 0;
    entity.isInternal = systemId == nullptr;  // an empty value may come without bytes
    if (value) entity.value = std::string_view(value, static_cast<std::size_t>(valueLength));
    entity.base = view(base);
    entity.systemId = view(systemId);
    entity.publicId = view(publicId);
    entity.notation = view(notation);
    stateOf(arg).entityDecl(entity);
  }
  static void unparsedEntityDeclEvent(void* arg, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                                      const XML_Char* publicId, const XML_Char* notation) {
    if (!stateOf(arg).unparsedEntityDecl) return;
    EntityDeclaration entity;
    entity.name = view(name);
    entity.base = view(base);
    entity.systemId = view(systemId);
    entity.publicId = view(publicId);
    entity.notation = view(notation);
    stateOf(arg).unparsedEntityDecl(entity);
  }
  static void notationDeclEvent(void* arg, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                                const XML_Char* publicId) {
    if (stateOf(arg).notationDecl) stateOf(arg).notationDecl(view(name), view(base), view(systemId), view(publicId));
  }
  static void attlistDeclEvent(void* arg, const XML_Char* element, const XML_Char* name, const XML_Char* type,
                               const XML_Char* defaultValue, int isRequired) {
    if (!stateOf(arg).attlistDecl) return;
    AttributeDeclaration attribute;
    attribute.element = view(element);
    attribute.name = view(name);
    attribute.type = view(type);
    if (defaultValue) attribute.defaultValue = std::string_view(defaultValue);
    attribute.isRequired = isRequired != 0;
    stateOf(arg).attlistDecl(attribute);
  }
  // The model belongs to the handler of the C API; here the layer gives it back.
  static void elementDeclEvent(void* arg, const XML_Char* name, XML_ContentModel* model) {
    State& s = stateOf(arg);
    if (s.elementDecl) s.elementDecl(view(name), ContentModel(model));
    XML_FreeContentModel(s.current, model);
  }
  static void defaultEvent(void* arg, const XML_Char* text, int length) {
    if (stateOf(arg).defaultText) stateOf(arg).defaultText(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static int unknownEncodingEvent(void* data, const XML_Char* name, XML_EncodingInfo* info) {
    return data && stateOf(data).unknownEncoding && stateOf(data).unknownEncoding(view(name), *info) ? 1 : 0;
  }
  // A child gets the unknown-encoding handler from its parent but not its data: give both.
  static void passUnknownEncodingHandler(State& s, XML_Parser child) {
    if (s.unknownEncoding)
      XML_SetUnknownEncodingHandler(child, unknownEncodingEvent, &s);
    else if (s.encodingHandler)
      XML_SetUnknownEncodingHandler(child, s.encodingHandler, s.encodingHandlerData);
  }
  // The external-entity argument is the State (set at creation), so that the state is
  // reached from any child; the parser that met the reference is the current one.
  static int externalEntityEvent(XML_Parser arg, const XML_Char* context, const XML_Char* base,
                                 const XML_Char* systemId, const XML_Char* publicId) {
    State& s = *reinterpret_cast<State*>(arg);
    if (!s.loader) return 1;
    const ExternalEntity entity{view(base), view(systemId), view(publicId), context == nullptr};
    EntitySource source = s.loader(entity);
    if (source.kind() == EntitySource::Kind::Skip) return 1;
    if (source.kind() == EntitySource::Kind::Fail) return noteRefusal(s, entity, "external entity not loaded");
    XML_Parser parent = s.current;
    XML_Parser child = entity_reading::createChild(parent, context, base, source);
    if (!child) return noteRefusal(s, entity, XML_ErrorString(XML_ErrorCode::OutOfMemory));
    passUnknownEncodingHandler(s, child);
    const std::string_view outerName = s.entityName;
    s.entityName = entity_reading::nameOfEntity(source, entity);
    s.current = child;
    const ChildFrame frame{child, s.innermost};
    s.innermost = &frame;
    const XML_ParseResult status = entity_reading::parseSource(child, source);
    int answer = 1;
    if (status != XML_ParseResult::Ok) answer = noteChildFailure(s, child);
    XML_ParserFree(child);
    s.innermost = frame.outer;
    s.current = parent;
    s.entityName = outerName;
    return answer;
  }
  static int noteChildFailure(State& s, XML_Parser child) {
    return entity_reading::noteChildFailure(s.entityFailure, child, s.entityName);
  }
  static int noteRefusal(State& s, const ExternalEntity& entity, const char* message) {
    return entity_reading::noteRefusal(s.entityFailure, s.current, s.entityName, entity, message);
  }

  Parser(XML_Parser parser, bool namespaceAware) noexcept {
    if (!parser) return;
    state_.reset(new (std::nothrow) State);
    if (!state_) {
      XML_ParserFree(parser);
      return;
    }
    state_->root = state_->current = parser;
    state_->namespaceAware = namespaceAware;
    XML_SetUserData(parser, state_.get());
    XML_SetExternalEntityRefHandlerArg(parser, state_.get());
  }

  // Stores a callable, then sets its C handlers on the parser and on the child parsers
  // reading now, which would otherwise keep the ones they were created with.
  template <class Store, class Apply>
  void update(Store store, Apply apply) {
    if (!*this) return;
    State& s = *state_;
    store(s);
    apply(s, s.root);
    for (const ChildFrame* frame = s.innermost; frame; frame = frame->outer) apply(s, frame->parser);
  }

  template <class Read, class Failed>
  Result readAll(Read read, Failed failed) {
    for (;;) {
      void* space = XML_GetBuffer(state_->root, kReadSize);
      if (!space) return resultOf(XML_ParseResult::Error);
      const std::size_t got = read(static_cast<char*>(space), static_cast<std::size_t>(kReadSize));
      if (failed()) return inputFailure("cannot read the input");
      const bool last = got < static_cast<std::size_t>(kReadSize);
      const XML_ParseResult status = XML_ParseBuffer(state_->root, static_cast<int>(got), last ? 1 : 0);
      if (status != XML_ParseResult::Ok || last) return resultOf(status);
    }
  }

  Result resultOf(XML_ParseResult status) {
    State& s = *state_;
    if (status == XML_ParseResult::Error && s.entityFailure.status == XML_ParseResult::Error) {
      Result failure = s.entityFailure;  // the entity's own error says more than the root's
      if (s.aborted) {
        failure.code = XML_ErrorCode::ParsingAborted;
        failure.message = XML_ErrorString(failure.code);
      }
      return failure;
    }
    Result result;
    result.status = status;
    if (status == XML_ParseResult::Error) {
      result.code = XML_GetErrorCode(s.root);
      result.message = view(XML_ErrorString(result.code));
      result.line = XML_GetCurrentLineNumber(s.root);
      result.column = XML_GetCurrentColumnNumber(s.root);
    }
    return result;
  }
  static Result emptyParserResult() noexcept {
    Result result;
    result.status = XML_ParseResult::Error;
    result.code = XML_ErrorCode::InvalidArgument;
    result.message = XML_ErrorString(result.code);
    return result;
  }
  static Result inputFailure(const char* message) {
    Result result;
    result.status = XML_ParseResult::Error;
    result.inputFailed = true;
    result.message = message;
    return result;
  }

  void release() noexcept {
    if (state_ && state_->root) XML_ParserFree(state_->root);
    state_.reset();
  }

  std::unique_ptr<State> state_;
};

}  // namespace morvu

#endif  // MORVU_HPP
