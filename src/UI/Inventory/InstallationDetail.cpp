/*
 * Builds a read-only, scrollable pane that describes one installation taken from an inventory
 * snapshot. The constructor places a ContentScroll in an outer layout and gives it an inner widget
 * with a single column. The private builders then each return one section in a fixed order:
 * header, identity, found-as, precedence, owner, and other installations when there are any. The
 * builders only read the installation and the snapshot. The stored AppModel is captured by pointer
 * in button lambdas, so clicks copy text, change the section or change the selection through the
 * model.
 */
#include "UI/Inventory/InstallationDetail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Core/Text.h"
#include "UI/Inventory/InstalledModels.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/TextLayout.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// Look of one PATH-state badge: the text is a plain C string that is later converted with
// fromUtf8, the symbol names an icon, and the color picks the tint.
struct StateLook {
  const char* text;
  std::string_view symbol;
  StateColor color;
};

// Each PathState maps to its own badge; the trailing return covers a value outside the switch and
// gives it the notOnPath look.
StateLook stateLook(PathState state) {
  switch (state) {
    case PathState::first:
      return {"First on PATH", "checkmark.circle.fill", StateColor::green};
    case PathState::shadowed:
      return {"Shadowed", "circle.lefthalf.filled", StateColor::orange};
    case PathState::notOnPath:
      return {"Not on PATH", "circle.dashed", StateColor::gray};
  }
  return {"Not on PATH", "circle.dashed", StateColor::gray};
}

// Plain-text caption in the secondary style (the true argument). Plain format keeps the text from
// being read as rich text.
QLabel* secondaryCaption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  Theme::style(label, TextStyle::caption, true);
  return label;
}

// Creates a Field in the card's body and gives it an object name so it can be looked up. Copyable
// and monospaced pass straight through to Field. The callers here ignore the returned pointer.
Field* addField(AppModel* m, Card* card, const char* name, const QString& label,
                const QString& value, bool copyable, bool monospaced) {
  auto* field = new Field(m, label, value, copyable, monospaced, card);
  field->setObjectName(QString::fromLatin1(name));
  card->body()->addWidget(field);
  return field;
}

}  // namespace

// One fixed label per scope; the last return is reached only for a value the switch does not list.
std::string InstallationDetail::scopeText(InstallScope scope) {
  switch (scope) {
    case InstallScope::system:
      return "System";
    case InstallScope::global:
      return "Global (manager prefix)";
    case InstallScope::user:
      return "User";
    case InstallScope::project:
      return "Project";
    case InstallScope::virtualEnvironment:
      return "Virtual environment";
    case InstallScope::perDirectory:
      return "Depends on directory";
    case InstallScope::unknown:
      return "Unknown";
  }
  return "Unknown";
}

// Example: architectures {"arm64", "x86_64"} with binaryKind "ELF" give "arm64, x86_64 · ELF".
// With no architectures the result is the binaryKind alone.
std::string InstallationDetail::architectureText(const Installation& installation) {
  if (installation.architectures.empty()) return installation.binaryKind;
  return join(installation.architectures, ", ") + " \u00b7 " + installation.binaryKind;
}

InstallationDetail::InstallationDetail(AppModel& model, const Installation& installation,
                                       const InventorySnapshot& shown, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("installationDetail"));
  auto* outer = new QVBoxLayout(this);
  // No outer margins, so the scroll area fills the pane; the padding sits on the inner column
  // instead (18 px on each side, 14 px between sections).
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ContentScroll(this);
  scroll->setObjectName(QStringLiteral("detailScroll"));
  scroll->setAccessibleName(QStringLiteral("Installation detail"));
  // With horizontal scrolling off, content has to fit the pane's width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget(scroll);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(14);
  scroll->setWidget(inner);
  outer->addWidget(scroll);

  // The header is a layout rather than a widget, so it goes in with addLayout; the order of these
  // calls is the top-to-bottom order on screen.
  column->addLayout(header(installation, inner));
  column->addWidget(identity(installation, inner));
  column->addWidget(foundAs(installation, inner));
  column->addWidget(precedence(installation, shown, inner));
  column->addWidget(owner(installation, inner));
  // otherInstallations returns null when the snapshot has no other installation of this tool, and
  // then no card is added.
  if (QWidget* others = otherInstallations(installation, shown, inner)) column->addWidget(others);
  // The stretch keeps the sections at the top when they are shorter than the viewport.
  column->addStretch(1);
}

// The tool, its version and its PATH state.
QLayout* InstallationDetail::header(const Installation& installation, QWidget* parent) {
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  // With no version the title is the tool name followed by a trailing space.
  auto* title = new WrappingLabel(
      qs(installation.toolName + " " + installation.version.value_or("")), parent);
  title->setObjectName(QStringLiteral("detailTitle"));
  title->setTextFormat(Qt::PlainText);
  Theme::style(title, TextStyle::title2);
  header->addWidget(title, 0);
  // The badge uses the same pathState rule as the list rows, so the pane and the list agree.
  const StateLook look = stateLook(pathState(installation));
  auto* badge = new Badge(QString::fromUtf8(look.text), look.symbol, look.color, parent);
  badge->setObjectName(QStringLiteral("detailState"));
  header->addWidget(badge, 0, Qt::AlignVCenter);
  header->addStretch(1);
  return header;
}

QWidget* InstallationDetail::identity(const Installation& installation, QWidget* parent) {
  AppModel* m = &model_;
  auto* identity = new Card(QStringLiteral("Identity"), parent);
  growWithText(identity);
  identity->setObjectName(QStringLiteral("detailIdentity"));
  // Version is monospaced and shows "Unknown" when absent; an empty versionEvidence shows "Not
  // determined". Only the resolved path gets a copy control.
  addField(m, identity, "fieldVersion", QStringLiteral("Version"),
           qs(installation.version.value_or("Unknown")), false, true);
  addField(m, identity, "fieldVersionSource", QStringLiteral("Version source"),
           installation.versionEvidence.empty() ? QStringLiteral("Not determined")
                                                : qs(installation.versionEvidence),
           false, false);
  addField(m, identity, "fieldResolvedPath", QStringLiteral("Resolved path"),
           qs(installation.resolvedPath), true, true);
  addField(m, identity, "fieldArchitecture", QStringLiteral("Architecture"),
           qs(architectureText(installation)), false, false);
  return identity;
}

// Every PATH entry through which the executable is reached.
QWidget* InstallationDetail::foundAs(const Installation& installation, QWidget* parent) {
  AppModel* m = &model_;
  auto* found = new Card(QStringLiteral("Found as"), parent);
  growWithText(found);
  found->setObjectName(QStringLiteral("detailFoundAs"));
  // With no visible paths only this note appears, because the loop below adds no rows.
  if (installation.visiblePaths.empty()) {
    auto* none =
        makeText(QStringLiteral("Not an executable on PATH."), TextStyle::body, true, found);
    none->setObjectName(QStringLiteral("notOnPathText"));
    found->body()->addWidget(none);
  }
  // One row per visible path: right-aligned position, path text, a "link" badge for symlinks, then
  // a copy button.
  for (const VisiblePath& visible : installation.visiblePaths) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // pathPosition turns the zero-based index into "PATH #n", or "off PATH" when there is none.
    auto* position = secondaryCaption(qs(pathPosition(visible.pathIndex)), found);
    position->setObjectName(QStringLiteral("foundPosition"));
    // The fixed 70 px width lines up the path column across rows.
    position->setFixedWidth(70);
    position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(position, 0, Qt::AlignVCenter);
    auto* path = makeText(qs(visible.path), TextStyle::monospaced, false, found);
    path->setObjectName(QStringLiteral("foundPath"));
    setWrappingPolicy(path, QSizePolicy::Ignored);
    row->addWidget(path, 1, Qt::AlignVCenter);
    if (visible.isSymlink) {
      auto* link = new Badge(QStringLiteral("link"), {}, StateColor::secondary, found);
      link->setObjectName(QStringLiteral("foundLink"));
      row->addWidget(link, 0, Qt::AlignVCenter);
    }
    auto* copy = new QToolButton(found);
    copy->setObjectName(QStringLiteral("foundCopy"));
    copy->setAutoRaise(true);
    copy->setIcon(IconProvider::icon("doc.on.doc"));
    copy->setAccessibleName(QStringLiteral("Copy path"));
    copy->setToolTip(QStringLiteral("Copy path"));
    // The path is copied into the lambda, so the button does not depend on the Installation after
    // construction; `this` as context ends the connection with the pane.
    const std::string text = visible.path;
    connect(copy, &QToolButton::clicked, this, [m, text] { m->copy(text); });
    row->addWidget(copy, 0, Qt::AlignVCenter);
    found->body()->addLayout(row);
  }
  // Two or more entries mean several PATH locations reach one executable, which the note explains
  // as a single installation.
  if (installation.visiblePaths.size() >= 2) {
    auto* same = makeText(
        QStringLiteral("These paths lead to the same executable, so they are one installation."),
        TextStyle::callout, true, found);
    same->setObjectName(QStringLiteral("sameExecutable"));
    found->body()->addWidget(same);
  }
  return found;
}

QWidget* InstallationDetail::precedence(const Installation& installation,
                                        const InventorySnapshot& shown, QWidget* parent) {
  AppModel* m = &model_;
  auto* why = new Card(QStringLiteral("Why it does or does not take precedence"), parent);
  growWithText(why);
  why->setObjectName(QStringLiteral("detailPrecedence"));
  auto* precedence = makeText(qs(installation.precedence), TextStyle::body, false, why);
  precedence->setObjectName(QStringLiteral("precedenceText"));
  why->body()->addWidget(precedence);
  // The context line reads "Context: <label>. <note>", taken from the snapshot shown rather than
  // from the installation.
  auto* context = makeText(qs("Context: " + shown.context.label + ". " + shown.context.note),
                           TextStyle::callout, true, why);
  context->setObjectName(QStringLiteral("contextText"));
  why->body()->addWidget(context);
  // The link appears only when the shown snapshot comes from the app's own environment and the
  // model has no terminal snapshot. Clicking it switches the model to the settings section.
  if (shown.context.kind == EnvironmentContext::Kind::app && !model_.terminalSnapshot()) {
    auto* compare = makeLinkButton(QStringLiteral("Compare with my terminal…"), why);
    compare->setObjectName(QStringLiteral("compareWithTerminal"));
    connect(compare, &QPushButton::clicked, this, [m] { m->setSection(AppSection::settings); });
    why->body()->addWidget(compare, 0, Qt::AlignLeft);
  }
  return why;
}

QWidget* InstallationDetail::owner(const Installation& installation, QWidget* parent) {
  AppModel* m = &model_;
  // The machine layout turns owner kinds into display names here and in otherInstallations.
  const MachineLayout& layout = model_.layout();
  auto* owner = new Card(QStringLiteral("Owner and scope"), parent);
  growWithText(owner);
  owner->setObjectName(QStringLiteral("detailOwner"));
  addField(m, owner, "fieldInstalledBy", QStringLiteral("Installed by"),
           qs(displayName(installation.owner, layout)), false, false);
  // Detail, Package and Prefix appear only when present; the prefix is copyable and monospaced.
  if (!installation.ownerDetail.empty()) {
    addField(m, owner, "fieldDetail", QStringLiteral("Detail"), qs(installation.ownerDetail), false,
             false);
  }
  addField(m, owner, "fieldScope", QStringLiteral("Scope"), qs(scopeText(installation.scope)),
           false, false);
  if (installation.packageName) {
    addField(m, owner, "fieldPackage", QStringLiteral("Package"), qs(*installation.packageName),
             false, true);
  }
  if (installation.managerPrefix) {
    addField(m, owner, "fieldPrefix", QStringLiteral("Prefix"), qs(*installation.managerPrefix),
             true, true);
  }
  auto* evidence = new QLabel(QStringLiteral("Evidence"), owner);
  evidence->setObjectName(QStringLiteral("evidenceHeading"));
  // The heading takes the body font at demi-bold weight directly rather than a Theme::style
  // preset.
  QFont evidenceFont = Theme::font(TextStyle::body);
  evidenceFont.setWeight(QFont::DemiBold);
  evidence->setFont(evidenceFont);
  owner->body()->addWidget(evidence);
  // Each ownerEvidence string becomes one bullet with a filled-circle symbol.
  auto* bullets =
      new Bullets(installation.ownerEvidence, "circle.fill", StateColor::secondary, owner);
  bullets->setObjectName(QStringLiteral("evidence"));
  owner->body()->addWidget(bullets);
  return owner;
}

// Other installations of the same tool in the shown snapshot; none when it has no other.
QWidget* InstallationDetail::otherInstallations(const Installation& installation,
                                                const InventorySnapshot& shown, QWidget* parent) {
  AppModel* m = &model_;
  const MachineLayout& layout = model_.layout();
  // Pointers into shown.installations are used only during this call. Others share the toolID but
  // have a different id, and they keep snapshot order.
  std::vector<const Installation*> others;
  for (const auto& other : shown.installations) {
    if (other.toolID == installation.toolID && other.id != installation.id)
      others.push_back(&other);
  }
  if (others.empty()) return nullptr;
  // The title counts every other installation. With 15 others it says "(15)" while only kOtherRows
  // (12) rows are listed.
  auto* card = new Card(qs("Other " + installation.toolName + " installations (" +
                           std::to_string(others.size()) + ")"),
                        parent);
  growWithText(card);
  card->setObjectName(QStringLiteral("detailOthers"));
  const std::size_t rows = std::min(others.size(), kOtherRows);
  for (std::size_t i = 0; i < rows; ++i) {
    const Installation& other = *others[i];
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* version = new QLabel(qs(other.version.value_or("unknown")), card);
    version->setObjectName(QStringLiteral("otherVersion"));
    version->setTextFormat(Qt::PlainText);
    Theme::style(version, TextStyle::monospaced);
    // The fixed 100 px width lines up the version column across rows.
    version->setFixedWidth(100);
    row->addWidget(version);
    auto* by = new QLabel(qs(displayName(other.owner, layout)), card);
    by->setObjectName(QStringLiteral("otherOwner"));
    by->setTextFormat(Qt::PlainText);
    Theme::style(by, TextStyle::body, true);
    row->addWidget(by);
    // Position shows where this installation is best reached on PATH, or "off PATH".
    auto* position = secondaryCaption(qs(pathPosition(other.bestPathIndex())), card);
    position->setObjectName(QStringLiteral("otherPosition"));
    row->addWidget(position);
    row->addStretch(1);
    auto* show = makeLinkButton(QStringLiteral("Show"), card);
    show->setObjectName(QStringLiteral("otherShow"));
    // The accessible name reads "Show <tool> <version>, <owner>", so screen readers can tell the
    // Show links apart.
    show->setAccessibleName(qs("Show " + other.toolName + " " + other.version.value_or("") + ", " +
                               displayName(other.owner, layout)));
    // The id is copied into the lambda. Clicking only sets the model's selected installation id.
    const std::string id = other.id;
    connect(show, &QPushButton::clicked, this, [m, id] { m->setSelectedInstallationID(id); });
    row->addWidget(show);
    card->body()->addLayout(row);
  }
  return card;
}

}  // namespace benchloft
