/*
 * Tests for reading the version declarations of a project folder. Each test builds a temporary
 * folder through Project, writes files into it and calls readProjectDeclarations. It then checks
 * three results: the requirements, flattened into strings by describe; filesRead; and the notes.
 * ProjectFiles::firstLine and ProjectFiles::parseToolVersions are also checked on their own, apart
 * from any folder. The expected lists are ordered, so they also fix the order in which files are
 * read and the order of requirements and notes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Text.h"
#include "Features/ProjectDeclarations.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Dialect = VersionConstraint::Dialect;
using Kind = ProjectRequirement::Kind;

// A requirement written as "tool|file spec kind dialect".
std::string describe(const ProjectRequirement& r) {
  // The spec is joined in unchanged, and it may itself hold spaces. For example, "^18 || ^20"
  // gives "node|package.json ^18 || ^20 Compatible range npm". The strings are therefore compared
  // whole and never split back apart.
  return r.id() + " " + r.spec + " " + toString(r.kind) + " " + toString(r.dialect);
}

// Requirements keep their stored order, so comparing these vectors also checks the order in which
// files and tools were read.
std::vector<std::string> describe(const ProjectDeclarations& d) {
  std::vector<std::string> out;
  for (const auto& r : d.requirements) out.push_back(describe(r));
  return out;
}

// temp is declared before path, so it is built first and path can read temp.path() in its
// initializer. Swapping the two members would call path() on a TempDir that has not been
// constructed yet.
struct Project {
  TempDir temp;
  std::string path = temp.path().string();

  // Returns *this so several writes can be chained on one project.
  Project& file(const std::string& name, std::string_view content) {
    temp.write(name, content);
    return *this;
  }
  // Reads the folder afresh on each call, so files written after an earlier read are seen.
  [[nodiscard]] ProjectDeclarations read() const { return readProjectDeclarations(path); }
};

// A missing first line is nullopt. The cases show that U+2028, U+2029, NEL (\xc2\x85), vertical
// tab and form feed all count as breaks or blanks. A comment is still a comment when spaces come
// before its '#'.
TEST(ProjectFilesTest, FirstLineSkipsCommentsBlanksAndEveryLineBreak) {
  // "\x0b\x0c" and "20" are separate literals because a hex escape consumes every hex digit that
  // follows it. Written as "\x0c20", the digits would become part of the escape instead of staying
  // the text "20".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"# comment\n\n   18.19.0  \n20\n", "18.19.0"},
      {"\r\n\t lts/hydrogen\r\n", "lts/hydrogen"},
      {"# only\n#comments\n", std::nullopt},
      {"", std::nullopt},
      {"\u2028 3.12 \u2029", "3.12"},
      {"\x0b\x0c"
       "20",
       "20"},
      {"\xc2\x85"
       "  22.1\t",
       "22.1"},
      {" # indented comment\n21", "21"},
  };
  // The input text is streamed after a failure so the failing case can be told apart from the
  // others.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ProjectFiles::firstLine(text), expected) << text;
  }
}

// Input covering a comment after the versions, a commented-out line, CRLF, a tool with no version,
// tab separators and a tool named twice.
TEST(ProjectFilesTest, ToolVersionsTakesTheFirstVersionOfEachTool) {
  auto tools = ProjectFiles::parseToolVersions(
      "nodejs 20.11.0 18.19.0 # fallback\n"
      "# python 2.7\n"
      "Python3 3.12.1\r\n"
      "terraform\n"
      "\truby\t3.3.0\n"
      "ruby 3.2.2\n"
      "deno 1.40\n");
  // "nodejs" maps to "node" and "Python3" maps to "python". "terraform", which has no version, is
  // dropped. Of the two ruby lines, the later one ("3.2.2") is the value kept. On each line only
  // the first version counts, so 18.19.0 and "# fallback" are discarded.
  EXPECT_EQ(tools,
            (std::map<std::string, std::string>{
                {"node", "20.11.0"}, {"python", "3.12.1"}, {"ruby", "3.2.2"}, {"deno", "1.40"}}));
}

// An unrelated file and a folder that does not exist both give the default value, with no
// requirements, files or notes.
TEST(ProjectDeclarationsTest, AFolderWithoutDeclarationsGivesNothing) {
  Project project;
  project.file("README.md", "# hello");
  EXPECT_EQ(project.read(), ProjectDeclarations{});
  EXPECT_EQ(readProjectDeclarations(project.path + "/missing"), ProjectDeclarations{});
}

// Every supported file at once; the expected lists show the read order does not follow the order
// in which files were written.
TEST(ProjectDeclarationsTest, EveryFileInTheFixedOrder) {
  Project project;
  // Written in another order than the one they are read in.
  project
      .file("pyproject.toml",
            "[project]\nrequires-python = \">=3.10\" # floor\n"
            "[tool.poetry.dependencies]\npython = \"^3.10\"\n")
      .file("composer.json", R"({"require": {"php": "^8.2"}})")
      .file("package.json", R"({"engines": {"node": ">=20"}, "volta": {"node": "20.11.0"}})")
      .file(".mise.toml", "[tools]\nnode = \"22\"\n")
      .file("mise.toml", "[tools]\nnodejs = \"20\"\nterraform = \"1.9\"\npython = [\"3.12\"]\n")
      .file(".tool-versions", "ruby 3.3.0\nnodejs 20.11.0 18\nterraform 1.9.0\ngolang 1.22\n")
      .file("Gemfile", "source \"https://rubygems.org\"\nruby '~> 3.3.0'\n")
      .file(".sdkmanrc", "gradle=8.5\njava=21.0.1-tem\njava=17\n")
      .file(".java-version", "21\n")
      .file(".ruby-version", "ruby-3.3.0\n")
      .file(".python-version", "3.12\n")
      .file(".node-version", "v20.11.0\n")
      .file(".nvmrc", "lts/iron\n");
  // In this result, .tool-versions drops terraform and golang, and mise.toml drops terraform and
  // takes the first element of the python array. .sdkmanrc skips gradle and keeps the first java
  // entry rather than the later "17". The poetry "^3.10" entry is read in the npm dialect, while
  // requires-python uses pep440.
  auto result = project.read();
  EXPECT_EQ(describe(result), (std::vector<std::string>{
                                  "node|.nvmrc lts/iron Alias plain",
                                  "node|.node-version v20.11.0 Pin plain",
                                  "python|.python-version 3.12 Pin plain",
                                  "ruby|.ruby-version 3.3.0 Pin plain",
                                  "java|.java-version 21 Pin plain",
                                  "java|.sdkmanrc 21.0.1-tem Pin plain",
                                  "node|.tool-versions 20.11.0 Pin plain",
                                  "ruby|.tool-versions 3.3.0 Pin plain",
                                  "node|mise.toml 20 Pin plain",
                                  "python|mise.toml 3.12 Pin plain",
                                  "node|.mise.toml 22 Pin plain",
                                  "node|package.json >=20 Compatible range npm",
                                  "node|package.json 20.11.0 Pin plain",
                                  "php|composer.json ^8.2 Compatible range composer",
                                  "python|pyproject.toml >=3.10 Compatible range pep440",
                                  "python|pyproject.toml ^3.10 Compatible range npm",
                              }));
  // Gemfile appears here even though it gives no requirement, because filesRead lists files read,
  // not files that contributed requirements.
  EXPECT_EQ(result.filesRead,
            (std::vector<std::string>{".nvmrc", ".node-version", ".python-version", ".ruby-version",
                                      ".java-version", ".sdkmanrc", "Gemfile", ".tool-versions",
                                      "mise.toml", ".mise.toml", "package.json", "composer.json",
                                      "pyproject.toml"}));
  // The Gemfile's directive gives way to .ruby-version; only the Bundler note remains.
  EXPECT_EQ(result.notes,
            (std::vector<std::string>{"This project uses Bundler. Its gems come from Gemfile.lock "
                                      "and Benchloft does not change them."}));
  // The indexes refer to the expected list above: 0 is .nvmrc, 5 is .sdkmanrc and 13 is
  // composer.json. Reordering that list means updating these indexes.
  EXPECT_EQ(result.requirements[0].note, "Read by nvm and compatible tools.");
  EXPECT_EQ(result.requirements[5].note,
            "Selected by SDKMAN when you run `sdk env` in this folder.");
  EXPECT_EQ(result.requirements[13].note, "require.php: versions Composer accepts.");
}

// Each case gets a fresh folder holding only its one file. That file must appear in filesRead even
// when it yields nothing, as the ".sdkmanrc" holding only maven shows.
TEST(ProjectDeclarationsTest, VersionFiles) {
  struct Case {
    std::string file, content;
    std::vector<std::string> expected;
  };
  // The "ruby-" prefix is stripped only in lower case. "Ruby-3.3.0" and "jruby-9.4" are kept whole
  // and become Alias.
  const std::vector<Case> cases = {
      {".nvmrc", "# pinned\n\n  18.19.0  \n", {"node|.nvmrc 18.19.0 Pin plain"}},
      {".nvmrc", "lts/hydrogen\n", {"node|.nvmrc lts/hydrogen Alias plain"}},
      {".nvmrc", "# nothing but comments\n", {}},
      {".ruby-version", "ruby-3.3.0", {"ruby|.ruby-version 3.3.0 Pin plain"}},
      {".ruby-version", "jruby-9.4", {"ruby|.ruby-version jruby-9.4 Alias plain"}},
      {".ruby-version", "Ruby-3.3.0", {"ruby|.ruby-version Ruby-3.3.0 Alias plain"}},
      {".python-version", "3.12\r\n3.11\r\n", {"python|.python-version 3.12 Pin plain"}},
      {".sdkmanrc", "gradle=8.5\r\njava=17.0.9-tem\r\n", {"java|.sdkmanrc 17.0.9-tem Pin plain"}},
      {".sdkmanrc", "maven=3.9\n", {}},
  };
  for (const auto& c : cases) {
    Project project;
    project.file(c.file, c.content);
    auto result = project.read();
    EXPECT_EQ(describe(result), c.expected) << c.file << ": " << c.content;
    EXPECT_EQ(result.filesRead, std::vector<std::string>{c.file});
    EXPECT_TRUE(result.notes.empty());
  }
}

// A quoted Gemfile version uses the composer dialect: "~>" gives a range and a bare version gives
// a pin. The Bundler note is always present and comes last. An empty quoted version gives nothing
// and no code note, while a constant such as RUBY_VERSION adds the code note. Once a ruby line is
// code, a later literal ruby line is not used either.
TEST(ProjectDeclarationsTest, GemfileRubyDirective) {
  const std::string bundler =
      "This project uses Bundler. Its gems come from Gemfile.lock and Benchloft does not change "
      "them.";
  const std::string code =
      "The Gemfile sets its Ruby version with code (for example by reading .ruby-version), so it "
      "was not evaluated.";
  struct Case {
    std::string gemfile;
    std::vector<std::string> expected;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"ruby \"~> 3.2.0\"\n", {"ruby|Gemfile ~> 3.2.0 Compatible range composer"}, {bundler}},
      {"  ruby '3.3.0'\n", {"ruby|Gemfile 3.3.0 Pin composer"}, {bundler}},
      {"ruby RUBY_VERSION\n", {}, {code, bundler}},
      {"ruby \"\"\n", {}, {bundler}},
      {"gem \"rails\"\n", {}, {bundler}},
      {"ruby RUBY_VERSION\nruby \"3.3.0\"\n", {}, {code, bundler}},
  };
  for (const auto& c : cases) {
    Project project;
    project.file("Gemfile", c.gemfile);
    auto result = project.read();
    EXPECT_EQ(describe(result), c.expected) << c.gemfile;
    EXPECT_EQ(result.notes, c.notes) << c.gemfile;
  }
}

// Ruby lines as real Gemfiles write them: every quoted requirement applies, keyword arguments
// are not versions, and a line that computes its version is code that is never run.
TEST(ProjectDeclarationsTest, GemfileRubyLinesAsRepositoriesWriteThem) {
  const std::string bundler =
      "This project uses Bundler. Its gems come from Gemfile.lock and Benchloft does not change "
      "them.";
  const std::string code =
      "The Gemfile sets its Ruby version with code (for example by reading .ruby-version), so it "
      "was not evaluated.";
  struct Case {
    std::string line;
    std::optional<std::string> expected;  // the requirement, or the code note without one
  };
  // Several quoted arguments are joined with ", ". Keyword arguments, in both the "engine:" and
  // ":engine =>" forms, are skipped. A trailing comment is dropped, but a '#' inside quotes stays
  // part of the version, which makes "3.1.#2" an Alias.
  const std::vector<Case> cases = {
      {"ruby '>= 2.5.0', '< 3.1.0'", "ruby|Gemfile >= 2.5.0, < 3.1.0 Compatible range composer"},
      {"ruby \">= 3.1\", \"< 4\"", "ruby|Gemfile >= 3.1, < 4 Compatible range composer"},
      {"ruby \"~> 3.2\", \">= 3.2.2\" # both",
       "ruby|Gemfile ~> 3.2, >= 3.2.2 Compatible range "
       "composer"},
      {"ruby \"3.3.0\", engine: \"jruby\", engine_version: \"9.4.5.0\"",
       "ruby|Gemfile 3.3.0 Pin composer"},
      {"ruby '3.2.2', :engine => 'ruby', :patchlevel => '100'", "ruby|Gemfile 3.2.2 Pin composer"},
      {"ruby '3.2.2'   # the CI image", "ruby|Gemfile 3.2.2 Pin composer"},
      {"ruby \"3.1.#2\"", "ruby|Gemfile 3.1.#2 Alias composer"},
      // Code: only running it would tell the version.
      {"ruby File.read(\".ruby-version\").strip", std::nullopt},
      {"ruby File.read(File.join(__dir__, \".ruby-version\")).strip", std::nullopt},
      {"ruby \"~> #{File.read('.ruby-version').strip}\"", std::nullopt},
      {"ruby \"#{RUBY_VERSION}\"", std::nullopt},
      {"ruby \"~> \" + File.read(\".ruby-version\")", std::nullopt},
      {"ruby ENV.fetch(\"RUBY_VERSION\", \"3.2.2\")", std::nullopt},
      {"ruby ENV['CUSTOM_RUBY_VERSION'] || '3.2.2'", std::nullopt},
      {"ruby '3.2.2' if ENV['CI']", std::nullopt},
      {"ruby file: \".ruby-version\"", std::nullopt},
      {"ruby \"3.2.\\x32\"", std::nullopt},
      {"ruby engine: \"jruby\"", std::nullopt},
      {"ruby '3.2.2', engine: 'jruby', '3.3'", std::nullopt},
      {"ruby '3.2.2'", "ruby|Gemfile 3.2.2 Pin composer"},
  };
  for (const auto& c : cases) {
    Project project;
    // The ruby line sits between a source line and a gem line, so it must be found among ordinary
    // Gemfile lines.
    project.file("Gemfile", "source \"https://rubygems.org\"\n\n" + c.line + "\ngem \"rails\"\n");
    auto result = project.read();
    // A case with no expected requirement must give no requirement at all, and the code note must
    // come before the Bundler note.
    if (c.expected) {
      EXPECT_EQ(describe(result), std::vector<std::string>{*c.expected}) << c.line;
      EXPECT_EQ(result.notes, std::vector<std::string>{bundler}) << c.line;
    } else {
      EXPECT_TRUE(result.requirements.empty()) << c.line;
      EXPECT_EQ(result.notes, (std::vector<std::string>{code, bundler})) << c.line;
    }
  }
}

// Version files as real repositories hold them: names that start with digits are names, and
// nvm's own comment after the version is no part of it.
TEST(ProjectDeclarationsTest, VersionFilesAsRepositoriesWriteThem) {
  struct Case {
    std::string file, content, expected;
  };
  const std::vector<Case> cases = {
      {".python-version", "4dn-cloud-infra\n",
       "python|.python-version 4dn-cloud-infra Alias plain"},
      {".python-version", "2fa-service\n", "python|.python-version 2fa-service Alias plain"},
      {".python-version", "3rd-party\n", "python|.python-version 3rd-party Alias plain"},
      {".python-version", "gitea-mirror-venv\n",
       "python|.python-version gitea-mirror-venv Alias plain"},
      {".python-version", "3.13.0rc1\n", "python|.python-version 3.13.0rc1 Pin plain"},
      {".nvmrc", "20 # LTS\n", "node|.nvmrc 20 Pin plain"},
      {".nvmrc", "v20.11.0\t# pinned for the CI image\n", "node|.nvmrc v20.11.0 Pin plain"},
      {".nvmrc", "lts/iron # current LTS\n", "node|.nvmrc lts/iron Alias plain"},
      {".nvmrc", "# which Node\n\n18.19.0 # LTS\n", "node|.nvmrc 18.19.0 Pin plain"},
      {".nvmrc", "lts/*#1\n", "node|.nvmrc lts/*#1 Alias plain"},
  };
  for (const auto& c : cases) {
    Project project;
    project.file(c.file, c.content);
    auto result = project.read();
    EXPECT_EQ(describe(result), std::vector<std::string>{c.expected})
        << c.file << ": " << c.content;
  }
}

// Only a string engines.node counts, so a number there is ignored, and so is an array-valued
// volta. packageManager and scripts produce notes but no requirement. A top-level array and JSON
// with a // comment both get the not-valid-JSON note. requires-python is read only under
// [project], not under [tool.black].
TEST(ProjectDeclarationsTest, PackageAndComposerManifests) {
  struct Case {
    std::string file, content;
    std::vector<std::string> expected;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"package.json",
       R"({"engines": {"node": "20.11.0"}})",
       {"node|package.json 20.11.0 Pin npm"},
       {}},
      {"package.json",
       R"({"engines": {"node": "^18 || ^20"}, "volta": {"node": "lts"}})",
       {"node|package.json ^18 || ^20 Compatible range npm", "node|package.json lts Alias plain"},
       {}},
      {"package.json", R"({"engines": {"node": 20}, "volta": [], "scripts": {}})", {}, {}},
      {"package.json",
       R"({"packageManager": "pnpm@9.1.0", "scripts": {"a": "x", "b": "y", "c": "z"}})",
       {},
       {"package.json requests the package manager pnpm@9.1.0.",
        "package.json defines 3 script(s). Benchloft did not run any of them."}},
      {"package.json",
       "[1, 2]",
       {},
       {"package.json is not valid JSON, so its engines could not be read."}},
      {"package.json",
       "{\"engines\": // no comments\n}",
       {},
       {"package.json is not valid JSON, so its engines could not be read."}},
      {"composer.json",
       R"({"require": {"php": ">=8.1 <8.4"}, "config": {"platform": {"php": "8.1.27"}}})",
       {"php|composer.json >=8.1 <8.4 Compatible range composer"},
       {"composer.json sets config.platform.php = 8.1.27: Composer resolves dependencies as if "
        "PHP 8.1.27 were installed."}},
      // Composer reads a short version under no operator as that one version.
      {"composer.json",
       R"({"require": {"php": "8.3"}})",
       {"php|composer.json 8.3 Pin composer"},
       {}},
      {"composer.json",
       "\"php\"",
       {},
       {"composer.json is not valid JSON, so its PHP requirement could not be read."}},
      {"pyproject.toml",
       "[project]\nrequires-python = '==3.12'\n",
       {"python|pyproject.toml ==3.12 Pin pep440"},
       {}},
      {"pyproject.toml",
       "[project]\nname = \"x\"\n[tool.black]\nrequires-python = \">=3\"\n",
       {},
       {}},
  };
  // Each manifest case also checks that the file is listed as read, even when it produced only
  // notes or nothing.
  for (const auto& c : cases) {
    Project project;
    project.file(c.file, c.content);
    auto result = project.read();
    EXPECT_EQ(describe(result), c.expected) << c.content;
    EXPECT_EQ(result.notes, c.notes) << c.content;
    EXPECT_EQ(result.filesRead, std::vector<std::string>{c.file});
  }
}

// From .tool-versions, rust and java are kept and terraform is not. They are listed as java before
// rust, the reverse of the file, which matches the sorted map that parseToolVersions returns. Both
// mise files count, with mise.toml read before .mise.toml.
TEST(ProjectDeclarationsTest, MiseFilesBothCountAndToolsOutsideTheSetAreIgnored) {
  Project project;
  project.file(".mise.toml", "[tools]\nnode = \"22\"\n")
      .file("mise.toml", "[tools]\nnode = \"20\"\nterraform = \"1\"\n")
      .file(".tool-versions", "rust 1.79.0\nterraform 1.9\njava temurin-21\n");
  EXPECT_EQ(
      describe(project.read()),
      (std::vector<std::string>{"java|.tool-versions temurin-21 Alias plain",
                                "rust|.tool-versions 1.79.0 Pin plain",
                                "node|mise.toml 20 Pin plain", "node|.mise.toml 22 Pin plain"}));
}

// Each unreadable file adds one note and stays out of filesRead. The notes follow the same fixed
// file order as filesRead.
TEST(ProjectDeclarationsTest, FilesThatCannotBeReadSafelyAreNamedInANote) {
  Project project;
  project.file(".node-version", "20\n");
  // A FIFO is never opened: reading would wait for a writer.
  ASSERT_EQ(::mkfifo((project.temp.path() / ".nvmrc").c_str(), 0644), 0);
  // A link to a file outside the project is not followed.
  fs::create_symlink("/etc/passwd", project.temp.path() / "package.json");
  // A link that stays inside the project is.
  project.file("config/php-version.json", R"({"require": {"php": "^8.3"}})");
  // The link target is relative and stays inside the folder, so it is followed and composer.json
  // is read.
  fs::create_symlink("config/php-version.json", project.temp.path() / "composer.json");
  // This file is exactly 2,000,000 bytes, which the note calls "2,000,000 bytes or larger". The
  // next file is 1,999,998 spaces plus "3", 1,999,999 bytes in all, which is one byte under the
  // limit and is read.
  project.file(".python-version", std::string(2'000'000, '3'));
  project.file(".ruby-version", std::string(1'999'998, ' ') + "3");
  // \xff\xfe is not valid UTF-8, so the file is refused even though "21" follows.
  project.file(".java-version",
               "\xff\xfe"
               "21");
  fs::create_directory(project.temp.path() / "Gemfile");
  fs::create_symlink("missing-target", project.temp.path() / ".tool-versions");
  // The two links point at each other, so opening .sdkmanrc fails with the system message "Too
  // many levels of symbolic links", which the note quotes.
  fs::create_symlink(".sdkmanrc", project.temp.path() / ".sdkmanrc.loop");
  fs::create_symlink(".sdkmanrc.loop", project.temp.path() / ".sdkmanrc");

  auto result = project.read();
  EXPECT_EQ(describe(result), (std::vector<std::string>{
                                  "node|.node-version 20 Pin plain",
                                  "ruby|.ruby-version 3 Pin plain",
                                  "php|composer.json ^8.3 Compatible range composer",
                              }));
  EXPECT_EQ(result.filesRead,
            (std::vector<std::string>{".node-version", ".ruby-version", "composer.json"}));
  EXPECT_EQ(result.notes,
            (std::vector<std::string>{
                ".nvmrc is not a regular file, so it was not read.",
                ".python-version is 2,000,000 bytes or larger, so it was not read.",
                ".java-version is not UTF-8 text, so it was not read.",
                ".sdkmanrc could not be opened (Too many levels of symbolic links), so it was not "
                "read.",
                "Gemfile is not a regular file, so it was not read.",
                ".tool-versions could not be opened (No such file or directory), so it was not "
                "read.",
                "package.json is a link that leads out of the project folder, so it was not read.",
            }));
}

// A declaration of megabytes is no requirement of any dialect: it is an alias carried by its
// start, and a value quoted in a note is shortened the same way, so no report holds megabytes.
TEST(ProjectDeclarationsTest, HugeValuesAreCarriedByTheirStart) {
  // Lengths grow 1, 3, 5 and so on, so the loop stops at 950,001 characters, the first odd length
  // of at least 950,000.
  std::string terms = "1";
  while (terms.size() < 950'000) terms += " 1";
  // Specs and quoted note values that are too long appear only in this 120-byte shortened form.
  const std::string shownTerms = shortened(terms, 120);
  // A value exactly kMaxTextBytes long is kept whole; it becomes an Alias, not a Pin.
  const std::string limit(VersionConstraint::kMaxTextBytes, '1');
  struct Case {
    std::string file, content;
    std::vector<std::string> expected;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {".nvmrc", terms + "\n", {"node|.nvmrc " + shownTerms + " Alias plain"}, {}},
      {"Gemfile",
       "ruby '" + terms + "', '< 4'\n",
       {"ruby|Gemfile " + shortened(terms + ", < 4", 120) + " Alias composer"},
       {"This project uses Bundler. Its gems come from Gemfile.lock and Benchloft does not "
        "change them."}},
      {"package.json",
       R"({"engines": {"node": ")" + terms + R"("}, "packageManager": ")" + terms + R"("})",
       {"node|package.json " + shownTerms + " Alias npm"},
       {"package.json requests the package manager " + shownTerms + "."}},
      // Up to the limit the text is kept whole (and here is one long number).
      {".node-version", limit + "\n", {"node|.node-version " + limit + " Alias plain"}, {}},
      {".node-version",
       "  " + limit + "  \n",
       {"node|.node-version " + limit + " Alias plain"},
       {}},
      {"composer.json",
       R"({"require": {"php": ")" + std::string(900'000, ' ') + R"(^8.2 "}})",
       {"php|composer.json ^8.2 Compatible range composer"},
       {}},
      {"composer.json",
       R"({"require": {"php": ")" + std::string(900'000, ' ') + R"("}})",
       {"php|composer.json  Alias composer"},
       {}},
  };
  // Each case uses its own folder, so only the one file is read.
  for (const auto& c : cases) {
    Project project;
    project.file(c.file, c.content);
    auto result = project.read();
    EXPECT_EQ(describe(result), c.expected) << c.file;
    EXPECT_EQ(result.notes, c.notes) << c.file;
  }
}

// Root is skipped because it can open the file even with no permission bits set. For other users,
// perms::none makes the open fail with "Permission denied".
TEST(ProjectDeclarationsTest, AFileWithoutPermissionIsNamedInANote) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file regardless of its permissions";
  Project project;
  project.file(".nvmrc", "20\n");
  fs::permissions(project.temp.path() / ".nvmrc", fs::perms::none);
  auto result = project.read();
  EXPECT_TRUE(result.requirements.empty());
  EXPECT_EQ(result.notes,
            (std::vector<std::string>{
                ".nvmrc could not be opened (Permission denied), so it was not read."}));
}

// The project path is itself a link (alias to real). The .nvmrc link inside it must still count as
// staying inside the project, so it is followed and read as 22.
TEST(ProjectDeclarationsTest, ALinkedProjectFolderStillReadsLinksInsideIt) {
  TempDir temp;
  temp.write("real/.nvmrc-source", "22\n");
  fs::create_symlink(".nvmrc-source", temp.path() / "real/.nvmrc");
  fs::create_symlink("real", temp.path() / "alias");
  auto result = readProjectDeclarations((temp.path() / "alias").string());
  EXPECT_EQ(describe(result), (std::vector<std::string>{"node|.nvmrc 22 Pin plain"}));
}

// Each kind must convert to its text and back again.
TEST(ProjectDeclarationsTest, KindRawValues) {
  for (auto [kind, text] : std::vector<std::pair<Kind, std::string>>{
           {Kind::pin, "Pin"}, {Kind::range, "Compatible range"}, {Kind::alias, "Alias"}}) {
    EXPECT_EQ(toString(kind), text);
    EXPECT_EQ(requirementKindFromString(text), kind);
  }
  // Parsing accepts only the exact text, so "pin" and "Range" give no kind.
  EXPECT_FALSE(requirementKindFromString("pin"));
  EXPECT_FALSE(requirementKindFromString("Range"));
}

}  // namespace
}  // namespace benchloft
