// Test keys and signatures made with Debian's `minisign` at test time, so
// that the verifier is checked against the reference tool's own output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tessavon::testing {

// A key pair in its own folder.
class MinisignKey {
 public:
  MinisignKey() {
    const std::string cmd = "minisign -G -W -p '" + (dir_.path() / "k.pub").string() + "' -s '" +
                            (dir_.path() / "k.key").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "minisign -G failed (is minisign installed?)";
  }

  // The whole .pub file, and its base64 line alone.
  std::string public_file() const { return read_file(dir_.path() / "k.pub"); }
  std::string public_line() const {
    const std::string file = public_file();
    const auto lf = file.find('\n');
    std::string line = file.substr(lf + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

  // The .minisig text for `message`: prehashed ("ED") or legacy ("Ed").
  std::string sign(std::string_view message, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1700000000") const {
    const auto m = dir_.path() / "message";
    write_file(m, message);
    const std::string cmd = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" +
                            (dir_.path() / "k.key").string() + "' -m '" + m.string() + "' -x '" +
                            (dir_.path() / "message.minisig").string() + "' -t '" + trusted_comment +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "minisign -S failed";
    return read_file(dir_.path() / "message.minisig");
  }

 private:
  TempDir dir_;
};

}  // namespace tessavon::testing
