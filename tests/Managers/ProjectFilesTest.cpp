/*
 * Tests the text readers used on project files, all fed strings, never files. unquote trims a
 * value and takes the inside of a leading quoted word. tomlTable collects key/value lines under
 * one named table header, keeping values raw. parseMiseTools reads the tools table into tool name
 * to version, reducing each value shape to one version and normalising tool names with
 * normalizedMiseTool.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Managers/ProjectFiles.h"

namespace benchloft {
namespace {

using Table = std::map<std::string, std::string>;

// A value starting with a quote that has a closing match yields the text inside and drops whatever
// follows; an unquoted value keeps everything, a "#" comment included; an unterminated quote
// returns the input unchanged.
TEST(ProjectFilesUnquote, TrimsAndKeepsOnlyALeadingQuotedWord) {
  struct Case {
    std::string input, expected;
  };
  for (const auto& c : std::vector<Case>{
           {"  22\t", "22"},
           {"\"22\"", "22"},
           {"'3.12'", "3.12"},
           {"\"22\" # pinned", "22"},
           {"\t'lts' trailing", "lts"},
           {"\"\"", ""},
           {"22 # not quoted", "22 # not quoted"},
           {"\"unterminated", "\"unterminated"},
           {"", ""},
       }) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ProjectFiles::unquote(c.input), c.expected);
  }
}

TEST(ProjectFilesTomlTable, ReadsOnlyTheNamedTable) {
  // Lines before any header are never read; header names are trimmed inside brackets and may carry
  // a comment; a repeated [tools] reopens the table and later values overwrite earlier ones, so
  // python ends as 3.13; [tools.node] is a separate table.
  const std::string text =
      "node = \"18\"\n"  // before any header: never read
      "[env]\n"
      "NODE_ENV = \"production\"\n"
      "[ tools ]\n"
      "# a comment\n"
      "\"node\" = \"22\"\n"
      "python = 3.12 # trailing comment\n"
      "ruby = \"3.3\" # kept behind a quote\n"
      "go\t= 1.22\n"
      "equation = a=b\n"
      "no equals sign here\n"
      "\n"
      "[tools.node]\n"
      "version = \"20\"\n"
      "[tools]\n"
      "python = 3.13\n"
      "[tools] # comment behind the header\n"
      "deno = 2\n";
  // Key quotes are removed but values stay raw; an unquoted value loses its trailing comment while
  // a quoted one keeps it; a line splits at its first "=", and lines without "=" or starting with
  // "#" are skipped.
  EXPECT_EQ(ProjectFiles::tomlTable(text, "tools"), (Table{
                                                        {"node", "\"22\""},
                                                        {"python", "3.13"},
                                                        {"ruby", "\"3.3\" # kept behind a quote"},
                                                        {"go", "1.22"},
                                                        {"equation", "a=b"},
                                                    }));
  EXPECT_EQ(ProjectFiles::tomlTable(text, "env"), (Table{{"NODE_ENV", "\"production\""}}));
  EXPECT_TRUE(ProjectFiles::tomlTable(text, "missing").empty());
  EXPECT_TRUE(ProjectFiles::tomlTable("", "tools").empty());
}

TEST(ProjectFilesTomlTable, EveryNewlineKindEndsALine) {
  // Each of these seven separators must end a line; otherwise "node = 22" would run into the next
  // header.
  for (const std::string newline : {"\n", "\r\n", "\r", "\u2028", "\u2029", "\u0085", "\f"}) {
    SCOPED_TRACE(::testing::PrintToString(newline));
    const std::string text =
        "[tools]" + newline + "node = 22" + newline + "[other]" + newline + "python = 3" + newline;
    EXPECT_EQ(ProjectFiles::tomlTable(text, "tools"), (Table{{"node", "22"}}));
  }
}

TEST(ProjectFilesTomlTable, DottedTableNamesOfPyproject) {
  const std::string text =
      "[project]\n"
      "name = \"demo\"\n"
      "requires-python = \">=3.11\"\n"
      "[tool.poetry.dependencies]\n"
      "python = \"^3.10\"\n";
  // Dotted names are matched whole, as pyproject tables use them.
  EXPECT_EQ(ProjectFiles::tomlTable(text, "project"),
            (Table{{"name", "\"demo\""}, {"requires-python", "\">=3.11\""}}));
  EXPECT_EQ(ProjectFiles::tomlTable(text, "tool.poetry.dependencies"),
            (Table{{"python", "\"^3.10\""}}));
}

TEST(ProjectFilesMiseTools, ValueShapesAndNameNormalisation) {
  const std::string text =
      "[tools]\n"
      "nodejs = \"22.1.0\"\n"
      "python3 = [\"3.12\", \"3.11\"]\n"
      "Ruby = { version = '3.3.0', postinstall = 'x' }\n"
      "go = { path = \"/x\" }\n"
      "java = \"\"\n"
      "bun = 1.1 # comment\n"
      "deno = \"2.0\" # comment\n"
      "erlang = [\n"
      "zig = []\n";
  // A quoted string is unquoted, an array gives its first element, an inline table gives its
  // version or, with none, its raw text; empty strings, empty arrays and an unterminated array add
  // nothing; nodejs, python3 and Ruby become node, python and ruby.
  EXPECT_EQ(ProjectFiles::parseMiseTools(text), (Table{
                                                    {"node", "22.1.0"},
                                                    {"python", "3.12"},
                                                    {"ruby", "3.3.0"},
                                                    {"go", "{ path = \"/x\" }"},
                                                    {"bun", "1.1"},
                                                    {"deno", "2.0"},
                                                }));
}

TEST(ProjectFilesMiseTools, NothingOutsideTheToolsTableAndNothingFromGarbage) {
  // Keys outside [tools] are ignored even under another header.
  EXPECT_TRUE(ProjectFiles::parseMiseTools("node = 22\n[env]\nnode = 22\n").empty());
  EXPECT_TRUE(ProjectFiles::parseMiseTools(std::string("\xff\xfe[tools\x00]", 9)).empty());
  EXPECT_EQ(ProjectFiles::normalizedMiseTool("NodeJS"), "node");
  EXPECT_EQ(ProjectFiles::normalizedMiseTool("Python3"), "python");
  // python3.12 is left as it is; only the exact names checked above are mapped.
  EXPECT_EQ(ProjectFiles::normalizedMiseTool("python3.12"), "python3.12");
}

}  // namespace
}  // namespace benchloft
