// Reading a report back with the outside PDF tools: pdfinfo (pages, title,
// size), pdftotext (layout and raw text), pdffonts, `qpdf --check`, `qpdf
// --json` (each page's layer and fonts) and the texts and lines of every
// page with their positions in mm, taken from qpdf's uncompressed form.
#pragma once

#include <gtest/gtest.h>

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace tessavon::testing {

// Writes a finished PDF into a `TempDir`, runs the command-line readers on it and gathers their
// findings in one `PdfReadback`, which tests then query by word, text or page. The fonts are read
// from qpdf's JSON before the page contents, because each drawn text looks up there whether its
// font is bold. The contents are cut into tokens, and a small interpreter turns the text and line
// operators into records. Positions end up in mm with y growing upwards; font sizes stay as the
// stream gives them.
struct PdfText {
  int page = 0;  // from 1
  bool bold = false;
  double size = 0;
  double x_mm = 0;
  double y_mm = 0;
  std::string text;  // UTF-8
};

// A word as pdftotext finds it, with its box in mm from the page's lower
// left corner (the viewer's own font metrics, not the writer's).
struct PdfWord {
  int page = 0;
  double x_min_mm = 0, x_max_mm = 0, y_min_mm = 0, y_max_mm = 0;
  std::string text;  // UTF-8
};

// One straight stroke, from the point of an `m` operator to that of the `l` after it, in mm like
// the texts.
struct PdfLine {
  int page = 0;
  double x1_mm = 0, y1_mm = 0, x2_mm = 0, y2_mm = 0;
};

struct PdfReadback {
  int pages = 0;
  std::string title;
  std::string page_size;  // as pdfinfo prints it
  std::string fonts;      // pdffonts' table
  std::string check;      // qpdf --check output
  // Needs both exit code 0 and qpdf's own sentence that it found no errors; `check` holds the
  // output to show when this is false.
  bool check_ok = false;
  std::vector<std::string> layers;  // per page, from the page's /Properties
  // Names from the catalog's /OCGs, in its order; unlike `layers`, not tied to pages.
  std::vector<std::string> catalog_layers;
  std::string layout;  // pdftotext -layout
  std::string raw;     // pdftotext -raw
  std::vector<PdfText> texts;
  std::vector<PdfLine> lines;
  std::vector<PdfWord> words;  // pdftotext -bbox
  double page_width_mm = 0;    // of the first page, as pdftotext -bbox gives it
  double page_height_mm = 0;

  // Every word equal to `text`.
  std::vector<PdfWord> words_equal(const std::string& text) const {
    std::vector<PdfWord> out;
    for (const auto& w : words)
      if (w.text == text) out.push_back(w);
    return out;
  }

  std::vector<PdfText> on_page(int page) const {
    std::vector<PdfText> out;
    for (const auto& t : texts)
      if (t.page == page) out.push_back(t);
    return out;
  }
  // The first text equal to `text`, or null.
  const PdfText* find(const std::string& text) const {
    // The pointer leads into `texts`, so it holds only while this object lives and `texts` is not
    // changed.
    for (const auto& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.text);
    return out;
  }
};

namespace pdf_detail {

// Gives the exit code and the output, with stderr mixed in so that a tool's complaint shows up in
// the text. The code is -1 if the pipe could not be opened or the command did not exit normally.
inline std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string cp1252_to_utf8(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  // A CP1252 character takes at most three bytes in UTF-8 (the euro sign, 0x80, becomes E2 82 AC),
  // so four per byte is enough room; what iconv left unused is cut off below.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* o = out.data();
  size_t out_left = out.size();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// Takes the rest of the line after the first "key:" without its leading blanks: "Pages:
// 3" gives "3" for "Pages". A missing key gives an empty string.
inline std::string info_field(const std::string& info, const std::string& key) {
  const auto at = info.find(key + ":");
  if (at == std::string::npos) return "";
  auto begin = info.find_first_not_of(' ', at + key.size() + 1);
  return info.substr(begin, info.find('\n', begin) - begin);
}

// qpdf's JSON form of a string value ("u:text").
inline std::string json_string(const SortedJson& v) {
  // Values without the prefix come back unchanged, which lets the same helper read an object
  // reference such as "1 0 R".
  const auto s = v.get<std::string>();
  return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
}

// Tokens of a content stream: operands and operators; strings as their
// raw bytes, prefixed by "(".
inline std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '%') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '(') {
      // The leading "(" marks the token as a string, so that a drawn text "Tj" is kept as "(Tj"
      // and not taken for the operator.
      std::string str = "(";
      int depth = 1;
      ++i;
      while (i < s.size() && depth > 0) {
        char ch = s[i++];
        if (ch == '\\') {
          char e = s[i++];
          if (e == 'n')
            str += '\n';
          else if (e == 'r')
            str += '\r';
          else if (e == 't')
            str += '\t';
          else if (e >= '0' && e <= '7') {
            int v = e - '0';
            // An octal escape has one to three digits: \344 gives 3, then 28, then 228, the CP1252
            // byte for "ä".
            for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) v = v * 8 + (s[i++] - '0');
            str += static_cast<char>(v);
          } else
            str += e;
        } else if (ch == '(') {
          // Balanced inner parentheses belong to the text; only the one that brings `depth` back
          // to 0 ends the string and is left out.
          ++depth;
          str += ch;
        } else if (ch == ')') {
          if (--depth > 0) str += ch;
        } else {
          str += ch;
        }
      }
      out.push_back(str);
    } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
      // Hex strings get the same "(" form as literal ones, so the reader of the tokens need not
      // tell them apart: <E4> becomes "(" and the byte 0xE4.
      std::string str = "(";
      ++i;
      std::string hex;
      while (i < s.size() && s[i] != '>') hex += s[i++];
      ++i;
      for (size_t k = 0; k + 1 < hex.size(); k += 2) str += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
      out.push_back(str);
    } else {
      size_t j = i;
      // A slash ends a token unless it starts it, so "/F1/F2" gives two names.
      while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '(' && s[j] != '<' &&
             (j == i || s[j] != '/'))
        ++j;
      out.push_back(s.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

}  // namespace pdf_detail

// Writes `bytes` to a file and reads it back with the tools.
inline PdfReadback read_back_pdf(const std::string& bytes) {
  using namespace pdf_detail;
  // Points per mm: dividing by it turns 595.28 points into 210 mm.
  constexpr double kMm = 72.0 / 25.4;
  TempDir dir;
  const auto file = (dir / "report.pdf").string();
  write_file(file, bytes);
  PdfReadback r;

  const auto info = run("pdfinfo '" + file + "'").second;
  r.pages = std::atoi(info_field(info, "Pages").c_str());
  r.title = info_field(info, "Title");
  r.page_size = info_field(info, "Page size");
  r.fonts = run("pdffonts '" + file + "'").second;
  const auto check = run("qpdf --check '" + file + "'");
  r.check = check.second;
  r.check_ok = check.first == 0 && check.second.find("No syntax or stream encoding errors") != std::string::npos;
  r.layout = run("pdftotext -layout '" + file + "' -").second;
  r.raw = run("pdftotext -raw '" + file + "' -").second;

  // Words with their boxes: pdftotext -bbox writes XHTML, top-down points.
  {
    const std::string html = run("pdftotext -bbox '" + file + "' -").second;
    const auto attr = [](const std::string& tag, const std::string& name) {
      const auto at = tag.find(name + "=\"");
      return at == std::string::npos ? 0.0 : std::atof(tag.c_str() + at + name.size() + 2);
    };
    const auto unescape = [](std::string t) {
      const std::pair<std::string, std::string> entities[] = {
          {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
      // "&amp;" must come last: "&amp;lt;" then becomes "&lt;", whereas with "&amp;" first it
      // would be unescaped twice, to "<".
      for (const auto& [from, to] : entities) {
        for (size_t at = 0; (at = t.find(from, at)) != std::string::npos; at += to.size())
          t.replace(at, from.size(), to);
      }
      return t;
    };
    int page = 0;
    double height = 0;
    for (size_t at = 0; (at = html.find('<', at)) != std::string::npos;) {
      const auto close = html.find('>', at);
      const std::string tag = html.substr(at, close - at + 1);
      if (tag.rfind("<page ", 0) == 0) {
        ++page;
        height = attr(tag, "height");
        if (page == 1) {
          r.page_width_mm = attr(tag, "width") / kMm;
          r.page_height_mm = height / kMm;
        }
      } else if (tag.rfind("<word ", 0) == 0) {
        const auto end = html.find("</word>", close);
        // The tool measures y from the top, so the edges swap: with a height of 842, a yMax of 100
        // becomes the lower edge at 742 points, or 261.8 mm.
        r.words.push_back({page, attr(tag, "xMin") / kMm, attr(tag, "xMax") / kMm, (height - attr(tag, "yMax")) / kMm,
                           (height - attr(tag, "yMin")) / kMm, unescape(html.substr(close + 1, end - close - 1))});
      }
      at = close + 1;
    }
  }

  // Layers and font names from qpdf's JSON.
  const auto json = SortedJson::parse(run("qpdf --json '" + file + "'").second);
  // The second element of "qpdf" maps keys such as "obj:5 0 R" to the objects, and "trailer" to
  // the trailer.
  const auto& objects = json["qpdf"][1];
  const auto value = [&](const std::string& ref) -> const SortedJson& {
    // A stream object keeps its dictionary under "stream", other objects their content under
    // "value". The result refers into `json`, which must outlive it.
    const auto& o = objects.at("obj:" + ref);
    return o.contains("stream") ? o["stream"]["dict"] : o["value"];
  };
  for (const auto& ocg : value(json_string(objects["trailer"]["value"]["/Root"]))["/OCProperties"]["/OCGs"]) {
    r.catalog_layers.push_back(json_string(value(ocg.get<std::string>())["/Name"]));
  }
  std::vector<std::map<std::string, bool>> page_bold;
  for (const auto& page : json["pages"]) {
    const auto& dict = value(page["object"].get<std::string>());
    const auto& props = dict["/Resources"]["/Properties"];
    EXPECT_EQ(props.size(), 1u) << "one layer per page";
    r.layers.push_back(json_string(value(props.begin()->get<std::string>())["/Name"]));
    std::map<std::string, bool> bold;
    for (auto it = dict["/Resources"]["/Font"].begin(); it != dict["/Resources"]["/Font"].end(); ++it) {
      // The key loses its slash to match the name that `Tf` stores below. Only this exact base
      // font counts as bold.
      bold[it.key().substr(1)] = value(it->get<std::string>())["/BaseFont"] == "/Helvetica-Bold";
    }
    page_bold.push_back(bold);
  }

  // Texts and lines from the uncompressed form.
  const auto qdf = dir / "qdf.pdf";
  // The QDF form has uncompressed streams and a "%% Contents for page N" comment ahead of each
  // page's content, which the loop below searches for.
  run("qpdf --qdf --object-streams=disable '" + file + "' '" + qdf.string() + "'");
  const std::string q = read_file(qdf);
  const std::string marker = "%% Contents for page ";
  size_t at = 0;
  while ((at = q.find(marker, at)) != std::string::npos) {
    const int page = std::atoi(q.c_str() + at + marker.size());
    // 7 is the length of "stream\n", so `begin` is the first byte of the content.
    const auto begin = q.find("stream\n", at) + 7;
    const auto end = q.find("endstream", begin);
    const auto toks = tokens(q.substr(begin, end - begin));
    std::string font;
    double size = 0;
    std::vector<std::string> operands;
    double mx = 0, my = 0;
    for (const auto& t : toks) {
      // PDF puts operands before their operator, so they are collected until a token that starts
      // like none of these; that one is the operator.
      const bool operand =
          t[0] == '(' || t[0] == '/' || std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '.';
      if (operand) {
        operands.push_back(t);
        continue;
      }
      if (t == "Tf" && operands.size() >= 2) {
        font = operands[operands.size() - 2].substr(1);
        size = std::stod(operands.back());
      } else if (t == "Td" && operands.size() >= 2) {
        // Taken as an absolute position, so each text needs a `Td` from the page's origin: "56.69
        // 785.2 Td" gives 20 mm and 277 mm.
        mx = std::stod(operands[operands.size() - 2]) / kMm;
        my = std::stod(operands.back()) / kMm;
      } else if (t == "Tj" && !operands.empty()) {
        // Pages count from 1 but `page_bold` from 0. The bytes are converted only here, once the
        // "(" is removed.
        r.texts.push_back({page, page_bold[page - 1][font], size, mx, my, cp1252_to_utf8(operands.back().substr(1))});
      } else if (t == "m" && operands.size() >= 2) {
        mx = std::stod(operands[operands.size() - 2]) / kMm;
        my = std::stod(operands.back()) / kMm;
      } else if (t == "l" && operands.size() >= 2) {
        // `mx` and `my` stay at the start point, so each segment is expected to have an `m` of its
        // own.
        r.lines.push_back(
            {page, mx, my, std::stod(operands[operands.size() - 2]) / kMm, std::stod(operands.back()) / kMm});
      }
      // Runs after operators that are not handled too, so that their operands do not pile up
      // before the next one.
      operands.clear();
    }
    at = end;
  }
  return r;
}

// Positions are compared to the tenth of a micrometre the writer keeps.
inline ::testing::AssertionResult near_mm(double actual, double expected) {
  // The limit is one micrometre, which leaves room for the rounding of mm to decimal points and
  // back: 0.0005 mm off passes, 0.002 mm fails.
  if (std::fabs(actual - expected) < 0.001) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " mm, expected " << expected << " mm";
}

}  // namespace tessavon::testing
