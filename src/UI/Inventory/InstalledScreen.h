#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Managers/LanguagePackages.h"
#include "Managers/Updates.h"
#include "UI/Inventory/InstalledModels.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/TextLayout.h"
#include "UI/Kit/ViewKit.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QVBoxLayout;

namespace benchloft {

class PackageInstallSheet;

[[nodiscard]] QWidget* makeInstalledScreen(const ScreenContext& context, QWidget* parent);

// Installed: every installation of every known tool grouped by tool with its PATH state, the
// packages the managers report, and the detail of the selected installation.
class InstalledScreen final : public Page {
  Q_OBJECT
 public:
  InstalledScreen(const ScreenContext& context, QWidget* parent = nullptr);

  // The snapshot shown: the terminal's when "Terminal" is chosen and there is one.
  [[nodiscard]] const InventorySnapshot* shownSnapshot() const;
  [[nodiscard]] InstallationsModel* installationsModel() const { return installations_; }
  [[nodiscard]] InstallationsFilter* installationsFilter() const { return installationsFilter_; }
  [[nodiscard]] PackagesModel* packagesModel() const { return packages_; }
  [[nodiscard]] PackagesFilter* packagesFilter() const { return packagesFilter_; }
  [[nodiscard]] bool installing() const { return !sheet_.isNull(); }
  // The install targets found for the shown snapshot (found off the GUI thread); none while
  // they are being found.
  [[nodiscard]] const std::optional<std::vector<LanguagePackageAdapter::Target>>& targets() const {
    return targets_;
  }
  // The context menu of a package row ("Remove <name>…", "Show in Finder").
  [[nodiscard]] QMenu* packageMenu(const ManagedPackage& package);

 private:
  // Section builders of the constructor.
  void buildContextPicker();
  void buildBody();
  QWidget* buildLists(QWidget* parent);
  void wire();

  void showSnapshot();
  void fillPackages();
  void updatePicker();
  void applyFilter();
  void syncSelection();
  void showDetail();
  void findTargets();
  void updateInstallButton();
  void removePackage(const ManagedPackage& package);
  void openInstallSheet();

  ScreenContext context_;
  AppModel& model_;
  bool useTerminal_ = false;

  QWidget* picker_ = nullptr;
  QToolButton* thisApp_ = nullptr;
  QToolButton* terminal_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QCheckBox* onlyOnPath_ = nullptr;
  QCheckBox* showPackages_ = nullptr;
  QStackedWidget* lists_ = nullptr;
  QTreeView* installationsView_ = nullptr;
  QLabel* noMatch_ = nullptr;
  QTreeView* packagesView_ = nullptr;
  QLabel* noPackages_ = nullptr;
  QPushButton* install_ = nullptr;
  QVBoxLayout* detail_ = nullptr;
  InstallationsModel* installations_ = nullptr;
  InstallationsFilter* installationsFilter_ = nullptr;
  PackagesModel* packages_ = nullptr;
  PackagesFilter* packagesFilter_ = nullptr;

  LanguagePackageAdapter::Tools tools_;
  std::optional<std::vector<LanguagePackageAdapter::Target>> targets_;
  std::shared_ptr<std::stop_source> finding_;
  std::uint64_t targetsRun_ = 0;
  QPointer<PackageInstallSheet> sheet_;
  bool syncing_ = false;
  bool packagesFilled_ = false;
};

}  // namespace benchloft
