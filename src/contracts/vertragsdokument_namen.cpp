#include "contracts/vertragsdokument_namen.h"

#include <optional>

#include "core/clock.h"
#include "core/text.h"

namespace tessavon::contracts {

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Keeps the ASCII characters `keep` accepts and writes one '_' for every
// other character: for each ASCII byte and each UTF-8 lead byte, so that a
// multi-byte character becomes one '_' (continuation bytes are skipped).
template <class Keep>
std::string replace_others(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(keep(c) ? ch : '_');
    } else if (c >= 0xC0) {
      out.push_back('_');
    }
  }
  return out;
}

std::string_view last_component(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The text after the last '.', none when there is no '.' or the only one
// opens the name (a hidden file such as ".pdf" has no extension).
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string types_refused() {
  std::string text = "Nur folgende Dateitypen sind erlaubt: ";
  for (std::size_t i = 0; i < kErlaubteEndungen.size(); ++i) {
    if (i > 0) text += ", ";
    text += kErlaubteEndungen[i];
  }
  return text + ".";
}

// A text of the form JJJJ-MM-TT (digits, trimmed) that is no date of the
// program: a slip such as 0007-10-01 for 2007-10-01.
bool is_false_date(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return !parse_iso_date(t);
}

}  // namespace

Status validate_laufzeit(std::string_view laufzeit_von, std::string_view laufzeit_bis) {
  if (trim_unicode(laufzeit_von).empty() || trim_unicode(laufzeit_bis).empty()) {
    return fail("Bitte Laufzeit von und bis angeben.");
  }
  if (is_false_date(laufzeit_von)) return fail("Laufzeit von ungültig");
  if (is_false_date(laufzeit_bis)) return fail("Laufzeit bis ungültig");
  if (laufzeit_von > laufzeit_bis) return fail("Laufzeit-Ende darf nicht vor dem Beginn liegen.");
  return {};
}

Result<std::string> check_dokument_extension(std::string_view file_name) {
  const auto ext = extension_of(last_component(file_name));
  if (!ext || !is_valid_utf8(*ext)) return fail(types_refused());
  std::string lower(*ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view allowed : kErlaubteEndungen) {
    if (lower == allowed) return lower;
  }
  return fail(types_refused());
}

Result<std::string> build_dokument_file_name(std::string_view file_name) {
  auto ext = check_dokument_extension(file_name);
  if (!ext) return ext;
  const std::string_view name = last_component(file_name);
  std::string_view stem = name.substr(0, name.rfind('.'));
  if (!is_valid_utf8(stem)) stem = {};
  return sanitize_file_stem(stem) + "." + *ext;
}

std::string build_dokument_pfad(std::string_view vertragspartner_id, std::string_view dokument_id,
                                std::string_view stored_file_name) {
  return std::string(kDokumentStoreDir) + "/" + sanitize_path_segment(vertragspartner_id) + "/" +
         sanitize_path_segment(dokument_id) + "/" + std::string(stored_file_name);
}

std::string sanitize_path_segment(std::string_view text) {
  return replace_others(text, [](unsigned char c) { return is_ascii_alnum(c) || c == '-'; });
}

std::string sanitize_file_stem(std::string_view text) {
  const std::string kept =
      replace_others(text, [](unsigned char c) { return is_ascii_alnum(c) || c == ' ' || c == '-' || c == '_'; });
  const std::string_view trimmed = trim_unicode(kept);
  return trimmed.empty() ? std::string("vertragsdokument") : std::string(trimmed);
}

}  // namespace tessavon::contracts
