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

#include "Core/DisplayDates.h"
#include "Features/Batch.h"
#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Kit/Controls.h"

namespace benchloft {

using Theme::TextStyle;
using State = UpdateItem::State;

namespace {

constexpr int kHeaderHeight = 28;
constexpr int kRowPadding = 7;
constexpr int kMargin = 10;

QString versionsText(const UpdateItem& item) {
  if (!item.candidate) return qs(item.installed);
  return qs(item.installed + " \u2192 " + *item.candidate);
}

}  // namespace

// --- list model ---

UpdatesListModel::UpdatesListModel(QObject* parent) : QAbstractListModel(parent) {}

const std::vector<std::pair<State, const char*>>& UpdatesListModel::sections() {
  static const std::vector<std::pair<State, const char*>> table = {
      {State::available, "Available"},
      {State::pinned, "Pinned"},
      {State::needsRuntime, "Needs a newer runtime"},
      {State::checkFailed, "Could not be checked"},
      {State::notManaged, "Not managed by Benchloft"},
      {State::upToDate, "Up to date"},
  };
  return table;
}

void UpdatesListModel::rebuildRows() {
  rows_.clear();
  for (const auto& [state, title] : sections()) {
    if (state == State::upToDate && !showAll_) continue;
    std::vector<int> members;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].state == state) members.push_back(static_cast<int>(i));
    }
    if (members.empty()) continue;
    rows_.push_back(Row{-1, QString::fromUtf8(title) + QStringLiteral(" (") +
                                QString::number(members.size()) + QStringLiteral(")")});
    for (int member : members) rows_.push_back(Row{member, {}});
  }
}

void UpdatesListModel::setItems(std::vector<UpdateItem> items) {
  beginResetModel();
  items_ = std::move(items);
  rebuildRows();
  endResetModel();
}

void UpdatesListModel::setShowAll(bool showAll) {
  if (showAll_ == showAll) return;
  beginResetModel();
  showAll_ = showAll;
  rebuildRows();
  endResetModel();
}

void UpdatesListModel::setBatchMode(bool on, const std::set<std::string>& ticked) {
  batchMode_ = on;
  ticked_ = ticked;
  if (!rows_.empty()) {
    emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::CheckStateRole});
  }
}

int UpdatesListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const UpdateItem* UpdatesListModel::item(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  const int at = rows_[static_cast<std::size_t>(row)].item;
  return at < 0 ? nullptr : &items_[static_cast<std::size_t>(at)];
}

std::optional<int> UpdatesListModel::rowOf(const std::string& id) const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const int at = rows_[row].item;
    if (at >= 0 && items_[static_cast<std::size_t>(at)].id == id) return static_cast<int>(row);
  }
  return std::nullopt;
}

QVariant UpdatesListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  if (row.item < 0) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.header;
    if (role == IsHeaderRole) return true;
    return {};
  }
  const UpdateItem& item = items_[static_cast<std::size_t>(row.item)];
  switch (role) {
    case Qt::DisplayRole:
      return qs(item.name);
    case Qt::AccessibleTextRole: {
      const auto look = stateBadgeLook(item.state, item.isMajor);
      return qs(item.name) + QStringLiteral(", ") + versionsText(item) + QStringLiteral(", ") +
             qs(look.text);
    }
    case Qt::AccessibleDescriptionRole:
      if (batchMode_ && item.state == State::available) {
        return QStringLiteral("Include ") + qs(item.name);
      }
      return {};
    case Qt::CheckStateRole:
      if (!batchMode_ || item.state != State::available) return {};
      return ticked_.contains(item.id) ? Qt::Checked : Qt::Unchecked;
    case IsHeaderRole:
      return false;
    case ItemIDRole:
      return qs(item.id);
    case VersionsRole:
      return versionsText(item);
    case StateRole:
      return static_cast<int>(item.state);
    case MajorRole:
      return item.isMajor;
    default:
      return {};
  }
}

Qt::ItemFlags UpdatesListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const UpdateItem* shown = item(index.row());
  if (!shown) return Qt::ItemIsEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (batchMode_ && shown->state == State::available) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool UpdatesListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const UpdateItem* shown = item(index.row());
  if (role != Qt::CheckStateRole || !shown || !batchMode_ || shown->state != State::available) {
    return false;
  }
  const bool on = value.toInt() == Qt::Checked;
  if (on == ticked_.contains(shown->id)) return true;
  if (on) {
    ticked_.insert(shown->id);
  } else {
    ticked_.erase(shown->id);
  }
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit tickChanged(shown->id, on);
  return true;
}

// --- delegate ---

QRect UpdatesRowDelegate::tickRect(const QRect& row) {
  const int side = 16;
  return {row.left() + kMargin, row.center().y() - side / 2, side, side};
}

QSize UpdatesRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  if (index.data(UpdatesListModel::IsHeaderRole).toBool()) return {200, kHeaderHeight};
  const int name = QFontMetrics(Theme::font(TextStyle::body)).height();
  const int versions = QFontMetrics(Theme::font(TextStyle::monospacedCaption)).height();
  return {200, kRowPadding * 2 + name + 1 + versions};
}

void UpdatesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  if (index.data(UpdatesListModel::IsHeaderRole).toBool()) {
    ListPainting::paintHeader(painter, option, index.data().toString());
    return;
  }
  ListPainting::paintRowBackground(painter, option);
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  int x = option.rect.left() + kMargin;
  const QVariant check = index.data(Qt::CheckStateRole);
  if (check.isValid()) {
    QStyleOptionViewItem box(option);
    box.rect = tickRect(option.rect);
    box.state = QStyle::State_Enabled |
                (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    x = box.rect.right() + 9;
  }
  const auto state = static_cast<State>(index.data(UpdatesListModel::StateRole).toInt());
  const auto look = stateBadgeLook(state, index.data(UpdatesListModel::MajorRole).toBool());
  const QRect badgeArea = option.rect.adjusted(0, 0, -kMargin, 0);
  const QSize badge = ListPainting::badgeSize(qs(look.text), true);
  const int textRight = badgeArea.right() - badge.width() - 8;

  painter->save();
  const QFont nameFont = Theme::font(TextStyle::body);
  const QFont versionsFont = Theme::font(TextStyle::monospacedCaption);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics versionsMetrics(versionsFont);
  const int width = std::max(10, textRight - x);
  int y = option.rect.top() + kRowPadding;
  painter->setFont(nameFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : option.palette.color(QPalette::Text));
  painter->drawText(QRect(x, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
  y += nameMetrics.height() + 1;
  painter->setFont(versionsFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : Theme::secondaryText());
  painter->drawText(
      QRect(x, y, width, versionsMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
      versionsMetrics.elidedText(index.data(UpdatesListModel::VersionsRole).toString(),
                                 Qt::ElideMiddle, width));
  painter->restore();
  ListPainting::paintBadge(painter, badgeArea, qs(look.text), look.symbol, look.color, selected);
}

bool UpdatesRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (!index.flags().testFlag(Qt::ItemIsUserCheckable)) return false;
  const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  auto toggle = [&] {
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  };
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A click on the tick box ticks; it does not also select the row.
      return tickRect(option.rect).contains(static_cast<QMouseEvent*>(event)->position().toPoint());
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton ||
          !tickRect(option.rect).contains(mouse->position().toPoint())) {
        return false;
      }
      return toggle();
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      return toggle();
    }
    default:
      return false;
  }
}

// --- page ---

UpdatesView::UpdatesView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Updates"), QString(), parent), context_(context), model_(context.model) {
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
    if (!model_.isCheckingUpdates()) (void)model_.checkUpdates(true, false);
  });

  stack_ = new QStackedWidget(this);
  stack_->addWidget(new EmptyState(
      "arrow.triangle.2.circlepath", QStringLiteral("Not checked yet"),
      QStringLiteral("Check now asks each manager for eligible versions. Nothing is installed by "
                     "a check, and a failed query is shown as unknown rather than up to date."),
      stack_));
  content()->addWidget(stack_, 1);

  // Return reviews the selected update, as the default button of the detail does.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (reviewUpdate_ && reviewUpdate_->isVisible() && reviewUpdate_->isEnabled()) {
        reviewUpdate_->click();
      }
    });
  }

  connect(&model_, &AppModel::updateCheckChanged, this, [this] { refresh(); });
  connect(&model_, &AppModel::isCheckingUpdatesChanged, this, [this] { updateActions(); });
  connect(&model_, &AppModel::settingsChanged, this, [this] { updateBatchBar(); });
  connect(&model_, &AppModel::snapshotChanged, this, [this] { updateDetail(); });
  connect(&AppEvents::instance(), &AppEvents::minuteTick, this, [this] { updateSubtitle(); });
  refresh();
}

std::string UpdatesView::subtitle(const std::optional<UpdateCheck>& check, TimePoint now) {
  if (!check) return "Ask each manager what is eligible";
  std::string text = std::to_string(check->available().size()) + " confirmed \u00B7 " +
                     std::to_string(check->failed().size()) + " unknown \u00B7 checked " +
                     relativeDate(check->checkedAt, now);
  if (!check->refreshedMetadata) text += " from local metadata";
  return text;
}

std::string UpdatesView::eligibleText(const UpdateItem& item) {
  if (item.candidate) return *item.candidate;
  if (item.state == State::upToDate) return "Nothing newer";
  if (item.state == State::needsRuntime) return "None for this Node";
  return "Unknown";
}

std::optional<std::string> UpdatesView::installationFor(
    const UpdateItem& item, const std::optional<InventorySnapshot>& snapshot) {
  if (!item.toolID || !snapshot) return std::nullopt;
  for (const auto& installation : snapshot->installationsOf(*item.toolID)) {
    if (installation.managerPrefix == item.prefix || installation.resolvedPath == item.prefix) {
      return installation.id;
    }
  }
  return std::nullopt;
}

const UpdateItem* UpdatesView::findItem(const std::string& id) const {
  const auto& check = model_.updateCheck();
  if (!check) return nullptr;
  for (const auto& item : check->items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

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
  updateWarnings();
  list_->setItems(check->items);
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

  auto* left = new QWidget(split_);
  left->setObjectName(QStringLiteral("updatesListPane"));
  left->setMinimumWidth(330);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  warnings_ = new QVBoxLayout;
  warnings_->setSpacing(0);
  column->addLayout(warnings_);

  batchBar_ = new QWidget(left);
  batchBar_->setObjectName(QStringLiteral("batchBar"));
  auto* bar = new QVBoxLayout(batchBar_);
  bar->setContentsMargins(10, 10, 10, 10);
  bar->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  leaveMajorOut_ = new QCheckBox(QStringLiteral("Leave major versions out"), batchBar_);
  leaveMajorOut_->setObjectName(QStringLiteral("leaveMajorOut"));
  leaveMajorOut_->setAccessibleName(leaveMajorOut_->text());
  row->addWidget(leaveMajorOut_);
  row->addStretch(1);
  selectEligible_ = new QPushButton(batchBar_);
  selectEligible_->setObjectName(QStringLiteral("selectEligible"));
  row->addWidget(selectEligible_);
  reviewBatch_ = new ProminentButton(QString(), batchBar_);
  reviewBatch_->setObjectName(QStringLiteral("reviewBatch"));
  row->addWidget(reviewBatch_);
  bar->addLayout(row);
  bar->addWidget(makeText(
      QStringLiteral("Pinned items are never included. Each update is still verified on its own."),
      TextStyle::caption, true, batchBar_));
  column->addWidget(batchBar_);
  connect(leaveMajorOut_, &QCheckBox::toggled, this, [this](bool on) {
    if (model_.settings().excludeMajorInBatch == on) return;
    AppSettings settings = model_.settings();
    settings.excludeMajorInBatch = on;
    model_.setSettings(std::move(settings));
  });
  connect(selectEligible_, &QPushButton::clicked, this, [this] { selectEligible(); });
  connect(reviewBatch_, &QPushButton::clicked, this, [this] { reviewBatch(); });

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
  connect(list_, &UpdatesListModel::tickChanged, this, [this](const std::string& id, bool on) {
    if (on) {
      batchSelection_.insert(id);
    } else {
      batchSelection_.erase(id);
    }
    updateBatchBar();
  });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncingSelection_) return;
    const QModelIndexList rows = view_->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return;  // a selection hidden with its section stays shown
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
    list_->setShowAll(on);
    syncListSelection();
  });

  right_ = new QStackedWidget(split_);
  right_->setObjectName(QStringLiteral("updatesDetailPane"));
  right_->setMinimumWidth(380);
  split_->addWidget(left);
  split_->addWidget(right_);
  split_->setStretchFactor(1, 1);
  split_->setSizes({400, 600});
  stack_->addWidget(split_);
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
  selectSeveral_->setEnabled(model_.availableUpdateCount() >= 2);
}

void UpdatesView::updateWarnings() {
  clearLayout(warnings_);
  const auto& check = model_.updateCheck();
  if (!check) return;
  for (const auto& source : check->sources) {
    if (source.succeeded) continue;
    auto* row = new NoticeRow("wifi.exclamationmark", qs(source.manager + ": " + source.message),
                              StateColor::orange, 0.15, split_->widget(0));
    row->setObjectName(QStringLiteral("sourceWarning"));
    warnings_->addWidget(row);
  }
}

void UpdatesView::updateBatchBar() {
  if (!batchBar_) return;
  batchBar_->setVisible(batchMode_);
  const bool excludeMajor = model_.settings().excludeMajorInBatch;
  {
    const QSignalBlocker block(leaveMajorOut_);
    leaveMajorOut_->setChecked(excludeMajor);
  }
  const auto& check = model_.updateCheck();
  const std::size_t eligible =
      check ? BatchPolicy{excludeMajor}.eligible(check->items).size() : std::size_t{0};
  selectEligible_->setText(QStringLiteral("Select eligible (") + QString::number(eligible) +
                           QStringLiteral(")"));
  selectEligible_->setAccessibleName(selectEligible_->text());
  const std::size_t ticked = batchSelection_.size();
  reviewBatch_->setText(
      QStringLiteral("Review ") + QString::number(ticked) +
      (ticked == 1 ? QStringLiteral(" update\u2026") : QStringLiteral(" updates\u2026")));
  reviewBatch_->setAccessibleName(reviewBatch_->text());
  reviewBatch_->setEnabled(ticked > 0);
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
  const QSignalBlocker block(showAllBox_);
  showAllBox_->setChecked(showAll_);
}

void UpdatesView::syncListSelection() {
  syncingSelection_ = true;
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
  if (split_) syncListSelection();
  updateDetail();
}

void UpdatesView::setBatchMode(bool on) {
  batchMode_ = on;
  batchSelection_.clear();
  if (list_) list_->setBatchMode(batchMode_, batchSelection_);
  updateActions();
  updateBatchBar();
}

void UpdatesView::selectEligible() {
  const auto& check = model_.updateCheck();
  if (!check) return;
  batchSelection_.clear();
  for (const auto& item : BatchPolicy{model_.settings().excludeMajorInBatch}.eligible(check->items))
    batchSelection_.insert(item.id);
  list_->setBatchMode(batchMode_, batchSelection_);
  updateBatchBar();
}

void UpdatesView::reviewBatch() {
  const auto& check = model_.updateCheck();
  if (!check || batch_) return;
  std::vector<UpdateItem> items;
  for (const auto& item : check->items) {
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
  QPointer<UpdatesView> self(this);
  openBatch(model_, batch_, this, [self] {
    if (self) self->batch_.reset();
  });
}

void UpdatesView::updateDetail() {
  if (!right_) return;
  while (right_->count() > 0) {
    QWidget* old = right_->widget(0);
    right_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  reviewUpdate_ = nullptr;
  const auto& check = model_.updateCheck();
  const UpdateItem* item = selected_ ? findItem(*selected_) : nullptr;
  if (!item) {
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
  auto* scroll = new QScrollArea(right_);
  scroll->setObjectName(QStringLiteral("updateDetail"));
  scroll->setAccessibleName(qs(item->name));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(detail(*item));
  right_->addWidget(scroll);
}

QWidget* UpdatesView::detail(const UpdateItem& item) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignTop);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* name = new QLabel(qs(item.name), box);
  name->setObjectName(QStringLiteral("detailName"));
  name->setTextFormat(Qt::PlainText);
  name->setWordWrap(true);
  QFont heading = Theme::font(TextStyle::title3);
  heading.setBold(true);
  name->setFont(heading);
  header->addWidget(name);
  header->addWidget(makeStateBadge(item.state, item.isMajor, box));
  header->addStretch(1);
  column->addLayout(header);

  const auto& check = model_.updateCheck();
  auto* versions = new Card(QStringLiteral("Versions"), box);
  versions->setObjectName(QStringLiteral("versionsCard"));
  auto field = [&](const char* label, const std::string& value, bool mono) {
    versions->body()->addWidget(
        new Field(&model_, QString::fromUtf8(label), qs(value), false, mono, versions));
  };
  field("Installed", item.installed, true);
  field("Eligible", eligibleText(item), true);
  if (item.newestRelease) field("Newest release", *item.newestRelease, true);
  field("Manager", item.managerName(), false);
  field("Target", item.prefix, true);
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
    reviewUpdate_ = new ProminentButton(QStringLiteral("Review update\u2026"), box);
    reviewUpdate_->setObjectName(QStringLiteral("reviewUpdate"));
    connect(reviewUpdate_, &QPushButton::clicked, this,
            [this, chosen = item] { (void)model_.reviewUpdate(chosen); });
    actionRow->addWidget(reviewUpdate_);
  }
  if (item.releaseNotes) {
    if (QWidget* link = makeAddressLink(context_.desktop, QStringLiteral("Release notes"),
                                        *item.releaseNotes, box)) {
      link->setObjectName(QStringLiteral("releaseNotes"));
      actionRow->addWidget(link);
    }
  }
  if (item.homepage) {
    if (QWidget* link =
            makeAddressLink(context_.desktop, QStringLiteral("Homepage"), *item.homepage, box)) {
      link->setObjectName(QStringLiteral("homepage"));
      actionRow->addWidget(link);
    }
  }
  if (const auto installation = installationFor(item, model_.snapshot())) {
    auto* show = new LinkButton(QStringLiteral("Show installation"), box);
    show->setObjectName(QStringLiteral("showInstallation"));
    connect(show, &QPushButton::clicked, this, [this, id = *installation] {
      model_.setSelectedInstallationID(id);
      model_.setSection(AppSection::installed);
    });
    actionRow->addWidget(show);
  }
  actionRow->addStretch(1);
  column->addLayout(actionRow);
  return box;
}

QWidget* makeUpdatesScreen(const ScreenContext& context, QWidget* parent) {
  return new UpdatesView(context, parent);
}

}  // namespace benchloft
