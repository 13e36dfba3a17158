// The application's built-in configuration: its identifier, name, version
// and database file name, the maker's support address for problem reports,
// the publisher shown in the About box, the update channel, and the
// plant-protection register the exports link to.
//
// The update endpoint and its public key are defaults: the headless server
// takes both from its command line, so that tests can point it at a local
// manifest server with a test key.
#pragma once

#include <string_view>

namespace tessavon {

inline constexpr std::string_view kAppIdentifier = "com.velko.tools";
inline constexpr std::string_view kProductName = "Tessavon";
inline constexpr std::string_view kAppVersion = TESSAVON_VERSION;
inline constexpr std::string_view kDatabaseFileName = "velko.db";

inline constexpr std::string_view kSupportAddress = "support@tessavon.example";

inline constexpr std::string_view kPublisherName = "Tessavon Software GmbH";
// Name, contact, street, postcode and town, one per line.
inline constexpr std::string_view kPublisherAddress =
    "Tessavon Software GmbH\n"
    "Kundenservice\n"
    "Feldweg 12\n"
    "12345 Musterhausen";

// The release manifest; its signature lies beside it as latest.json.minisig.
inline constexpr std::string_view kDefaultUpdateEndpoint = "https://updates.tessavon.example/linux/latest.json";
// The minisign public key that signs releases (base64 line of the .pub file).
inline constexpr std::string_view kDefaultUpdatePublicKey = "RWS9B7Dl9ztojLMsAkLvyV7z/OUNVuEwLTveF31xvxaE4vZbN2+z7xM2";

// The host of the federal plant-protection approval register; the
// plant-protection export links every product to its search page there.
inline constexpr std::string_view kPsmRegisterHost = "psm-zulassung.bvl.bund.de";

// Which entry of the manifest's `platforms` this build installs.
#if defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "aarch64";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif
inline constexpr std::string_view kUpdatePlatformKeyPrefix = "linux-";

}  // namespace tessavon
