#pragma once

#include <QMainWindow>
#include <QPointer>
#include <vector>

#include "Features/CommandCenter.h"
#include "UI/Window/PlanReviewSheet.h"
#include "UI/Window/Screens.h"

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QProgressBar;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace benchloft {

class AppModel;
class SidebarModel;

// The main window: a sidebar of the sections and the selected section's screen, with the
// sandbox notice, the model's banner, the toolbar's action search and refresh, and the plan
// review sheet whenever the model holds a review. Thin on purpose: screens live in their own
// files and are made afresh on every switch.
class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 1180;
  static constexpr int kDefaultHeight = 760;
  static constexpr int kSuggestionLimit = 9;

  MainWindow(AppModel& model, Prompts& prompts, DesktopServices& desktop,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  [[nodiscard]] QWidget* currentScreen() const { return screen_; }
  // The review sheet; visible exactly while the model holds a review.
  [[nodiscard]] PlanReviewSheet* reviewSheet() const { return sheet_; }
  [[nodiscard]] QListView* sidebar() const { return sidebar_; }
  [[nodiscard]] SidebarModel* sidebarModel() const { return sidebarModel_; }
  [[nodiscard]] QLineEdit* searchField() const { return search_; }
  // The actions the search field offers for its text now (at most nine).
  [[nodiscard]] std::vector<CenterAction> suggestions() const;
  [[nodiscard]] ScreenContext context() const { return {model_, prompts_, desktop_, hotKeys_}; }
  // Shows the window and brings it forward: out of a minimised state first (a window manager
  // keeps a minimised window hidden however often it is raised), then raised and activated.
  void bringForward();
  // The frame's global-shortcut registrar, handed to the screens that show it.
  void setHotKeyCenter(HotKeyCenter* hotKeys) { hotKeys_ = hotKeys; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Section builders of the constructor.
  QWidget* buildSidebar();
  QWidget* buildDetail();
  void buildToolbar();
  void buildSuggestions();
  void wireModel();

  void showSection();
  void syncSidebar();
  void updateBanner();
  void updateFooter();
  void updateRefresh();
  void updateSuggestions();
  void performSuggestion(int row);
  void syncReview();

  AppModel& model_;
  Prompts& prompts_;
  DesktopServices& desktop_;

  QListView* sidebar_ = nullptr;
  SidebarModel* sidebarModel_ = nullptr;
  QLabel* footerScanned_ = nullptr;
  QWidget* notice_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QVBoxLayout* screenArea_ = nullptr;
  QWidget* screen_ = nullptr;
  std::vector<QPointer<QWidget>> retired_;  // screens switched away from, awaiting deletion
  QLineEdit* search_ = nullptr;
  QListWidget* suggestions_ = nullptr;
  std::vector<CenterAction> shownSuggestions_;
  QToolButton* refresh_ = nullptr;
  QProgressBar* scanning_ = nullptr;
  QAction* scanningAction_ = nullptr;
  PlanReviewSheet* sheet_ = nullptr;
  bool syncingSidebar_ = false;
  HotKeyCenter* hotKeys_ = nullptr;
};

}  // namespace benchloft
