#include "importexport/formats/pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/text.h"

namespace tessavon::importexport {

namespace {

// A4 in points, 210 x 297 mm at 72/25.4.
constexpr std::string_view kMediaBox = "[0 0 595.2756 841.8898]";

// The characters Windows-1252 places at 0x80..0x9F (0 where it has none).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int win_ansi_byte(int c) {
  if (c >= 0x20 && c <= 0x7E) return c;
  if (c >= 0xA0 && c <= 0xFF) return c;
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] != 0 && static_cast<int>(kCp1252High[i]) == c) return 0x80 + i;
  }
  return -1;
}

// Coordinates and sizes: rounded to five decimals, trailing zeros dropped.
// Written by hand: reports put tens of thousands of numbers on their pages.
void append_number(std::string& out, double value) {
  long long scaled = std::llround(value * 100000.0);
  if (scaled < 0) {
    out += '-';
    scaled = -scaled;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, scaled / 100000);
  out.append(buf, res.ptr);
  long long frac = scaled % 100000;
  if (frac == 0) return;
  char digits[5];
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  int len = 5;
  while (digits[len - 1] == '0') --len;
  out += '.';
  out.append(digits, static_cast<size_t>(len));
}

// "x y" of a point given in mm, in points.
void append_point(std::string& out, double x_mm, double y_mm) {
  append_number(out, x_mm * kPointsPerMm);
  out += ' ';
  append_number(out, y_mm * kPointsPerMm);
}

// Appends raw bytes as the inside of a PDF literal string.
void append_escaped(std::string& out, std::string_view bytes) {
  for (const char ch : bytes) {
    switch (ch) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += ch;
    }
  }
}

// Appends the UTF-8 text in WinAnsiEncoding as the inside of a PDF literal
// string: what encode_win_ansi and append_escaped give one after the other,
// with the printable ASCII that most report text is made of copied in runs.
void append_win_ansi_escaped(std::string& out, std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t run = i;
    while (run < utf8.size()) {
      const auto c = static_cast<unsigned char>(utf8[run]);
      if (c < 0x20 || c > 0x7E || c == '(' || c == ')' || c == '\\') break;
      ++run;
    }
    out.append(utf8.data() + i, run - i);
    i = run;
    if (i >= utf8.size()) break;
    const int c = next_code_point(utf8, i);
    const int b = c < 0 ? -1 : win_ansi_byte(c);
    if (b < 0) continue;
    const char ch = static_cast<char>(b);
    switch (ch) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += ch;
    }
  }
}

// A PDF literal string of raw bytes.
std::string literal_string(std::string_view bytes) {
  std::string out = "(";
  append_escaped(out, bytes);
  out += ')';
  return out;
}

// A PDF text string (title, layer names): ASCII as a literal string, anything
// else as UTF-16BE with its byte-order mark, so every character survives.
std::string text_string(std::string_view utf8) {
  bool ascii = true;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) ascii = false;
  }
  if (ascii) return literal_string(utf8);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  const auto unit = [&](unsigned u) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 0xF]);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    int c = next_code_point(utf8, i);
    if (c < 0) c = 0xFFFD;
    if (c >= 0x10000) {
      const unsigned v = static_cast<unsigned>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<unsigned>(c));
    }
  }
  out += '>';
  return out;
}

std::string_view base_font_name(StandardFont font) {
  return font == StandardFont::helvetica ? "Helvetica" : "Helvetica-Bold";
}

constexpr std::string_view kCompressionFailed = "PDF konnte nicht geschrieben werden (Komprimierung fehlgeschlagen).";

// Flate-compresses one page's stream after another with one zlib state:
// reset between pages rather than made anew, since setting up zlib's tables
// for every page cost more than compressing a page of text. A reset stream
// writes the same bytes as a new one.
class PageCompressor {
 public:
  PageCompressor() { ready_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK; }
  PageCompressor(const PageCompressor&) = delete;
  PageCompressor& operator=(const PageCompressor&) = delete;
  ~PageCompressor() {
    if (ready_) deflateEnd(&z_);
  }

  // The pieces compressed as one stream; none when zlib fails.
  std::optional<std::string> pack(std::initializer_list<std::string_view> pieces) {
    if (!ready_ || (used_ && deflateReset(&z_) != Z_OK)) return std::nullopt;
    used_ = true;
    std::size_t size = 0;
    for (const auto piece : pieces) size += piece.size();
    std::string out(deflateBound(&z_, static_cast<uLong>(size)), '\0');
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    std::size_t left = pieces.size();
    for (const auto piece : pieces) {
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      z_.avail_in = static_cast<uInt>(piece.size());
      const bool last = --left == 0;
      const int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      if (last ? rc != Z_STREAM_END : (rc != Z_OK && rc != Z_BUF_ERROR)) return std::nullopt;
      if (z_.avail_in != 0) return std::nullopt;
    }
    out.resize(z_.total_out);
    return out;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool used_ = false;
};

constexpr std::string_view kLayerBegin = "/OC /OC1 BDC\n";
constexpr std::string_view kLayerEnd = "EMC\n";

// A helper thread starts for every this many pages left behind.
constexpr std::size_t kPagesPerThread = 16;
// While the document is filled, this many helpers at most: compressing a
// page takes about as long as writing two or three, and more helpers would
// take the cores (and their second hardware threads) the filling thread
// runs on. The rest when it is finished.
constexpr std::size_t kHelpersWhileFilling = 3;

}  // namespace

// The pages of a document, and the helper threads that compress the pages
// left behind while the current one is written. Only the filling thread
// adds pages and writes the current (last) page; a page before it is never
// written again until `finish`, so a helper packs it outside the lock.
class PdfDocument::Pages {
 public:
  struct Page {
    std::string layer_name;
    std::string content;                          // uncompressed operators, without the layer wrapper
    std::string packed;                           // the compressed stream with its layer wrapper
    std::size_t packed_from = std::string::npos;  // content size `packed` was made from
  };

  Pages() = default;
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  ~Pages() {
    {
      std::lock_guard lock(mutex_);
      next_ = left_behind_;  // nothing more to pack for nobody
      closing_ = true;
    }
    wake_.notify_all();
    helpers_.clear();
  }

  std::size_t size() const { return pages_.size(); }
  Page& current() { return *pages_.back(); }
  const Page& operator[](std::size_t i) const { return *pages_[i]; }

  void add(std::string_view layer_name) {
    auto page = std::make_unique<Page>();
    page->layer_name = std::string(layer_name);
    const std::size_t left_behind = pages_.size();
    // The helpers hear of pages left behind a batch at a time.
    const bool batch = left_behind > 0 && left_behind % kPagesPerThread == 0;
    {
      std::lock_guard lock(mutex_);
      if (batch) left_behind_ = left_behind;
      pages_.push_back(std::move(page));
    }
    if (!batch) return;
    wake_.notify_all();
    start_helpers(std::min(left_behind / kPagesPerThread, kHelpersWhileFilling));
  }

  // Every page packed: the filling thread packs what the helpers have not
  // taken, beside as many helpers as there are cores, then waits for them.
  // False when zlib failed.
  bool finish() {
    std::size_t left = 0;
    {
      std::lock_guard lock(mutex_);
      left_behind_ = pages_.size();
      closing_ = true;
      left = left_behind_ - next_;
    }
    wake_.notify_all();
    start_helpers(std::min(left / kPagesPerThread, cores_ - 1));
    pack_pages();
    helpers_.clear();  // joins
    closing_ = false;
    // A page written to after it was packed (text added after an earlier
    // serialize) is packed again.
    PageCompressor compressor;
    for (auto& page : pages_) {
      if (page->packed_from == page->content.size()) continue;
      if (!pack(compressor, *page)) return false;
    }
    std::lock_guard lock(mutex_);
    return !failed_;
  }

 private:
  void start_helpers(std::size_t wanted) {
    while (helpers_.size() < wanted && !refused_) {
      try {
        helpers_.emplace_back([this] { pack_pages(); });
      } catch (const std::system_error&) {
        refused_ = true;  // a thread the system refuses leaves its share to the others
      }
    }
  }

  static bool pack(PageCompressor& compressor, Page& page) {
    auto packed = compressor.pack({kLayerBegin, page.content, kLayerEnd});
    if (!packed) return false;
    page.packed = std::move(*packed);
    page.packed_from = page.content.size();
    return true;
  }

  // Packs pages left behind until there are none and the document is
  // finishing.
  void pack_pages() {
    PageCompressor compressor;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return next_ < left_behind_ || closing_; });
      if (next_ >= left_behind_) return;  // finishing, nothing left
      Page& page = *pages_[next_++];
      lock.unlock();
      const bool ok = pack(compressor, page);
      lock.lock();
      if (!ok) failed_ = true;
    }
  }

  std::vector<std::unique_ptr<Page>> pages_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t left_behind_ = 0;  // pages before this index are no longer written (guarded)
  std::size_t next_ = 0;         // the next page to pack (guarded)
  bool closing_ = false;         // guarded
  bool failed_ = false;          // guarded
  bool refused_ = false;
  const std::size_t cores_ = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::jthread> helpers_;
};

namespace {

// Collects numbered objects and writes the file with its cross-reference
// table.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::size_t reserve) {
    out_.reserve(reserve);
    out_ = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  }

  void object(std::size_t number, std::string_view body) { object(number, {body}); }

  // An object whose body is the pieces one after another.
  void object(std::size_t number, std::initializer_list<std::string_view> body) {
    if (offsets_.size() < number + 1) offsets_.resize(number + 1, 0);
    offsets_[number] = out_.size();
    out_ += std::to_string(number) + " 0 obj\n";
    for (const auto piece : body) out_ += piece;
    out_ += "\nendobj\n";
  }

  std::string finish(std::size_t root, std::size_t info) {
    const std::size_t xref = out_.size();
    out_ += "xref\n0 " + std::to_string(offsets_.size()) + "\n";
    out_ += "0000000000 65535 f \n";
    char entry[32];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets_[i]);
      out_ += entry;
    }
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) + " 0 R /Info " +
            std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::move(out_);
  }

 private:
  std::string out_;
  std::vector<std::size_t> offsets_;
};

std::string ref(std::size_t n) { return std::to_string(n) + " 0 R"; }

}  // namespace

PdfDocument::PdfDocument(std::string title) : title_(std::move(title)), pages_(std::make_unique<Pages>()) {
  pages_->add(kFirstLayerName);
}

PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::size_t PdfDocument::page_count() const { return pages_->size(); }

Result<PdfFont> PdfDocument::add_font(StandardFont font) {
  fonts_.push_back(font);
  return PdfFont{fonts_.size() - 1};
}

void PdfDocument::add_page(std::string_view layer_name) { pages_->add(layer_name); }

void PdfDocument::text(std::string_view utf8, double size_pt, double x_mm, double y_mm, PdfFont font) {
  std::string& c = pages_->current().content;
  // A report writes line after line in one font and size at one x: their
  // operators are formatted once and copied.
  if (!text_prefix_ || text_prefix_->font != font.index || text_prefix_->size_pt != size_pt) {
    TextPrefix prefix{font.index, size_pt, "BT\n/F"};
    append_number(prefix.text, static_cast<double>(font.index + 1));
    prefix.text += ' ';
    append_number(prefix.text, size_pt);
    prefix.text += " Tf\n";
    text_prefix_ = std::move(prefix);
  }
  c += text_prefix_->text;
  if (!text_x_ || text_x_->x_mm != x_mm) {
    TextX x{x_mm, {}};
    append_number(x.text, x_mm * kPointsPerMm);
    x.text += ' ';
    text_x_ = std::move(x);
  }
  c += text_x_->text;
  append_number(c, y_mm * kPointsPerMm);
  c += " Td\n(";
  append_win_ansi_escaped(c, utf8);
  c += ") Tj\nET\n";
}

void PdfDocument::line(double x1_mm, double y1_mm, double x2_mm, double y2_mm) {
  std::string& c = pages_->current().content;
  append_point(c, x1_mm, y1_mm);
  c += " m\n";
  append_point(c, x2_mm, y2_mm);
  c += " l\nS\n";
}

Result<std::string> PdfDocument::serialize() const {
  // Objects: 1 catalog, 2 page tree, 3 info, then the fonts, then per page
  // its page object, content stream and layer.
  constexpr std::size_t kCatalog = 1, kPages = 2, kInfo = 3;
  const std::size_t first_font = 4;
  const std::size_t first_page = first_font + fonts_.size();
  const auto page_obj = [&](std::size_t i) { return first_page + 3 * i; };

  if (!pages_->finish()) return fail(std::string(kCompressionFailed));
  const Pages& pages = *pages_;
  std::size_t packed_bytes = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) packed_bytes += pages[i].packed.size();
  // The streams and about what each page's three objects take besides.
  ObjectWriter w(packed_bytes + pages.size() * 400 + 4096);
  std::string layers;
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i) {
      layers += ' ';
      kids += ' ';
    }
    layers += ref(page_obj(i) + 2);
    kids += ref(page_obj(i));
  }
  w.object(kCatalog, "<< /Type /Catalog /Pages " + ref(kPages) + " /OCProperties << /OCGs [" + layers +
                         "] /D << /Order [" + layers + "] >> >> >>");
  w.object(kPages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  w.object(kInfo, "<< /Title " + text_string(title_) + " /Producer (Tessavon) >>");

  std::string font_resources;
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    w.object(first_font + i, "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(base_font_name(fonts_[i])) +
                                 " /Encoding /WinAnsiEncoding >>");
    font_resources += " /F" + std::to_string(i + 1) + " " + ref(first_font + i);
  }

  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::size_t page = page_obj(i), content = page + 1, layer = page + 2;
    w.object(page, "<< /Type /Page /Parent " + ref(kPages) + " /MediaBox " + std::string(kMediaBox) +
                       " /Resources << /Font <<" + font_resources + " >> /Properties << /OC1 " + ref(layer) +
                       " >> >> /Contents " + ref(content) + " >>");
    const std::string& stream = pages[i].packed;
    w.object(content, {"<< /Length ", std::to_string(stream.size()), " /Filter /FlateDecode >>\nstream\n", stream,
                       "\nendstream"});
    w.object(layer, "<< /Type /OCG /Name " + text_string(pages[i].layer_name) + " >>");
  }
  return w.finish(kCatalog, kInfo);
}

std::string encode_win_ansi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const int c = next_code_point(utf8, i);
    const int b = c < 0 ? -1 : win_ansi_byte(c);
    if (b >= 0) out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string format_fixed(double value, int decimals) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "";
  return std::string(buf, res.ptr);
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
  if (count_code_points(text) <= n) return std::string(text);
  return truncate_chars(text, n == 0 ? 0 : n - 1) + "\xE2\x80\xA6";
}

Result<PdfFonts> add_report_fonts(PdfDocument& doc) {
  auto regular = doc.add_font(StandardFont::helvetica);
  if (!regular) return fail(std::move(regular.error()));
  auto bold = doc.add_font(StandardFont::helvetica_bold);
  if (!bold) return fail(std::move(bold.error()));
  return PdfFonts{*regular, *bold};
}

float line_advance_mm(double size_pt) { return static_cast<float>(size_pt * 0.55); }

void ReportPage::new_page() {
  doc_.add_page(layer_name_);
  y_ = kPageTopMm;
}

bool ReportPage::break_below(float threshold_mm) {
  if (!(y_ < threshold_mm)) return false;
  new_page();
  return true;
}

void ReportPage::write_line(std::string_view utf8, double size_pt, bool bold) {
  write_at(utf8, size_pt, kLeftMarginMm, y_, bold);
  y_ -= line_advance_mm(size_pt);
}

void ReportPage::write_at(std::string_view utf8, double size_pt, double x_mm, float y_mm, bool bold) {
  doc_.text(utf8, size_pt, x_mm, y_mm, bold ? fonts_.bold : fonts_.regular);
}

void ReportPage::rule(float y_mm) { doc_.line(kLeftMarginMm, y_mm, kRuleEndMm, y_mm); }

}  // namespace tessavon::importexport
