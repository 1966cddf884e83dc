#include <gtest/gtest.h>

#include <algorithm>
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

TEST(TextTest, OneDecoderForValidityPrefixesAndShortening) {
  EXPECT_TRUE(isValidUTF8(""));
  EXPECT_TRUE(isValidUTF8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  for (std::string_view bad :
       {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE2\x82", "\x80", "\xFF"}) {
    EXPECT_FALSE(isValidUTF8(bad)) << bad;
  }
  const auto euro = decodeUTF8("\xE2\x82\xAC", 0);
  EXPECT_EQ(euro.scalar, U'\u20AC');
  EXPECT_EQ(euro.length, 3u);
  EXPECT_TRUE(euro.valid);
  const auto cut = decodeUTF8(
      "\xE2\x82"
      "A",
      0);
  EXPECT_FALSE(cut.valid);
  EXPECT_EQ(cut.length, 2u);  // the maximal subpart, never the ASCII after it

  EXPECT_EQ(prefixOfCharacters("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(prefixOfCharacters("ab", 5), "ab");
  EXPECT_EQ(shortened("abc", 3), "abc");
  EXPECT_EQ(shortened("abcdef", 2), "ab \u2026 (4 more characters)");
  EXPECT_EQ(shortened("\xC3\xA9\xC3\xA9\xC3\xA9", 1), "\xC3\xA9 \u2026 (2 more characters)");
}

TEST(TextTest, Join) {
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"a"}, ", "), "a");
  EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(join({"a", "b", "c"}, " ", 2), "a b");
  EXPECT_EQ(join({"a", "b"}, "", 0), "");
}

TEST(TextTest, ControlCharactersAreShownEscaped) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text, caf\xC3\xA9 \xE2\x82\xAC", "plain text, caf\xC3\xA9 \xE2\x82\xAC"},
      {"line\nfake line", "line\\nfake line"},
      {"a\r\tb", "a\\r\\tb"},
      // A window-title sequence, then "clear screen".
      {"\x1B]0;owned\x07\x1B[2J", "\\e]0;owned\\x07\\e[2J"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"del\x7F", "del\\x7F"},
      // C1 controls: CSI (U+009B) and NEL (U+0085) written as UTF-8.
      {"\xC2\x9B"
       "2J\xC2\x85",
       "\\u{9B}2J\\u{85}"},
      // A lone C1 byte is not UTF-8: it becomes U+FFFD and can start nothing.
      {"\x9B"
       "2J",
       "\xEF\xBF\xBD"
       "2J"},
      {"back\\slash", "back\\slash"},
      // Format characters reorder or hide text: a right-to-left override would show
      // "invoiceexe.pdf"; a byte-order mark, zero-width and isolate characters are invisible.
      {"invoice\u202Efdp.exe", "invoice\\u{202E}fdp.exe"},
      {"\uFEFF20.11.1", "\\u{FEFF}20.11.1"},
      {"pay\u200Bpal \u2066x\u2069 \u200F", "pay\\u{200B}pal \\u{2066}x\\u{2069} \\u{200F}"},
      {"tag\U000E0041", "tag\\u{E0041}"},
      // Letters, marks, emoji and other invisible-looking but ordinary spaces stay.
      {"e\u0301 \U0001F600 a\u00A0b", "e\u0301 \U0001F600 a\u00A0b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapeControlCharacters(c.in), c.out) << c.in;
    const std::string escaped = escapeControlCharacters(c.in);
    EXPECT_FALSE(containsControlOrFormat(escaped)) << c.in;
    if (isValidUTF8(c.in)) {
      EXPECT_EQ(containsControlOrFormat(c.in), c.in != c.out) << c.in;
    }
  }
}

TEST(TextTest, ControlOrFormatCharacters) {
  for (char32_t c :
       {U'\0', U'\n', U'\x1F', U'\x7F', U'\u0085', U'\u009F', U'\u00AD', U'\u061C', U'\u200B',
        U'\u200E', U'\u202A', U'\u202E', U'\u2066', U'\u2069', U'\uFEFF', U'\U000E0001'})
    EXPECT_TRUE(isControlOrFormat(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U' ', U'a', U'~', U'\u00A0', U'\u00E9', U'\u0301', U'\u2028', U'\u3000',
                     U'\U0001F600', U'\U0010FFFF'})
    EXPECT_FALSE(isControlOrFormat(c)) << static_cast<unsigned>(c);
  // Ill-formed bytes are another matter (sanitizing, validity checks): not reported here.
  EXPECT_FALSE(containsControlOrFormat("caf\xC3\xA9 \xFF\xC2"));
  EXPECT_TRUE(containsControlOrFormat(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace benchloft
