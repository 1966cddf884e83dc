#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "QuickTools/LocalTools.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

using JSONTool::Style;
using testing::TempDir;

std::string pretty(std::string_view text) {
  auto result = JSONTool::format(text, Style::pretty, "  ");
  return result ? *result : "PROBLEM: " + result.error().description();
}

std::string compact(std::string_view text) {
  auto result = JSONTool::format(text, Style::compact, "  ");
  return result ? *result : "PROBLEM: " + result.error().description();
}

JSONProblem problemOf(std::string_view text) {
  auto result = JSONTool::format(text, Style::pretty, "  ");
  EXPECT_FALSE(result.has_value()) << text;
  return result ? JSONProblem{} : result.error();
}

TEST(JSONToolTest, FormatsTokenByTokenKeepingOrderAndSpelling) {
  struct Case {
    std::string input, pretty, compact;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[]})", "{\n  \"a\": 1,\n  \"b\": []\n}", R"({"a":1,"b":[]})"},
      {"  42 \n", "42", "42"},
      {R"(  "x y"  )", R"("x y")", R"("x y")"},
      {R"({ "z" : 1 , "a" : { } , "z" : 2 })", "{\n  \"z\": 1,\n  \"a\": {},\n  \"z\": 2\n}",
       R"({"z":1,"a":{},"z":2})"},
      {R"(["a \" b", "c\\", " { , } "])", "[\n  \"a \\\" b\",\n  \"c\\\\\",\n  \" { , } \"\n]",
       R"(["a \" b","c\\"," { , } "])"},
      {"[1.50e+003, -0, 1E400, 123456789012345678901234567890]",
       "[\n  1.50e+003,\n  -0,\n  1E400,\n  123456789012345678901234567890\n]",
       "[1.50e+003,-0,1E400,123456789012345678901234567890]"},
      {"[[[]]]", "[\n  [\n    []\n  ]\n]", "[[[]]]"},
      {R"({"k":"\u00e9\ud83d\ude00"})", "{\n  \"k\": \"\\u00e9\\ud83d\\ude00\"\n}",
       R"({"k":"\u00e9\ud83d\ude00"})"},
      // A byte-order mark is dropped; it is not part of the value.
      {"\xEF\xBB\xBF{\"a\":true}", "{\n  \"a\": true\n}", "{\"a\":true}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pretty(c.input), c.pretty) << c.input;
    EXPECT_EQ(compact(c.input), c.compact) << c.input;
  }
}

TEST(JSONToolTest, IndentIsRepeatedPerDepth) {
  auto result = JSONTool::format(R"({"a":[1]})", Style::pretty, "\t");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "{\n\t\"a\": [\n\t\t1\n\t]\n}");
}

TEST(JSONToolTest, CombiningMarksAndAstralCharactersStayInsideStrings) {
  // A combining acute accent right after the opening quote, an emoji with a skin-tone
  // modifier and a flag: walking by user-perceived characters must not swallow the quote.
  const std::string text =
      "{\"\xCC\x81k\": \"e\xCC\x81\", \"f\": [\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\", "
      "\"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\"]}";
  auto formatted = JSONTool::format(text, Style::pretty, "  ");
  ASSERT_TRUE(formatted) << formatted.error().description();
  auto minified = JSONTool::format(*formatted, Style::compact, "");
  ASSERT_TRUE(minified);
  EXPECT_EQ(*minified,
            "{\"\xCC\x81k\":\"e\xCC\x81\",\"f\":[\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\","
            "\"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\"]}");
  // Same values as the input, read by an independent parser.
  EXPECT_EQ(Json::parse(*minified), Json::parse(text));
  EXPECT_EQ(Json::parse(*formatted), Json::parse(text));
}

TEST(JSONToolTest, ProblemsCarryMessageLineAndColumn) {
  struct Case {
    std::string input;
    std::string message;
    std::int64_t line, column;
  };
  const std::vector<Case> cases = {
      {"{\"a\":1,}", "Trailing comma before }.", 1, 7},
      {"[1,\n  2 , \n ]", "Trailing comma before ].", 2, 5},
      {"{\"a\":}", "Unexpected character where a value was expected.", 1, 6},
      {"{a:1}", "Expected an object key in double quotes.", 1, 2},
      {"[1 2]", "Expected ',' or ']' after an array element.", 1, 4},
      {"{\"a\" 1}", "Expected ':' after an object key.", 1, 6},
      {"[tru]", "Invalid literal; expected true, false or null.", 1, 2},
      {"[01]", "Invalid number.", 1, 3},
      {"[1.]", "Invalid number.", 1, 4},
      {"[\"a\\x\"]", "Invalid escape sequence in a string.", 1, 4},
      {"[\"a\\u12g4\"]", "Invalid \\u escape in a string.", 1, 4},
      {"[\"a\tb\"]", "Unescaped control character in a string.", 1, 4},
      {"[\"abc", "Unterminated string.", 1, 2},
      {"[1,", "Unexpected end of input.", 1, 4},
      {"{} {}", "Unexpected text after the JSON value.", 1, 4},
      // Columns count what a person sees: "é" written with a combining mark is one character,
      // and so is an emoji outside the basic plane.
      {"[\"e\xCC\x81\", x]", "Unexpected character where a value was expected.", 1, 7},
      {"[\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\",\n \"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\" ?]",
       "Expected ',' or ']' after an array element.", 2, 6},
      // Invalid UTF-8 inside a string points at the bad byte.
      {"[\"ab\xC3\x28\"]", "Invalid UTF-8 in a string.", 1, 5},
      {"[\"\xED\xA0\x80\"]", "Invalid UTF-8 in a string.", 1, 3},
      // Blank lines before the text are trimmed and not counted.
      {"\n\n  [1,]", "Trailing comma before ].", 1, 3},
  };
  for (const auto& c : cases) {
    const JSONProblem p = problemOf(c.input);
    EXPECT_EQ(p.message, c.message) << c.input;
    EXPECT_EQ(p.line, c.line) << c.input;
    EXPECT_EQ(p.column, c.column) << c.input;
  }
}

TEST(JSONToolTest, StringsAreScannedRightWhereverTheirSpecialBytesFall) {
  // Strings are scanned and copied a block of 16 bytes at a time: a quote, an escape, a
  // multi-byte character or a control byte is found wherever it falls in a block, also in the
  // last bytes of the text.
  struct Case {
    std::string special;
    std::string message;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"\\\"", ""},
      {"\\\\", ""},
      {"\\u00e9\\/", ""},
      {"caf\xC3\xA9", ""},
      {"\xF0\x9F\x98\x80", ""},
      {"\x7F", ""},
      {"\t", "Unescaped control character in a string."},
      {std::string("\0", 1), "Unescaped control character in a string."},
      {"\xC3", "Invalid UTF-8 in a string."},
      {"\xFF", "Invalid UTF-8 in a string."},
      {"\\x", "Invalid escape sequence in a string."},
  };
  for (const auto& c : cases) {
    for (std::size_t pad = 0; pad < 40; ++pad) {
      SCOPED_TRACE(::testing::Message() << c.message << " after " << pad);
      const std::string inner = std::string(pad, 'a') + c.special + std::string(pad % 7, 'b');
      const std::string text = "[\"" + inner + "\"]";
      if (c.message.empty()) {
        EXPECT_EQ(compact(text), text);
        EXPECT_EQ(pretty("{\"" + inner + "\":\"" + inner + "\"}"),
                  "{\n  \"" + inner + "\": \"" + inner + "\"\n}");
      } else {
        const JSONProblem p = problemOf(text);
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.column, static_cast<std::int64_t>(pad) + 3);
      }
    }
  }
  for (std::size_t length = 0; length < 40; ++length) {
    const JSONProblem p = problemOf("[\"" + std::string(length, 'a'));
    EXPECT_EQ(p.message, "Unterminated string.") << length;
    EXPECT_EQ(p.column, 2) << length;
  }
}

TEST(JSONToolTest, EmptyInputHasNoPosition) {
  for (std::string_view text : {"", "   \n\t ", "\xEF\xBB\xBF  "}) {
    const JSONProblem p = problemOf(text);
    EXPECT_EQ(p, (JSONProblem{"The input is empty.", {}, {}}));
    EXPECT_EQ(p.description(), "Invalid JSON: The input is empty.");
  }
  EXPECT_EQ((JSONProblem{"Bad.", 3, 5}).description(), "Invalid JSON at line 3, column 5: Bad.");
}

TEST(JSONToolTest, ParserMessagesWithAPositionPhraseGiveThatPosition) {
  struct Case {
    JSONParseError error;
    std::string text;
    JSONProblem expected;
  };
  const std::vector<Case> cases = {
      {{"Badly formed object around line 3, column 5.", 99}, "x", {"Badly formed object.", 3, 5}},
      {{"Garbage on line 2, column 1", {}}, "x", {"Garbage.", 2, 1}},
      {{"No value", 4}, "ab\ncd\xC3\xA9x", {"No value.", 2, 2}},
      // A byte offset inside a character counts the cut character once.
      {{"Cut", 4}, "ab\xC3\xA9", {"Cut.", 1, 4}},
      {{"Nothing known.", {}}, "x", {"Nothing known.", {}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONTool::problem(c.error, c.text), c.expected) << c.error.message;
  }
}

TEST(JSONToolTest, CharacterCountFollowsGraphemeClusters) {
  EXPECT_EQ(JSONTool::characterCount(""), 0);
  EXPECT_EQ(JSONTool::characterCount("abc"), 3);
  EXPECT_EQ(JSONTool::characterCount("e\xCC\x81"), 1);
  EXPECT_EQ(JSONTool::characterCount("\r\n"), 1);
  EXPECT_EQ(JSONTool::characterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1);  // flag
  EXPECT_EQ(JSONTool::characterCount("\xFF\xFE"), 2);
}

TEST(JSONToolTest, RealFilesWithBomInvalidUtf8AndNumbersAtTheLimits) {
  TempDir dir;
  struct Case {
    std::string name, bytes;
    bool valid;
    std::string minified = {};
  };
  const std::vector<Case> cases = {
      {"bom.json", "\xEF\xBB\xBF[1]\n", true, "[1]"},
      {"bom-only-inside.json", "[1, \xEF\xBB\xBF 2]", false},
      {"latin1.json", "{\"name\": \"Jos\xE9\"}", false},
      {"overlong.json", "[\"\xC0\xAF\"]", false},
      {"raw-latin1-outside.json", "[1]\xE9", false},
      {"limits.json",
       "[9223372036854775807, -9223372036854775808, 18446744073709551616, 1e308, 1e309, "
       "-1e-400, 4.9e-324, 0.0000000000000000000000000001]",
       true,
       "[9223372036854775807,-9223372036854775808,18446744073709551616,1e308,1e309,"
       "-1e-400,4.9e-324,0.0000000000000000000000000001]"},
      {"nul.json", std::string("[\"a\0b\"]", 7), false},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.name, c.bytes);
    const std::string content = testing::readFile(path);
    auto result = JSONTool::format(content, Style::compact, "");
    EXPECT_EQ(result.has_value(), c.valid) << c.name;
    if (result) {
      EXPECT_EQ(*result, c.minified) << c.name;
    }
  }
}

void checkDeepNesting(std::size_t depth) {
  std::string text(depth, '[');
  text += "1";
  text.append(depth, ']');
  auto minified = JSONTool::format(text, Style::compact, "  ");
  ASSERT_TRUE(minified);
  EXPECT_EQ(*minified, text);
  // Indenting it would take gigabytes: refused before anything that large is written.
  auto formatted = JSONTool::format(text, Style::pretty, "  ");
  ASSERT_FALSE(formatted);
  // The text is valid JSON: the sentence says why it was not formatted, not that it is invalid.
  EXPECT_EQ(formatted.error().description(),
            "The formatted text would be larger than 512 MB; try Minify instead.");
  EXPECT_FALSE(formatted.error().line);
  // Invalid text that would also be too large is still invalid, with its position.
  const JSONProblem trailing = problemOf(text + "x");
  EXPECT_EQ(trailing.description(), "Invalid JSON at line 1, column " +
                                        std::to_string(text.size() + 1) +
                                        ": Unexpected text after the JSON value.");

  std::string unclosed(depth, '{');
  EXPECT_EQ(problemOf(unclosed).message, "Expected an object key in double quotes.");
  std::string openArrays(depth, '[');
  EXPECT_EQ(problemOf(openArrays).message, "Unexpected end of input.");
}

TEST(JSONToolTest, DeepNestingNeverCrashes) {
  // Below and above the size from which the whole output limit is reserved at once.
  for (const std::size_t depth : {std::size_t{100'000}, std::size_t{600'000}}) {
    SCOPED_TRACE(depth);
    checkDeepNesting(depth);
  }
}

TEST(JSONToolTest, HundredMegabytesFormatsAndFailsCleanly) {
  // Long strings keep the number of tokens (and so the time under sanitizers) modest.
  const std::string element = "\"" + std::string(4000, 'x') + "\",123456,";
  std::string text = "[";
  text.reserve(100 * 1024 * 1024 + element.size() + 8);
  while (text.size() < 100 * 1024 * 1024) text += element;
  text += "0]";
  auto formatted = JSONTool::format(text, Style::pretty, "  ");
  ASSERT_TRUE(formatted);
  // "\n" and two spaces after "[" and after every comma, one "\n" before "]".
  const auto commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
  EXPECT_EQ(formatted->size(), text.size() + 3 * commas + 3 + 1);
  formatted->clear();
  formatted->shrink_to_fit();
  text.back() = ',';  // ends in a comma without a closer: the error sits 100 MB into one line
  const JSONProblem p = problemOf(text);
  EXPECT_EQ(p.message, "Unexpected end of input.");
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.column, static_cast<std::int64_t>(text.size()) + 1);
}

// ---- history ---------------------------------------------------------------------------------

TimePoint at(std::int64_t seconds) { return TimePoint{std::chrono::seconds{seconds}}; }

TEST(QuickToolsStateTest, RecordKeepsNewestFirstWithoutRepeats) {
  QuickToolsState state;
  state.record("dns", "example.com", true, at(1));
  state.record("ping", "example.com", true, at(2));
  state.record("dns", "Example.com", true, at(3));
  state.record("dns", " example.com", true, at(4));
  ASSERT_EQ(state.history.size(), 4u);
  const Uuid firstID = state.history[3].id;
  state.record("dns", "example.com", true, at(5));
  ASSERT_EQ(state.history.size(), 4u);
  EXPECT_EQ(state.history[0].input, "example.com");
  EXPECT_EQ(state.history[0].tool, "dns");
  EXPECT_EQ(state.history[0].date, at(5));
  EXPECT_NE(state.history[0].id, firstID);
  EXPECT_EQ(state.history[1].input, " example.com");
  EXPECT_EQ(state.history[3].tool, "ping");

  const QuickToolsState before = state;
  state.record("dns", "other.org", false, at(6));
  state.record("dns", "", true, at(6));
  EXPECT_EQ(state, before);
  state.record("dns", " ", true, at(6));
  EXPECT_EQ(state.history.size(), 5u);
}

TEST(QuickToolsStateTest, HistoryKeepsTheNewestFifty) {
  QuickToolsState state;
  for (int i = 0; i < 51; ++i) state.record("dns", "host" + std::to_string(i), true, at(i));
  ASSERT_EQ(state.history.size(), 50u);
  EXPECT_EQ(state.history.front().input, "host50");
  EXPECT_EQ(state.history.back().input, "host1");
}

TEST(QuickToolsStateTest, SecretsAreMaskedBeforeTheyAreKept) {
  TempDir dir;
  DataStore store(dir.path());
  QuickToolsState state;
  state.record("tls", "https://alice:s3cret-pass@example.com/path", true, at(1));
  state.record("dns", "api_key=abcdef123456", true, at(2));
  state.record("tls", "ftp://ana:ftp-pass@files.example.com", true, at(3));
  state.record("ping", "ssh://git:ssh-pass@git.example.com/repo", true, at(4));
  ASSERT_TRUE(state.save(store));
  const std::string saved = testing::readFile(dir.path() / "quicktools.json");
  for (const char* secret : {"s3cret-pass", "abcdef123456", "ftp-pass", "ssh-pass"}) {
    EXPECT_EQ(saved.find(secret), std::string::npos) << secret << " in " << saved;
  }
  EXPECT_NE(saved.find("example.com/path"), std::string::npos) << saved;
}

TEST(QuickToolsStateTest, ToggleFavoriteAppendsOrRemoves) {
  QuickToolsState state;
  state.toggleFavorite("dns");
  state.toggleFavorite("ping");
  state.toggleFavorite("tls");
  state.toggleFavorite("json");
  state.toggleFavorite("json");
  EXPECT_EQ(state.favorites, (std::vector<std::string>{"dns", "ping", "tls"}));
  state.toggleFavorite("dns");
  state.toggleFavorite("dns");
  EXPECT_EQ(state.favorites, (std::vector<std::string>{"ping", "tls", "dns"}));
}

TEST(QuickToolsStateTest, RoundTripsThroughTheStoreAndRefusesIncompleteDocuments) {
  TempDir dir;
  DataStore store(dir.path());
  QuickToolsState state;
  state.toggleFavorite("dns");
  state.record("dns", "example.com", true, at(1714564800));
  ASSERT_TRUE(state.save(store));
  EXPECT_EQ(QuickToolsState::load(store), state);
  const std::string text = testing::readFile(dir.path() / "quicktools.json");
  EXPECT_NE(text.find("\"date\": \"2024-05-01T12:00:00Z\""), std::string::npos) << text;

  const std::string entry = R"({"id":"0B7D1F4C-2D0A-4C55-9E21-3C7E2B9E9A11","tool":"dns",)"
                            R"("input":"a")";
  const std::vector<std::string> broken = {
      "{\"favorites\":[],\"history\":[" + entry + "}]}",                         // no date
      "{\"history\":[]}",                                                        // no favorites
      "{\"favorites\":[],\"history\":[" + entry + ",\"date\":\"yesterday\"}]}",  // bad date
      "{\"favorites\":[1],\"history\":[]}",                                      // wrong type
  };
  for (const auto& document : broken) {
    dir.write("quicktools.json", document);
    EXPECT_EQ(QuickToolsState::load(store), QuickToolsState{}) << document;
  }
  dir.write("quicktools.json", "{\"favorites\":[\"ping\"],\"history\":[" + entry +
                                   ",\"date\":\"2024-05-01T12:00:00Z\"}]}");
  const QuickToolsState loaded = QuickToolsState::load(store);
  ASSERT_EQ(loaded.history.size(), 1u);
  EXPECT_EQ(loaded.history[0].id.toString(), "0B7D1F4C-2D0A-4C55-9E21-3C7E2B9E9A11");
}

}  // namespace
}  // namespace benchloft
