/*
 * Tests the Python package adapter. It reads a virtual environment from its pyvenv.cfg and the
 * metadata folders in site-packages, plans an install through pip or uv after checking the name,
 * version and environment, and verifies and fingerprints the installed state. Venv builds a
 * hand-made environment whose runner records commands, so planning tests can check that nothing
 * runs. The end-to-end test makes a real venv with the system Python, builds a wheel, and serves
 * it from a loopback index that the venv's pip.conf points to. It runs the plan through
 * OperationCoordinator twice and expects the second run to find the package already installed and
 * run no steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Managers/OperationCoordinator.h"
#include "Managers/PythonPackages.h"
#include "support/Fakes.h"
#include "support/LoopbackHttpServer.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunner;
using testing::LoopbackHttpServer;
using testing::TempDir;

// A hand-made environment: pyvenv.cfg, bin/python (a link to a stand-in interpreter that is
// never run) and metadata folders in lib/python3.12/site-packages.
struct Venv {
  // Members start in declaration order: home and root come from dir, and adapter is built last
  // from runner and layout(), which reads home.
  TempDir dir;
  std::string home = dir.path().string();
  std::string root = home + "/proj/.venv";
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  PythonPackageAdapter adapter{runner, layout()};

  // withPip false leaves out pip's metadata, so planning must fall back to uv or refuse.
  explicit Venv(bool withPip = true) {
    dir.write("proj/.venv/pyvenv.cfg",
              "home = /opt/homebrew/opt/python@3.12/bin\nversion = 3.12.1\n");
    dir.script("base/python3.12", "exit 0\n");
    dir.mkdir("proj/.venv/bin");
    // bin/python links to the base interpreter; removing the target leaves the link dangling and
    // baseExists false.
    fs::create_symlink(home + "/base/python3.12", root + "/bin/python");
    if (withPip) metadata("pip-24.0");
    metadata("My_Package-1.0");
  }
  // Folder names take the form name-version.dist-info; the version is read from the part after the
  // dash.
  void metadata(const std::string& folder) {
    dir.mkdir("proj/.venv/lib/python3.12/site-packages/" + folder + ".dist-info");
  }
  // Only home is set, so paths under it are shown with a leading ~ in scopes and messages.
  MachineLayout layout() const {
    MachineLayout layout;
    layout.home = home;
    return layout;
  }
};

TEST(PythonEnvironmentRead, ConfigurationLines) {
  struct Case {
    std::string config;
    std::optional<std::string> version, baseHome;
  };
  // Keys match without regard to case and with spaces or tabs trimmed; an empty value counts as
  // absent; the last duplicate wins; a value may itself contain "="; version_info is used when
  // version is missing.
  for (const auto& c : std::vector<Case>{
           {"home = /usr/bin\nversion = 3.11.2\n", "3.11.2", "/usr/bin"},
           {"version_info = 3.12.1\n", "3.12.1", std::nullopt},
           {"version_info = 3.12.1.final.0\nversion = 3.12.1\n", "3.12.1", std::nullopt},
           {"Home = /opt/x\n", std::nullopt, "/opt/x"},
           {"home =\nversion=\n", std::nullopt, std::nullopt},
           {"home = /a=b\n", std::nullopt, "/a=b"},
           {"==home = /c\n", std::nullopt, "/c"},
           {"home = /a\nhome = /b\n", std::nullopt, "/b"},
           {"\tHOME\t=\t/t \n", std::nullopt, "/t"},
           {"garbage\n", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.config);
    TempDir dir;
    dir.write("pyvenv.cfg", c.config);
    const auto environment = PythonEnvironment::read(dir.path().string());
    ASSERT_TRUE(environment);
    // python is root + "/bin/python" whether or not it exists; these folders have none, so
    // baseExists is false.
    EXPECT_EQ(environment->root, dir.path().string());
    EXPECT_EQ(environment->python, dir.path().string() + "/bin/python");
    EXPECT_EQ(environment->version, c.version);
    EXPECT_EQ(environment->baseHome, c.baseHome);
    EXPECT_FALSE(environment->baseExists);
  }
}

TEST(PythonEnvironmentRead, InterpreterAndPackageMetadata) {
  Venv venv;
  auto environment = PythonEnvironment::read(venv.root);
  ASSERT_TRUE(environment);
  EXPECT_TRUE(environment->baseExists);
  // Names match across case and any run of ".", "-" or "_", so all four find My_Package-1.0.
  for (const std::string name : {"My.Package", "my-package", "my_package", "MY__PACKAGE"}) {
    EXPECT_EQ(environment->installedVersion(name), "1.0") << name;
  }
  EXPECT_EQ(environment->installedVersion("pip"), "24.0");
  // Removing the separator does not match: "mypackage" differs from "my-package".
  EXPECT_FALSE(environment->installedVersion("mypackage"));
  venv.metadata("nodash");
  // A metadata folder with no version part yields no version.
  EXPECT_FALSE(environment->installedVersion("nodash"));
  // The base interpreter went away: the link dangles.
  fs::remove(venv.home + "/base/python3.12");
  EXPECT_FALSE(PythonEnvironment::read(venv.root)->baseExists);
}

TEST(PythonPackagePlan, PipUvAndEveryRefusal) {
  Venv venv;
  auto pip = venv.adapter.planInstall(venv.root, "requests", "2.32.3", std::nullopt);
  ASSERT_TRUE(pip) << pip.error().message;
  const Command& command = pip->steps.at(0).asCommand()->command;
  // The install runs the environment's own interpreter with -m pip, pinning the version with ==.
  EXPECT_EQ(command.executable, venv.root + "/bin/python");
  EXPECT_EQ(command.arguments,
            (std::vector<std::string>{"-m", "pip", "install", "--disable-pip-version-check",
                                      "requests==2.32.3"}));
  EXPECT_EQ(command.timeout, 900);
  EXPECT_EQ(command.maxOutputBytes, 256'000);
  EXPECT_TRUE(command.environment.empty());
  EXPECT_FALSE(command.workingDirectory);
  EXPECT_EQ(pip->title, "Install requests==2.32.3");
  EXPECT_EQ(pip->managerName, "pip");
  // The root sits under home, so the scope shows it with ~.
  EXPECT_EQ(pip->scope, "Virtual environment ~/proj/.venv");
  EXPECT_EQ(pip->kind, OperationPlan::Kind::install);
  EXPECT_EQ(pip->effects.front(),
            "Installs requests==2.32.3 and its dependencies into this environment only.");
  EXPECT_EQ(pip->subject, (PlanSubject{"python-env", "requests", venv.root, "2.32.3", {}}));
  // python comes from the version line in pyvenv.cfg and candidate carries the requested version.
  EXPECT_EQ(pip->fingerprint, (Fingerprint{{"installed", "absent"},
                                           {"python", "3.12.1"},
                                           {"environment", "present"},
                                           {"candidate", "2.32.3"}}));

  auto bare = venv.adapter.planInstall(venv.root, "requests", std::nullopt, "/opt/homebrew/bin/uv");
  EXPECT_EQ(bare->title, "Install requests");
  EXPECT_EQ(bare->managerName, "pip");  // pip wins while the environment has it
  EXPECT_FALSE(bare->subject.expectedVersion);

  Venv noPip(false);
  // With no pip in the environment, uv installs into it by pointing --python at the environment's
  // root.
  auto uv = noPip.adapter.planInstall(noPip.root, "ruff", std::nullopt, "/opt/homebrew/bin/uv");
  ASSERT_TRUE(uv);
  EXPECT_EQ(uv->managerName, "uv");
  EXPECT_EQ(uv->steps[0].asCommand()->command.arguments,
            (std::vector<std::string>{"pip", "install", "--python", noPip.root, "ruff"}));
  EXPECT_EQ(uv->steps[0].note(), "The environment has no pip, so uv installs into it directly.");

  // A FIFO as pyvenv.cfg, a symlink to itself, and a file with bytes the reader rejects all count
  // as no environment, and reading the FIFO must not block.
  TempDir other;
  const std::string fifoRoot = other.mkdir("fifo").string();
  ASSERT_EQ(mkfifo((fifoRoot + "/pyvenv.cfg").c_str(), 0600), 0);
  const std::string loopRoot = other.mkdir("loop").string();
  fs::create_symlink(loopRoot + "/pyvenv.cfg", loopRoot + "/pyvenv.cfg");
  const std::string badRoot = other.mkdir("bad").string();
  other.write("bad/pyvenv.cfg", "version = 3.12\xff\n");
  // Roots under home are shown with ~; the others appear in full.
  auto noEnvironment = [&](const std::string& root) {
    return "No pyvenv.cfg in " + root +
           ". Choose a virtual environment folder; Benchloft does not install into system "
           "interpreters.";
  };
  struct Case {
    PythonPackageAdapter* adapter;
    std::string root, package;
    std::optional<std::string> version, uv, message;
  };
  // Leading dashes, URLs, paths, newlines, spaces and version specifiers other than a plain
  // version are refused; a bad version still quotes the package name in the message.
  for (const auto& c : std::vector<Case>{
           {&venv.adapter, venv.root, "-r", std::nullopt, std::nullopt,
            "\u201c-r\u201d is not a valid package name or version."},
           {&venv.adapter, venv.root, "--index-url=http://evil", std::nullopt, std::nullopt,
            "\u201c--index-url=http://evil\u201d is not a valid package name or version."},
           {&venv.adapter, venv.root, "requests", ">=1.0", std::nullopt,
            "\u201crequests\u201d is not a valid package name or version."},
           {&venv.adapter, venv.root, "requests", "v1.0", std::nullopt,
            "\u201crequests\u201d is not a valid package name or version."},
           {&venv.adapter, venv.root, "git+https://host/x.git", std::nullopt, std::nullopt,
            "\u201cgit+https://host/x.git\u201d is not a valid package name or version."},
           {&venv.adapter, venv.root, "../x", std::nullopt, std::nullopt,
            "\u201c../x\u201d is not a valid package name or version."},
           {&venv.adapter, venv.root, "req\nuests", std::nullopt, std::nullopt,
            "\u201creq\nuests\u201d is not a valid package name or version."},
           {&venv.adapter, venv.root, "a b", std::nullopt, std::nullopt,
            "\u201ca b\u201d is not a valid package name or version."},
           {&venv.adapter, venv.home + "/nothing", "requests", std::nullopt, std::nullopt,
            noEnvironment("~/nothing")},
           {&venv.adapter, fifoRoot, "requests", std::nullopt, std::nullopt,
            noEnvironment(fifoRoot)},
           {&venv.adapter, loopRoot, "requests", std::nullopt, std::nullopt,
            noEnvironment(loopRoot)},
           {&venv.adapter, badRoot, "requests", std::nullopt, std::nullopt, noEnvironment(badRoot)},
           {&noPip.adapter, noPip.root, "requests", std::nullopt, std::nullopt,
            "This environment has no pip and uv is not installed, so there is no installer to "
            "use."},
       }) {
    SCOPED_TRACE(c.package + " in " + c.root);
    auto plan = c.adapter->planInstall(c.root, c.package, c.version, c.uv);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message, c.message);
  }
  // With the base interpreter removed, planning refuses instead of building a command around a
  // broken link.
  fs::remove(venv.home + "/base/python3.12");
  EXPECT_EQ(
      venv.adapter.planInstall(venv.root, "requests", std::nullopt, std::nullopt).error().message,
      "The environment's interpreter ~/proj/.venv/bin/python is missing. Recreate the "
      "environment first.");
  // Planning, refused or not, ran no command.
  EXPECT_TRUE(venv.runner->commands().empty());
  EXPECT_TRUE(noPip.runner->commands().empty());
}

TEST(PythonPackagePlan, RequirementPatterns) {
  struct Case {
    std::string name;
    std::optional<std::string> version;
    bool valid;
  };
  // A name is 1 + 100 + 1 = 102 characters at most and must begin and end with a letter or digit;
  // a version may carry an epoch "1!" and a local part "+local" but not "=", "v" or a newline.
  for (const auto& c : std::vector<Case>{
           {"a", std::nullopt, true},
           {"a" + std::string(100, 'b') + "c", std::nullopt, true},
           {"a" + std::string(101, 'b') + "c", std::nullopt, false},
           {"-a", std::nullopt, false},
           {"a.", std::nullopt, false},
           {"_a", std::nullopt, false},
           {"zope.interface", "1!2.0+local", true},
           {"x", "=1.0", false},
           {"x", "v1.0", false},
           {"x", "1.0\n", false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PythonPackageAdapter::isValidRequirement(c.name, c.version), c.valid);
  }
}

TEST(PythonPackageVerifier, VerifyTable) {
  Venv venv;
  struct Case {
    PlanSubject subject;
    Verification expected;
  };
  for (const auto& c : std::vector<Case>{
           {{"python-env", "my-package", venv.root, "1.0", {}},
            {"1.0", true, "my-package 1.0 is present in the environment."}},
           {{"python-env", "my-package", venv.root, std::nullopt, {}},
            {"1.0", true, "my-package 1.0 is present in the environment."}},
           {{"python-env", "my-package", venv.root, "2.0", {}},
            {"1.0", false, "Observed 1.0 in the environment."}},
           {{"python-env", "other", venv.root, std::nullopt, {}},
            {"absent", false, "Observed no install in the environment."}},
           {{"python-env", "my-package", venv.home + "/none", std::nullopt, {}},
            {"absent", false, "Observed no install in the environment."}},
       }) {
    SCOPED_TRACE(c.subject.name + " " + c.subject.location);
    EXPECT_EQ(venv.adapter.verify(c.subject), c.expected);
  }
  // A missing environment gives "unknown" for python, "missing" for the environment, and no
  // candidate key.
  EXPECT_EQ(
      venv.adapter.fingerprint({"python-env", "x", venv.home + "/none", std::nullopt, {}}),
      (Fingerprint{{"installed", "absent"}, {"python", "unknown"}, {"environment", "missing"}}));
}

// ---- End to end: a real venv, a wheel built here, a loopback package index -------------------

const char* kSystemPython = "/usr/bin/python3";

// Writes a minimal pure-Python wheel with the standard zipfile module.
std::string buildWheel(ProcessRunner& runner, const std::string& folder) {
  // The wheel holds one module plus METADATA, WHEEL and a RECORD listing every file with empty
  // hash and size columns, which is enough for pip to install it.
  const std::string script =
      "import sys, zipfile\n"
      "path = sys.argv[1] + '/benchtool-1.0-py3-none-any.whl'\n"
      "files = {\n"
      " 'benchtool/__init__.py': 'VERSION = \"1.0\"\\n',\n"
      " 'benchtool-1.0.dist-info/METADATA': 'Metadata-Version: 2.1\\nName: benchtool\\nVersion: "
      "1.0\\n',\n"
      " 'benchtool-1.0.dist-info/WHEEL': 'Wheel-Version: 1.0\\nGenerator: test\\nRoot-Is-Purelib: "
      "true\\nTag: py3-none-any\\n',\n"
      "}\n"
      "with zipfile.ZipFile(path, 'w') as wheel:\n"
      "  for name, text in files.items(): wheel.writestr(name, text)\n"
      "  wheel.writestr('benchtool-1.0.dist-info/RECORD', ''.join(n + ',,\\n' for n in files) + "
      "'benchtool-1.0.dist-info/RECORD,,\\n')\n"
      "print(path)\n";
  Command command;
  command.executable = kSystemPython;
  command.arguments = {"-c", script, folder};
  const auto result = runner.run(command);
  // An empty string reports failure, which the test asserts against.
  return result.succeeded() ? folder + "/benchtool-1.0-py3-none-any.whl" : std::string();
}

TEST(PythonPackageEndToEnd, PipInstallsIntoTheChosenEnvironmentFromALoopbackIndex) {
  // Without a system Python the test is reported as a missing program rather than failing.
  if (!fs::exists(kSystemPython))
    BENCHLOFT_MISSING_PROGRAM() << "No system Python at " << kSystemPython;
  TempDir dir;
  // Commands run with a minimal environment taken from this process's, so outside pip settings are
  // less likely to leak in.
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  const std::string root = (dir.path() / "proj/.venv").string();
  Command venv;
  venv.executable = kSystemPython;
  venv.arguments = {"-m", "venv", root};
  venv.timeout = 120;
  const auto created = runner->run(venv);
  // A venv that cannot be created is also treated as a missing program.
  if (!created.succeeded())
    BENCHLOFT_MISSING_PROGRAM() << "python3 -m venv failed: " << created.failureSummary();

  const std::string wheelPath = buildWheel(*runner, dir.path().string());
  ASSERT_FALSE(wheelPath.empty());
  const std::string wheel = testing::readFile(wheelPath);
  // Serves the simple-index page for benchtool, the wheel itself, and 404 for anything else.
  LoopbackHttpServer index([&](const LoopbackHttpServer::Request& request) {
    using Response = LoopbackHttpServer::Response;
    if (request.target == "/simple/benchtool/") {
      return Response{.body =
                          "<html><body><a href=\"/files/benchtool-1.0-py3-none-any.whl\">"
                          "benchtool-1.0-py3-none-any.whl</a></body></html>",
                      .headers = {{"Content-Type", "text/html"}}};
    }
    if (request.target == "/files/benchtool-1.0-py3-none-any.whl") return Response{.body = wheel};
    return Response{.status = 404, .body = "not here"};
  });
  // The environment's own pip.conf points pip at the loopback index and nowhere else.
  dir.write("proj/.venv/pip.conf", "[global]\nindex-url = " + index.url("/simple/") +
                                       "\ndisable-pip-version-check = true\ntimeout = 10\n");

  MachineLayout layout;
  layout.home = dir.path().string();
  auto adapter = std::make_shared<PythonPackageAdapter>(runner, layout);
  // The coordinator sends subjects of kind "python-env" to this adapter for fingerprinting and
  // verification.
  OperationCoordinator coordinator(runner, {{"python-env", adapter}},
                                   std::make_shared<SystemClock>(), layout.home);
  auto plan = adapter->planInstall(root, "benchtool", "1.0", std::nullopt);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->managerName, "pip");
  // Before execution the fingerprint records the package as absent.
  EXPECT_EQ(plan->fingerprint.at("installed"), "absent");

  // Executing runs the pip step and then verifies, so observed and message come from verify().
  const OperationRecord record = coordinator.execute(*plan);
  ASSERT_EQ(record.status, OperationRecord::Status::succeeded) << record.message << "\n"
                                                               << record.outputTail;
  EXPECT_EQ(record.observed, "1.0");
  EXPECT_EQ(record.message, "benchtool 1.0 is present in the environment.");
  EXPECT_EQ(PythonEnvironment::read(root)->installedVersion("benchtool"), "1.0");
  // At least the index page and the wheel were fetched.
  EXPECT_GE(index.requestCount(), 2u);

  // The same plan run again finds 1.0 already installed, succeeds with an "Already at" message and
  // runs no steps.
  const OperationRecord again = coordinator.execute(*plan);
  EXPECT_EQ(again.status, OperationRecord::Status::succeeded);
  EXPECT_TRUE(again.message.starts_with("Already at ")) << again.message;
  EXPECT_EQ(again.stepsCompleted, 0);
}

}  // namespace
}  // namespace benchloft
