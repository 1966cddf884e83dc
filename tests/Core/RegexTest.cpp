/*
 * Checks that Regex handles Unicode character classes, lookahead, inline flags and replacement
 * templates, and that an invalid pattern or invalid UTF-8 fails quietly.
 */
#include "Core/Regex.h"

#include <gtest/gtest.h>

namespace benchloft {
namespace {

TEST(RegexTest, UnicodeClassesLookaroundAndReplacement) {
  EXPECT_TRUE(Regex(R"(^\d+$)").matches("٣"));  // Unicode digit
  EXPECT_TRUE(Regex(R"(\bé)").matches("x é"));
  EXPECT_TRUE(Regex(R"(^\s$)").matches("\u00A0"));
  EXPECT_FALSE(Regex(R"(beta(?![a-z]))").matches("betamax"));
  EXPECT_TRUE(Regex(R"((?i)BETA)").matches("beta"));
  // An unmatched optional group substitutes as empty, so the lone "a" becomes "[a]".
  EXPECT_EQ(Regex(R"((a)(b)?)").replaceAll("a ab", "[$1$2]"), "[a] [ab]");
  // x* matches empty at all four positions around "abc", putting a dash at each one.
  EXPECT_EQ(Regex("x*").replaceAll("abc", "-"), "-a-b-c-");
  // "$$" writes a literal dollar sign.
  EXPECT_EQ(Regex("\\d").replaceAll("a1b2", "$$"), "a$b$");
}

TEST(RegexTest, InvalidPatternAndInvalidSubject) {
  Regex bad("(unclosed");
  EXPECT_FALSE(bad.valid());
  EXPECT_FALSE(bad.error().empty());
  EXPECT_FALSE(bad.matches("unclosed"));
  // Invalid UTF-8 in output never matches but never breaks the search either.
  std::string subject = "ver \xff\xfe 1.2.3";
  auto match = Regex(R"(\d+(\.\d+)*)").search(subject);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(), "1.2.3");
}

}  // namespace
}  // namespace benchloft
