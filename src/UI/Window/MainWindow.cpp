/*
 * Builds the main window from a sidebar column, a detail column and a toolbar, then keeps all
 * three in step with the AppModel through the signals connected in wireModel. The model is the
 * source of truth: a sidebar click only asks the model for a section, and the model's
 * sectionChanged reselects the row and makes a fresh screen. Each section switch retires the old
 * screen into retired_ until its deferred delete has run. The search field's signals and event
 * filter drive a floating suggestions list whose rows mirror shownSuggestions_. syncReview opens
 * or closes the single PlanReviewSheet as the model's active review comes and goes.
 */
#include "UI/Window/MainWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "Core/DisplayDates.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/Accessibility.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/ViewKit.h"
#include "UI/Window/PlanReviewSheet.h"
#include "UI/Window/Sidebar.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// A strip with a coloured translucent background (the sandbox notice, the banner).
class Strip final : public QWidget {
 public:
  // Auto-fill stays off, so the palette background is not painted under the strip; paintEvent
  // supplies the only background.
  Strip(StateColor color, double opacity, QWidget* parent)
      : QWidget(parent), color_(color), opacity_(opacity) {
    setAutoFillBackground(false);
  }

 protected:
  // Each paint covers the whole rectangle with the theme colour at the stored opacity; child
  // labels and buttons draw on top of it.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::fill(color_, opacity_));
  }

 private:
  StateColor color_;
  double opacity_;
};

}  // namespace

// The widgets are built before wireModel, because it connects to sidebar_'s selection model. The
// update calls at the end bring every part to the model's current state, since the signals report
// only later changes.
MainWindow::MainWindow(AppModel& model, Prompts& prompts, DesktopServices& desktop, QWidget* parent)
    : QMainWindow(parent), model_(model), prompts_(prompts), desktop_(desktop) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Benchloft"));
  resize(kDefaultWidth, kDefaultHeight);

  QWidget* side = buildSidebar();
  QWidget* detail = buildDetail();
  // Of the default 1180 pixels, 215 go to the sidebar and 965 to the detail. Stretch factor 1 on
  // the detail makes it alone take any growth. Non-collapsible children keep the sidebar at or
  // above its 190-pixel minimum.
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("split"));
  split->setChildrenCollapsible(false);
  split->addWidget(side);
  split->addWidget(detail);
  split->setStretchFactor(1, 1);
  split->setSizes({215, kDefaultWidth - 215});
  setCentralWidget(split);

  buildToolbar();
  buildSuggestions();
  wireModel();

  // One sheet for the window's life: made now, so opening a review only fills it in.
  sheet_ = new PlanReviewSheet(model_, nullptr, this);
  // Comparing with the shown review matters when the model has already moved on. syncReview closes
  // the sheet after the model cleared its review, and then activeReview is null, so nothing is
  // reset twice.
  connect(sheet_, &QDialog::finished, this, [this](int) {
    // Closing the sheet ends the review it shows (not one that replaced it meanwhile).
    const auto shown = sheet_->review();
    if (shown && model_.activeReview() == shown) model_.setActiveReview(nullptr);
  });

  // The notice is set once here; no model signal shows or hides it later.
  notice_->setVisible(model_.layout().isSandbox);
  // Only the first count is set here; later counts arrive through updateCheckChanged in wireModel.
  sidebarModel_->setUpdateCount(model_.availableUpdateCount());
  syncSidebar();
  showSection();
  updateBanner();
  updateFooter();
  updateRefresh();
  syncReview();
}

// The sections' list with the "Benchloft / Scanned …" footer below it.
QWidget* MainWindow::buildSidebar() {
  auto* side = new QWidget(this);
  side->setObjectName(QStringLiteral("sidebarColumn"));
  // The splitter cannot shrink the column below this width.
  side->setMinimumWidth(190);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(8, 6, 8, 0);
  sideColumn->setSpacing(0);
  // The sidebar model is owned by the window, not the list view.
  sidebarModel_ = new SidebarModel(this);
  sidebar_ = new QListView(side);
  sidebar_->setObjectName(QStringLiteral("sidebar"));
  sidebar_->setAccessibleName(QStringLiteral("Sections"));
  sidebar_->setModel(sidebarModel_);
  sidebar_->setItemDelegate(new SidebarDelegate(sidebar_));
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setIconSize(QSize(18, 18));
  // With the viewport not auto-filled, the column's own background shows behind the rows.
  sidebar_->viewport()->setAutoFillBackground(false);
  sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sideColumn->addWidget(sidebar_, 1);
  auto* footer = new QWidget(side);
  footer->setObjectName(QStringLiteral("sidebarFooter"));
  auto* footerColumn = new QVBoxLayout(footer);
  footerColumn->setContentsMargins(14, 8, 14, 8);
  footerColumn->setSpacing(2);
  auto* name = new QLabel(QStringLiteral("Benchloft"), footer);
  QFont nameFont = Theme::font(TextStyle::caption);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);
  footerColumn->addWidget(name);
  footerScanned_ = new QLabel(footer);
  footerScanned_->setObjectName(QStringLiteral("footerScanned"));
  Theme::style(footerScanned_, TextStyle::caption2, true);
  footerColumn->addWidget(footerScanned_);
  sideColumn->addWidget(footer);
  return side;
}

// The sandbox notice and the banner above the screen of the selected section.
QWidget* MainWindow::buildDetail() {
  auto* detail = new QWidget(this);
  detail->setObjectName(QStringLiteral("detail"));
  auto* detailColumn = new QVBoxLayout(detail);
  detailColumn->setContentsMargins(0, 0, 0, 0);
  detailColumn->setSpacing(0);

  // The sandbox notice is an orange strip at 0.22 opacity. The stretches on both sides of its row
  // centre the icon and sentence.
  notice_ = new Strip(StateColor::orange, 0.22, detail);
  notice_->setObjectName(QStringLiteral("sandboxNotice"));
  auto* noticeRow = new QHBoxLayout(notice_);
  noticeRow->setContentsMargins(7, 7, 7, 7);
  noticeRow->addStretch(1);
  auto* noticeIcon = new QLabel(notice_);
  noticeIcon->setPixmap(IconProvider::icon("testtube.2").pixmap(14, 14));
  noticeRow->addWidget(noticeIcon);
  auto* noticeText = new QLabel(
      QStringLiteral("Sandbox: simulated managers and data. Nothing here reflects or changes "
                     "your real tools."),
      notice_);
  Theme::style(noticeText, TextStyle::callout);
  noticeRow->addWidget(noticeText);
  noticeRow->addStretch(1);
  detailColumn->addWidget(notice_);

  // The banner is hidden and shown only by updateBanner, so dismissing it goes through the model.
  banner_ = new Strip(StateColor::brand, 0.18, detail);
  banner_->setObjectName(QStringLiteral("banner"));
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(14, 7, 14, 7);
  bannerText_ = makeText(QString(), TextStyle::callout, false, banner_);
  bannerText_->setObjectName(QStringLiteral("bannerText"));
  bannerRow->addWidget(bannerText_, 1);
  auto* dismiss = new QToolButton(banner_);
  dismiss->setObjectName(QStringLiteral("dismissBanner"));
  dismiss->setAutoRaise(true);
  dismiss->setIcon(IconProvider::icon("xmark"));
  dismiss->setAccessibleName(QStringLiteral("Dismiss message"));
  dismiss->setToolTip(QStringLiteral("Dismiss message"));
  // Clearing the model's banner emits bannerChanged, which hides the strip.
  connect(dismiss, &QToolButton::clicked, this, [this] { model_.setBanner(std::nullopt); });
  bannerRow->addWidget(dismiss);
  detailColumn->addWidget(banner_);

  // The screen area takes stretch 1, so the current screen gets all the height left below the
  // notice and banner. showSection swaps the one widget it holds.
  screenArea_ = new QVBoxLayout;
  screenArea_->setContentsMargins(0, 0, 0, 0);
  detailColumn->addLayout(screenArea_, 1);
  return detail;
}

// The action search and the refresh button (a progress bar while a scan runs).
void MainWindow::buildToolbar() {
  auto* toolbar = addToolBar(QStringLiteral("Main"));
  toolbar->setObjectName(QStringLiteral("toolbar"));
  // The toolbar cannot be moved or floated. With its toggle action disabled, the context menu
  // cannot hide it either.
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->toggleViewAction()->setEnabled(false);
  // The expanding spacer pushes the search field and the refresh button to the toolbar's right
  // end.
  auto* spacer = new QWidget(toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(spacer);
  search_ = new QLineEdit(toolbar);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QStringLiteral("Search tools and actions"));
  search_->setAccessibleName(QStringLiteral("Search tools and actions"));
  search_->setClearButtonEnabled(true);
  Accessibility::setClearButtonName(search_, QStringLiteral("Clear search"));
  search_->setFixedWidth(280);
  // The window filters the field's events, so eventFilter below handles its focus changes and
  // arrow, Escape and Return keys.
  search_->installEventFilter(this);
  toolbar->addWidget(search_);
  refresh_ = new QToolButton(toolbar);
  refresh_->setObjectName(QStringLiteral("refresh"));
  refresh_->setText(QStringLiteral("Refresh"));
  refresh_->setIcon(IconProvider::icon("arrow.clockwise"));
  refresh_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  refresh_->setToolTip(qs("Scan " + MachineWording::current().thisMachine() + " again (") +
                       QKeySequence(QKeySequence::Refresh).toString(QKeySequence::NativeText) +
                       QStringLiteral(")"));
  refresh_->setAccessibleName(QStringLiteral("Refresh"));
  toolbar->addWidget(refresh_);
  // A 0..0 range makes the bar an indeterminate busy indicator. Its visibility is switched through
  // the returned action, because a widget added to a toolbar is shown and hidden by its action.
  scanning_ = new QProgressBar(toolbar);
  scanning_->setObjectName(QStringLiteral("scanning"));
  scanning_->setRange(0, 0);
  scanning_->setTextVisible(false);
  scanning_->setFixedWidth(48);
  scanning_->setAccessibleName(QStringLiteral("Scanning"));
  scanningAction_ = toolbar->addWidget(scanning_);
  // The isScanning check keeps a click from starting a second scan.
  connect(refresh_, &QToolButton::clicked, this, [this] {
    if (!model_.isScanning()) (void)model_.refreshInventory();
  });
}

// The search field's suggestions: a list below the field, driven by its text and keys.
void MainWindow::buildSuggestions() {
  // The list is a child of the window, not of the field, so it floats over the screen at a
  // geometry given in window coordinates. With no focus policy, a click on it leaves the focus in
  // the field, so the FocusOut hide does not remove the list before itemClicked.
  suggestions_ = new QListWidget(this);
  suggestions_->setObjectName(QStringLiteral("searchSuggestions"));
  suggestions_->setAccessibleName(QStringLiteral("Suggestions"));
  suggestions_->setFocusPolicy(Qt::NoFocus);
  suggestions_->setIconSize(QSize(18, 18));
  suggestions_->setUniformItemSizes(true);
  suggestions_->hide();
  // List rows are added in shownSuggestions_ order, so a row number indexes that vector directly.
  connect(suggestions_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { performSuggestion(suggestions_->row(item)); });
  connect(search_, &QLineEdit::textChanged, this, [this] { updateSuggestions(); });
  // This handler runs only when eventFilter did not take the Return, that is, when no row was
  // walked to.
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    // The results are computed again for the text as it stands.
    updateSuggestions();
    if (!shownSuggestions_.empty()) performSuggestion(0);
  });
}

// The window follows the model: section, banner, footer, scan state, badge and review.
void MainWindow::wireModel() {
  // A user's choice only asks the model for the section; the screen changes when sectionChanged
  // comes back.
  connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncingSidebar_) return;
    const QModelIndexList chosen = sidebar_->selectionModel()->selectedIndexes();
    const auto section =
        chosen.isEmpty() ? std::nullopt : sidebarModel_->section(chosen.front().row());
    if (!section) {
      // A section is always selected: clearing the selection (Ctrl+click, empty space) is undone.
      syncSidebar();
      return;
    }
    model_.setSection(*section);
  });
  // The row is reselected first, then the screen for the new section is made.
  connect(&model_, &AppModel::sectionChanged, this, [this] {
    syncSidebar();
    showSection();
  });
  connect(&model_, &AppModel::bannerChanged, this, [this] { updateBanner(); });
  connect(&model_, &AppModel::snapshotChanged, this, [this] { updateFooter(); });
  connect(&model_, &AppModel::isScanningChanged, this, [this] { updateRefresh(); });
  connect(&model_, &AppModel::updateCheckChanged, this,
          [this] { sidebarModel_->setUpdateCount(model_.availableUpdateCount()); });
  connect(&model_, &AppModel::activeReviewChanged, this, [this] { syncReview(); });
  // The footer shows a relative time, so it is redrawn each minute as well as on every new
  // snapshot.
  AppEvents::everyMinuteWhile(model_, this, [this] { updateFooter(); });
}

// Screens whose deferred delete has already run are null QPointers, and deleting null does
// nothing. Only screens still waiting are freed here.
MainWindow::~MainWindow() {
  for (const QPointer<QWidget>& old : retired_) delete old.data();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  model_.start();  // effective once
}

void MainWindow::bringForward() {
  // Only the minimised bit is removed, so a maximised or full-screen window comes back that way.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// setCurrentIndex emits selectionChanged synchronously. The flag makes that handler return, so
// selecting the model's own section does not call setSection back.
void MainWindow::syncSidebar() {
  syncingSidebar_ = true;
  const int row = sidebarModel_->row(model_.section());
  const QModelIndex index = sidebarModel_->index(row);
  sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  syncingSidebar_ = false;
}

// The first call, from the constructor, finds no screen and only makes one.
void MainWindow::showSection() {
  if (screen_) {
    // Out of the window at once, so nothing finds the old page by name; deleted once the event
    // that switched the section has been handled.
    screenArea_->removeWidget(screen_);
    screen_->hide();
    screen_->setParent(nullptr);
    screen_->deleteLater();
    // Out of the window it is no longer deleted with it: a window closed before the deferred
    // delete ran must not leave a screen behind that outlives the model it points to.
    std::erase_if(retired_, [](const QPointer<QWidget>& old) { return old.isNull(); });
    retired_.emplace_back(screen_);
  }
  // context() reads hotKeys_ at this moment, so a screen sees only a registrar set through
  // setHotKeyCenter before it was made.
  screen_ = makeScreen(model_.section(), context(), this);
  screenArea_->addWidget(screen_);
  screen_->show();
}

void MainWindow::updateBanner() {
  const auto& banner = model_.banner();
  // The banner shows exactly while the model holds a message, and its text is emptied otherwise.
  banner_->setVisible(banner.has_value());
  bannerText_->setText(banner ? qs(*banner) : QString());
}

void MainWindow::updateFooter() {
  const auto& snapshot = model_.snapshot();
  // The footer line stays hidden until the first snapshot exists.
  footerScanned_->setVisible(snapshot.has_value());
  if (snapshot) {
    footerScanned_->setText(QStringLiteral("Scanned ") +
                            qs(relativeDate(snapshot->capturedAt, model_.services().clock->now())));
  }
}

void MainWindow::updateRefresh() {
  // Exactly one of the refresh button and the progress bar is visible at a time.
  const bool scanning = model_.isScanning();
  refresh_->setEnabled(!scanning);
  refresh_->setVisible(!scanning);
  scanningAction_->setVisible(scanning);
}

std::vector<CenterAction> MainWindow::suggestions() const {
  // An empty or blank field asks too: the index then offers its fixed actions.
  const std::string text = ss(search_->text());
  const auto& snapshot = model_.snapshot();
  // The home of the user who runs the process, also in the sandbox.
  const QByteArray home = qgetenv("HOME");
  auto found = model_.services().index.results(text, snapshot ? &*snapshot : nullptr,
                                               model_.settings().recentProjects,
                                               std::string_view(home.constData(), home.size()));
  // At most kSuggestionLimit (nine) results are kept. For example, twelve results become the first
  // nine.
  if (found.size() > kSuggestionLimit) found.resize(kSuggestionLimit);
  return found;
}

// The items are rebuilt from scratch each time. The list hides when nothing matches or the field
// lacks focus, as after clear() in performSuggestion.
void MainWindow::updateSuggestions() {
  shownSuggestions_ = suggestions();
  suggestions_->clear();
  for (const auto& action : shownSuggestions_) {
    auto* item = new QListWidgetItem(IconProvider::icon(action.symbol),
                                     qs(action.title) + QStringLiteral("\n") + qs(action.subtitle));
    item->setData(Qt::AccessibleTextRole, qs(action.title));
    suggestions_->addItem(item);
  }
  if (shownSuggestions_.empty() || !search_->hasFocus()) {
    suggestions_->hide();
    return;
  }
  // The list opens 2 pixels below the field and is at least 360 wide. Its left edge is held 8
  // pixels inside the window's right side: in a 1180-wide window with a 360-wide list, x is at
  // most 812, so a field at x 880 gets a list at 812.
  const QPoint origin = search_->mapTo(this, QPoint(0, search_->height() + 2));
  const int rowHeight = suggestions_->sizeHintForRow(0);
  const int width = std::max(360, search_->width());
  suggestions_->setGeometry(std::min(origin.x(), this->width() - width - 8), origin.y(), width,
                            rowHeight * static_cast<int>(shownSuggestions_.size()) + 6);
  suggestions_->show();
  suggestions_->raise();
}

void MainWindow::performSuggestion(int row) {
  // Out-of-range rows, such as -1 when no row is current, are ignored.
  if (row < 0 || row >= static_cast<int>(shownSuggestions_.size())) return;
  // The action is copied because search_->clear() emits textChanged, and updateSuggestions then
  // replaces shownSuggestions_ before model_.perform runs.
  const CenterAction action = shownSuggestions_[static_cast<std::size_t>(row)];
  search_->clear();
  suggestions_->hide();
  model_.perform(action);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_) {
    if (event->type() == QEvent::FocusOut) {
      suggestions_->hide();
    } else if (event->type() == QEvent::FocusIn) {
      updateSuggestions();
    } else if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Escape:
          // Escape is taken only while the list is showing; otherwise it goes on to the field and
          // the window.
          if (!suggestions_->isVisible()) break;
          suggestions_->hide();
          return true;
        case Qt::Key_Down:
        case Qt::Key_Up: {
          // The list is walked from the field, which keeps the focus and the typed text.
          if (!suggestions_->isVisible()) {
            updateSuggestions();
            return true;
          }
          const int rows = suggestions_->count();
          // Taking the key even with zero rows keeps the field from receiving Up or Down.
          if (rows == 0) return true;
          const int current = suggestions_->currentRow();
          // Rows wrap at both ends. With 3 rows, Down from no current row (-1) gives 0 and Down
          // from 2 gives 0; Up from -1 or 0 gives 2.
          const int next = key->key() == Qt::Key_Down ? (current + 1) % rows
                                                      : (current <= 0 ? rows - 1 : current - 1);
          suggestions_->setCurrentRow(next);
          return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
          // A row walked to is the one chosen; otherwise the field's own Return takes the first.
          if (suggestions_->isVisible() && suggestions_->currentRow() >= 0) {
            performSuggestion(suggestions_->currentRow());
            return true;
          }
          break;
        default:
          break;
      }
    }
  }
  // Events of other objects, and the search field's unhandled keys, go on to the base filter.
  return QMainWindow::eventFilter(watched, event);
}

// Without a review, the sheet is closed as accepted and then emptied. Its finished handler sees
// the model's review already null and leaves the model alone. Otherwise the sheet gets the new
// review and opens window-modally without blocking.
void MainWindow::syncReview() {
  const auto& review = model_.activeReview();
  if (!review) {
    if (sheet_->isVisible()) sheet_->done(QDialog::Accepted);
    sheet_->setReview(nullptr);
    return;
  }
  if (sheet_->review() != review) sheet_->setReview(review);
  if (!sheet_->isVisible()) sheet_->open();
}

}  // namespace benchloft
