#include "UI/QuickPanel/CommandCenterPanel.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "Core/Json.h"

namespace benchloft {

namespace {

// The panel's frame as kept in the store folder.
struct PanelFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

void to_json(Json& json, const PanelFrame& frame) {
  json = Json{{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
}

void from_json(const Json& json, PanelFrame& frame) {
  frame.x = getInteger<int>(json.at("x"));
  frame.y = getInteger<int>(json.at("y"));
  frame.width = getInteger<int>(json.at("width"));
  frame.height = getInteger<int>(json.at("height"));
}

// A saved frame is used only while some screen still shows part of it (a display that was
// unplugged would otherwise keep the panel out of sight for good).
bool onSomeScreen(const QRect& frame) {
  if (frame.width() <= 0 || frame.height() <= 0) return false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->geometry().intersects(frame)) return true;
  }
  return false;
}

constexpr int kSaveDelayMilliseconds = 300;
constexpr int kDeactivationGraceMilliseconds = 50;
constexpr int kPopupGap = 4;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

xcb_connection_t* x11Connection() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

// --- CommandPanel ---

PanelEdge::PanelEdge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("panelEdge"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void PanelEdge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

CommandPanel::CommandPanel(AppModel& model, QuickPanelView::Options options)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("commandPanel"));
  setWindowTitle(QStringLiteral("Quick Panel"));
  setAccessibleName(QStringLiteral("Quick Panel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The height follows the content through fitHeight(), with its own rules; the layout itself
  // must not grow or shrink the window.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  view_ = new QuickPanelView(model, std::move(options), this);
  layout->addWidget(view_);
  connect(view_, &QuickPanelView::contentResized, this, &CommandPanel::contentResized);
  // A window without the window manager's frame needs an edge of its own, or it melts into a
  // window of the same colour behind it. Drawn over the content, it changes no size.
  frame_ = new PanelEdge(this);
  frame_->raise();
  resize(QuickPanelView::kWidth, CommandCenterController::kInitialHeight);
}

int CommandPanel::contentHeight() const {
  return view_->hasHeightForWidth() ? view_->heightForWidth(QuickPanelView::kWidth)
                                    : view_->sizeHint().height();
}

void CommandPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  emit frameChanged();
}

void CommandPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (frame_) frame_->setGeometry(rect());
  emit frameChanged();
}

void CommandPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window manager moves the window when it can; without one the panel follows the mouse.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void CommandPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragOffset_) move(event->globalPosition().toPoint() - *dragOffset_);
}

void CommandPanel::mouseReleaseEvent(QMouseEvent* event) {
  dragOffset_.reset();
  QWidget::mouseReleaseEvent(event);
}

// --- CommandCenterController ---

CommandCenterController::CommandCenterController(QuickPanelView::Options viewOptions,
                                                 QObject* parent)
    : QObject(parent), viewOptions_(std::move(viewOptions)), saveTimer_(new QTimer(this)) {
  writer_.setMaxThreadCount(1);
  saveTimer_->setSingleShot(true);
  saveTimer_->setInterval(kSaveDelayMilliseconds);
  connect(saveTimer_, &QTimer::timeout, this, [this] { writeFrame(); });
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this,
            &CommandCenterController::applicationStateChanged);
  }
  connect(&AppEvents::instance(), &AppEvents::panelPinChanged, this, [this] { applyPinned(); });
}

CommandCenterController::~CommandCenterController() {
  saveFrameNow();
  delete panel_;
}

bool CommandCenterController::isPinned() const {
  return model_ && model_->settings().panelPinned.value_or(false);
}

CommandPanel* CommandCenterController::ensure(AppModel& model) {
  model_ = &model;
  if (panel_) return panel_;
  QuickPanelView::Options options = viewOptions_;
  options.surface = QuickPanelView::Surface::panel;
  options.controller = this;
  panel_ = new CommandPanel(model, std::move(options));
  connect(panel_, &CommandPanel::contentResized, this,
          [this] { fitHeight(panel_->contentHeight()); });
  place();
  placed_ = true;
  connect(panel_, &CommandPanel::frameChanged, this, [this] { scheduleSave(); });
  applyPinned();
  return panel_;
}

void CommandCenterController::place() {
  const auto saved = model_->services().store->load<PanelFrame>(kFrameDocument);
  if (saved && onSomeScreen(QRect(saved->x, saved->y, saved->width, saved->height))) {
    panel_->move(saved->x, saved->y);
    if (saved->height > 40) panel_->resize(panel_->width(), saved->height);
    return;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // Centred, its lower edge 60 px above the middle of the screen's free area.
  const QRect area = screen->availableGeometry();
  const int x = area.x() + area.width() / 2 - panel_->width() / 2;
  const int bottom = area.y() + area.height() / 2 - kAboveMiddle;
  panel_->move(x, bottom - panel_->height());
}

void CommandCenterController::toggle(AppModel& model) {
  CommandPanel* panel = ensure(model);
  if (panel->isVisible() && panel->isActiveWindow()) {
    panel->hide();
    return;
  }
  emit AppEvents::instance().toggleCommandCenter();
  panel->show();
  panel->raise();
  panel->activateWindow();
  applyDesktop();
}

void CommandCenterController::restoreIfPinned(AppModel& model) {
  if (!model.settings().panelPinned.value_or(false)) return;
  CommandPanel* panel = ensure(model);
  panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
  panel->show();
  panel->raise();
  panel->setAttribute(Qt::WA_ShowWithoutActivating, false);
  applyDesktop();
}

void CommandCenterController::applyPinned() {
  if (!panel_) return;
  hidesOnDeactivate_ = !isPinned();
  applyDesktop();
}

void CommandCenterController::applicationStateChanged(Qt::ApplicationState state) {
  lastState_ = state;
  if (state == Qt::ApplicationActive) return;
  // Looked at again a moment later: hiding the panel and showing it at once (Escape, then the
  // shortcut) passes through "inactive" on the way, and that must not hide the panel just shown.
  QTimer::singleShot(kDeactivationGraceMilliseconds, this, [this] {
    if (lastState_ == Qt::ApplicationActive || !panel_ || !hidesOnDeactivate_) return;
    if (panel_->isVisible()) panel_->hide();
  });
}

void CommandCenterController::applyDesktop() {
  xcb_connection_t* c = x11Connection();
  if (!c || !panel_) return;
  const auto window = static_cast<xcb_window_t>(panel_->winId());
  const xcb_atom_t desktopAtom = atom(c, "_NET_WM_DESKTOP");
  if (desktopAtom == XCB_ATOM_NONE) return;
  std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) return;
  const xcb_window_t root = geometry->root;

  std::optional<std::uint32_t> desktop;
  if (isPinned()) {
    desktop = kAllDesktops;
  } else {
    // Back to the workspace in front, when the window manager says which one that is.
    const xcb_atom_t currentAtom = atom(c, "_NET_CURRENT_DESKTOP");
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> current(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, currentAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (current && xcb_get_property_value_length(current.get()) == 4) {
      desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(current.get()));
    }
  }
  if (!desktop) {
    xcb_delete_property(c, window, desktopAtom);
    xcb_flush(c);
    return;
  }
  // The property is what a window manager reads when the window is mapped; a mapped window is
  // moved by asking the window manager (the root window message of the window-manager hints).
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktopAtom, XCB_ATOM_CARDINAL, 32, 1,
                      &*desktop);
  if (panel_->isVisible()) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = desktopAtom;
    message.data.data32[0] = *desktop;
    message.data.data32[1] = 1;  // asked by an application
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }
  xcb_flush(c);
}

void CommandCenterController::fitHeight(int contentHeight) {
  if (!panel_ || contentHeight <= 40) return;
  const QRect frame = panel_->geometry();
  // Whole pixels here: a difference of half a point or less is no difference.
  if (frame.height() == contentHeight) return;
  panel_->setGeometry(frame.x(), frame.y(), frame.width(), contentHeight);  // top edge kept
}

void CommandCenterController::scheduleSave() {
  if (placed_) saveTimer_->start();
}

void CommandCenterController::writeFrame() {
  if (!panel_ || !model_) return;
  const QRect g = panel_->geometry();
  // Off the window's thread: the store writes atomically and waits for the disk.
  (void)QtConcurrent::run(&writer_, [store = model_->services().store,
                                     frame = PanelFrame{g.x(), g.y(), g.width(), g.height()}] {
    (void)store->save(frame, kFrameDocument);
  });
}

void CommandCenterController::saveFrameNow() {
  if (saveTimer_->isActive()) {
    saveTimer_->stop();
    writeFrame();
  }
  writer_.waitForDone();
}

// --- MenuBarPopup ---

MenuBarPopup::MenuBarPopup(AppModel& model, QuickPanelView::Options options, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("menuBarPopup"));
  setAccessibleName(QStringLiteral("Benchloft quick panel"));
  options.surface = QuickPanelView::Surface::menuBar;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  view_ = new QuickPanelView(model, std::move(options), this);
  layout->addWidget(view_);
  // The popup takes the height its content asks for, and stays beside the icon as it grows.
  connect(view_, &QuickPanelView::contentResized, this, [this] { fit(); });
  resize(QuickPanelView::kWidth, view_->sizeHint().height());
}

QPoint MenuBarPopup::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
  int x = anchor.x() + anchor.width() / 2 - size.width() / 2;
  x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
  int y = anchor.bottom() + 1 + kPopupGap;
  if (y + size.height() > screen.bottom() + 1) y = anchor.top() - kPopupGap - size.height();
  y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
  return {x, y};
}

void MenuBarPopup::showNear(const QRect& anchor) {
  anchor_ = anchor.isValid() ? anchor : QRect(QCursor::pos(), QSize(1, 1));
  const QScreen* screen = QGuiApplication::screenAt(anchor_.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  area_ = screen ? screen->availableGeometry() : QRect(anchor_.topLeft(), QSize(1280, 800));
  fit();
  show();
  raise();
  activateWindow();
  view_->field()->setFocus();
}

void MenuBarPopup::fit() {
  const QSize size(QuickPanelView::kWidth, view_->hasHeightForWidth()
                                               ? view_->heightForWidth(QuickPanelView::kWidth)
                                               : view_->sizeHint().height());
  if (size.height() > 0 && size != this->size()) resize(size);
  if (area_.isValid()) move(placement(anchor_, this->size(), area_));
}

}  // namespace benchloft
