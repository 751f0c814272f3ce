// The page knows the failures it acts on by their codes, from its own copy of the native table:
// the two must name the same codes with the same words, or the page stops offering what it
// should (a reworded refusal would quietly drop Reload and Overwrite).
#include "app/failure_codes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/json.hpp"

namespace keyvane {
namespace {

TEST(FailureCodes, ThePageKnowsTheSameCodesWithTheSameWords) {
  std::ifstream file(KEYVANE_PAGE_FAILURE_CODES);
  ASSERT_TRUE(file) << "cannot read " << KEYVANE_PAGE_FAILURE_CODES;
  std::stringstream text;
  text << file.rdbuf();
  const Json page = Json::parse(text.str());
  ASSERT_TRUE(page.is_object());

  std::map<std::string, std::string> native;
  for (const auto& [code, words] : FAILURE_CODES) {
    EXPECT_TRUE(native.emplace(std::string(code), std::string(words)).second)
        << "code " << code << " named twice";
  }
  std::map<std::string, std::string> theirs;
  for (const auto& [code, words] : page.items()) theirs.emplace(code, words.get<std::string>());
  EXPECT_EQ(theirs, native) << "ui/src/failure-codes.json and app/failure_codes.hpp differ";
}

TEST(FailureCodes, OnlyTheTableTextsHaveACode) {
  for (const auto& [code, words] : FAILURE_CODES) EXPECT_EQ(failure_code(words), code);
  EXPECT_EQ(failure_code(std::string(STORE_CHANGED_OUTSIDE) + " "), "");
  EXPECT_EQ(failure_code(JOIN_CANCELLED), "");
  EXPECT_EQ(failure_code(""), "");
}

}  // namespace
}  // namespace keyvane
