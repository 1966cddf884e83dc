/*
 * Tests the Overview and Installed screens and the installation detail pane against snapshots
 * built in the test, as well as the rule functions and item models behind the installed lists.
 * Builders fill Installation, InventorySnapshot, ManagedPackage and UpdateItem with fixed values
 * and vary only what their arguments give. Quiet opens a window that is never shown, so no scan
 * replaces those snapshots, and its open method switches section and casts the current screen.
 * Widgets are found by object name through shown and allShown, which skip hidden ones, and text
 * reads whichever label, button, field or badge was found, so a missing widget reads (absent).
 * Most tests set the model's snapshot, selection or update check and then read the widgets, since
 * the screens follow the model.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "Core/DisplayDates.h"
#include "Inventory/ToolCatalog.h"
#include "UI/Inventory/InstallationDetail.h"
#include "UI/Inventory/InstalledModels.h"
#include "UI/Inventory/InstalledScreen.h"
#include "UI/Inventory/OverviewScreen.h"
#include "UI/Inventory/PackageInstallSheet.h"
#include "UI/Inventory/QuickStartCard.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {

// Takes the place of the desktop's handler for file addresses.
class UrlCatcher final : public QObject {
  Q_OBJECT
 public:
  // URLs handed to open are kept in call order, so a test can compare both what was opened and how
  // many times.
  std::vector<QUrl> opened;
 public slots:
  // QDesktopServices calls this by its slot name, which is why it is declared as a slot.
  void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

using namespace std::chrono_literals;

// --- crafted snapshots -------------------------------------------------------------------------

struct Copy {
  // One visible path of an installation. pathIndex is its zero-based position on PATH and is empty
  // when the path is not on PATH; isSymlink marks a link.
  std::string path;
  std::optional<int> pathIndex;
  bool isSymlink = false;
};

// Builds an installation with fixed evidence, an arm64 Mach-O binary and global scope. Only the
// tool, paths, activity, owner and version come from the arguments.
Installation installation(const std::string& toolID, std::vector<Copy> paths, bool active = false,
                          OwnerKind owner = OwnerKind::homebrew,
                          std::optional<std::string> version = "1.0.0") {
  Installation made;
  // A tool missing from the catalog, such as mytool, keeps toolID as both its name and its
  // executable.
  const ToolDefinition* tool = ToolCatalog::tool(toolID);
  made.toolID = toolID;
  made.toolName = tool ? tool->name : toolID;
  made.executableName = tool && !tool->executables.empty() ? tool->executables.front() : toolID;
  // With no paths, node resolves to /opt/node/bin/node. Tests that need another resolved path
  // overwrite it after building.
  made.resolvedPath = paths.empty() ? "/opt/" + toolID + "/bin/" + toolID : paths.front().path;
  for (const Copy& copy : paths)
    made.visiblePaths.push_back({copy.path, copy.pathIndex, copy.isSymlink});
  // The id joins toolID and resolved path with |, so copies of node at /a/node and /b/node get
  // distinct ids.
  made.id = toolID + "|" + made.resolvedPath;
  made.version = std::move(version);
  made.versionEvidence = "Reported by `" + made.executableName + " --version`.";
  made.architectures = {"arm64"};
  made.binaryKind = "Mach-O";
  made.owner = owner;
  made.ownerEvidence = {"Found in the manager's folder."};
  made.scope = InstallScope::global;
  // activeFor names the executable only for an active copy. The list and detail tests show such a
  // copy as first on PATH even when it has no PATH position.
  if (active) made.activeFor = {made.executableName};
  made.precedence = "First match for `" + made.executableName + "`.";
  return made;
}

// An app-context snapshot with a fixed capture time and label. An empty brew list is how a test
// makes the Homebrew notice appear.
InventorySnapshot snapshot(std::vector<Installation> installations,
                           std::vector<std::string> brew = {"/opt/homebrew"}) {
  InventorySnapshot made;
  made.capturedAt = *parseISO8601("2026-12-14T07:30:00Z");
  made.context.kind = EnvironmentContext::Kind::app;
  made.context.label = "Active for this app";
  made.context.note = "PATH inherited by Benchloft.";
  made.installations = std::move(installations);
  made.brewPrefixes = std::move(brew);
  return made;
}

// Every package has version 2.1.0. onRequest false marks a dependency, which the package lists
// leave out.
ManagedPackage package(ManagedPackage::Kind kind, std::string name, bool onRequest = true,
                       std::string prefix = "/opt/homebrew", bool pinned = false) {
  ManagedPackage made;
  made.kind = kind;
  made.name = std::move(name);
  made.version = "2.1.0";
  made.prefix = std::move(prefix);
  made.installedOnRequest = onRequest;
  made.pinned = pinned;
  return made;
}

// A bare update item for the Overview tile. Its state is all the tile counts.
UpdateItem item(std::string name, UpdateItem::State state) {
  UpdateItem made;
  made.id = "formula|/opt/homebrew|" + name;
  made.name = std::move(name);
  made.prefix = "/opt/homebrew";
  made.installed = "1.0";
  made.state = state;
  return made;
}

// --- finding what a screen shows ----------------------------------------------------------------

// Rebuilt parts go away later: only a widget that would show counts.
template <typename T = QWidget>
T* shown(QWidget* root, const char* name) {
  // The first match in findChildren order wins, so when two shown widgets share a name the one
  // created first is returned.
  for (T* widget : root->findChildren<T*>(QString::fromUtf8(name))) {
    if (widget->isVisibleTo(root->window()) && !widget->isHidden()) return widget;
  }
  return nullptr;
}

// Every match shown would accept, in findChildren order. Tests index into the result, such as the
// third Show button.
template <typename T = QWidget>
std::vector<T*> allShown(QWidget* root, const char* name) {
  std::vector<T*> out;
  for (T* widget : root->findChildren<T*>(QString::fromUtf8(name))) {
    if (widget->isVisibleTo(root->window()) && !widget->isHidden()) out.push_back(widget);
  }
  return out;
}

std::string text(QWidget* widget) {
  // ElidedLabel is tried first, so its full text is compared rather than a shortened one. A widget
  // of any other type reads as empty.
  if (auto* elided = qobject_cast<ElidedLabel*>(widget)) return ss(elided->fullText());
  if (auto* label = qobject_cast<QLabel*>(widget)) return ss(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ss(button->text());
  if (auto* field = qobject_cast<Field*>(widget)) return ss(field->value());
  if (auto* badge = qobject_cast<Badge*>(widget)) return ss(badge->text());
  return {};
}

std::string shownText(QWidget* root, const char* name) {
  QWidget* widget = shown(root, name);
  // (absent) stands for a missing or hidden widget, so expected tables can state absence in the
  // same string column as text.
  return widget ? text(widget) : std::string("(absent)");
}

// A window over the sample Mac that is not shown, so no scan replaces the crafted snapshots.
struct Quiet : WindowHarness {
  // Both constructors pass the same two flags to WindowHarness; the second also hands adjust the
  // dependencies before the model is built.
  Quiet() : WindowHarness(true, false) {}
  explicit Quiet(const std::function<void(AppModel::Dependencies&)>& adjust)
      : WindowHarness(true, false, adjust) {}
  template <typename Screen>
  Screen* open(AppSection section) {
    // Switches the section and returns the current screen cast to Screen, or nullptr if the screen
    // is of another type.
    model->setSection(section);
    return qobject_cast<Screen*>(screen());
  }
};

// =============================================================================================
// Overview

TEST(OverviewScreen, WithoutASnapshotOnlyTheCardAndTheEmptyState) {
  Quiet w;
  auto* overview = w.open<OverviewScreen>(AppSection::overview);
  ASSERT_TRUE(overview);
  EXPECT_EQ(ss(overview->titleLabel()->text()), "My Mac");
  EXPECT_EQ(ss(overview->subtitleLabel()->text()), "Less terminal. More building.");
  EXPECT_TRUE(shown(overview, "quickAnswers"));
  // Both scanning states show the empty state, and only its title changes; the tiles stay hidden
  // either way.
  for (bool scanning : {true, false}) {
    w.model->setIsScanning(scanning);
    auto* empty = shown(overview, "overviewEmpty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(shownText(empty, "emptyTitle"), scanning ? "Scanning this Mac…" : "No inventory yet");
    EXPECT_EQ(shownText(empty, "emptyMessage"),
              "Benchloft reads your PATH and known manager folders. Nothing is installed or "
              "changed by a scan.");
    // The empty state keeps a minimum height of at least 320.
    EXPECT_GE(empty->minimumHeight(), 320);
    EXPECT_FALSE(shown(overview, "tiles"));
  }
  // The snapshot turns the empty state into the tiles and cards.
  w.model->setSnapshot(snapshot({installation("git", {{"/opt/homebrew/bin/git", 0}}, true)}));
  // Setting a snapshot swaps the empty state for the tiles, while the quick answers card stays.
  EXPECT_FALSE(shown(overview, "overviewEmpty"));
  EXPECT_TRUE(shown(overview, "tiles"));
  EXPECT_TRUE(shown(overview, "quickAnswers"));
}

TEST(OverviewScreen, UpdateTileAndReadingFollowTheCheck) {
  Quiet w;
  const TimePoint now = w.model->services().clock->now();
  w.model->setSnapshot(snapshot({installation("git", {{"/opt/homebrew/bin/git", 0}}, true)}));
  auto* overview = w.open<OverviewScreen>(AppSection::overview);

  // Checked two hours ago, with two failures and one item up to date, so the tile counts zero
  // available and names the two failures.
  UpdateCheck failing;
  failing.checkedAt = now - 2h;
  failing.items = {item("a", UpdateItem::State::checkFailed),
                   item("b", UpdateItem::State::upToDate),
                   item("c", UpdateItem::State::checkFailed)};
  // fine copies failing and then replaces its items and time: three available, one up to date,
  // checked five minutes ago, with refreshed metadata.
  UpdateCheck fine = failing;
  fine.items = {item("a", UpdateItem::State::available), item("b", UpdateItem::State::available),
                item("c", UpdateItem::State::upToDate), item("d", UpdateItem::State::available)};
  fine.checkedAt = now - 5min;
  fine.refreshedMetadata = true;

  struct Case {
    const char* name;
    std::optional<UpdateCheck> check;
    std::string value, detail, reading;
  };
  // The reading joins the short date, where the data came from and the count of unknown items with
  // middle dots. With no check, the value is an en dash and both detail and reading say Not
  // checked yet.
  const Case cases[] = {
      {"no check", std::nullopt, "\u2013", "Not checked yet", "Not checked yet"},
      {"two failed, none available", failing, "0", "2 could not be checked",
       shortDate(failing.checkedAt) + " \u00b7 from local metadata \u00b7 2 unknown"},
      {"three available, none failed", fine, "3", "Checked 5 minutes ago",
       shortDate(fine.checkedAt) + " \u00b7 sources refreshed \u00b7 0 unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.model->setUpdateCheck(c.check);
    auto* tile = shown<Tile>(overview, "tileUpdates");
    ASSERT_TRUE(tile);
    EXPECT_EQ(ss(tile->value()), c.value);
    EXPECT_EQ(ss(tile->detail()), c.detail);
    // The accessible name joins value, a fixed phrase and detail, so a screen reader hears the
    // same numbers the tile shows.
    EXPECT_EQ(ss(tile->accessibleName()), c.value + " Updates confirmed. " + c.detail);
    EXPECT_EQ(shownText(overview, "readingUpdates"), c.reading);
  }
  EXPECT_EQ(OverviewText::updateCount(std::nullopt).size(), 3u);  // one en dash, not a hyphen
}

TEST(OverviewScreen, CountTilesAndTheirSections) {
  Quiet w;
  // Two tools, three installations: the detail has no singular form.
  w.model->setSnapshot(snapshot({installation("git", {{"/opt/homebrew/bin/git", 0}}, true)}));
  auto* overview = w.open<OverviewScreen>(AppSection::overview);
  // One tool with one installation gives the value 1 and the detail 1 installations.
  EXPECT_EQ(ss(shown<Tile>(overview, "tileTools")->value()), "1");
  EXPECT_EQ(ss(shown<Tile>(overview, "tileTools")->detail()), "1 installations");
  EXPECT_EQ(ss(shown<Tile>(overview, "tileConflicts")->detail()), "Open Doctor");

  // A selection is set first, so each tile click can be shown to leave it alone.
  w.model->setSelectedInstallationID("kept");
  const std::pair<const char*, AppSection> tiles[] = {{"tileTools", AppSection::installed},
                                                      {"tileUpdates", AppSection::updates},
                                                      {"tileConflicts", AppSection::doctor}};
  for (const auto& [name, section] : tiles) {
    // Each round returns to Overview first, since the previous click moved away from it.
    w.model->setSection(AppSection::overview);
    shown<Tile>(w.screen(), name)->click();
    EXPECT_EQ(w.model->section(), section) << name;
    EXPECT_EQ(w.model->selectedInstallationID(), "kept") << name;
  }
}

TEST(OverviewScreen, ConflictsCountCatalogToolsWithSeveralCopiesOnPath) {
  struct Case {
    const char* name;
    std::vector<Installation> installations;
    int expected;
  };
  // Only distinct copies that each have a PATH position count, and one copy reached through two
  // entries counts once. In the last case node and git each count one and php, with a single copy,
  // none, giving 2.
  const Case cases[] = {
      {"one of two node copies on PATH",
       {installation("node", {{"/a/node", 0}}, true), installation("node", {{"/b/node", {}}})},
       0},
      {"both node copies on PATH",
       {installation("node", {{"/a/node", 0}}, true), installation("node", {{"/b/node", 3}})},
       1},
      {"one copy reached through two entries",
       {installation("node", {{"/a/node", 0}, {"/c/node", 2}}, true)},
       0},
      {"outside the catalog never counts",
       {installation("mytool", {{"/a/mytool", 0}}, true),
        installation("mytool", {{"/b/mytool", 1}}), installation("nvm", {{"/h/.nvm", 0}}),
        installation("nvm", {{"/h2/.nvm", 1}})},
       0},
      {"two tools",
       {installation("node", {{"/a/node", 0}}, true), installation("node", {{"/b/node", 3}}),
        installation("git", {{"/a/git", 0}}, true), installation("git", {{"/b/git", 1}}),
        installation("php", {{"/a/php", 0}}, true)},
       2},
  };
  Quiet w;
  for (const Case& c : cases) {
    // The rule function and the tile are both checked on every case; the tile is read from
    // whatever screen shows after the snapshot and section are set.
    EXPECT_EQ(OverviewText::conflicts(snapshot(c.installations)), c.expected) << c.name;
    w.model->setSnapshot(snapshot(c.installations));
    w.model->setSection(AppSection::overview);
    EXPECT_EQ(ss(shown<Tile>(w.screen(), "tileConflicts")->value()), std::to_string(c.expected))
        << c.name;
  }
}

TEST(OverviewScreen, WhatResolvesHereRows) {
  // The system name is set through the dependencies, so a copy the system owns shows that name as
  // its owner.
  Quiet w([](AppModel::Dependencies& d) { d.launch->layout.systemName = "Debian GNU/Linux"; });
  const std::string home = w.model->layout().home;
  auto node = installation("node", {{home + "/.nvm/versions/node/v20.11.0/bin/node", 1}}, true,
                           OwnerKind::nvm, "20.11.0");
  // A copy with no visible paths and no version: its row shows the resolved path and version
  // unknown.
  auto unversioned = installation("python", {}, true, OwnerKind::macOS, std::nullopt);
  unversioned.resolvedPath = "/usr/bin/python3";
  // A copy under home with no PATH position, so its row says it is installed but not on PATH.
  auto offPath = installation("php", {{home + "/Library/php/bin/php", {}}});
  w.model->setSnapshot(snapshot({node, unversioned, offPath}));
  auto* overview = w.open<OverviewScreen>(AppSection::overview);

  struct Row {
    const char* id;
    std::string name, version, owner, path, missing;
  };
  // Paths under home are shortened to ~. git and brew have rows even though the snapshot lacks
  // them, reading Not found, and the other columns of those rows are absent.
  const Row rows[] = {
      {"node", "Node.js", "20.11.0", "nvm", "~/.nvm/versions/node/v20.11.0/bin/node", "(absent)"},
      // No visible path: the resolved path, in full outside the home folder; the system's own
      // copies carry the system's name.
      {"python", "Python", "version unknown", "Debian GNU/Linux", "/usr/bin/python3", "(absent)"},
      {"php", "PHP", "(absent)", "(absent)", "(absent)", "Installed, but not on PATH"},
      {"git", "Git", "(absent)", "(absent)", "(absent)", "Not found"},
      {"brew", "Homebrew", "(absent)", "(absent)", "(absent)", "Not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string id = row.id;
    EXPECT_EQ(shownText(overview, ("resolveName-" + id).c_str()), row.name);
    EXPECT_EQ(shownText(overview, ("resolveVersion-" + id).c_str()), row.version);
    EXPECT_EQ(shownText(overview, ("resolveOwner-" + id).c_str()), row.owner);
    EXPECT_EQ(shownText(overview, ("resolvePath-" + id).c_str()), row.path);
    EXPECT_EQ(shownText(overview, ("resolveMissing-" + id).c_str()), row.missing);
  }
  // The context line joins the snapshot's label and note.
  EXPECT_EQ(shownText(overview, "resolvesContext"),
            "Active for this app: PATH inherited by Benchloft.");

  // "Details" selects that installation and opens Installed with it.
  shown<QPushButton>(overview, "resolveDetails-node")->click();
  // One Details click both switches section and selects node's id, and the Installed screen then
  // shows that installation's detail.
  EXPECT_EQ(w.model->section(), AppSection::installed);
  EXPECT_EQ(w.model->selectedInstallationID(), node.id);
  EXPECT_TRUE(shown(w.screen(), "installationDetail"));
}

TEST(OverviewScreen, HomebrewNoticeSitsBetweenResolvesAndReadings) {
  Quiet w;
  auto* overview = w.open<OverviewScreen>(AppSection::overview);
  // order keeps only the three block names among the visible direct children of the tiles' parent
  // column, so other children do not affect the comparison.
  auto order = [&] {
    std::vector<std::string> names;
    auto* column = shown(overview, "tiles")->parentWidget();
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isHidden()) continue;
      const std::string name = ss(child->objectName());
      if (name == "resolves" || name == "homebrewMissing" || name == "lastReadings")
        names.push_back(name);
    }
    // Children are listed in creation order, which is the order they were laid out.
    return names;
  };
  // An empty list of brew prefixes makes the Homebrew notice appear between resolves and
  // lastReadings.
  w.model->setSnapshot(snapshot({installation("git", {{"/a/git", 0}}, true)}, {}));
  EXPECT_EQ(order(), (std::vector<std::string>{"resolves", "homebrewMissing", "lastReadings"}));
  shown<QPushButton>(overview, "installHomebrew")->click();
  // The install button hands the Homebrew site to the desktop service the harness records.
  EXPECT_EQ(w.desktop.opened, (std::vector<std::string>{"https://brew.sh/"}));

  w.model->setSnapshot(snapshot({installation("git", {{"/a/git", 0}}, true)}, {"/opt/homebrew"}));
  // With a brew prefix present, the notice is hidden and the other two blocks keep their order.
  EXPECT_EQ(order(), (std::vector<std::string>{"resolves", "lastReadings"}));
}

TEST(OverviewScreen, ReadingsOfTheInventoryAndWhatNeedsAttention) {
  Quiet w;
  auto made = snapshot({installation("git", {{"/a/git", 0}}, true)});
  const TimePoint now = w.model->services().clock->now();
  auto issue = [](ScanIssue::Kind kind) {
    ScanIssue made;
    made.kind = kind;
    made.path = "/x/" + toString(kind);
    made.message = "Something.";
    return made;
  };
  // Unreadable, skipped and partial issues do not count as needing attention, so the attention
  // reading is absent.
  made.issues = {issue(ScanIssue::Kind::unreadable), issue(ScanIssue::Kind::probeSkipped),
                 issue(ScanIssue::Kind::partial)};
  w.model->setSnapshot(made);
  auto* overview = w.open<OverviewScreen>(AppSection::overview);
  // The inventory reading is the short capture date followed by the relative date in brackets.
  EXPECT_EQ(shownText(overview, "readingInventory"),
            shortDate(made.capturedAt) + " (" + relativeDate(made.capturedAt, now) + ")");
  EXPECT_EQ(shownText(overview, "readingAttention"), "(absent)");

  // A broken link and a failed probe each count, giving 2.
  made.issues.push_back(issue(ScanIssue::Kind::brokenLink));
  made.issues.push_back(issue(ScanIssue::Kind::probeFailed));
  w.model->setSnapshot(made);
  EXPECT_EQ(shownText(overview, "readingAttention"), "2 broken link(s) or tools that do not run");
  auto* field = shown<Field>(overview, "readingAttention");
  // The attention reading has no copy button, unlike the path fields.
  EXPECT_FALSE(field->copyButton());
}

TEST(OverviewScreen, CheckForUpdatesOpensUpdatesAndStartsARefreshingCheck) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  w.model->setSection(AppSection::overview);
  // Waits for any check the scan started to finish and confirms no request was made yet, so
  // requests seen later come from the button.
  ASSERT_TRUE(waitUntil([&] { return !w.model->isCheckingUpdates(); }, kSlow));
  ASSERT_TRUE(w.harness.http->requests().empty());
  // before is kept by value; the wait ends once the model holds a different check.
  const auto before = w.model->updateCheck();
  shown<QPushButton>(w.screen(), "checkForUpdates")->click();
  EXPECT_EQ(w.model->section(), AppSection::updates);
  ASSERT_TRUE(waitUntil([&] { return w.model->updateCheck() != before; }, kSlow));
  // Refreshing asks the registries (the sandbox's stand-in Homebrew cannot refresh, so the
  // check's own flag may say otherwise).
  EXPECT_FALSE(w.harness.http->requests().empty());
}

// =============================================================================================
// Installed: rules and models

TEST(InstalledRules, VisibleInstallationsTable) {
  // With home set to /Users/dev, paths under it show with ~.
  MachineLayout layout;
  layout.home = "/Users/dev";
  const auto brewNode = installation("node", {{"/opt/homebrew/bin/node", 2}}, true);
  const auto offPathNode = installation("node", {{"/Users/dev/.local/node/bin/node", {}}}, false,
                                        OwnerKind::unknown, "18.19.0");
  const auto nvm =
      installation("nvm", {{"/Users/dev/.nvm", {}}}, false, OwnerKind::nvm, std::nullopt);
  // mytool is outside the catalog, so no case lists it even though it is on PATH.
  const auto stranger = installation("mytool", {{"/opt/homebrew/bin/mytool", 2}}, true);
  auto linked = installation("git", {{"/usr/local/bin/git", 4}}, true);
  // linked's resolved path differs from its visible path, so filters on Cellar and on usr/local
  // tell the two apart.
  linked.resolvedPath = "/opt/homebrew/Cellar/git/2.45.2/bin/git";
  const auto blank = installation("python", {{"/Users/dev/Library/Application Support/py", 5}},
                                  true, OwnerKind::pythonOrg);
  const auto made = snapshot({brewNode, offPathNode, nvm, stranger, linked, blank});

  struct Case {
    const char* name;
    QString filter;
    bool onlyOnPath;
    std::vector<std::string> expected;  // ids in snapshot order
  };
  // With On PATH only, offPathNode drops while nvm stays despite having no PATH position. The
  // filter matches the tool name in any case, the owner's display name, the version and the
  // resolved path, but not a visible path. A single space is a real filter and matches only the
  // resolved path that contains a space.
  const Case cases[] = {
      {"on PATH only keeps nvm, never lists a tool outside the catalog",
       "",
       true,
       {brewNode.id, nvm.id, linked.id, blank.id}},
      {"everything", "", false, {brewNode.id, offPathNode.id, nvm.id, linked.id, blank.id}},
      {"tool name in another case", "NODE", false, {brewNode.id, offPathNode.id}},
      {"owner's display name", "homebrew", true, {brewNode.id, linked.id}},
      {"version", "18.19", false, {offPathNode.id}},
      {"resolved path, not a visible path", "Cellar", true, {linked.id}},
      {"only a visible path matches", "usr/local", true, {}},
      {"a blank is a filter", " ", false, {blank.id}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    // visible returns pointers into made, in snapshot order.
    for (const Installation* listed : InstalledRules::visible(made, c.filter, c.onlyOnPath, layout))
      ids.push_back(listed->id);
    EXPECT_EQ(ids, c.expected) << c.name;

    // The proxy over the model lists the same rows.
    InstallationsModel source;
    source.setSnapshot(&made, layout);
    InstallationsFilter proxy(&source);
    proxy.setFilter(c.filter, c.onlyOnPath);
    std::vector<std::string> listed;
    for (int s = 0; s < proxy.rowCount(); ++s) {
      const QModelIndex section = proxy.index(s, 0);
      for (int r = 0; r < proxy.rowCount(section); ++r)
        listed.push_back(
            ss(proxy.index(r, 0, section).data(InstallationsModel::IDRole).toString()));
    }
    std::sort(ids.begin(), ids.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, ids) << c.name;
    // visibleCount counts installation rows, not section headers.
    EXPECT_EQ(proxy.visibleCount(), static_cast<int>(ids.size())) << c.name;
  }
}

TEST(InstalledRules, SectionsRowsAndSubtitle) {
  MachineLayout layout;
  layout.home = "/Users/dev";
  auto python = installation("python", {}, true, OwnerKind::unknown, std::nullopt);
  python.resolvedPath = "/Users/dev/.pyenv/shims/python";
  const auto node =
      installation("node", {{"/Users/dev/.nvm/v20/bin/node", 0}}, true, OwnerKind::nvm);
  const auto shadowed = installation("node", {{"/opt/homebrew/bin/node", 3}});
  const auto off = installation("node", {{"/usr/local/bin/node", {}}});
  const auto nvm = installation("nvm", {{"/Users/dev/.nvm", {}}}, false, OwnerKind::nvm);
  const auto made = snapshot({python, nvm, node, shadowed, off});

  InstallationsModel model;
  // The tester checks model invariants on every change and aborts the test on a violation.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.setSnapshot(&made, layout);
  // Catalog order (Node.js before Python), then nvm under its own id.
  std::vector<std::string> titles;
  for (int s = 0; s < model.rowCount(); ++s)
    titles.push_back(ss(model.index(s, 0).data().toString()));
  EXPECT_EQ(titles, (std::vector<std::string>{"Node.js", "Python", "nvm"}));
  // Section rows cannot be selected; only installation rows can.
  EXPECT_FALSE(model.index(0, 0).flags().testFlag(Qt::ItemIsSelectable));

  struct Row {
    std::string id, version, path, owner;
    PathState state;
    bool ownerKnown;
  };
  // shadowed has PATH position 3 but is not active, so it reads as shadowed. off has no position
  // but keeps the default Homebrew owner from installation.
  const Row rows[] = {
      {node.id, "1.0.0", "~/.nvm/v20/bin/node", "nvm", PathState::first, true},
      {shadowed.id, "1.0.0", "/opt/homebrew/bin/node", "Homebrew", PathState::shadowed, true},
      {off.id, "1.0.0", "/usr/local/bin/node", "Homebrew", PathState::notOnPath, true},
      // First on PATH without any PATH position; no visible path: the resolved one.
      {python.id, "version unknown", "~/.pyenv/shims/python", "Unknown", PathState::first, false},
  };
  for (const Row& row : rows) {
    const QModelIndex index = model.indexOf(row.id);
    ASSERT_TRUE(index.isValid()) << row.id;
    EXPECT_EQ(ss(index.data().toString()), row.version) << row.id;
    EXPECT_EQ(ss(index.data(InstallationsModel::PathRole).toString()), row.path) << row.id;
    EXPECT_EQ(ss(index.data(InstallationsModel::OwnerRole).toString()), row.owner) << row.id;
    EXPECT_EQ(index.data(InstallationsModel::StateRole).toInt(), static_cast<int>(row.state))
        << row.id;
    EXPECT_EQ(index.data(InstallationsModel::OwnerKnownRole).toBool(), row.ownerKnown) << row.id;
  }

  InstallationsFilter proxy(&model);
  QAbstractItemModelTester proxyTester(&proxy,
                                       QAbstractItemModelTester::FailureReportingMode::Fatal);
  proxy.setFilter(QStringLiteral("python"), true);  // its only copy has no PATH position
  EXPECT_EQ(proxy.rowCount(), 0);
  proxy.setFilter(QStringLiteral("python"), false);
  ASSERT_EQ(proxy.rowCount(), 1);
  proxy.setFilter(QString(), false);
  // With no filter there are three sections: Node.js, Python and nvm.
  EXPECT_EQ(proxy.rowCount(), 3);
  // Clearing the source's snapshot empties the proxy as well.
  model.setSnapshot(nullptr, layout);
  EXPECT_EQ(proxy.rowCount(), 0);

  EXPECT_EQ(InstalledRules::subtitle(nullptr), "Nothing scanned yet");
  // Five installations of three tools, joined to the context label with a middle dot. The
  // single-node line shows the plural is kept even for one.
  EXPECT_EQ(InstalledRules::subtitle(&made),
            "5 installations of 3 tools \u00b7 Active for this app");
  const auto single = snapshot({node});
  EXPECT_EQ(InstalledRules::subtitle(&single),
            "1 installations of 1 tools \u00b7 Active for this app");
}

TEST(InstalledRules, PackagesByKindOnRequestOnly) {
  MachineLayout layout;
  layout.home = "/Users/dev";
  auto made = snapshot({});
  // pcre2 is a dependency. The gem's prefix lies under home, so its tooltip is shortened with ~.
  made.packages = {
      package(ManagedPackage::Kind::gem, "rails", true, "/Users/dev/.rbenv/versions/3.3.0"),
      package(ManagedPackage::Kind::formula, "git"),
      package(ManagedPackage::Kind::formula, "pcre2", false),
      package(ManagedPackage::Kind::cask, "Visual-Studio-Code", true, "/opt/homebrew", true),
      package(ManagedPackage::Kind::rustToolchain, "stable")};
  PackagesModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.setSnapshot(&made, layout);
  std::vector<std::string> sections;
  for (int s = 0; s < model.rowCount(); ++s)
    sections.push_back(ss(model.index(s, 0).data().toString()));
  // Sections follow a fixed order of kinds, not snapshot order: the gem listed first shows third.
  EXPECT_EQ(sections, (std::vector<std::string>{
                          "Homebrew formulae (installed on request)", "Homebrew casks",
                          "Ruby gems that provide a command", "Rust toolchains (rustup)"}));
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);  // the dependency pcre2 never shows
  // Row zero of the casks section is the pinned cask.
  const QModelIndex cask = model.index(0, 0, model.index(1, 0));
  EXPECT_TRUE(cask.data(PackagesModel::PinnedRole).toBool());
  const QModelIndex gem = model.index(0, 0, model.index(2, 0));
  EXPECT_EQ(ss(gem.data(Qt::ToolTipRole).toString()), "~/.rbenv/versions/3.3.0");
  EXPECT_EQ(model.package(gem)->name, "rails");

  PackagesFilter proxy(&model);
  QAbstractItemModelTester proxyTester(&proxy,
                                       QAbstractItemModelTester::FailureReportingMode::Fatal);
  proxy.setFilter(QStringLiteral("visual"));  // the name only, in any case
  EXPECT_EQ(proxy.visibleCount(), 1);
  proxy.setFilter(QStringLiteral("homebrew"));  // prefixes are not searched
  EXPECT_EQ(proxy.visibleCount(), 0);
  EXPECT_EQ(InstalledRules::packageTitle(ManagedPackage::Kind::goBinary),
            "Go programs (go install)");
  // allPackageKinds lists twelve kinds in all, more than this snapshot uses.
  EXPECT_EQ(allPackageKinds().size(), 12u);
}

// =============================================================================================
// Installed: the screen

// The ids the installations list shows, in order.
std::vector<std::string> listed(InstalledScreen* screen) {
  // Walks sections and then their rows, so ids come in the order the proxy shows them.
  std::vector<std::string> ids;
  auto* proxy = screen->installationsFilter();
  for (int s = 0; s < proxy->rowCount(); ++s) {
    const QModelIndex section = proxy->index(s, 0);
    for (int r = 0; r < proxy->rowCount(section); ++r)
      ids.push_back(ss(proxy->index(r, 0, section).data(InstallationsModel::IDRole).toString()));
  }
  return ids;
}

TEST(InstalledScreen, NothingScannedThenTheSplitView) {
  Quiet w;
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  ASSERT_TRUE(screen);
  EXPECT_EQ(ss(screen->subtitleLabel()->text()), "Nothing scanned yet");
  // Without a snapshot the scanning placeholder fills the list area, and neither the list nor the
  // context picker shows.
  EXPECT_TRUE(shown(screen, "installedScanning"));
  EXPECT_EQ(shownText(shown(screen, "installedScanning"), "emptyTitle"), "Scanning…");
  EXPECT_FALSE(shown(screen, "installationsList"));
  EXPECT_FALSE(shown(screen, "contextPicker"));

  const auto git = installation("git", {{"/opt/homebrew/bin/git", 0}}, true);
  w.model->setSnapshot(snapshot({git}));
  EXPECT_EQ(ss(screen->subtitleLabel()->text()),
            "1 installations of 1 tools \u00b7 Active for this app");
  EXPECT_TRUE(shown(screen, "installationsList"));
  // With a snapshot but no selection, the detail pane shows the placeholder asking for a
  // selection.
  EXPECT_TRUE(shown(screen, "selectInstallation"));
  EXPECT_FALSE(shown(screen, "noInstallationMatches"));
  EXPECT_EQ(listed(screen), (std::vector<std::string>{git.id}));
}

TEST(InstalledScreen, FilterAndOnPathOnlyShapeTheList) {
  Quiet w;
  const auto node = installation("node", {{"/opt/homebrew/bin/node", 2}}, true);
  const auto off = installation("node", {{"/Users/x/node", {}}});
  w.model->setSnapshot(snapshot({node, off}));
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  auto* filter = shown<QLineEdit>(screen, "installedFilter");
  auto* onPath = shown<QCheckBox>(screen, "onPathOnly");
  ASSERT_TRUE(filter && onPath);
  EXPECT_EQ(ss(filter->placeholderText()), "Filter");
  EXPECT_EQ(ss(filter->accessibleName()), "Filter installations");
  // On PATH only starts checked, hiding the copy that has no PATH position.
  EXPECT_TRUE(onPath->isChecked());
  EXPECT_EQ(listed(screen), (std::vector<std::string>{node.id}));
  onPath->setChecked(false);
  EXPECT_EQ(listed(screen), (std::vector<std::string>{node.id, off.id}));
  filter->setText(QStringLiteral("zzz"));
  EXPECT_TRUE(listed(screen).empty());
  // With "On PATH only" already off no toggle would help.
  EXPECT_EQ(shownText(screen, "noInstallationMatches"), "Nothing installed matches this filter.");
  filter->clear();
  EXPECT_FALSE(shown(screen, "noInstallationMatches"));
  // Sections stay open whatever the filter brings back.
  auto* view = shown<QTreeView>(screen, "installationsList");
  // After the filter is cleared, the first section is expanded again.
  EXPECT_TRUE(view->isExpanded(screen->installationsFilter()->index(0, 0)));
}

// The hint under an empty list names the toggle that would show the match: a restored jq that
// the catalog does not list is a package, so "Packages" shows it, not "On PATH only".
TEST(InstalledScreen, EmptyListHintNamesTheToggleThatWouldShowTheMatch) {
  Quiet w;
  auto made = snapshot({installation("node", {{"/opt/homebrew/bin/node", 2}}, true),
                        installation("python", {{"/Users/x/py/bin/python3", {}}})});
  made.packages = {package(ManagedPackage::Kind::formula, "jq")};
  w.model->setSnapshot(made);
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  auto* filter = shown<QLineEdit>(screen, "installedFilter");
  auto* onPath = shown<QCheckBox>(screen, "onPathOnly");
  auto* packages = shown<QCheckBox>(screen, "showPackages");
  ASSERT_TRUE(filter && onPath && packages);
  const std::string turnOffPath =
      "No installation matches. Turn off “On PATH only” to include tools that are installed but "
      "not reachable by name.";
  const std::string turnOnPackages =
      "No installation matches. Turn on “Packages” to see the matching packages installed "
      "through managers.";
  const std::string turnOffPackages =
      "No package matches. Turn off “Packages” to see the matching installations.";
  struct Case {
    const char* filter;
    bool onlyOnPath;
    bool packagesShown;
    const char* hint;  // under the list shown; empty: the list has rows and no hint
  };
  // The hint names the toggle that would bring rows back. jq is only a package, so the
  // installations list points to Packages; python's only copy is off PATH, so with packages off
  // the hint points to On PATH only. With packages shown and On PATH only on, the plain text
  // appears, since turning off Packages alone would still hide python. node is never a package, so
  // the packages list points back to installations, and zzz gets the plain text everywhere.
  const std::vector<Case> cases = {
      {"jq", true, false, turnOnPackages.c_str()},
      {"jq", false, false, turnOnPackages.c_str()},
      {"jq", true, true, ""},
      {"python", true, false, turnOffPath.c_str()},
      {"python", false, false, ""},
      {"python", true, true, "No package matches."},
      {"python", false, true, turnOffPackages.c_str()},
      {"node", true, true, turnOffPackages.c_str()},
      {"zzz", true, false, "Nothing installed matches this filter."},
      {"zzz", true, true, "No package matches."},
  };
  for (const Case& c : cases) {
    onPath->setChecked(c.onlyOnPath);
    packages->setChecked(c.packagesShown);
    filter->setText(QString::fromUtf8(c.filter));
    // In packages mode the hint is noPackages, otherwise noInstallationMatches.
    const char* hintName = c.packagesShown ? "noPackages" : "noInstallationMatches";
    const std::string where = std::string(c.filter) + (c.onlyOnPath ? " on PATH" : "") +
                              (c.packagesShown ? " packages" : " installations");
    if (std::string(c.hint).empty()) {
      EXPECT_FALSE(shown(screen, hintName)) << where;
    } else {
      EXPECT_EQ(shownText(screen, hintName), c.hint) << where;
    }
  }
}

TEST(InstalledScreen, SelectionIsTheModelsAndTheDetailFollowsIt) {
  Quiet w;
  const auto node = installation("node", {{"/opt/homebrew/bin/node", 2}}, true);
  const auto git = installation("git", {{"/opt/homebrew/bin/git", 1}}, true);
  // php exists only in the terminal snapshot.
  auto terminalOnly = installation("php", {{"/usr/local/bin/php", 0}}, true);
  w.model->setSnapshot(snapshot({node, git}));
  auto terminal = snapshot({terminalOnly});
  terminal.context.kind = EnvironmentContext::Kind::terminal;
  terminal.context.label = "Terminal (zsh)";
  w.model->setTerminalSnapshot(terminal);
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  auto* view = shown<QTreeView>(screen, "installationsList");

  // The model's selection selects the row and shows its detail.
  w.model->setSelectedInstallationID(git.id);
  auto selected = view->selectionModel()->selectedIndexes();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(ss(selected.front().data(InstallationsModel::IDRole).toString()), git.id);
  EXPECT_EQ(shownText(screen, "detailTitle"), "Git 1.0.0");

  // Choosing a row sets the model's selection.
  const QModelIndex nodeRow =
      screen->installationsFilter()->mapFromSource(screen->installationsModel()->indexOf(node.id));
  // Changing the current row in the view writes the selection through to the model.
  view->selectionModel()->setCurrentIndex(nodeRow, QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(w.model->selectedInstallationID(), node.id);
  EXPECT_EQ(shownText(screen, "detailTitle"), "Node.js 1.0.0");

  // Hidden by the filter: the detail stays.
  shown<QLineEdit>(screen, "installedFilter")->setText(QStringLiteral("git"));
  EXPECT_EQ(w.model->selectedInstallationID(), node.id);
  // The filter hides node: the view selects nothing, but the model keeps node and the pane keeps
  // its detail.
  EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_EQ(shownText(screen, "detailTitle"), "Node.js 1.0.0");
  shown<QLineEdit>(screen, "installedFilter")->clear();
  // Clearing the filter reselects the row from the model's selection.
  EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 1);

  // Only in the other snapshot: still shown, beside this snapshot's context.
  w.model->setSelectedInstallationID(terminalOnly.id);
  // The detail shows an installation from the other snapshot, and the context line describes the
  // snapshot the screen shows.
  EXPECT_EQ(shownText(screen, "detailTitle"), "PHP 1.0.0");
  EXPECT_EQ(shownText(screen, "contextText"),
            "Context: Active for this app. PATH inherited by Benchloft.");
  // In neither snapshot: the placeholder.
  w.model->setSelectedInstallationID("nowhere|/x");
  EXPECT_TRUE(shown(screen, "selectInstallation"));
  EXPECT_EQ(shownText(shown(screen, "selectInstallation"), "emptyTitle"), "Select an installation");
}

TEST(InstalledScreen, ContextPickerOutlivesTheTerminalSnapshot) {
  Quiet w;
  const auto app = snapshot({installation("git", {{"/opt/homebrew/bin/git", 0}}, true)});
  auto terminal = snapshot({installation("git", {{"/usr/bin/git", 0}}, true),
                            installation("node", {{"/usr/bin/node", 1}}, true)});
  terminal.context.kind = EnvironmentContext::Kind::terminal;
  terminal.context.label = "Terminal (zsh)";
  w.model->setSnapshot(app);
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  // Without a terminal snapshot there is no picker.
  EXPECT_FALSE(shown(screen, "contextPicker"));

  w.model->setTerminalSnapshot(terminal);
  auto* picker = shown(screen, "contextPicker");
  ASSERT_TRUE(picker);
  EXPECT_EQ(ss(picker->toolTip()), "Which PATH the results are resolved against");
  // The maximum width is read only once the picker has been laid out; a zero width reads as 0 and
  // fails the comparison.
  EXPECT_EQ(picker->width() > 0 ? picker->maximumWidth() : 0, 190);
  shown<QToolButton>(screen, "contextTerminal")->click();
  // Compared by address: the screen shows the model's own terminal snapshot.
  EXPECT_EQ(screen->shownSnapshot(), &*w.model->terminalSnapshot());
  EXPECT_EQ(ss(screen->subtitleLabel()->text()),
            "2 installations of 2 tools \u00b7 Terminal (zsh)");

  // The terminal snapshot goes: the app's is shown and the picker hides; it comes back: the
  // terminal's is shown again, as still chosen.
  w.model->setTerminalSnapshot(std::nullopt);
  EXPECT_FALSE(shown(screen, "contextPicker"));
  EXPECT_EQ(ss(screen->subtitleLabel()->text()),
            "1 installations of 1 tools \u00b7 Active for this app");
  w.model->setTerminalSnapshot(terminal);
  EXPECT_EQ(ss(screen->subtitleLabel()->text()),
            "2 installations of 2 tools \u00b7 Terminal (zsh)");
  // The terminal choice is kept while its snapshot is away.
  EXPECT_TRUE(shown<QToolButton>(screen, "contextTerminal")->isChecked());
  shown<QToolButton>(screen, "contextThisApp")->click();
  EXPECT_EQ(ss(screen->subtitleLabel()->text()),
            "1 installations of 1 tools \u00b7 Active for this app");
}

TEST(InstalledScreen, PackagesModeAndTheirMenus) {
  Quiet w;
  auto made = snapshot({});
  made.packages = {
      package(ManagedPackage::Kind::formula, "git"),
      package(ManagedPackage::Kind::cask, "firefox"),
      package(ManagedPackage::Kind::npmGlobal, "typescript"),
      package(ManagedPackage::Kind::goBinary, "gopls", true, "/Users/x/go/bin"),
      package(ManagedPackage::Kind::rustToolchain, "stable", true, "/Users/x/.rustup"),
      package(ManagedPackage::Kind::gem, "rails", true, "/Users/x/.rbenv/versions/3.3.0"),
      package(ManagedPackage::Kind::pipx, "black", true, "/Users/x/.local/pipx"),
      package(ManagedPackage::Kind::formula, "pcre2", false)};
  w.model->setSnapshot(made);
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  auto* packagesBox = shown<QCheckBox>(screen, "showPackages");
  EXPECT_EQ(ss(packagesBox->toolTip()), "Show packages installed through managers");
  packagesBox->setChecked(true);
  EXPECT_TRUE(shown(screen, "packagesList"));
  EXPECT_FALSE(shown(screen, "installationsList"));
  EXPECT_EQ(shownText(screen, "packagesNote"),
            "Gems, crates, Go programs and global packages can be installed and removed here. "
            "Homebrew and npm packages are added from Discover.");
  // Seven of the eight packages show; pcre2 is a dependency.
  EXPECT_EQ(screen->packagesFilter()->visibleCount(), 7);

  struct Case {
    ManagedPackage::Kind kind;
    bool removable;
  };
  // Each on-request package gets a menu that starts with a remove entry only where the adapter can
  // remove that kind. The caller owns the menu, so it is deleted here.
  for (const ManagedPackage& p : made.packages) {
    if (!p.installedOnRequest) continue;
    QMenu* menu = screen->packageMenu(p);
    std::vector<std::string> entries;
    for (QAction* action : menu->actions()) entries.push_back(ss(action->text()));
    if (LanguagePackageAdapter::canRemove(p.kind)) {
      EXPECT_EQ(entries, (std::vector<std::string>{"Remove " + p.name + "…", "Show in Finder"}))
          << p.name;
    } else {
      EXPECT_EQ(entries, (std::vector<std::string>{"Show in Finder"})) << p.name;
    }
    delete menu;
  }
  // "Show in Finder" reveals the prefix; it never opens it.
  QMenu* menu = screen->packageMenu(made.packages[5]);
  menu->findChild<QAction*>("showInFinder")->trigger();
  EXPECT_EQ(w.desktop.revealed, (std::vector<std::string>{"/Users/x/.rbenv/versions/3.3.0"}));
  EXPECT_TRUE(w.desktop.opened.empty());
  delete menu;

  // The filter applies to package names; nothing left shows the header and the empty text.
  shown<QLineEdit>(screen, "installedFilter")->setText(QStringLiteral("zzz"));
  EXPECT_EQ(screen->packagesFilter()->visibleCount(), 0);
  EXPECT_EQ(shownText(screen, "noPackages"), "No package matches.");
  // The install button stays available over an empty list.
  EXPECT_TRUE(shown(screen, "installPackage"));
  // The filter text stays across the switch back.
  packagesBox->setChecked(false);
  // The filter text is shared by both modes, so it survives the switch back.
  EXPECT_EQ(ss(shown<QLineEdit>(screen, "installedFilter")->text()), "zzz");
}

TEST(InstalledScreen, RevealOpensAFolderAndNeverAFile) {
  // The real desktop service, with the file manager absent from the private bus: a folder is
  // opened; a script is shown by opening its folder, never run.
  TempDir dir;
  // The script would leave a .ran file beside itself if it ran; owner_all makes it executable.
  const auto script = dir.write("prefix/run.sh", "#!/bin/sh\ntouch \"$0.ran\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  UrlCatcher catcher;
  // file URLs are routed to catcher.open, so the test sees what would be opened.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  XdgDesktopServices desktop;
  EXPECT_TRUE(desktop.reveal((dir.path() / "prefix").string()));
  EXPECT_TRUE(desktop.reveal(script.string()));
  // A path that does not exist is refused.
  EXPECT_FALSE(desktop.reveal((dir.path() / "missing").string()));
  // The file manager is asked without waiting; its absence opens the folder afterwards.
  ASSERT_TRUE(waitUntil([&] { return catcher.opened.size() == 2u; }));
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.opened.size(), 2u);
  // The folder opens itself and the script opens its parent, so both calls open the prefix folder.
  EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(qs((dir.path() / "prefix").string())));
  EXPECT_EQ(catcher.opened[1], QUrl::fromLocalFile(qs((dir.path() / "prefix").string())));
  // The script never ran.
  EXPECT_FALSE(std::filesystem::exists(script.string() + ".ran"));
}

// On the sample Mac: removal and installation reach the review through the stand-ins, and
// refusals reach the banner.
TEST(InstalledScreen, RemovalIsReviewedAndRefusalsGoToTheBanner) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  w.model->setSection(AppSection::installed);
  auto* screen = qobject_cast<InstalledScreen*>(w.screen());
  const auto& packages = w.model->snapshot()->packages;
  // ruff is one of the sample machine's packages.
  const auto ruff = std::find_if(packages.begin(), packages.end(),
                                 [](const ManagedPackage& p) { return p.name == "ruff"; });
  ASSERT_NE(ruff, packages.end());
  // Removal goes through a review for the language-packages manager, with ruff in its command.
  screen->packageMenu(*ruff)->findChild<QAction*>("removePackage")->trigger();
  ASSERT_TRUE(waitUntil([&] { return w.model->activeReview() != nullptr; }, kSlow));
  const auto review = w.model->activeReview();
  EXPECT_EQ(review->plan().subject.managerID, "language-packages");
  EXPECT_NE(review->plan().commandPreview().find("ruff"), std::string::npos);
  EXPECT_TRUE(w.window->reviewSheet()->isVisible());
  // Planned again: the same removal.
  ASSERT_TRUE(await(w.model->regenerate(review)));
  EXPECT_NE(review->plan().commandPreview().find("ruff"), std::string::npos);
  // The review is closed before the next package is tried.
  w.model->setActiveReview(nullptr);

  // A package whose manager is not on this Mac: the adapter's refusal, in the banner.
  ManagedPackage orphan = package(ManagedPackage::Kind::composerGlobal, "laravel/installer", true,
                                  w.model->layout().home + "/.composer");
  screen->packageMenu(orphan)->findChild<QAction*>("removePackage")->trigger();
  ASSERT_TRUE(waitUntil([&] { return w.model->banner().has_value(); }, kSlow));
  // A manager missing from this machine is refused in the banner, and no review opens.
  EXPECT_EQ(*w.model->banner(),
            "The Composer (global) command needed for this was not found on this Mac.");
  EXPECT_EQ(w.model->activeReview(), nullptr);
}

TEST(InstalledScreen, InstallSheetPlansIntoTheChosenTarget) {
  WindowHarness w;
  ASSERT_TRUE(w.scanned());
  w.model->setSection(AppSection::installed);
  auto* screen = qobject_cast<InstalledScreen*>(w.screen());
  shown<QCheckBox>(screen, "showPackages")->setChecked(true);
  auto* install = shown<QPushButton>(screen, "installPackage");
  // The button enables only once the install targets are known, so the test waits for it.
  ASSERT_TRUE(waitUntil([&] { return install->isEnabled(); }, kSlow));
  EXPECT_EQ(ss(install->toolTip()), "Install a gem, a crate, a Go program or a global package");
  install->click();
  ASSERT_TRUE(screen->installing());
  auto* sheet = w.window->findChild<PackageInstallSheet*>("installPackageSheet");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  // The sheet is window-modal.
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  captureForReview(sheet, "install-package-sheet.png");

  // The uv target: an already installed tool is refused in the banner after the sheet closed.
  auto* picker = sheet->picker();
  const int uv = picker->findText(QStringLiteral("uv tool"));
  ASSERT_GE(uv, 0);
  picker->setCurrentIndex(uv);
  // With the uv target chosen, the name field's placeholder is ruff.
  EXPECT_EQ(ss(sheet->nameField()->placeholderText()), "ruff");
  sheet->nameField()->setText(QStringLiteral("ruff"));
  sheet->reviewButton()->click();
  // Review closes the sheet at once; the refusal reaches the banner later.
  EXPECT_FALSE(sheet->isVisible());
  ASSERT_TRUE(waitUntil([&] { return w.model->banner().has_value(); }, kSlow));
  EXPECT_TRUE(w.model->banner()->ends_with(" is already installed here. Look for it in Updates."))
      << *w.model->banner();
  EXPECT_EQ(w.model->activeReview(), nullptr);
  // installing clears after the refusal.
  ASSERT_TRUE(waitUntil([&] { return !screen->installing(); }));

  // A new package: its plan opens the review.
  w.model->setBanner(std::nullopt);
  install->click();
  sheet = nullptr;
  // Showing the sheet again may leave an older one hidden, so the visible one is taken.
  for (auto* candidate : w.window->findChildren<PackageInstallSheet*>("installPackageSheet"))
    if (candidate->isVisible()) sheet = candidate;
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->picker()->currentIndex(), 0);  // every showing starts on the first target
  sheet->picker()->setCurrentIndex(sheet->picker()->findText(QStringLiteral("uv tool")));
  sheet->nameField()->setText(QStringLiteral("httpie"));
  sheet->reviewButton()->click();
  ASSERT_TRUE(waitUntil([&] { return w.model->activeReview() != nullptr; }, kSlow));
  const auto review = w.model->activeReview();
  EXPECT_NE(review->plan().commandPreview().find("httpie"), std::string::npos);
  ASSERT_TRUE(await(w.model->regenerate(review)));
  EXPECT_NE(review->plan().commandPreview().find("httpie"), std::string::npos);
}

TEST(InstalledScreen, WithoutInstallTargetsTheButtonSaysWhy) {
  // A Mac with no Ruby and no cargo, and a snapshot without any of the managers.
  Quiet w([](AppModel::Dependencies& d) {
    std::filesystem::remove_all(d.launch->layout.home + "/.rbenv");
    std::filesystem::remove_all(d.launch->layout.home + "/.cargo");
  });
  w.model->setSnapshot(snapshot({installation("git", {{"/opt/homebrew/bin/git", 0}}, true)}));
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  // targets stays empty until detection finishes; an empty list after that means nothing was
  // found.
  ASSERT_TRUE(waitUntil([&] { return screen->targets().has_value(); }));
  EXPECT_TRUE(screen->targets()->empty());
  auto* install = screen->findChild<QPushButton*>("installPackage");
  // With no target the button is disabled, and its tooltip lists the managers searched for.
  EXPECT_FALSE(install->isEnabled());
  EXPECT_EQ(ss(install->toolTip()),
            "No Ruby (rbenv, mise, asdf), Composer, pipx, uv, cargo, Go, pnpm or Bun was found");
}

// =============================================================================================
// Installation detail

// Builds the detail of `shown`'s installation alone, as the screen does.
struct DetailOf {
  // Each DetailOf has its own quiet window. show replaces the detail, and unique_ptr deletes the
  // previous one.
  Quiet w;
  std::unique_ptr<InstallationDetail> detail;
  void show(const Installation& installation, const InventorySnapshot& shown) {
    detail = std::make_unique<InstallationDetail>(*w.model, installation, shown);
  }
  // d("name") reads the text of the shown widget with that name.
  std::string operator()(const char* name) const { return shownText(detail.get(), name); }
};

TEST(InstallationDetail, IdentityHeaderAndFoundAs) {
  struct Case {
    const char* name;
    Installation installation;
    std::string title, badge, version, source, architecture;
    std::vector<std::string> positions;
    bool links, same;
  };
  // bare has no path, no version, no version evidence and no architectures: its title ends in a
  // space, its source reads Not determined and its architecture is the binary kind alone.
  auto bare = installation("node", {}, false, OwnerKind::unknown, std::nullopt);
  bare.versionEvidence.clear();
  bare.architectures.clear();
  bare.binaryKind = "Script (/bin/sh)";
  auto activeBare = bare;
  activeBare.activeFor = {"node"};
  // two's first path is a link at position 0, shown as PATH #1, and its second is off PATH.
  // Neither copy is active, so the badge reads Shadowed.
  auto two = installation("git", {{"/usr/local/bin/git", 0, true}, {"/opt/git/bin/git", {}}});
  two.architectures = {"arm64", "x86_64"};
  // one's path at position 4 shows as PATH #5.
  auto one = installation("git", {{"/opt/homebrew/bin/git", 4}});
  const Case cases[] = {
      {"no version, no path",
       bare,
       "Node.js ",
       "Not on PATH",
       "Unknown",
       "Not determined",
       "Script (/bin/sh)",
       {},
       false,
       false},
      {"first on PATH without a position",
       activeBare,
       "Node.js ",
       "First on PATH",
       "Unknown",
       "Not determined",
       "Script (/bin/sh)",
       {},
       false,
       false},
      {"two paths, the first a link",
       two,
       "Git 1.0.0",
       "Shadowed",
       "1.0.0",
       "Reported by `git --version`.",
       "arm64, x86_64 \u00b7 Mach-O",
       {"PATH #1", "off PATH"},
       true,
       true},
      {"one path",
       one,
       "Git 1.0.0",
       "Shadowed",
       "1.0.0",
       "Reported by `git --version`.",
       "arm64 \u00b7 Mach-O",
       {"PATH #5"},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetailOf d;
    d.show(c.installation, snapshot({c.installation}));
    EXPECT_EQ(d("detailTitle"), c.title);
    EXPECT_EQ(d("detailState"), c.badge);
    EXPECT_EQ(d("fieldVersion"), c.version);
    EXPECT_EQ(d("fieldVersionSource"), c.source);
    EXPECT_EQ(d("fieldResolvedPath"), c.installation.resolvedPath);
    EXPECT_TRUE(shown<Field>(d.detail.get(), "fieldResolvedPath")->copyButton());
    EXPECT_EQ(d("fieldArchitecture"), c.architecture);
    std::vector<std::string> positions;
    for (QLabel* label : allShown<QLabel>(d.detail.get(), "foundPosition"))
      positions.push_back(ss(label->text()));
    EXPECT_EQ(positions, c.positions);
    // The not-on-PATH text appears only when no path is listed.
    EXPECT_EQ(d("notOnPathText"), c.positions.empty() ? "Not an executable on PATH." : "(absent)");
    EXPECT_EQ(shown(d.detail.get(), "foundLink") != nullptr, c.links);
    EXPECT_EQ(d("sameExecutable"),
              c.same ? "These paths lead to the same executable, so they are one installation."
                     : "(absent)");
  }
}

TEST(InstallationDetail, CopyPathGoesThroughTheModel) {
  DetailOf d;
  const auto git = installation("git", {{"/opt/homebrew/bin/git", 0}}, true);
  d.show(git, snapshot({git}));
  auto* copy = shown<QToolButton>(d.detail.get(), "foundCopy");
  EXPECT_EQ(ss(copy->accessibleName()), "Copy path");
  copy->click();
  // The copy reaches the clipboard through the model, which shows Copied in the banner.
  EXPECT_EQ(ss(QGuiApplication::clipboard()->text()), "/opt/homebrew/bin/git");
  EXPECT_EQ(d.w.model->banner(), "Copied");
}

TEST(InstallationDetail, CompareWithMyTerminalOnlyForAnAppContextWithoutTerminal) {
  const auto git = installation("git", {{"/opt/homebrew/bin/git", 0}}, true);
  struct Case {
    const char* name;
    EnvironmentContext::Kind kind;
    bool terminalSnapshot;
    bool offered;
  };
  const Case cases[] = {
      {"app, no terminal", EnvironmentContext::Kind::app, false, true},
      {"app with a terminal snapshot", EnvironmentContext::Kind::app, true, false},
      {"terminal", EnvironmentContext::Kind::terminal, false, false},
      {"custom", EnvironmentContext::Kind::custom, false, false}};
  for (const Case& c : cases) {
    DetailOf d;
    auto made = snapshot({git});
    made.context.kind = c.kind;
    // The terminal snapshot is this same snapshot; its presence alone hides the offer.
    if (c.terminalSnapshot) d.w.model->setTerminalSnapshot(made);
    d.show(git, made);
    auto* compare = shown<QPushButton>(d.detail.get(), "compareWithTerminal");
    EXPECT_EQ(compare != nullptr, c.offered) << c.name;
    if (compare) {
      EXPECT_EQ(ss(compare->text()), "Compare with my terminal…");
      // The offer leads to Settings.
      compare->click();
      EXPECT_EQ(d.w.model->section(), AppSection::settings);
    }
  }
}

TEST(InstallationDetail, OwnerAndScopeFields) {
  auto full = installation("python", {{"/opt/homebrew/bin/python3", 0}}, true);
  full.ownerDetail = "python@3.12";
  full.packageName = "python@3.12";
  full.managerPrefix = "/opt/homebrew";
  full.scope = InstallScope::perDirectory;
  auto plain = installation("python", {{"/usr/bin/python3", 1}});
  plain.ownerEvidence.clear();
  plain.owner = OwnerKind::unknown;
  for (const auto& [shown_, fields] :
       std::vector<std::pair<Installation, std::vector<std::pair<const char*, std::string>>>>{
           {full,
            {{"fieldInstalledBy", "Homebrew"},
             {"fieldDetail", "python@3.12"},
             {"fieldScope", "Depends on directory"},
             {"fieldPackage", "python@3.12"},
             {"fieldPrefix", "/opt/homebrew"}}},
           {plain,
            {{"fieldInstalledBy", "Unknown"},
             {"fieldDetail", "(absent)"},
             {"fieldScope", "Global (manager prefix)"},
             {"fieldPackage", "(absent)"},
             {"fieldPrefix", "(absent)"}}}}) {
    DetailOf d;
    d.show(shown_, snapshot({shown_}));
    for (const auto& [name, value] : fields) EXPECT_EQ(d(name), value) << name;
    EXPECT_EQ(d("evidenceHeading"), "Evidence");  // also over an empty list
    // The evidence bullets count the owner evidence: one line for full, none for plain.
    EXPECT_EQ(shown<Bullets>(d.detail.get(), "evidence")->count(),
              static_cast<int>(shown_.ownerEvidence.size()));
  }
  const std::pair<InstallScope, const char*> scopes[] = {
      {InstallScope::system, "System"},
      {InstallScope::global, "Global (manager prefix)"},
      {InstallScope::user, "User"},
      {InstallScope::project, "Project"},
      {InstallScope::virtualEnvironment, "Virtual environment"},
      {InstallScope::perDirectory, "Depends on directory"},
      {InstallScope::unknown, "Unknown"}};
  for (const auto& [scope, text] : scopes) EXPECT_EQ(InstallationDetail::scopeText(scope), text);
}

TEST(InstallationDetail, OtherInstallationsShowTwelveAndCountAll) {
  const auto main = installation("node", {{"/opt/homebrew/bin/node", 0}}, true);
  std::vector<Installation> all = {main};
  // Fifteen other node copies: i 0 is off PATH, i 1 has no version, and the rest sit at PATH
  // #(i+1) with version 1.i.
  for (int i = 0; i < 15; ++i) {
    all.push_back(
        installation("node",
                     {{"/other/" + std::to_string(i) + "/node",
                       i == 0 ? std::optional<int>() : std::optional<int>(i)}},
                     false, OwnerKind::nvm,
                     i == 1 ? std::nullopt : std::optional<std::string>("1." + std::to_string(i))));
  }
  all.push_back(installation("git", {{"/opt/homebrew/bin/git", 0}}, true));
  {
    DetailOf d;
    d.show(main, snapshot(all));
    auto* card = shown<Card>(d.detail.get(), "detailOthers");
    ASSERT_TRUE(card);
    // The title counts all fifteen, though only twelve rows show.
    EXPECT_EQ(ss(card->titleLabel()->text()), "Other Node.js installations (15)");
    const auto versions = allShown<QLabel>(card, "otherVersion");
    EXPECT_EQ(versions.size(), 12u);
    EXPECT_EQ(ss(versions[1]->text()), "unknown");
    const auto positions = allShown<QLabel>(card, "otherPosition");
    EXPECT_EQ(ss(positions[0]->text()), "off PATH");
    EXPECT_EQ(ss(positions[2]->text()), "PATH #3");
    EXPECT_EQ(ss(allShown<QLabel>(card, "otherOwner")[0]->text()), "nvm");
  }
  {
    DetailOf d;
    const auto git = all.back();
    d.show(git, snapshot(all));
    // git has no other copies, so the card is absent.
    EXPECT_FALSE(shown(d.detail.get(), "detailOthers"));
  }
  // "Show" moves the selection; the screen's pane follows it.
  Quiet w;
  w.model->setSnapshot(snapshot(all));
  w.model->setSelectedInstallationID(main.id);
  auto* screen = w.open<InstalledScreen>(AppSection::installed);
  // The third Show button belongs to the copy at /other/2, which is all[3], so the detail shows
  // version 1.2.
  allShown<QPushButton>(screen, "otherShow")[2]->click();
  EXPECT_EQ(w.model->selectedInstallationID(), all[3].id);
  EXPECT_EQ(shownText(screen, "detailTitle"), "Node.js 1.2");
}

}  // namespace
}  // namespace benchloft::testing

#include "OverviewInstalledTest.moc"
