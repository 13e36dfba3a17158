/*
 * Parses minisign keys and signature files and checks a message against them with libsodium. Both
 * entry points cut their text into lines and decode base64 strictly, then test exact byte lengths
 * before they read at fixed offsets. `verify_minisign` first proves the message and then the
 * trusted comment, and it hands out the comment only after both checks pass.
 */
#include "platform/core/minisign.h"

#include <sodium.h>

#include <optional>
#include <vector>

namespace tessavon::platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The trailing blank belongs to the prefix, so what follows it is exactly the comment that was
// signed.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64

bool sodium_ready() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The text's length is a sufficient buffer, since four base64 characters give at most three bytes.
// No characters are ignored and no end pointer is passed, so stray characters after the data make
// the decoding fail.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines are views into `text` and must not outlive it. Trailing empty lines are dropped so
// that a final newline does not change the line count the callers test; blank lines further up do
// count.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  constexpr std::string_view kBad = "Der öffentliche Schlüssel für Updates ist ungültig.";
  auto lines = split_lines(text);
  if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return fail(std::string(kBad));
  const auto bytes = decode_base64(trim_ascii(lines.front()));
  // 42 bytes are 2 of algorithm tag, 8 of key id and 32 of key, which the copies below take from
  // offsets 2 and 10.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail(std::string(kBad));
  MinisignPublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::span<const unsigned char> message) {
  constexpr std::string_view kBadFile = "Die Signaturdatei ist ungültig.";
  if (!sodium_ready()) return fail("Die Signaturprüfung ist nicht verfügbar.");

  const auto lines = split_lines(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail(std::string(kBadFile));
  }
  const auto sig = decode_base64(trim_ascii(lines[1]));
  const auto global = decode_base64(trim_ascii(lines[3]));
  // The first blob is 2 + 8 + 64 = 74 bytes, the global signature a bare 64.
  if (!sig || sig->size() != 2 + 8 + kSignatureBytes || !global || global->size() != kSignatureBytes) {
    return fail(std::string(kBadFile));
  }
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("Das Signaturverfahren wird nicht unterstützt.");
  // The id only selects a clearer message for a foreign key; the proof is the signature check
  // below.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("Die Signatur stammt nicht vom Schlüssel für Updates.");
  }
  const unsigned char* signature = sig->data() + 10;

  int verified;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data());
  }
  if (verified != 0) return fail("Die Signatur ist ungültig.");

  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 signature bytes followed by the comment, without the 10
  // bytes of tag and key id and without the line's prefix.
  std::vector<unsigned char> signed_comment(signature, signature + kSignatureBytes);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
    return fail("Der vertrauenswürdige Kommentar der Signatur ist ungültig.");
  }
  return std::string(comment);
}

}  // namespace tessavon::platform
