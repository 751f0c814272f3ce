// UTF-8 as the program reads it: validity, lossy decoding, and white space.
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyvane {
namespace {

// Several rows sit on either side of a limit: ED 9F BF is U+D7FF and valid, while ED A0 80 would
// be U+D800 and is not; F4 8F BF BF is U+10FFFF, and F4 90 80 80 lies past it.
TEST(IsValidUtf8, WellFormedOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases{
      {"", true},
      {"plain ascii \x7f", true},
      {"\xc3\xa9", true},           // é
      {"\xe2\x82\xac", true},       // €
      {"\xed\x9f\xbf", true},       // U+D7FF, just below the surrogates
      {"\xee\x80\x80", true},       // U+E000
      {"\xf0\x9f\x94\x91", true},   // U+1F511
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\x80", false},              // continuation without a lead
      {"\xc0\x80", false},          // overlong NUL
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong slash
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf0\x80\x80\x80", false},  // overlong
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xe2\x82", false},  // cut short
      {"ok \xe2\x82", false},
      {"\xc3\x28", false},  // bad continuation
      {"\xff", false},
      {"\xef\xbb\xbf", true},  // a byte-order mark is valid UTF-8; the reader refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

// A plain pointer, so the expected texts below start with a std::string: two pointers can't be
// joined with +.
constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

// Takes the length from the literal itself, so "a\0b"_s keeps three bytes where a conversion from
// a pointer would stop after the a.
std::string operator""_s(const char* text, std::size_t size) { return std::string(text, size); }

// Writes each code point into an empty string and decodes it again. The values are the first and
// last of each encoded length, such as U+0080 and U+07FF for two bytes, plus U+D7FF and U+E000 on
// either side of the surrogates.
TEST(AppendUtf8, EncodesEachLengthsEdgesAsTheDecoderReadsThem) {
  for (const char32_t code_point : {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xD7FF',
                                    U'\xE000', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    SCOPED_TRACE(static_cast<unsigned>(code_point));
    std::string bytes;
    append_utf8(bytes, code_point);
    const Utf8Char decoded = decode_utf8_char(bytes);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.code_point, code_point);
    // The string holds nothing else, so equal lengths show that the decoder took the whole
    // encoding.
    EXPECT_EQ(decoded.length, bytes.size());
  }
}

// Bytes that could still have begun a valid character are replaced together, and the byte that
// breaks them is looked at afresh. E2 82 at the end gives one U+FFFD, but E0 80 AF gives three: E0
// needs A0 to BF next, and neither 80 nor AF can start a character.
TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ascii with a NUL", "a\0b"_s, "a\0b"_s},
      {"valid two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", std::string("a") + R + "z"},
      {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", std::string(R) + R + R + R},
      {"overlong two-byte NUL", "\xC0\x80", std::string(R) + R},
      {"overlong three-byte", "\xE0\x80\xAF", std::string(R) + R + R},
      {"surrogate", "\xED\xA0\x80", std::string(R) + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::string(R) + R + R + R},
      {"truncated at the end", "ok\xE2\x82", std::string("ok") + R},
      {"truncated four-byte before ASCII", "\xF0\x9F\x98x", std::string(R) + "x"},
      {"broken sequence restarts at the breaking byte", "\xE2\x82\xC3\xA9",
       std::string(R) + "\xC3\xA9"},
      // The example of the Unicode standard's "U+FFFD Substitution of Maximal Subparts".
      {"standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       std::string("a") + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
  }
}

TEST(HasVisibleText, KnowsExactlyTheWhiteSpaceSet) {
  // The run from U+2000 to U+200A is sampled by its two ends and U+2005; the rest of the set is
  // listed singly.
  const std::vector<std::string> white = {"\t",           "\n",           "\v",
                                          "\f",           "\r",           " ",
                                          "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                          "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A",
                                          "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                          "\xE2\x81\x9F", "\xE3\x80\x80"};
  std::string all;
  for (const auto& w : white) {
    SCOPED_TRACE(::testing::PrintToString(w));
    EXPECT_FALSE(has_visible_text(w));
    all += w;
  }
  EXPECT_FALSE(has_visible_text(all));
  EXPECT_FALSE(has_visible_text(""));

  // What lies outside the set counts as visible even if nothing would show on screen, as with NUL.
  // The last row begins with white space, so the scan must go on past it.
  const std::vector<std::string> visible = {
      "x",
      " \t\n x ",
      "\0"_s,
      R,
      "\xE2\x80\x8B",  // U+200B ZERO WIDTH SPACE is not White_Space
      "\xEF\xBB\xBF",  // U+FEFF
      "\xE1\xA0\x8E",  // U+180E left the set in Unicode 6.3
      "\xC2\xA0\xF0\x9F\x98\x80"};
  for (const auto& v : visible) {
    SCOPED_TRACE(::testing::PrintToString(v));
    EXPECT_TRUE(has_visible_text(v));
  }
}

}  // namespace
}  // namespace keyvane
