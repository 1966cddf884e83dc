#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Features/CommandCenter.h"
#include "QuickTools/NetworkTools.h"
#include "QuickTools/QuickAnswer.h"
#include "QuickTools/QuickIntent.h"

class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace benchloft {

class AppModel;
class CommandCenterController;

// The quick-question panel: one field in which a short question is typed ("ip", "port 3000", a
// host, "mx" and a host, a tool name, pasted JSON), the answer card under it, a glance while the
// field is empty, and a few suggested actions, all usable from the keyboard. Shown by two hosts:
// the tray's popup (surface menuBar) and the floating panel of the global shortcut (surface
// panel). Questions answered from this machine's data are answered 0.14 s after the last key;
// those that leave it (hosts, the public address) only on Return.
class QuickPanelView final : public QWidget {
  Q_OBJECT

 public:
  enum class Surface { panel, menuBar };

  // Computes one answer on the model's workers. `snapshot` is set only for a tool question (the
  // only one that reads the inventory). A held answerer lets a test deliver an answer late.
  using Answerer = std::function<QuickAnswer(const QuickIntent&, const InventorySnapshot* snapshot,
                                             TimePoint now, std::stop_token stop)>;

  struct Options {
    Surface surface = Surface::panel;
    std::string presetQuery;  // put into the field when the view is first shown
    std::optional<QuickAnswer>
        presetAnswer;  // shown instead of a computed one; typing asks nothing
    // The floating panel's owner: what the panel's close, pin and height act on, and what the
    // tray popup's "Open as a floating panel" toggles. None: those do nothing.
    CommandCenterController* controller = nullptr;
    Answerer answerer;  // default: the quick-answer engine over the model's services
    std::function<std::vector<LocalAddress>()> localAddresses;  // default: this machine's
    std::function<void()> quit;  // the footer's Quit; default: after pending saves, the loop ends
  };

  static constexpr int kWidth = 560;
  static constexpr int kAnswerDelayMilliseconds = 140;
  static constexpr int kCopiedMilliseconds = 1400;
  static constexpr std::size_t kLineLimit = 8;  // answer lines the card shows
  static constexpr std::size_t kEmptyActionLimit = 4;
  static constexpr std::size_t kTextActionLimit = 6;
  static constexpr std::size_t kAnswerActionLimit = 3;

  QuickPanelView(AppModel& model, Options options, QWidget* parent = nullptr);
  ~QuickPanelView() override;

  // --- state ---
  [[nodiscard]] Surface surface() const { return options_.surface; }
  [[nodiscard]] QString query() const;
  [[nodiscard]] int index() const { return index_; }
  [[nodiscard]] const std::optional<QuickAnswer>& answer() const { return answer_; }
  [[nodiscard]] const std::optional<QuickIntent>& answered() const { return answered_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] bool copied() const { return copied_; }
  [[nodiscard]] const std::vector<LocalAddress>& local() const { return local_; }
  // The question the field asks now, and the actions suggested for it.
  [[nodiscard]] const std::optional<QuickIntent>& intent() const { return intent_; }
  [[nodiscard]] const std::vector<CenterAction>& actions() const { return actions_; }
  [[nodiscard]] int rowCount() const;
  // (label, value) of the glance: the local IPv4 address, the active node, php and python.
  [[nodiscard]] std::vector<std::pair<QString, QString>> glanceItems() const;
  [[nodiscard]] QLineEdit* field() const;

  // --- operations ---
  void setQuery(const QString& text);
  // Return in the field: copies or follows up the answer, asks the question, or runs the action
  // of the selected row.
  void submit();
  // Closes the tray popup, or hides the floating panel unless it is pinned.
  void dismiss();
  void copy(const std::string& text);
  // Asks the question on the workers; the answer is kept only while the field still asks it.
  void resolve(const QuickIntent& intent);
  // Closes the panel, performs the action and, from the tray, shows the main window.
  void run(const CenterAction& action);
  // The first-showing steps again: the local addresses re-read, the field focused.
  void reloadLocal();

 signals:
  // The view's state changed (answer, busy, copied, index, actions); tests and hosts watch it.
  void changed();
  // The content was laid out anew (its height may differ); the hosts fit their windows to it.
  void contentResized();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Widgets;

  // The panel's sections, top to bottom; each returns what it made for the column it joins.
  void build();
  QWidget* buildHeader();
  QWidget* buildCard(QWidget* content);
  QWidget* buildGlance(QWidget* content);
  QWidget* buildActions(QWidget* content);
  void buildFooter(QVBoxLayout* column);
  // Up, Down, Return and Escape from the field and every focusable part of the panel.
  void wireKeys();
  // The quick-answer engine over the model's services (the default answerer).
  [[nodiscard]] static Answerer engineAnswerer(
      AppModel& model, const std::function<std::vector<LocalAddress>()>& local);
  void queryChanged();
  // Recomputes the question and its actions from the field, the inventory and the settings.
  void derive();
  void recomputeGlance();
  void stopLookup();
  void togglePin();
  void render();
  void renderHeader();
  void renderCard();
  void renderGlance();
  void renderActions();
  void renderFooter();
  bool handleKey(QKeyEvent* event, bool fromField);
  [[nodiscard]] bool isAskedOnReturn(const QuickIntent& intent) const;
  [[nodiscard]] std::string provider() const;

  AppModel& model_;
  Options options_;
  std::unique_ptr<Widgets> w_;
  QTimer* answerTimer_ = nullptr;

  int index_ = 0;
  std::optional<QuickAnswer> answer_;
  std::optional<QuickIntent> answered_;
  bool busy_ = false;
  bool copied_ = false;
  std::vector<LocalAddress> local_;
  std::optional<QuickIntent> intent_;
  std::vector<CenterAction> actions_;
  std::vector<std::pair<QString, QString>> glance_;
  bool shownOnce_ = false;

  // The lookup in flight: its stop, the question it asks and its turn; an answer from an older
  // turn is dropped.
  std::shared_ptr<std::stop_source> lookup_;
  std::optional<QuickIntent> lookupIntent_;
  unsigned long long turn_ = 0;
};

}  // namespace benchloft
