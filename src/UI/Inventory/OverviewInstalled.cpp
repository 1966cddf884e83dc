/*
 * Builds two screens that read from the shared AppModel. OverviewScreen rebuilds its lower stack
 * of tiles and cards from scratch whenever the snapshot, the scanning state or the update check
 * changes, and once a minute. InstalledScreen loads the shown snapshot into two list models, each
 * behind a filter proxy and drawn by a custom delegate. It keeps the list selection and the
 * model's selected installation ID in step, with `syncing_` marking selection changes the screen
 * makes itself, and fills a detail pane from that ID. Each time a snapshot is loaded, the package
 * install targets are searched for off the GUI thread, and only the newest search is kept.
 */
#include "UI/Inventory/OverviewInstalled.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <map>

#include "Core/DisplayDates.h"
#include "Inventory/ToolCatalog.h"
#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "Desktop/DesktopServices.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Inventory/InstallationDetail.h"
#include "UI/Inventory/PackageInstallSheet.h"
#include "UI/Inventory/QuickStartCard.h"
#include "App/ScreenWork.h"

namespace benchloft {

using Theme::TextStyle;

// Returns a new overview screen; the parent widget owns it.
QWidget* makeOverviewScreen(const ScreenContext& context, QWidget* parent) {
  return new OverviewScreen(context, parent);
}

QWidget* makeInstalledScreen(const ScreenContext& context, QWidget* parent) {
  return new InstalledScreen(context, parent);
}

// ---------------------------------------------------------------------------------------------
// What the overview says

namespace OverviewText {

// Shows a dash until an update check exists, then the number of available updates, so 3 available
// gives "3".
std::string updateCount(const std::optional<UpdateCheck>& check) {
  if (!check) return "\u2013";
  return std::to_string(check->available().size());
}

// Failures win over the check time: with 2 failures the detail reads "2 could not be checked" even
// though the other tools were checked.
std::string updateDetail(const std::optional<UpdateCheck>& check, TimePoint now) {
  if (!check) return "Not checked yet";
  const auto failed = check->failed().size();
  if (failed > 0) return std::to_string(failed) + " could not be checked";
  return "Checked " + relativeDate(check->checkedAt, now);
}

// Counts tools, not installations, that have more than one installation reachable on PATH. Two
// reachable node installations give reachable["node"] == 2, which adds 1. Tool IDs that are
// missing from ToolCatalog::all() are never counted.
int conflicts(const InventorySnapshot& snapshot) {
  std::map<std::string_view, int> reachable;
  for (const auto& installation : snapshot.installations) {
    // An installation counts as reachable when any of its visible paths carries a PATH index.
    const bool onPath =
        std::any_of(installation.visiblePaths.begin(), installation.visiblePaths.end(),
                    [](const VisiblePath& path) { return path.pathIndex.has_value(); });
    if (onPath) ++reachable[installation.toolID];
  }
  int count = 0;
  // Walking the catalog instead of the map counts each tool at most once.
  for (const auto& tool : ToolCatalog::all()) {
    const auto it = reachable.find(tool.id);
    if (it != reachable.end() && it->second > 1) ++count;
  }
  return count;
}

// Produces "<date> · sources refreshed|from local metadata · <failed count> unknown", or "Not
// checked yet" when there is no check.
std::string updatesReading(const std::optional<UpdateCheck>& check) {
  if (!check) return "Not checked yet";
  return shortDate(check->checkedAt) + " \u00b7 " +
         (check->refreshedMetadata ? "sources refreshed" : "from local metadata") + " \u00b7 " +
         std::to_string(check->failed().size()) + " unknown";
}

// Only broken links and failed probes count as needing attention; other issue kinds are left out
// of this number.
int needsAttention(const InventorySnapshot& snapshot) {
  return static_cast<int>(
      std::count_if(snapshot.issues.begin(), snapshot.issues.end(), [](const ScanIssue& issue) {
        return issue.kind == ScanIssue::Kind::brokenLink ||
               issue.kind == ScanIssue::Kind::probeFailed;
      }));
}

// The fixed list sets which rows the "What resolves here" card shows and their order; it is
// static, so the returned reference stays valid.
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
  // The tile is a button with a focus ring, so both the mouse and the keyboard can open the
  // section it links to.
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(118);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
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
  // The value is sized as a multiple of the body font, so it follows the body size instead of the
  // large-title size.
  big.setPointSizeF(Theme::font(TextStyle::body).pointSizeF() * 2.3);
  big.setBold(true);
  value_->setFont(big);
  column->addWidget(value_);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("tileTitle"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  QFont headingFont = Theme::font(TextStyle::callout);
  headingFont.setWeight(QFont::Medium);
  heading->setFont(headingFont);
  column->addWidget(heading);
  detail_ = new QLabel(detail, this);
  detail_->setObjectName(QStringLiteral("tileDetail"));
  detail_->setTextFormat(Qt::PlainText);
  detail_->setWordWrap(true);
  Theme::style(detail_, TextStyle::caption, true);
  column->addWidget(detail_);
  column->addStretch(1);
  // The labels let mouse events pass through, so a click anywhere on the tile reaches the button
  // and its hover state.
  for (QLabel* label : {icon, value_, heading, detail_})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Screen readers get one sentence built from all three texts, for example "3 Tools detected. 5
  // installations".
  setAccessibleName(value + QStringLiteral(" ") + title + QStringLiteral(". ") + detail);
}

// Paints only the card shape; the child labels draw the text. The half-pixel inset keeps the
// antialiased edge inside the widget. The hover or pressed tint is laid over the card fill, and
// focus adds a brand-coloured outline.
void Tile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(path, Theme::cardBackground());
  if (isDown() || underMouse()) painter.fillPath(path, Theme::fill(StateColor::brand, 0.08));
  if (hasFocus()) {
    painter.setPen(QPen(Theme::brand(), 1.5));
    painter.drawPath(path);
  }
}

// ---------------------------------------------------------------------------------------------
// Overview

OverviewScreen::OverviewScreen(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("My Mac"), QStringLiteral("Less terminal. More building."), parent),
      context_(context),
      model_(context.model) {
  auto* check = new QPushButton(QStringLiteral("Check for updates"), this);
  check->setObjectName(QStringLiteral("checkForUpdates"));
  check->setAccessibleName(check->text());
  check->setIcon(IconProvider::icon("arrow.triangle.2.circlepath"));
  actions()->addWidget(check);
  // Only the model pointer is captured: switching the section removes this screen, so the lambda
  // must not touch `this` afterwards. The result of checkUpdates is discarded on purpose.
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
  // The quick-start card sits above `below_` and is never cleared by rebuild; only the stack below
  // is rebuilt.
  card_ = new QuickStartCard(model_, this);
  column->addWidget(card_);
  column->addSpacing(10);  // the stack below keeps 24 points from the card
  below_ = new QVBoxLayout;
  below_->setContentsMargins(0, 0, 0, 0);
  below_->setSpacing(14);
  column->addLayout(below_);
  column->addStretch(1);

  // Each of these signals rebuilds the whole lower stack. The minute tick keeps relative dates
  // such as "Checked 5 minutes ago" current.
  connect(&model_, &AppModel::snapshotChanged, this, [this] { rebuild(); });
  connect(&model_, &AppModel::isScanningChanged, this, [this] { rebuild(); });
  connect(&model_, &AppModel::updateCheckChanged, this, [this] { rebuild(); });
  connect(&AppEvents::instance(), &AppEvents::minuteTick, this, [this] { rebuild(); });
  // The first build runs here so the screen is filled before the first signal arrives.
  rebuild();
}

// Rebuilds the lower stack from the current snapshot. With no snapshot it shows one empty state,
// titled after whether a scan is running, and stops there.
void OverviewScreen::rebuild() {
  clearLayout(below_);
  const auto& snapshot = model_.snapshot();
  if (!snapshot) {
    auto* empty = new EmptyState(
        "terminal",
        model_.isScanning() ? QStringLiteral("Scanning this Mac…")
                            : QStringLiteral("No inventory yet"),
        QStringLiteral("Benchloft reads your PATH and known manager folders. Nothing is installed "
                       "or changed by a scan."),
        this);
    empty->setObjectName(QStringLiteral("overviewEmpty"));
    empty->setMinimumHeight(320);
    below_->addWidget(empty);
    return;
  }
  // The cards appear in this order; the Homebrew card is added only when the snapshot found no
  // brew prefixes.
  below_->addWidget(tiles(*snapshot));
  below_->addWidget(resolves(*snapshot));
  if (snapshot->brewPrefixes.empty()) below_->addWidget(homebrewMissing());
  below_->addWidget(readings(*snapshot));
}

// Builds the row of three equal-width tiles from a table. Each row of the table gives the object
// name, icon, texts and the section that a click opens.
QWidget* OverviewScreen::tiles(const InventorySnapshot& snapshot) {
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("tiles"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  const auto& check = model_.updateCheck();
  // The time is read once and used for the relative date in the updates tile.
  const TimePoint now = model_.services().clock->now();
  struct Spec {
    const char* name;
    std::string_view symbol;
    std::string value, title, detail;
    AppSection section;
  };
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
    // The section is copied out of the table so the click lambda owns its own value and does not
    // refer to the table.
    const AppSection section = spec.section;
    connect(tile, &Tile::clicked, this, [model = &model_, section] { model->setSection(section); });
    layout->addWidget(tile, 1);
  }
  return row;
}

// The grid columns are name, version, owner badge, path (the only stretching column) and a Details
// link. A tool with no active installation gets one message spanning the version, owner and path
// columns instead.
QWidget* OverviewScreen::resolves(const InventorySnapshot& snapshot) {
  auto* card = new Card(QStringLiteral("What resolves here"), this);
  growWithText(card);
  card->setObjectName(QStringLiteral("resolves"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, 90);
  grid->setColumnMinimumWidth(1, 110);
  grid->setColumnStretch(3, 1);
  const MachineLayout& layout = model_.layout();
  int row = 0;
  for (const std::string& id : OverviewText::resolvedTools()) {
    const QString suffix = qs(id);
    // A tool missing from the catalog still gets a row, labelled with its raw ID.
    const ToolDefinition* tool = ToolCatalog::tool(id);
    auto* name = new QLabel(qs(tool ? tool->name : id), card);
    name->setObjectName(QStringLiteral("resolveName-") + suffix);
    name->setTextFormat(Qt::PlainText);
    name->setFixedWidth(90);
    grid->addWidget(name, row, 0, Qt::AlignVCenter);
    // `active(id)` gives the installation that resolves by name. A missing version reads "version
    // unknown".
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
      // The ID is copied so the button does not depend on the snapshot. The selection is set
      // before the section changes, so it is already in place when the Installed screen is shown.
      const std::string installationID = active->id;
      connect(details, &QPushButton::clicked, this, [model = &model_, installationID] {
        model->setSelectedInstallationID(installationID);
        model->setSection(AppSection::installed);
      });
      grid->addWidget(details, row, 4, Qt::AlignVCenter);
    } else {
      // Separates a tool that exists but is unreachable by name from one that was not found at
      // all.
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
  // The footnote names the context the snapshot was resolved against, as "<label>: <note>".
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
  // Only the desktop service pointer is captured, not the screen, so the click handler uses
  // nothing that rebuild clears.
  DesktopServices* desktop = &context_.desktop;
  connect(link, &QPushButton::clicked, this,
          [desktop] { desktop->openURL(std::string(kHomebrewInstallPage)); });
  card->body()->addWidget(link, 0, Qt::AlignLeft);
  return card;
}

// Lists the stored readings as fields. The attention row appears only when needsAttention finds at
// least one broken link or failed probe.
QWidget* OverviewScreen::readings(const InventorySnapshot& snapshot) {
  auto* card = new Card(QStringLiteral("Last readings"), this);
  growWithText(card);
  card->setObjectName(QStringLiteral("lastReadings"));
  const TimePoint now = model_.services().clock->now();
  auto add = [&](const char* name, const QString& label, const std::string& value) {
    auto* field = new Field(&model_, label, qs(value), false, false, card);
    field->setObjectName(QString::fromLatin1(name));
    card->body()->addWidget(field);
  };
  add("readingInventory", QStringLiteral("Inventory"),
      shortDate(snapshot.capturedAt) + " (" + relativeDate(snapshot.capturedAt, now) + ")");
  add("readingUpdates", QStringLiteral("Updates"),
      OverviewText::updatesReading(model_.updateCheck()));
  if (const int broken = OverviewText::needsAttention(snapshot); broken > 0) {
    add("readingAttention", QStringLiteral("Needs attention"),
        std::to_string(broken) + " broken link(s) or tools that do not run");
  }
  auto* offline =
      makeText(QStringLiteral("These readings are stored on this Mac and stay available offline."),
               TextStyle::callout, true, card);
  card->body()->addWidget(offline);
  return card;
}

// ---------------------------------------------------------------------------------------------
// Installed

namespace {

// The title is bottom-aligned, 3 points above the row's lower edge, so a header sits close to the
// rows that follow it.
void paintSectionHeader(QPainter* painter, const QStyleOptionViewItem& option,
                        const QString& title) {
  QFont f = Theme::font(TextStyle::caption);
  f.setWeight(QFont::DemiBold);
  painter->setFont(f);
  painter->setPen(Theme::secondaryText());
  painter->drawText(option.rect.adjusted(10, 0, -10, -3), Qt::AlignLeft | Qt::AlignBottom, title);
}

// A capsule like Badge's, drawn straight into a list row; returns its width.
int paintCapsule(QPainter* painter, const QRect& row, int right, const QString& text,
                 StateColor color, const QPixmap& icon = {}, bool onSelection = false) {
  QFont f = Theme::font(TextStyle::caption);
  f.setWeight(QFont::Medium);
  const QFontMetrics fm(f);
  // With an icon, the reserved width is the font height + 2, which equals the icon side (height -
  // 2) plus its 4-point gap.
  const int iconWidth = icon.isNull() ? 0 : fm.height() + 2;
  // Seven points of padding on each side: text 40 wide with no icon gives a capsule 54 wide whose
  // right edge sits at `right`.
  const int width = fm.horizontalAdvance(text) + iconWidth + 14;
  const int height = fm.height() + 4;
  // The capsule is right-aligned at `right` and centred vertically in the row.
  const QRectF capsule(right - width, row.center().y() - height / 2.0, width, height);
  QPainterPath path;
  path.addRoundedRect(capsule, height / 2.0, height / 2.0);
  // On a selected row the accent would vanish into the selection: light on dark instead.
  painter->fillPath(path, onSelection ? QColor(255, 255, 255, 56) : Theme::fill(color, 0.16));
  int x = static_cast<int>(capsule.x()) + 7;
  if (!icon.isNull()) {
    const int side = fm.height() - 2;
    painter->drawPixmap(QRect(x, static_cast<int>(capsule.center().y()) - side / 2, side, side),
                        icon);
    x += side + 4;
  }
  painter->setFont(f);
  painter->setPen(onSelection ? QColor(Qt::white) : Theme::color(color));
  // The text rect starts after the padding and icon and is as wide as the whole capsule; left
  // alignment keeps the text in place.
  painter->drawText(QRect(x, static_cast<int>(capsule.y()), width, height),
                    Qt::AlignVCenter | Qt::AlignLeft, text);
  return width;
}

// Draws the selection as an inset rounded rectangle in the palette highlight colour, and draws
// nothing on unselected rows.
void paintSelection(QPainter* painter, const QStyleOptionViewItem& option) {
  if (!(option.state & QStyle::State_Selected)) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
  painter->fillPath(path, option.palette.color(QPalette::Highlight));
}

// Paints installation rows as a PATH-state mark, a two-line block (name in monospace, path in
// caption) and an owner capsule on the right. Section rows get only a header title.
class InstallationDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Section rows are told apart by SectionRole and skip the selection fill and the other row
    // parts.
    if (index.data(InstallationsModel::SectionRole).toBool()) {
      paintSectionHeader(painter, option, index.data().toString());
      painter->restore();
      return;
    }
    paintSelection(painter, option);
    const bool selected = option.state & QStyle::State_Selected;
    // Content is inset 12 points on both sides, inside the 4-point inset of the selection shape.
    const QRect r = option.rect.adjusted(12, 0, -12, 0);
    const auto state = static_cast<PathState>(index.data(InstallationsModel::StateRole).toInt());
    const int side = 16;
    painter->drawPixmap(QRect(r.x(), r.center().y() - side / 2, side, side), icon(state));
    const bool known = index.data(InstallationsModel::OwnerKnownRole).toBool();
    // The capsule is painted first because its width decides how much room the text block gets.
    // The owner is brand-coloured when known and gray otherwise.
    const int badge =
        paintCapsule(painter, r, r.right(), index.data(InstallationsModel::OwnerRole).toString(),
                     known ? StateColor::brand : StateColor::gray, {}, selected);
    const int left = r.x() + side + 8;
    // The width is clamped to at least 10, so a very narrow row still gets a positive text rect
    // instead of a negative one.
    const int width = std::max(10, r.right() - badge - 8 - left);
    const QFont mono = Theme::font(TextStyle::monospaced);
    const QFont caption = Theme::font(TextStyle::caption);
    // The two lines are centred together as one block: monospace height + 1 + caption height.
    const int top =
        r.center().y() - (QFontMetrics(mono).height() + 1 + QFontMetrics(caption).height()) / 2;
    painter->setFont(mono);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics monoMetrics(mono);
    painter->drawText(QRect(left, top, width, monoMetrics.height()), Qt::AlignLeft,
                      monoMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
    painter->setFont(caption);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : Theme::secondaryText());
    const QFontMetrics captionMetrics(caption);
    // The path is elided in the middle so both its start and its file name stay visible.
    painter->drawText(QRect(left, top + monoMetrics.height() + 1, width, captionMetrics.height()),
                      Qt::AlignLeft,
                      captionMetrics.elidedText(index.data(InstallationsModel::PathRole).toString(),
                                                Qt::ElideMiddle, width));
    painter->restore();
  }

  // Fixed heights: 30 for section headers and 42 for two-line installation rows; the width is
  // nominal.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    if (index.data(InstallationsModel::SectionRole).toBool()) return {200, 30};
    return {200, 42};
  }

 private:
  // The three marks are drawn here: the theme has no half-filled or dashed circle that reads
  // as such at this size.
  QPixmap icon(PathState state) const {
    // Each mark is drawn once per state and cached in `icons_`, which is mutable because paint is
    // const.
    const int key = static_cast<int>(state);
    if (const auto it = icons_.find(key); it != icons_.end()) return it->second;
    // The pixmap is 32 by 32 with a device pixel ratio of 2, so it paints at 16 by 16 logical
    // points and stays sharp on high-density screens.
    const qreal ratio = 2.0;
    const int side = 16;
    QPixmap pixmap(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2, 2, side - 4, side - 4);
    const QColor secondary = Theme::secondaryText();
    switch (state) {
      // First on PATH: a green filled circle with a white tick.
      case PathState::first: {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(StateColor::green));
        p.drawEllipse(circle);
        QPen tick(Qt::white, 1.6);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(5.2, 8.2), QPointF(7.2, 10.2), QPointF(10.8, 6.0)}));
        break;
      }
      // Shadowed: an outlined circle with one half filled. The arc starts at the top and sweeps
      // 180 degrees counter-clockwise, which fills the left half.
      case PathState::shadowed: {
        p.setPen(QPen(secondary, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        QPainterPath half;
        half.moveTo(circle.center());
        half.arcTo(circle, 90, 180);
        half.closeSubpath();
        p.fillPath(half, secondary);
        break;
      }
      // Not on PATH: only a dashed outline.
      case PathState::notOnPath: {
        QPen dashed(secondary, 1.3);
        dashed.setDashPattern({2.0, 1.6});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        break;
      }
    }
    p.end();
    icons_.emplace(key, pixmap);
    return pixmap;
  }
  mutable std::map<int, QPixmap> icons_;
};

// Paints package rows with the version right-aligned and the name on the left. Pinned packages get
// a "Pinned" capsule after the name. Section rows get only a header title.
class PackageDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(PackagesModel::SectionRole).toBool()) {
      paintSectionHeader(painter, option, index.data().toString());
      painter->restore();
      return;
    }
    const QRect r = option.rect.adjusted(12, 0, -12, 0);
    const QFont mono = Theme::font(TextStyle::monospaced);
    const QFontMetrics monoMetrics(mono);
    const QString version = index.data(PackagesModel::VersionRole).toString();
    // The version column is its text width + 4, capped at a third of the row: a 60-point version
    // in a 300-point row gets 64, and a long one is elided at 100.
    const int versionWidth = std::min(monoMetrics.horizontalAdvance(version) + 4, r.width() / 3);
    painter->setFont(mono);
    painter->setPen(Theme::secondaryText());
    painter->drawText(QRect(r.right() - versionWidth, r.y(), versionWidth, r.height()),
                      Qt::AlignVCenter | Qt::AlignRight,
                      monoMetrics.elidedText(version, Qt::ElideRight, versionWidth));
    const QFont body = Theme::font(TextStyle::body);
    const QFontMetrics bodyMetrics(body);
    // A 12-point gap separates the name from the version column.
    int available = r.width() - versionWidth - 12;
    const QString name = index.data().toString();
    int x = r.x();
    if (index.data(PackagesModel::PinnedRole).toBool()) {
      // The pin icon is made on the first pinned row and reused after that.
      if (pin_.isNull()) pin_ = tintedSymbol("pin.fill", Theme::color(StateColor::purple), 12);
      // On pinned rows the name is capped 80 points short of the available width, leaving room for
      // the capsule.
      const int nameWidth = std::min(bodyMetrics.horizontalAdvance(name) + 4, available - 80);
      painter->setFont(body);
      painter->setPen(option.palette.color(QPalette::Text));
      painter->drawText(QRect(x, r.y(), nameWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        bodyMetrics.elidedText(name, Qt::ElideRight, nameWidth));
      x += nameWidth + 8;
      QFont f = Theme::font(TextStyle::caption);
      // This estimate follows paintCapsule's formula (text + icon allowance + padding), so passing
      // `x + capsule` as the right edge places the capsule's left edge near `x`.
      const int capsule = QFontMetrics(f).horizontalAdvance(QStringLiteral("Pinned")) +
                          QFontMetrics(f).height() + 16;
      paintCapsule(painter, r, x + capsule, QStringLiteral("Pinned"), StateColor::purple, pin_);
      // The early return still restores the painter state saved on entry.
      return painter->restore();
    }
    painter->setFont(body);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(x, r.y(), available, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      bodyMetrics.elidedText(name, Qt::ElideRight, available));
    painter->restore();
  }

  // Fixed heights: 30 for section headers and 28 for the one-line package rows.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    if (index.data(PackagesModel::SectionRole).toBool()) return {200, 30};
    return {200, 28};
  }

 private:
  mutable QPixmap pin_;
};

// Makes a tree view that looks like a flat list. Top-level rows are section headers and their
// children are the entries, with no indentation, expand arrows or header.
QTreeView* makeSectionedList(const char* name, const QString& accessibleName,
                             QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                             QWidget* parent) {
  auto* view = new QTreeView(parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setAccessibleName(accessibleName);
  view->setModel(model);
  view->setItemDelegate(delegate);
  view->setHeaderHidden(true);
  view->setRootIsDecorated(false);
  view->setIndentation(0);
  view->setItemsExpandable(false);
  view->setExpandsOnDoubleClick(false);
  view->setFrameShape(QFrame::NoFrame);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->viewport()->setAutoFillBackground(false);
  // Sections are never folded: every section row is open whatever the filter brings back.
  auto expand = [view] { view->expandAll(); };
  // A reset or a layout change can bring sections back folded, so all of them are reopened.
  QObject::connect(model, &QAbstractItemModel::modelReset, view, expand);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, view, expand);
  // Only inserted top-level rows are sections; each of them is opened as it arrives.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, view,
                   [view, model](const QModelIndex& parent, int first, int last) {
                     if (parent.isValid()) return;  // rows of an open section
                     for (int row = first; row <= last; ++row) view->expand(model->index(row, 0));
                   });
  return view;
}

}  // namespace

// The body stack has the scanning page at index 0 and the split at index 1; the list stack has
// installations at index 0 and packages at index 1. showSnapshot and the Packages checkbox rely on
// these indices.
InstalledScreen::InstalledScreen(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Installed"), QString(), parent),
      context_(context),
      model_(context.model) {
  // --- context picker ---
  picker_ = new QWidget(this);
  picker_->setObjectName(QStringLiteral("contextPicker"));
  picker_->setAccessibleName(QStringLiteral("Context"));
  picker_->setToolTip(QStringLiteral("Which PATH the results are resolved against"));
  picker_->setFixedWidth(190);
  auto* pickerRow = new QHBoxLayout(picker_);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(0);
  // The exclusive group allows only one of the two context buttons to be checked at a time.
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
  thisApp_->setChecked(true);
  actions()->addWidget(picker_);
  connect(thisApp_, &QToolButton::clicked, this, [this] {
    // A click on the context already shown returns early, so the models are not reloaded for
    // nothing.
    if (!useTerminal_) return;
    useTerminal_ = false;
    showSnapshot();
  });
  connect(terminal_, &QToolButton::clicked, this, [this] {
    if (useTerminal_) return;
    useTerminal_ = true;
    showSnapshot();
  });

  // --- content ---
  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("installedBody"));
  content()->addWidget(body_, 1);
  auto* scanning = new EmptyState("terminal", QStringLiteral("Scanning…"),
                                  QStringLiteral("Reading PATH and known manager folders."), body_);
  scanning->setObjectName(QStringLiteral("installedScanning"));
  // The scanning page is added first, so it is index 0 of the body stack.
  body_->addWidget(scanning);

  auto* split = new QSplitter(Qt::Horizontal, body_);
  split->setObjectName(QStringLiteral("installedSplit"));
  split->setChildrenCollapsible(false);
  body_->addWidget(split);

  auto* left = new QWidget(split);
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
  // The installations list starts filtered to installations on PATH.
  onlyOnPath_->setChecked(true);
  toolbar->addWidget(onlyOnPath_);
  showPackages_ = new QCheckBox(QStringLiteral("Packages"), left);
  showPackages_->setObjectName(QStringLiteral("showPackages"));
  showPackages_->setAccessibleName(showPackages_->text());
  showPackages_->setToolTip(QStringLiteral("Show packages installed through managers"));
  toolbar->addWidget(showPackages_);
  leftColumn->addLayout(toolbar);

  lists_ = new QStackedWidget(left);
  leftColumn->addWidget(lists_, 1);

  auto* installationsPage = new QWidget(lists_);
  auto* installationsColumn = new QVBoxLayout(installationsPage);
  installationsColumn->setContentsMargins(0, 0, 0, 0);
  // The views show the filter proxies, not the models, so indices must be mapped with
  // mapFromSource and mapToSource between the two.
  installations_ = new InstallationsModel(this);
  installationsFilter_ = new InstallationsFilter(installations_, this);
  installationsView_ =
      makeSectionedList("installationsList", QStringLiteral("Installations"), installationsFilter_,
                        new InstallationDelegate(this), installationsPage);
  // Single selection matches the model's one selected installation ID.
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
  // The button stays disabled until a target search finds at least one target.
  install_->setEnabled(false);
  packagesHeader->addWidget(install_, 0, Qt::AlignTop);
  packagesColumn->addLayout(packagesHeader);
  packages_ = new PackagesModel(this);
  packagesFilter_ = new PackagesFilter(packages_, this);
  packagesView_ = makeSectionedList("packagesList", QStringLiteral("Packages"), packagesFilter_,
                                    new PackageDelegate(this), packagesPage);
  // Package rows cannot be selected; their actions come from the context menu.
  packagesView_->setSelectionMode(QAbstractItemView::NoSelection);
  packagesView_->setContextMenuPolicy(Qt::CustomContextMenu);
  packagesColumn->addWidget(packagesView_, 1);
  noPackages_ =
      makeText(QStringLiteral("No manager packages found."), TextStyle::body, true, packagesPage);
  noPackages_->setObjectName(QStringLiteral("noPackages"));
  noPackages_->setContentsMargins(14, 0, 14, 14);
  packagesColumn->addWidget(noPackages_);
  lists_->addWidget(packagesPage);

  auto* right = new QWidget(split);
  right->setObjectName(QStringLiteral("detailPane"));
  right->setMinimumWidth(380);
  detail_ = new QVBoxLayout(right);
  detail_->setContentsMargins(0, 0, 0, 0);
  split->addWidget(left);
  split->addWidget(right);
  // The detail pane takes any extra width; the list side starts at 380 points.
  split->setStretchFactor(1, 1);
  split->setSizes({380, 600});

  // --- wiring ---
  connect(filter_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
  connect(onlyOnPath_, &QCheckBox::toggled, this, [this] { applyFilter(); });
  connect(showPackages_, &QCheckBox::toggled, this,
          [this](bool on) { lists_->setCurrentIndex(on ? 1 : 0); });
  connect(install_, &QPushButton::clicked, this, [this] { openInstallSheet(); });
  connect(installationsView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] {
            // Selection changes made by the screen itself, during model resets, filtering or
            // syncing, are ignored. Without this they would write a cleared selection back to the
            // model.
            if (syncing_) return;
            const QModelIndexList chosen = installationsView_->selectionModel()->selectedIndexes();
            if (chosen.isEmpty()) {
              model_.setSelectedInstallationID(std::nullopt);
              return;
            }
            // A user's choice is written to the model. The model's change signal then syncs the
            // list and redraws the detail pane.
            model_.setSelectedInstallationID(
                ss(chosen.front().data(InstallationsModel::IDRole).toString()));
          });
  connect(packagesView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    // The point is mapped from the proxy to the source row. A header row or empty space has no
    // package, so no menu opens.
    const QModelIndex index = packagesFilter_->mapToSource(packagesView_->indexAt(at));
    if (const ManagedPackage* package = packages_->package(index)) {
      packageMenu(*package)->popup(packagesView_->viewport()->mapToGlobal(at));
    }
  });
  connect(&model_, &AppModel::snapshotChanged, this, [this] {
    // While the terminal snapshot is shown, the lists stay as they are and only the detail pane is
    // refreshed, since its lookup can fall back to the model.
    if (useTerminal_ && model_.terminalSnapshot()) {
      showDetail();  // the selection may live in the app snapshot
      return;
    }
    showSnapshot();
  });
  connect(&model_, &AppModel::terminalSnapshotChanged, this, [this] {
    // A terminal snapshot arriving or going away shows or hides the picker. The lists reload only
    // if that snapshot is the one shown.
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

  // The picker is set up before the first load so its visibility is right from the start.
  updatePicker();
  showSnapshot();
}

// Falls back to the app snapshot when Terminal is chosen but there is no terminal snapshot.
// Returns null when there is no app snapshot either, which shows the scanning page.
const InventorySnapshot* InstalledScreen::shownSnapshot() const {
  if (useTerminal_ && model_.terminalSnapshot()) return &*model_.terminalSnapshot();
  return model_.snapshot() ? &*model_.snapshot() : nullptr;
}

void InstalledScreen::updatePicker() {
  // The picker is only offered once a terminal snapshot exists; the checks always follow
  // `useTerminal_`.
  picker_->setVisible(model_.terminalSnapshot().has_value());
  thisApp_->setChecked(!useTerminal_);
  terminal_->setChecked(useTerminal_);
}

// Order matters. The models are reset under `syncing_` so the selection loss from the reset is not
// written back. applyFilter then filters and reselects, findTargets starts a fresh search, and
// showDetail redraws the pane.
void InstalledScreen::showSnapshot() {
  const InventorySnapshot* shown = shownSnapshot();
  setSubtitle(qs(InstalledRules::subtitle(shown)));
  body_->setCurrentIndex(shown ? 1 : 0);
  syncing_ = true;
  installations_->setSnapshot(shown, model_.layout());
  packages_->setSnapshot(shown, model_.layout());
  syncing_ = false;
  applyFilter();
  findTargets();
  showDetail();
}

// Filtering can hide the selected row. The `syncing_` guard keeps that from clearing the model's
// selection. After the empty-list notes are updated, syncSelection selects the row again if it is
// still visible.
void InstalledScreen::applyFilter() {
  syncing_ = true;
  installationsFilter_->setFilter(filter_->text(), onlyOnPath_->isChecked());
  packagesFilter_->setFilter(filter_->text());
  syncing_ = false;
  noMatch_->setVisible(installationsFilter_->visibleCount() == 0);
  noPackages_->setVisible(packagesFilter_->visibleCount() == 0);
  syncSelection();
}

void InstalledScreen::syncSelection() {
  syncing_ = true;
  QItemSelectionModel* selection = installationsView_->selectionModel();
  const auto& id = model_.selectedInstallationID();
  // An ID with no visible row, because it is filtered out or absent from the shown snapshot,
  // yields an invalid index.
  const QModelIndex row =
      id ? installationsFilter_->mapFromSource(installations_->indexOf(*id)) : QModelIndex();
  if (row.isValid()) {
    // Reselecting a row that is already selected is skipped, which also avoids scrolling back to
    // it on every filter keystroke.
    if (!selection->isSelected(row)) {
      selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
      // Scrolled once the list has its size: a screen made for a selection is laid out later.
      QTimer::singleShot(0, installationsView_,
                         [view = installationsView_, keep = QPersistentModelIndex(row)] {
                           // The persistent index becomes invalid if the row is gone by the time
                           // the timer fires, and then nothing scrolls.
                           if (keep.isValid()) view->scrollTo(keep);
                         });
    }
  } else {
    // A hidden selected row is only deselected in the view. The model keeps the ID, so the detail
    // pane still shows it.
    selection->clear();
  }
  syncing_ = false;
}

// Looks the selected ID up in the shown snapshot first. If it is not there, for example when the
// selection was made in the app snapshot while Terminal is shown, it asks the model. The detail
// needs both an installation and a snapshot, otherwise it shows the "Select an installation"
// state.
void InstalledScreen::showDetail() {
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
    if (!found) found = model_.installation(*id);
  }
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

// Each call cancels the previous search and increments `targetsRun_`. A result carries the run it
// started with and is dropped if a newer run began: run 3 finishing after run 4 started is
// ignored. `targets_` stays empty until a result lands, which keeps the install button disabled.
void InstalledScreen::findTargets() {
  const InventorySnapshot* shown = shownSnapshot();
  targets_.reset();
  if (finding_) finding_->request_stop();
  finding_.reset();
  const std::uint64_t run = ++targetsRun_;
  if (shown) {
    // `tools_` is kept for the install sheet. The worker lambda captures its own copies of the
    // adapter and the tools, so the search touches no member of the screen.
    tools_ = LanguagePackageAdapter::Tools(shown);
    // Finding the targets looks into the managers' folders: off the GUI thread. Only the
    // newest search counts.
    finding_ = runForScreen(
        model_, this,
        [adapter = model_.services().languages, tools = tools_](std::stop_token) {
          return adapter.targets(tools);
        },
        [this, run](std::vector<LanguagePackageAdapter::Target> targets) {
          // Stale results are discarded before they reach any state.
          if (run != targetsRun_) return;
          targets_ = std::move(targets);
          finding_.reset();
          updateInstallButton();
        });
  }
  // Called right away so the button is disabled while the search runs, or when no snapshot is
  // shown.
  updateInstallButton();
}

// There are three states: no result yet disables the button with the generic tooltip, an empty
// result disables it and says nothing was found, and any target enables it.
void InstalledScreen::updateInstallButton() {
  const bool none = targets_ && targets_->empty();
  install_->setEnabled(targets_ && !targets_->empty());
  install_->setToolTip(
      none ? QStringLiteral("No Ruby (rbenv, mise, asdf), Composer, pipx, uv, cargo, Go, pnpm or "
                            "Bun was found")
           : QStringLiteral("Install a gem, a crate, a Go program or a global package"));
}

void InstalledScreen::removePackage(const ManagedPackage& package) {
  const InventorySnapshot* shown = shownSnapshot();
  // The tools are taken from the snapshot shown now, which may be null when none exists.
  const LanguagePackageAdapter::Tools tools(shown);
  (void)model_.review([adapter = model_.services().languages, package, tools](std::stop_token) {
    return adapter.planRemove(package, tools);
  });
}

// Returns a menu that deletes itself when closed; the caller only has to pop it up. "Remove" is
// offered only for kinds the adapter can remove, and the package is copied into the handler so it
// does not depend on the model's rows.
QMenu* InstalledScreen::packageMenu(const ManagedPackage& package) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("packageMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (LanguagePackageAdapter::canRemove(package.kind)) {
    QAction* remove = menu->addAction(qs("Remove " + package.name + "…"));
    remove->setObjectName(QStringLiteral("removePackage"));
    connect(remove, &QAction::triggered, this, [this, package] { removePackage(package); });
  }
  QAction* reveal = menu->addAction(QStringLiteral("Show in Finder"));
  reveal->setObjectName(QStringLiteral("showInFinder"));
  // Reveal, never open: the prefix comes from a scan and could name a file, and opening a file
  // on Linux can run it.
  DesktopServices* desktop = &context_.desktop;
  // The prefix is copied so the action keeps its own value after the menu is built.
  const std::string prefix = package.prefix;
  connect(reveal, &QAction::triggered, this, [desktop, prefix] { desktop->reveal(prefix); });
  return menu;
}

void InstalledScreen::openInstallSheet() {
  // Opens nothing while targets are unknown or empty, or while a sheet is still open. The QPointer
  // becomes null once the sheet deletes itself on close, which allows a new one and makes
  // installing() false.
  if (!targets_ || targets_->empty() || sheet_) return;
  // The sheet is parented to the window, not the screen, and receives the current targets and the
  // tools the search used.
  sheet_ = new PackageInstallSheet(model_, *targets_, tools_, window());
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->open();
}

}  // namespace benchloft
