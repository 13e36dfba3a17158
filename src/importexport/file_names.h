// The names the exports propose in their save dialogs, and the one slug
// that turns a farm, field or partner name into a part of a file name.
//
// The slug keeps letters and numbers of every script (umlauts and "ß"
// included) and the underscore, turns every other character into one hyphen
// (runs are not merged), trims hyphens at both ends, falls back to the
// caller's stem when nothing is left, and keeps at most 80 characters.
// Everything here is pure.
#pragma once

#include <string>
#include <string_view>

namespace tessavon::importexport {

inline constexpr std::size_t kSlugMaxChars = 80;

// Each character on its own: Unicode letters (Alphabetic), numbers (Nd,
// Nl, No) and "_" stay, anything else becomes "-".
std::string slug_map_chars(std::string_view text);

std::string export_file_slug(std::string_view name, std::string_view fallback);

// "flaechen-{farm}.pdf"
std::string flaechen_pdf_file_name(std::string_view betrieb_name);
// "schlagkartei-{field}-{year}.pdf"
std::string schlagkartei_pdf_file_name(std::string_view schlag_name, int jahr);
// "schlagkartei-sammel-{farm}-{year}.pdf"
std::string schlagkartei_sammel_pdf_file_name(std::string_view betrieb_name, int jahr);
// "tauschvereinbarung-{partner}.pdf"; the caller passes the partner's name
// or "partner".
std::string tauschvereinbarung_pdf_file_name(std::string_view partner);
// "psm-export-{farm}-{year}.{extension}" (csv, json)
std::string psm_export_file_name(std::string_view betrieb_name, int jahr, std::string_view extension);

}  // namespace tessavon::importexport
