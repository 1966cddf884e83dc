/*
 * Builds the Installed screen: a context picker, a filter row over two stacked lists
 * (installations and manager packages) and a detail pane for the selected installation.
 * showSnapshot is the central refresh: it picks the app or terminal snapshot, reloads the
 * installations model, refills the packages list only when it is shown, reapplies the filter,
 * starts a background search for package install targets and rebuilds the detail. The selected id
 * lives in the app model. View clicks write it there and syncSelection writes it back into the
 * view. syncing_ is raised around the screen's own model and filter changes so those changes never
 * overwrite the stored id.
 */
#include "UI/Inventory/InstalledScreen.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "Desktop/DesktopServices.h"
#include "UI/Inventory/InstallationDetail.h"
#include "UI/Inventory/InstalledDelegates.h"
#include "UI/Inventory/PackageInstallSheet.h"

namespace benchloft {

using Theme::TextStyle;

QWidget* makeInstalledScreen(const ScreenContext& context, QWidget* parent) {
  return new InstalledScreen(context, parent);
}

InstalledScreen::InstalledScreen(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Installed"), QString(), parent),
      context_(context),
      model_(context.model) {
  // The order matters: wire connects widgets made by the two build steps, and showSnapshot needs
  // the models, filters, body_ and detail_ to exist already.
  buildContextPicker();
  buildBody();
  wire();
  updatePicker();
  showSnapshot();
}

// "This app" / "Terminal": shown only while a terminal snapshot exists.
void InstalledScreen::buildContextPicker() {
  picker_ = new QWidget(this);
  picker_->setObjectName(QStringLiteral("contextPicker"));
  picker_->setAccessibleName(QStringLiteral("Context"));
  picker_->setToolTip(QStringLiteral("Which PATH the results are resolved against"));
  picker_->setFixedWidth(190);
  auto* pickerRow = new QHBoxLayout(picker_);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(0);
  // An exclusive group unchecks one button when the other is checked, so exactly one toggled(true)
  // reaches the lambdas below per change.
  auto* group = new QButtonGroup(picker_);
  group->setExclusive(true);
  thisApp_ = new QToolButton(picker_);
  terminal_ = new QToolButton(picker_);
  const std::pair<QToolButton*, const char*> choices[] = {{thisApp_, "This app"},
                                                          {terminal_, "Terminal"}};
  for (const auto& [button, text] : choices) {
    button->setText(QString::fromUtf8(text));
    button->setAccessibleName(QStringLiteral("Context: ") + button->text());
    button->setToolTip(picker_->toolTip());
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    pickerRow->addWidget(button);
  }
  thisApp_->setObjectName(QStringLiteral("contextThisApp"));
  terminal_->setObjectName(QStringLiteral("contextTerminal"));
  // A starting state only; updatePicker at the end of construction sets both buttons from
  // useTerminal_.
  thisApp_->setChecked(true);
  actions()->addWidget(picker_);
  // The context follows the buttons' state, however they were checked (pointer, keys, a screen
  // reader's toggle); updatePicker checks them quietly.
  connect(thisApp_, &QToolButton::toggled, this, [this](bool on) {
    // The untoggle of the released button and a re-check of the current context both return early,
    // so showSnapshot runs once per real change of context.
    if (!on || !useTerminal_) return;
    useTerminal_ = false;
    showSnapshot();
  });
  connect(terminal_, &QToolButton::toggled, this, [this](bool on) {
    if (!on || useTerminal_) return;
    useTerminal_ = true;
    showSnapshot();
  });
}

// The scanning placeholder, then the lists beside the detail of the selected installation.
void InstalledScreen::buildBody() {
  // Page 0 is the scanning placeholder and page 1 the split; showSnapshot switches to page 1 only
  // once a snapshot exists.
  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("installedBody"));
  content()->addWidget(body_, 1);
  auto* scanning = new EmptyState("terminal", QStringLiteral("Scanning…"),
                                  QStringLiteral("Reading PATH and known manager folders."), body_);
  scanning->setObjectName(QStringLiteral("installedScanning"));
  body_->addWidget(scanning);

  auto* split = new QSplitter(Qt::Horizontal, body_);
  split->setObjectName(QStringLiteral("installedSplit"));
  // With collapsing off, neither pane can be dragged away; the minimum widths (320 left, 380
  // right) bound the splitter instead.
  split->setChildrenCollapsible(false);
  body_->addWidget(split);
  QWidget* left = buildLists(split);
  auto* right = new QWidget(split);
  right->setObjectName(QStringLiteral("detailPane"));
  right->setMinimumWidth(380);
  detail_ = new QVBoxLayout(right);
  detail_->setContentsMargins(0, 0, 0, 0);
  split->addWidget(left);
  split->addWidget(right);
  // Extra width goes to the detail pane; the 380/600 sizes are only the starting split.
  split->setStretchFactor(1, 1);
  split->setSizes({380, 600});
}

// The filter row and the two lists (installations, manager packages) with their empty hints.
QWidget* InstalledScreen::buildLists(QWidget* parent) {
  auto* left = new QWidget(parent);
  left->setObjectName(QStringLiteral("installedLists"));
  left->setMinimumWidth(320);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->setSpacing(0);
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(10, 10, 10, 10);
  toolbar->setSpacing(8);
  filter_ = new QLineEdit(left);
  filter_->setObjectName(QStringLiteral("installedFilter"));
  filter_->setPlaceholderText(QStringLiteral("Filter"));
  filter_->setAccessibleName(QStringLiteral("Filter installations"));
  filter_->setClearButtonEnabled(true);
  toolbar->addWidget(filter_, 1);
  onlyOnPath_ = new QCheckBox(QStringLiteral("On PATH only"), left);
  onlyOnPath_->setObjectName(QStringLiteral("onPathOnly"));
  onlyOnPath_->setAccessibleName(onlyOnPath_->text());
  onlyOnPath_->setChecked(true);
  toolbar->addWidget(onlyOnPath_);
  showPackages_ = new QCheckBox(QStringLiteral("Packages"), left);
  showPackages_->setObjectName(QStringLiteral("showPackages"));
  showPackages_->setAccessibleName(showPackages_->text());
  showPackages_->setToolTip(QStringLiteral("Show packages installed through managers"));
  toolbar->addWidget(showPackages_);
  leftColumn->addLayout(toolbar);

  // Page 0 holds the installations, page 1 the packages; the Packages checkbox switches between
  // them in wire.
  lists_ = new QStackedWidget(left);
  leftColumn->addWidget(lists_, 1);

  auto* installationsPage = new QWidget(lists_);
  auto* installationsColumn = new QVBoxLayout(installationsPage);
  installationsColumn->setContentsMargins(0, 0, 0, 0);
  installations_ = new InstallationsModel(this);
  installationsFilter_ = new InstallationsFilter(installations_, this);
  installationsView_ =
      makeSectionedList("installationsList", QStringLiteral("Installations"), installationsFilter_,
                        makeInstallationDelegate(this), installationsPage);
  // One row at a time, because the app model keeps a single selected id and the selection handler
  // reads only the first selected index.
  installationsView_->setSelectionMode(QAbstractItemView::SingleSelection);
  installationsColumn->addWidget(installationsView_, 1);
  noMatch_ = makeText(QStringLiteral("No installation matches. Turn off “On PATH only” to include "
                                     "tools that are installed but not reachable by name."),
                      TextStyle::body, true, installationsPage);
  noMatch_->setObjectName(QStringLiteral("noInstallationMatches"));
  noMatch_->setContentsMargins(14, 0, 14, 14);
  installationsColumn->addWidget(noMatch_);
  lists_->addWidget(installationsPage);

  auto* packagesPage = new QWidget(lists_);
  auto* packagesColumn = new QVBoxLayout(packagesPage);
  packagesColumn->setContentsMargins(0, 0, 0, 0);
  auto* packagesHeader = new QHBoxLayout;
  packagesHeader->setContentsMargins(14, 4, 10, 8);
  packagesHeader->setSpacing(10);
  auto* packagesNote = makeText(
      QStringLiteral("Gems, crates, Go programs and global packages can be installed and removed "
                     "here. Homebrew and npm packages are added from Discover."),
      TextStyle::callout, true, packagesPage);
  packagesNote->setObjectName(QStringLiteral("packagesNote"));
  packagesHeader->addWidget(packagesNote, 1);
  install_ = new QPushButton(QStringLiteral("Install package…"), packagesPage);
  install_->setObjectName(QStringLiteral("installPackage"));
  install_->setAccessibleName(install_->text());
  // Stays disabled until findTargets has found at least one install target.
  install_->setEnabled(false);
  packagesHeader->addWidget(install_, 0, Qt::AlignTop);
  packagesColumn->addLayout(packagesHeader);
  packages_ = new PackagesModel(this);
  packagesFilter_ = new PackagesFilter(packages_, this);
  packagesView_ = makeSectionedList("packagesList", QStringLiteral("Packages"), packagesFilter_,
                                    makePackageDelegate(this), packagesPage);
  // Package rows are never selected; their actions come from the context menu requested below.
  packagesView_->setSelectionMode(QAbstractItemView::NoSelection);
  packagesView_->setContextMenuPolicy(Qt::CustomContextMenu);
  packagesColumn->addWidget(packagesView_, 1);
  noPackages_ =
      makeText(QStringLiteral("No manager packages found."), TextStyle::body, true, packagesPage);
  noPackages_->setObjectName(QStringLiteral("noPackages"));
  noPackages_->setContentsMargins(14, 0, 14, 14);
  packagesColumn->addWidget(noPackages_);
  lists_->addWidget(packagesPage);
  return left;
}

void InstalledScreen::wire() {
  // Every keystroke and every toggle refilters both lists and refreshes the empty hints.
  connect(filter_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
  connect(onlyOnPath_, &QCheckBox::toggled, this, [this] { applyFilter(); });
  connect(showPackages_, &QCheckBox::toggled, this, [this](bool on) {
    // The packages list is filled on its first showing; applyFilter then runs so the hints count
    // the filled list.
    if (on && !packagesFilled_) {
      fillPackages();
      applyFilter();
    }
    lists_->setCurrentIndex(on ? 1 : 0);
  });
  connect(install_, &QPushButton::clicked, this, [this] { openInstallSheet(); });
  connect(installationsView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] {
            // Selection changes made by the screen itself (model resets, refiltering,
            // syncSelection) are ignored, so they never clear or replace the stored id.
            if (syncing_) return;
            const QModelIndexList chosen = installationsView_->selectionModel()->selectedIndexes();
            if (chosen.isEmpty()) {
              model_.setSelectedInstallationID(std::nullopt);
              return;
            }
            model_.setSelectedInstallationID(
                ss(chosen.front().data(InstallationsModel::IDRole).toString()));
          });
  connect(packagesView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = packagesFilter_->mapToSource(packagesView_->indexAt(at));
    if (const ManagedPackage* package = packages_->package(index)) {
      packageMenu(*package)->popup(packagesView_->viewport()->mapToGlobal(at));
    }
  });
  connect(&model_, &AppModel::snapshotChanged, this, [this] {
    // In the terminal context the list comes from the terminal snapshot, which this signal does
    // not change, so the list is not reset.
    if (useTerminal_ && model_.terminalSnapshot()) {
      showDetail();  // the selection may live in the app snapshot
      return;
    }
    showSnapshot();
  });
  connect(&model_, &AppModel::terminalSnapshotChanged, this, [this] {
    // The picker appears or hides with the terminal snapshot; only in the terminal context does
    // the list itself depend on it.
    updatePicker();
    if (useTerminal_) {
      showSnapshot();
    } else {
      showDetail();
    }
  });
  connect(&model_, &AppModel::selectedInstallationIDChanged, this, [this] {
    syncSelection();
    showDetail();
  });
}

const InventorySnapshot* InstalledScreen::shownSnapshot() const {
  // A terminal context with no terminal snapshot falls back to the app snapshot; with neither
  // snapshot the result is null and the scanning placeholder shows.
  if (useTerminal_ && model_.terminalSnapshot()) return &*model_.terminalSnapshot();
  return model_.snapshot() ? &*model_.snapshot() : nullptr;
}

void InstalledScreen::updatePicker() {
  picker_->setVisible(model_.terminalSnapshot().has_value());
  // Blocking both buttons keeps their toggled signals silent, so setting them here never re-enters
  // showSnapshot.
  const QSignalBlocker quietThisApp(thisApp_), quietTerminal(terminal_);
  thisApp_->setChecked(!useTerminal_);
  terminal_->setChecked(useTerminal_);
}

void InstalledScreen::showSnapshot() {
  const InventorySnapshot* shown = shownSnapshot();
  setSubtitle(qs(InstalledRules::subtitle(shown)));
  body_->setCurrentIndex(shown ? 1 : 0);
  // Any selection signal raised while rows are replaced is ignored, so the stored id survives the
  // reset; applyFilter's syncSelection selects it again.
  syncing_ = true;
  installations_->setSnapshot(shown, model_.layout());
  syncing_ = false;
  // The packages list is filled when it is shown: most visits never show it.
  packagesFilled_ = false;
  if (showPackages_->isChecked()) fillPackages();
  applyFilter();
  // Install targets depend on the snapshot's tools, so the search restarts with each new snapshot.
  findTargets();
  showDetail();
}

void InstalledScreen::fillPackages() {
  // Already filled for this snapshot: a second call would only reset the model again.
  if (packagesFilled_) return;
  syncing_ = true;
  packages_->setSnapshot(shownSnapshot(), model_.layout());
  syncing_ = false;
  packagesFilled_ = true;
}

void InstalledScreen::applyFilter() {
  // Refiltering can drop or restore the selected row; syncing_ keeps that from reaching the app
  // model.
  syncing_ = true;
  installationsFilter_->setFilter(filter_->text(), onlyOnPath_->isChecked());
  packagesFilter_->setFilter(filter_->text());
  syncing_ = false;
  const int installations = installationsFilter_->visibleCount();
  const InventorySnapshot* shown = shownSnapshot();
  // Until the packages list is filled, its count comes from the same rule it filters by.
  const int packages =
      packagesFilled_ ? packagesFilter_->visibleCount()
      : shown         ? static_cast<int>(InstalledRules::packages(*shown, filter_->text()).size())
                      : 0;
  noMatch_->setVisible(installations == 0);
  noPackages_->setVisible(packages == 0);
  // Example: filter "node" with On PATH only leaves 0 installations; countFor then counts with the
  // toggle off, say 2, so the hint can name that toggle.
  if (installations == 0 || packages == 0) {
    // Only an empty list asks what the other toggles would show.
    InstalledRules::OtherMatches other;
    other.installations = installations;
    other.packages = packages;
    // The extra count is taken only when the list is empty under On PATH only; with the toggle
    // already off, the current count is the off-PATH count.
    other.installationsOffPath = onlyOnPath_->isChecked() && installations == 0
                                     ? installationsFilter_->countFor(filter_->text(), false)
                                     : installations;
    noMatch_->setText(
        InstalledRules::emptyHint(false, onlyOnPath_->isChecked(), filter_->text(), other));
    noPackages_->setText(
        InstalledRules::emptyHint(true, onlyOnPath_->isChecked(), filter_->text(), other));
  }
  // The stored id's row may have just been hidden or shown again by the filter.
  syncSelection();
}

void InstalledScreen::syncSelection() {
  syncing_ = true;
  QItemSelectionModel* selection = installationsView_->selectionModel();
  const auto& id = model_.selectedInstallationID();
  const QModelIndex row =
      id ? installationsFilter_->mapFromSource(installations_->indexOf(*id)) : QModelIndex();
  if (row.isValid()) {
    // Skips rows already selected, so repeated syncs do not schedule repeated scrolls.
    if (!selection->isSelected(row)) {
      selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
      // Scrolled once the list has its size: a screen made for a selection is laid out later.
      QTimer::singleShot(0, installationsView_,
                         [view = installationsView_, keep = QPersistentModelIndex(row)] {
                           // The persistent index follows the row through later changes; if the
                           // row is gone before the timer fires, nothing scrolls.
                           if (keep.isValid()) view->scrollTo(keep);
                         });
    }
  } else {
    // Clearing under syncing_ keeps the stored id, so a selection hidden by the filter comes back
    // when the filter widens.
    selection->clear();
  }
  syncing_ = false;
}

void InstalledScreen::showDetail() {
  // The detail is rebuilt from scratch on every call, never updated in place.
  clearLayout(detail_);
  const InventorySnapshot* shown = shownSnapshot();
  const auto& id = model_.selectedInstallationID();
  std::optional<Installation> found;
  if (id && shown) {
    for (const auto& installation : shown->installations) {
      if (installation.id == *id) {
        found = installation;
        break;
      }
    }
    // An id not found in the shown snapshot, such as one chosen in the other context, is asked of
    // the app model instead.
    if (!found) found = model_.installation(*id);
  }
  // A detail needs both an installation and a shown snapshot; otherwise the placeholder explains
  // what a selection would show.
  if (found && shown) {
    detail_->addWidget(new InstallationDetail(model_, *found, *shown, this));
    return;
  }
  auto* empty = new EmptyState(
      "sidebar.right", QStringLiteral("Select an installation"),
      QStringLiteral("You will see its version, both paths, architecture, who installed it and "
                     "why it does or does not take precedence."),
      this);
  empty->setObjectName(QStringLiteral("selectInstallation"));
  detail_->addWidget(empty);
}

void InstalledScreen::findTargets() {
  const InventorySnapshot* shown = shownSnapshot();
  // Dropping the old targets and stopping the running search leaves the button disabled until the
  // new search reports.
  targets_.reset();
  if (finding_) finding_->request_stop();
  finding_.reset();
  // Each search gets a number; a result whose number is no longer the newest is dropped at the
  // callback.
  const std::uint64_t run = ++targetsRun_;
  if (shown) {
    // Kept so the install sheet gets the same tools the targets were found for.
    tools_ = LanguagePackageAdapter::Tools(shown);
    // Finding the targets looks into the managers' folders: off the GUI thread. Only the
    // newest search counts.
    finding_ = runForScreen(
        model_, this,
        [adapter = model_.services().languages, tools = tools_](std::stop_token) {
          return adapter.targets(tools);
        },
        [this, run](std::vector<LanguagePackageAdapter::Target> targets) {
          if (run != targetsRun_) return;
          targets_ = std::move(targets);
          finding_.reset();
          updateInstallButton();
        });
  }
  // Runs at once as well, so the button reflects the cleared targets while the search is under way
  // or when there is no snapshot.
  updateInstallButton();
}

void InstalledScreen::updateInstallButton() {
  // "none" holds only after a finished search found nothing; during a search targets_ is empty, so
  // the button is disabled with the general tooltip.
  const bool none = targets_ && targets_->empty();
  install_->setEnabled(targets_ && !targets_->empty());
  install_->setToolTip(
      none ? QStringLiteral("No Ruby (rbenv, mise, asdf), Composer, pipx, uv, cargo, Go, pnpm or "
                            "Bun was found")
           : QStringLiteral("Install a gem, a crate, a Go program or a global package"));
}

void InstalledScreen::removePackage(const ManagedPackage& package) {
  const InventorySnapshot* shown = shownSnapshot();
  const LanguagePackageAdapter::Tools tools(shown);
  (void)model_.review([adapter = model_.services().languages, package, tools](std::stop_token) {
    return adapter.planRemove(package, tools);
  });
}

QMenu* InstalledScreen::packageMenu(const ManagedPackage& package) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("packageMenu"));
  // Each right-click makes a new menu; deleting it on close keeps them from piling up under the
  // screen.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Remove is offered only for package kinds the adapter can remove; Show in Finder is always
  // offered.
  if (LanguagePackageAdapter::canRemove(package.kind)) {
    QAction* remove = menu->addAction(captionText("Remove " + package.name + "…"));
    remove->setObjectName(QStringLiteral("removePackage"));
    // The package is captured as a copy, so a refill of the packages model before the click cannot
    // leave the action pointing at a replaced row.
    connect(remove, &QAction::triggered, this, [this, package] { removePackage(package); });
  }
  QAction* reveal = menu->addAction(QStringLiteral("Show in Finder"));
  reveal->setObjectName(QStringLiteral("showInFinder"));
  // Reveal, never open: the prefix comes from a scan and could name a file, and opening a file
  // on Linux can run it.
  DesktopServices* desktop = &context_.desktop;
  // Copied so the action's lambda holds no reference to the package after this method returns.
  const std::string prefix = package.prefix;
  connect(reveal, &QAction::triggered, this, [desktop, prefix] { desktop->reveal(prefix); });
  return menu;
}

void InstalledScreen::openInstallSheet() {
  // Nothing opens without targets, and a second sheet is not opened while sheet_ is set.
  if (!targets_ || targets_->empty() || sheet_) return;
  // The sheet gets the targets and tools_ from the same finished search, parented to the window.
  sheet_ = new PackageInstallSheet(model_, *targets_, tools_, window());
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->open();
}

}  // namespace benchloft
