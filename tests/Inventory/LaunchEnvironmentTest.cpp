/*
 * Checks how LaunchEnvironment turns the environment map and injected Facts into a layout, a PATH
 * context and a store folder, and how MachineLayout and EnvironmentContext derive their lists.
 * fakeFacts stands in for this computer, so tests that resolve through it do not depend on the
 * host. tryResolve reports a bad BENCHLOFT_SANDBOX as an error sentence, while resolve throws
 * std::invalid_argument for the same input. Sandbox tests build folders in a TempDir and compare
 * PATH entries, notes and search lists. Later tests check that the repository's sample sandbox
 * stays inside its folder and that a Linux distribution name replaces macOS only for display.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"
#include "Inventory/Ownership.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Counts seconds from the clock's epoch, so a fixed number gives a time point that compares equal
// across runs.
TimePoint at(int64_t seconds) { return TimePoint{std::chrono::seconds{seconds}}; }

// A real machine as the tests want it: nothing here depends on this computer.
LaunchEnvironment::Facts fakeFacts() {
  // Every field is fixed: the PATH, the store folder and `now` are what a real-machine resolution
  // must copy through unchanged. includeSystemDefaults is true here, unlike in a sandbox.
  LaunchEnvironment::Facts facts;
  facts.realLayout.home = "/Users/dev";
  facts.realLayout.machineArch = "arm64";
  facts.realLayout.brewPrefixes = {"/opt/homebrew", "/usr/local"};
  facts.realLayout.systemRoots = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
  facts.realLayout.includeSystemDefaults = true;
  facts.path = "/opt/homebrew/bin:/usr/bin:/bin";
  facts.defaultStoreDirectory = "/Users/dev/Library/Application Support/Benchloft";
  facts.now = at(1'800'000'000);
  return facts;
}

// A real-machine result leaves the layout exactly as facts.realLayout, builds the app context from
// the facts' PATH and time, and keeps the default store folder.
void expectRealMachine(const LaunchEnvironment& env, const LaunchEnvironment::Facts& facts) {
  EXPECT_EQ(env.layout, facts.realLayout);
  EXPECT_EQ(env.context, EnvironmentContext::app(facts.path, facts.now));
  EXPECT_EQ(env.storeDirectory, facts.defaultStoreDirectory);
}

// A mistyped sandbox never turns into this machine: a value that names no readable folder is
// a sentence that stops the start.
TEST(LaunchEnvironmentTest, SandboxVariableNamesAFolderOrStopsTheStart) {
  // Builds one of each kind of value: a real folder, a plain file, a link to the folder, a link to
  // nothing, and a link named "loop" that points at itself.
  TempDir dir;
  fs::path sim = dir.mkdir("sim");
  fs::path file = dir.write("plain-file", "x");
  // The target "sim" is relative, so it resolves beside the link, inside dir.
  fs::create_directory_symlink("sim", dir.path() / "link-to-sim");
  fs::create_symlink("nowhere", dir.path() / "broken-link");
  fs::create_symlink("loop", dir.path() / "loop");
  auto facts = fakeFacts();
  // Relative values such as "sim" and "./sim/" are resolved against this folder.
  facts.workingDirectory = dir.path();
  // Every failure sentence ends with this advice, so each case's `problem` leaves it out and the
  // check appends it.
  const std::string tail = ". Point it at a sandbox folder, or unset it to use this computer.";

  struct Case {
    std::string value;
    std::optional<std::string> root;  // the sandbox used; nothing: the start stops
    std::string problem;              // the sentence without the advice after it
  } cases[] = {
      {sim.string(), sim.string(), ""},
      {sim.string() + "/", sim.string(), ""},                     // trailing slash dropped
      {(dir.path() / "link-to-sim").string(), sim.string(), ""},  // links resolved
      {dir.path().string() + "/./sim/../sim", sim.string(), ""},  // dots resolved
      // Relative to the working folder, as a shell user expects.
      {"sim", sim.string(), ""},
      {"./sim/", sim.string(), ""},
      {"missing", std::nullopt,
       "BENCHLOFT_SANDBOX \"missing\" (" + dir.path().string() + "/missing) does not exist"},
      {(dir.path() / "missing").string(), std::nullopt,
       "BENCHLOFT_SANDBOX \"" + dir.path().string() + "/missing\" does not exist"},
      {(dir.path() / "broken-link").string(), std::nullopt,
       "BENCHLOFT_SANDBOX \"" + dir.path().string() + "/broken-link\" does not exist"},
      {file.string(), std::nullopt, "BENCHLOFT_SANDBOX \"" + file.string() + "\" is not a folder"},
      {file.string() + "/sim", std::nullopt,
       "BENCHLOFT_SANDBOX \"" + file.string() + "/sim\" does not exist"},
      {(dir.path() / "loop").string(), std::nullopt,
       "BENCHLOFT_SANDBOX \"" + dir.path().string() +
           "/loop\" cannot be read (Too many levels of symbolic links)"},
      // A control character in the value is shown, not sent to the terminal.
      {"\x1b[2Jsim", std::nullopt,
       "BENCHLOFT_SANDBOX \"\\e[2Jsim\" (" + dir.path().string() + "/\\e[2Jsim) does not exist"},
  };
  // Each case either fails in both tryResolve and resolve, or yields a sandbox whose home and
  // store folder lie under the canonical sim path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto env = LaunchEnvironment::tryResolve({{"BENCHLOFT_SANDBOX", c.value}}, facts);
    if (!c.root) {
      ASSERT_FALSE(env.has_value());
      EXPECT_EQ(env.error(), c.problem + tail);
      // resolve must reject the same input as tryResolve, by throwing rather than falling back to
      // the real machine.
      EXPECT_THROW((void)LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", c.value}}, facts),
                   std::invalid_argument);
      continue;
    }
    ASSERT_TRUE(env.has_value()) << env.error();
    EXPECT_TRUE(env->layout.isSandbox);
    // `root` is always the resolved sim path, so the link, dots and trailing slash variants must
    // all land on the same home.
    EXPECT_EQ(env->layout.home, *c.root + "/home");
    EXPECT_EQ(env->storeDirectory, fs::path(*c.root + "/data"));
  }

  // A relative value when the working folder is gone.
  facts.workingDirectory.clear();
  // With no working folder, a relative value cannot be resolved and gets its own sentence, not
  // "does not exist".
  const auto lost = LaunchEnvironment::tryResolve({{"BENCHLOFT_SANDBOX", "sim"}}, facts);
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(),
            "BENCHLOFT_SANDBOX \"sim\" is relative and the working folder cannot be found" + tail);

  // Unset and empty both mean this machine.
  expectRealMachine(LaunchEnvironment::resolve({{"HOME", "/Users/dev"}}, facts), facts);
  // An empty value counts the same as an unset variable, giving the real machine, not an error.
  expectRealMachine(LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", ""}}, facts), facts);
}

// A folder this process may not list stops the start too. Root reads every folder, so the
// check runs where it can be made real.
TEST(LaunchEnvironmentTest, UnreadableSandboxFolderStopsTheStart) {
  // Root can list a folder with no permissions, so the failure could not happen and the test is
  // skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  fs::path sim = dir.mkdir("sim");
  // All permissions are removed for the resolution only.
  fs::permissions(sim, fs::perms::none);
  const auto env =
      LaunchEnvironment::tryResolve({{"BENCHLOFT_SANDBOX", sim.string()}}, fakeFacts());
  // Permissions are restored before any ASSERT, which could return early, so TempDir can still
  // delete the folder.
  fs::permissions(sim, fs::perms::owner_all);
  ASSERT_FALSE(env.has_value());
  EXPECT_EQ(env.error(), "BENCHLOFT_SANDBOX \"" + sim.string() +
                             "\" cannot be read (Permission denied). Point it at a sandbox "
                             "folder, or unset it to use this computer.");
}

// Without a PATH file, the sandbox context lists its two brew bin folders.
TEST(LaunchEnvironmentTest, SandboxWithoutPathFileUsesItsTwoPrefixes) {
  TempDir dir;
  std::string root = dir.mkdir("sim").string();
  auto facts = fakeFacts();
  auto env = LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", root}}, facts);

  MachineLayout expected;
  expected.home = root + "/home";
  // Only the architecture is carried over from the real layout; the system roots are emptied and
  // the system defaults are turned off.
  expected.machineArch = "arm64";  // the real machine's
  expected.brewPrefixes = {root + "/opt/homebrew", root + "/usr/local"};
  expected.developerToolsInstalled = true;
  expected.systemRoots = {};
  expected.includeSystemDefaults = false;
  expected.isSandbox = true;
  EXPECT_EQ(env.layout, expected);

  EXPECT_EQ(env.context.kind, EnvironmentContext::Kind::custom);
  EXPECT_EQ(env.context.label, "Sandbox (simulated data)");
  // The order is usr/local then opt/homebrew, the reverse of brewPrefixes.
  EXPECT_EQ(env.context.pathEntries,
            (std::vector<std::string>{root + "/usr/local/bin", root + "/opt/homebrew/bin"}));
  EXPECT_EQ(env.context.capturedAt, facts.now);
  EXPECT_EQ(env.context.note,
            "Simulated environment under " + root + ". Nothing here touches your real tools.");
  EXPECT_EQ(env.storeDirectory, fs::path(root + "/data"));
}

// Each case writes its own PATH file into a fresh TempDir, which then serves as the sandbox root.
TEST(LaunchEnvironmentTest, SandboxPathFile) {
  auto facts = fakeFacts();
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> entries;  // empty with `fallback`: the default sandbox PATH
    bool fallback = false;
  } cases[] = {
      {"line break and empty entry", "/a/bin::/b/bin\n", {"/a/bin", "/b/bin"}},
      {"repeated entries kept", "/a:/b:/a", {"/a", "/b", "/a"}},
      {"inner spaces kept", "  /my tools/bin:/b \n", {"/my tools/bin", "/b"}},
      {"only separators", "::\n", {}},
      {"relative entries lie in the sandbox",
       "opt/homebrew/bin:/abs/bin",
       {"@/opt/homebrew/bin", "/abs/bin"}},
      {"empty file", "", {}},
      {"invalid UTF-8", "/a:\xff\xfe/b", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string root = dir.path().string();
    dir.write("PATH", c.content);
    auto env = LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", root}}, facts);
    // The fallback is the same default list as with no PATH file. An empty result from "::\n" or
    // an empty file is kept as empty, not replaced by it.
    auto expected =
        c.fallback ? std::vector<std::string>{root + "/usr/local/bin", root + "/opt/homebrew/bin"}
                   : c.entries;
    for (auto& entry : expected) {
      // "@" marks an entry that lives in the sandbox; because the root differs per case, it is
      // expanded here, so "@/opt/homebrew/bin" becomes root + "/opt/homebrew/bin".
      if (entry.starts_with("@")) entry = root + entry.substr(1);
    }
    EXPECT_EQ(env.context.pathEntries, expected);
  }
}

// A PATH that cannot be used falls back to the default entries, and the note gains one sentence
// naming the reason. A missing or dangling PATH is silent.
TEST(LaunchEnvironmentTest, SandboxPathFileThatIsNotAPlainSmallFileIsNotReadAndTheNoteSaysWhy) {
  auto facts = fakeFacts();
  struct Case {
    const char* name;
    std::function<void(TempDir&)> prepare;
    bool fallback;
    std::string problem;  // what the note adds; empty for none
  } cases[] = {
      {"folder", [](TempDir& dir) { dir.mkdir("PATH"); }, true, "is not a regular file"},
      // Reading a FIFO would block the start.
      {"FIFO", [](TempDir& dir) { ASSERT_EQ(::mkfifo((dir.path() / "PATH").c_str(), 0644), 0); },
       true, "is not a regular file"},
      {"huge file",
       [](TempDir& dir) {
         // One byte over the limit is enough to reject the file.
         dir.write("PATH", std::string(LaunchEnvironment::maxPathFileBytes + 1, 'a'));
       },
       true, "is larger than 1024 KB"},
      {"not UTF-8", [](TempDir& dir) { dir.write("PATH", "/a:\xff\xfe/b"); }, true,
       "is not UTF-8 text"},
      {"link loop", [](TempDir& dir) { fs::create_symlink("PATH", dir.path() / "PATH"); }, true,
       "cannot be read"},
      // No PATH file at all is the ordinary case, not a problem.
      {"dangling link", [](TempDir& dir) { fs::create_symlink("nowhere", dir.path() / "PATH"); },
       true, ""},
      {"missing", [](TempDir&) {}, true, ""},
      // A link to a readable file is followed.
      {"link to a file",
       [](TempDir& dir) {
         dir.write("real-path", "/x/bin");
         fs::create_symlink("real-path", dir.path() / "PATH");
       },
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    const std::string root = dir.path().string();
    auto env = LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", root}}, facts);
    const std::vector<std::string> defaults{root + "/usr/local/bin", root + "/opt/homebrew/bin"};
    // In the "link to a file" case the entries are {"/x/bin"}, so the comparison with the defaults
    // is false, as the case expects.
    EXPECT_EQ(env.context.pathEntries == defaults, c.fallback);
    std::string note =
        "Simulated environment under " + root + ". Nothing here touches your real tools.";
    // The reason is added only for real problems, as a sentence after the standard note.
    if (!c.problem.empty()) {
      note += " The PATH file " + root + "/PATH " + c.problem +
              ", so the default sandbox PATH is used.";
    }
    EXPECT_EQ(env.context.note, note);
  }
}

// The context comes from facts.path, not from the map, so the "/elsewhere" value passed in has no
// effect.
TEST(LaunchEnvironmentTest, RealMachineContextComesFromTheProcessPath) {
  auto facts = fakeFacts();
  // The map's PATH is not what counts: the process's own PATH is.
  auto env = LaunchEnvironment::resolve({{"PATH", "/elsewhere"}}, facts);
  EXPECT_EQ(env.context.kind, EnvironmentContext::Kind::app);
  EXPECT_EQ(env.context.label, "Active for this app");
  EXPECT_EQ(env.context.pathEntries,
            (std::vector<std::string>{"/opt/homebrew/bin", "/usr/bin", "/bin"}));
  EXPECT_EQ(env.context.note,
            "PATH inherited by Benchloft. A terminal may resolve tools differently until compared "
            "in Settings.");

  facts.path.reset();
  // With no process PATH at all, the entries equal realLayout.systemRoots.
  env = LaunchEnvironment::resolve({}, facts);
  EXPECT_EQ(env.context.pathEntries,
            (std::vector<std::string>{"/usr/bin", "/bin", "/usr/sbin", "/sbin"}));
}

// split drops empty entries but keeps duplicates and their order. It trims only the two ends of
// the whole text, so spaces around ":" inside survive.
TEST(EnvironmentContextTest, Split) {
  struct Case {
    std::string text;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {" \n\t", {}},
      {"/usr/bin", {"/usr/bin"}},
      {"/a:/b:/a:/b", {"/a", "/b", "/a", "/b"}},
      {":/a::/b:", {"/a", "/b"}},
      {"\n /a : /b \r\n", {"/a ", " /b"}},  // only the ends of the whole text are trimmed
      // Unicode white space at the ends (no-break space, line separator) is trimmed too; inside
      // an entry it stays.
      {"\u00A0/a:/b\u00A0c\u2028\n", {"/a", "/b\u00A0c"}},
      {"/Application Support/bin:/x", {"/Application Support/bin", "/x"}},
      {"relative:bin", {"relative", "bin"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnvironmentContext::split(c.text), c.entries) << c.text;
  }
  // The inherited PATH keeps its empty entries: the current folder to a shell.
  EXPECT_EQ(EnvironmentContext::splitAsWritten(" :/a::/b:\n"),
            (std::vector<std::string>{"", "/a", "", "/b", ""}));
  // Text that is only white space gives no entries, not a single empty one.
  EXPECT_EQ(EnvironmentContext::splitAsWritten(" \n"), std::vector<std::string>{});
  // app() splits as written, so the empty middle entry of "/a::/b" stays: {"/a", "", "/b"}.
  EXPECT_EQ(EnvironmentContext::app("/a::/b", TimePoint{}).pathEntries,
            (std::vector<std::string>{"/a", "", "/b"}));
}

// The encoded form has sorted keys and two-space indentation, and it keeps duplicate entries.
// Decoding it must give back an equal context.
TEST(EnvironmentContextTest, JsonRoundTripAndStrictDecoding) {
  EnvironmentContext context{EnvironmentContext::Kind::terminal,
                             "Login shell",
                             {"/a", "/a", "/b"},
                             at(1'714'564'800),
                             "Read from zsh."};
  Json json = context;
  EXPECT_EQ(encodeJson(json),
            "{\n  \"capturedAt\": \"2024-05-01T12:00:00Z\",\n  \"kind\": \"terminal\",\n"
            "  \"label\": \"Login shell\",\n  \"note\": \"Read from zsh.\",\n"
            "  \"pathEntries\": [\n    \"/a\",\n    \"/a\",\n    \"/b\"\n  ]\n}");
  EXPECT_EQ(decodeJson<EnvironmentContext>(json), context);

  // Every key is required: removing any one of the five makes decoding fail, with no default
  // filled in.
  for (const char* key : {"kind", "label", "pathEntries", "capturedAt", "note"}) {
    Json broken = json;
    broken.erase(key);
    EXPECT_FALSE(decodeJson<EnvironmentContext>(broken)) << key;
  }
  Json unknownKind = json;
  // A kind outside the known names is rejected, not mapped to a default.
  unknownKind["kind"] = "shell";
  EXPECT_FALSE(decodeJson<EnvironmentContext>(unknownKind));
  Json badDate = json;
  // A capturedAt that does not parse as a time is rejected.
  badDate["capturedAt"] = "yesterday";
  EXPECT_FALSE(decodeJson<EnvironmentContext>(badDate));

  // Each kind's string form reads back as the same kind.
  for (auto kind : {EnvironmentContext::Kind::app, EnvironmentContext::Kind::terminal,
                    EnvironmentContext::Kind::custom}) {
    EXPECT_EQ(contextKindFromString(toString(kind)), kind);
  }
}

// The home prefix becomes "~" only when a "/" follows it. Home by itself, a longer sibling name
// such as /Users/dev2, and a match that is not at the start all stay unchanged.
TEST(MachineLayoutTest, Abbreviate) {
  MachineLayout layout;
  layout.home = "/Users/dev";
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/Users/dev/Library/pnpm", "~/Library/pnpm"},
      {"/Users/dev/", "~/"},
      {"/Users/dev", "/Users/dev"},
      {"/Users/dev2/bin", "/Users/dev2/bin"},
      {"/Users/developer", "/Users/developer"},
      {"/opt/Users/dev/bin", "/opt/Users/dev/bin"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(layout.abbreviate(c.path), c.expected) << c.path;
}

// A simulated home with the managers' folders the derived lists look into.
struct LayoutFixture {
  // A sandbox-style layout on a temp folder: home exists, but the brew prefixes do not until a
  // test writes into them.
  TempDir dir;
  MachineLayout layout;

  LayoutFixture() {
    layout.home = dir.mkdir("home").string();
    layout.brewPrefixes = {(dir.path() / "opt/homebrew").string(),
                           (dir.path() / "usr/local").string()};
    layout.includeSystemDefaults = false;
    layout.isSandbox = true;
  }
  // `rest` is appended directly, so it must start with "/".
  std::string home(const std::string& rest) const { return layout.home + rest; }
};

// A prefix counts only when bin/brew exists and is executable. The result follows the order of
// brewPrefixes, not the order in which the files were made.
TEST(MachineLayoutTest, PresentBrewPrefixesNeedAnExecutableBrew) {
  LayoutFixture f;
  EXPECT_TRUE(f.layout.presentBrewPrefixes().empty());
  f.dir.write("usr/local/bin/brew", "not executable");
  EXPECT_TRUE(f.layout.presentBrewPrefixes().empty());
  f.dir.script("opt/homebrew/bin/brew", "echo Homebrew 4.2.0");
  EXPECT_EQ(f.layout.presentBrewPrefixes(), std::vector<std::string>{f.layout.brewPrefixes[0]});
  ::chmod((f.dir.path() / "usr/local/bin/brew").c_str(), 0755);
  EXPECT_EQ(f.layout.presentBrewPrefixes(), f.layout.brewPrefixes);
}

// The three roots are built from home alone and are listed even though none of them exists.
TEST(MachineLayoutTest, PipxRootsAreFixed) {
  MachineLayout layout;
  layout.home = "/Users/dev";
  EXPECT_EQ(layout.pipxRoots(),
            (std::vector<std::string>{"/Users/dev/.local/pipx",
                                      "/Users/dev/Library/Application Support/pipx",
                                      "/Users/dev/.local/share/pipx"}));
}

// Only versions with an executable bin/gem count. rbenv versions come newest first, compared
// numerically (3.10.0 before 3.2.0), then mise, then asdf. The "system" link to 3.2.0 adds no
// second entry.
TEST(MachineLayoutTest, RubyPrefixes) {
  LayoutFixture f;
  f.dir.script("home/.asdf/installs/ruby/2.7.8/bin/gem", "");
  f.dir.script("home/.local/share/mise/installs/ruby/3.1.0/bin/gem", "");
  f.dir.script("home/.rbenv/versions/3.2.0/bin/gem", "");
  f.dir.script("home/.rbenv/versions/3.10.0/bin/gem", "");
  f.dir.mkdir("home/.rbenv/versions/3.0.0/bin");  // no gem
  f.dir.write("home/.rbenv/versions/2.6.0/bin/gem", "not executable");
  fs::create_directory_symlink("3.2.0", f.dir.path() / "home/.rbenv/versions/system");
  EXPECT_EQ(
      f.layout.rubyPrefixes(),
      (std::vector<std::string>{f.home("/.rbenv/versions/3.10.0"), f.home("/.rbenv/versions/3.2.0"),
                                f.home("/.local/share/mise/installs/ruby/3.1.0"),
                                f.home("/.asdf/installs/ruby/2.7.8")}));
}

// Folders are created in a scrambled order; the result must still follow the layout's fixed order,
// with nvm versions ascending (v18 before v20) and the SDKMAN "current" link before the version
// folders.
TEST(MachineLayoutTest, ExtraSearchDirectoriesInTheirFixedOrder) {
  LayoutFixture f;
  for (const char* folder :
       {"opt/homebrew/bin", "opt/homebrew/sbin", "usr/local/bin", "home/.local/bin",
        "home/.nvm/versions/node/v20.11.0/bin", "home/.nvm/versions/node/v18.19.0/bin",
        "home/.local/share/mise/installs/python/3.12.1/bin",
        "home/.local/share/mise/installs/node/20.11.0/bin", "home/.local/share/mise/shims",
        "home/.pyenv/versions/3.11.7/bin", "home/.pyenv/shims", "home/.rbenv/shims",
        "home/.sdkman/candidates/java/21.0.2-tem/bin", "home/go/bin", "home/.cargo/bin",
        "home/Library/pnpm"}) {
    f.dir.mkdir(folder);
  }
  // SDKMAN's "current" is a link to a version: listed once, from its fixed place.
  fs::create_directory_symlink("21.0.2-tem", f.dir.path() / "home/.sdkman/candidates/java/current");
  // A version entry without a bin folder contributes nothing.
  f.dir.mkdir("home/.nvm/versions/node/broken");
  // Not folders: a file where a folder is expected.
  f.dir.write("home/.deno/bin", "file");

  // Brew folders lie under the temp root, not under home, so they get their own helper.
  auto p = [&](const char* rest) { return (f.dir.path() / rest).string(); };
  EXPECT_EQ(
      f.layout.extraSearchDirectories(),
      (std::vector<std::string>{
          p("opt/homebrew/bin"), p("opt/homebrew/sbin"), p("usr/local/bin"), f.home("/.local/bin"),
          f.home("/.nvm/versions/node/v18.19.0/bin"), f.home("/.nvm/versions/node/v20.11.0/bin"),
          f.home("/.local/share/mise/installs/node/20.11.0/bin"),
          f.home("/.local/share/mise/installs/python/3.12.1/bin"),
          f.home("/.local/share/mise/shims"), f.home("/.pyenv/versions/3.11.7/bin"),
          f.home("/.pyenv/shims"), f.home("/.rbenv/shims"), f.home("/go/bin"),
          f.home("/.sdkman/candidates/java/current/bin"),
          f.home("/.sdkman/candidates/java/21.0.2-tem/bin"), f.home("/.cargo/bin"),
          f.home("/Library/pnpm")}));

  // Outside the sandbox the system folders follow, after everything else.
  f.layout.includeSystemDefaults = true;
  // The system roots are appended last, after every manager folder.
  f.layout.systemRoots = {"/bin"};
  auto withSystem = f.layout.extraSearchDirectories();
  ASSERT_FALSE(withSystem.empty());
  EXPECT_EQ(withSystem.back(), "/bin");
}

// A resolved sandbox empties systemRoots and keeps its brew prefixes inside the sandbox, so none
// of the host's own bin folders can appear.
TEST(MachineLayoutTest, SandboxSearchNeverReachesTheSystemFolders) {
  TempDir dir;
  auto env = LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", dir.path().string()}}, fakeFacts());
  for (const auto& folder : env.layout.extraSearchDirectories()) {
    EXPECT_NE(folder, "/usr/local/bin");
    EXPECT_NE(folder, "/usr/bin");
    EXPECT_NE(folder, "/bin");
  }
}

// Kernel spellings map to one name per architecture; riscv64 has no alias and passes through
// unchanged.
TEST(MachineLayoutTest, ArchitectureNames) {
  struct Case {
    const char* kernel;
    const char* name;
  } cases[] = {{"x86_64", "x86_64"}, {"amd64", "x86_64"}, {"aarch64", "arm64"},
               {"arm64", "arm64"},   {"i686", "i386"},    {"riscv64", "riscv64"}};
  for (const auto& c : cases) EXPECT_EQ(MachineLayout::architectureName(c.kernel), c.name);
}

// Reads the real host, so only properties that hold on any machine are checked, such as an
// absolute home with no trailing slash unless it is "/".
TEST(MachineLayoutTest, CurrentDescribesThisMachine) {
  auto layout = MachineLayout::current();
  EXPECT_TRUE(layout.home.starts_with("/"));
  EXPECT_TRUE(layout.home == "/" || !layout.home.ends_with("/"));
  EXPECT_FALSE(layout.machineArch.empty());
  ASSERT_GE(layout.brewPrefixes.size(), 2u);
  EXPECT_EQ(layout.brewPrefixes[0], "/opt/homebrew");
  EXPECT_EQ(layout.brewPrefixes[1], "/usr/local");
  EXPECT_EQ(layout.systemRoots,
            (std::vector<std::string>{"/usr/bin", "/bin", "/usr/sbin", "/sbin"}));
  EXPECT_TRUE(layout.includeSystemDefaults);
  EXPECT_FALSE(layout.isSandbox);
#ifndef __APPLE__
  EXPECT_FALSE(layout.developerToolsInstalled);
  // Linux's /usr/bin/git is git itself, not a stub forwarding to Apple's developer tools.
  EXPECT_FALSE(layout.hasDeveloperToolStubs);
#endif
}

}  // namespace
}  // namespace benchloft

namespace benchloft {
namespace {

// The sample Mac shipped in the repository must stay self-contained: whatever is resolved from
// it lies inside it, so sandbox mode never reaches the real machine's tools, and every link is
// relative so any checkout path works.
TEST(RepositorySandboxTest, StaysInsideItsFolder) {
  // BENCHLOFT_SOURCE_DIR locates the repository, so the test checks the sample that is actually
  // checked in.
  fs::path sandbox = fs::path(BENCHLOFT_SOURCE_DIR) / "sandbox";
  ASSERT_TRUE(fs::is_directory(sandbox));
  auto env = LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", sandbox.string()}}, fakeFacts());
  // The trailing "/" stops a sibling folder such as "sandbox2" from passing the starts_with
  // checks.
  std::string root = fs::canonical(sandbox).string() + "/";

  ASSERT_FALSE(env.context.pathEntries.empty());
  for (const auto& entry : env.context.pathEntries) {
    EXPECT_TRUE(entry.starts_with(root)) << entry;
    // Each PATH entry must also exist as a folder, not just lie inside the sandbox.
    EXPECT_TRUE(fs::is_directory(entry)) << entry;
  }
  auto extra = env.layout.extraSearchDirectories();
  for (const auto& folder : extra) EXPECT_TRUE(folder.starts_with(root)) << folder;
  // Requiring one known nvm folder shows that the scan really looked inside the sample.
  EXPECT_NE(std::find(extra.begin(), extra.end(), root + "home/.nvm/versions/node/v20.11.0/bin"),
            extra.end());

  // Every symlink in the sample is checked, at any depth.
  for (auto it = fs::recursive_directory_iterator(sandbox);
       it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    auto target = fs::read_symlink(it->path());
    EXPECT_TRUE(target.is_relative()) << it->path() << " -> " << target;
    // Broken links are part of the sample (leftovers the scan reports), but even those must
    // point inside the sandbox.
    auto lexical = (fs::canonical(it->path().parent_path()) / target).lexically_normal();
    EXPECT_TRUE(lexical.string().starts_with(root)) << it->path();
    std::error_code error;
    // The error_code form does not throw on broken links; only links that resolve are checked a
    // second time, through their resolved path.
    auto resolved = fs::canonical(it->path(), error);
    if (!error) {
      EXPECT_TRUE(resolved.string().starts_with(root)) << it->path();
    }
  }
}

// On Linux the system's own folders are shown under the distribution's name; a sandbox and a Mac
// keep "macOS". Stored owner values stay "macOS" either way.
TEST(MachineLayoutTest, SystemNameFromOSRelease) {
  // Only NAME is used, never PRETTY_NAME. Double or single quotes are stripped, backslash escapes
  // are undone, and CRLF endings are handled. A missing or empty NAME gives "Linux".
  struct Case {
    std::string text;
    std::string name;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
       "Debian GNU/Linux"},
      {"NAME=Fedora\r\nVERSION=40\r\n", "Fedora"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
      {"ID=alpine\n", "Linux"},
      {"NAME=\"\"\n", "Linux"},
      {"", "Linux"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MachineLayout::systemNameFromOSRelease(c.text), c.name) << c.text;

  MachineLayout layout;
  // A default-built layout says "macOS".
  EXPECT_EQ(layout.systemName, "macOS");
  layout.systemName = "Debian GNU/Linux";
  // Only the macOS owner takes the layout's system name for display; other owners read the same
  // with or without a layout.
  EXPECT_EQ(displayName(OwnerKind::macOS, layout), "Debian GNU/Linux");
  EXPECT_EQ(displayName(OwnerKind::homebrew, layout), displayName(OwnerKind::homebrew));
  // The stored owner string stays "macOS" whatever the display name is.
  EXPECT_EQ(toString(OwnerKind::macOS), "macOS");
  layout.home = "/home/ana";
  layout.systemRoots = {"/usr/bin"};
  layout.hasDeveloperToolStubs = false;
  // /usr/bin is a system root here and there are no developer-tool stubs, so make is attributed to
  // the system, named by the distribution in both detail and evidence.
  const auto system = OwnershipAttribution::classify(VisiblePath{"/usr/bin/make", 0, false},
                                                     "/usr/bin/make", "make", "make", layout);
  EXPECT_EQ(system.owner, OwnerKind::macOS);
  EXPECT_EQ(system.detail, "Shipped with Debian GNU/Linux (protected)");
  EXPECT_EQ(system.evidence,
            std::vector<std::string>{
                "Resolved path is in a system directory protected by Debian GNU/Linux."});
#ifndef __APPLE__
  // On non-Apple hosts, current() reads a distribution name, so it differs from "macOS".
  EXPECT_NE(MachineLayout::current().systemName, "macOS");
#endif
  // "/" is a readable folder, so this sandbox resolves even with empty Facts, and a sandbox keeps
  // "macOS" as its name.
  auto sandbox =
      LaunchEnvironment::resolve({{"BENCHLOFT_SANDBOX", "/"}}, LaunchEnvironment::Facts{});
  EXPECT_EQ(sandbox.layout.systemName, "macOS");
}

}  // namespace
}  // namespace benchloft
