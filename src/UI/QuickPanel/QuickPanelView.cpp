/*
 * The quick panel's contents, shared by the floating panel and the tray popup (Surface picks the
 * pin or the float button, and whether there is a footer). build() makes every widget once. The
 * question state (intent_, actions_, answer_, index_, busy_, copied_) lives in the view, and every
 * change to it ends in render(), which refreshes the header, card, glance and actions and emits
 * changed(). The footer is refreshed separately, on scan and snapshot changes and each minute.
 * Typing goes through queryChanged(), keys are filtered on the field and on every focusable child,
 * and index_ counts the answer card as row 0 whenever there is an intent, with the actions after
 * it.
 */
#include "UI/QuickPanel/QuickPanelView.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "Core/DisplayDates.h"
#include "Inventory/ToolCatalog.h"
#include "UI/Kit/DiagnosticsKit.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/ViewKit.h"
#include "UI/QuickPanel/AnswerCard.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/QuickPanel/QuickPanelParts.h"

namespace benchloft {

using namespace quickpanel;
using Theme::TextStyle;

// Pointers into the Qt child tree, which owns the widgets. Parts that the current surface does not
// build stay null: floating only on the tray popup, pin only on the floating panel, footer parts
// only on the tray popup.
struct QuickPanelView::Widgets {
  // header
  QLabel* chevron = nullptr;
  QLineEdit* field = nullptr;
  QWidget* busy = nullptr;
  QToolButton* floating = nullptr;
  QToolButton* pin = nullptr;
  // answer
  AnswerCard* card = nullptr;
  // glance
  QWidget* glance = nullptr;
  std::vector<GlanceButton*> glanceItems;
  QLabel* noInventory = nullptr;
  QPushButton* updates = nullptr;
  QLabel* glanceCopied = nullptr;
  // actions
  QWidget* actionList = nullptr;
  std::vector<ActionRow*> actionRows;
  QLabel* nothing = nullptr;
  // footer
  QWidget* footerDivider = nullptr;
  QWidget* footer = nullptr;
  QPushButton* open = nullptr;
  QPushButton* refresh = nullptr;
  QLabel* tools = nullptr;
  QPushButton* quit = nullptr;
};

QuickPanelView::QuickPanelView(AppModel& model, Options options, QWidget* parent)
    : QWidget(parent),
      model_(model),
      options_(std::move(options)),
      w_(std::make_unique<Widgets>()) {
  setObjectName(options_.surface == Surface::panel ? QStringLiteral("quickPanel")
                                                   : QStringLiteral("quickPanelMenuBar"));
  // Runs before the default below is installed, so engineAnswerer gets the caller's
  // localAddresses; when that is empty, the engine keeps its own.
  if (!options_.answerer) options_.answerer = engineAnswerer(model_, options_.localAddresses);
  if (!options_.localAddresses) options_.localAddresses = [] { return LocalAddresses::list(); };
  answerTimer_ = new QTimer(this);
  answerTimer_->setSingleShot(true);
  // Never early: the question is asked no sooner than 0.14 s after the last key.
  answerTimer_->setTimerType(Qt::PreciseTimer);
  answerTimer_->setInterval(kAnswerDelayMilliseconds);
  // The lookup runs on the model's workers: none once the model is gone (the panel may outlive
  // it with a key's delay still running).
  connect(answerTimer_, &QTimer::timeout, this, [this, alive = model_.stopToken()] {
    if (alive.stop_requested()) return;
    // The same test queryChanged used to start the timer: questions asked on Return (host, public
    // IP) and a preset answer never start a lookup by themselves.
    if (intent_ && !isAskedOnReturn(*intent_) && !options_.presetAnswer) resolve(*intent_);
  });
  // The widgets must exist before the model signals and the first render below can reach them.
  build();

  // The parsed intent and the ranked actions both read the snapshot, and the glance lists its
  // active installations, so all of them are rebuilt.
  connect(&model_, &AppModel::snapshotChanged, this, [this] {
    derive();
    recomputeGlance();
    render();
    renderFooter();
  });
  // Settings feed the ranking (recent projects) and the pin's look.
  connect(&model_, &AppModel::settingsChanged, this, [this] {
    derive();
    render();
  });
  connect(&model_, &AppModel::updateCheckChanged, this, [this] { render(); });
  connect(&model_, &AppModel::isScanningChanged, this, [this] { renderFooter(); });
  // Keeps the footer's relative "scanned …" date current without a model change.
  AppEvents::everyMinuteWhile(model_, this, [this] { renderFooter(); });
  if (options_.surface == Surface::panel) {
    // Only the floating panel answers the controller's toggle: it clears the question, rereads the
    // local addresses and focuses the field.
    connect(&AppEvents::instance(), &AppEvents::toggleCommandCenter, this, [this] {
      setQuery({});
      reloadLocal();
    });
  }
  derive();
  recomputeGlance();
  render();
  renderFooter();
}

QuickPanelView::~QuickPanelView() {
  if (lookup_) lookup_->request_stop();
}

void QuickPanelView::build() {
  // A fixed width, so the floating panel's height can be taken from the content at this width.
  setFixedWidth(kWidth);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  column->addWidget(makeDivider(this));

  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("quickContent"));
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(10, 10, 10, 10);
  stack->setSpacing(8);
  stack->addWidget(buildCard(content));
  stack->addWidget(buildGlance(content));
  stack->addWidget(buildActions(content));
  column->addWidget(content);

  // The footer belongs to the tray's popup only.
  if (options_.surface == Surface::menuBar) buildFooter(column);
  // Must come last: wireKeys installs filters only on the children that exist when it runs.
  wireKeys();
}

QWidget* QuickPanelView::buildHeader() {
  Widgets& w = *w_;
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("quickHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(14, 12, 14, 12);
  headerRow->setSpacing(10);
  w.chevron = new QLabel(header);
  w.chevron->setPixmap(diagnostics::symbolPixmap("chevron.right", StateColor::brand, 20));
  headerRow->addWidget(w.chevron);
  w.field = new QLineEdit(header);
  w.field->setObjectName(QStringLiteral("quickQuery"));
  w.field->setAccessibleName(QStringLiteral("Quick question"));
  w.field->setFrame(false);
  w.field->setFont(Theme::font(TextStyle::title3));
  const QString dot = QStringLiteral(" · ");
  w.field->setPlaceholderText(QStringLiteral("ip") + dot + QStringLiteral("port 3000") + dot +
                              QStringLiteral("example.com") + dot +
                              QStringLiteral("mx example.com") + dot + QStringLiteral("node") +
                              dot + QStringLiteral("{ json }"));
  // A transparent base lets the field blend into the header instead of drawing a box.
  QPalette fieldPalette = w.field->palette();
  fieldPalette.setColor(QPalette::Base, Qt::transparent);
  w.field->setPalette(fieldPalette);
  headerRow->addWidget(w.field, 1);
  w.busy = diagnostics::busyIndicator(QStringLiteral("Working"), header);
  w.busy->setObjectName(QStringLiteral("quickBusy"));
  w.busy->setVisible(false);
  headerRow->addWidget(w.busy);
  if (options_.surface == Surface::menuBar) {
    w.floating = new QToolButton(header);
    w.floating->setObjectName(QStringLiteral("quickFloat"));
    w.floating->setAutoRaise(true);
    w.floating->setFocusPolicy(kPanelButtonFocus);
    w.floating->setIcon(IconProvider::icon("macwindow.on.rectangle"));
    w.floating->setToolTip(QStringLiteral("Open as a floating panel"));
    w.floating->setAccessibleName(QStringLiteral("Open as a floating panel"));
    connect(w.floating, &QToolButton::clicked, this, [this] {
      // The popup is hidden first, then the controller shows or hides the floating panel.
      dismiss();
      if (options_.controller) options_.controller->toggle(model_);
    });
    headerRow->addWidget(w.floating);
  } else {
    w.pin = new QToolButton(header);
    w.pin->setObjectName(QStringLiteral("quickPin"));
    w.pin->setAutoRaise(true);
    w.pin->setFocusPolicy(kPanelButtonFocus);
    connect(w.pin, &QToolButton::clicked, this, [this] { togglePin(); });
    headerRow->addWidget(w.pin);
  }
  return header;
}

QWidget* QuickPanelView::buildCard(QWidget* content) {
  Widgets& w = *w_;
  w.card = new AnswerCard(content);
  connect(w.card, &AnswerCard::lineCopyRequested, this,
          [this](const std::string& value) { copy(value); });
  connect(w.card, &AnswerCard::copyClicked, this, [this] {
    if (answer_ && answer_->copyText) copy(*answer_->copyText);
  });
  connect(w.card, &AnswerCard::followUpClicked, this, [this] {
    if (answer_ && answer_->followUp) run(*answer_->followUp);
  });
  connect(w.card, &AnswerCard::askAgainClicked, this, [this] {
    if (intent_) resolve(*intent_);
  });
  return w.card;
}

QWidget* QuickPanelView::buildGlance(QWidget* content) {
  Widgets& w = *w_;
  w.glance = new QWidget(content);
  w.glance->setObjectName(QStringLiteral("glance"));
  auto* glance = new QVBoxLayout(w.glance);
  glance->setContentsMargins(0, 0, 0, 0);
  glance->setSpacing(6);
  auto* grid = new QGridLayout;
  grid->setSpacing(6);
  // Four slots in a 2×2 grid (i = 3 lands at row 1, column 1); recomputeGlance yields at most one
  // local address and one entry per tool, four in all.
  for (int i = 0; i < 4; ++i) {
    auto* item = new GlanceButton(w.glance);
    item->setObjectName(QStringLiteral("glanceItem%1").arg(i));
    // Copies the text the item currently shows, read back through value().
    connect(item, &QAbstractButton::clicked, this, [this, item] { copy(ss(item->value())); });
    grid->addWidget(item, i / 2, i % 2);
    w.glanceItems.push_back(item);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  glance->addLayout(grid);
  auto* status = new QHBoxLayout;
  w.noInventory = label(QStringLiteral("No inventory yet"), TextStyle::caption, true, w.glance,
                        "glanceNoInventory");
  w.updates = diagnostics::linkButton({}, "glanceUpdates", w.glance);
  w.updates->setFont(Theme::font(TextStyle::caption));
  w.updates->setFocusPolicy(kPanelButtonFocus);
  connect(w.updates, &QPushButton::clicked, this, [this] {
    // Hides the panel, switches the main window to the updates section and brings it up.
    dismiss();
    model_.setSection(AppSection::updates);
    model_.showMainWindow();
  });
  w.glanceCopied =
      label(QStringLiteral("Copied"), TextStyle::caption, true, w.glance, "glanceCopied");
  status->addWidget(w.noInventory);
  status->addWidget(w.updates);
  status->addStretch(1);
  status->addWidget(w.glanceCopied);
  glance->addLayout(status);
  return w.glance;
}

QWidget* QuickPanelView::buildActions(QWidget* content) {
  Widgets& w = *w_;
  w.actionList = new QWidget(content);
  w.actionList->setObjectName(QStringLiteral("actionList"));
  auto* list = new QVBoxLayout(w.actionList);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  // One row per slot up to kTextActionLimit; renderActions fills the first actions_.size() rows
  // and hides the rest.
  for (std::size_t i = 0; i < kTextActionLimit; ++i) {
    auto* row = new ActionRow(w.actionList);
    row->setObjectName(QStringLiteral("actionRow%1").arg(i));
    connect(row, &QAbstractButton::clicked, this, [this, i] {
      // The index is checked on click because actions_ may have shrunk since the row was drawn.
      if (i < actions_.size()) run(actions_[i]);
    });
    w.actionRows.push_back(row);
    list->addWidget(row);
  }
  w.nothing = label(QStringLiteral("No answer or action for this yet."), TextStyle::callout, true,
                    w.actionList, "noAnswer");
  w.nothing->setContentsMargins(6, 6, 6, 6);
  list->addWidget(w.nothing);
  return w.actionList;
}

void QuickPanelView::buildFooter(QVBoxLayout* column) {
  Widgets& w = *w_;
  w.footerDivider = makeDivider(this);
  column->addWidget(w.footerDivider);
  w.footer = new QWidget(this);
  w.footer->setObjectName(QStringLiteral("footer"));
  auto* footer = new QHBoxLayout(w.footer);
  footer->setContentsMargins(14, 8, 14, 8);
  footer->setSpacing(14);
  const QFont callout = Theme::font(TextStyle::callout);
  w.open = diagnostics::linkButton(QStringLiteral("Open Benchloft"), "footerOpen", w.footer);
  connect(w.open, &QPushButton::clicked, this, [this] {
    dismiss();
    model_.showMainWindow();
  });
  w.refresh = diagnostics::linkButton(QStringLiteral("Refresh"), "footerRefresh", w.footer);
  // The result of the refresh call is discarded; the footer follows the scan through
  // isScanningChanged.
  connect(w.refresh, &QPushButton::clicked, this, [this] { (void)model_.refreshInventory(); });
  w.tools = label({}, TextStyle::callout, true, w.footer, "footerTools");
  w.quit = diagnostics::linkButton(QStringLiteral("Quit"), "footerQuit", w.footer);
  w.quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(w.quit, &QPushButton::clicked, this, [this] {
    // A caller-supplied quit takes over; otherwise pending saves are awaited so the quit does not
    // cut off a write.
    if (options_.quit) {
      options_.quit();
      return;
    }
    model_.waitForSaves();
    QCoreApplication::quit();
  });
  for (QPushButton* b : {w.open, w.refresh, w.quit}) {
    b->setFont(callout);
    b->setFocusPolicy(kPanelButtonFocus);
  }
  footer->addWidget(w.open);
  footer->addWidget(w.refresh);
  footer->addWidget(w.tools);
  footer->addStretch(1);
  footer->addWidget(w.quit);
  column->addWidget(w.footer);
}

void QuickPanelView::wireKeys() {
  Widgets& w = *w_;
  // textChanged also fires for setQuery, so clearing the field by code resets the selection, copy
  // mark and lookup like typing does.
  connect(w.field, &QLineEdit::textChanged, this, [this] { queryChanged(); });
  // Up, Down and Escape belong to the whole panel, whichever part has the focus.
  w.field->installEventFilter(this);
  // Filters on every focusable child, so Up, Down, Escape and Return work wherever the focus is.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child != w.field && child->focusPolicy() != Qt::NoFocus) child->installEventFilter(this);
  }
  // Giving the view the focus puts it in the field.
  setFocusProxy(w.field);
}

// --- state ---

QString QuickPanelView::query() const { return w_->field->text(); }
QLineEdit* QuickPanelView::field() const { return w_->field; }

// The card is one row when there is an intent: an intent plus 3 actions gives 4 rows, index 0
// being the card.
int QuickPanelView::rowCount() const {
  return static_cast<int>(actions_.size()) + (intent_ ? 1 : 0);
}

std::vector<std::pair<QString, QString>> QuickPanelView::glanceItems() const { return glance_; }

void QuickPanelView::setQuery(const QString& text) { w_->field->setText(text); }

// At most one Local IP (the first IPv4 address), then for node, php and python the first
// installation that is active somewhere, named from the catalog when known and shown with its
// version or "version unknown".
void QuickPanelView::recomputeGlance() {
  glance_.clear();
  for (const auto& address : local_) {
    if (address.family == "IPv4") {
      glance_.emplace_back(QStringLiteral("Local IP"), qs(address.address));
      break;
    }
  }
  if (const auto& snapshot = model_.snapshot()) {
    for (const char* id : {"node", "php", "python"}) {
      for (const auto& installation : snapshot->installations) {
        if (installation.toolID != id || installation.activeFor.empty()) continue;
        const ToolDefinition* tool = ToolCatalog::tool(id);
        glance_.emplace_back(qs(tool ? tool->name : std::string(id)),
                             qs(installation.version.value_or("version unknown")));
        break;
      }
    }
  }
}

// --- operations ---

void QuickPanelView::dismiss() {
  // The tray popup always hides; the floating panel hides only when a controller exists and the
  // panel is not pinned.
  if (options_.surface == Surface::menuBar) {
    QWidget* host = window();
    if (host->isVisible()) host->hide();
    return;
  }
  CommandCenterController* controller = options_.controller;
  if (!controller || controller->isPinned()) return;
  if (controller->panel()) controller->panel()->hide();
}

void QuickPanelView::copy(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard is cleared before the new text is set.
  clipboard->clear();
  clipboard->setText(qs(text));
  copied_ = true;
  render();
  // Every copy clears the mark 1.4 s after itself, so two quick copies clear it after the first.
  // Timed on the model, which drawing reads: the panel may outlive it.
  QTimer::singleShot(kCopiedMilliseconds, &model_, [self = QPointer<QuickPanelView>(this)] {
    if (!self) return;
    self->copied_ = false;
    self->render();
  });
}

void QuickPanelView::run(const CenterAction& action) {
  // Hides first, then performs; from the tray the main window is also brought up.
  dismiss();
  model_.perform(action);
  if (options_.surface == Surface::menuBar) model_.showMainWindow();
}

void QuickPanelView::reloadLocal() {
  local_ = options_.localAddresses();
  recomputeGlance();
  // Focus goes back to the field after the addresses are reread.
  w_->field->setFocus();
  render();
}

void QuickPanelView::togglePin() {
  // The current pin is read from this view's model, but the flip is written through the
  // controller's model, and only while that model still exists.
  const bool was = model_.settings().panelPinned.value_or(false);
  CommandCenterController* controller = options_.controller;
  if (controller && controller->model()) {
    AppSettings settings = controller->model()->settings();
    settings.panelPinned = !was;
    controller->model()->setSettings(std::move(settings));  // saved as "settings"
  }
  if (controller) controller->applyPinned();
}

// --- events ---

void QuickPanelView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every time it comes on screen: this machine's addresses now, the field ready for typing.
  local_ = options_.localAddresses();
  recomputeGlance();
  if (!shownOnce_) {
    shownOnce_ = true;
    // Presets are applied on the first show only. The query is set first because its queryChanged
    // clears any answer whose intent differs; the preset answer is then marked as answering the
    // parsed preset query, so it survives while the field still asks that.
    if (!options_.presetQuery.empty()) setQuery(qs(options_.presetQuery));
    if (options_.presetAnswer) {
      answer_ = options_.presetAnswer;
      const InventorySnapshot* snapshot = model_.snapshot() ? &*model_.snapshot() : nullptr;
      answered_ = QuickIntent::parse(options_.presetQuery, snapshot);
    }
  }
  render();
  // Deferred to the next turn of the event loop, after the show has been processed, so the focus
  // lands in the field.
  QTimer::singleShot(0, w_->field, [field = w_->field] { field->setFocus(); });
}

bool QuickPanelView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Layout changes are reported so the floating window can follow the content's height.
  if (event->type() == QEvent::LayoutRequest) emit contentResized();
  return handled;
}

bool QuickPanelView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // fromField is true only for the field, which makes Return submit there and nowhere else.
    if (handleKey(key, watched == w_->field)) return true;
    // Return presses the focused button or link as Space does (a button outside a dialog
    // leaves Return alone); a held Return presses it once.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (!key->isAutoRepeat() && button->isEnabled()) button->click();
      // The key is consumed even on auto-repeat, so a held Return does not reach the button again.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void QuickPanelView::keyPressEvent(QKeyEvent* event) {
  if (!handleKey(event, false)) QWidget::keyPressEvent(event);
}

bool QuickPanelView::handleKey(QKeyEvent* event, bool fromField) {
  // Keys with Ctrl, Alt or Meta are left alone, so shortcuts such as Ctrl+Q still work.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return false;
  }
  switch (event->key()) {
    case Qt::Key_Down:
      // Clamped to the last row: with 4 rows, Down from 3 stays at 3; with 0 rows, min gives -1
      // and max brings it back to 0.
      index_ = std::max(0, std::min(index_ + 1, rowCount() - 1));
      render();
      return true;
    case Qt::Key_Up:
      index_ = std::max(index_ - 1, 0);
      render();
      return true;
    case Qt::Key_Escape:
      // Escape first clears the question, and only on an empty field hides the panel.
      if (!query().isEmpty()) {
        setQuery({});
      } else {
        dismiss();
      }
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return on a button is left to eventFilter, which clicks that button.
      if (!fromField) return false;
      // A held Return repeats: it would restart the same lookup many times a second.
      if (!event->isAutoRepeat()) submit();
      return true;
    default:
      return false;
  }
}

// --- drawing ---

void QuickPanelView::render() {
  // The footer is not part of this refresh; it changes only on scans, snapshots and the minute
  // tick.
  renderHeader();
  renderCard();
  renderGlance();
  renderActions();
  emit changed();
}

void QuickPanelView::renderHeader() {
  Widgets& w = *w_;
  setShown(w.busy, busy_);
  if (w.pin) {
    const bool pinned = model_.settings().panelPinned.value_or(false);
    const QString name =
        pinned ? QStringLiteral("Unpin panel") : QStringLiteral("Pin panel on top");
    // The accessible name tells which state was last drawn, so tooltip and icon are rebuilt only
    // when the pin flips.
    if (w.pin->accessibleName() != name) {
      w.pin->setAccessibleName(name);
      w.pin->setToolTip(pinned
                            ? QStringLiteral("Pinned: stays on top of other apps. Click to unpin.")
                            : QStringLiteral("Pin: keep this panel open on top of other apps"));
      w.pin->setIcon(QIcon(diagnostics::symbolPixmap(
          pinned ? "pin.fill" : "pin", pinned ? StateColor::brand : StateColor::secondary, 16)));
    }
  }
}

void QuickPanelView::renderCard() {
  AnswerCard* card = w_->card;
  setShown(card, intent_.has_value());
  if (!intent_) return;
  card->setSelected(index_ == 0);
  // Before an answer, a typed question shows an hourglass. One asked on Return shows what will be
  // asked (the disclosure names the public-IP provider) until Return, then "Asking…" while the
  // lookup runs.
  if (!answer_) {
    std::string symbol = "hourglass";
    QString text = QStringLiteral("Looking…");
    if (isAskedOnReturn(*intent_)) {
      symbol = "return";
      text = busy_ ? QStringLiteral("Asking…") : qs(intent_->disclosure(provider()));
    }
    card->showWaiting(symbol, text);
    return;
  }
  card->showAnswer(*answer_, {.selected = index_ == 0,
                              .copied = copied_,
                              .busy = busy_,
                              .askedOnReturn = isAskedOnReturn(*intent_)});
}

void QuickPanelView::renderGlance() {
  Widgets& w = *w_;
  // The glance shows only for an empty field; any text without an intent shows the ranked actions
  // instead.
  const bool shown = !intent_ && query().isEmpty();
  setShown(w.glance, shown);
  if (!shown) return;
  for (std::size_t i = 0; i < w.glanceItems.size(); ++i) {
    const bool has = i < glance_.size();
    if (has) w.glanceItems[i]->set(glance_[i].first, glance_[i].second);
    setShown(w.glanceItems[i], has);
  }
  setShown(w.noInventory, !model_.snapshot().has_value());
  const int count = model_.availableUpdateCount();
  setShown(w.updates, count >= 1);
  if (count >= 1) {
    // Plural only above one: 1 gives "1 update available", 3 gives "3 updates available".
    const QString text = QString::number(count) + QStringLiteral(" update") +
                         (count == 1 ? QString() : QStringLiteral("s")) +
                         QStringLiteral(" available");
    if (w.updates->text() != text) {
      w.updates->setText(text);
      w.updates->setAccessibleName(text);
    }
  }
  setShown(w.glanceCopied, copied_);
}

void QuickPanelView::renderActions() {
  Widgets& w = *w_;
  // With a card on top, action i is selection index i + 1, so the highlight matches index_.
  const int offset = intent_ ? 1 : 0;
  for (std::size_t i = 0; i < w.actionRows.size(); ++i) {
    const bool shown = i < actions_.size();
    if (shown) w.actionRows[i]->set(actions_[i], static_cast<int>(i) + offset == index_);
    setShown(w.actionRows[i], shown);
  }
  // The "nothing" line appears only when there is neither a card nor any action row.
  setShown(w.nothing, rowCount() == 0);
}

void QuickPanelView::renderFooter() {
  Widgets& w = *w_;
  // Only the tray popup has a footer; on the floating panel this returns at once.
  if (!w.footer) return;
  w.refresh->setEnabled(!model_.isScanning());
  const auto& snapshot = model_.snapshot();
  setShown(w.tools, snapshot.has_value());
  if (snapshot) {
    // Tool count and how long ago the snapshot was captured, relative to the model's clock.
    setLabel(w.tools, QString::number(snapshot->toolCount()) + QStringLiteral(" tools · scanned ") +
                          qs(relativeDate(snapshot->capturedAt, model_.services().clock->now())));
  }
}

}  // namespace benchloft
