#pragma once

// What a screen-reader and a keyboard user meet in a window: the names Qt's accessibility
// interfaces give controls and windows (what the AT-SPI bridge reads out), the Tab chain, and a
// remote-files screen connected to a real sshd with files listed.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMetaEnum>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GuiSupport.h"
#include "Remote/RemoteFixture.h"
#include "UI/Remote/SFTPBrowser.h"
#include "UI/Remote/SFTPView.h"

namespace benchloft::testing {

// The name a screen reader says for the widget.
inline QString spokenName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Name).trimmed() : QString();
}

// A widget as a reader of a failure finds it: its object name (else its class), with the nearest
// named ancestor when it has none.
inline std::string describe(const QWidget* widget) {
  std::string text = widget->metaObject()->className();
  if (!widget->objectName().isEmpty()) return text + " " + widget->objectName().toStdString();
  for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (!up->objectName().isEmpty()) return text + " in " + up->objectName().toStdString();
  }
  return text;
}

inline bool isViewport(const QWidget* widget) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
  return area && area->viewport() == widget;
}

// Controls of `root`'s window a user can reach from the keyboard (Tab) or press (a button's
// press or toggle action, e.g. the clear button of a field), the window itself, and every clear
// button of a field (shown or not: it shows once text is typed), whose accessible name is empty
// with no label tied to them; as "<where>: <widget> (<role>)".
inline std::vector<std::string> nameless(QWidget* root, const std::string& where) {
  std::vector<std::string> found;
  QWidget* window = root->window();
  std::vector<QWidget*> widgets{window};
  for (QWidget* child : window->findChildren<QWidget*>()) widgets.push_back(child);
  for (QWidget* widget : widgets) {
    if (widget->window() != window || isViewport(widget)) continue;
    const bool clear =
        qobject_cast<QLineEdit*>(widget->parentWidget()) && qobject_cast<QToolButton*>(widget);
    if (!clear && !widget->isVisible()) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face) continue;
    bool pressable = false;
    if (QAccessibleActionInterface* actions = face->actionInterface();
        actions && widget->isEnabled()) {
      const QStringList names = actions->actionNames();
      pressable = names.contains(QAccessibleActionInterface::pressAction()) ||
                  names.contains(QAccessibleActionInterface::toggleAction());
    }
    const bool focusable =
        (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->focusProxy();
    if (!widget->isWindow() && !focusable && !pressable && !clear) continue;
    if (!face->text(QAccessible::Name).trimmed().isEmpty()) continue;
    if (!face->relations(QAccessible::Labelled).isEmpty()) continue;
    const char* role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(face->role());
    found.push_back(where + ": " + describe(widget) + " (" + (role ? role : "?") + ")");
  }
  return found;
}

// What the Tab chain of the window must reach: shown, enabled, focusable by Tab, not handing
// the focus to another widget.
inline std::vector<QWidget*> tabStops(QWidget* window) {
  std::vector<QWidget*> stops;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->window() != window || !(widget->focusPolicy() & Qt::TabFocus)) continue;
    if (!widget->isVisible() || !widget->isEnabled() || widget->focusProxy()) continue;
    stops.push_back(widget);
  }
  return stops;
}

struct TabWalk {
  std::vector<QWidget*> visited;  // the start first
  bool cameBack = false;
};

// Presses Tab in the focused widget, starting at `start`, until the focus is back at `start`,
// at most `limit` times.
inline TabWalk walkTabs(QWidget* start, int limit) {
  TabWalk walk;
  start->setFocus(Qt::TabFocusReason);
  if (QApplication::focusWidget() != start) return walk;
  walk.visited.push_back(start);
  for (int i = 0; i < limit; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) break;
    QTest::keyClick(focused, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == start) {
      walk.cameBack = true;
      break;
    }
    walk.visited.push_back(now);
  }
  return walk;
}

// Tab stops of the window the walk never reached, described.
inline std::vector<std::string> unreached(QWidget* window, const TabWalk& walk) {
  std::vector<std::string> missing;
  for (QWidget* stop : tabStops(window)) {
    if (std::find(walk.visited.begin(), walk.visited.end(), stop) == walk.visited.end()) {
      missing.push_back(describe(stop));
    }
  }
  return missing;
}

// The main window on the remote-files section, signing in to the loopback sshd with the
// passphrase key (in a folder of the test's own, holding a few files).
struct RemoteWindow {
  std::unique_ptr<WindowHarness> w;
  TempDir remote;
  SFTPServer server;
  std::string skipReason;

  RemoteWindow() {
    auto& sshd = LoopbackSshd::shared();
    skipReason = sshd.skipReason;
    if (!skipReason.empty()) return;
    w = std::make_unique<WindowHarness>(false, true);
    server = sshd.server();
    server.startPath = remote.mkdir("site").string();
    for (const char* name : {"index.php", "style.css", "notes.txt"}) {
      remote.write(std::string("site/") + name, "sample\n");
    }
    remote.mkdir("site/images");
    w->model->setSection(AppSection::sftp);
  }
  ~RemoteWindow() {
    if (!w) return;
    w->model->setActiveReview(nullptr);
    w.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  [[nodiscard]] SFTPModel& sftp() const { return w->model->sftp(); }
  [[nodiscard]] SFTPView* view() const { return qobject_cast<SFTPView*>(w->screen()); }

  // Trusts the server's key and holds the passphrase, so connecting asks nothing.
  bool prepareSignIn() {
    const SFTPClient& client = sftp().client();
    client.prepare();
    auto offer = client.scanHostKey(server);
    if (!offer || !client.trust(*offer)) return false;
    w->model->services().secretBox->setSecret(LoopbackSshd::kPassphrase, server.id.toString());
    return true;
  }

  // Connects and waits for the listing and the browser showing it.
  bool connected() {
    if (!await(sftp().connect(server)) || !sftp().listing()) return false;
    return waitUntil([&] { return view() && view()->browser() != nullptr; });
  }
};

}  // namespace benchloft::testing
