/*
 * Tests the mise adapter, from building a plan to verifying it. planUse turns a project directory,
 * tool and version into one step that runs mise use with --path set to the project's mise.toml and
 * a single tool@version argument. It refuses tool or version text that could reach mise as
 * options, paths or shell syntax. Declared versions are read back from mise.toml for fingerprints
 * and verification. Most tests use a FakeRunner; the last one sends plans through
 * OperationCoordinator with a real ProcessRunner and the sandbox mise script, then checks the
 * rewritten file and that re-running the same plan does nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Managers/Mise.h"
#include "Managers/OperationCoordinator.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::TempDir;

// Path of the sandbox mise script in the source tree. The end-to-end test asserts that it exists
// and then passes it to planUse as the mise executable.
const std::string kStandIn = std::string(BENCHLOFT_SOURCE_DIR) + "/sandbox/opt/homebrew/bin/mise";

// Builds the PlanSubject that a mise plan is expected to carry: manager "mise", the tool, the
// mise.toml path, the wanted version and an empty last member. Passing nullopt as the version
// means any declared version confirms, as the verification table shows.
PlanSubject subject(const std::string& file, const std::string& tool,
                    std::optional<std::string> expected) {
  return PlanSubject{"mise", tool, file, std::move(expected), {}};
}

TEST(MisePlan, UseCommandTitleScopeAndEffects) {
  // A FakeRunner with nothing scripted is enough here, because this test only inspects the plan.
  MiseAdapter adapter(std::make_shared<FakeRunner>());
  auto plan = adapter.planUse("/opt/homebrew/bin/mise", "/Users/me/src/api", "node", "22");
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_EQ(plan->steps.size(), 1u);
  const Command& command = plan->steps[0].asCommand()->command;
  EXPECT_EQ(command.executable, "/opt/homebrew/bin/mise");
  // The config file is named explicitly with --path and built as the project directory plus
  // /mise.toml. Tool and version are joined into one argument, for example node and 22 become
  // node@22.
  EXPECT_EQ(command.arguments,
            (std::vector<std::string>{"use", "--path", "/Users/me/src/api/mise.toml", "node@22"}));
  EXPECT_EQ(command.workingDirectory, "/Users/me/src/api");
  EXPECT_EQ(command.timeout, 900);
  EXPECT_EQ(command.maxOutputBytes, 256'000);
  EXPECT_TRUE(command.environment.empty());
  EXPECT_EQ(plan->steps[0].note(),
            "Writes the project's mise.toml and installs the version if needed.");
  EXPECT_EQ(plan->kind, OperationPlan::Kind::switchRuntime);
  EXPECT_EQ(plan->title, "Use node 22 in this project");
  // Scope uses only the last path component, so /Users/me/src/api becomes "Project api".
  EXPECT_EQ(plan->scope, "Project api");
  EXPECT_EQ(plan->target, "/Users/me/src/api");
  EXPECT_EQ(plan->managerName, "mise");
  EXPECT_EQ(plan->effects,
            (std::vector<std::string>{
                "Sets node = \"22\" in /Users/me/src/api/mise.toml.",
                "Only this directory tree is affected. Other projects keep their own "
                "configuration and the global default.",
                "mise downloads node 22 if it is not installed yet."}));
  EXPECT_TRUE(plan->warnings.empty());
  EXPECT_TRUE(plan->requiresNetwork);
  EXPECT_EQ(plan->subject, subject("/Users/me/src/api/mise.toml", "node", "22"));
  // The fingerprint records the state the plan was made against. "installed" is the version
  // declared when planning, which is absent at this path, and "candidate" is the version the plan
  // will set.
  EXPECT_EQ(plan->fingerprint, (Fingerprint{{"installed", "absent"}, {"candidate", "22"}}));
}

TEST(MisePlan, ToolsAndVersionsFromProjectFilesNeverBecomeOptions) {
  MiseAdapter adapter(std::make_shared<FakeRunner>());
  struct Case {
    std::string tool, version;
  };
  // The cases cover option-like text, embedded spaces and newlines, a relative path, command
  // substitution, and an empty tool or version. Every one must be refused with the same message,
  // which quotes the combined tool@version text.
  for (const auto& c : std::vector<Case>{{"-g", "22"},
                                         {"node", "--global"},
                                         {"node", "22 --yes"},
                                         {"node", "22\n"},
                                         {"no de", "22"},
                                         {"node", "../../x"},
                                         {"node", "$(id)"},
                                         {"node", ""},
                                         {"", "22"}}) {
    SCOPED_TRACE(c.tool + "@" + c.version);
    auto plan = adapter.planUse("/m", "/p", c.tool, c.version);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message, "\u201c" + c.tool + "@" + c.version +
                                        "\u201d is not a tool and version that mise can be asked "
                                        "to use. Check the project's version files.");
  }
  // Dotted versions and a word such as lts are still accepted, so the rule does not require
  // numeric versions.
  EXPECT_TRUE(adapter.planUse("/m", "/p", "python", "3.12.1"));
  EXPECT_TRUE(adapter.planUse("/m", "/p", "node", "lts"));
}

TEST(MiseVerifier, DeclaredVersionAndVerifyTable) {
  TempDir dir;
  // The file spells node as nodejs and gives python in array form. declared resolves the alias and
  // reads the array's entry.
  const std::string file =
      dir.write("mise.toml", "[tools]\nnodejs = \"20\"\npython = [\"3.12\"]\n").string();
  EXPECT_EQ(MiseAdapter::declared("node", file), "20");
  EXPECT_EQ(MiseAdapter::declared("python", file), "3.12");
  // Tool lookup is case-sensitive. A file that does not exist yields nullopt rather than an error.
  EXPECT_FALSE(MiseAdapter::declared("Node", file));
  EXPECT_FALSE(MiseAdapter::declared("node", (dir.path() / "missing.toml").string()));

  struct Case {
    PlanSubject subject;
    Verification expected;
  };
  // Each Verification holds the observed text, a confirmation flag and a message. With no expected
  // version, any declared version confirms. A tool that is not declared is reported as "absent"
  // and is never confirmed.
  for (const auto& c : std::vector<Case>{
           {subject(file, "node", "20"), {"20", true, "mise.toml now selects node 20."}},
           {subject(file, "node", std::nullopt), {"20", true, "mise.toml now selects node 20."}},
           {subject(file, "node", "22"), {"20", false, "mise.toml declares 20 for node."}},
           {subject(file, "go", "1.22"), {"absent", false, "mise.toml declares nothing for go."}},
       }) {
    SCOPED_TRACE(c.subject.name);
    EXPECT_EQ(MiseAdapter::readVerification(c.subject), c.expected);
  }
}

TEST(MiseVerifier, FifoLinkLoopAndInvalidUtf8ReadAsNothing) {
  TempDir dir;
  const std::string fifo = (dir.path() / "fifo.toml").string();
  // Opening a FIFO for reading blocks until a writer appears, so this case would hang if the
  // reader opened the path without checking what it is.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // These two links point at each other, so neither can be resolved to a file.
  fs::create_symlink(dir.path() / "loop-a", dir.path() / "loop-b");
  fs::create_symlink(dir.path() / "loop-b", dir.path() / "loop-a");
  // A 0xff byte can never appear in valid UTF-8.
  const std::string bad = dir.write("bad.toml", "[tools]\nnode = \"2\xff\"\n").string();
  for (const std::string& file : {fifo, (dir.path() / "loop-a").string(), bad}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(MiseAdapter::declared("node", file));
    // Each unreadable file counts as nothing declared. With no expected version, the fingerprint
    // has no candidate entry.
    EXPECT_EQ(MiseAdapter::readFingerprint(subject(file, "node", std::nullopt)),
              (Fingerprint{{"installed", "absent"}}));
  }
}

// The plan through the real coordinator and process runner, with the stand-in mise that writes
// the project's mise.toml as mise does.
TEST(MiseEndToEnd, UseWritesMiseTomlAndIsVerified) {
  // Fails at once if the sandbox script is missing, instead of producing a harder-to-read run
  // failure later.
  ASSERT_TRUE(fs::exists(kStandIn));
  TempDir dir;
  const std::string project = dir.mkdir("api").string();
  // The file also holds an [env] table and a second tool, so the test can check that the write
  // changes only node's line.
  dir.write("api/mise.toml",
            "[env]\nNODE_ENV = \"dev\"\n[tools]\nnode = \"20\"\npython = \"3.12\"\n");
  // A real runner whose environment is reduced from this process's environment.
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  auto adapter = std::make_shared<MiseAdapter>(runner);
  OperationCoordinator coordinator(runner, {{"mise", adapter}}, std::make_shared<SystemClock>(),
                                   dir.path().string());
  auto plan = adapter->planUse(kStandIn, project, "node", "22");
  ASSERT_TRUE(plan);
  // Planning reads the real file, so the fingerprint records the 20 declared before the run.
  EXPECT_EQ(plan->fingerprint.at("installed"), "20");

  const OperationRecord record = coordinator.execute(*plan);
  EXPECT_EQ(record.status, OperationRecord::Status::succeeded)
      << record.message << record.outputTail;
  // observed is read back from the rewritten mise.toml after the command, so success here also
  // means the file really changed.
  EXPECT_EQ(record.observed, "22");
  EXPECT_EQ(record.message, "mise.toml now selects node 22.");
  const std::string written = testing::readFile(project + "/mise.toml");
  EXPECT_NE(written.find("node = \"22\""), std::string::npos) << written;
  EXPECT_NE(written.find("python = \"3.12\""), std::string::npos) << written;
  EXPECT_NE(written.find("NODE_ENV = \"dev\""), std::string::npos) << written;

  // Planned against 20: once the file says 22 the same plan runs nothing.
  const OperationRecord again = coordinator.execute(*plan);
  EXPECT_EQ(again.status, OperationRecord::Status::succeeded);
  // The fingerprint still says 20, but the file now already declares the requested 22. The
  // coordinator therefore reports the current state and runs no step.
  EXPECT_TRUE(again.message.starts_with("Already at 22")) << again.message;
  EXPECT_EQ(again.stepsCompleted, 0);

  // A fresh project without a mise.toml gets one.
  const std::string fresh = dir.mkdir("web").string();
  // Planning works for a directory with no mise.toml, and running the command creates the file.
  auto python = adapter->planUse(kStandIn, fresh, "python", "3.13");
  ASSERT_TRUE(python);
  EXPECT_EQ(coordinator.execute(*python).status, OperationRecord::Status::succeeded);
  EXPECT_EQ(MiseAdapter::declared("python", fresh + "/mise.toml"), "3.13");
}

}  // namespace
}  // namespace benchloft
