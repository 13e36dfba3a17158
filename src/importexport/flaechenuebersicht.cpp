#include "importexport/flaechenuebersicht.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "importexport/formats/zip_archive.h"
#include "importexport/shape_values.h"

namespace tessavon::importexport {
namespace {

constexpr std::array<std::string_view, 3> kSheetWords = {"teilfl", "hnf", "gesamt"};
constexpr std::array<std::string_view, 3> kNumberAliases = {"nummer", "nr.", "nr"};
constexpr std::array<std::string_view, 4> kCodeAliases = {"haupt nc", "nc", "nutzung", "hauptnc"};
constexpr std::array<std::string_view, 7> kAreaAliases = {"teilfläche", "teilflaeche", "teilfläche (in hektar)",
                                                          "fläche",     "flaeche",     "größe",
                                                          "groesse"};

// Element and attribute names without their namespace prefix: some writers
// put every element of a part under a prefix ("x:row").
std::string_view local_name(const char* name) {
  const std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (auto c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
  }
  return {};
}

template <class F>
void each_child(pugi::xml_node node, std::string_view name, F&& f) {
  for (auto c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c.name()) == name) f(c);
  }
}

// The attribute `r:id` whatever the relationship namespace's prefix.
std::string_view relationship_id(pugi::xml_node node) {
  for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view n(a.name());
    if (n.find(':') != std::string_view::npos && local_name(a.name()) == "id") return a.value();
  }
  return {};
}

// The text of a string item: its <t>, or the <t> of its rich-text runs
// (phonetic guides left out).
std::string string_item_text(pugi::xml_node si) {
  std::string out;
  if (auto t = child(si, "t")) out += t.text().get();
  each_child(si, "r", [&](pugi::xml_node r) {
    if (auto t = child(r, "t")) out += t.text().get();
  });
  return out;
}

// One XML part of the workbook, parsed in place.
struct Part {
  std::string bytes;
  pugi::xml_document doc;
};

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

std::unique_ptr<Part> read_part(const ZipArchive& archive, std::string_view name) {
  const ZipEntry* entry = archive.find(name);
  if (!entry) {
    for (const auto& e : archive.entries()) {
      if (ascii_iequal(e.name, name)) entry = &e;
    }
  }
  if (!entry) return nullptr;
  auto stream = archive.open_entry(*entry);
  if (!stream) return nullptr;
  auto bytes = stream->read_all(kMaxWorkbookPartBytes, "zu groß");
  if (!bytes) return nullptr;
  auto part = std::make_unique<Part>();
  part->bytes = std::move(*bytes);
  if (!part->doc.load_buffer_inplace(part->bytes.data(), part->bytes.size())) return nullptr;
  return part;
}

struct Relationship {
  std::string type;
  std::string target;  // resolved to a name inside the archive
};

// "xl/worksheets/../x.xml" → "xl/x.xml"; a leading "/" starts at the root.
std::string resolve_target(std::string_view base_folder, std::string_view target) {
  std::vector<std::string> parts;
  auto push_path = [&](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t slash = std::min(path.find('/', start), path.size());
      const std::string_view piece = path.substr(start, slash - start);
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.emplace_back(piece);
      }
      start = slash + 1;
    }
  };
  if (!target.starts_with('/')) push_path(base_folder);
  push_path(target);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::unordered_map<std::string, Relationship> read_relationships(const ZipArchive& archive,
                                                                 std::string_view part_name) {
  const std::size_t slash = part_name.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : part_name.substr(0, slash));
  const std::string file(slash == std::string_view::npos ? part_name : part_name.substr(slash + 1));
  std::unordered_map<std::string, Relationship> out;
  auto rels = read_part(archive, (folder.empty() ? "" : folder + "/") + "_rels/" + file + ".rels");
  if (!rels) return out;
  each_child(child(rels->doc, "Relationships"), "Relationship", [&](pugi::xml_node r) {
    if (std::string_view(r.attribute("TargetMode").value()) == "External") return;
    out[r.attribute("Id").value()] = Relationship{r.attribute("Type").value(),
                                                  resolve_target(folder, r.attribute("Target").value())};
  });
  return out;
}

bool type_is(std::string_view type, std::string_view kind) {
  return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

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

bool is_builtin_date_format(long id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Per cell style (index into cellXfs): whether its numbers are dates or times.
std::vector<bool> read_date_styles(const Part* styles) {
  std::vector<bool> out;
  if (!styles) return out;
  const auto root = child(styles->doc, "styleSheet");
  std::unordered_map<long, bool> custom;
  each_child(child(root, "numFmts"), "numFmt", [&](pugi::xml_node f) {
    custom[f.attribute("numFmtId").as_llong(-1)] = is_date_format_code(f.attribute("formatCode").value());
  });
  each_child(child(root, "cellXfs"), "xf", [&](pugi::xml_node xf) {
    const long id = static_cast<long>(xf.attribute("numFmtId").as_llong(0));
    const auto it = custom.find(id);
    out.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
  });
  return out;
}

enum class CellKind { empty, number, text, boolean, other };

struct Cell {
  CellKind kind = CellKind::empty;
  double number = 0.0;
  std::string text;
  bool boolean = false;
};

struct SheetContext {
  const std::vector<std::string>* shared_strings;
  const std::vector<bool>* date_styles;
};

Cell read_cell(pugi::xml_node c, const SheetContext& ctx) {
  Cell cell;
  const std::string_view type = c.attribute("t").value();
  const auto v = child(c, "v");
  if (type == "inlineStr") {
    const auto is = child(c, "is");
    if (!is) return cell;
    cell.kind = CellKind::text;
    cell.text = string_item_text(is);
  } else if (!v) {
    return cell;
  } else if (type == "s") {
    const auto index = parse_decimal(v.text().get());
    if (!index || *index < 0 || *index >= static_cast<double>(ctx.shared_strings->size())) return cell;
    cell.kind = CellKind::text;
    cell.text = (*ctx.shared_strings)[static_cast<std::size_t>(*index)];
  } else if (type == "str") {
    cell.kind = CellKind::text;
    cell.text = v.text().get();
  } else if (type == "b") {
    cell.kind = CellKind::boolean;
    cell.boolean = std::string_view(v.text().get()) == "1";
  } else if (type == "e" || type == "d") {
    cell.kind = CellKind::other;  // an error value, or a date written as text
  } else {
    const auto number = parse_decimal(trim_unicode(v.text().get()));
    if (!number) {
      cell.kind = CellKind::other;
      return cell;
    }
    const auto style = c.attribute("s").as_ullong(0);
    const bool is_date = style < ctx.date_styles->size() && (*ctx.date_styles)[static_cast<std::size_t>(style)];
    cell.kind = is_date ? CellKind::other : CellKind::number;
    cell.number = *number;
  }
  if (cell.kind == CellKind::text && cell.text.empty()) cell.kind = CellKind::empty;
  return cell;
}

std::string cell_text(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::number:
      return format_decimal_plain(cell.number);
    case CellKind::text:
      return std::string(trim_unicode(cell.text));
    case CellKind::boolean:
      return cell.boolean ? "true" : "false";
    default:
      return std::string();
  }
}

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

struct PlacedCell {
  std::uint64_t row;
  std::uint64_t column;
  Cell cell;
};

// The sheet's non-empty cells with their positions, in document order.
std::vector<PlacedCell> read_cells(pugi::xml_node sheet_data, const SheetContext& ctx) {
  std::vector<PlacedCell> out;
  std::uint64_t row_number = 0;
  each_child(sheet_data, "row", [&](pugi::xml_node row) {
    const auto r = row.attribute("r").as_ullong(0);
    row_number = r > 0 ? r : row_number + 1;
    std::uint64_t column = 0;
    each_child(row, "c", [&](pugi::xml_node c) {
      std::uint64_t ref_column = 0, ref_row = 0;
      if (parse_reference(c.attribute("r").value(), ref_column, ref_row)) {
        column = ref_column;
      } else {
        ref_row = row_number;
        ++column;
      }
      Cell cell = read_cell(c, ctx);
      if (cell.kind != CellKind::empty) out.push_back(PlacedCell{ref_row, column, std::move(cell)});
    });
  });
  return out;
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

}  // namespace

std::optional<FlaechenuebersichtTable> read_flaechenuebersicht(std::string_view bytes) {
  auto archive = ZipArchive::open(std::make_unique<MemoryZipSource>(bytes));
  if (!archive) return std::nullopt;

  std::string workbook_name = "xl/workbook.xml";
  for (const auto& [id, rel] : read_relationships(*archive, "")) {
    if (type_is(rel.type, "officeDocument")) workbook_name = rel.target;
  }
  auto workbook = read_part(*archive, workbook_name);
  if (!workbook) return std::nullopt;
  const auto relationships = read_relationships(*archive, workbook_name);

  struct Sheet {
    std::string name;
    std::string id;
  };
  std::vector<Sheet> sheets;
  each_child(child(child(workbook->doc, "workbook"), "sheets"), "sheet", [&](pugi::xml_node s) {
    sheets.push_back(Sheet{s.attribute("name").value(), std::string(relationship_id(s))});
  });
  if (sheets.empty()) return std::nullopt;
  const Sheet* chosen = &sheets.front();
  for (const auto& s : sheets) {
    if (contains_any(lower_unicode(s.name), kSheetWords)) {
      chosen = &s;
      break;
    }
  }
  const auto rel = relationships.find(chosen->id);
  if (rel == relationships.end() || !type_is(rel->second.type, "worksheet")) return std::nullopt;

  std::vector<std::string> shared_strings;
  std::unique_ptr<Part> styles;
  for (const auto& [id, r] : relationships) {
    if (type_is(r.type, "sharedStrings")) {
      if (auto sst = read_part(*archive, r.target)) {
        each_child(child(sst->doc, "sst"), "si",
                   [&](pugi::xml_node si) { shared_strings.push_back(string_item_text(si)); });
      }
    } else if (type_is(r.type, "styles")) {
      styles = read_part(*archive, r.target);
    }
  }
  const std::vector<bool> date_styles = read_date_styles(styles.get());
  styles.reset();

  auto sheet = read_part(*archive, rel->second.target);
  if (!sheet) return std::nullopt;
  const SheetContext ctx{&shared_strings, &date_styles};
  const std::vector<PlacedCell> cells = read_cells(child(child(sheet->doc, "worksheet"), "sheetData"), ctx);
  if (cells.empty()) return std::nullopt;

  std::uint64_t top = cells.front().row;
  for (const auto& c : cells) top = std::min(top, c.row);

  // Roles by the header row, scanned left to right; the leftmost column of
  // the range only shifts every column alike, so absolute columns serve.
  std::vector<std::pair<std::uint64_t, std::string>> header;
  for (const auto& c : cells) {
    if (c.row == top) header.emplace_back(c.column, lower_unicode(cell_text(c.cell)));
  }
  std::stable_sort(header.begin(), header.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto column_of = [&](const auto& aliases) -> std::optional<std::uint64_t> {
    for (const auto& [column, text] : header) {
      if (contains_any(text, aliases)) return column;
    }
    return std::nullopt;
  };
  const auto number_column = column_of(kNumberAliases);
  const auto code_column = column_of(kCodeAliases);
  const auto area_column = column_of(kAreaAliases);

  FlaechenuebersichtTable table;
  if (!number_column) return table;

  // The cells of one row, gathered while walking the cells in row order.
  struct RowValues {
    const Cell* number = nullptr;
    const Cell* code = nullptr;
    const Cell* area = nullptr;
  };
  std::vector<std::pair<std::uint64_t, RowValues>> rows;
  for (const auto& c : cells) {
    if (c.row <= top) continue;
    if (rows.empty() || rows.back().first != c.row) rows.emplace_back(c.row, RowValues{});
    RowValues& v = rows.back().second;
    if (c.column == *number_column) v.number = &c.cell;
    if (code_column && c.column == *code_column) v.code = &c.cell;
    if (area_column && c.column == *area_column) v.area = &c.cell;
  }
  // Rows may stand out of order in the file; a later row wins a key.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [row, v] : rows) {
    if (!v.number) continue;
    const std::string key = lower_unicode(trim_unicode(cell_text(*v.number)));
    if (key.empty()) continue;
    FlaechenuebersichtEntry entry;
    if (v.code) {
      if (auto text = cell_text(*v.code); !text.empty()) entry.nc_roh = std::move(text);
    }
    if (v.area) {
      entry.flaeche_ha = v.area->kind == CellKind::number ? std::optional<double>(v.area->number)
                                                          : parse_de_decimal(cell_text(*v.area));
    }
    table.insert_or_assign(key, std::move(entry));
  }
  return table;
}

}  // namespace tessavon::importexport
