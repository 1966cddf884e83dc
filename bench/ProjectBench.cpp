// Inspecting many project folders against one inventory snapshot: 1,000 projects, each with a
// mix of version files and manifests (and a broken virtual environment in every tenth), checked
// against one snapshot of 300 installations. The snapshot is made once and shared, as the
// application does after a scan; the figure is the wall time per inspected project
// (goal: at most a few milliseconds each).
// Then hostile declarations: each declaration file in turn, alone in a project, filled to just
// under the 2,000,000-byte cap with a shape that makes naive readers slow (dotted runs,
// thousands of terms, operators, pipes, quotes, long runs of one character); the figure is the
// processor time of the slowest such inspection (goal: well under 100 ms, met below 50 ms).
// Run: scripts/bench ProjectBench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Features/ProjectInspector.h"

namespace {

using namespace benchloft;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "benchloft-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    path = fs::canonical(templ);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << content;
}

InventorySnapshot makeSnapshot(const std::string& home) {
  InventorySnapshot snapshot;
  snapshot.context.label = "Active for this app";
  const std::vector<std::pair<std::string, OwnerKind>> tools = {
      {"node", OwnerKind::nvm},    {"python", OwnerKind::pyenv}, {"ruby", OwnerKind::rbenv},
      {"php", OwnerKind::herd},    {"java", OwnerKind::sdkman},  {"go", OwnerKind::homebrew},
      {"rust", OwnerKind::rustup}, {"git", OwnerKind::homebrew}, {"mise", OwnerKind::homebrew},
      {"nvm", OwnerKind::nvm}};
  for (int i = 0; i < 300; ++i) {
    const auto& [tool, owner] = tools[i % tools.size()];
    Installation installation;
    installation.toolID = tool;
    installation.toolName = tool;
    installation.version = std::to_string(8 + i % 17) + "." + std::to_string(i % 13) + ".0";
    installation.owner = owner;
    installation.scope = InstallScope::user;
    installation.resolvedPath =
        home + "/." + tool + "/versions/" + *installation.version + "/bin/" + tool;
    installation.id = tool + "|" + installation.resolvedPath;
    if (i < static_cast<int>(tools.size())) installation.activeFor = {tool};
    snapshot.installations.push_back(std::move(installation));
  }
  return snapshot;
}

// `unit` repeated to just under the size at which declarations are no longer read.
std::string filled(const std::string& head, const std::string& unit, const std::string& tail) {
  constexpr std::size_t kBelowCap = 1'999'999;
  std::string text = head;
  while (text.size() + unit.size() + tail.size() <= kBelowCap) text += unit;
  return text + tail;
}

// The declaration files, each with the text around the hostile part in its own syntax.
struct HostileFile {
  std::string name, head, tail;
};
const std::vector<HostileFile> kHostileFiles = {
    {".nvmrc", "", "\n"},
    {".node-version", "1", ""},
    {".python-version", "", " # x\n"},
    {".ruby-version", "ruby-", ""},
    {".java-version", "", ""},
    {".sdkmanrc", "java=", "\n"},
    {"Gemfile", "ruby '", "'\n"},
    {".tool-versions", "nodejs ", "\n"},
    {"mise.toml", "[tools]\nnode = \"", "\"\n"},
    {"package.json", R"({"engines": {"node": ")", R"("}})"},
    {"composer.json", R"({"require": {"php": ")", R"("}})"},
    {"pyproject.toml", "[project]\nrequires-python = \"", "\"\n"},
};

// Processor time of the calling thread: what the inspection itself costs, whatever else the
// machine is doing (the wall time of a busy machine mostly measures the others).
double threadMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The cheapest of three inspections of a project whose only declaration is `file` filled with
// the hostile shape, in processor time.
double hostileInspection(const fs::path& root, const ProjectInspector& inspector,
                         const InventorySnapshot& snapshot, const HostileFile& file,
                         const std::string& unit) {
  const fs::path folder = root / "hostile";
  fs::remove_all(folder);
  write(folder / file.name, filled(file.head, unit, file.tail));
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double start = threadMilliseconds();
    (void)inspector.inspect(folder.string(), snapshot, std::chrono::system_clock::now());
    best = std::min(best, threadMilliseconds() - start);
  }
  return best;
}

}  // namespace

int main() {
  TempFolder temp;
  const std::string home = temp.path.string();
  std::vector<std::string> projects;
  for (int i = 0; i < 1000; ++i) {
    const fs::path folder = temp.path / ("project-" + std::to_string(i));
    write(folder / ".nvmrc", std::to_string(18 + i % 6) + "\n");
    write(folder / "package.json", R"({"name": "p", "engines": {"node": ">=)" +
                                       std::to_string(16 + i % 8) +
                                       R"("}, "scripts": {"build": "x", "test": "y"}})");
    if (i % 2 == 0) write(folder / ".python-version", "3." + std::to_string(9 + i % 4) + "\n");
    if (i % 3 == 0) {
      write(folder / "composer.json",
            R"({"require": {"php": "^8.)" + std::to_string(i % 4) + R"("}})");
    }
    if (i % 4 == 0) write(folder / "Gemfile", "source \"x\"\nruby \"~> 3.2.0\"\n");
    if (i % 5 == 0) {
      write(folder / "pyproject.toml", "[project]\nname = \"p\"\nrequires-python = \">=3.10\"\n");
    }
    if (i % 10 == 0) write(folder / ".venv/pyvenv.cfg", "home = /nowhere\nversion = 3.12.1\n");
    projects.push_back(folder.string());
  }

  MachineLayout layout;
  layout.home = home;
  const ProjectInspector inspector(layout);
  const InventorySnapshot snapshot = makeSnapshot(home);
  const TimePoint now = std::chrono::system_clock::now();

  double best = 1e9;
  std::size_t statuses = 0;
  for (int round = 0; round < 5; ++round) {
    statuses = 0;
    const auto start = Steady::now();
    for (const auto& project : projects) {
      statuses += inspector.inspect(project, snapshot, now).statuses.size();
    }
    best = std::min(best, std::chrono::duration<double>(Steady::now() - start).count());
  }
  const double perProject = best * 1000.0 / static_cast<double>(projects.size());
  std::printf(
      "inspect 1,000 projects against one snapshot of %zu installations: %.1f ms total, "
      "%.3f ms per project (%zu statuses), goal <= 3 ms per project: %s\n",
      snapshot.installations.size(), best * 1000.0, perProject, statuses,
      perProject <= 3.0 ? "met" : "NOT met");

  // No unit holds a double quote or a backslash, so the JSON and TOML strings stay whole.
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"dotted run", "1."},
      {"digits", "9"},
      {"terms", "1 "},
      {"comma terms", ">=1,"},
      {"hyphen ranges", "1 - "},
      {"alternatives", "||"},
      {"composer pipes", "|"},
      {"operators", ">="},
      {"operator spaces", "= "},
      {"wildcards", ".x"},
      {"glued tags", "1rc"},
      {"letters", "a"},
      {"spaces", " "},
      {"hashes", " #"},
      {"tag runs", "-beta.1"},
      {"quotes", "'"},
      {"carets", "^"},
      {"line breaks", "1\n"},
      {"unicode separators", "\u2028"},
      {"at signs", "1@"},
      {"interpolation", "#{"},
      {"leading v", "v"},
  };
  double slowest = 0;
  std::string slowestCase;
  for (const auto& [name, unit] : shapes) {
    double shapeSlowest = 0;
    std::string shapeFile;
    for (const auto& file : kHostileFiles) {
      const double ms = hostileInspection(temp.path, inspector, snapshot, file, unit);
      if (ms > shapeSlowest) shapeSlowest = ms, shapeFile = file.name;
    }
    std::printf("  2 MB of %-20s slowest %7.2f ms of processor time (%s)\n", (name + ":").c_str(),
                shapeSlowest, shapeFile.c_str());
    if (shapeSlowest > slowest) slowest = shapeSlowest, slowestCase = name + " in " + shapeFile;
  }
  std::printf(
      "inspect a project whose declaration holds 2 MB of a hostile shape: slowest %.2f ms of "
      "processor time (%s), goal well under 100 ms: %s\n",
      slowest, slowestCase.c_str(), slowest < 50.0 ? "met" : "NOT met");
  return 0;
}
