/*
 * Lists the install catalog grouped by category and shows, for the chosen entry, its state on this
 * machine, how it is distributed and one card per install recipe. The list model flattens the
 * catalog into header and entry rows and keeps an installed flag per entry from the latest
 * snapshot; the delegate paints both kinds. The chosen entry lives in the view itself, and each
 * selection, scan or check result rebuilds the whole detail pane. Homebrew, npm and Python cards
 * each build a planner closure for AppModel's review; guided recipes list steps and let the user
 * re-scan.
 */
#include "UI/Updates/DiscoverView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "App/AppModel.h"
#include "App/Continuation.h"
#include "App/ScreenWork.h"
#include "Core/Text.h"
#include "Core/Versioning.h"
#include "Desktop/DesktopServices.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/Prompts.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// Inset of row text and check mark from the row edges, in pixels.
constexpr int kMargin = 10;
// Opened by the "Install Homebrew" link when no Homebrew prefix was found.
constexpr std::string_view kHomebrewSite = "https://brew.sh/";

// True only for an existing regular file this process may execute; a directory with the execute
// bit fails the S_ISREG test.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Blanks and tabs only: a line break typed into the field stays and the planner refuses it.
std::string trimBlanks(std::string_view text) {
  // Example: "  requests \t" becomes "requests"; text of blanks and tabs only becomes empty.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Callout-styled text used for the notes inside the cards.
QLabel* calloutNote(const QString& text, QWidget* parent) {
  return makeText(text, TextStyle::callout, true, parent);
}

}  // namespace

// --- list model ---

const std::vector<std::string>& DiscoverListModel::categories() {
  // Fixed order of the list's sections; entries whose category is not listed here never appear in
  // the list.
  static const std::vector<std::string> names = {"Runtime", "AI CLI", "AI app", "Packages",
                                                 "Manager", "Tool",   "Service"};
  return names;
}

DiscoverListModel::DiscoverListModel(QObject* parent) : QAbstractListModel(parent) {
  // Builds the rows once: for each category in order, a header row followed by that category's
  // entries in catalog order; a category without entries gets no header.
  for (const auto& category : categories()) {
    bool headed = false;
    for (const auto& entry : DiscoverCatalog::entries()) {
      if (entry.category != category) continue;
      if (!headed) {
        rows_.push_back(Row{nullptr, qs(category), false});
        headed = true;
      }
      // Rows point into the catalog's entry list; installed stays false until setSnapshot runs.
      rows_.push_back(Row{&entry, {}, false});
    }
  }
}

// Only entry rows get an installed flag; header rows have a null entry and are skipped.
void DiscoverListModel::setSnapshot(const InventorySnapshot* snapshot) {
  for (auto& row : rows_) {
    if (row.entry) row.installed = DiscoverCatalog::status(*row.entry, snapshot).has_value();
  }
  // The row set is fixed after construction, so one dataChanged over all rows repaints every mark.
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

int DiscoverListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Header rows have no entry and never match.
std::optional<int> DiscoverListModel::rowOf(const std::string& entryID) const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].entry && rows_[row].entry->id == entryID) return static_cast<int>(row);
  }
  return std::nullopt;
}

QVariant DiscoverListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  // Header rows answer only their category, as display and accessible text, and true for
  // IsHeaderRole.
  if (!row.entry) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.header;
    if (role == IsHeaderRole) return true;
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return qs(row.entry->name);
    case Qt::AccessibleTextRole:
      return qs(row.entry->name) + (row.installed ? QStringLiteral(", Installed") : QString());
    // Tooltip and SummaryRole both give the entry's summary.
    case Qt::ToolTipRole:
    case SummaryRole:
      return qs(row.entry->summary);
    case IsHeaderRole:
      return false;
    case EntryIDRole:
      return qs(row.entry->id);
    case InstalledRole:
      return row.installed;
    default:
      return {};
  }
}

Qt::ItemFlags DiscoverListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Headers are enabled but not selectable, so clicking one never changes the selection or the
  // detail.
  if (index.data(IsHeaderRole).toBool()) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --- delegate ---

QSize DiscoverRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Headers are a fixed 28 px; entry rows use the 7 + name + 1 + summary + 7 layout of paint(),
  // e.g. line heights 16 and 13 give 44.
  if (index.data(DiscoverListModel::IsHeaderRole).toBool()) return {200, 28};
  const int name = QFontMetrics(Theme::font(TextStyle::body)).height();
  const int summary = QFontMetrics(Theme::font(TextStyle::caption)).height();
  return {200, 14 + name + 1 + summary};
}

void DiscoverRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  if (index.data(DiscoverListModel::IsHeaderRole).toBool()) {
    ListPainting::paintHeader(painter, option, index.data().toString());
    return;
  }
  ListPainting::paintRowBackground(painter, option);
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  int right = option.rect.right() - kMargin;
  // The mark takes 16 px at the right end and the text area ends 8 px before it; without a mark
  // the text runs to the right margin.
  if (index.data(DiscoverListModel::InstalledRole).toBool()) {
    const int side = 16;
    const QRect mark(right - side + 1, option.rect.center().y() - side / 2, side, side);
    painter->drawPixmap(mark,
                        symbolPixmap("checkmark.circle.fill",
                                     selected ? option.palette.color(QPalette::HighlightedText)
                                              : Theme::color(StateColor::green),
                                     side));
    right = mark.left() - 8;
  }
  const int x = option.rect.left() + kMargin;
  // At least 10 px so elidedText always gets a positive width on narrow rows.
  const int width = std::max(10, right - x);
  const QFont nameFont = Theme::font(TextStyle::body);
  const QFont summaryFont = Theme::font(TextStyle::caption);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics summaryMetrics(summaryFont);
  painter->save();
  int y = option.rect.top() + 7;
  painter->setFont(nameFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : option.palette.color(QPalette::Text));
  painter->drawText(QRect(x, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
  y += nameMetrics.height() + 1;
  painter->setFont(summaryFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : Theme::secondaryText());
  painter->drawText(QRect(x, y, width, summaryMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    summaryMetrics.elidedText(index.data(DiscoverListModel::SummaryRole).toString(),
                                              Qt::ElideRight, width));
  painter->restore();
}

// --- page ---

DiscoverView::DiscoverView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Discover"),
           QStringLiteral("Verified ways to install each tool. You review the plan before "
                          "anything runs."),
           parent),
      context_(context),
      model_(context.model) {
  // Preselects the first catalog entry by id, not the first row, which is a header.
  const auto& entries = DiscoverCatalog::entries();
  if (!entries.empty()) selected_ = entries.front().id;

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("discoverSplit"));
  split->setChildrenCollapsible(false);
  list_ = new DiscoverListModel(this);
  view_ = new QListView(split);
  view_->setObjectName(QStringLiteral("catalogList"));
  view_->setAccessibleName(QStringLiteral("Catalog"));
  view_->setModel(list_);
  view_->setItemDelegate(new DiscoverRowDelegate(view_));
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setMouseTracking(true);
  // Scrolls by pixels rather than by row; rows come in two heights.
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setMinimumWidth(280);
  // After each updateDetail the stack holds one page: the empty state or the chosen entry's scroll
  // area.
  right_ = new QStackedWidget(split);
  right_->setObjectName(QStringLiteral("discoverDetailPane"));
  right_->setMinimumWidth(400);
  split->addWidget(view_);
  split->addWidget(right_);
  split->setStretchFactor(1, 1);
  split->setSizes({320, 640});
  content()->addWidget(split, 1);

  // A click goes through select(), which clears a stale check message and rebuilds the detail.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Skips the selection changes caused by syncListSelection.
    if (syncing_) return;
    const QModelIndexList rows = view_->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return;
    select(ss(rows.front().data(DiscoverListModel::EntryIDRole).toString()));
  });
  // A new scan refreshes the installed marks and the detail, including its status card.
  connect(&model_, &AppModel::snapshotChanged, this, [this] {
    list_->setSnapshot(model_.snapshot() ? &*model_.snapshot() : nullptr);
    updateDetail();
  });
  // Same order at start: marks, highlight, detail.
  list_->setSnapshot(model_.snapshot() ? &*model_.snapshot() : nullptr);
  syncListSelection();
  updateDetail();
}

void DiscoverView::syncListSelection() {
  syncing_ = true;
  // With no selection, or an entry whose category has no row, the highlight is cleared while the
  // current index stays.
  const auto row = selected_ ? list_->rowOf(*selected_) : std::nullopt;
  if (row) {
    view_->selectionModel()->setCurrentIndex(list_->index(*row),
                                             QItemSelectionModel::ClearAndSelect);
  } else {
    view_->selectionModel()->clearSelection();
  }
  syncing_ = false;
}

void DiscoverView::select(const std::optional<std::string>& entryID) {
  // Any change of the selection forgets the last "Check again" result; the Python inputs stay.
  if (entryID != selected_) checkMessage_.reset();
  selected_ = entryID;
  // Moves the highlight to the new entry before the detail is rebuilt.
  syncListSelection();
  updateDetail();
}

// Drops two levels from the active node's resolved path: "/opt/node/bin/node" gives "/opt/node".
// Nothing without a snapshot or an active node.
std::optional<std::string> DiscoverView::nodePrefix(const InventorySnapshot* snapshot) {
  if (!snapshot) return std::nullopt;
  const auto node = snapshot->active("node");
  if (!node) return std::nullopt;
  return std::filesystem::path(node->resolvedPath).parent_path().parent_path().string();
}

// The first visible path of the active uv; nothing without a snapshot, an active uv or any visible
// path.
std::optional<std::string> DiscoverView::uvPath(const InventorySnapshot* snapshot) {
  if (!snapshot) return std::nullopt;
  const auto uv = snapshot->active("uv");
  if (!uv || uv->visiblePaths.empty()) return std::nullopt;
  return uv->visiblePaths.front().path;
}

// Prefers the active installation of the entry's tool, else the first listed one; entries without
// a tool id never have one.
std::optional<std::string> DiscoverView::installationFor(const CatalogEntry& entry,
                                                         const InventorySnapshot* snapshot) {
  if (!entry.toolID || !snapshot) return std::nullopt;
  if (const auto active = snapshot->active(*entry.toolID)) return active->id;
  const auto all = snapshot->installationsOf(*entry.toolID);
  if (all.empty()) return std::nullopt;
  return all.front().id;
}

std::string DiscoverView::checkMessageFor(const CatalogEntry& entry,
                                          const std::optional<std::string>& status) {
  // With a status the message names it; otherwise it lists the executables looked for, e.g. {"a",
  // "b"} becomes "`a` or `b`".
  if (status) return "Found: " + entry.name + " is now available (" + *status + ").";
  std::string names;
  for (const auto& executable : entry.verifyExecutables) {
    if (!names.empty()) names += " or ";
    names += "`" + executable + "`";
  }
  return "Not found yet. Benchloft looked for " + names +
         " on PATH and in known manager folders. If you just installed it, open a new terminal "
         "so its PATH change applies, then check again.";
}

Planner DiscoverView::npmPlanner(const AppServices& services, std::string package,
                                 std::string prefix) {
  // The planner captures the services, package and prefix by value, so a re-plan runs with the
  // same inputs.
  return [npm = services.npm, runner = services.runner, package = std::move(package),
          prefix = std::move(prefix)](
             std::stop_token stop) -> std::expected<OperationPlan, CheckFailure> {
    // Runs npm's outdated query on the prefix first; its failure becomes the planner's failure and
    // nothing else runs.
    if (auto outdated = npm.outdated(prefix, stop); !outdated) {
      return std::unexpected(outdated.error());
    }
    // Asks npm for the package's published version, with a timeout of 30 and output capped at
    // 256,000 bytes.
    Command view;
    view.executable = prefix + "/bin/npm";
    view.arguments = {"view", package, "version"};
    view.timeout = 30;
    view.maxOutputBytes = 256'000;
    const CommandResult result = runner->run(view, stop);
    // Plans only with a parsed version; a non-zero exit or unparsable output falls through to a
    // failure carrying the command's failure summary.
    if (result.exitStatus() == 0) {
      if (const auto version = Version::parse(result.stdoutText)) {
        return npm.planInstall(prefix, package, version->description(), std::nullopt);
      }
    }
    return std::unexpected(CheckFailure{"npm could not report the current version of " + package +
                                        ": " + result.failureSummary()});
  };
}

Planner DiscoverView::pythonPlanner(const AppServices& services, const std::string& packageText,
                                    std::string environment, std::optional<std::string> uv) {
  // Splits at the first "==": "requests==2.32.3" gives name "requests" and version "2.32.3"; text
  // without "==" is all name with no version; a second "==" and what follows are left out of the
  // version.
  const std::string trimmed = trimBlanks(packageText);
  std::string name = trimmed;
  std::optional<std::string> version;
  if (const auto split = trimmed.find("=="); split != std::string::npos) {
    name = trimmed.substr(0, split);
    const std::string rest = trimmed.substr(split + 2);
    version = rest.substr(0, rest.find("=="));
  }
  // The stop token is unused; planning is left entirely to the Python service.
  return [python = services.python, name, version, environment = std::move(environment),
          uv = std::move(uv)](std::stop_token) {
    return python.planInstall(environment, name, version, uv);
  };
}

// Hands AppModel a planner holding its own prefix, token and cask flag, captured by value.
void DiscoverView::reviewBrew(std::string prefix, std::string token, bool cask) {
  (void)model_.review(
      [brew = model_.services().brew, prefix = std::move(prefix), token = std::move(token),
       cask](std::stop_token stop) { return brew.planInstall(prefix, token, cask, stop); });
}

void DiscoverView::checkAgain(const CatalogEntry& entry) {
  // The view may be gone when the refresh ends; the QPointer turns the callback into a no-op then.
  QPointer<DiscoverView> self(this);
  const std::string id = entry.id;
  // After the refresh the entry is looked up again by id, not through the reference passed in.
  afterForScreen(model_, this, model_.refreshInventory(), [self, id] {
    const CatalogEntry* found = DiscoverCatalog::entry(id);
    if (!self || !found) return;
    const auto& snapshot = self->model_.snapshot();
    // The message stays until the selection changes (see select) and is drawn as the last card of
    // the detail.
    self->checkMessage_ =
        checkMessageFor(*found, DiscoverCatalog::status(*found, snapshot ? &*snapshot : nullptr));
    self->updateDetail();
  });
}

void DiscoverView::updateDetail() {
  // Keep the typing place when a scan redraws the detail under the user's hands.
  QString focused;
  int cursor = 0;
  // Only a line edit inside the detail pane counts; its object name is how the rebuilt copy is
  // found again.
  if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()); edit && right_->isAncestorOf(edit)) {
    focused = edit->objectName();
    cursor = edit->cursorPosition();
  }
  // Clears every page; hiding first keeps the old page off screen until deleteLater removes it,
  // and deferring matters when a button on that page started the rebuild.
  while (right_->count() > 0) {
    QWidget* old = right_->widget(0);
    right_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  const CatalogEntry* entry = DiscoverCatalog::entry(selected_.value_or(""));
  // Without a catalog entry for the selection, only the empty state is shown.
  if (!entry) {
    right_->addWidget(
        new EmptyState("magnifyingglass", QStringLiteral("Select a tool"), QString(), right_));
    return;
  }
  const auto& snapshot = model_.snapshot();
  const auto status = DiscoverCatalog::status(*entry, snapshot ? &*snapshot : nullptr);
  auto* scroll = new ContentScroll(right_);
  scroll->setObjectName(QStringLiteral("discoverDetail"));
  scroll->setAccessibleName(qs(entry->name));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setWidget(detail(*entry, status));
  right_->addWidget(scroll);
  // Restores focus and cursor to the field with the same object name, so a rescan doesn't
  // interrupt typing.
  if (!focused.isEmpty()) {
    if (auto* edit = scroll->findChild<QLineEdit*>(focused)) {
      edit->setFocus();
      edit->setCursorPosition(cursor);
    }
  }
}

QWidget* DiscoverView::detail(const CatalogEntry& entry, const std::optional<std::string>& status) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignTop);

  auto* heading = new QHBoxLayout;
  heading->setSpacing(10);
  auto* name = new QLabel(qs(entry.name), box);
  name->setObjectName(QStringLiteral("entryName"));
  name->setTextFormat(Qt::PlainText);
  Theme::style(name, TextStyle::title2);
  heading->addWidget(name);
  auto* category = new Badge(qs(entry.category), "", StateColor::brand, box);
  category->setObjectName(QStringLiteral("entryCategory"));
  heading->addWidget(category);
  heading->addStretch(1);
  column->addLayout(heading);
  column->addWidget(makeText(qs(entry.summary), TextStyle::body, false, box));

  // The card title names this machine in MachineWording's words.
  auto* here = new Card(qs("Status on " + MachineWording::current().thisMachine()), box);
  here->setObjectName(QStringLiteral("statusCard"));
  if (!status) {
    QWidget* none = makeSymbolLabel("circle.dashed", QStringLiteral("Not found in the last scan"),
                                    std::nullopt, TextStyle::body, here);
    none->setObjectName(QStringLiteral("notFound"));
    here->body()->addWidget(none);
  } else {
    QWidget* found = makeSymbolLabel("checkmark.circle.fill",
                                     QStringLiteral("Already installed: ") + qs(*status),
                                     StateColor::green, TextStyle::body, here);
    found->setObjectName(QStringLiteral("alreadyInstalled"));
    here->body()->addWidget(found);
    const auto& snapshot = model_.snapshot();
    // The link appears only when an installation id can be found for the entry's tool.
    if (const auto installation = installationFor(entry, snapshot ? &*snapshot : nullptr)) {
      auto* show = new LinkButton(QStringLiteral("Show installation"), here);
      show->setObjectName(QStringLiteral("showInstallation"));
      // Selects that installation in AppModel first, then switches to the Installed section.
      connect(show, &QPushButton::clicked, this, [this, id = *installation] {
        model_.setSelectedInstallationID(id);
        model_.setSection(AppSection::installed);
      });
      here->body()->addWidget(show);
    }
    here->body()->addWidget(calloutNote(
        QStringLiteral("Installing it again through another manager would create a second copy. "
                       "Benchloft leaves the existing one in charge."),
        here));
  }
  column->addWidget(here);

  auto* distribution = new Card(QStringLiteral("Distribution"), box);
  distribution->setObjectName(QStringLiteral("distributionCard"));
  distribution->body()->addWidget(makeText(qs(entry.distribution), TextStyle::body, false, box));
  // Shows the official link only when isWebLink accepts it; a click opens it through the desktop
  // services.
  if (isWebLink(entry.officialURL)) {
    auto* official =
        new LinkButton(QStringLiteral("Official source: ") + qs(entry.officialURL), distribution);
    official->setObjectName(QStringLiteral("officialSource"));
    connect(official, &QPushButton::clicked, this,
            [this, url = entry.officialURL] { (void)context_.desktop.openURL(url); });
    distribution->body()->addWidget(official);
  }
  column->addWidget(distribution);

  const auto& snapshotValue = model_.snapshot();
  // The manager that holds the tool now, if any; each recipe card compares it with its own route
  // to warn of a second copy.
  const auto finding = DiscoverCatalog::find(entry, snapshotValue ? &*snapshotValue : nullptr);
  const std::optional<std::string> foundBy =
      finding ? std::optional<std::string>(finding->manager) : std::nullopt;
  // One card per recipe, tagged with the recipe id; the installed state lets the Homebrew and npm
  // cards disable their review buttons.
  for (const auto& recipe : entry.recipes) {
    auto* card = new Card(qs(recipe.title()), box);
    card->setObjectName(QStringLiteral("recipeCard"));
    card->setProperty("recipeID", qs(recipe.id()));
    card->body()->addWidget(recipeCard(recipe, entry, status.has_value(), foundBy, card));
    column->addWidget(card);
  }

  if (checkMessage_) {
    auto* card = new Card(QString(), box);
    card->setObjectName(QStringLiteral("checkMessage"));
    card->body()->addWidget(makeText(qs(*checkMessage_), TextStyle::body, false, card));
    column->addWidget(card);
  }
  return box;
}

QWidget* DiscoverView::recipeCard(const Recipe& recipe, const CatalogEntry& entry, bool installed,
                                  const std::optional<std::string>& foundBy, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const auto& snapshotValue = model_.snapshot();
  const InventorySnapshot* snapshot = snapshotValue ? &*snapshotValue : nullptr;
  // All review buttons share label, accessible name and natural width; only the object name
  // differs per route.
  auto reviewButton = [&](const QString& name) {
    auto* button = new QPushButton(QStringLiteral("Review install\u2026"), box);
    button->setObjectName(name);
    button->setAccessibleName(QStringLiteral("Review install"));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
  };

  // A route through another manager than the one that holds the tool would add a second copy.
  auto secondCopy = [&](const std::string& routeManager) {
    // Silent when nothing holds the tool or the holder is this route's own manager.
    if (!foundBy || *foundBy == routeManager) return;
    QWidget* warning = makeSymbolLabel(
        "exclamationmark.triangle.fill",
        qs("Already installed by " + *foundBy +
           ". Installing it again through another manager would create a second copy. "
           "Benchloft leaves the existing one in charge."),
        StateColor::orange, TextStyle::callout, box);
    warning->setObjectName(QStringLiteral("secondCopyWarning"));
    column->addWidget(warning);
  };

  // Dispatch by recipe kind: Homebrew, npm and guided return early, and anything else is drawn as
  // a Python recipe.
  if (const auto* brew = recipe.asBrew()) {
    secondCopy("Homebrew");
    if (snapshot && !snapshot->brewPrefixes.empty()) {
      // Always the first prefix the scan found, the same one CollectionsView plans on.
      const std::string prefix = snapshot->brewPrefixes.front();
      column->addWidget(calloutNote(qs("Installs through Homebrew at " + prefix +
                                       ". The plan shows the command, what else Homebrew would "
                                       "install and the scope."),
                                    box));
      auto* review = reviewButton(QStringLiteral("reviewBrew"));
      // Reviewing is disabled while the tool is already installed.
      review->setEnabled(!installed);
      connect(review, &QPushButton::clicked, this,
              [this, prefix, token = brew->token, cask = brew->cask] {
                reviewBrew(prefix, token, cask);
              });
      column->addWidget(review);
    } else {
      QWidget* missing = makeSymbolLabel("exclamationmark.circle",
                                         qs("Requires Homebrew, which was not found on " +
                                            MachineWording::current().thisMachine() + "."),
                                         std::nullopt, TextStyle::body, box);
      missing->setObjectName(QStringLiteral("requiresHomebrew"));
      column->addWidget(missing);
      // Without Homebrew the card only explains and links to the Homebrew site.
      auto* site =
          new LinkButton(QStringLiteral("Install Homebrew from brew.sh, then refresh"), box);
      site->setObjectName(QStringLiteral("installHomebrew"));
      connect(site, &QPushButton::clicked, this,
              [this] { (void)context_.desktop.openURL(std::string(kHomebrewSite)); });
      column->addWidget(site);
    }
    return box;
  }

  if (const auto* npm = recipe.asNpm()) {
    // The npm route counts as the npm global manager for the second-copy check.
    secondCopy(managerName(ManagedPackage::Kind::npmGlobal));
    const auto prefix = nodePrefix(snapshot);
    // Requires the prefix derived from the active node and an executable bin/npm under it.
    if (prefix && isExecutableFile(*prefix + "/bin/npm")) {
      // nodePrefix returned a value, so the snapshot and an active node exist and the dereferences
      // below hold.
      const auto node = snapshot->active("node");
      column->addWidget(
          calloutNote(qs("Installs as a global package of the active Node " +
                         node->version.value_or("") + " (" + model_.layout().abbreviate(*prefix) +
                         "). Other Node versions will not see it."),
                      box));
      auto* review = reviewButton(QStringLiteral("reviewNpm"));
      review->setEnabled(!installed);
      // The package and prefix as drawn; a re-plan asks again with the same two.
      connect(review, &QPushButton::clicked, this,
              [this, planner = npmPlanner(model_.services(), npm->package, *prefix)] {
                (void)model_.review(planner);
              });
      column->addWidget(review);
    } else {
      QWidget* missing = makeSymbolLabel(
          "exclamationmark.circle", QStringLiteral("Requires an active Node with npm on PATH."),
          std::nullopt, TextStyle::body, box);
      missing->setObjectName(QStringLiteral("requiresNode"));
      column->addWidget(missing);
    }
    return box;
  }

  if (const auto* guided = recipe.asGuided()) {
    // Steps are numbered from 1 in recipe order: "1. …", "2. …".
    int number = 1;
    for (const auto& step : guided->steps) {
      auto* line = makeText(QString::number(number++) + QStringLiteral(". ") + qs(step),
                            TextStyle::body, false, box);
      line->setObjectName(QStringLiteral("guidedStep"));
      column->addWidget(line);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    if (isWebLink(guided->url)) {
      auto* open = new LinkButton(QStringLiteral("Open the official page"), box);
      open->setObjectName(QStringLiteral("openOfficialPage"));
      connect(open, &QPushButton::clicked, this,
              [this, url = guided->url] { (void)context_.desktop.openURL(url); });
      row->addWidget(open);
    }
    auto* again = new QPushButton(QStringLiteral("Check again"), box);
    again->setObjectName(QStringLiteral("checkAgain"));
    again->setAccessibleName(QStringLiteral("Check again"));
    // Looks the entry up again by id at click time.
    connect(again, &QPushButton::clicked, this, [this, id = entry.id] {
      if (const CatalogEntry* shown = DiscoverCatalog::entry(id)) checkAgain(*shown);
    });
    row->addWidget(again);
    row->addStretch(1);
    column->addLayout(row);
    return box;
  }

  // A Python package into a virtual environment the user names.
  column->addWidget(calloutNote(
      QStringLiteral("Choose the virtual environment folder (the one that contains pyvenv.cfg) "
                     "and a package name from PyPI."),
      box));
  auto* folderRow = new QHBoxLayout;
  // Both fields start from the view's stored text, so a rebuild of the detail keeps what was
  // typed.
  auto* folder = new QLineEdit(qs(environmentPath_), box);
  folder->setObjectName(QStringLiteral("environmentPath"));
  folder->setPlaceholderText(QStringLiteral("Environment folder"));
  folder->setAccessibleName(QStringLiteral("Environment folder"));
  folderRow->addWidget(folder, 1);
  auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), box);
  choose->setObjectName(QStringLiteral("chooseEnvironment"));
  choose->setAccessibleName(QStringLiteral("Choose environment folder"));
  folderRow->addWidget(choose);
  column->addLayout(folderRow);
  auto* packageRow = new QHBoxLayout;
  auto* package = new QLineEdit(qs(packageName_), box);
  package->setObjectName(QStringLiteral("packageName"));
  package->setPlaceholderText(QStringLiteral("Package, e.g. requests or requests==2.32.3"));
  package->setAccessibleName(QStringLiteral("Package name"));
  packageRow->addWidget(package, 1);
  auto* review = reviewButton(QStringLiteral("reviewPython"));
  packageRow->addWidget(review);
  column->addLayout(packageRow);
  // Review is enabled only when both stored texts are non-empty; the fields update them on every
  // keystroke.
  auto updateReview = [this, review] {
    // Tested as typed: blanks count as filled, and the planner words the refusal.
    review->setEnabled(!packageName_.empty() && !environmentPath_.empty());
  };
  updateReview();
  connect(folder, &QLineEdit::textChanged, this, [this, updateReview](const QString& text) {
    environmentPath_ = ss(text);
    updateReview();
  });
  connect(package, &QLineEdit::textChanged, this, [this, updateReview](const QString& text) {
    packageName_ = ss(text);
    updateReview();
  });
  QPointer<QLineEdit> folderField(folder);
  // The folder dialog's callback checks that both the view and the field still exist.
  connect(choose, &QPushButton::clicked, this, [this, folderField] {
    context_.prompts.chooseFolder(
        this,
        QStringLiteral("Choose the virtual environment folder (the one that contains "
                       "pyvenv.cfg)."),
        QStringLiteral("Choose"),
        [self = QPointer<DiscoverView>(this), folderField](std::optional<std::string> chosen) {
          if (!self || !chosen) return;
          // Stores the choice directly as well as through the field, so it is kept even if the
          // field was rebuilt away meanwhile.
          self->environmentPath_ = *chosen;
          if (folderField) folderField->setText(qs(*chosen));
        });
  });
  // Builds the planner at click time from the stored texts and the current snapshot's uv path.
  connect(review, &QPushButton::clicked, this, [this] {
    const auto& shown = model_.snapshot();
    (void)model_.review(pythonPlanner(model_.services(), packageName_, environmentPath_,
                                      uvPath(shown ? &*shown : nullptr)));
  });
  return box;
}

// Builds the Discover screen for a ScreenContext.
QWidget* makeDiscoverScreen(const ScreenContext& context, QWidget* parent) {
  return new DiscoverView(context, parent);
}

}  // namespace benchloft
