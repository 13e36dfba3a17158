// How an imported contract document is named in the document store, and the
// term check of a document: pure text rules, no file system, no database.
//
// A document lives at "dokumente/pachtvertraege/{partner}/{document}/{file}":
// the two ids reduced to ASCII letters, digits and '-', the file name to a
// plain stem and its lower-cased extension, so that a stored path never
// holds a separator, a "." or ".." component or characters that another
// file system would refuse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessavon::contracts {

// The store below the application data directory.
inline constexpr std::string_view kDokumentStoreDir = "dokumente/pachtvertraege";

// The accepted file types, by extension, in the order the messages name them.
inline constexpr std::array<std::string_view, 4> kErlaubteEndungen = {"pdf", "png", "jpg", "jpeg"};

// 20 MiB, named "20 MB" in the message.
inline constexpr std::uintmax_t kMaxDokumentBytes = 20ull * 1024 * 1024;

// Both dates present (not blank), each one that has the form of a date
// (JJJJ-MM-TT) a date of the program's years ("Laufzeit von ungültig",
// "Laufzeit bis ungültig"), and the start not after the end, compared as
// untrimmed texts byte by byte. Texts of another form pass, as they always
// have.
Status validate_laufzeit(std::string_view laufzeit_von, std::string_view laufzeit_bis);

// The lower-cased extension of the name's last path component when it is
// one of the accepted types; otherwise "Nur folgende Dateitypen sind
// erlaubt: pdf, png, jpg, jpeg.".
Result<std::string> check_dokument_extension(std::string_view file_name);

// The stored file name: the sanitised stem, '.', the lower-cased extension
// ("Vertrag (neu).JPEG" -> "Vertrag _neu_.jpeg"); the error of
// `check_dokument_extension`.
Result<std::string> build_dokument_file_name(std::string_view file_name);

// "dokumente/pachtvertraege/{partner}/{document}/{file}" with both ids
// through `sanitize_path_segment`.
std::string build_dokument_pfad(std::string_view vertragspartner_id, std::string_view dokument_id,
                                std::string_view stored_file_name);

// ASCII letters, digits and '-' kept, every other character (per Unicode
// scalar value) becomes '_'.
std::string sanitize_path_segment(std::string_view text);

// ASCII letters, digits, ' ', '-' and '_' kept, every other character
// becomes '_', white space at both ends removed; empty gives
// "vertragsdokument".
std::string sanitize_file_stem(std::string_view text);

}  // namespace tessavon::contracts
