/*
 * Builds the overview page: a quick-start card that stays put, and a stack below it that is thrown
 * away and refilled from the latest inventory snapshot. The OverviewText helpers turn snapshot and
 * update-check data into counts and strings. Tile is a hand-painted clickable card. rebuild()
 * fills the stack with tiles, a "What resolves here" grid, an optional Homebrew notice and a
 * readings card. Model signals and a per-minute callback all call rebuild(). Every click handler
 * captures the model or desktop services by pointer rather than the screen, because switching
 * section can remove the screen.
 */
#include "UI/Inventory/OverviewScreen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "Core/DisplayDates.h"
#include "Desktop/DesktopServices.h"
#include "Inventory/MachineWording.h"
#include "Inventory/ToolCatalog.h"
#include "UI/Inventory/InstalledModels.h"
#include "UI/Inventory/QuickStartCard.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/TextLayout.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

// Returns the screen as a plain QWidget; the parent owns it under Qt's parent-child rules.
QWidget* makeOverviewScreen(const ScreenContext& context, QWidget* parent) {
  return new OverviewScreen(context, parent);
}

// ---------------------------------------------------------------------------------------------
// What the overview says

namespace OverviewText {

// With no check yet this shows an en dash rather than 0; otherwise it shows the count of available
// updates, e.g. "3".
std::string updateCount(const std::optional<UpdateCheck>& check) {
  if (!check) return "\u2013";
  return std::to_string(check->available().size());
}

// Failures take priority over the check time: with 2 failed entries the detail reads "2 could not
// be checked", even if the other entries were checked.
std::string updateDetail(const std::optional<UpdateCheck>& check, TimePoint now) {
  if (!check) return "Not checked yet";
  const auto failed = check->failed().size();
  if (failed > 0) return std::to_string(failed) + " could not be checked";
  return "Checked " + relativeDate(check->checkedAt, now);
}

// Counts catalog tools that have more than one installation reachable on PATH. An installation is
// reachable if any of its visible paths carries a PATH index. Example: two python installations
// with a pathIndex plus one node installation gives 1. Tool IDs absent from ToolCatalog::all() are
// never counted, however many reachable installations they have.
int conflicts(const InventorySnapshot& snapshot) {
  // Keys are views of the snapshot's tool IDs, so the map must not outlive the snapshot.
  std::map<std::string_view, int> reachable;
  for (const auto& installation : snapshot.installations) {
    const bool onPath =
        std::any_of(installation.visiblePaths.begin(), installation.visiblePaths.end(),
                    [](const VisiblePath& path) { return path.pathIndex.has_value(); });
    if (onPath) ++reachable[installation.toolID];
  }
  int count = 0;
  for (const auto& tool : ToolCatalog::all()) {
    const auto it = reachable.find(tool.id);
    if (it != reachable.end() && it->second > 1) ++count;
  }
  return count;
}

// Parts are joined with middle dots, e.g. "<date> · sources refreshed · 0 unknown"; the unknown
// figure is the number of failed checks.
std::string updatesReading(const std::optional<UpdateCheck>& check) {
  if (!check) return "Not checked yet";
  return shortDate(check->checkedAt) + " \u00b7 " +
         (check->refreshedMetadata ? "sources refreshed" : "from local metadata") + " \u00b7 " +
         std::to_string(check->failed().size()) + " unknown";
}

// Only broken links and failed probes count; every other issue kind is ignored.
int needsAttention(const InventorySnapshot& snapshot) {
  return static_cast<int>(
      std::count_if(snapshot.issues.begin(), snapshot.issues.end(), [](const ScanIssue& issue) {
        return issue.kind == ScanIssue::Kind::brokenLink ||
               issue.kind == ScanIssue::Kind::probeFailed;
      }));
}

// Fixed rows, in this order, for the "What resolves here" card; the function-local static is built
// once and returned by reference.
const std::vector<std::string>& resolvedTools() {
  static const std::vector<std::string> tools = {"node", "php", "python", "git", "brew"};
  return tools;
}

}  // namespace OverviewText

// ---------------------------------------------------------------------------------------------
// Tile

Tile::Tile(std::string_view symbol, const QString& value, const QString& title,
           const QString& detail, QWidget* parent)
    : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(118);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Stacked top to bottom: symbol, large value, title, detail, then a stretch that keeps them at
  // the top of a taller tile.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(4);
  auto* icon = new QLabel(this);
  icon->setPixmap(tintedSymbol(symbol, Theme::brand(), 18));
  column->addWidget(icon, 0, Qt::AlignLeft);
  value_ = new QLabel(value, this);
  value_->setObjectName(QStringLiteral("tileValue"));
  value_->setTextFormat(Qt::PlainText);
  QFont big = Theme::font(TextStyle::largeTitle);
  // Value size is taken from the body style rather than largeTitle: a 13 pt body gives about 29.9
  // pt.
  big.setPointSizeF(Theme::font(TextStyle::body).pointSizeF() * 2.3);
  big.setBold(true);
  value_->setFont(big);
  column->addWidget(value_);
  auto* heading = new WrappingLabel(title, this);
  heading->setObjectName(QStringLiteral("tileTitle"));
  heading->setTextFormat(Qt::PlainText);
  QFont headingFont = Theme::font(TextStyle::callout);
  headingFont.setWeight(QFont::Medium);
  heading->setFont(headingFont);
  column->addWidget(heading);
  detail_ = new WrappingLabel(detail, this);
  detail_->setObjectName(QStringLiteral("tileDetail"));
  detail_->setTextFormat(Qt::PlainText);
  Theme::style(detail_, TextStyle::caption, true);
  column->addWidget(detail_);
  column->addStretch(1);
  // Labels let mouse events through, so presses anywhere on the tile reach the button and the
  // hover and pressed shading covers the whole tile.
  for (QLabel* label : std::initializer_list<QLabel*>{icon, value_, heading, detail_})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Screen readers get all three texts in one name, e.g. "4 Tools detected. 9 installations".
  setAccessibleName(value + QStringLiteral(" ") + title + QStringLiteral(". ") + detail);
}

void Tile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Inset by half a pixel so the antialiased edge and the focus stroke stay inside the widget
  // rect.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(path, Theme::cardBackground());
  // The tint is painted over the card background, so hover and press lighten it rather than
  // replace it.
  if (isDown() || underMouse()) painter.fillPath(path, Theme::fill(StateColor::brand, 0.08));
  if (hasFocus()) {
    painter.setPen(QPen(Theme::brand(), 1.5));
    painter.drawPath(path);
  }
}

// ---------------------------------------------------------------------------------------------
// Overview

OverviewScreen::OverviewScreen(const ScreenContext& context, QWidget* parent)
    : Page(qs(MachineWording::current().myMachine()),
           QStringLiteral("Less terminal. More building."), parent),
      context_(context),
      model_(context.model) {
  auto* check = new QPushButton(QStringLiteral("Check for updates"), this);
  check->setObjectName(QStringLiteral("checkForUpdates"));
  check->setAccessibleName(check->text());
  check->setIcon(IconProvider::icon("arrow.triangle.2.circlepath"));
  actions()->addWidget(check);
  // Captures the model's address, not this: once setSection runs the screen may be gone, so
  // nothing here may touch screen members afterwards. The result of checkUpdates is deliberately
  // discarded.
  connect(check, &QPushButton::clicked, this, [model = &model_] {
    // The section changes first: this screen goes away with it.
    model->setSection(AppSection::updates);
    (void)model->checkUpdates(true, false);
  });

  QVBoxLayout* column = scrollingColumn();
  // Top-aligned by the stretch at the end: an aligned column keeps its preferred height, which
  // is too short for text that wraps in a narrow window.
  column->setAlignment(Qt::Alignment());
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  // The quick-start card sits outside below_, so rebuild() never recreates it.
  card_ = new QuickStartCard(model_, this);
  column->addWidget(card_);
  column->addSpacing(10);  // the stack below keeps 24 points from the card
  // below_ is the only part that rebuild() replaces. It is added before the final stretch so the
  // cards stay top-aligned.
  below_ = new QVBoxLayout;
  below_->setContentsMargins(0, 0, 0, 0);
  below_->setSpacing(14);
  column->addLayout(below_);
  column->addStretch(1);

  // The whole stack is rebuilt on each model change. The per-minute callback keeps relative dates
  // current, such as the update tile's "Checked ..." detail.
  connect(&model_, &AppModel::snapshotChanged, this, [this] { rebuild(); });
  connect(&model_, &AppModel::isScanningChanged, this, [this] { rebuild(); });
  connect(&model_, &AppModel::updateCheckChanged, this, [this] { rebuild(); });
  AppEvents::everyMinuteWhile(model_, this, [this] { rebuild(); });
  // The first build must come after below_ exists, because rebuild() clears it first.
  rebuild();
}

void OverviewScreen::rebuild() {
  // Removes the previous widgets; without this, every signal would append another copy of the
  // cards.
  clearLayout(below_);
  const auto& snapshot = model_.snapshot();
  // With no snapshot there are no cards at all. A single empty state is shown instead, titled by
  // whether a scan is in progress.
  if (!snapshot) {
    auto* empty = new EmptyState(
        "terminal",
        model_.isScanning() ? qs("Scanning " + MachineWording::current().thisMachine() + "…")
                            : QStringLiteral("No inventory yet"),
        QStringLiteral("Benchloft reads your PATH and known manager folders. Nothing is installed "
                       "or changed by a scan."),
        this);
    empty->setObjectName(QStringLiteral("overviewEmpty"));
    empty->setMinimumHeight(320);
    below_->addWidget(empty);
    return;
  }
  below_->addWidget(tiles(*snapshot));
  below_->addWidget(resolves(*snapshot));
  // The Homebrew notice appears only when the snapshot lists no brew prefixes.
  if (snapshot->brewPrefixes.empty()) below_->addWidget(homebrewMissing());
  below_->addWidget(readings(*snapshot));
}

QWidget* OverviewScreen::tiles(const InventorySnapshot& snapshot) {
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("tiles"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // The update check is read once and feeds both the value and the detail of the update tile.
  const auto& check = model_.updateCheck();
  const TimePoint now = model_.services().clock->now();
  struct Spec {
    const char* name;
    std::string_view symbol;
    std::string value, title, detail;
    AppSection section;
  };
  // There are three tiles, in this order: tools, updates, conflicts. For example, the tools tile
  // shows toolCount() as its value, e.g. "5", and "8 installations" as its detail. Clicking a tile
  // switches to the section in its spec.
  const Spec specs[] = {
      {"tileTools", "terminal", std::to_string(snapshot.toolCount()), "Tools detected",
       std::to_string(snapshot.installations.size()) + " installations", AppSection::installed},
      {"tileUpdates", "arrow.triangle.2.circlepath", OverviewText::updateCount(check),
       "Updates confirmed", OverviewText::updateDetail(check, now), AppSection::updates},
      {"tileConflicts", "stethoscope", std::to_string(OverviewText::conflicts(snapshot)),
       "Tools with several installs on PATH", "Open Doctor", AppSection::doctor},
  };
  for (const Spec& spec : specs) {
    auto* tile = new Tile(spec.symbol, qs(spec.value), qs(spec.title), qs(spec.detail), row);
    tile->setObjectName(QString::fromLatin1(spec.name));
    // The section is copied so the lambda does not refer to the specs array, which ends when
    // tiles() returns.
    const AppSection section = spec.section;
    connect(tile, &Tile::clicked, this, [model = &model_, section] { model->setSection(section); });
    // Equal stretch makes the three tiles share the row width evenly.
    layout->addWidget(tile, 1);
  }
  return row;
}

QWidget* OverviewScreen::resolves(const InventorySnapshot& snapshot) {
  auto* card = new Card(QStringLiteral("What resolves here"), this);
  growWithText(card);
  card->setObjectName(QStringLiteral("resolves"));
  // Columns: name, version, owner badge, path, Details link; only the path column stretches, so
  // long paths get elided there.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  // These minimums match the fixed name width and minimum version width set below, keeping rows
  // aligned when a row has no version.
  grid->setColumnMinimumWidth(0, 90);
  grid->setColumnMinimumWidth(1, 110);
  grid->setColumnStretch(3, 1);
  const MachineLayout& layout = model_.layout();
  int row = 0;
  for (const std::string& id : OverviewText::resolvedTools()) {
    const QString suffix = qs(id);
    const ToolDefinition* tool = ToolCatalog::tool(id);
    // Falls back to the raw ID when the catalog has no definition for the tool.
    auto* name = new QLabel(qs(tool ? tool->name : id), card);
    name->setObjectName(QStringLiteral("resolveName-") + suffix);
    name->setTextFormat(Qt::PlainText);
    name->setFixedWidth(90);
    grid->addWidget(name, row, 0, Qt::AlignVCenter);
    // A tool with an active installation gets version, owner, path and Details; a missing version
    // reads "version unknown".
    if (const auto active = snapshot.active(id)) {
      auto* version = new QLabel(qs(active->version.value_or("version unknown")), card);
      version->setObjectName(QStringLiteral("resolveVersion-") + suffix);
      version->setTextFormat(Qt::PlainText);
      Theme::style(version, TextStyle::monospaced);
      version->setMinimumWidth(110);
      grid->addWidget(version, row, 1, Qt::AlignVCenter);
      auto* owner =
          new Badge(qs(displayName(active->owner, layout)), {}, StateColor::secondary, card);
      owner->setObjectName(QStringLiteral("resolveOwner-") + suffix);
      grid->addWidget(owner, row, 2, Qt::AlignVCenter);
      auto* path = new ElidedLabel(qs(layout.abbreviate(shownPath(*active))), card);
      path->setObjectName(QStringLiteral("resolvePath-") + suffix);
      Theme::style(path, TextStyle::caption, true);
      grid->addWidget(path, row, 3, Qt::AlignVCenter);
      auto* details = makeLinkButton(QStringLiteral("Details"), card);
      details->setObjectName(QStringLiteral("resolveDetails-") + suffix);
      details->setAccessibleName(QStringLiteral("Details of ") + name->text());
      // The ID is copied into the handler so it does not depend on the snapshot, which a later
      // rebuild may replace.
      const std::string installationID = active->id;
      // The installation is selected before the section changes, so it is already selected when
      // the installed section appears.
      connect(details, &QPushButton::clicked, this, [model = &model_, installationID] {
        model->setSelectedInstallationID(installationID);
        model->setSection(AppSection::installed);
      });
      grid->addWidget(details, row, 4, Qt::AlignVCenter);
    } else {
      // Without an active installation, the row separates "installed but not on PATH" from "not
      // found", in one label spanning columns 1 to 3.
      const bool installed = !snapshot.installationsOf(id).empty();
      auto* missing = new QLabel(
          installed ? QStringLiteral("Installed, but not on PATH") : QStringLiteral("Not found"),
          card);
      missing->setObjectName(QStringLiteral("resolveMissing-") + suffix);
      missing->setTextFormat(Qt::PlainText);
      Theme::style(missing, TextStyle::body, true);
      grid->addWidget(missing, row, 1, 1, 3, Qt::AlignVCenter);
    }
    ++row;
  }
  card->body()->addLayout(grid);
  auto* footnote = makeText(qs(snapshot.context.label + ": " + snapshot.context.note),
                            TextStyle::callout, true, card);
  footnote->setObjectName(QStringLiteral("resolvesContext"));
  card->body()->addWidget(footnote);
  return card;
}

QWidget* OverviewScreen::homebrewMissing() {
  auto* card = new Card(QStringLiteral("Homebrew was not found"), this);
  growWithText(card);
  card->setObjectName(QStringLiteral("homebrewMissing"));
  card->body()->addWidget(makeText(
      QStringLiteral("Benchloft still lists every tool it finds and all Quick Tools work. "
                     "Installing and updating through Benchloft starts with Homebrew; Discover "
                     "shows the alternatives for each tool."),
      TextStyle::body, false, card));
  auto* link = makeLinkButton(QStringLiteral("How to install Homebrew"), card);
  link->setObjectName(QStringLiteral("installHomebrew"));
  // Captures the desktop services by pointer so the handler does not depend on the screen.
  DesktopServices* desktop = &context_.desktop;
  connect(link, &QPushButton::clicked, this,
          [desktop] { desktop->openURL(std::string(kHomebrewInstallPage)); });
  card->body()->addWidget(link, 0, Qt::AlignLeft);
  return card;
}

QWidget* OverviewScreen::readings(const InventorySnapshot& snapshot) {
  auto* card = new Card(QStringLiteral("Last readings"), this);
  growWithText(card);
  card->setObjectName(QStringLiteral("lastReadings"));
  const TimePoint now = model_.services().clock->now();
  // Adds one read-only Field row per reading to the card body, in call order.
  auto add = [&](const char* name, const QString& label, const std::string& value) {
    auto* field = new Field(&model_, label, qs(value), false, false, card);
    field->setObjectName(QString::fromLatin1(name));
    card->body()->addWidget(field);
  };
  // Shows the capture time both as an absolute short date and relative to now.
  add("readingInventory", QStringLiteral("Inventory"),
      shortDate(snapshot.capturedAt) + " (" + relativeDate(snapshot.capturedAt, now) + ")");
  add("readingUpdates", QStringLiteral("Updates"),
      OverviewText::updatesReading(model_.updateCheck()));
  // The attention row appears only when at least one broken link or failed probe exists; otherwise
  // the card shows just two readings.
  if (const int broken = OverviewText::needsAttention(snapshot); broken > 0) {
    add("readingAttention", QStringLiteral("Needs attention"),
        std::to_string(broken) + " broken link(s) or tools that do not run");
  }
  auto* offline =
      makeText(qs("These readings are stored on " + MachineWording::current().thisMachine() +
                  " and stay available offline."),
               TextStyle::callout, true, card);
  card->body()->addWidget(offline);
  return card;
}

}  // namespace benchloft
