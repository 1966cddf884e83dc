/*
 * Runs the Updates screen: a page whose header holds a busy mark and two buttons, and whose
 * content is a stack that switches from an empty state to a split of list and detail once the
 * model holds a check. Model signals drive refresh, which recomputes the failed-source notes,
 * refills the list model, restores the selection and rebuilds the detail pane. selected_ (an item
 * or note id) and batchSelection_ (the ticked ids) live here and are pushed into the list model.
 * The split is built on the first check, so list_, view_, batchBar_, showAllBox_ and right_ stay
 * null until then, and several methods check for that. Batch review hands the ticked available
 * items to a BatchSession and ignores further requests until its completion callback clears
 * batch_.
 */
#include "UI/Updates/UpdatesView.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "Core/DisplayDates.h"
#include "Features/Batch.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"
#include "UI/Updates/UpdatesBatchBar.h"
#include "UI/Updates/UpdatesDetail.h"

namespace benchloft {

using Theme::TextStyle;
using State = UpdateItem::State;

// --- page ---

UpdatesView::UpdatesView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Updates"), QString(), parent), context_(context), model_(context.model) {
  // The buttons and the stack must exist before refresh, which updates the buttons and switches
  // the stack.
  buildActions();
  buildEmptyState();
  buildReturnShortcut();
  connectModel();
  refresh();
}

// The header's actions: the busy mark, "Select several…" and "Check now".
void UpdatesView::buildActions() {
  busy_ = new BusyIndicator(this, 14);
  busy_->setObjectName(QStringLiteral("updatesChecking"));
  busy_->setAccessibleName(QStringLiteral("Checking for updates"));
  actions()->addWidget(busy_, 0, Qt::AlignVCenter);
  selectSeveral_ = new QPushButton(this);
  selectSeveral_->setObjectName(QStringLiteral("selectSeveral"));
  selectSeveral_->setToolTip(QStringLiteral("Review several updates in one pass."));
  actions()->addWidget(selectSeveral_);
  checkNow_ = new QPushButton(QStringLiteral("Check now"), this);
  checkNow_->setObjectName(QStringLiteral("checkNow"));
  checkNow_->setAccessibleName(QStringLiteral("Check now"));
  checkNow_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  checkNow_->setToolTip(
      QStringLiteral("Refreshes manager metadata. Uses the network; installs nothing."));
  actions()->addWidget(checkNow_);
  connect(selectSeveral_, &QPushButton::clicked, this, [this] { setBatchMode(!batchMode_); });
  connect(checkNow_, &QPushButton::clicked, this, [this] {
    // A click while a check is running does nothing; the result of checkUpdates is discarded.
    if (!model_.isCheckingUpdates()) (void)model_.checkUpdates(true, false);
  });
}

// The content without a check; the split view follows with the first check.
void UpdatesView::buildEmptyState() {
  stack_ = new QStackedWidget(this);
  stack_->addWidget(new EmptyState(
      "arrow.triangle.2.circlepath", QStringLiteral("Not checked yet"),
      QStringLiteral("Check now asks each manager for eligible versions. Nothing is installed by "
                     "a check, and a failed query is shown as unknown rather than up to date."),
      stack_));
  content()->addWidget(stack_, 1);
}

// Return reviews the selected update, as the default button of the detail does.
void UpdatesView::buildReturnShortcut() {
  // Both Return and keypad Enter are bound; WidgetWithChildrenShortcut makes them fire only while
  // focus is inside this page.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // reviewUpdate_ is null when the detail offers no such button, and a hidden or disabled
      // button is never clicked.
      if (reviewUpdate_ && reviewUpdate_->isVisible() && reviewUpdate_->isEnabled()) {
        reviewUpdate_->click();
      }
    });
  }
}

void UpdatesView::connectModel() {
  // A new check needs a full refresh, while the checking flag, the settings and the snapshot each
  // touch only the buttons, the batch counts or the detail.
  connect(&model_, &AppModel::updateCheckChanged, this, [this] { refresh(); });
  connect(&model_, &AppModel::isCheckingUpdatesChanged, this, [this] { updateActions(); });
  connect(&model_, &AppModel::settingsChanged, this, [this] { updateBatchBar(); });
  connect(&model_, &AppModel::snapshotChanged, this, [this] { updateDetail(); });
  // The subtitle is recomputed each minute so its relative "checked …" date stays current.
  AppEvents::everyMinuteWhile(model_, this, [this] { updateSubtitle(); });
}

std::string UpdatesView::subtitle(const std::optional<UpdateCheck>& check, TimePoint now) {
  if (!check) return "Ask each manager what is eligible";
  // With 3 available and 1 failed this reads "3 confirmed · 1 unknown · checked " followed by the
  // relative date.
  std::string text = std::to_string(check->available().size()) + " confirmed \u00B7 " +
                     std::to_string(check->failed().size()) + " unknown \u00B7 checked " +
                     relativeDate(check->checkedAt, now);
  // The suffix marks a check that did not refresh manager metadata.
  if (!check->refreshedMetadata) text += " from local metadata";
  return text;
}

std::string UpdatesView::eligibleText(const UpdateItem& item) {
  return UpdatesDetail::eligibleText(item);
}

std::optional<std::string> UpdatesView::installationFor(
    const UpdateItem& item, const std::optional<InventorySnapshot>& snapshot) {
  return UpdatesDetail::installationFor(item, snapshot);
}

std::vector<UpdateSourceResult> UpdatesView::failedSources(
    const std::vector<UpdateSourceResult>& earlier, const UpdateCheck& check) {
  // New failures come first, then earlier ones carried over.
  std::vector<UpdateSourceResult> out;
  for (const auto& source : check.sources) {
    if (!source.succeeded) out.push_back(source);
  }
  // An earlier note survives only if the new check did not ask that source again and some item
  // with the source's prefix is still unknown; e.g. A failed before, the new check asked only B,
  // and an A item is still checkFailed, so A's note stays until that item is resolved.
  for (const auto& source : earlier) {
    const bool askedAgain =
        std::any_of(check.sources.begin(), check.sources.end(),
                    [&](const UpdateSourceResult& now) { return now.id() == source.id(); });
    if (askedAgain) continue;
    const bool rowsStillUnknown =
        std::any_of(check.items.begin(), check.items.end(), [&](const UpdateItem& item) {
          return item.state == State::checkFailed && item.prefix == source.prefix;
        });
    if (rowsStillUnknown) out.push_back(source);
  }
  return out;
}

// Ticks whose item is no longer available in the current check are not counted.
std::size_t UpdatesView::tickedAvailable() const {
  const auto& check = model_.updateCheck();
  if (!check) return 0;
  return static_cast<std::size_t>(
      std::count_if(check->items.begin(), check->items.end(), [this](const UpdateItem& item) {
        return item.state == State::available && batchSelection_.contains(item.id);
      }));
}

// A linear search by id; nullptr without a check or a match.
const UpdateItem* UpdatesView::findItem(const std::string& id) const {
  const auto& check = model_.updateCheck();
  if (!check) return nullptr;
  for (const auto& item : check->items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The subtitle and buttons update even without a check; without one the empty state shows and
// there is no review button.
void UpdatesView::refresh() {
  updateSubtitle();
  updateActions();
  const auto& check = model_.updateCheck();
  if (!check) {
    stack_->setCurrentIndex(0);
    reviewUpdate_ = nullptr;
    return;
  }
  if (!split_) buildSplit();
  stack_->setCurrentWidget(split_);
  // Failed sources are computed from the list's previous ones, before setItems, because they serve
  // as "earlier" here.
  list_->setFailedSources(failedSources(list_->failedSources(), *check));
  list_->setItems(check->items);
  // After the reset the ticks are pushed again and the selection restored, since a reset clears
  // it.
  list_->setBatchMode(batchMode_, batchSelection_);
  syncListSelection();
  updateBatchBar();
  updateShowAll();
  updateDetail();
}

void UpdatesView::buildSplit() {
  split_ = new QSplitter(Qt::Horizontal, stack_);
  split_->setObjectName(QStringLiteral("updatesSplit"));
  split_->setChildrenCollapsible(false);
  split_->addWidget(buildListPane());
  split_->addWidget(buildDetailPane());
  split_->setStretchFactor(1, 1);
  // The list starts at 400 px and the detail at 600; the stretch factor gives any extra width to
  // the detail.
  split_->setSizes({400, 600});
  stack_->addWidget(split_);
}

// The left pane: the batch bar of selection mode, the list and the up-to-date tick box.
QWidget* UpdatesView::buildListPane() {
  auto* left = new QWidget(split_);
  left->setObjectName(QStringLiteral("updatesListPane"));
  left->setMinimumWidth(330);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  batchBar_ = new UpdatesBatchBar(left);
  column->addWidget(batchBar_);
  // The setting is written only when it changes; settingsChanged then refreshes the batch bar's
  // counts.
  connect(batchBar_, &UpdatesBatchBar::excludeMajorToggled, this, [this](bool on) {
    if (model_.settings().excludeMajorInBatch == on) return;
    AppSettings settings = model_.settings();
    settings.excludeMajorInBatch = on;
    model_.setSettings(std::move(settings));
  });
  connect(batchBar_, &UpdatesBatchBar::selectEligibleClicked, this, [this] { selectEligible(); });
  connect(batchBar_, &UpdatesBatchBar::reviewClicked, this, [this] { reviewBatch(); });

  list_ = new UpdatesListModel(this);
  view_ = new QListView(left);
  view_->setObjectName(QStringLiteral("updatesList"));
  view_->setAccessibleName(QStringLiteral("Updates"));
  view_->setModel(list_);
  view_->setItemDelegate(new UpdatesRowDelegate(view_));
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setMouseTracking(true);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  column->addWidget(view_, 1);
  // Ticks made in the list are mirrored into batchSelection_, and the bar's counts follow.
  connect(list_, &UpdatesListModel::tickChanged, this, [this](const std::string& id, bool on) {
    if (on) {
      batchSelection_.insert(id);
    } else {
      batchSelection_.erase(id);
    }
    updateBatchBar();
  });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Selection moved by syncListSelection must not overwrite selected_ or rebuild the detail.
    if (syncingSelection_) return;
    const QModelIndexList rows = view_->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return;  // a selection hidden with its section stays shown
    // The id is an item's id or a note's id; header rows cannot be selected.
    selected_ = ss(rows.front().data(UpdatesListModel::ItemIDRole).toString());
    updateDetail();
  });

  showAllBox_ = new QCheckBox(left);
  showAllBox_->setObjectName(QStringLiteral("showUpToDate"));
  auto* showAllRow = new QHBoxLayout;
  showAllRow->setContentsMargins(8, 8, 8, 8);
  showAllRow->addWidget(showAllBox_);
  column->addLayout(showAllRow);
  connect(showAllBox_, &QCheckBox::toggled, this, [this](bool on) {
    showAll_ = on;
    // The reset drops the selection, so it is restored from selected_; a selected up-to-date item
    // that becomes hidden leaves the list unselected but its detail still shown.
    list_->setShowAll(on);
    syncListSelection();
  });
  return left;
}

QWidget* UpdatesView::buildDetailPane() {
  right_ = new QStackedWidget(split_);
  right_->setObjectName(QStringLiteral("updatesDetailPane"));
  right_->setMinimumWidth(380);
  return right_;
}

void UpdatesView::updateSubtitle() {
  setSubtitle(qs(subtitle(model_.updateCheck(), model_.services().clock->now())));
}

void UpdatesView::updateActions() {
  const bool checking = model_.isCheckingUpdates();
  busy_->setVisible(checking);
  checkNow_->setEnabled(!checking);
  selectSeveral_->setText(batchMode_ ? QStringLiteral("Done selecting")
                                     : QStringLiteral("Select several\u2026"));
  selectSeveral_->setAccessibleName(selectSeveral_->text());
  // Selection mode is only offered with at least two available updates.
  selectSeveral_->setEnabled(model_.availableUpdateCount() >= 2);
}

void UpdatesView::updateBatchBar() {
  if (!batchBar_) return;
  batchBar_->setVisible(batchMode_);
  const bool excludeMajor = model_.settings().excludeMajorInBatch;
  const auto& check = model_.updateCheck();
  const std::size_t eligible =
      check ? BatchPolicy{excludeMajor}.eligible(check->items).size() : std::size_t{0};
  // Ticks of rows that are no longer available (updated by a batch, say) show no tick box, so
  // they are not counted either.
  batchBar_->setCounts(excludeMajor, eligible, tickedAvailable());
}

void UpdatesView::updateShowAll() {
  const auto& check = model_.updateCheck();
  const auto upToDate =
      check ? std::count_if(check->items.begin(), check->items.end(),
                            [](const UpdateItem& item) { return item.state == State::upToDate; })
            : 0;
  showAllBox_->setText(QStringLiteral("Show up-to-date items (") + QString::number(upToDate) +
                       QStringLiteral(")"));
  showAllBox_->setAccessibleName(showAllBox_->text());
  // Blocking signals keeps setChecked from firing toggled, which would reset the list and resync
  // the selection again; the blocker lasts to the end of the function.
  const QSignalBlocker block(showAllBox_);
  showAllBox_->setChecked(showAll_);
}

void UpdatesView::syncListSelection() {
  // The flag brackets the programmatic change so the selectionChanged handler ignores it.
  syncingSelection_ = true;
  // An id with no row, e.g. a hidden up-to-date item, clears the list's selection but keeps
  // selected_.
  const auto row = selected_ ? list_->rowOf(*selected_) : std::nullopt;
  if (row) {
    const QModelIndex index = list_->index(*row);
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
  } else {
    view_->selectionModel()->clearSelection();
  }
  syncingSelection_ = false;
}

void UpdatesView::select(const std::optional<std::string>& id) {
  selected_ = id;
  // The list selection exists only once the split is built; updateDetail returns early without the
  // detail pane.
  if (split_) syncListSelection();
  updateDetail();
}

void UpdatesView::setBatchMode(bool on) {
  batchMode_ = on;
  // Entering or leaving selection mode discards every tick.
  batchSelection_.clear();
  if (list_) list_->setBatchMode(batchMode_, batchSelection_);
  updateActions();
  updateBatchBar();
}

void UpdatesView::selectEligible() {
  const auto& check = model_.updateCheck();
  if (!check) return;
  // The ticks are replaced with exactly the policy's eligible items.
  batchSelection_.clear();
  for (const auto& item : BatchPolicy{model_.settings().excludeMajorInBatch}.eligible(check->items))
    batchSelection_.insert(item.id);
  list_->setBatchMode(batchMode_, batchSelection_);
  updateBatchBar();
}

void UpdatesView::reviewBatch() {
  const auto& check = model_.updateCheck();
  // batch_ is set while a batch is open, so a second review request is ignored.
  if (!check || batch_) return;
  std::vector<UpdateItem> items;
  for (const auto& item : check->items) {
    // Only ticked items that are still available go in, in the check's order.
    if (item.state == State::available && batchSelection_.contains(item.id)) items.push_back(item);
  }
  // A major change the user ticked is in the batch; it is not also "left out".
  std::vector<std::string> excluded;
  for (const auto& [item, reason] :
       BatchPolicy{model_.settings().excludeMajorInBatch}.excluded(check->items)) {
    const bool planned = std::any_of(
        items.begin(), items.end(), [&](const UpdateItem& chosen) { return chosen.id == item.id; });
    if (!planned) excluded.push_back(item.name + ": " + reason);
  }
  batch_ = std::make_shared<BatchSession>("Batch update", std::move(items), std::move(excluded));
  // The QPointer lets the completion callback do nothing if the view is gone by the time the batch
  // closes.
  QPointer<UpdatesView> self(this);
  openBatch(model_, batch_, this, [self] {
    if (!self) return;
    self->batch_.reset();
    self->updateBatchBar();
  });
}

void UpdatesView::updateDetail() {
  if (!right_) return;
  // Old detail widgets are hidden at once but deleted later, with deleteLater.
  while (right_->count() > 0) {
    QWidget* old = right_->widget(0);
    right_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  // The old review button belongs to the widget being deleted; only UpdatesDetail::item sets it
  // again.
  reviewUpdate_ = nullptr;
  const auto& check = model_.updateCheck();
  const UpdateItem* item = selected_ ? findItem(*selected_) : nullptr;
  // An id that names no item may name a note, matched through noteID.
  if (!item && selected_ && list_) {
    for (const auto& source : list_->failedSources()) {
      if (UpdatesListModel::noteID(source) != *selected_) continue;
      auto* scroll = new ContentScroll(right_);
      scroll->setObjectName(QStringLiteral("sourceDetail"));
      scroll->setAccessibleName(qs(source.manager));
      scroll->setWidget(UpdatesDetail::source(context_, source, check));
      right_->addWidget(scroll);
      return;
    }
  }
  if (!item) {
    // The title depends on whether the check has any available updates.
    const bool anyAvailable = check && !check->available().empty();
    auto* empty = new EmptyState(
        "arrow.triangle.2.circlepath",
        anyAvailable ? QStringLiteral("Select an item") : QStringLiteral("No confirmed updates"),
        QStringLiteral("Each update goes through the manager that owns the install. You see the "
                       "command, scope and effects before anything runs."),
        right_);
    right_->addWidget(empty);
    return;
  }
  auto* scroll = new ContentScroll(right_);
  scroll->setObjectName(QStringLiteral("updateDetail"));
  scroll->setAccessibleName(qs(item->name));
  // The detail stores its review button in reviewUpdate_, which the Return shortcut clicks.
  scroll->setWidget(UpdatesDetail::item(context_, *item, &reviewUpdate_));
  right_->addWidget(scroll);
}

QWidget* makeUpdatesScreen(const ScreenContext& context, QWidget* parent) {
  return new UpdatesView(context, parent);
}

}  // namespace benchloft
