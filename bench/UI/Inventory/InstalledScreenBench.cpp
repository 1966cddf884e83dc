// What the Installed screen costs its own thread with 2,000 installations of the catalog's
// tools: building its list models from a published scan (goal 16 ms), one keystroke in the
// filter with the list laid out and painted again (goal: median within one frame, 16 ms), and
// opening the screen (for reference).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>

#include "AppBenchSupport.h"
#include "Desktop/DesktopServices.h"
#include "Inventory/ToolCatalog.h"
#include "UI/Inventory/InstalledModels.h"
#include "UI/Inventory/InstalledScreen.h"
#include "UI/Inventory/OverviewScreen.h"
#include "UI/Kit/Prompts.h"
#include "UI/Window/MainWindow.h"

namespace benchloft {
namespace {

// 2,000 installations spread over every catalog tool and nvm, some off PATH, with 400 packages.
InventorySnapshot catalogSnapshot(const std::string& home) {
  InventorySnapshot snapshot;
  snapshot.capturedAt = std::chrono::system_clock::now();
  snapshot.context.label = "Active for this app";
  const auto& tools = ToolCatalog::all();
  const OwnerKind owners[] = {OwnerKind::homebrew, OwnerKind::nvm,     OwnerKind::mise,
                              OwnerKind::asdf,     OwnerKind::unknown, OwnerKind::macOS};
  for (int i = 0; i < 2000; ++i) {
    // Index 30 and every 31st index after it become nvm entries with no catalog tool: 64 of the
    // 2,000. tool is null for these, and every use of tool below is guarded by nvm.
    const bool nvm = i % 31 == 30;
    const ToolDefinition* tool = nvm ? nullptr : &tools[static_cast<std::size_t>(i) % tools.size()];
    Installation installation;
    installation.toolID = nvm ? "nvm" : tool->id;
    installation.toolName = nvm ? "nvm" : tool->name;
    installation.executableName =
        nvm || tool->executables.empty() ? installation.toolID : tool->executables.front();
    // For example, i = 45 gives "22.1.45"; the last part is i itself, so every resolvedPath and id
    // is unique.
    const std::string version =
        std::to_string(i % 23) + "." + std::to_string(i % 11) + "." + std::to_string(i);
    // Odd indices go under the mise installs in home and even ones under the Homebrew Cellar.
    installation.resolvedPath =
        (i % 2 ? home + "/.local/share/mise/installs/" : "/opt/homebrew/Cellar/") +
        installation.toolID + "/" + version + "/bin/" + installation.executableName;
    installation.id = installation.toolID + "|" + installation.resolvedPath;
    // Each entry has one visible path under /opt/homebrew/bin: every fifth has no position, the
    // rest have i % 7, and the flag is set when i is a multiple of 3.
    installation.visiblePaths.push_back(
        {"/opt/homebrew/bin/" + installation.executableName,
         i % 5 == 0 ? std::optional<int>() : std::optional<int>(i % 7), i % 3 == 0});
    installation.version = version;
    installation.versionEvidence = installation.executableName + " --version";
    installation.architectures = {"arm64"};
    installation.owner = owners[i % 6];
    // Only the first tools.size() entries are marked active, one for each position in the catalog.
    if (i < static_cast<int>(tools.size())) installation.activeFor = {installation.executableName};
    installation.precedence = "Shadowed by an earlier PATH entry.";
    snapshot.installations.push_back(std::move(installation));
  }
  // The packages cycle through the package kinds; every fourth was not installed on request, and
  // every seventeenth is pinned.
  for (int i = 0; i < 400; ++i) {
    ManagedPackage package;
    package.kind = allPackageKinds()[static_cast<std::size_t>(i) % allPackageKinds().size()];
    package.name = "package-" + std::to_string(i);
    package.version = "1." + std::to_string(i);
    package.prefix = "/opt/homebrew";
    package.installedOnRequest = i % 4 != 0;
    package.pinned = i % 17 == 0;
    snapshot.packages.push_back(std::move(package));
  }
  return snapshot;
}

void BM_BuildInstalledModels(benchmark::State& state) {
  Folder folder;
  MachineLayout layout;
  layout.home = (folder.path / "home").string();
  const InventorySnapshot snapshot = catalogSnapshot(layout.home);
  InstallationsModel installations;
  InstallationsFilter filter(&installations);
  PackagesModel packages;
  PackagesFilter packageFilter(&packages);
  // Each iteration rebuilds both models from the same snapshot and resets the installation filter
  // to empty text, so every iteration pays for the full build; DoNotOptimize keeps the counts from
  // being dropped.
  for (auto _ : state) {
    installations.setSnapshot(&snapshot, layout);
    packages.setSnapshot(&snapshot, layout);
    filter.setFilter(QString(), true);
    benchmark::DoNotOptimize(filter.visibleCount());
    benchmark::DoNotOptimize(packageFilter.visibleCount());
  }
  state.SetLabel("2,000 installations, 400 packages; goal < 16 ms");
}
BENCHMARK(BM_BuildInstalledModels)->Unit(benchmark::kMillisecond)->UseRealTime();

// Members are built in declaration order, so folder exists before dependencies(folder) builds the
// model; the window is created only after the snapshot is set, and processEvents lets its first
// layout and paint happen.
struct Window {
  Folder folder;
  DialogPrompts prompts;
  XdgDesktopServices desktop;
  AppModel model{dependencies(folder)};
  std::unique_ptr<MainWindow> window;
  Window() {
    model.setSnapshot(catalogSnapshot(model.layout().home));
    window = std::make_unique<MainWindow>(model, prompts, desktop);
    window->show();
    QApplication::processEvents();
  }
};

void BM_FilterKeystroke(benchmark::State& state) {
  Window w;
  w.model.setSection(AppSection::installed);
  QApplication::processEvents();
  auto* field = w.window->findChild<QLineEdit*>(QStringLiteral("installedFilter"));
  auto* list = w.window->findChild<QTreeView*>(QStringLiteral("installationsList"));
  // Typing a word and deleting it again, one character at a time.
  const QStringList steps = {
      QStringLiteral("n"),   QStringLiteral("no"), QStringLiteral("nod"), QStringLiteral("node"),
      QStringLiteral("nod"), QStringLiteral("no"), QStringLiteral("n"),   QString()};
  // Each iteration applies the next of the eight steps, so the benchmark types "node" and then
  // deletes it, over and over.
  std::size_t i = 0;
  FramePainter frame;
  for (auto _ : state) {
    field->setText(steps[static_cast<qsizetype>(i++ % static_cast<std::size_t>(steps.size()))]);
    // The list's viewport is then passed to frame.finish, so each timed keystroke also covers the
    // repaint.
    QApplication::processEvents();  // the list lays out again
    frame.finish(list->viewport());
  }
  state.SetLabel("goal: median < 16 ms");
}
// Five repetitions are run and only their aggregates are reported; the median of these is the
// figure for the goal.
BENCHMARK(BM_FilterKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_OpenInstalled(benchmark::State& state) {
  Window w;
  // timeOpeningSection measures the switch to the Installed section on a freshly built window.
  timeOpeningSection(state, w, AppSection::installed);
  state.SetLabel("for reference");
}
BENCHMARK(BM_OpenInstalled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace benchloft

int main(int argc, char** argv) { return benchloft::runWindowBenchmarks(argc, argv); }
