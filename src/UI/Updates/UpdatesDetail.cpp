/*
 * Builds the right-hand detail panes of the Updates screen from the model's check results. The
 * source pane explains one update source that could not be checked and names the failed rows that
 * share its target. The item pane shows an update item's versions, reason, dependencies and
 * actions. eligibleText and installationFor supply its derived values. Panes are created without a
 * parent for the caller to place. Their buttons call back into the model held by the screen
 * context.
 */
#include "UI/Updates/UpdatesDetail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Core/DisplayDates.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft::UpdatesDetail {

using Theme::TextStyle;
using State = UpdateItem::State;

namespace {

// Both panes share this column; AlignTop keeps the cards stacked at the top instead of spread over
// a tall pane.
QVBoxLayout* detailColumn(QWidget* box) {
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignTop);
  return column;
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* name = new WrappingLabel(text, parent);
  name->setObjectName(QStringLiteral("detailName"));
  name->setTextFormat(Qt::PlainText);
  QFont font = Theme::font(TextStyle::title3);
  font.setBold(true);
  name->setFont(font);
  return name;
}

}  // namespace

// A candidate wins whatever the state; only without one does the state choose the text, and any
// other state gives "Unknown".
std::string eligibleText(const UpdateItem& item) {
  if (item.candidate) return *item.candidate;
  if (item.state == State::upToDate) return "Nothing newer";
  if (item.state == State::needsRuntime) return "None for this Node";
  return "Unknown";
}

std::optional<std::string> installationFor(const UpdateItem& item,
                                           const std::optional<InventorySnapshot>& snapshot) {
  // Without a tool ID or a snapshot there is nothing to match against.
  if (!item.toolID || !snapshot) return std::nullopt;
  for (const auto& installation : snapshot->installationsOf(*item.toolID)) {
    // An installation matches when either its manager prefix or its resolved path equals the
    // item's target; the first match in installationsOf order wins.
    if (installation.managerPrefix == item.prefix || installation.resolvedPath == item.prefix) {
      return installation.id;
    }
  }
  return std::nullopt;
}

QWidget* source(const ScreenContext& context, const UpdateSourceResult& source,
                const std::optional<UpdateCheck>& check) {
  AppModel& model = context.model;
  auto* box = new QWidget;
  auto* column = detailColumn(box);
  column->addWidget(heading(qs(source.manager), box));
  auto* card = new Card(QStringLiteral("Why it could not be checked"), box);
  card->setObjectName(QStringLiteral("sourceCard"));
  card->body()->addWidget(
      new Field(&model, QStringLiteral("Target"), qs(source.prefix), false, true, card));
  auto* message = makeText(qs(source.message), TextStyle::body, false, card);
  message->setObjectName(QStringLiteral("sourceMessage"));
  card->body()->addWidget(message);
  column->addWidget(card);
  // Lists failed items with the same target as this source. With no check or no such item, the
  // "Rows it explains" card is left out.
  std::vector<std::string> rows;
  if (check) {
    for (const auto& item : check->items) {
      if (item.state == State::checkFailed && item.prefix == source.prefix) {
        rows.push_back(item.name);
      }
    }
  }
  if (!rows.empty()) {
    auto* affected = new Card(QStringLiteral("Rows it explains"), box);
    affected->setObjectName(QStringLiteral("sourceRows"));
    std::string joined;
    // Names ["a", "b", "c"] become "a, b, c".
    for (const auto& name : rows) joined += (joined.empty() ? "" : ", ") + name;
    affected->body()->addWidget(makeText(qs(joined), TextStyle::body, false, affected));
    column->addWidget(affected);
  }
  column->addWidget(
      makeText(QStringLiteral("Check now asks this source again."), TextStyle::callout, true, box));
  return box;
}

// The button pointer is written only when the review button is created, so the caller should start
// it as null.
QWidget* item(const ScreenContext& context, const UpdateItem& item, QPushButton** reviewUpdate) {
  AppModel& model = context.model;
  auto* box = new QWidget;
  auto* column = detailColumn(box);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(heading(qs(item.name), box));
  header->addWidget(makeStateBadge(item.state, item.isMajor, box));
  header->addStretch(1);
  column->addLayout(header);

  const auto& check = model.updateCheck();
  auto* versions = new Card(QStringLiteral("Versions"), box);
  versions->setObjectName(QStringLiteral("versionsCard"));
  // Captures by reference, which holds because the lambda is only called while the pane is built.
  auto field = [&](const char* label, const std::string& value, bool mono) {
    versions->body()->addWidget(
        new Field(&model, QString::fromUtf8(label), qs(value), false, mono, versions));
  };
  field("Installed", item.installed, true);
  field("Eligible", eligibleText(item), true);
  if (item.newestRelease) field("Newest release", *item.newestRelease, true);
  field("Manager", item.managerName(), false);
  field("Target", item.prefix, true);
  // With no check yet, the Checked field is shown empty.
  field("Checked", check ? shortDate(check->checkedAt) : std::string(), false);
  column->addWidget(versions);

  const bool available = item.state == State::available;
  auto* why = new Card(
      available ? QStringLiteral("Why it is offered") : QStringLiteral("Why there is no action"),
      box);
  why->setObjectName(QStringLiteral("reasonCard"));
  auto* reason = makeText(qs(item.reason), TextStyle::body, false, why);
  reason->setObjectName(QStringLiteral("reasonText"));
  why->body()->addWidget(reason);
  // The warning needs a candidate to show the installed → candidate step; a major item without one
  // gets no warning.
  if (item.isMajor && item.candidate) {
    QWidget* major = makeSymbolLabel(
        "exclamationmark.triangle.fill",
        qs("Major change: " + item.installed + " \u2192 " + *item.candidate +
           ". Read the release notes; projects pinned to the old line may need changes."),
        StateColor::orange, TextStyle::body, why);
    major->setObjectName(QStringLiteral("majorWarning"));
    why->body()->addWidget(major);
  }
  column->addWidget(why);

  if (!item.dependencies.empty()) {
    auto* deps = new Card(QStringLiteral("Known dependencies"), box);
    deps->setObjectName(QStringLiteral("dependenciesCard"));
    std::string joined;
    for (const auto& dependency : item.dependencies) {
      if (!joined.empty()) joined += ", ";
      joined += dependency;
    }
    deps->body()->addWidget(makeText(qs(joined), TextStyle::body, false, deps));
    column->addWidget(deps);
  }

  auto* actionRow = new QHBoxLayout;
  actionRow->setSpacing(12);
  if (available && item.candidate) {
    auto* review = new ProminentButton(QStringLiteral("Review update\u2026"), box);
    review->setObjectName(QStringLiteral("reviewUpdate"));
    // The item is copied into the slot, so a click reviews the item as it was when the pane was
    // built. The model is captured by reference and must outlive the pane. The connection ends
    // when the box is destroyed.
    QObject::connect(review, &QPushButton::clicked, box,
                     [&model, chosen = item] { (void)model.reviewUpdate(chosen); });
    actionRow->addWidget(review);
    if (reviewUpdate) *reviewUpdate = review;
  }
  if (item.releaseNotes) {
    // A link is added only when makeAddressLink returns a widget.
    if (QWidget* link = makeAddressLink(context.desktop, QStringLiteral("Release notes"),
                                        *item.releaseNotes, box)) {
      link->setObjectName(QStringLiteral("releaseNotes"));
      actionRow->addWidget(link);
    }
  }
  if (item.homepage) {
    if (QWidget* link =
            makeAddressLink(context.desktop, QStringLiteral("Homepage"), *item.homepage, box)) {
      link->setObjectName(QStringLiteral("homepage"));
      actionRow->addWidget(link);
    }
  }
  if (const auto installation = installationFor(item, model.snapshot())) {
    auto* show = new LinkButton(QStringLiteral("Show installation"), box);
    show->setObjectName(QStringLiteral("showInstallation"));
    // Selects the matched installation, then switches the app to the installed section.
    QObject::connect(show, &QPushButton::clicked, box, [&model, id = *installation] {
      model.setSelectedInstallationID(id);
      model.setSection(AppSection::installed);
    });
    actionRow->addWidget(show);
  }
  // Trailing stretch keeps the actions packed to the left.
  actionRow->addStretch(1);
  column->addLayout(actionRow);
  return box;
}

}  // namespace benchloft::UpdatesDetail
