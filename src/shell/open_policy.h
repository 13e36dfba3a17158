// What the opener may hand to the system's default program: web, mail and
// telephone addresses only. Files are the platform's business (only files
// the program wrote or stores).
#pragma once

#include <string_view>

namespace tessavon::shell {

inline constexpr std::string_view kUrlSchemeRefused = "Nur Web-, E-Mail- und Telefonadressen können geöffnet werden.";

// True for addresses whose scheme is http, https, mailto or tel (any case).
bool is_openable_url(std::string_view url);

}  // namespace tessavon::shell
