/*
 * Checks how versions are pulled out of free text and how requirement texts are read in four
 * dialects and matched against versions. Version::parse finds the first version in a line, keeping
 * its numeric parts and an optional lower-cased tag, and those versions are compared, hashed,
 * ordered, tested for a major change and round-tripped through JSON. VersionConstraint keeps the
 * raw text and dialect and parses them into alternative groups of terms, which isSatisfiedBy and
 * isExactPin then read. The helpers v and describe turn each case into one version or one short
 * string, so every table row is a single comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "Core/Versioning.h"

namespace benchloft {
namespace {

using Dialect = VersionConstraint::Dialect;
using Kind = VersionConstraint::Term::Kind;

// Parses with a non-fatal check, so a bad fixture is reported with its text but the test keeps
// going with a fallback value.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text;
  // The fallback is a default Version, which equals a version with parts {0, 0} and no tag.
  return parsed.value_or(Version{});
}

// Renders one term in a compact notation: range terms print as half-open intervals, so npm's
// "^1.2.3" shows as "[1.2.3,2)" and "outside" as its negation "![1.2.3,2)". Both bounds are
// described up front even for kinds that use only a.
std::string describe(const VersionConstraint::Term& term) {
  const std::string a = term.a.description();
  const std::string b = term.b.description();
  switch (term.kind) {
    case Kind::any:
      return "*";
    case Kind::atLeast:
      return ">=" + a;
    case Kind::greater:
      return ">" + a;
    case Kind::atMost:
      return "<=" + a;
    case Kind::less:
      return "<" + a;
    case Kind::exact:
      return "=" + a;
    case Kind::notEqual:
      return "!=" + a;
    case Kind::range:
      return "[" + a + "," + b + ")";
    case Kind::outside:
      return "![" + a + "," + b + ")";
  }
  // Reached only for a value outside the listed enumerators; a function returning a string still
  // needs a return after the switch.
  return "?";
}

// Groups joined by " || ", terms by " "; "unparsed" when the text does not parse.
std::string describe(const VersionConstraint& constraint) {
  // An empty optional is how a constraint reports that its text did not parse.
  if (!constraint.alternatives) return "unparsed";
  std::string text;
  for (const auto& group : *constraint.alternatives) {
    if (!text.empty()) text += " || ";
    std::string terms;
    for (const auto& term : group) {
      if (!terms.empty()) terms += " ";
      terms += describe(term);
    }
    text += terms;
  }
  return text;
}

// MARK: Reading versions

struct ReadCase {
  // Free text handed to Version::parse.
  std::string text;
  std::optional<std::string> expected;  // description, or nothing for no version
};

// The cases expect the first digit run to win, with a "v" or word before it skipped. A tag is kept
// only for known pre-release words, lower-cased and shown after a hyphen: "1.0b2" gives "1.0-b2",
// while "-alphabet" and "-preview" are dropped. Leading zeros vanish, so "007.010" gives "7.10".
TEST(VersionTest, ReadsTheFirstVersionAndItsTag) {
  const std::vector<ReadCase> cases = {
      {"git version 2.39.5 (Apple Git-154)", "2.39.5"},
      {"Python 3.12.1", "3.12.1"},
      {"v20.11.0", "20.11.0"},
      {"1.0.0-beta.2", "1.0.0-beta.2"},
      {"3.13.0a1", "3.13.0-a1"},
      {"1.2.3-Alpha", "1.2.3-alpha"},
      {"1.2.3-alphabet", "1.2.3"},
      {"1.2.3 beta", "1.2.3"},
      {"1.0.0-rc1", "1.0.0-rc1"},
      {"1.0-RC.1", "1.0-rc.1"},
      {"2.0.0-preview", "2.0.0"},
      {"2.0.0-pre", "2.0.0-pre"},
      {"1.0b2", "1.0-b2"},
      {"1.0-next.4 (build 7)", "1.0-next.4"},
      {"5.0.0-canary.12.3", "5.0.0-canary.12.3"},
      {"1.0-dev", "1.0-dev"},
      {"1.0.0-beta2-", "1.0.0-beta2"},
      {"go version go1.22.0 darwin/arm64", "1.22.0"},
      {"node 18", "18"},
      {"1..2", "1"},
      {"1.", "1"},
      {"007.010", "7.10"},
      {"no digits here", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
      {"-beta", std::nullopt},
  };
  // ASSERT on presence stops the test before *c.expected could be read when it is empty.
  for (const auto& c : cases) {
    auto parsed = Version::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->description(), *c.expected) << c.text;
    }
  }
}

// Parts hold exactly the written numbers, and the tag is stored without its hyphen.
TEST(VersionTest, KeepsPartsAndTagApart) {
  auto version = v("1.0.0-beta.2");
  EXPECT_EQ(version.parts, (std::vector<int64_t>{1, 0, 0}));
  EXPECT_EQ(version.pre, "beta.2");
  // A tag must be attached to the version; the parenthesised text after a space is not read as
  // one.
  EXPECT_EQ(v("git version 2.39.5 (Apple Git-154)").pre, std::nullopt);
}

// 9223372036854775807 is the largest signed 64-bit value: it parses, and one more does not. A
// piece too large for that ends the parts before it, so "1.<huge>.3" keeps only "1", and a huge
// first piece leaves no version at all.
TEST(VersionTest, HostileTextNeverCrashesAndEndsBeforeUnreadablePieces) {
  const std::string tooBig = "99999999999999999999";
  const std::vector<ReadCase> cases = {
      // The parts end before a piece beyond 64 signed bits, as a constraint term's do.
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", std::nullopt},
      {tooBig + ".2.3", std::nullopt},
      {"1." + tooBig + ".3", "1"},
      {"1.2." + tooBig, "1.2"},
      {std::string(100'000, '7'), std::nullopt},
      // Other scripts' digits are found by the pattern but are not ASCII digits: they end the
      // parts, so they never turn into a number (nor into a wrong one).
      {"\u0661\u0662.\u0663", std::nullopt},
      {"\uff12.\uff10", std::nullopt},
      {"\u0663 then 2.0", std::nullopt},
      {"1.\u0662.3", "1"},
      {"1.0-rc\u0661", "1.0-rc\u0661"},
      // Invalid UTF-8 around a version does not hide it.
      {"\xff\xfe tool 1.2\xc3", "1.2"},
      {std::string(200'000, 'a') + " 4.5.6", "4.5.6"},
  };
  for (const auto& c : cases) {
    auto parsed = Version::parse(c.text);
    // Inputs reach 100,000 or more bytes, so failure messages show only their first 40 characters.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text.substr(0, 40);
    if (parsed) {
      EXPECT_EQ(parsed->description(), *c.expected) << c.text.substr(0, 40);
    }
  }
}

// 200,000 copies of "1." followed by "2" must give 200,001 parts, so parsing sets no cap on the
// number of parts.
TEST(VersionTest, ReadsAVeryLongRunOfDottedParts) {
  std::string text;
  for (int i = 0; i < 200'000; ++i) text += "1.";
  text += "2";
  auto parsed = Version::parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->parts.size(), 200'001u);
  EXPECT_EQ(parsed->parts.back(), 2);
}

// MARK: Equality, hashing and order

TEST(VersionTest, TrailingZerosDoNotChangeEqualityOrHash) {
  // Trailing zeros are ignored by both equality and hashing, as an unordered set needs equal
  // values to hash alike.
  VersionHash hash;
  EXPECT_EQ(v("1.2"), v("1.2.0"));
  EXPECT_EQ(hash(v("1.2")), hash(v("1.2.0")));
  EXPECT_EQ(hash(v("1.0.0-rc1")), hash(v("1-rc1")));
  EXPECT_NE(v("1.2"), v("1.2.1"));
  EXPECT_NE(v("1.0-beta"), v("1.0"));
  EXPECT_EQ(Version{}, (Version{{0, 0}, std::nullopt}));
  // Three spellings of 1.2 collapse into one entry, and "1.2-rc1" stays distinct because of its
  // tag, leaving two.
  std::unordered_set<Version, VersionHash> set{v("1.2"), v("1.2.0"), v("1.2.0.0"), v("1.2-rc1")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(VersionTest, OrdersByPartsThenTags) {
  const std::vector<std::pair<std::string, std::string>> less = {
      {"1.2.0", "1.10.0"},
      {"1.0.0-rc1", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-beta"},
      {"1.0.0-beta.10", "1.0.0-beta.2"},
      {"1.2", "1.2.1"},
      {"1.9.9-rc1", "1.10"},
      {"0.9", "1"},
      {"1.0.0-rc1", "1.0.0.1-alpha"},
  };
  for (const auto& [a, b] : less) {
    EXPECT_TRUE(v(a) < v(b)) << a << " < " << b;
    EXPECT_FALSE(v(b) < v(a)) << b << " < " << a;
    EXPECT_TRUE(v(a) <= v(b));
    EXPECT_TRUE(v(b) > v(a));
    EXPECT_TRUE(v(b) >= v(a));
  }
  // Versions that differ only by trailing zeros are neither less nor greater.
  EXPECT_FALSE(v("1.2") < v("1.2.0"));
  EXPECT_FALSE(v("1.2.0") < v("1.2"));
  // A release never sorts below its own pre-release.
  EXPECT_FALSE(v("1.0") < v("1.0-beta"));

  std::vector<Version> sorted = {v("2.0"), v("1.0.0"), v("1.0.0-rc1"), v("1.0.0-alpha"),
                                 v("0.9.9")};
  // std::sort needs the ordering above to be a strict weak ordering; the expected list checks it
  // end to end.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> texts;
  for (const auto& version : sorted) texts.push_back(version.description());
  EXPECT_EQ(texts, (std::vector<std::string>{"0.9.9", "1.0.0-alpha", "1.0.0-rc1", "1.0.0", "2.0"}));
}

// The cases expect a major change when the first part differs, or, with a first part of 0, when
// the second part differs. The third part never counts: 0.0.1 to 0.0.2 is not major. Tags are
// ignored, as 3.0-rc1 to 3.0 shows.
TEST(VersionTest, MajorChange) {
  struct Case {
    std::string from, to;
    bool major;
  };
  const std::vector<Case> cases = {
      {"1.9", "2.0", true},      {"1.2", "1.9", false},     {"0.2", "0.3", true},
      {"0.2.1", "0.2.9", false}, {"1", "1.0.5", false},     {"0", "0.1", true},
      {"0.0.1", "0.0.2", false}, {"3.0-rc1", "3.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v(c.from).isMajorChange(v(c.to)), c.major) << c.from << " -> " << c.to;
    // The answer must not depend on direction.
    EXPECT_EQ(v(c.to).isMajorChange(v(c.from)), c.major) << c.to << " -> " << c.from;
  }
}

// MARK: JSON

TEST(VersionTest, JsonLeavesOutAbsentTagAndRequiresParts) {
  // The tag key is written only when a tag is present, while decoding also accepts an explicit
  // null tag.
  EXPECT_EQ(Json(v("1.2.3")).dump(), R"({"parts":[1,2,3]})");
  EXPECT_EQ(Json(v("1.0-beta.2")).dump(), R"({"parts":[1,0],"pre":"beta.2"})");
  EXPECT_EQ(decodeJson<Version>(std::string_view(Json(v("1.0-beta.2")).dump())), v("1.0-beta.2"));
  EXPECT_EQ(decodeJson<Version>(std::string_view(R"({"parts":[4],"pre":null})")), v("4"));

  // Each bad input breaks one rule: parts missing, not an array, a fraction, beyond 64 signed
  // bits, a string element, a non-string tag, or an array at the top level.
  for (const char* bad : {R"({"pre":"rc1"})", R"({"parts":"1.2"})", R"({"parts":[1.5]})",
                          R"({"parts":[18446744073709551615]})", R"({"parts":["1"]})",
                          R"({"parts":[1],"pre":3})", "[1,2]"}) {
    EXPECT_FALSE(decodeJson<Version>(std::string_view(bad))) << bad;
  }
}

// MARK: Constraints

struct ParseCase {
  std::string text;
  Dialect dialect;
  // describe's rendering, or "unparsed" when the text does not parse.
  std::string expected;
};

TEST(VersionConstraintTest, ParsesEveryDialect) {
  const std::vector<ParseCase> cases = {
      // npm
      {"^1.2.3", Dialect::npm, "[1.2.3,2)"},
      {"^0.2.3", Dialect::npm, "[0.2.3,0.3)"},
      {"^0.0.3", Dialect::npm, "[0.0.3,0.0.4)"},
      {"^0.0", Dialect::npm, "[0.0,0.1)"},
      {"^0", Dialect::npm, "[0,1)"},
      {"^1.x", Dialect::npm, "[1,2)"},
      {"~1.2.3", Dialect::npm, "[1.2.3,1.3)"},
      {"~1", Dialect::npm, "[1,2)"},
      {"1.x", Dialect::npm, "[1,2)"},
      {"1", Dialect::npm, "[1,2)"},
      {"1.2.3", Dialect::npm, "=1.2.3"},
      {"v1.2.3", Dialect::npm, "=1.2.3"},
      {"=v1.2.3", Dialect::npm, "=1.2.3"},
      {"1.2.3-beta.1+build.5", Dialect::npm, "=1.2.3"},
      {"1.2.x", Dialect::npm, "[1.2,1.3)"},
      {"1.2.3.x", Dialect::npm, "[1.2.3,1.2.4)"},
      {">1.2", Dialect::npm, ">=1.3"},
      {">1.2", Dialect::plain, ">1.2"},
      {">1.2.3", Dialect::npm, ">1.2.3"},
      {"<=1.2", Dialect::npm, "<1.3"},
      {"<=1.2", Dialect::plain, "<=1.2"},
      {"<1.2", Dialect::npm, "<1.2"},
      {">=1.2.3 <2", Dialect::npm, ">=1.2.3 <2"},
      {"^1 || ^2 ||", Dialect::npm, "[1,2) || [2,3) || *"},
      // Composer
      {"~1.2", Dialect::composer, "[1.2,2)"},
      {"~1.2.3", Dialect::composer, "[1.2.3,1.3)"},
      {"~1", Dialect::composer, "[1,2)"},
      {"^1.0 || ^2.0", Dialect::composer, "[1.0,2) || [2.0,3)"},
      {"^1.0 | ^2.0", Dialect::composer, "[1.0,2) || [2.0,3)"},
      {">=1.0 <2.0", Dialect::composer, ">=1.0 <2.0"},
      {">=1.0, <2.0", Dialect::composer, ">=1.0 <2.0"},
      {"1.0.0@dev", Dialect::composer, "=1.0.0"},
      {"^2.0@beta", Dialect::composer, "[2.0,3)"},
      {"1.0.*", Dialect::composer, "[1.0,1.1)"},
      {"!=1.2.3", Dialect::composer, "!=1.2.3"},
      {"!=1.2", Dialect::composer, "!=1.2"},
      {"<>1.2.*", Dialect::composer, "![1.2,1.3)"},
      // PEP 440
      {"~=1.4.5", Dialect::pep440, "[1.4.5,1.5)"},
      {"~=2.2", Dialect::pep440, "[2.2,3)"},
      {"~=1", Dialect::pep440, "[1,2)"},
      {">= 3.8, < 4", Dialect::pep440, ">=3.8 <4"},
      {"==3.11", Dialect::pep440, "=3.11"},
      {"==3.11.*", Dialect::pep440, "[3.11,3.12)"},
      {"===1.2.3", Dialect::pep440, "=1.2.3"},
      {"== 1.2.3", Dialect::pep440, "=1.2.3"},
      {"1.0 - 2.0", Dialect::pep440, "unparsed"},
      {">=3.8 || <3", Dialect::pep440, "unparsed"},
      // Hyphen ranges, in the other dialects
      {"1.2.3 - 2.3.4", Dialect::npm, ">=1.2.3 <=2.3.4"},
      {"1.2.3 - 2.3", Dialect::npm, ">=1.2.3 <2.4"},
      {"1.2.3 - 2", Dialect::npm, ">=1.2.3 <3"},
      {"1.2.3 - 2", Dialect::composer, ">=1.2.3 <3"},
      {"1.2.3 - 2", Dialect::plain, ">=1.2.3 <3"},
      {"1.0.0-rc.1 - 2.0.0-rc.1", Dialect::npm, ">=1.0.0-rc.1 <=2.0.0-rc.1"},
      // A wildcard piece of the upper bound is not a given part.
      {"1.2.3 - 2.x", Dialect::npm, ">=1.2.3 <3"},
      {"1.2.3 - 2.3.x", Dialect::npm, ">=1.2.3 <2.4"},
      {"1.2.3 - 2.3.*", Dialect::npm, ">=1.2.3 <2.4"},
      {"abc - 2", Dialect::npm, "unparsed"},
      {"1 - abc", Dialect::npm, "unparsed"},
      // Anything
      {"latest", Dialect::npm, "*"},
      {"*", Dialect::npm, "*"},
      {"x", Dialect::plain, "*"},
      {"X", Dialect::composer, "*"},
      {"v", Dialect::npm, "*"},
      {"1.0 ||", Dialect::npm, "[1.0,1.1) || *"},
      {"1.0 |", Dialect::composer, "=1.0 || *"},
      // Unreadable
      {">=abc", Dialect::npm, "unparsed"},
      {">=1.0 >=abc", Dialect::npm, "unparsed"},
      {"^1.0 || >=abc", Dialect::npm, "unparsed"},
      {"", Dialect::npm, "unparsed"},
      {" \t\n", Dialect::npm, "unparsed"},
      {",", Dialect::composer, "unparsed"},
      {">=", Dialect::npm, "unparsed"},
      {"@dev", Dialect::composer, "unparsed"},
      {"1.2.3!", Dialect::npm, "unparsed"},
      {"x.1", Dialect::npm, "unparsed"},
  };
  // Whether or not parsing succeeds, the constraint keeps its exact raw text and dialect.
  for (const auto& c : cases) {
    VersionConstraint constraint(c.text, c.dialect);
    EXPECT_EQ(describe(constraint), c.expected) << c.text << " (" << toString(c.dialect) << ")";
    EXPECT_EQ(constraint.raw, c.text);
    EXPECT_EQ(constraint.dialect, c.dialect);
  }
}

// Unicode white space such as U+00A0, U+2028 and CR LF is trimmed only from the ends of the whole
// text.
TEST(VersionConstraintTest, TrimsUnicodeWhiteSpaceAndLineBreaksOnlyAroundTheWholeText) {
  EXPECT_EQ(describe(VersionConstraint("\u00a0 >=1.0\u2028\r\n", Dialect::npm)), ">=1.0");
  // The raw text is kept as given.
  EXPECT_EQ(VersionConstraint(" ^1\n", Dialect::npm).raw, " ^1\n");
  // parse itself trims only spaces and tabs around each alternative.
  auto direct = VersionConstraint::parse("\t^1 ", Dialect::npm);
  // parse returns the groups directly; here the tab and trailing space are trimmed, leaving one
  // group.
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->size(), 1u);
  EXPECT_FALSE(VersionConstraint::parse("", Dialect::npm));
}

// Bounds are checked for overflow: "~1.<max>" carries into the first part to give [..,2), but
// "^<max>" would need max+1, so it fails. npm's ">max" would become ">=max+1" and fails, while
// plain keeps ">max". "1 - max" fails for the same reason in its upper bound.
TEST(VersionConstraintTest, HostileRequirementsGiveAValueNeverACrash) {
  const std::string tooBig = "99999999999999999999";
  const std::vector<ParseCase> cases = {
      // A part too large for 64 bits is not a number: no parts, so the term fails.
      {tooBig, Dialect::npm, "unparsed"},
      {"1." + tooBig, Dialect::npm, "[1,2)"},
      // Bounds that would overflow: a carry where the same versions stay bounded, otherwise the
      // term cannot be read.
      {"~1.9223372036854775807", Dialect::npm, "[1.9223372036854775807,2)"},
      {"^9223372036854775807", Dialect::npm, "unparsed"},
      {">9223372036854775807", Dialect::npm, "unparsed"},
      {">9223372036854775807", Dialect::plain, ">9223372036854775807"},
      {"1 - 9223372036854775807", Dialect::npm, "unparsed"},
      // Other scripts' digits pass the pattern but are not parts.
      {"^\u0661", Dialect::npm, "unparsed"},
      {"\u0661.\u0662.\u0663", Dialect::npm, "unparsed"},
      {"1.2.3\xff", Dialect::npm, "unparsed"},
      // "||" is read as "|" first: 1,000 bars are 500 separators.
      {std::string(1'000, '|'), Dialect::composer,
       [] {
         // Expected value for 1,000 bars: 500 separators give 501 groups, each matching anything.
         std::string all = "*";
         for (int i = 0; i < 500; ++i) all += " || *";
         return all;
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(VersionConstraint(c.text, c.dialect)), c.expected)
        << c.text.substr(0, 40) << " (" << toString(c.dialect) << ")";
  }

  // Long terms, valid and invalid, are decided without runaway backtracking.
  std::string longTerm;
  // 500 copies of "1." and a final "1" make 501 parts; one stray "!" after them rejects the whole
  // text.
  for (int i = 0; i < 500; ++i) longTerm += "1.";
  longTerm += "1";
  auto valid = VersionConstraint(">=" + longTerm, Dialect::npm);
  ASSERT_TRUE(valid.alternatives);
  EXPECT_EQ((*valid.alternatives)[0][0].a.parts.size(), 501u);
  EXPECT_FALSE(VersionConstraint(">=" + longTerm + "!", Dialect::npm).alternatives);

  std::string manyTerms;
  // The trailing ", " after the last term is tolerated; all 100 terms land in one group.
  for (int i = 0; i < 100; ++i) manyTerms += ">= 1.0, ";
  auto many = VersionConstraint(manyTerms, Dialect::composer);
  ASSERT_TRUE(many.alternatives);
  EXPECT_EQ((*many.alternatives)[0].size(), 100u);
}

// A file can hold a million terms; no real requirement is longer than a line. Beyond the cap a
// text does not parse at all, whatever its shape, so reading it costs no more than a short one.
TEST(VersionConstraintTest, TextsBeyondTheCapDoNotParse) {
  // The cap applies to the trimmed text, so any text longer than it fails, whatever its shape.
  const std::size_t cap = VersionConstraint::kMaxTextBytes;
  struct Case {
    std::string term, separator;
    Dialect dialect;
  };
  for (const auto& c : std::vector<Case>{{"1", " ", Dialect::npm},
                                         {">=1", ",", Dialect::composer},
                                         {"*", "||", Dialect::npm},
                                         {"1", "|", Dialect::composer},
                                         {"1", ".", Dialect::plain},
                                         {">= 1", ", ", Dialect::pep440}}) {
    // Builds the longest repetition whose length stays within the cap.
    std::string text = c.term;
    while (text.size() + c.separator.size() + c.term.size() <= cap) text += c.separator + c.term;
    EXPECT_TRUE(VersionConstraint(text, c.dialect).alternatives) << c.term << c.separator;
    // White space around the text is not counted.
    EXPECT_TRUE(VersionConstraint(" \t\n" + text + "\n", c.dialect).alternatives);
    // One more separator and term push past the cap, so parsing fails even though every term is
    // valid.
    EXPECT_FALSE(VersionConstraint(text + c.separator + c.term, c.dialect).alternatives)
        << c.term << c.separator;
    while (text.size() < 2'000'000) text += c.separator + c.term;
    EXPECT_FALSE(VersionConstraint(text, c.dialect).alternatives) << c.term << c.separator;
  }
}

struct SatisfyCase {
  std::string constraint;
  Dialect dialect;
  std::string version;
  // Empty when the constraint did not parse, so no yes-or-no answer exists.
  std::optional<bool> expected;
};

// Tags are ignored here: 1.0.0-beta.1 satisfies >=1.0.0 and fails <1.0.0, and "*" accepts
// 99.0-beta. The unparsed rows expect an empty answer rather than false.
TEST(VersionConstraintTest, IsSatisfiedByComparesPartsOnly) {
  const std::vector<SatisfyCase> cases = {
      {">=1.0.0", Dialect::npm, "1.0.0-beta.1", true},
      {"<1.0.0", Dialect::npm, "1.0.0-beta.1", false},
      {"1.0.0", Dialect::npm, "1.0.0-rc1", true},
      {"1.2.3", Dialect::npm, "1.2.3.0", true},
      {"1.2.3", Dialect::npm, "1.2.4", false},
      {"^1.2.3", Dialect::npm, "1.2.3", true},
      {"^1.2.3", Dialect::npm, "1.99.0", true},
      {"^1.2.3", Dialect::npm, "2.0.0", false},
      {"^1.2.3", Dialect::npm, "1.2.2", false},
      {"^0.2.3", Dialect::npm, "0.2.9", true},
      {"^0.2.3", Dialect::npm, "0.3.0", false},
      {">1.2", Dialect::npm, "1.2.1", false},
      {">1.2", Dialect::npm, "1.3", true},
      {">1.2", Dialect::plain, "1.2.1", true},
      {">1.2", Dialect::plain, "1.2", false},
      {"<=1.2", Dialect::npm, "1.2.9", true},
      {"<=1.2", Dialect::npm, "1.3", false},
      {"<=1.2", Dialect::plain, "1.2.9", false},
      {"!=1.2.3", Dialect::composer, "1.2.3", false},
      {"!=1.2.3", Dialect::composer, "1.2.4", true},
      {"!=1.2", Dialect::composer, "1.2", false},
      {"!=1.2", Dialect::composer, "1.3", true},
      {"!=1.2", Dialect::composer, "1.1.9", true},
      {">=1.0 <2.0", Dialect::composer, "1.5", true},
      {">=1.0, <2.0", Dialect::composer, "2.0", false},
      {"^1.0 | ^2.0", Dialect::composer, "2.4", true},
      {"^1.0 | ^2.0", Dialect::composer, "3.0", false},
      {"~=2.2", Dialect::pep440, "2.9", true},
      {"~=2.2", Dialect::pep440, "3.0", false},
      {"==3.11.*", Dialect::pep440, "3.11.7", true},
      {"==3.11", Dialect::pep440, "3.12.0", false},
      {"1.2.3 - 2.3", Dialect::npm, "2.3.9", true},
      {"1.2.3 - 2.3", Dialect::npm, "2.4.0", false},
      {"1.2.3 - 2.3.4", Dialect::npm, "2.3.4", true},
      {"1.2.3 - 2.3.4", Dialect::npm, "1.2.2", false},
      {"1.2.3 - 2.x", Dialect::npm, "2.9.0", true},
      {"latest", Dialect::npm, "0.0.1", true},
      {"*", Dialect::npm, "99.0-beta", true},
      {"x", Dialect::plain, "1", true},
      {"^1.0 ||", Dialect::npm, "5.0", true},
      {">=abc", Dialect::npm, "1.0", std::nullopt},
      {"", Dialect::plain, "1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    VersionConstraint constraint(c.constraint, c.dialect);
    EXPECT_EQ(constraint.isSatisfiedBy(v(c.version)), c.expected)
        << c.constraint << " (" << toString(c.dialect) << ") by " << c.version;
  }
}

// Each answer below is the one the ecosystem's own library gives (npm's semver, Python's
// packaging, Composer's semver, Bundler's requirement).
void expectAnswers(const std::vector<SatisfyCase>& cases) {
  // Same loop as the previous test, shared by the tables that follow.
  for (const auto& c : cases) {
    VersionConstraint constraint(c.constraint, c.dialect);
    EXPECT_EQ(constraint.isSatisfiedBy(v(c.version)), c.expected)
        << c.constraint << " (" << toString(c.dialect) << ") by " << c.version;
  }
}

TEST(VersionConstraintTest, ShortVersionsUnderEqualityArePaddedInPep440AndComposer) {
  expectAnswers({
      {"==3.12", Dialect::pep440, "3.12.0", true},
      {"==3.12", Dialect::pep440, "3.12", true},
      {"==3.12", Dialect::pep440, "3.12.1", false},
      {"==3", Dialect::pep440, "3.0.0", true},
      {"==3", Dialect::pep440, "3.1", false},
      {"!=3.12", Dialect::pep440, "3.12.1", true},
      {"!=3.12", Dialect::pep440, "3.12.0", false},
      {">=3.8, !=3.9", Dialect::pep440, "3.9.7", true},
      // A wildcard keeps its series meaning.
      {"==3.12.*", Dialect::pep440, "3.12.5", true},
      {"==3.12.*", Dialect::pep440, "3.13.0", false},
      {"!=3.12.*", Dialect::pep440, "3.12.5", false},
      {"8.3", Dialect::composer, "8.3.0", true},
      {"8.3", Dialect::composer, "8.3.1", false},
      {"=8.3", Dialect::composer, "8.3.1", false},
      {"==8.3", Dialect::composer, "8.3.1", false},
      {"8.3.*", Dialect::composer, "8.3.1", true},
      {"!=8.3", Dialect::composer, "8.3.1", true},
      {"<>8.3", Dialect::composer, "8.3.0", false},
      {"8.2 || 8.3", Dialect::composer, "8.3.4", false},
      // npm and plain version files keep the series reading.
      {"3.12", Dialect::npm, "3.12.1", true},
      {"3.12", Dialect::plain, "3.12.1", true},
      {"3.12", Dialect::plain, "3.13.0", false},
  });
  // isExactPin follows the same split: padded equality counts as a pin, while a wildcard or the
  // npm and plain series reading does not.
  for (auto [text, dialect, pinned] :
       std::vector<std::tuple<std::string, Dialect, bool>>{{"==3.12", Dialect::pep440, true},
                                                           {"==3.12.*", Dialect::pep440, false},
                                                           {"8.3", Dialect::composer, true},
                                                           {"8.3", Dialect::npm, false},
                                                           {"8.3", Dialect::plain, false}}) {
    EXPECT_EQ(VersionConstraint(text, dialect).isExactPin(), pinned) << text;
  }
}

// Tagged hyphen bounds are compared with their tags: an upper bound of 2.0.0-rc.1 admits
// 2.0.0-beta and 2.0.0-rc.1 but not rc.2 or 2.0.0. A partial upper bound such as "2" still widens
// to <3, so 2.9.9 passes.
TEST(VersionConstraintTest, HyphenRangeBoundsWithTagsAreInclusive) {
  expectAnswers({
      {"1.2.3 - 2.0.0-rc.1", Dialect::npm, "2.0.0-rc.1", true},
      {"1.2.3 - 2.0.0-rc.1", Dialect::npm, "2.0.0-beta", true},
      {"1.2.3 - 2.0.0-rc.1", Dialect::npm, "2.0.0-rc.2", false},
      {"1.2.3 - 2.0.0-rc.1", Dialect::npm, "2.0.0", false},
      {"1.2.3 - 2.0.0-rc.1", Dialect::npm, "1.5.0", true},
      {"1.0.0-rc.1 - 2.0.0-rc.1", Dialect::npm, "2.0.0-alpha", true},
      {"1.0.0-rc.1 - 2.0.0-rc.1", Dialect::npm, "1.0.0-rc.1", true},
      {"1.0.0-rc.1 - 2.0.0-rc.1", Dialect::npm, "1.0.0-alpha", false},
      {"1.0.0-rc.1 - 2.0.0-rc.1", Dialect::npm, "1.0.0", true},
      {"1.0.0-rc.1 - 2.0.0-rc.1", Dialect::npm, "1.9.9", true},
      {"1.0.0-rc.1 - 2", Dialect::npm, "2.9.9", true},
      {"1.2.3 - 2.0.0-rc.1", Dialect::plain, "2.0.0-rc.1", true},
  });
}

// In the Composer dialect "~>" has the pessimistic reading: "~> 3.2.0" gives [3.2.0,3.3) and "~>
// 3.2" gives [3.2,4). A comma adds a further term, so 3.2.1 fails ">= 3.2.2".
TEST(VersionConstraintTest, PessimisticOperatorOfAGemfile) {
  expectAnswers({
      {"~> 3.2.0", Dialect::composer, "3.2.0", true},
      {"~> 3.2.0", Dialect::composer, "3.2.9", true},
      {"~> 3.2.0", Dialect::composer, "3.3.0", false},
      {"~> 3.2.0", Dialect::composer, "3.1.9", false},
      {"~> 3.2", Dialect::composer, "3.9.1", true},
      {"~> 3.2", Dialect::composer, "3.1", false},
      {"~> 3.2", Dialect::composer, "4.0", false},
      {"~>3", Dialect::composer, "3.9", true},
      {"~>3", Dialect::composer, "4.0", false},
      {"~> 3.2.0, >= 3.2.2", Dialect::composer, "3.2.1", false},
      {"~> 3.2.0, >= 3.2.2", Dialect::composer, "3.2.4", true},
      // npm reads "~>" as its own "~".
      {"~>1.2", Dialect::npm, "1.2.9", true},
      {"~>1.2", Dialect::npm, "1.3.0", false},
      {"~>1.2.3", Dialect::npm, "1.3.0", false},
  });
}

// Every dialect reads a glued tag such as "rc1" as part of the version, not as a name. The term
// keeps parts 1.4.2, so "==1.4.2rc1" is exact and 1.4.9 fails.
TEST(VersionConstraintTest, AGluedPreReleaseTagKeepsItsNumber) {
  for (Dialect dialect : {Dialect::npm, Dialect::composer, Dialect::pep440, Dialect::plain}) {
    expectAnswers({
        {"==1.4.2rc1", dialect, "1.4.9", false},
        {"==1.4.2rc1", dialect, "1.4.2rc1", true},
        {"==2.0.0b1", dialect, "2.0.5", false},
        {">=1.4.2rc1", dialect, "1.4.1", false},
        {">=1.4.2rc1", dialect, "1.4.3", true},
        {"!=1.4.2rc1", dialect, "1.4.0", true},
        {"<1.4.2.dev3", dialect, "1.4.1", true},
        {"<1.4.2.dev3", dialect, "1.4.3", false},
        {"~=3.13.0a1", dialect, "3.13.4", true},
    });
    // The description shows only the parts; the glued tag is not printed.
    EXPECT_EQ(describe(VersionConstraint(">=1.4.2rc1", dialect)), ">=1.4.2");
  }
  EXPECT_EQ(describe(VersionConstraint("==3.13.0rc1", Dialect::pep440)), "=3.13.0");
  EXPECT_EQ(describe(VersionConstraint("==2.0b1", Dialect::pep440)), "=2.0");
  // npm still reads the two-part "2.0b1" as the 2.0 series, so the glued tag does not make it
  // exact.
  EXPECT_EQ(describe(VersionConstraint("2.0b1", Dialect::npm)), "[2.0,2.1)");
}

// Real version files hold virtualenv and project names: only the pre-release words the versions
// know glue to a number; any other letters make the text a name, not a version.
TEST(VersionConstraintTest, ANameThatStartsWithDigitsIsNoVersion) {
  // After digits only the listed pre-release words may follow, in any case. After such a word only
  // digits, dots or the end may come, so "3.12.1rcx" fails. A three-part plain version reads as
  // exact.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"4dn-cloud-infra", "unparsed"},
      {"2fa-service", "unparsed"},
      {"3rd-party", "unparsed"},
      {"1password-cli", "unparsed"},
      {"3d", "unparsed"},
      {"2to3", "unparsed"},
      {"12factor", "unparsed"},
      {"3.12.1rcx", "unparsed"},
      {"3.9env", "unparsed"},
      // The pre-release words keep their reading, in any case, with digits and dots after them.
      {"1.4.2rc1", "=1.4.2"},
      {"3.13.0a1", "=3.13.0"},
      {"3.13.0A1", "=3.13.0"},
      {"2.0.0b2", "=2.0.0"},
      {"3.12.0c1", "=3.12.0"},
      {"1.0.0alpha", "=1.0.0"},
      {"1.0.0beta.2", "=1.0.0"},
      {"2.0.0dev3", "=2.0.0"},
      {"2.0.0pre", "=2.0.0"},
      {"2.0.0preview1", "=2.0.0"},
      {"1.4.2rc1.7", "=1.4.2"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(describe(VersionConstraint(text, Dialect::plain)), expected) << text;
  }
  // The other dialects reject the same names, whether bare or after an operator.
  for (Dialect dialect : {Dialect::npm, Dialect::composer, Dialect::pep440}) {
    EXPECT_FALSE(VersionConstraint("4dn-cloud-infra", dialect).alternatives);
    EXPECT_FALSE(VersionConstraint(">=2fa", dialect).alternatives);
  }
}

// Version::parse and a term's bound must stop at the same piece, whether they stop at an oversized
// number or at a glued tag.
TEST(VersionConstraintTest, VersionsAndTermsEndTheirPartsAtTheSamePiece) {
  const std::string tooBig = "99999999999999999999";
  for (const std::string& text : std::vector<std::string>{
           "1." + tooBig + ".3", "1.2." + tooBig, "1.4.2rc1.7", "3.13.0a1", "7.1.2.3", "2.0b1"}) {
    auto version = Version::parse(text);
    ASSERT_TRUE(version) << text;
    VersionConstraint constraint(">=" + text, Dialect::plain);
    ASSERT_TRUE(constraint.alternatives) << text;
    EXPECT_EQ((*constraint.alternatives)[0][0].a.parts, version->parts) << text;
  }
  // A leading piece beyond 64 bits leaves no parts, so both readers fail.
  EXPECT_FALSE(Version::parse(tooBig + ".1"));
  EXPECT_FALSE(VersionConstraint(">=" + tooBig + ".1", Dialect::plain).alternatives);
}

// In npm a pin needs a single group holding a single exact term of full length. "1.2" is a series,
// two equal terms are not one term, and a hyphen range with equal ends is still two bounds.
TEST(VersionConstraintTest, ExactPin) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"=1.2.3", true},         {"==1.2.3", true},
      {"1.2.3", true},          {"v1.2.3", true},
      {"1.2", false},           {"1.2.*", false},
      {">=1.2.3", false},       {"1.2.3 || 1.2.4", false},
      {"1.2.3 1.2.3", false},   {">=abc", false},
      {"1.2.3 - 1.2.3", false}, {"*", false},
  };
  for (const auto& [text, pinned] : cases) {
    EXPECT_EQ(VersionConstraint(text, Dialect::npm).isExactPin(), pinned) << text;
  }
}

// Equality and hashing take in the raw text and dialect, so a trailing space or a different
// dialect makes constraints unequal. The set keeps one copy of the two equal values plus the
// unparsed one, two in all.
TEST(VersionConstraintTest, EqualityAndHashCoverAllFields) {
  VersionConstraintHash hash;
  VersionConstraint a("^1.2", Dialect::npm);
  EXPECT_EQ(a, VersionConstraint("^1.2", Dialect::npm));
  EXPECT_EQ(hash(a), hash(VersionConstraint("^1.2", Dialect::npm)));
  EXPECT_NE(a, VersionConstraint("^1.2", Dialect::composer));
  EXPECT_NE(a, VersionConstraint("^1.2 ", Dialect::npm));
  std::unordered_set<VersionConstraint, VersionConstraintHash> set{
      a, VersionConstraint("^1.2", Dialect::npm), VersionConstraint(">=abc", Dialect::npm)};
  EXPECT_EQ(set.size(), 2u);
}

// Each dialect round-trips through its lower-case name and through a JSON string of that name.
TEST(VersionConstraintTest, DialectsAreStoredByTheirRawValues) {
  for (auto [dialect, text] :
       std::vector<std::pair<Dialect, std::string>>{{Dialect::npm, "npm"},
                                                    {Dialect::composer, "composer"},
                                                    {Dialect::pep440, "pep440"},
                                                    {Dialect::plain, "plain"}}) {
    EXPECT_EQ(toString(dialect), text);
    EXPECT_EQ(dialectFromString(text), dialect);
    EXPECT_EQ(Json(dialect), Json(text));
    EXPECT_EQ(decodeJson<Dialect>(Json(text)), dialect);
  }
  // Names match case-sensitively, and an unknown dialect name decodes to nothing.
  EXPECT_FALSE(dialectFromString("PEP440"));
  EXPECT_FALSE(decodeJson<Dialect>(Json("cargo")));
}

}  // namespace
}  // namespace benchloft
