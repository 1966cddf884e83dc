#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Text.h"

namespace benchloft {
namespace {

TEST(TextTest, SanitizeUTF8ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"a\x80z", "a" + r + "z"},
      {"\xC0\xAF", r + r},  // overlong form
      {"\xE2\x82", r},      // truncated at the end
      {"\xE2\x82"
       "A",
       r + "A"},                            // truncated before ASCII
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF0\x80\x80\x80", r + r + r + r},  // overlong four-byte form
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98\xE2\x82\xAC", r + "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeUTF8(c.in), c.out) << c.in;
  }
}

TEST(TextTest, Trimming) {
  struct Case {
    std::string in;
    std::string spacesAndTabs;
    std::string whitespace;
  } cases[] = {
      {"  a b\t", "a b", "a b"},
      {"\n\r a \n", "\n\r a \n", "a"},
      {"\u00A0\u2028x\u3000", "\u00A0\u2028x\u3000", "x"},
      {"\xFF ", "\xFF", "\xFF"},  // an invalid byte is never white space
      {" \t ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimSpacesAndTabs(c.in), c.spacesAndTabs) << c.in;
    EXPECT_EQ(trimWhitespaceAndNewlines(c.in), c.whitespace) << c.in;
  }
}

TEST(TextTest, SplitReplaceLower) {
  EXPECT_EQ(splitAt("a::b", ':'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(splitAt("", ':'), (std::vector<std::string>{""}));
  EXPECT_EQ(replaceAll("a-b-c", "-", "--"), "a--b--c");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(asciiLowercased("AbC-\xC3\x89"), "abc-\xC3\x89");
}

}  // namespace
}  // namespace benchloft
