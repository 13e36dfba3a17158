/*
 * Turns numbers and text into the form the PDF reports print and breaks text into lines by
 * measured Helvetica width. Both writers pass their text through `report_text` first and then
 * `wrap_to_width`, so the widths are measured on the characters that are drawn. `wrap_to_width`
 * fills lines word by word and hands a word too wide for a line to `break_word`.
 */
#include "importexport/report_text.h"

#include "core/text.h"
#include "importexport/formats/pdf_font_metrics.h"

namespace tessavon::importexport {

namespace {

double width_of(std::string_view text, double size_pt, bool bold) {
  return text_width_mm(text, size_pt, bold ? StandardFont::helvetica_bold : StandardFont::helvetica);
}

// The position just after the last "/" or "-" of `piece` that leaves
// something before it, or 0: where a too wide word breaks best.
std::size_t last_break(std::string_view piece) {
  // "ab/cd" gives 3, so "ab/" ends the line. "ab/" alone gives 0, because a cut at its end would
  // carry nothing over to the next line.
  const std::size_t at = piece.find_last_of("/-");
  return at == std::string_view::npos || at + 1 >= piece.size() ? 0 : at + 1;
}

// Appends the pieces of a word too wide for a line, each as wide as fits:
// after a "/" or "-" where the piece has one, else between characters (one
// character at least, so the loop always ends).
void break_word(std::string_view word, double size_pt, bool bold, double width_mm, std::vector<std::string>& lines) {
  std::string piece;
  for (std::size_t i = 0; i < word.size();) {
    const std::size_t start = i;
    next_code_point(word, i);
    const std::string_view ch = word.substr(start, i - start);
    if (!piece.empty() && width_of(piece + std::string(ch), size_pt, bold) > width_mm) {
      // If "ab/cdef" is full when "g" comes, "ab/" becomes a line and "cdef" stays in `piece`. The
      // rest is measured again with "g", since it can still be too wide; then it becomes a line
      // too.
      const std::size_t cut = last_break(piece);
      if (cut > 0) {
        lines.push_back(piece.substr(0, cut));
        piece.erase(0, cut);
      }
      if (cut == 0 || width_of(piece + std::string(ch), size_pt, bold) > width_mm) {
        lines.push_back(std::move(piece));
        piece.clear();
      }
    }
    piece += ch;
  }
  if (!piece.empty()) lines.push_back(std::move(piece));
}

}  // namespace

std::string format_de(double value, int decimals) { return german_decimal(format_fixed(value, decimals)); }

std::string report_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const int c = next_code_point(text, i);
    // U+2082 lies 2 above 0x2080 and becomes '2'. Other code points keep their bytes.
    if (c >= 0x2080 && c <= 0x2089) {
      out.push_back(static_cast<char>('0' + (c - 0x2080)));
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::vector<std::string> wrap_to_width(std::string_view text, double size_pt, bool bold, double width_mm) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Runs of blanks give empty words and so collapse to one blank between words.
    if (word.empty()) continue;
    const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (width_of(candidate, size_pt, bold) <= width_mm) {
      line = candidate;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    if (width_of(word, size_pt, bold) <= width_mm) {
      line = std::string(word);
    } else {
      break_word(word, size_pt, bold, width_mm, lines);
      // The word's last piece may take more words after it.
      line = std::move(lines.back());
      lines.pop_back();
    }
  }
  // Empty or blank text still gives one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

void write_wrapped(ReportPage& page, std::string_view text, double size_pt, bool bold, float threshold_mm) {
  const auto lines = wrap_to_width(report_text(text), size_pt, bold, kReportLineWidthMm);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first line is written without a break test; a caller that needs one makes it beforehand.
    if (i > 0) page.break_below(threshold_mm);
    page.write_line(lines[i], size_pt, bold);
  }
}

// No page break is tested here, so the caller must leave room below `y_mm`; the returned count
// tells how far the text reached.
std::size_t write_wrapped_at(ReportPage& page, std::string_view text, double size_pt, double x_mm, float y_mm,
                             double width_mm, bool bold) {
  const auto lines = wrap_to_width(report_text(text), size_pt, bold, width_mm);
  for (const auto& line : lines) {
    page.write_at(line, size_pt, x_mm, y_mm, bold);
    y_mm -= line_advance_mm(size_pt);
  }
  return lines.size();
}

}  // namespace tessavon::importexport
