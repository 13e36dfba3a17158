/*
 * Searches a row's columns in order for a name, turns the first usable value among alternative
 * names into text, and pairs a ring's separate coordinate arrays into points.
 */
#include "importexport/formats/shape_values.h"

#include "core/json.h"
#include "core/text.h"

namespace tessavon::importexport {
const DbfValue* dbf_field(const DbfRecord& record, std::string_view name) {
  for (const auto& [field, value] : record) {
    // Of duplicate column names the first wins; the pointer aims into `record` and must not
    // outlive it.
    if (field == name) return &value;
  }
  return nullptr;
}

std::optional<std::string> dbf_text_by_aliases(const DbfRecord& record, std::span<const std::string_view> names) {
  for (const std::string_view name : names) {
    const DbfValue* v = dbf_field(record, name);
    if (!v) continue;
    std::string text;
    switch (v->kind) {
      case DbfValue::Kind::character:
        if (v->text) text = std::string(trim_unicode(*v->text));
        break;
      case DbfValue::Kind::numeric:
        if (v->number) text = format_decimal_plain(*v->number);
        break;
      case DbfValue::Kind::logical:
        if (v->logical) text = *v->logical ? "true" : "false";
        break;
    }
    // A blank column falls through to the next name: "A" blank and "B" 3.0 give "3".
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

Result<registry::Ring> ring_to_points(std::span<const double> xs, std::span<const double> ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  // A closed triangle already takes four points, its first corner repeated: A, B, C, A.
  if (n < 4) return fail(std::string(kRingTooShort));
  registry::Ring ring;
  ring.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ring.push_back(registry::Point{xs[i], ys[i]});
  return ring;
}

}  // namespace tessavon::importexport
