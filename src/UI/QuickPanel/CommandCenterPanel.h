#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QThreadPool>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "UI/QuickPanel/QuickPanelView.h"

class QTimer;

namespace benchloft {

class AppModel;

// The 1-px edge of the floating panel, in the palette's mid colour, drawn over its content.
class PanelEdge final : public QWidget {
 public:
  explicit PanelEdge(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The floating window of the quick panel: frameless, above other windows, kept off the taskbar;
// dragged by its background. Its height follows the panel's content.
class CommandPanel final : public QWidget {
  Q_OBJECT

 public:
  CommandPanel(AppModel& model, QuickPanelView::Options options);
  [[nodiscard]] QuickPanelView* view() const { return view_; }
  // The height the view asks for at its fixed width.
  [[nodiscard]] int contentHeight() const;

 signals:
  void frameChanged();
  void contentResized();

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QuickPanelView* view_;
  PanelEdge* frame_ = nullptr;
  std::optional<QPoint> dragOffset_;
};

// Owns the one floating quick panel: made on first use and then only shown and hidden, placed
// 60 px above the middle of the screen the first time and where the user left it afterwards
// (its frame is kept in the store folder), hidden when the application loses the focus unless
// pinned; a pinned panel is on every workspace and comes back at start.
class CommandCenterController final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kFrameDocument = "BenchloftQuickPanel";
  static constexpr int kInitialHeight = 220;
  static constexpr int kAboveMiddle = 60;
  // _NET_WM_DESKTOP of a window shown on every workspace.
  static constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

  // `viewOptions` are given to the panel's view (its surface and controller are set here).
  explicit CommandCenterController(QuickPanelView::Options viewOptions = {},
                                   QObject* parent = nullptr);
  ~CommandCenterController() override;

  [[nodiscard]] CommandPanel* panel() const { return panel_; }
  [[nodiscard]] AppModel* model() const { return model_; }
  // True only while the model is alive and its settings say pinned.
  [[nodiscard]] bool isPinned() const;

  // The panel, made and placed on the first call; every call takes the model.
  CommandPanel* ensure(AppModel& model);
  // Hides the panel when it is shown and has the focus; otherwise announces the toggle (the
  // panel's view clears its question), shows it and gives it the focus.
  void toggle(AppModel& model);
  // At start: a pinned panel is shown without taking the focus; otherwise nothing is made.
  void restoreIfPinned(AppModel& model);
  // Hiding on deactivation and the workspaces, from isPinned() (after the pin changed).
  void applyPinned();
  // Keeps the top edge and takes the content's height, unless it is 40 px or less or equal
  // to the current one.
  void fitHeight(int contentHeight);
  // Writes the panel's frame now (it is otherwise written shortly after a move) and waits.
  void saveFrameNow();

 private:
  void place();
  void scheduleSave();
  void writeFrame();
  void applyDesktop();
  void applicationStateChanged(Qt::ApplicationState state);

  QuickPanelView::Options viewOptions_;
  QPointer<AppModel> model_;
  CommandPanel* panel_ = nullptr;
  bool placed_ = false;
  bool hidesOnDeactivate_ = true;
  Qt::ApplicationState lastState_ = Qt::ApplicationActive;
  QTimer* saveTimer_ = nullptr;
  QThreadPool writer_;  // one thread: frames land in the order they were taken
};

// The tray's window: the quick panel (surface menuBar) as a popup beside the tray icon,
// closed by a click elsewhere or Escape on an empty field.
class MenuBarPopup final : public QWidget {
  Q_OBJECT

 public:
  MenuBarPopup(AppModel& model, QuickPanelView::Options options, QWidget* parent = nullptr);
  [[nodiscard]] QuickPanelView* view() const { return view_; }
  // Shows the popup next to `anchor` (the tray icon's rectangle, empty when unknown) inside the
  // screen's available area.
  void showNear(const QRect& anchor);
  // Where a popup of `size` goes for an icon at `anchor` on a screen area `screen`: under the
  // icon when there is room, otherwise above it; never outside the area.
  [[nodiscard]] static QPoint placement(const QRect& anchor, const QSize& size,
                                        const QRect& screen);

 private:
  void fit();

  QuickPanelView* view_;
  QRect anchor_;
  QRect area_;
};

}  // namespace benchloft
