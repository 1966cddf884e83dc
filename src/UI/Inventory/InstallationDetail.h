#pragma once

#include <QWidget>
#include <string>

#include "Inventory/Models.h"

class QLayout;

namespace benchloft {

class AppModel;

// The right-hand pane of Installed: what the inventory knows about one installation. Read-only;
// rebuilt by the screen whenever the selection or a snapshot changes.
class InstallationDetail final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::size_t kOtherRows = 12;

  InstallationDetail(AppModel& model, const Installation& installation,
                     const InventorySnapshot& shown, QWidget* parent = nullptr);

  [[nodiscard]] static std::string scopeText(InstallScope scope);
  [[nodiscard]] static std::string architectureText(const Installation& installation);

 private:
  // The pane's sections, top to bottom.
  QLayout* header(const Installation& installation, QWidget* parent);
  QWidget* identity(const Installation& installation, QWidget* parent);
  QWidget* foundAs(const Installation& installation, QWidget* parent);
  QWidget* precedence(const Installation& installation, const InventorySnapshot& shown,
                      QWidget* parent);
  QWidget* owner(const Installation& installation, QWidget* parent);
  QWidget* otherInstallations(const Installation& installation, const InventorySnapshot& shown,
                              QWidget* parent);

  AppModel& model_;
};

}  // namespace benchloft
