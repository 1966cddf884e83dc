// The language-package adapter against the real managers this machine has: gem with gems built
// here and served from a loopback gem source, and pnpm from the npm registry.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Files.h"
#include "Managers/LanguagePackages.h"
#include "Managers/OperationCoordinator.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using testing::TempDir;
using Kind = ManagedPackage::Kind;
using Status = OperationRecord::Status;

// Builds a ProcessRunner over a minimal environment derived from this process's environment. The
// gem test uses it as is; the other tests build their own runner and override HOME.
std::shared_ptr<ProcessRunner> realRunner() {
  return std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
}

// Serves the files of one folder, as a static gem source does.
LoopbackHttpServer::Handler folderServer(const fs::path& root) {
  // The handler captures root by value, so it stays valid after folderServer returns and for as
  // long as the server keeps it.
  return [root](const LoopbackHttpServer::Request& request) {
    using Response = LoopbackHttpServer::Response;
    // Drops any query string before mapping to a file, so "/gems/a.gem?x=1" is looked up as
    // "/gems/a.gem".
    const std::string target = request.target.substr(0, request.target.find('?'));
    // Any target containing ".." is refused with 400, which keeps a request from naming files
    // above root.
    if (target.find("..") != std::string::npos) return Response{.status = 400};
    // The leading slash is removed first; joining an absolute path with std::filesystem's
    // operator/ would replace root entirely.
    const fs::path file = root / target.substr(1);
    std::error_code error;
    // The error_code overload turns a failed status check into a 404 instead of an exception. "/"
    // itself is never served.
    if (target == "/" || !fs::is_regular_file(file, error)) return Response{.status = 404};
    // The whole file is returned as the body. Only status 400 and 404 are set explicitly.
    return Response{.body = testing::readFile(file)};
  };
}

// Builds benchgem 1.0 and 1.1 and a gem source index of them in `folder`, with Ruby's own
// packaging and indexing code.
bool buildGemSource(CommandRunning& runner, const std::string& folder) {
  // Two versions are built so a newer version exists to be found later. Gem::Package.build writes
  // the .gem file into the current folder, which is why the build runs inside src and the result
  // is moved into gems. The indexer then writes the index files a gem source serves.
  const std::string script = R"RUBY(
require "fileutils"
require "rubygems/package"
require "rubygems/indexer"
dir = ARGV[0]
FileUtils.mkdir_p(File.join(dir, "gems"))
["1.0", "1.1"].each do |version|
  src = File.join(dir, "src-" + version)
  FileUtils.mkdir_p(File.join(src, "lib"))
  File.write(File.join(src, "lib", "benchgem.rb"), "module Benchgem; VERSION = '#{version}'; end\n")
  spec = Gem::Specification.new do |s|
    s.name = "benchgem"
    s.version = version
    s.summary = "A gem built by a test"
    s.authors = ["Benchloft tests"]
    s.files = ["lib/benchgem.rb"]
  end
  Dir.chdir(src) { FileUtils.mv(Gem::Package.build(spec), File.join(dir, "gems")) }
end
Gem::Indexer.new(dir).generate_index
)RUBY";
  Command command;
  command.executable = "/usr/bin/ruby";
  // Arguments after "-e script" become ARGV, so folder arrives as ARGV[0].
  command.arguments = {"-e", script, folder};
  command.timeout = 120;
  const auto result = runner.run(command);
  // Records a non-fatal failure with stderr attached, so the caller's ASSERT_TRUE stops the test
  // with the Ruby error visible.
  if (!result.succeeded()) ADD_FAILURE() << result.failureSummary() << result.stderrText;
  return result.succeeded();
}

TEST(LanguagePackagesReal, GemInstallLookupUpdateAndRemoveThroughTheCoordinator) {
  // Both programs are required: ruby builds the gem source, and the wrapper written below runs the
  // system's gem.
  if (!isExecutableFile("/usr/bin/gem") || !isExecutableFile("/usr/bin/ruby")) {
    BENCHLOFT_MISSING_PROGRAM() << "No gem on this machine";
  }
  TempDir dir;
  auto runner = realRunner();
  const std::string source = dir.mkdir("source").string();
  ASSERT_TRUE(buildGemSource(*runner, source));
  // The server is started only after the source is built, and it serves that folder.
  LoopbackHttpServer server(folderServer(source));

  // A Ruby the way rbenv lays it out; its gem command is the system's gem with this prefix's
  // gem folder and a gemrc that names the loopback source only.
  const std::string home = dir.mkdir("home").string();
  const std::string prefix = home + "/.rbenv/versions/3.1.2";
  // Lists only the loopback server as a source, and update_sources false keeps gem from changing
  // that list.
  dir.write("home/.rbenv/versions/3.1.2/gemrc",
            "---\n:sources:\n- " + server.url("/") + "\n:update_sources: false\n");
  // The wrapper finds its prefix from its own location. It then points GEM_HOME, GEM_PATH, GEMRC
  // and HOME into that prefix, so installs and config stay inside the temporary folder. exec
  // replaces the shell with the system gem.
  dir.script(
      "home/.rbenv/versions/3.1.2/bin/gem",
      "root=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
      "export GEM_HOME=\"$root/lib/ruby/gems/3.1.0\" GEM_PATH=\"$root/lib/ruby/gems/3.1.0\"\n"
      "export GEMRC=\"$root/gemrc\" HOME=\"$root\"\n"
      "exec /usr/bin/gem \"$@\"\n");

  MachineLayout layout;
  layout.home = home;
  auto adapter = std::make_shared<LanguagePackageAdapter>(runner, layout, nullptr);
  // The coordinator finds the adapter under the name "language-packages" and runs the plans the
  // adapter produces.
  OperationCoordinator coordinator(runner, {{"language-packages", adapter}},
                                   std::make_shared<SystemClock>(), home);
  const auto targets = adapter->targets({});
  ASSERT_FALSE(targets.empty());
  ASSERT_EQ(targets[0].id(), "gem|" + prefix);

  // planInstall returns either a plan or an error with a message. The plan is only carried out by
  // coordinator.execute.
  auto install = adapter->planInstall(targets[0], "benchgem", "1.0", {});
  ASSERT_TRUE(install) << install.error().message;
  const auto installed = coordinator.execute(*install);
  ASSERT_EQ(installed.status, Status::succeeded) << installed.message << installed.outputTail;
  EXPECT_EQ(installed.message, "benchgem 1.0 is installed.");

  const auto packages = adapter->installed(Kind::gem, prefix, {});
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].version, "1.0");
  auto lookup = adapter->newer(Kind::gem, prefix, packages, {});
  ASSERT_TRUE(lookup) << lookup.error().message;
  // The source holds 1.0 and 1.1, so with 1.0 installed the only newer entry is benchgem at 1.1.
  EXPECT_EQ(lookup->newer, (std::map<std::string, std::string>{{"benchgem", "1.1"}}));

  // Passes 1.1 and then 1.0 as the version arguments. The record's observed field must report 1.1
  // after the update.
  auto update = adapter->planUpdate(Kind::gem, prefix, "benchgem", "1.1", "1.0", {});
  ASSERT_TRUE(update) << update.error().message;
  const auto updated = coordinator.execute(*update);
  ASSERT_EQ(updated.status, Status::succeeded) << updated.message << updated.outputTail;
  EXPECT_EQ(updated.observed, "1.1");

  // The installed list is read again so the removal plan is built from the package as it now
  // stands at 1.1, not from the stale 1.0 list.
  auto remove = adapter->planRemove(adapter->installed(Kind::gem, prefix, {}).at(0), {});
  ASSERT_TRUE(remove) << remove.error().message;
  const auto removed = coordinator.execute(*remove);
  EXPECT_EQ(removed.status, Status::succeeded) << removed.message << removed.outputTail;
  EXPECT_EQ(removed.message, "benchgem is no longer installed.");
  EXPECT_TRUE(adapter->installed(Kind::gem, prefix, {}).empty());
}

// pnpm itself and the package come from the npm registry; skipped when it does not answer.
TEST(LanguagePackagesReal, PnpmGlobalInstallAndRemovalInATemporaryHome) {
  if (!isExecutableFile("/usr/bin/npm") || !isExecutableFile("/usr/bin/node")) {
    BENCHLOFT_MISSING_PROGRAM() << "No npm on this machine";
  }
  TempDir dir;
  const std::string home = dir.mkdir("home").string();
  // Everything pnpm writes (its store, caches, global folder) stays inside this home.
  Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
  // Points HOME at the temporary folder so pnpm's store, caches and global folder are created
  // there.
  base["HOME"] = home;
  // Removing XDG_DATA_HOME stops an inherited value from moving pnpm's data outside this home.
  base.erase("XDG_DATA_HOME");
  // A machine behind an inspecting proxy names its extra certificate authorities here; Node
  // (npm and pnpm) reads them from the environment only.
  const Environment own = ProcessRunner::processEnvironment();
  // Copied from the full process environment, whether or not the minimal environment kept it.
  if (auto ca = own.find("NODE_EXTRA_CA_CERTS"); ca != own.end()) base[ca->first] = ca->second;
  auto runner = std::make_shared<ProcessRunner>(base);

  const std::string toolPrefix = dir.mkdir("tools").string();
  Command fetchPnpm;
  fetchPnpm.executable = "/usr/bin/npm";
  // Installs pnpm 9 into toolPrefix with npm. Zero retries and a 20000 ms fetch timeout make an
  // unreachable registry fail quickly, so the test is skipped rather than hanging.
  fetchPnpm.arguments = {"install",
                         "--global",
                         "--prefix",
                         toolPrefix,
                         "pnpm@9",
                         "--no-audit",
                         "--no-fund",
                         "--fetch-retries=0",
                         "--fetch-timeout=20000"};
  // Keeps npm's cache inside the temporary home.
  fetchPnpm.environment = {{"npm_config_cache", home + "/.npm"}};
  fetchPnpm.timeout = 180;
  const auto fetched = runner->run(fetchPnpm);
  // Both checks are needed: npm can report success without a usable pnpm binary in toolPrefix/bin.
  if (!fetched.succeeded() || !isExecutableFile(toolPrefix + "/bin/pnpm")) {
    GTEST_SKIP() << "The npm registry did not answer: " << fetched.failureSummary();
  }

  MachineLayout layout;
  layout.home = home;
  auto adapter = std::make_shared<LanguagePackageAdapter>(runner, layout, nullptr);
  OperationCoordinator coordinator(runner, {{"language-packages", adapter}},
                                   std::make_shared<SystemClock>(), home);
  LanguagePackageAdapter::Tools tools;
  tools.pnpm = toolPrefix + "/bin/pnpm";
  tools.node = "/usr/bin/node";
  const auto targets = adapter->targets(tools);
  const auto target =
      std::ranges::find_if(targets, [](const auto& t) { return t.kind == Kind::pnpmGlobal; });
  ASSERT_NE(target, targets.end());
  // The pnpm global target is expected at Library/pnpm under the temporary home.
  EXPECT_EQ(target->prefix, home + "/Library/pnpm");

  auto install = adapter->planInstall(*target, "left-pad", "1.3.0", tools);
  ASSERT_TRUE(install) << install.error().message;
  const auto installed = coordinator.execute(*install);
  // Skips only when the failure output shows a registry fetch failure; any other failure reaches
  // the assert below and fails the test.
  if (installed.status != Status::succeeded &&
      installed.outputTail.find("ERR_PNPM_META_FETCH_FAIL") != std::string::npos) {
    GTEST_SKIP() << "The npm registry stopped answering: " << installed.outputTail;
  }
  ASSERT_EQ(installed.status, Status::succeeded) << installed.message << installed.outputTail;
  EXPECT_EQ(installed.message, "left-pad 1.3.0 is installed.");

  // Installed packages are listed from the target's own prefix.
  const auto packages = adapter->installed(Kind::pnpmGlobal, target->prefix, tools);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].name, "left-pad");
  auto remove = adapter->planRemove(packages[0], tools);
  ASSERT_TRUE(remove) << remove.error().message;
  const auto removed = coordinator.execute(*remove);
  EXPECT_EQ(removed.status, Status::succeeded) << removed.message << removed.outputTail;
  EXPECT_EQ(removed.message, "left-pad is no longer installed.");
}

// Composer's global packages from a local path repository (the public one switched off), so
// Composer reads, compares and changes real global packages without a network.
TEST(LanguagePackagesReal, ComposerGlobalLookupUpdateAndRemove) {
  if (!isExecutableFile("/usr/bin/composer") || !isExecutableFile("/usr/bin/php")) {
    BENCHLOFT_MISSING_PROGRAM() << "No Composer on this machine";
  }
  TempDir dir;
  const std::string home = dir.mkdir("home").string();
  const std::string packages = dir.mkdir("packages").string();
  // Each folder holds one package, bench/tool, with an explicit version, giving 1.0.0 and 1.1.0 to
  // compare.
  for (const std::string version : {"1.0.0", "1.1.0"}) {
    dir.write("packages/tool-" + version + "/composer.json",
              R"({"name":"bench/tool","version":")" + version + R"("})");
  }
  dir.write("home/.composer/composer.json",
            R"({"repositories":[{"packagist.org":false},{"type":"path","url":")" + packages +
                R"(/*","options":{"symlink":false}}],"require":{"bench/tool":"1.0.0"}})");
  Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
  base["HOME"] = home;
  auto runner = std::make_shared<ProcessRunner>(base);
  MachineLayout layout;
  layout.home = home;
  auto adapter = std::make_shared<LanguagePackageAdapter>(runner, layout, nullptr);
  LanguagePackageAdapter::Tools tools;
  tools.composer = "/usr/bin/composer";
  tools.php = "/usr/bin/php";
  // The starting state comes from a plain "global install" run directly through the runner, not
  // through the coordinator. The composerCommand result must hold a command.
  auto setup = adapter->composerCommand(tools, {"global", "install"}, 300);
  ASSERT_TRUE(setup);
  const auto installedFirst = runner->run(*setup);
  ASSERT_TRUE(installedFirst.succeeded()) << installedFirst.failureSummary();

  const std::string prefix = home + "/.composer";
  const auto before = adapter->installed(Kind::composerGlobal, prefix, tools);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].version, "1.0.0");
  // The other global location under .config/composer has nothing installed, so only the .composer
  // prefix holds packages.
  EXPECT_TRUE(adapter->installed(Kind::composerGlobal, home + "/.config/composer", tools).empty());
  auto lookup = adapter->newer(Kind::composerGlobal, prefix, before, tools);
  ASSERT_TRUE(lookup) << lookup.error().message;
  EXPECT_EQ(lookup->newer, (std::map<std::string, std::string>{{"bench/tool", "1.1.0"}}));
  // notCompared empty means every installed package was compared against the repository.
  EXPECT_TRUE(lookup->notCompared.empty());

  OperationCoordinator coordinator(runner, {{"language-packages", adapter}},
                                   std::make_shared<SystemClock>(), home);
  auto update =
      adapter->planUpdate(Kind::composerGlobal, prefix, "bench/tool", "1.1.0", "1.0.0", tools);
  ASSERT_TRUE(update) << update.error().message;
  const auto updated = coordinator.execute(*update);
  ASSERT_EQ(updated.status, Status::succeeded) << updated.message << updated.outputTail;
  EXPECT_EQ(updated.observed, "1.1.0");
  // Both lists are read fresh after the update. With 1.1.0 installed, nothing newer remains.
  auto current = adapter->newer(Kind::composerGlobal, prefix,
                                adapter->installed(Kind::composerGlobal, prefix, tools), tools);
  ASSERT_TRUE(current) << current.error().message;
  EXPECT_TRUE(current->newer.empty());

  auto remove =
      adapter->planRemove(adapter->installed(Kind::composerGlobal, prefix, tools).at(0), tools);
  ASSERT_TRUE(remove) << remove.error().message;
  const auto removed = coordinator.execute(*remove);
  EXPECT_EQ(removed.status, Status::succeeded) << removed.message << removed.outputTail;
  EXPECT_EQ(removed.message, "bench/tool is no longer installed.");
}

// pipx creates its own environments; the package comes from a loopback index that also answers
// the package index's JSON lookup.
TEST(LanguagePackagesReal, PipxInstallLookupAndRemoval) {
  if (!isExecutableFile("/usr/bin/pipx") || !isExecutableFile("/usr/bin/python3")) {
    BENCHLOFT_MISSING_PROGRAM() << "No pipx on this machine";
  }
  TempDir dir;
  const std::string home = dir.mkdir("home").string();
  Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
  base["HOME"] = home;
  auto runner = std::make_shared<ProcessRunner>(base);

  Command build;
  build.executable = "/usr/bin/python3";
  // Builds a wheel by hand with zipfile: a module, METADATA, WHEEL and a console-script entry
  // point. RECORD lists each file with empty hash and size fields, and itself last.
  build.arguments = {
      "-c",
      "import sys, zipfile\n"
      "files = {'benchtool/__init__.py': 'def main():\\n    print(1)\\n',\n"
      " 'benchtool-1.0.dist-info/METADATA': 'Metadata-Version: 2.1\\nName: benchtool\\nVersion: "
      "1.0\\n',\n"
      " 'benchtool-1.0.dist-info/WHEEL': 'Wheel-Version: 1.0\\nGenerator: test\\nRoot-Is-Purelib: "
      "true\\nTag: py3-none-any\\n',\n"
      " 'benchtool-1.0.dist-info/entry_points.txt': '[console_scripts]\\nbenchtool = "
      "benchtool:main\\n'}\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as w:\n"
      "  for n, t in files.items(): w.writestr(n, t)\n"
      "  w.writestr('benchtool-1.0.dist-info/RECORD', ''.join(n + ',,\\n' for n in files) + "
      "'benchtool-1.0.dist-info/RECORD,,\\n')\n",
      (dir.path() / "benchtool-1.0-py3-none-any.whl").string()};
  ASSERT_TRUE(runner->run(build).succeeded());
  // The wheel bytes are held in memory. The handler captures them by reference, and wheel is
  // declared before index, so it outlives the server.
  const std::string wheel = testing::readFile(dir.path() / "benchtool-1.0-py3-none-any.whl");
  LoopbackHttpServer index([&](const LoopbackHttpServer::Request& request) {
    using Response = LoopbackHttpServer::Response;
    // Answers the simple-index page for benchtool with a single link to the wheel.
    if (request.target == "/simple/benchtool/") {
      return Response{
          .body =
              "<a "
              "href=\"/files/benchtool-1.0-py3-none-any.whl\">benchtool-1.0-py3-none-any.whl</a>",
          .headers = {{"Content-Type", "text/html"}}};
    }
    if (request.target == "/files/benchtool-1.0-py3-none-any.whl") return Response{.body = wheel};
    // Reports 1.2.0 while only the 1.0 wheel is offered, so the newer lookup has a higher version
    // to report without it ever being installed.
    if (request.target == "/pypi/benchtool/json") {
      return Response{.body = R"({"info":{"version":"1.2.0"}})"};
    }
    return Response{.status = 404, .body = "not here"};
  });
  // The runner is rebuilt because the earlier one copied base before the index URL existed.
  base["PIP_INDEX_URL"] = index.url("/simple/");
  runner = std::make_shared<ProcessRunner>(base);

  MachineLayout layout;
  layout.home = home;
  // Unlike the other tests, a CurlFetcher is given. pythonIndex is the server root, where
  // /pypi/benchtool/json is answered.
  auto adapter =
      std::make_shared<LanguagePackageAdapter>(runner, layout, std::make_shared<CurlFetcher>());
  adapter->registries.pythonIndex = index.url("");
  OperationCoordinator coordinator(runner, {{"language-packages", adapter}},
                                   std::make_shared<SystemClock>(), home);
  LanguagePackageAdapter::Tools tools;
  tools.pipx = "/usr/bin/pipx";
  const auto targets = adapter->targets(tools);
  const auto target =
      std::ranges::find_if(targets, [](const auto& t) { return t.kind == Kind::pipx; });
  ASSERT_NE(target, targets.end());

  auto install = adapter->planInstall(*target, "benchtool", "1.0", tools);
  ASSERT_TRUE(install) << install.error().message;
  const auto installed = coordinator.execute(*install);
  ASSERT_EQ(installed.status, Status::succeeded) << installed.message << installed.outputTail;
  EXPECT_EQ(installed.message, "benchtool 1.0 is installed.");

  // Listed with an empty prefix. Each package still reports where pipx keeps it, under .local/pipx
  // in the temporary home.
  const auto packages = adapter->installed(Kind::pipx, "", tools);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].prefix, home + "/.local/pipx");
  auto lookup = adapter->newer(Kind::pipx, packages[0].prefix, packages, tools);
  ASSERT_TRUE(lookup) << lookup.error().message;
  // The 1.2.0 reported here comes only from the JSON answer at /pypi/benchtool/json.
  EXPECT_EQ(lookup->newer, (std::map<std::string, std::string>{{"benchtool", "1.2.0"}}));

  auto remove = adapter->planRemove(packages[0], tools);
  ASSERT_TRUE(remove) << remove.error().message;
  const auto removed = coordinator.execute(*remove);
  EXPECT_EQ(removed.status, Status::succeeded) << removed.message << removed.outputTail;
  // After removal, the same listing with an empty prefix finds no packages.
  EXPECT_TRUE(adapter->installed(Kind::pipx, "", tools).empty());
}

}  // namespace
}  // namespace benchloft
