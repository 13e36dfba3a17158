// The answer texts of the read commands, byte for byte, on one small farm
// with fixed ids and dates (tests/fixtures/read_answers/farm.sql): key
// order, escapes, real-number forms, NULLs, sums and derived warnings of the
// register and the record book at once. The expected texts are in
// answers.txt beside the farm; a change there is a change of what the page
// receives. With TESSAVON_WRITE_READ_ANSWERS=1 the test writes the file from
// the current answers instead (only for a change meant to alter them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_answer_cases.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::path(TESSAVON_FIXTURES_DIR) / "read_answers";

std::map<std::string, std::string> split_cases(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string header, body;
  while (std::getline(in, header) && std::getline(in, body)) out[header] = body + "\n";
  return out;
}

TEST(ReadAnswers, EveryReadCommandAnswersTheSameTextOnTheFixedFarm) {
  testing::Backend b;
  b.with_db([](db::Connection& conn) {
    auto r = conn.execute_batch(testing::read_file(kDir / "farm.sql"));
    if (!r) throw std::runtime_error(r.error());
    return 0;
  });

  std::string all;
  std::vector<std::pair<std::string, std::string>> actual;
  for (const auto& c : testing::read_cases()) {
    const std::string text = testing::case_text(c, b.call(c.command, c.args));
    all += text;
    const auto newline = text.find('\n');
    actual.emplace_back(text.substr(0, newline), text.substr(newline + 1));
  }
  const fs::path answers = kDir / "answers.txt";
  if (const char* w = std::getenv("TESSAVON_WRITE_READ_ANSWERS"); w && std::string(w) == "1") {
    testing::write_file(answers, all);
    GTEST_SKIP() << "wrote " << answers;
  }
  const auto expected = split_cases(testing::read_file(answers));
  ASSERT_EQ(expected.size(), actual.size()) << "answers.txt lists other cases";
  for (const auto& [header, body] : actual) {
    const auto it = expected.find(header);
    ASSERT_NE(it, expected.end()) << header;
    EXPECT_EQ(body, it->second) << header;
  }
}

}  // namespace
}  // namespace tessavon
