/*
 * Checks that the minisign verifier accepts what a key signed and refuses the rest with the exact
 * message for each cause. Two freshly made key pairs are shared by the suite: signer produces the
 * good signature files, stranger stands for a key that did not sign. Several refusals start from a
 * good file whose lines are swapped through with_line and line_of, so that one thing differs at a
 * time. Parsed keys reach verify_minisign through key_of, except where parsing itself is under
 * test.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "platform/core/minisign.h"
#include "support/minisign_test_keys.h"

namespace tessavon::platform {
namespace {

using testing::MinisignKey;

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  // getline drops each newline and the loop puts one back, so the result ends in a newline even if
  // the input did not. An index past the last line leaves the lines as they were.
  std::stringstream in(file);
  std::string out;
  std::size_t i = 0;
  for (std::string l; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
  return out;
}

std::string line_of(const std::string& file, std::size_t index) {
  std::stringstream in(file);
  std::string l;
  for (std::size_t i = 0; i <= index; ++i) std::getline(in, l);
  return l;
}

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer = new MinisignKey();
    stranger = new MinisignKey();
  }
  static void TearDownTestSuite() {
    delete signer;
    delete stranger;
  }
  static MinisignPublicKey key_of(const MinisignKey& k) { return *parse_minisign_public_key(k.public_line()); }

  static inline MinisignKey* signer = nullptr;
  static inline MinisignKey* stranger = nullptr;
};

TEST_F(Minisign, PrehashedAndLegacySignaturesVerifyAndGiveTheTrustedComment) {
  const std::string message = "Tessavon 0.16.0\n\x01\x02";
  for (const bool legacy : {false, true}) {
    const std::string sig = signer->sign(message, legacy, "timestamp:1 file:tessavon");
    // Two characters hold 12 of the 16 algorithm bits, enough to tell the two apart: 0x45 0x64
    // begins 010001 010110, which is "RW", and 0x45 0x44 begins 010001 010100, which is "RU". The
    // third character already mixes in bits of the byte that follows.
    EXPECT_EQ(line_of(sig, 1).substr(0, 2), legacy ? "RW" : "RU");  // base64 of "Ed" / "ED"
    auto comment = verify_minisign(key_of(*signer), sig, message);
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "timestamp:1 file:tessavon");
  }
  // The whole .pub file is accepted as the key as well.
  auto full = parse_minisign_public_key(signer->public_file());
  ASSERT_TRUE(full);
  EXPECT_TRUE(verify_minisign(*full, signer->sign("x"), "x"));
}

TEST_F(Minisign, RefusesWhatTheKeyDidNotSign) {
  const std::string message = "das Programm";
  const std::string good = signer->sign(message);
  const std::string good_legacy = signer->sign(message, true);

  // Another key with the signer's id: the id matches, the signature not.
  MinisignPublicKey impostor = key_of(*stranger);
  // With this id the key passes the id check, so the refusal has to come from the signature
  // itself. The plain stranger key stops earlier, with the message about the wrong key.
  impostor.key_id = key_of(*signer).key_id;

  // A trusted comment edited after signing.
  const std::string edited_comment = with_line(good, 2, "trusted comment: timestamp:1999999999");

  struct Case {
    const char* what;
    MinisignPublicKey key;
    std::string signature;
    std::string message;
    std::string error;
  };
  const Case cases[] = {
      {"tampered message", key_of(*signer), good, "das Programm!", "Die Signatur ist ungültig."},
      {"tampered message, legacy", key_of(*signer), good_legacy, "das programm", "Die Signatur ist ungültig."},
      {"other key", key_of(*stranger), good, message, "Die Signatur stammt nicht vom Schlüssel für Updates."},
      {"other key, same id", impostor, good, message, "Die Signatur ist ungültig."},
      {"edited trusted comment", key_of(*signer), edited_comment, message,
       "Der vertrauenswürdige Kommentar der Signatur ist ungültig."},
      {"empty file", key_of(*signer), "", message, "Die Signaturdatei ist ungültig."},
      {"no trusted comment", key_of(*signer), line_of(good, 0) + "\n" + line_of(good, 1) + "\n", message,
       "Die Signaturdatei ist ungültig."},
      {"broken base64", key_of(*signer), with_line(good, 1, "RUQ***"), message, "Die Signaturdatei ist ungültig."},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(c.key, c.signature, c.message);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST_F(Minisign, UnknownAlgorithmIsRefused) {
  const std::string good = signer->sign("m");
  // Re-encode the signature line with algorithm bytes "Xx".
  const std::string b64 = line_of(good, 1);
  std::vector<unsigned char> raw(b64.size());
  std::size_t len = 0;
  // With no place given for the end of parsing, libsodium fails unless the whole text was decoded,
  // so a zero result means that nothing was left over.
  ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  raw[0] = 'X';
  raw[1] = 'x';
  // The length macro counts the terminating NUL, which the resize below cuts off again. Left in,
  // it would become part of the signature line.
  std::string encoded(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), raw.data(), len, sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(std::strlen(encoded.c_str()));
  auto r = verify_minisign(key_of(*signer), with_line(good, 1, encoded), "m");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Das Signaturverfahren wird nicht unterstützt.");
}

TEST_F(Minisign, MalformedPublicKeysAreRefused) {
  for (const std::string& text : {std::string(""), std::string("RWQ"), std::string("untrusted comment: x\n"),
                                  signer->public_line().substr(0, 20), std::string("not base64 at all!")}) {
    auto k = parse_minisign_public_key(text);
    ASSERT_FALSE(k) << text;
    EXPECT_EQ(k.error(), "Der öffentliche Schlüssel für Updates ist ungültig.");
  }
}

}  // namespace
}  // namespace tessavon::platform
