#include "importexport/flaechenuebersicht.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "core/json.h"
#include "core/text.h"

namespace tessavon::importexport {
namespace {

constexpr std::array<std::string_view, 3> kSheetWords = {"teilfl", "hnf", "gesamt"};
constexpr std::array<std::string_view, 3> kNumberAliases = {"nummer", "nr.", "nr"};
constexpr std::array<std::string_view, 4> kCodeAliases = {"haupt nc", "nc", "nutzung", "hauptnc"};
constexpr std::array<std::string_view, 7> kAreaAliases = {
    "teilfläche", "teilflaeche", "teilfläche (in hektar)", "fläche", "flaeche", "größe", "groesse"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

// What is left of `limit` once `used` is taken (never below zero).
std::uint64_t room(std::uint64_t limit, std::uint64_t used) { return used >= limit ? 0 : limit - used; }

// A cell's text longer than this is neither a header that names a column
// nor a parcel number, main-use code or area: a parcel number in the shape
// set's attribute table has at most 254 characters, and no header, code or
// area comes near it. The bound keeps the work per cell small also when
// every cell refers to one long shared string.
constexpr std::size_t kValueTextBytes = 256;

// A cell of a column the table reads, kept while its row is gathered: its
// text is a view of the shared strings (which stay as they are while the
// sheet is read) or its own copy of a text from the parser's buffers.
class KeptCell {
 public:
  void keep(const XlsxCell& cell) {
    kind_ = cell.kind;
    boolean_ = cell.boolean;
    number_ = cell.number;
    too_long_ = cell.kind == XlsxCellKind::text && cell.text.size() > kValueTextBytes;
    if (too_long_) {
      text_ = {};
    } else if (cell.kind == XlsxCellKind::text && !cell.shared) {
      own_.assign(cell.text);
      text_ = own_;
    } else {
      text_ = cell.text;
    }
  }
  bool is_number() const { return kind_ == XlsxCellKind::number; }
  double number() const { return number_; }
  // Whether the cell can be read as a value at all.
  bool readable() const { return !too_long_; }
  // `xlsx_cell_text`: the text by the cell's kind.
  std::string text() const {
    switch (kind_) {
      case XlsxCellKind::number: return format_decimal_plain(number_);
      case XlsxCellKind::text: return std::string(trim_unicode(text_));
      case XlsxCellKind::boolean: return boolean_ ? "true" : "false";
      default: return std::string();
    }
  }

 private:
  XlsxCellKind kind_ = XlsxCellKind::empty;
  bool boolean_ = false;
  double number_ = 0.0;
  bool too_long_ = false;
  std::string_view text_;
  std::string own_;
};

// The columns the table reads, by the header row: for each role the first
// header, left to right, that contains one of its aliases (one column may
// serve several roles). The leftmost column of the range only shifts every
// column alike, so absolute columns serve.
class Roles {
 public:
  void clear() { *this = Roles(); }
  void header(const XlsxCell& cell) {
    KeptCell kept;
    kept.keep(cell);
    if (!kept.readable()) return;
    const std::string text = lower_unicode(kept.text());
    take(number, cell.column, contains_any(text, kNumberAliases));
    take(code, cell.column, contains_any(text, kCodeAliases));
    take(area, cell.column, contains_any(text, kAreaAliases));
  }

  std::optional<std::uint32_t> number;
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> area;

 private:
  // Of two headers in one column, the first in the file counts.
  static void take(std::optional<std::uint32_t>& role, std::uint32_t column, bool names_it) {
    if (names_it && (!role || column < *role)) role = column;
  }
};

// The entry one row gives: its key and values.
struct RowEntry {
  std::string key;
  FlaechenuebersichtEntry entry;
};

// The cells of one row in the columns the table reads.
class RowValues {
 public:
  void clear() { number_set_ = code_set_ = area_set_ = false; }
  // A later cell of a column replaces an earlier one.
  void take(const XlsxCell& cell, const Roles& roles) {
    if (cell.column == roles.number) {
      number_.keep(cell);
      number_set_ = true;
    }
    if (cell.column == roles.code) {
      code_.keep(cell);
      code_set_ = true;
    }
    if (cell.column == roles.area) {
      area_.keep(cell);
      area_set_ = true;
    }
  }
  // None when the row has no parcel number, or one not in `only`.
  std::optional<RowEntry> entry(const FlaechenuebersichtKeys* only) const {
    if (!number_set_ || !number_.readable()) return std::nullopt;
    RowEntry out{lower_unicode(trim_unicode(number_.text())), {}};
    if (out.key.empty() || (only && !only->contains(out.key))) return std::nullopt;
    if (code_set_ && code_.readable()) {
      if (auto text = code_.text(); !text.empty()) out.entry.nc_roh = std::move(text);
    }
    if (area_set_) {
      if (area_.is_number()) {
        out.entry.flaeche_ha = area_.number();
      } else if (area_.readable()) {
        out.entry.flaeche_ha = parse_de_decimal(area_.text());
      }
    }
    return out;
  }

 private:
  KeptCell number_, code_, area_;
  bool number_set_ = false;
  bool code_set_ = false;
  bool area_set_ = false;
};

// The table being built, its keys' and codes' bytes counted against a
// bound. A later row replaces an earlier one of its key whole; a row
// without values removes it, since an entry that fills in nothing is to
// the shape reader the same as none.
class TableUnderWay {
 public:
  explicit TableUnderWay(std::uint64_t limit) : limit_(limit) {}

  // False when the table would hold more text than its bound.
  bool put(RowEntry row) {
    if (!row.entry.flaeche_ha && !row.entry.nc_roh) {
      if (const auto it = table_.find(row.key); it != table_.end()) {
        kept_ -= text_bytes(it->first, it->second);
        table_.erase(it);
      }
      return true;
    }
    const std::uint64_t bytes = text_bytes(row.key, row.entry);
    const auto [it, inserted] = table_.try_emplace(std::move(row.key));
    const std::uint64_t replaced = inserted ? 0 : text_bytes(it->first, it->second);
    if (bytes - std::min(bytes, replaced) > room(limit_, kept_)) {
      if (inserted) table_.erase(it);
      return false;
    }
    kept_ = kept_ - replaced + bytes;
    it->second = std::move(row.entry);
    return true;
  }
  FlaechenuebersichtTable take() { return std::move(table_); }

 private:
  static std::uint64_t text_bytes(const std::string& key, const FlaechenuebersichtEntry& e) {
    return key.size() + (e.nc_roh ? e.nc_roh->size() : 0);
  }
  std::uint64_t limit_;
  std::uint64_t kept_ = 0;
  FlaechenuebersichtTable table_;
};

// The rows of a sheet whose rows stand out of order, each with its number,
// until they can be put in order: texts one after another in one buffer,
// counted against the bound of the table's text (which a 32-bit offset
// serves).
class GatheredRows {
 public:
  explicit GatheredRows(std::uint64_t limit) : limit_(limit) {}

  bool add(std::uint64_t row, const RowEntry& e) {
    const std::uint64_t bytes = e.key.size() + (e.entry.nc_roh ? e.entry.nc_roh->size() : 0);
    if (bytes > room(limit_, texts_.size())) return false;
    Row r{row,
          static_cast<std::uint32_t>(texts_.size()),
          static_cast<std::uint32_t>(e.key.size()),
          0,
          e.entry.flaeche_ha.value_or(0.0),
          e.entry.nc_roh.has_value(),
          e.entry.flaeche_ha.has_value()};
    texts_.append(e.key);
    if (e.entry.nc_roh) {
      r.code_size = static_cast<std::uint32_t>(e.entry.nc_roh->size());
      texts_.append(*e.entry.nc_roh);
    }
    rows_.push_back(r);
    return true;
  }

  // Top to bottom, and rows of one number in the order of the file: the
  // entries into the table.
  void put_in_order(TableUnderWay& table) {
    std::vector<std::uint32_t> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return rows_[a].row != rows_[b].row ? rows_[a].row < rows_[b].row : a < b;
    });
    const std::string_view texts(texts_);
    for (const std::uint32_t i : order) {
      const Row& r = rows_[i];
      RowEntry e{std::string(texts.substr(r.at, r.key_size)), {}};
      if (r.has_code) e.entry.nc_roh = std::string(texts.substr(r.at + r.key_size, r.code_size));
      if (r.has_area) e.entry.flaeche_ha = r.area;
      (void)table.put(std::move(e));  // within the bound: the table holds no more than was gathered
    }
  }

 private:
  struct Row {
    std::uint64_t row;
    std::uint32_t at;  // where its key begins in `texts_`; its code follows it
    std::uint32_t key_size;
    std::uint32_t code_size;
    double area;
    bool has_code;
    bool has_area;
  };
  std::uint64_t limit_;
  std::string texts_;
  std::vector<Row> rows_;
};

// Builds the table from the sheet's cells as they come. The topmost row
// that holds a non-empty cell is the header and names the columns; each
// row below it becomes its entry as soon as the next row begins, so that of
// a row only the cells of those columns are kept, and only until then.
//
// That takes one reading when the rows stand in order with the header
// first, as workbook writers write them. Should a cell stand above the
// header found so far, a header cell come after rows below it, or a row
// come after one below it, that reading only goes on to find the header;
// a second reading then gathers the rows with their numbers and puts them
// in order, so that the lower of two rows wins a key wherever it stands
// in the file.
class TableBuilder final : public XlsxCellSink {
 public:
  TableBuilder(const WorkbookLimits& limits, const FlaechenuebersichtKeys* only)
      : limits_(limits), only_(only), table_(limits.kept_text_bytes) {}

  // When the first reading found the rows out of order, a second one
  // gathers them, with the header the first one found. Otherwise the last
  // row becomes its entry here, while the shared strings its cells may
  // refer to still stand.
  Then sheet_end() override {
    if (unordered_ && !gathering_) {
      gathering_ = true;
      gathered_.emplace(limits_.kept_text_bytes);
      has_row_ = false;
      return Then::read_again;
    }
    return finish_row() ? Then::done : Then::stop;
  }

  bool cell(const XlsxCell& cell) override {
    if (!gathering_ && (!has_header_ || cell.row <= top_)) {
      header_cell(cell);
      return true;
    }
    if (cell.row <= top_) return true;
    seen_below_ = true;
    if ((unordered_ && !gathering_) || !roles_.number) return true;
    if (!has_row_ || cell.row != row_) {
      if (has_row_ && cell.row < row_ && !gathering_) {
        set_unordered();
        return true;
      }
      if (!finish_row()) return false;
      row_ = cell.row;
      has_row_ = true;
      values_.clear();
    }
    values_.take(cell, roles_);
    return true;
  }

  // The table once the sheet has been read; none when the sheet holds no
  // cell at all.
  std::optional<FlaechenuebersichtTable> finish() {
    if (!has_header_) return std::nullopt;
    if (gathered_) {
      TableUnderWay table(std::numeric_limits<std::uint64_t>::max());
      gathered_->put_in_order(table);
      return table.take();
    }
    return table_.take();
  }

 private:
  void header_cell(const XlsxCell& cell) {
    if (has_header_ && cell.row < top_) {
      roles_.clear();  // a new topmost row
      set_unordered();
    } else if (has_header_ && seen_below_) {
      set_unordered();  // a header cell after rows below it
    }
    has_header_ = true;
    top_ = cell.row;
    roles_.header(cell);
  }

  // What the first reading built is of no use now.
  void set_unordered() {
    unordered_ = true;
    table_ = TableUnderWay(limits_.kept_text_bytes);
  }

  bool finish_row() {
    if (!has_row_) return true;
    has_row_ = false;
    auto entry = values_.entry(only_);
    if (!entry) return true;
    return gathered_ ? gathered_->add(row_, *entry) : table_.put(std::move(*entry));
  }

  const WorkbookLimits& limits_;
  const FlaechenuebersichtKeys* only_;  // none: every key
  bool has_header_ = false;
  std::uint64_t top_ = 0;  // the header's row
  Roles roles_;
  bool seen_below_ = false;  // a cell below the header has come
  bool unordered_ = false;
  bool gathering_ = false;
  bool has_row_ = false;
  std::uint64_t row_ = 0;  // the row under way
  RowValues values_;
  TableUnderWay table_;
  std::optional<GatheredRows> gathered_;
};

}  // namespace

std::optional<FlaechenuebersichtTable> read_flaechenuebersicht(std::string_view bytes, const WorkbookLimits& limits,
                                                               const FlaechenuebersichtKeys* only) {
  // The first sheet whose name holds one of the sheet words, else the first.
  const auto chosen = [](std::string_view name) { return contains_any(lower_unicode(name), kSheetWords); };
  TableBuilder table(limits, only);
  if (!read_xlsx_sheet(bytes, limits, chosen, table)) return std::nullopt;
  return table.finish();
}

}  // namespace tessavon::importexport
