// A small PDF writer for the program's reports, and the page model they
// share.
//
// What it writes: A4 portrait pages (595.2756 x 841.8898 pt), the standard
// fonts Helvetica and Helvetica-Bold (not embedded) in WinAnsiEncoding,
// single-line texts, straight lines, a document title, and exactly one named
// optional-content layer per page (the catalog lists them all; each page's
// content is wrapped in its layer's marked-content sequence). Content
// streams are Flate-compressed. Nothing depends on the clock or on memory
// addresses, so identical input gives byte-identical files.
//
// Coordinates are millimetres from the lower-left corner; a text position is
// the start of its baseline. Texts are UTF-8; a character WinAnsiEncoding
// lacks (and any control character) is left out, the rest written as is.
// Texts are never measured, wrapped or clipped.
//
// `ReportPage` is the page model of the reports: a line position in mm
// (single precision, as the layouts are specified) that moves down by
// 0.55 x the font size per line, resets to 280 mm on a new page, and a page
// break below a threshold.
//
// A document lives for one report call and is filled on one thread. While
// a long document is filled, a few helper threads of its own compress the
// pages left behind; `serialize` shares out the rest among as many helpers
// as there are cores, waits for them all and writes the file. The bytes do
// not depend on which thread packed which page.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessavon::importexport {

inline constexpr double kPointsPerMm = 2.834646;
// What the reports put between the parts of one line.
inline constexpr std::string_view kPartSeparator = " · ";
inline constexpr std::string_view kFirstLayerName = "Layer 1";

// A font added to a document: its resource name is "F{index + 1}".
struct PdfFont {
  std::size_t index = 0;
};

enum class StandardFont { helvetica, helvetica_bold };

class PdfDocument {
 public:
  // The document and its first page, whose layer is "Layer 1"; that page is
  // current.
  explicit PdfDocument(std::string title);
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  // Adds one of the standard fonts. It never fails for them; the result
  // type leaves room for fonts that can.
  Result<PdfFont> add_font(StandardFont font);

  // Adds an A4 page with its own layer named `layer_name` and makes it
  // current.
  void add_page(std::string_view layer_name);

  // One line of text on the current page.
  void text(std::string_view utf8, double size_pt, double x_mm, double y_mm, PdfFont font);

  // An open straight stroke between two points on the current page.
  void line(double x1_mm, double y1_mm, double x2_mm, double y2_mm);

  std::size_t page_count() const;

  // The whole file. Error: the compressor's failure text.
  Result<std::string> serialize() const;

 private:
  class Pages;  // the pages and the helpers that compress them

  // The operators of the last text's font and size, and of its x.
  struct TextPrefix {
    std::size_t font = 0;
    double size_pt = 0;
    std::string text;
  };
  struct TextX {
    double x_mm = 0;
    std::string text;
  };

  std::string title_;
  std::vector<StandardFont> fonts_;
  std::unique_ptr<Pages> pages_;
  std::optional<TextPrefix> text_prefix_;
  std::optional<TextX> text_x_;
};

// The UTF-8 text in WinAnsiEncoding (Windows-1252 bytes); characters that
// encoding lacks, invalid bytes and control characters are dropped.
std::string encode_win_ansi(std::string_view utf8);

// `value` with exactly `decimals` digits after the point, rounded to the
// nearest on the exact binary value, an exact tie to the even digit
// (72.25 -> "72.2", 80 -> "80.0" with one decimal).
std::string format_fixed(double value, int decimals);

// The first n - 1 characters (Unicode scalar values) followed by "…" when
// the text has more than n characters, else the text; n = 0 gives "…".
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);

// The two fonts of every report, regular first.
struct PdfFonts {
  PdfFont regular;
  PdfFont bold;
};

// Adds Helvetica, then Helvetica-Bold.
Result<PdfFonts> add_report_fonts(PdfDocument& doc);

inline constexpr float kPageTopMm = 280.0f;
inline constexpr double kLeftMarginMm = 15.0;
inline constexpr double kRuleEndMm = 200.0;

// The line position of a report and its page breaks. Pages added by a break
// get `layer_name`.
class ReportPage {
 public:
  ReportPage(PdfDocument& doc, PdfFonts fonts, std::string layer_name)
      : doc_(doc), fonts_(fonts), layer_name_(std::move(layer_name)) {}

  float y() const { return y_; }
  void set_y(float y) { y_ = y; }
  void move_down(float mm) { y_ -= mm; }
  PdfDocument& doc() { return doc_; }
  const PdfFonts& fonts() const { return fonts_; }

  // A new page with the report's layer; the line position goes to the top.
  void new_page();
  // The break test made before a line: below `threshold_mm` (strictly) a
  // new page starts. True when it did.
  bool break_below(float threshold_mm);

  // A line at x = 15 mm and the current position, which then moves down
  // by 0.55 x `size_pt`.
  void write_line(std::string_view utf8, double size_pt, bool bold);
  // The same at any x without moving the position.
  void write_at(std::string_view utf8, double size_pt, double x_mm, float y_mm, bool bold);
  // A rule from 15 to 200 mm at `y_mm`.
  void rule(float y_mm);

 private:
  PdfDocument& doc_;
  PdfFonts fonts_;
  std::string layer_name_;
  float y_ = kPageTopMm;
};

// The advance of a line of `size_pt` points: 0.55 mm per point.
float line_advance_mm(double size_pt);

}  // namespace tessavon::importexport
