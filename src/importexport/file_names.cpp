/*
 * Builds file names by turning a display name into a slug and joining it to a fixed prefix and an
 * extension. The public name functions go through export_file_slug, which maps the characters
 * first and then trims and cuts. Each brings its own fallback stem, so a farm named "***" still
 * gives flaechen-betrieb.pdf.
 */
#include "importexport/file_names.h"

#include <unicode/uchar.h>

#include "core/text.h"

namespace tessavon::importexport {

namespace {

bool keeps(UChar32 c) {
  if (c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The prefix brings its own closing hyphen and the extension comes without a dot: "psm-export-",
// "hof", 2024 and "csv" give psm-export-hof-2024.csv.
std::string with_year(std::string_view prefix, std::string_view slug, int jahr, std::string_view extension) {
  return std::string(prefix) + std::string(slug) + "-" + std::to_string(jahr) + "." + std::string(extension);
}

}  // namespace

std::string slug_map_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const int c = next_code_point(text, i);
    // A negative result becomes a hyphen without reaching keeps; a kept character is copied as its
    // original bytes.
    if (c >= 0 && keeps(c)) {
      out.append(text.substr(at, i - at));
    } else {
      out.push_back('-');
    }
  }
  return out;
}

std::string export_file_slug(std::string_view name, std::string_view fallback) {
  const std::string mapped = slug_map_chars(name);
  const auto begin = mapped.find_first_not_of('-');
  if (begin == std::string::npos) return std::string(fallback);
  // As begin was found, end is too, and the length is at least one: "(Hof Süd)" maps to
  // "-Hof-Süd-" and leaves "Hof-Süd".
  const auto end = mapped.find_last_not_of('-');
  return truncate_chars(std::string_view(mapped).substr(begin, end - begin + 1), kSlugMaxChars);
}

std::string flaechen_pdf_file_name(std::string_view betrieb_name) {
  return "flaechen-" + export_file_slug(betrieb_name, "betrieb") + ".pdf";
}

std::string schlagkartei_pdf_file_name(std::string_view schlag_name, int jahr) {
  return with_year("schlagkartei-", export_file_slug(schlag_name, "schlag"), jahr, "pdf");
}

std::string schlagkartei_sammel_pdf_file_name(std::string_view betrieb_name, int jahr) {
  return with_year("schlagkartei-sammel-", export_file_slug(betrieb_name, "betrieb"), jahr, "pdf");
}

std::string tauschvereinbarung_pdf_file_name(std::string_view partner) {
  return "tauschvereinbarung-" + export_file_slug(partner, "partner") + ".pdf";
}

std::string psm_export_file_name(std::string_view betrieb_name, int jahr, std::string_view extension) {
  return with_year("psm-export-", export_file_slug(betrieb_name, "betrieb"), jahr, extension);
}

}  // namespace tessavon::importexport
