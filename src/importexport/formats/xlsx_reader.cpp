#include "importexport/formats/xlsx_reader.h"

#include <expat.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "importexport/formats/zip_archive.h"

namespace tessavon::importexport {
namespace {

// What is unpacked and handed to the parser at a time. The parser scans an
// unfinished tag again with each piece, so a piece of half the longest tag
// its memory allows keeps that work near linear.
constexpr std::size_t kChunkBytes = 256 * 1024;

// Element and attribute names without their namespace prefix: some writers
// put every element of a part under a prefix ("x:row").
std::string_view local_name(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// ---- the parser's own memory ----

// Expat's own memory while it reads one part: its buffer for the markup
// under way (an endless tag or comment is held whole until it ends), the
// names it has seen and the open elements. It is counted against
// `parser_bytes`; a refused allocation ends that parse. Expat's allocation
// hooks take no context, so the budget of the parse under way is noted per
// thread while it runs; each block records its budget, which gets the
// bytes back when the block is freed.
struct ParserMemory {
  std::uint64_t left = 0;
};

thread_local ParserMemory* t_parser_memory = nullptr;

struct alignas(std::max_align_t) Block {
  ParserMemory* budget;
  std::size_t size;
};

void* parser_malloc(std::size_t size) {
  ParserMemory* budget = t_parser_memory;
  if (budget && size > budget->left) return nullptr;
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (!block) return nullptr;
  if (budget) budget->left -= size;
  block->budget = budget;
  block->size = size;
  return block + 1;
}

void parser_free(void* p) {
  if (!p) return;
  Block* block = static_cast<Block*>(p) - 1;
  if (block->budget) block->budget->left += block->size;
  std::free(block);
}

void* parser_realloc(void* p, std::size_t size) {
  if (!p) return parser_malloc(size);
  Block* block = static_cast<Block*>(p) - 1;
  ParserMemory* budget = block->budget;
  const std::size_t old = block->size;
  if (budget && size > old && size - old > budget->left) return nullptr;
  auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
  if (!moved) return nullptr;
  if (budget) budget->left = budget->left + old - size;
  moved->size = size;
  return moved + 1;
}

const XML_Memory_Handling_Suite kCountedMemory{parser_malloc, parser_realloc, parser_free};

class ParserMemoryScope {
 public:
  explicit ParserMemoryScope(ParserMemory* memory) : previous_(t_parser_memory) { t_parser_memory = memory; }
  ParserMemoryScope(const ParserMemoryScope&) = delete;
  ParserMemoryScope& operator=(const ParserMemoryScope&) = delete;
  ~ParserMemoryScope() { t_parser_memory = previous_; }

 private:
  ParserMemory* previous_;
};

// ---- reading a part ----

// The local names of the open elements, outermost first.
class ElementPath {
 public:
  std::size_t depth() const { return depth_; }
  // The name `back` levels above the innermost open element (0: itself).
  std::string_view name(std::size_t back = 0) const { return names_[depth_ - 1 - back]; }
  bool is(std::initializer_list<std::string_view> names) const {
    if (names.size() != depth_) return false;
    std::size_t i = 0;
    for (const std::string_view n : names) {
      if (names_[i++] != n) return false;
    }
    return true;
  }
  void push(std::string_view name) {
    if (depth_ == names_.size()) names_.emplace_back();
    names_[depth_++].assign(name);
  }
  void pop() { --depth_; }

 private:
  std::vector<std::string> names_;  // kept beyond `depth_` for their buffers
  std::size_t depth_ = 0;
};

// What the parts of one workbook have claimed so far.
struct Claims {
  const XlsxLimits& limits;
  std::uint64_t xml_bytes = 0;
  std::uint64_t elements = 0;
};

// The events of one part. Each returns false once the workbook is past a
// bound, which ends the reading.
class PartReader {
 public:
  virtual ~PartReader() = default;
  // `path` ends with the element that starts.
  virtual bool start(const ElementPath& path, const char** attributes) = 0;
  // `path` still ends with the element that ends.
  virtual bool end(const ElementPath&) { return true; }
  virtual bool text(const ElementPath&, std::string_view) { return true; }
};

enum class PartOutcome { read, unusable, past_limit };

struct ParseContext {
  PartReader& reader;
  Claims& claims;
  XML_Parser parser;
  ElementPath path;
  bool stopped = false;
  bool past_limit = false;

  void stop(bool limit) {
    if (stopped) return;
    stopped = true;
    past_limit = limit;
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& c = *static_cast<ParseContext*>(data);
  if (c.stopped) return;
  if (++c.claims.elements > c.claims.limits.elements || c.path.depth() >= c.claims.limits.depth) return c.stop(true);
  c.path.push(local_name(name));
  if (!c.reader.start(c.path, attributes)) c.stop(true);
}

void XMLCALL on_end(void* data, const XML_Char*) {
  auto& c = *static_cast<ParseContext*>(data);
  if (c.stopped) return;
  if (!c.reader.end(c.path)) return c.stop(true);
  c.path.pop();
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  auto& c = *static_cast<ParseContext*>(data);
  if (c.stopped) return;
  if (!c.reader.text(c.path, std::string_view(text, static_cast<std::size_t>(length)))) c.stop(true);
}

// Workbook parts carry no document type; refusing one keeps entity
// definitions, and their expansion, out altogether.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<ParseContext*>(data)->stop(false);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

const ZipEntry* find_part(const ZipArchive& archive, std::string_view name) {
  if (const ZipEntry* entry = archive.find(name)) return entry;
  const ZipEntry* found = nullptr;
  for (const auto& e : archive.entries()) {
    if (ascii_iequal(e.name, name)) found = &e;
  }
  return found;
}

// ---- encodings ----

// Expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII, and knows them by
// these names only. Workbooks written by other programs name them otherwise
// ("utf8", "latin1", "ASCII") or declare a single-byte code page
// ("windows-1252", "cp1252", "ISO-8859-15"). ICU knows all these names: one
// that stands for an encoding expat reads is handed to expat under expat's
// name before the parse starts, and a single-byte code page is read through
// expat's handler for unknown encodings, with ICU's table of its 256 bytes.
constexpr std::array<std::string_view, 6> kExpatEncodings = {"UTF-8",    "UTF-16",     "UTF-16BE",
                                                             "UTF-16LE", "ISO-8859-1", "US-ASCII"};

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// The encoding the XML declaration at the start of `head` names (after a
// byte order mark); empty when it names none.
std::string declared_encoding(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  if (!head.starts_with("<?xml")) return {};
  std::string_view declaration = head.substr(0, head.find("?>"));
  const auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  declaration.remove_prefix(at + 8);
  const auto skip_space = [&] {
    while (!declaration.empty() && std::string_view(" \t\r\n").find(declaration.front()) != std::string_view::npos) {
      declaration.remove_prefix(1);
    }
  };
  skip_space();
  if (!declaration.starts_with('=')) return {};
  declaration.remove_prefix(1);
  skip_space();
  if (declaration.empty() || (declaration.front() != '"' && declaration.front() != '\'')) return {};
  const char quote = declaration.front();
  declaration.remove_prefix(1);
  const auto end = declaration.find(quote);
  if (end == std::string_view::npos) return {};
  return std::string(declaration.substr(0, end));
}

// Expat's name for the encoding that `declared` stands for, when expat
// does not know `declared` itself but reads that encoding; none otherwise.
const char* expat_name_for(const std::string& declared) {
  if (declared.empty()) return nullptr;
  for (const std::string_view known : kExpatEncodings) {
    if (ascii_iequal(known, declared)) return nullptr;
  }
  const Converter converter = open_converter(declared.c_str());
  if (!converter) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter.get(), &status);
  if (U_FAILURE(status) || !name) return nullptr;
  for (const std::string_view known : kExpatEncodings) {
    if (ascii_iequal(known, name)) return known.data();
  }
  return nullptr;
}

// A single-byte code page expat does not know, by ICU's table: each byte
// the code page does not assign is no character.
int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
  const Converter converter = open_converter(name);
  if (!converter || ucnv_getMaxCharSize(converter.get()) != 1) return XML_STATUS_ERROR;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    UChar out[2];
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter.get());
    const int32_t n = ucnv_toUChars(converter.get(), out, 2, &byte, 1, &status);
    info->map[b] = U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(out[0]) ? out[0] : -1;
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// ---- streaming a part ----

// Streams one XML part of the workbook through `reader` as it is unpacked.
// What the reader gathered counts only when the part was read to its end
// (its size and checksum are checked there).
PartOutcome read_part(const ZipArchive& archive, std::string_view name, Claims& claims, PartReader& reader) {
  const ZipEntry* entry = find_part(archive, name);
  if (!entry) return PartOutcome::unusable;
  // The stream never yields more than the stated size.
  if (entry->uncompressed_size > claims.limits.xml_bytes - claims.xml_bytes) return PartOutcome::past_limit;
  claims.xml_bytes += entry->uncompressed_size;
  auto stream = archive.open_entry(*entry);
  if (!stream) return PartOutcome::unusable;

  ParserMemory memory{claims.limits.parser_bytes};
  const ParserMemoryScope counted(&memory);
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate_MM(nullptr, &kCountedMemory, nullptr), XML_ParserFree);
  if (!parser) return PartOutcome::past_limit;
  ParseContext context{reader, claims, parser.get()};
  XML_SetUserData(parser.get(), &context);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  XML_SetUnknownEncodingHandler(parser.get(), on_unknown_encoding, nullptr);
  for (bool first = true;; first = false) {
    void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(kChunkBytes));
    if (!buffer) return PartOutcome::past_limit;
    auto n = stream->read(std::span(static_cast<char*>(buffer), kChunkBytes));
    if (!n) return PartOutcome::unusable;
    if (first) {
      const char* encoding = expat_name_for(declared_encoding(std::string_view(static_cast<const char*>(buffer), *n)));
      if (encoding && XML_SetEncoding(parser.get(), encoding) != XML_STATUS_OK) return PartOutcome::unusable;
    }
    if (XML_ParseBuffer(parser.get(), static_cast<int>(*n), *n == 0) != XML_STATUS_OK) {
      if (context.past_limit || XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY) return PartOutcome::past_limit;
      return PartOutcome::unusable;
    }
    if (*n == 0) return PartOutcome::read;
  }
}

// ---- attributes ----

std::optional<std::string_view> find_attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a; a += 2) {
    if (name == a[0]) return std::string_view(a[1]);
  }
  return std::nullopt;
}

std::string_view attribute(const char** attributes, std::string_view name) {
  return find_attribute(attributes, name).value_or(std::string_view());
}

// The attribute `r:id` whatever the relationship namespace's prefix.
std::string_view relationship_id(const char** attributes) {
  for (const char** a = attributes; *a; a += 2) {
    const std::string_view n(a[0]);
    if (n.find(':') != std::string_view::npos && local_name(n) == "id") return a[1];
  }
  return {};
}

// A whole number at the start of an attribute's value (after white space, a
// sign allowed); 0 when none stands there, `fallback` when the attribute is
// absent. Too large a number gives the type's largest value.
template <class Int>
Int integer_attribute(const char** attributes, std::string_view name, Int fallback) {
  const auto value = find_attribute(attributes, name);
  if (!value) return fallback;
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) {
    v.remove_prefix(1);
  }
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if constexpr (std::is_unsigned_v<Int>) {
    if (!v.empty() && v.front() == '-') return 0;
  }
  Int out = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), out);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    return !v.empty() && v.front() == '-' ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  }
  return error == std::errc() ? out : Int{0};
}

// ---- texts ----

// Where a kept text lies in the pool.
struct TextRef {
  std::uint32_t at;
  std::uint32_t size;
};

// Every text the reader keeps (the shared strings, the cells' own texts),
// one after another; at most `text_bytes` long, so 32-bit offsets serve.
class TextPool {
 public:
  std::size_t size() const { return bytes_.size(); }
  TextRef add(std::string_view text) {
    const TextRef ref{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())};
    bytes_.append(text);
    return ref;
  }
  std::string_view get(TextRef ref) const { return std::string_view(bytes_).substr(ref.at, ref.size); }
  void clear() { std::string().swap(bytes_); }

 private:
  std::string bytes_;
};

// What is left of `limit` once `used` is taken (never below zero).
std::uint64_t room(std::uint64_t limit, std::uint64_t used) { return used >= limit ? 0 : limit - used; }

bool is_xml_space(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The text of one element being read (a <t>, a <v>): pieces are appended
// while its element is open. A text of white space alone counts as none,
// as in a cell that holds nothing.
class ElementText {
 public:
  void open(std::string& into, std::size_t depth) {
    into_ = &into;
    mark_ = into.size();
    depth_ = depth;
  }
  bool is_open() const { return into_ != nullptr; }
  // False when `room` (the bytes the text budget has left) is too small.
  bool append(const ElementPath& path, std::string_view piece, std::uint64_t room) {
    if (!into_ || path.depth() != depth_) return true;
    if (piece.size() > room) return false;
    into_->append(piece);
    return true;
  }
  void close(const ElementPath& path) {
    if (!into_ || path.depth() != depth_) return;
    if (is_xml_space(std::string_view(*into_).substr(mark_))) into_->resize(mark_);
    into_ = nullptr;
  }

 private:
  std::string* into_ = nullptr;
  std::size_t mark_ = 0;
  std::size_t depth_ = 0;
};

// The text of a string item (a shared string's <si>, a cell's <is>): its
// <t>, then the <t> of each of its rich-text runs (phonetic guides left out).
class StringItem {
 public:
  // The item's element starts at `depth`.
  void begin(std::size_t depth) {
    depth_ = depth;
    first_.clear();
    runs_.clear();
    seen_t_ = false;
  }
  std::size_t held() const { return first_.size() + runs_.size(); }
  void start(const ElementPath& path) {
    if (path.depth() == depth_ + 1 && path.name() == "t" && !seen_t_) {
      seen_t_ = true;
      t_.open(first_, path.depth());
    } else if (path.depth() == depth_ + 1 && path.name() == "r") {
      seen_run_t_ = false;
    } else if (path.depth() == depth_ + 2 && path.name(1) == "r" && path.name() == "t" && !seen_run_t_) {
      seen_run_t_ = true;
      t_.open(runs_, path.depth());
    }
  }
  bool text(const ElementPath& path, std::string_view piece, std::uint64_t room) {
    return t_.append(path, piece, room);
  }
  void end(const ElementPath& path) { t_.close(path); }
  // The item's text: its <t>, then its runs' (joined in a buffer of its own).
  std::string_view text() {
    if (runs_.empty()) return first_;
    joined_.assign(first_).append(runs_);
    return joined_;
  }
  // Appends the item's text to the pool.
  TextRef store(TextPool& pool) const {
    TextRef ref = pool.add(first_);
    ref.size += pool.add(runs_).size;
    return ref;
  }

 private:
  std::size_t depth_ = 0;
  std::string first_;
  std::string runs_;
  std::string joined_;
  bool seen_t_ = false;
  bool seen_run_t_ = false;
  ElementText t_;
};

// ---- relationships ----

// "xl/worksheets/../x.xml" → "xl/x.xml"; a leading "/" starts at the root.
std::string resolve_target(std::string_view base_folder, std::string_view target) {
  std::vector<std::string_view> parts;
  auto push_path = [&](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t slash = std::min(path.find('/', start), path.size());
      const std::string_view piece = path.substr(start, slash - start);
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.push_back(piece);
      }
      start = slash + 1;
    }
  };
  if (!target.starts_with('/')) push_path(base_folder);
  push_path(target);
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

bool type_is(std::string_view type, std::string_view kind) {
  return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

struct Relationship {
  std::string type;
  std::string target;  // resolved to a name inside the archive
};

// Hands each relationship of a part's .rels file to `found` (id, type and
// the target resolved against the part's folder); external ones are left out.
class RelationshipsReader final : public PartReader {
 public:
  using Found = std::function<void(std::string_view id, std::string_view type, const std::function<std::string()>&)>;
  RelationshipsReader(std::string folder, Found found) : folder_(std::move(folder)), found_(std::move(found)) {}

  bool start(const ElementPath& path, const char** attributes) override {
    if (!path.is({"Relationships", "Relationship"})) return true;
    if (attribute(attributes, "TargetMode") == "External") return true;
    const std::string_view target = attribute(attributes, "Target");
    found_(attribute(attributes, "Id"), attribute(attributes, "Type"), [&] { return resolve_target(folder_, target); });
    return true;
  }

 private:
  std::string folder_;
  Found found_;
};

// The relationships of the part `part_name` (its .rels file) handed to `found`.
PartOutcome read_relationships(const ZipArchive& archive, std::string_view part_name, Claims& claims,
                               const RelationshipsReader::Found& found) {
  const std::size_t slash = part_name.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : part_name.substr(0, slash));
  const std::string file(slash == std::string_view::npos ? part_name : part_name.substr(slash + 1));
  RelationshipsReader reader(folder, found);
  return read_part(archive, (folder.empty() ? "" : folder + "/") + "_rels/" + file + ".rels", claims, reader);
}

// ---- the sheet list ----

// The sheet to read: the first whose lower-cased name holds one of the
// sheet words, else the first; by its relationship id.
// The sheet to read: the first the caller's choice accepts, else the
// first; by its relationship id.
class WorkbookReader final : public PartReader {
 public:
  explicit WorkbookReader(const XlsxSheetChoice& choose) : choose_(choose) {}

  bool start(const ElementPath& path, const char** attributes) override {
    if (!path.is({"workbook", "sheets", "sheet"})) return true;
    if (!first) first = std::string(relationship_id(attributes));
    if (!named && choose_(attribute(attributes, "name"))) named = std::string(relationship_id(attributes));
    return true;
  }
  std::optional<std::string> first;
  std::optional<std::string> named;

 private:
  const XlsxSheetChoice& choose_;
};

// ---- shared strings ----

class SharedStringsReader final : public PartReader {
 public:
  SharedStringsReader(const XlsxLimits& limits, TextPool& pool, std::vector<TextRef>& strings)
      : limits_(limits), pool_(pool), strings_(strings) {}

  bool start(const ElementPath& path, const char**) override {
    if (path.is({"sst", "si"})) {
      if (strings_.size() >= limits_.shared_strings) return false;
      in_item_ = true;
      item_.begin(path.depth());
    } else if (in_item_) {
      item_.start(path);
    }
    return true;
  }
  bool text(const ElementPath& path, std::string_view piece) override {
    return !in_item_ || item_.text(path, piece, room(limits_.text_bytes, pool_.size() + item_.held()));
  }
  bool end(const ElementPath& path) override {
    if (!in_item_) return true;
    if (path.is({"sst", "si"})) {
      strings_.push_back(item_.store(pool_));
      in_item_ = false;
    } else {
      item_.end(path);
    }
    return true;
  }

 private:
  const XlsxLimits& limits_;
  TextPool& pool_;
  std::vector<TextRef>& strings_;
  StringItem item_;
  bool in_item_ = false;
};

// ---- styles ----

// True when a number format shows a date, a time or a duration: the
// built-in ones, or a format code with a date or time letter outside quoted
// text, escapes and bracketed sections (an elapsed-time [h], [m] or [s]
// counts).
bool is_date_format_code(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      const std::string_view inner = code.substr(i + 1, end - i - 1);
      if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = end;
    } else if (std::string_view("dDmMyYhHsS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool is_builtin_date_format(long long id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Per cell style (index into cellXfs): whether its numbers are dates or times.
class StylesReader final : public PartReader {
 public:
  explicit StylesReader(const XlsxLimits& limits) : limits_(limits) {}

  bool start(const ElementPath& path, const char** attributes) override {
    if (path.is({"styleSheet", "numFmts", "numFmt"})) {
      if (custom_.size() >= limits_.styles) return false;
      custom_[integer_attribute<long long>(attributes, "numFmtId", -1)] =
          is_date_format_code(attribute(attributes, "formatCode"));
    } else if (path.is({"styleSheet", "cellXfs", "xf"})) {
      if (formats_.size() >= limits_.styles) return false;
      formats_.push_back(integer_attribute<long long>(attributes, "numFmtId", 0));
    }
    return true;
  }

  std::vector<bool> date_styles() const {
    std::vector<bool> out;
    out.reserve(formats_.size());
    for (const long long id : formats_) {
      const auto it = custom_.find(id);
      out.push_back(it != custom_.end() ? it->second : is_builtin_date_format(id));
    }
    return out;
  }

 private:
  const XlsxLimits& limits_;
  std::unordered_map<long long, bool> custom_;
  std::vector<long long> formats_;  // each cell format's number format
};

// ---- the sheet ----

// "AB12" → column 28, row 12 (both from 1); false when it is no reference.
bool parse_reference(std::string_view ref, std::uint64_t& column, std::uint64_t& row) {
  std::size_t i = 0;
  column = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    column = column * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    if (column > 1'000'000) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  row = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    row = row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
    if (row > 100'000'000) return false;
  }
  return column > 0 && row > 0;
}

// Hands the sheet's non-empty cells with their positions to a sink, in
// document order, as they are read; nothing of a cell is kept after it.
class SheetReader final : public PartReader {
 public:
  SheetReader(const XlsxLimits& limits, const TextPool& pool, const std::vector<TextRef>& shared_strings,
              const std::vector<bool>& date_styles, XlsxCellSink& sink)
      : limits_(limits), pool_(pool), shared_strings_(shared_strings), date_styles_(date_styles), sink_(sink) {}

  bool start(const ElementPath& path, const char** attributes) override {
    if (path.is({"worksheet", "sheetData", "row"})) {
      const auto r = integer_attribute<std::uint64_t>(attributes, "r", 0);
      row_number_ = r > 0 ? r : row_number_ + 1;
      column_ = 0;
    } else if (path.is({"worksheet", "sheetData", "row", "c"})) {
      if (++cells_read_ > limits_.cells) return false;
      begin_cell(path.depth(), attributes);
    } else if (in_cell_) {
      if (path.depth() == cell_depth_ + 1 && path.name() == "v" && !has_v_) {
        has_v_ = true;
        v_.open(value_, path.depth());
      } else if (path.depth() == cell_depth_ + 1 && path.name() == "is" && !has_is_) {
        has_is_ = true;
        in_is_ = true;
        item_.begin(path.depth());
      } else if (in_is_) {
        item_.start(path);
      }
    }
    return true;
  }

  // A cell's own text (an inline string, the text a formula gave) counts
  // with the shared strings against the text bound; a number, a shared
  // string's index or a truth value is no text and has the bound to itself.
  bool text(const ElementPath& path, std::string_view piece) override {
    if (!in_cell_) return true;
    const bool own_text = type_ == Type::inline_string || type_ == Type::formula_string;
    const std::uint64_t shared = own_text ? pool_.size() : 0;
    return v_.append(path, piece, room(limits_.text_bytes, shared + value_.size())) &&
           (!in_is_ || item_.text(path, piece, room(limits_.text_bytes, shared + item_.held())));
  }

  bool end(const ElementPath& path) override {
    if (!in_cell_) return true;
    if (path.depth() == cell_depth_) return finish_cell();
    if (in_is_ && path.depth() == cell_depth_ + 1 && path.name() == "is") {
      in_is_ = false;
    } else {
      v_.close(path);
      if (in_is_) item_.end(path);
    }
    return true;
  }

 private:
  enum class Type { number, shared, inline_string, formula_string, boolean, other };

  void begin_cell(std::size_t depth, const char** attributes) {
    const std::string_view t = attribute(attributes, "t");
    type_ = t == "inlineStr"       ? Type::inline_string
            : t == "s"             ? Type::shared
            : t == "str"           ? Type::formula_string
            : t == "b"             ? Type::boolean
            : t == "e" || t == "d" ? Type::other  // an error value, or a date written as text
                                   : Type::number;
    style_ = integer_attribute<std::uint64_t>(attributes, "s", 0);
    std::uint64_t ref_column = 0, ref_row = 0;
    if (parse_reference(attribute(attributes, "r"), ref_column, ref_row)) {
      column_ = static_cast<std::uint32_t>(ref_column);
      cell_row_ = ref_row;
    } else {
      cell_row_ = row_number_;
      ++column_;
    }
    in_cell_ = true;
    cell_depth_ = depth;
    has_v_ = has_is_ = in_is_ = false;
    value_.clear();
    item_.begin(depth + 1);
  }

  // Hands the cell on unless it holds nothing.
  bool finish_cell() {
    in_cell_ = false;
    XlsxCell cell;
    cell.row = cell_row_;
    cell.column = column_;
    if (type_ == Type::inline_string) {
      if (!has_is_ || item_.held() == 0) return true;
      cell.kind = XlsxCellKind::text;
      cell.text = item_.text();
    } else if (!has_v_) {
      return true;
    } else if (type_ == Type::shared) {
      const auto index = parse_decimal(value_);
      if (!index || *index < 0 || *index >= static_cast<double>(shared_strings_.size())) return true;
      cell.text = pool_.get(shared_strings_[static_cast<std::size_t>(*index)]);
      if (cell.text.empty()) return true;
      cell.kind = XlsxCellKind::text;
      cell.shared = true;
    } else if (type_ == Type::formula_string) {
      if (value_.empty()) return true;
      cell.kind = XlsxCellKind::text;
      cell.text = value_;
    } else if (type_ == Type::boolean) {
      cell.kind = XlsxCellKind::boolean;
      cell.boolean = value_ == "1";
    } else if (type_ == Type::other) {
      cell.kind = XlsxCellKind::other;
    } else if (const auto number = parse_decimal(trim_unicode(value_))) {
      const bool is_date = style_ < date_styles_.size() && date_styles_[static_cast<std::size_t>(style_)];
      cell.kind = is_date ? XlsxCellKind::other : XlsxCellKind::number;
      cell.number = *number;
    } else {
      cell.kind = XlsxCellKind::other;
    }
    return sink_.cell(cell);
  }

  const XlsxLimits& limits_;
  const TextPool& pool_;
  const std::vector<TextRef>& shared_strings_;
  const std::vector<bool>& date_styles_;
  XlsxCellSink& sink_;
  std::uint64_t cells_read_ = 0;
  std::uint64_t row_number_ = 0;
  // At most a million from a reference, or one more than the row's cell
  // before, which the cell count bounds.
  std::uint32_t column_ = 0;
  // The cell under way.
  bool in_cell_ = false;
  std::size_t cell_depth_ = 0;
  Type type_ = Type::number;
  std::uint64_t style_ = 0;
  std::uint64_t cell_row_ = 0;
  bool has_v_ = false;
  bool has_is_ = false;
  bool in_is_ = false;
  std::string value_;  // the text of its <v>
  ElementText v_;
  StringItem item_;  // its inline string
};

// Room for as many items as `part` could hold (each takes at least
// `item_bytes` of its XML), up to `bound`. Memory reserved is not touched
// until it is filled, and a list that never has to grow is never copied:
// a sheet at the cell bound costs its cells' bytes once.
template <class T>
void reserve_for(std::vector<T>& items, const ZipEntry* part, std::uint64_t bound, std::uint64_t item_bytes) {
  if (part) items.reserve(static_cast<std::size_t>(std::min(bound, part->uncompressed_size / item_bytes)));
}

}  // namespace

bool read_xlsx_sheet(std::string_view bytes, const XlsxLimits& limits, const XlsxSheetChoice& choose,
                     XlsxCellSink& sink) {
  auto archive = ZipArchive::open(std::make_unique<MemoryZipSource>(bytes), limits.parts);
  if (!archive) return false;
  Claims claims{limits};

  std::string workbook_name = "xl/workbook.xml";
  std::optional<std::string> office_document;
  const auto package_relationships = read_relationships(
      *archive, "", claims, [&](std::string_view, std::string_view type, const std::function<std::string()>& target) {
        if (type_is(type, "officeDocument")) office_document = target();
      });
  if (package_relationships == PartOutcome::past_limit) return false;
  if (package_relationships == PartOutcome::read && office_document) workbook_name = *office_document;
  WorkbookReader sheets(choose);
  if (read_part(*archive, workbook_name, claims, sheets) != PartOutcome::read || !sheets.first) return false;
  const std::string chosen = sheets.named ? *sheets.named : *sheets.first;

  std::optional<Relationship> sheet_relationship;
  std::optional<std::string> shared_strings_name, styles_name;
  const auto workbook_relationships =
      read_relationships(*archive, workbook_name, claims,
                         [&](std::string_view id, std::string_view type, const std::function<std::string()>& target) {
                           if (id == chosen) sheet_relationship = Relationship{std::string(type), target()};
                           if (!shared_strings_name && type_is(type, "sharedStrings")) shared_strings_name = target();
                           if (!styles_name && type_is(type, "styles")) styles_name = target();
                         });
  if (workbook_relationships != PartOutcome::read) return false;
  if (!sheet_relationship || !type_is(sheet_relationship->type, "worksheet")) return false;

  TextPool pool;
  std::vector<TextRef> shared_strings;
  if (shared_strings_name) {
    reserve_for(shared_strings, find_part(*archive, *shared_strings_name), limits.shared_strings, 5);  // "<si/>"
    SharedStringsReader reader(limits, pool, shared_strings);
    const auto outcome = read_part(*archive, *shared_strings_name, claims, reader);
    if (outcome == PartOutcome::past_limit) return false;
    if (outcome == PartOutcome::unusable) {
      shared_strings.clear();
      pool.clear();
    }
  }
  std::vector<bool> date_styles;
  if (styles_name) {
    StylesReader reader(limits);
    const auto outcome = read_part(*archive, *styles_name, claims, reader);
    if (outcome == PartOutcome::past_limit) return false;
    if (outcome == PartOutcome::read) date_styles = reader.date_styles();
  }

  // Every reading of the sheet is counted from where the first began: a
  // reading of the same part again claims nothing new.
  for (;;) {
    Claims counted = claims;
    SheetReader sheet(limits, pool, shared_strings, date_styles, sink);
    if (read_part(*archive, sheet_relationship->target, counted, sheet) != PartOutcome::read) return false;
    const XlsxCellSink::Then then = sink.sheet_end();
    if (then != XlsxCellSink::Then::read_again) return then == XlsxCellSink::Then::done;
  }
}

}  // namespace tessavon::importexport
