/**
 * @file morvu_reader.hpp
 * @brief A pull reader over the same engine as the push parser of morvu.hpp: the program asks
 * for the next event instead of being called for each one.
 *
 * The reader is header-only and uses only the C API: the push handlers queue the events of a
 * stretch of input, XML_StopParser() ends the stretch where the queue is full or at a start
 * tag whose attributes (which live only until the next start tag) are left in the engine's
 * buffers, and next() hands the events out one by one before XML_ResumeParser() goes on. So
 * a document gives exactly the events, verdict and error positions of the push parser. Names
 * and the strings of comments, processing instructions and declarations are copied into a
 * buffer of the reader; attributes and text are views into the engine's buffers where these
 * last long enough. Every view is valid until the next call on the reader that moves it.
 *
 * Text comes whole by default: one ::morvu::EventKind::Text event between two pieces of
 * markup, however the input was split and across character and entity references. It is
 * copied into a buffer of the reader only when it comes in more than one piece or from
 * outside the input (a reference, a conversion from another encoding); Reader::Options::rawText
 * gives the pieces as the engine reports them instead, copied only when the engine's
 * piece would not outlive the handler.
 *
 * @code
 * morvu::Reader reader = morvu::Reader::fromFile("feed.xml");
 * for (const morvu::Event* event = &reader.next(); !event->ends(); event = &reader.next()) {
 *   if (event->kind == morvu::EventKind::StartElement && event->name.local == "title") {
 *     const morvu::Event& text = reader.next();
 *     if (text.kind == morvu::EventKind::Text) titles.emplace_back(text.text);
 *   }
 * }
 * if (reader.failed()) std::cerr << reader.error().line << ": " << reader.error().message << '\n';
 * @endcode
 *
 * Nothing here throws: memory comes from the parser's memory suite, and when it runs out the
 * reader reports an error event with `OutOfMemory`.
 */
#ifndef MORVU_READER_HPP
#define MORVU_READER_HPP

#include <morvu.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <string_view>
#include <utility>

namespace morvu {

/** What an ::morvu::Event is. */
enum class EventKind : unsigned char {
  StartElement,          ///< A start tag, or the start of an empty element: `name`, `attributes`.
  EndElement,            ///< An end tag, or the end of an empty element: `name`.
  Text,                  ///< Character data: `text`.
  StartCdata,            ///< The start of a CDATA section (its text follows as Text).
  EndCdata,              ///< The end of a CDATA section.
  Comment,               ///< A comment: `text`.
  ProcessingInstruction, ///< A processing instruction: `target`, `text` (its data).
  XmlDeclaration,        ///< The XML declaration, or the text declaration of an external entity: `version`, `encoding`, `standalone`.
  Doctype,               ///< The start of the document type declaration: `name.local`, `systemId`, `publicId`, `internalSubset`.
  EndDocument,           ///< The document ended well-formed; every later call returns this again.
  NeedInput,             ///< A reader of Reader::fed() has used all it was given: call Reader::feed().
  Error                  ///< The document failed (Reader::error() says how); every later call returns this again.
};

/**
 * One event of the reader. Only the fields its kind names are set; the others are empty.
 * The views point into the engine's or the reader's buffers and are valid until the next
 * call on the reader that moves it (next(), skipSubtree(), feed()).
 */
struct Event {
  EventKind kind = EventKind::NeedInput; ///< What the event is.
  Name name;                             ///< Element name (split as by the push layer); the doctype's name in `local`.
  Attributes attributes{nullptr};        ///< Attributes of a start tag, as in the push layer.
  std::string_view text;                 ///< Text, comment, or data of a processing instruction.
  std::string_view target;               ///< Target of a processing instruction.
  std::string_view version;              ///< Version of the XML declaration (empty in a text declaration).
  std::string_view encoding;             ///< Encoding of the XML declaration, or empty when absent.
  int standalone = -1;                   ///< Standalone of the XML declaration: -1 absent, 0 no, 1 yes.
  std::string_view systemId;             ///< System id of the doctype, or empty.
  std::string_view publicId;             ///< Public id of the doctype, or empty.
  bool internalSubset = false;           ///< Whether the doctype has an internal subset.

  /** @return whether no event follows this one without more input: end of document, error or need of input */
  bool ends() const noexcept {
    return kind == EventKind::EndDocument || kind == EventKind::Error || kind == EventKind::NeedInput;
  }
};

/** Where an event is: as the push parser's position queries report it in the event's handler. */
struct Position {
  std::uint64_t line = 0;    ///< Line, from 1.
  std::uint64_t column = 0;  ///< Column, from 0 (show `column + 1`).
  std::int64_t byteIndex = -1; ///< Byte offset in the document, or -1.
};

/** How a ::morvu::Reader parses. */
struct ReaderOptions {
  bool namespaces = false;                 ///< Namespace processing, names split as by Parser::createNamespaceAware().
  bool rawText = false;                    ///< Text as the engine reports it, piece by piece, instead of whole runs.
  const char* encoding = nullptr;          ///< The input's encoding, or null to detect it.
  const XML_MemorySuite* memory = nullptr; ///< Memory suite of the parser and the reader, or null for the C runtime's.
  /**
   * Records where each event is, for Reader::position(). It asks the engine at every event,
   * which costs about a tenth of the parse; without it position() says where the parse
   * stands (the end of the current stretch), except for an error, whose position is always
   * known.
   */
  bool positions = true;
};

/**
 * A pull reader: create it over a memory buffer, a file, a stream, or pieces the caller
 * feeds, then call next() until an event that ends() comes. Move-only.
 *
 * Inside an external entity (onExternalEntity()) the engine cannot stop until the entity
 * ends, so the reader copies the entity's events whole and hands them out afterwards;
 * position() is then the position inside the entity, as the push parser reports it.
 */
class Reader {
 public:
  /** How the reader parses. */
  using Options = ReaderOptions;

  /** An empty reader, as a moved-from one: next() returns an error. */
  Reader() noexcept = default;
  /**
   * A reader over bytes in memory, which must stay valid while the reader reads.
   * @param document the bytes @param options how to parse @return the reader; false when memory ran out
   */
  static Reader fromMemory(std::string_view document, const Options& options = Options()) noexcept {
    Reader reader(options, Source::Memory);
    if (reader) reader.s_->memory = document;
    return reader;
  }
  /**
   * A reader over a file, opened now and read in pieces.
   * @param path the file @param options how to parse
   * @return the reader; one whose first event is an error (input failure) when the file cannot be opened
   */
  static Reader fromFile(const char* path, const Options& options = Options()) noexcept {
    Reader reader(options, Source::File);
    if (!reader) return reader;
    reader.s_->file = std::fopen(path, "rb");
    if (!reader.s_->file) reader.s_->failInput("cannot open the file");
    return reader;
  }
  /**
   * A reader over a stream, which must stay valid while the reader reads.
   * @param stream the input @param options how to parse @return the reader; false when memory ran out
   */
  static Reader fromStream(std::istream& stream, const Options& options = Options()) noexcept {
    Reader reader(options, Source::Stream);
    if (reader) reader.s_->stream = &stream;
    return reader;
  }
  /**
   * A reader of pieces the caller gives with feed() whenever next() returns `NeedInput`.
   * @param options how to parse @return the reader; false when memory ran out
   */
  static Reader fed(const Options& options = Options()) noexcept { return Reader(options, Source::Fed); }

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  /** @param other left empty */
  Reader(Reader&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  /** @param other left empty @return this */
  Reader& operator=(Reader&& other) noexcept {
    if (this != &other) {
      release();
      s_ = std::exchange(other.s_, nullptr);
    }
    return *this;
  }
  /** Frees the parser, its child parsers and the reader's buffers, wherever the reading stopped. */
  ~Reader() { release(); }

  /** @return whether the reader exists (creation succeeded and it was not moved from) */
  explicit operator bool() const noexcept { return s_ != nullptr; }
  /** @return the C parser, for settings the reader does not wrap (amplification limits, hash salt...) */
  XML_Parser native() const noexcept { return s_ ? s_->root : nullptr; }

  /**
   * Bounds what the document may make the parser hold (XML_SetLimit()), before the first next().
   * @param kind the limit @param value the largest value allowed; 0 for no limit
   * @return false once reading has begun, for an unknown kind or an empty reader
   */
  bool setLimit(XML_Limit kind, std::uint64_t value) noexcept {
    return s_ && XML_SetLimit(s_->root, kind, value) == XML_ErrorCode::NoError;
  }
  /** @param base the document's base (XML_SetBase()), handed to the loader @return false when memory ran out */
  bool setBase(const char* base) noexcept { return s_ && XML_SetBase(s_->root, base && *base ? base : nullptr) == 1; }
  /**
   * Loads external entities as Parser::onExternalEntity() does, through the same callback
   * type; also switches on the external subset and parameter entities (`UnlessStandalone`).
   * @param loader the callback; an empty one stops loading
   */
  void onExternalEntity(Parser::ExternalEntityLoader loader) {
    if (!s_) return;
    s_->loader = std::move(loader);
    XML_SetParamEntityParsing(s_->root, s_->loader ? XML_ParamEntityMode::UnlessStandalone : XML_ParamEntityMode::Never);
    XML_SetExternalEntityRefHandler(s_->root, s_->loader ? externalEntityEvent : nullptr);
  }
  /**
   * Describes the encodings that are not built in (for the iconv handler:
   * `reader.setUnknownEncodingHandler(XML_IconvUnknownEncodingHandler, reader.native())`).
   * @param handler the C handler, or null @param data its first argument, also for external entities
   */
  void setUnknownEncodingHandler(XML_UnknownEncodingHandler handler, void* data) noexcept {
    if (!s_) return;
    s_->encodingHandler = handler;
    s_->encodingHandlerData = handler ? data : nullptr;
    XML_SetUnknownEncodingHandler(s_->root, handler, s_->encodingHandlerData);
  }

  /**
   * Hands the next piece to a reader of fed(), after next() returned `NeedInput` (or before
   * the first next()). The bytes are copied.
   * @param piece the bytes; may be empty @param final true for the last piece
   * @return false when this reader does not take pieces now
   */
  bool feed(std::string_view piece, bool final) noexcept {
    if (!s_ || s_->source != Source::Fed || s_->stage != Stage::NeedsInput || s_->pending < s_->queued) return false;
    s_->startBatch();
    s_->settle(s_->parsePiece(piece, final), final);
    return true;
  }

  /** @return the next event, valid until the next call that moves the reader */
  const Event& next() noexcept {
    if (!s_) return emptyReaderEvent();
    return s_->advance();
  }

  /**
   * Skips the rest of the innermost open element, up to and including its end tag, without
   * reporting or building anything inside it (no text is gathered); errors inside are still
   * reported. Called right after a StartElement, it skips that element. A reader of fed()
   * may return `NeedInput` in the middle: after feed(), next() goes on with the skip.
   * @return the element's EndElement event, or an event that ends() (error, end of input);
   *         at depth 0 the current event, unchanged
   */
  const Event& skipSubtree() noexcept {
    if (!s_) return emptyReaderEvent();
    return s_->skip();
  }

  /** @return the event the last call returned */
  const Event& current() const noexcept { return s_ ? s_->event : emptyReaderEvent(); }
  /** @return the number of elements open after the current event (a StartElement counts its own) */
  std::size_t depth() const noexcept { return s_ ? s_->depth : 0; }
  /** @return where the current event is (for an error: where the document failed); see ReaderOptions::positions */
  Position position() const noexcept { return s_ ? s_->position() : Position(); }
  /** @return whether the reader ended with an error */
  bool failed() const noexcept { return s_ && s_->event.kind == EventKind::Error; }
  /** @return how the document failed, as Parser's Result says it; `ok()` while it has not */
  const Result& error() const noexcept { return s_ ? s_->failure : emptyReaderResult(); }
  /** @return whether names are split into namespace parts */
  bool namespaceAware() const noexcept { return s_ && s_->namespaces; }

 private:
  enum class Source : unsigned char { Memory, File, Stream, Fed };
  enum class Stage : unsigned char { NeedsInput, Suspended, Finished };
  static constexpr std::size_t kPieceSize = entity_reading::kReadSize;
  static constexpr std::size_t kLargestPiece = entity_reading::kLargestPiece;
  static constexpr std::size_t kBatchEvents = 64;
  static constexpr std::size_t kBatchBytes = 16 * 1024;
  static constexpr std::size_t kFirstQueueSlots = 16;
  static constexpr std::size_t kFirstBytes = 2048;
  static constexpr std::size_t kCopiedAttributes = 1;  // up to so many are copied rather than stopped for

  // Which strings of a queued event are offsets into the reader's buffer.
  enum Owned : std::uint8_t { kOwnedFirst = 1, kOwnedSecond = 2, kOwnedThird = 4, kOwnedAttributes = 8 };
  // A queued event, kept small: its strings are, by kind, StartElement and EndElement:
  // the name as reported; Text and Comment: the text; ProcessingInstruction: target and
  // data; XmlDeclaration: version and encoding; Doctype: name, system id and public id.
  struct Queued {
    EventKind kind;
    std::uint8_t owned;
    bool positioned;  // its position was taken
    int number;       // standalone, or whether the doctype has an internal subset
    const char* first;
    std::size_t firstLength;
    const char* second;
    std::size_t secondLength;
    const char* third;
    std::size_t thirdLength;
    const XML_Char** attributes;  // with kOwnedAttributes, the offset of the copied list
    Position position;
  };

  // Everything the C handlers reach; never moves, as the handlers hold its address.
  struct State {
    XML_Parser root = nullptr;
    XML_Parser currentParser = nullptr;  // the innermost parser reading: a child during an external entity
    const XML_MemorySuite* memorySuite = nullptr;
    Source source = Source::Fed;
    Stage stage = Stage::NeedsInput;
    bool namespaces = false;
    bool rawText = false;
    bool positions = true;
    bool finalGiven = false;
    bool stopRequested = false;
    bool outOfMemory = false;
    bool skipping = false;
    bool currentFromEngine = false;   // position() may ask the engine
    bool currentPositioned = false;
    int childDepth = 0;               // child parsers reading now
    std::size_t skipDepth = 0;        // elements opened inside the skipped one
    std::size_t skipTarget = 0;       // the depth after the skip
    bool skipEnded = false;           // the next end tag handed out ends the skip
    std::size_t depth = 0;
    Event event;  // the current event, rewritten by each call
    Position currentPosition;
    Result failure;
    // The source.
    std::string_view memory;
    std::FILE* file = nullptr;
    std::istream* stream = nullptr;
    // Queued events, handed out from `pending` up to `queued`.
    Queued firstQueue[kFirstQueueSlots];
    Queued* queue = firstQueue;
    std::size_t queueCapacity = kFirstQueueSlots, pending = 0, queued = 0;
    // Copied bytes; queued views into it are offsets until handed out.
    char firstBytes[kFirstBytes];
    char* bytes = firstBytes;
    std::size_t bytesUsed = 0, bytesCapacity = kFirstBytes;
    // The text run being gathered: a view while it is one piece that outlives the parse
    // call, else `runLength` bytes at `runOffset` in `bytes`.
    bool runOpen = false, runCopied = false;
    std::string_view runView;
    std::size_t runOffset = 0, runLength = 0;
    Position runPosition;
    // The input block of the current parse call, where text views stay valid.
    const char* inputBegin = nullptr;
    const char* inputEnd = nullptr;
    // External entities, as Parser does them.
    Parser::ExternalEntityLoader loader;
    XML_UnknownEncodingHandler encodingHandler = nullptr;
    void* encodingHandlerData = nullptr;
    std::string_view entityName;
    Result entityFailure;

    ~State() {
      if (file) std::fclose(file);
    }

    // ---- storage

    // The first blocks live in the State, so that a small document needs no more.
    void* grow(void* block, void* first, std::size_t used, std::size_t size) noexcept {
      if (block != first) return XML_MemRealloc(root, block, size);
      void* grown = XML_MemMalloc(root, size);
      if (grown) std::memcpy(grown, block, used);
      return grown;
    }
    bool reserveBytes(std::size_t more) noexcept {
      if (bytesCapacity - bytesUsed >= more) return true;
      std::size_t capacity = bytesCapacity * 2;
      while (capacity - bytesUsed < more) capacity *= 2;
      void* grown = grow(bytes, firstBytes, bytesUsed, capacity);
      if (!grown) return noteOutOfMemory();
      bytes = static_cast<char*>(grown);
      bytesCapacity = capacity;
      return true;
    }
    // Copies text with a NUL after it; the view's data is the offset.
    std::string_view own(std::string_view text) noexcept {
      if (!reserveBytes(text.size() + 1)) return {};
      const std::size_t at = bytesUsed;
      if (!text.empty()) std::memcpy(bytes + at, text.data(), text.size());
      bytes[at + text.size()] = '\0';
      bytesUsed += text.size() + 1;
      return std::string_view(reinterpret_cast<const char*>(at), text.size());
    }
    bool noteOutOfMemory() noexcept {
      if (!outOfMemory) {
        outOfMemory = true;
        XML_StopParser(root, 0);
      }
      return false;
    }
    Queued* push(EventKind kind) noexcept {
      if (queued == queueCapacity) {
        const std::size_t capacity = queueCapacity * 2;
        void* grown = grow(queue, firstQueue, queued * sizeof(Queued), capacity * sizeof(Queued));
        if (!grown) {
          noteOutOfMemory();
          return nullptr;
        }
        queue = static_cast<Queued*>(grown);
        queueCapacity = capacity;
      }
      Queued* entry = queue + queued++;
      entry->kind = kind;
      entry->owned = 0;
      entry->positioned = false;
      entry->attributes = nullptr;
      return entry;
    }
    // A view that must outlive the parse call: copied unless the root's input holds it.
    bool insideInput(const char* text) noexcept {
      if (childDepth) return false;
      if (!inputBegin) {
        int size = 0;
        inputBegin = XML_GetInputContext(root, nullptr, &size);
        if (!inputBegin) return false;
        inputEnd = inputBegin + size;
      }
      return text >= inputBegin && text < inputEnd;
    }
    void startBatch() noexcept {
      inputBegin = inputEnd = nullptr;
      pending = queued = 0;
      // Only a run still being gathered is kept.
      if (runOpen && runCopied) {
        if (runOffset) std::memmove(bytes, bytes + runOffset, runLength);
        runOffset = 0;
        bytesUsed = runLength;
      } else {
        bytesUsed = 0;
      }
    }

    // ---- text runs

    void addText(const char* text, std::size_t length) noexcept {
      if (rawText) {
        Queued* entry = push(EventKind::Text);
        if (!entry) return;
        if (positions) notePositionOf(*entry);
        const std::string_view piece(text, length);
        if (insideInput(text)) {
          setFirst(*entry, piece);
        } else {
          setFirst(*entry, own(piece));
          entry->owned = kOwnedFirst;
        }
        noteQueued();
        return;
      }
      if (!runOpen) {
        runOpen = true;
        runLength = length;
        if (positions) runPosition = enginePosition();
        if (insideInput(text)) {
          runCopied = false;
          runView = std::string_view(text, length);
        } else {
          runCopied = true;
          runOffset = bytesUsed;
          copyIntoRun(text, length, 0);
        }
        return;
      }
      if (!runCopied) {
        runCopied = true;
        runOffset = bytesUsed;
        const std::string_view first = runView;
        runLength = 0;
        if (!copyIntoRun(first.data(), first.size(), 0)) return;
      }
      copyIntoRun(text, length, runLength);
      runLength += length;
    }
    bool copyIntoRun(const char* text, std::size_t length, std::size_t at) noexcept {
      // The run is the last thing in `bytes` while it is gathered.
      if (!reserveBytes(length + 1)) return false;
      std::memcpy(bytes + runOffset + at, text, length);
      bytesUsed = runOffset + at + length;
      if (!at) runLength = length;
      return true;
    }
    // The run's view would not outlive the parse call that ends now.
    void keepRunBeyondInput() noexcept {
      if (!runOpen || runCopied) return;
      runCopied = true;
      runOffset = bytesUsed;
      copyIntoRun(runView.data(), runView.size(), 0);
    }
    void closeRun() noexcept {
      if (!runOpen) return;
      runOpen = false;
      Queued* entry = push(EventKind::Text);
      if (!entry) return;
      entry->positioned = positions;
      entry->position = runPosition;
      if (runCopied) {
        reserveBytes(1);
        if (outOfMemory) return;
        bytes[runOffset + runLength] = '\0';
        bytesUsed = runOffset + runLength + 1;
        setFirst(*entry, std::string_view(reinterpret_cast<const char*>(runOffset), runLength));
        entry->owned = kOwnedFirst;
      } else {
        setFirst(*entry, runView);
      }
    }

    // ---- positions

    // Inside an external entity, the position in it.
    Position enginePosition() const noexcept {
      Position at;
      at.line = XML_GetCurrentLineNumber(currentParser);
      at.column = XML_GetCurrentColumnNumber(currentParser);
      at.byteIndex = XML_GetCurrentByteIndex(currentParser);
      return at;
    }
    void notePositionOf(Queued& entry) noexcept {
      entry.positioned = true;
      entry.position = enginePosition();
    }
    Position position() const noexcept {
      if (event.kind == EventKind::Error) {
        Position at;
        at.line = failure.line;
        at.column = failure.column;
        return at;
      }
      if (currentPositioned) return currentPosition;
      return enginePosition();
    }

    // ---- the engine

    // Events are gathered in batches, their strings copied but for text in the input,
    // which stays put until the next piece is handed over: the engine is stopped once a
    // batch is full, and resumed when it has been handed out.
    void noteQueued() noexcept {
      if (queued - pending >= kBatchEvents || bytesUsed >= kBatchBytes) stopAfterEvent();
    }
    void stopAfterEvent() noexcept {
      if (childDepth || stopRequested) return;
      stopRequested = true;
      XML_StopParser(root, 1);
    }
    Queued* markup(EventKind kind) noexcept {
      if (runOpen) closeRun();
      Queued* entry = push(kind);
      if (entry && positions) notePositionOf(*entry);
      noteQueued();
      return entry;
    }
    std::string_view keep(const XML_Char* text, std::uint8_t flag, Queued& entry) noexcept {
      if (!text) return {};
      entry.owned |= flag;
      return own(text);
    }
    static void setFirst(Queued& entry, std::string_view text) noexcept {
      entry.first = text.data();
      entry.firstLength = text.size();
    }
    static void setSecond(Queued& entry, std::string_view text) noexcept {
      entry.second = text.data();
      entry.secondLength = text.size();
    }
    static void setThird(Queued& entry, std::string_view text) noexcept {
      entry.third = text.data();
      entry.thirdLength = text.size();
    }

    XML_ParseResult parsePiece(std::string_view piece, bool final) noexcept {
      stopRequested = false;
      XML_ParseResult status = XML_ParseResult::Ok;
      do {
        const std::size_t size = piece.size() < kLargestPiece ? piece.size() : kLargestPiece;
        const bool last = final && size == piece.size();
        status = XML_Parse(root, piece.data(), static_cast<int>(size), last ? 1 : 0);
        piece.remove_prefix(size);
      } while (status == XML_ParseResult::Ok && !piece.empty());
      // A suspension in the middle of a larger-than-int piece is not taken apart again.
      if (final) finalGiven = true;
      return status;
    }
    XML_ParseResult readPiece() noexcept {
      void* space = XML_GetBuffer(root, static_cast<int>(kPieceSize));
      if (!space) return XML_ParseResult::Error;
      std::size_t got = 0;
      bool readFailed = false;
      if (source == Source::File) {
        got = std::fread(space, 1, kPieceSize, file);
        readFailed = std::ferror(file) != 0;
      } else {
        stream->read(static_cast<char*>(space), static_cast<std::streamsize>(kPieceSize));
        got = static_cast<std::size_t>(stream->gcount());
        readFailed = stream->bad();
      }
      if (readFailed) {
        failInput("cannot read the input");
        return XML_ParseResult::Error;
      }
      const bool last = got < kPieceSize;
      stopRequested = false;
      if (last) finalGiven = true;
      return XML_ParseBuffer(root, static_cast<int>(got), last ? 1 : 0);
    }
    // What the engine's answer makes of the reader.
    void settle(XML_ParseResult status, bool final) noexcept {
      if (status == XML_ParseResult::Error || outOfMemory || !failure.ok()) return fail();
      if (status == XML_ParseResult::Suspended) {
        stage = Stage::Suspended;
        return;
      }
      if (final || finalGiven) {
        closeRun();
        stage = Stage::Finished;
        push(EventKind::EndDocument);
      } else {
        stage = Stage::NeedsInput;
        keepRunBeyondInput();
      }
      if (outOfMemory) fail();
    }
    // The failure is handed out after the events before it, as the push parser reports them;
    // when memory ran out, at once.
    void fail() noexcept {
      stage = Stage::Finished;
      if (failure.ok()) {
        if (outOfMemory) {
          failure.status = XML_ParseResult::Error;
          failure.code = XML_ErrorCode::OutOfMemory;
          failure.message = XML_ErrorString(failure.code);
          failure.line = XML_GetCurrentLineNumber(root);
          failure.column = XML_GetCurrentColumnNumber(root);
        } else if (entityFailure.status == XML_ParseResult::Error) {
          failure = entityFailure;
        } else {
          failure.status = XML_ParseResult::Error;
          failure.code = XML_GetErrorCode(root);
          failure.message = XML_ErrorString(failure.code);
          failure.line = XML_GetCurrentLineNumber(root);
          failure.column = XML_GetCurrentColumnNumber(root);
        }
      }
      if (!outOfMemory) closeRun();
      if (outOfMemory) pending = queued = 0;
      if (queued && queue[queued - 1].kind == EventKind::EndDocument) --queued;
    }
    void failInput(const char* message) noexcept {
      failure = Result();
      failure.status = XML_ParseResult::Error;
      failure.inputFailed = true;
      failure.message = message;
      stage = Stage::Finished;
    }

    // ---- handing out

    std::string_view string(const Queued& entry, std::uint8_t flag, const char* data, std::size_t length) const noexcept {
      if (entry.owned & flag) return std::string_view(bytes + reinterpret_cast<std::uintptr_t>(data), length);
      return std::string_view(data, length);
    }
    const Event& handOut() noexcept {
      const Queued& entry = queue[pending++];
      // Only the fields of the previous kind need emptying.
      switch (event.kind) {
        case EventKind::StartElement:
          event.name = Name();
          event.attributes = Attributes(nullptr);
          break;
        case EventKind::EndElement: event.name = Name(); break;
        case EventKind::Text:
        case EventKind::Comment: event.text = std::string_view(); break;
        default: event = Event(); break;
      }
      event.kind = entry.kind;
      switch (entry.kind) {
        case EventKind::StartElement:
          event.name = nameOf(string(entry, kOwnedFirst, entry.first, entry.firstLength));
          event.attributes = Attributes(entry.owned & kOwnedAttributes ? copiedAttributes(entry.attributes) : entry.attributes);
          ++depth;
          break;
        case EventKind::EndElement:
          event.name = nameOf(string(entry, kOwnedFirst, entry.first, entry.firstLength));
          --depth;
          if (skipEnded) {
            // The skipped elements' end tags were not handed out.
            skipEnded = false;
            depth = skipTarget;
          }
          break;
        case EventKind::Text:
        case EventKind::Comment: event.text = string(entry, kOwnedFirst, entry.first, entry.firstLength); break;
        case EventKind::ProcessingInstruction:
          event.target = string(entry, kOwnedFirst, entry.first, entry.firstLength);
          event.text = string(entry, kOwnedSecond, entry.second, entry.secondLength);
          break;
        case EventKind::XmlDeclaration:
          event.version = string(entry, kOwnedFirst, entry.first, entry.firstLength);
          event.encoding = string(entry, kOwnedSecond, entry.second, entry.secondLength);
          event.standalone = entry.number;
          break;
        case EventKind::Doctype:
          event.name.local = string(entry, kOwnedFirst, entry.first, entry.firstLength);
          event.systemId = string(entry, kOwnedSecond, entry.second, entry.secondLength);
          event.publicId = string(entry, kOwnedThird, entry.third, entry.thirdLength);
          event.internalSubset = entry.number != 0;
          break;
        default:
          break;
      }
      currentPositioned = entry.positioned;
      if (entry.positioned) currentPosition = entry.position;
      return event;
    }
    // Offsets, 0 at the end, turned into the C list in place.
    const XML_Char** copiedAttributes(const XML_Char** offset) noexcept {
      std::uintptr_t* offsets = reinterpret_cast<std::uintptr_t*>(bytes + reinterpret_cast<std::uintptr_t>(offset));
      const XML_Char** list = reinterpret_cast<const XML_Char**>(offsets);
      for (std::size_t k = 0;; ++k) {
        const std::uintptr_t at = offsets[k];
        list[k] = at ? bytes + at : nullptr;
        if (!at) return list;
      }
    }
    Name nameOf(std::string_view raw) const noexcept {
      if (namespaces) return Name::split(raw);
      Name plain;
      plain.local = raw;
      return plain;
    }
    const Event& synthesized(EventKind kind) noexcept {
      event = Event();
      event.kind = kind;
      currentPositioned = false;
      return event;
    }

    const Event& advance() noexcept {
      for (;;) {
        if (pending < queued) return handOut();
        if (stage == Stage::Finished) return synthesized(failure.ok() ? EventKind::EndDocument : EventKind::Error);
        startBatch();
        if (stage == Stage::Suspended) {
          stopRequested = false;
          settle(XML_ResumeParser(root), false);
          continue;
        }
        switch (source) {
          case Source::Memory: {
            const std::size_t size = memory.size() < kPieceSize ? memory.size() : kPieceSize;
            const std::string_view piece = memory.substr(0, size);
            memory.remove_prefix(size);
            settle(parsePiece(piece, memory.empty()), memory.empty());
            break;
          }
          case Source::File:
          case Source::Stream:
            if (!failure.ok()) {
              stage = Stage::Finished;
              break;
            }
            settle(readPiece(), finalGiven);
            break;
          case Source::Fed:
            return synthesized(EventKind::NeedInput);
        }
      }
    }

    // Skipping: no text, comment or instruction handlers, so the engine builds nothing for them.
    void setContentHandlers(bool on) noexcept {
      XML_SetCharacterDataHandler(root, on ? textEvent : nullptr);
      XML_SetCommentHandler(root, on ? commentEvent : nullptr);
      XML_SetProcessingInstructionHandler(root, on ? processingInstructionEvent : nullptr);
      XML_SetCdataSectionHandler(root, on ? startCdataEvent : nullptr, on ? endCdataEvent : nullptr);
    }
    const Event& skip() noexcept {
      if (!skipping) {
        const EventKind kind = event.kind;
        if (depth == 0 || kind == EventKind::Error || kind == EventKind::EndDocument) return event;
        const std::size_t target = depth - 1;
        while (pending < queued) {
          const Event& out = handOut();
          if (out.ends() || depth == target) return out;
        }
        if (stage == Stage::Finished) return advance();
        runOpen = false;  // text of the skipped element, not yet handed out
        skipping = true;
        skipDepth = depth - target - 1;  // elements inside it the batch already opened
        skipTarget = target;
        setContentHandlers(false);
      }
      // A fed reader goes on skipping after NeedInput, in next() as here.
      const Event& out = advance();
      if (skipping && out.kind != EventKind::NeedInput) {
        skipping = false;
        setContentHandlers(true);
      }
      return out;
    }
  };

  // ---- C handlers

  static State& stateOf(void* data) noexcept { return *static_cast<State*>(data); }

  static void startElementEvent(void* data, const XML_Char* name, const XML_Char** attributes) {
    State& s = stateOf(data);
    if (s.skipping) {
      ++s.skipDepth;
      return;
    }
    Queued* entry = s.markup(EventKind::StartElement);
    if (!entry) return;
    // The name of an element still open may move when the engine stops: copied.
    State::setFirst(*entry, s.own(name));
    entry->owned = kOwnedFirst;
    std::size_t count = 0;
    while (attributes[count] && count <= kCopiedAttributes * 2) count += 2;
    if (!s.childDepth && count > kCopiedAttributes * 2) {
      // The attributes hold until the next start tag: the batch ends with them, as
      // copying many costs more than stopping.
      entry->attributes = attributes;
      s.stopAfterEvent();
      return;
    }
    // A few, or from an external entity (whose parser ends before the events are handed
    // out): the list of their offsets (0 ends it: the name comes first, so no string
    // starts there), then each string.
    while (attributes[count]) ++count;
    const std::size_t align = alignof(std::uintptr_t);
    const std::size_t at = (s.bytesUsed + align - 1) / align * align;
    const std::size_t listBytes = (count + 1) * sizeof(std::uintptr_t);
    if (!s.reserveBytes(at - s.bytesUsed + listBytes)) return;
    s.bytesUsed = at + listBytes;
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view copy = s.own(attributes[k]);
      if (s.outOfMemory) return;
      reinterpret_cast<std::uintptr_t*>(s.bytes + at)[k] = reinterpret_cast<std::uintptr_t>(copy.data());
    }
    reinterpret_cast<std::uintptr_t*>(s.bytes + at)[count] = 0;
    entry->owned = kOwnedFirst | kOwnedAttributes;
    entry->attributes = reinterpret_cast<const XML_Char**>(at);
  }
  static void endElementEvent(void* data, const XML_Char* name) {
    State& s = stateOf(data);
    if (s.skipping) {
      if (s.skipDepth) {
        --s.skipDepth;
        return;
      }
      s.skipping = false;
      s.skipEnded = true;
      s.setContentHandlers(true);
    }
    Queued* entry = s.markup(EventKind::EndElement);
    if (!entry) return;
    State::setFirst(*entry, s.own(name));
    entry->owned = kOwnedFirst;
  }
  static void textEvent(void* data, const XML_Char* text, int length) {
    stateOf(data).addText(text, static_cast<std::size_t>(length));
  }
  static void commentEvent(void* data, const XML_Char* text) {
    State& s = stateOf(data);
    if (Queued* entry = s.markup(EventKind::Comment)) State::setFirst(*entry, s.keep(text, kOwnedFirst, *entry));
  }
  static void processingInstructionEvent(void* data, const XML_Char* target, const XML_Char* text) {
    State& s = stateOf(data);
    if (Queued* entry = s.markup(EventKind::ProcessingInstruction)) {
      State::setFirst(*entry, s.keep(target, kOwnedFirst, *entry));
      State::setSecond(*entry, s.keep(text, kOwnedSecond, *entry));
    }
  }
  static void startCdataEvent(void* data) { stateOf(data).markup(EventKind::StartCdata); }
  static void endCdataEvent(void* data) { stateOf(data).markup(EventKind::EndCdata); }
  static void xmlDeclEvent(void* data, const XML_Char* version, const XML_Char* encoding, int standalone) {
    State& s = stateOf(data);
    if (Queued* entry = s.markup(EventKind::XmlDeclaration)) {
      State::setFirst(*entry, s.keep(version, kOwnedFirst, *entry));
      State::setSecond(*entry, s.keep(encoding, kOwnedSecond, *entry));
      entry->number = standalone;
    }
  }
  static void startDoctypeEvent(void* data, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                                int internalSubset) {
    State& s = stateOf(data);
    if (Queued* entry = s.markup(EventKind::Doctype)) {
      State::setFirst(*entry, s.keep(name, kOwnedFirst, *entry));
      State::setSecond(*entry, s.keep(systemId, kOwnedSecond, *entry));
      State::setThird(*entry, s.keep(publicId, kOwnedThird, *entry));
      entry->number = internalSubset;
    }
  }

  // The external-entity argument is the State; the parser that met the reference is the
  // innermost one reading, `current`.
  static int externalEntityEvent(XML_Parser arg, const XML_Char* context, const XML_Char* base,
                                 const XML_Char* systemId, const XML_Char* publicId) {
    State& s = *reinterpret_cast<State*>(arg);
    XML_Parser parent = s.currentParser;
    if (!s.loader) return 1;
    const ExternalEntity entity{view(base), view(systemId), view(publicId), context == nullptr};
    EntitySource source = s.loader(entity);
    if (source.kind() == EntitySource::Kind::Skip) return 1;
    if (source.kind() == EntitySource::Kind::Fail) return noteRefusal(s, parent, entity, "external entity not loaded");
    XML_Parser child = entity_reading::createChild(parent, context, base, source);
    if (!child) return noteRefusal(s, parent, entity, XML_ErrorString(XML_ErrorCode::OutOfMemory));
    if (s.encodingHandler) XML_SetUnknownEncodingHandler(child, s.encodingHandler, s.encodingHandlerData);
    const std::string_view outerName = s.entityName;
    s.entityName = entity_reading::nameOfEntity(source, entity);
    // A run open in the root's input would be copied on the next piece anyway.
    s.currentParser = child;
    ++s.childDepth;
    const XML_ParseResult status = entity_reading::parseSource(child, source);
    int answer = 1;
    if (status != XML_ParseResult::Ok) answer = noteChildFailure(s, child);
    XML_ParserFree(child);
    --s.childDepth;
    s.currentParser = parent;
    s.entityName = outerName;
    if (answer && !s.childDepth) s.noteQueued();
    return answer;
  }
  static int noteChildFailure(State& s, XML_Parser child) {
    return entity_reading::noteChildFailure(s.entityFailure, child, s.entityName);
  }
  static int noteRefusal(State& s, XML_Parser parser, const ExternalEntity& entity, const char* message) {
    return entity_reading::noteRefusal(s.entityFailure, parser, s.entityName, entity, message);
  }
  static std::string_view view(const XML_Char* text) noexcept { return entity_reading::viewOf(text); }

  Reader(const Options& options, Source source) noexcept {
    XML_Parser parser = nullptr;
    const XML_Char separator[2] = {kNamespaceSeparator, '\0'};
    parser = XML_ParserCreate_MM(options.encoding, options.memory, options.namespaces ? separator : nullptr);
    if (!parser) return;
    void* place = XML_MemMalloc(parser, sizeof(State));
    if (!place) {
      XML_ParserFree(parser);
      return;
    }
    s_ = new (place) State();
    s_->root = s_->currentParser = parser;
    s_->source = source;
    s_->namespaces = options.namespaces;
    s_->rawText = options.rawText;
    s_->positions = options.positions;
    if (options.namespaces) XML_SetReturnNSTriplet(parser, 1);
    XML_SetUserData(parser, s_);
    XML_SetExternalEntityRefHandlerArg(parser, s_);
    XML_SetElementHandler(parser, startElementEvent, endElementEvent);
    s_->setContentHandlers(true);
    XML_SetXmlDeclHandler(parser, xmlDeclEvent);
    XML_SetStartDoctypeDeclHandler(parser, startDoctypeEvent);
  }

  void release() noexcept {
    if (!s_) return;
    XML_Parser parser = s_->root;
    s_->root = nullptr;
    if (s_->queue != s_->firstQueue) XML_MemFree(parser, s_->queue);
    if (s_->bytes != s_->firstBytes) XML_MemFree(parser, s_->bytes);
    s_->~State();
    XML_MemFree(parser, s_);
    XML_ParserFree(parser);
    s_ = nullptr;
  }

  static const Event& emptyReaderEvent() noexcept {
    static const Event failed = [] {
      Event event;
      event.kind = EventKind::Error;
      return event;
    }();
    return failed;
  }
  static const Result& emptyReaderResult() noexcept {
    static const Result result = [] {
      Result failure;
      failure.status = XML_ParseResult::Error;
      failure.code = XML_ErrorCode::InvalidArgument;
      failure.message = XML_ErrorString(failure.code);
      return failure;
    }();
    return result;
  }

  State* s_ = nullptr;
};

}  // namespace morvu

#endif  // MORVU_READER_HPP
