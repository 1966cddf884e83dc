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

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using testing::TempDir;
using Kind = ManagedPackage::Kind;
using Status = OperationRecord::Status;

std::shared_ptr<ProcessRunner> realRunner() {
  return std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
}

// Serves the files of one folder, as a static gem source does.
LoopbackHttpServer::Handler folderServer(const fs::path& root) {
  return [root](const LoopbackHttpServer::Request& request) {
    using Response = LoopbackHttpServer::Response;
    const std::string target = request.target.substr(0, request.target.find('?'));
    if (target.find("..") != std::string::npos) return Response{.status = 400};
    const fs::path file = root / target.substr(1);
    std::error_code error;
    if (target == "/" || !fs::is_regular_file(file, error)) return Response{.status = 404};
    return Response{.body = testing::readFile(file)};
  };
}

// Builds benchgem 1.0 and 1.1 and a gem source index of them in `folder`, with Ruby's own
// packaging and indexing code.
bool buildGemSource(CommandRunning& runner, const std::string& folder) {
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
  command.arguments = {"-e", script, folder};
  command.timeout = 120;
  const auto result = runner.run(command);
  if (!result.succeeded()) ADD_FAILURE() << result.failureSummary() << result.stderrText;
  return result.succeeded();
}

TEST(LanguagePackagesReal, GemInstallLookupUpdateAndRemoveThroughTheCoordinator) {
  if (!isExecutableFile("/usr/bin/gem") || !isExecutableFile("/usr/bin/ruby")) {
    GTEST_SKIP() << "No gem on this machine";
  }
  TempDir dir;
  auto runner = realRunner();
  const std::string source = dir.mkdir("source").string();
  ASSERT_TRUE(buildGemSource(*runner, source));
  LoopbackHttpServer server(folderServer(source));

  // A Ruby the way rbenv lays it out; its gem command is the system's gem with this prefix's
  // gem folder and a gemrc that names the loopback source only.
  const std::string home = dir.mkdir("home").string();
  const std::string prefix = home + "/.rbenv/versions/3.1.2";
  dir.write("home/.rbenv/versions/3.1.2/gemrc",
            "---\n:sources:\n- " + server.url("/") + "\n:update_sources: false\n");
  dir.script(
      "home/.rbenv/versions/3.1.2/bin/gem",
      "root=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
      "export GEM_HOME=\"$root/lib/ruby/gems/3.1.0\" GEM_PATH=\"$root/lib/ruby/gems/3.1.0\"\n"
      "export GEMRC=\"$root/gemrc\" HOME=\"$root\"\n"
      "exec /usr/bin/gem \"$@\"\n");

  MachineLayout layout;
  layout.home = home;
  auto adapter = std::make_shared<LanguagePackageAdapter>(runner, layout, nullptr);
  OperationCoordinator coordinator(runner, {{"language-packages", adapter}},
                                   std::make_shared<SystemClock>(), home);
  const auto targets = adapter->targets({});
  ASSERT_FALSE(targets.empty());
  ASSERT_EQ(targets[0].id(), "gem|" + prefix);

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
  EXPECT_EQ(lookup->newer, (std::map<std::string, std::string>{{"benchgem", "1.1"}}));

  auto update = adapter->planUpdate(Kind::gem, prefix, "benchgem", "1.1", "1.0", {});
  ASSERT_TRUE(update) << update.error().message;
  const auto updated = coordinator.execute(*update);
  ASSERT_EQ(updated.status, Status::succeeded) << updated.message << updated.outputTail;
  EXPECT_EQ(updated.observed, "1.1");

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
    GTEST_SKIP() << "No npm on this machine";
  }
  TempDir dir;
  const std::string home = dir.mkdir("home").string();
  // Everything pnpm writes (its store, caches, global folder) stays inside this home.
  Environment base = ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment());
  base["HOME"] = home;
  base.erase("XDG_DATA_HOME");
  // A machine behind an inspecting proxy names its extra certificate authorities here; Node
  // (npm and pnpm) reads them from the environment only.
  const Environment own = ProcessRunner::processEnvironment();
  if (auto ca = own.find("NODE_EXTRA_CA_CERTS"); ca != own.end()) base[ca->first] = ca->second;
  auto runner = std::make_shared<ProcessRunner>(base);

  const std::string toolPrefix = dir.mkdir("tools").string();
  Command fetchPnpm;
  fetchPnpm.executable = "/usr/bin/npm";
  fetchPnpm.arguments = {"install",
                         "--global",
                         "--prefix",
                         toolPrefix,
                         "pnpm@9",
                         "--no-audit",
                         "--no-fund",
                         "--fetch-retries=0",
                         "--fetch-timeout=20000"};
  fetchPnpm.environment = {{"npm_config_cache", home + "/.npm"}};
  fetchPnpm.timeout = 180;
  const auto fetched = runner->run(fetchPnpm);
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
  EXPECT_EQ(target->prefix, home + "/Library/pnpm");

  auto install = adapter->planInstall(*target, "left-pad", "1.3.0", tools);
  ASSERT_TRUE(install) << install.error().message;
  const auto installed = coordinator.execute(*install);
  if (installed.status != Status::succeeded &&
      installed.outputTail.find("ERR_PNPM_META_FETCH_FAIL") != std::string::npos) {
    GTEST_SKIP() << "The npm registry stopped answering: " << installed.outputTail;
  }
  ASSERT_EQ(installed.status, Status::succeeded) << installed.message << installed.outputTail;
  EXPECT_EQ(installed.message, "left-pad 1.3.0 is installed.");

  const auto packages = adapter->installed(Kind::pnpmGlobal, target->prefix, tools);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].name, "left-pad");
  auto remove = adapter->planRemove(packages[0], tools);
  ASSERT_TRUE(remove) << remove.error().message;
  const auto removed = coordinator.execute(*remove);
  EXPECT_EQ(removed.status, Status::succeeded) << removed.message << removed.outputTail;
  EXPECT_EQ(removed.message, "left-pad is no longer installed.");
}

}  // namespace
}  // namespace benchloft
