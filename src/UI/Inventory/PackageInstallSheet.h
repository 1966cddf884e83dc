#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "Managers/LanguagePackages.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace benchloft {

class AppModel;

// The sheet in which one language package and the manager installation it goes into are named.
// It installs nothing: "Review plan" closes it and asks the adapter for an install plan, which
// opens the plan review; a refusal goes to the banner.
class PackageInstallSheet final : public QDialog {
  Q_OBJECT
 public:
  using Target = LanguagePackageAdapter::Target;

  PackageInstallSheet(AppModel& model, std::vector<Target> targets,
                      LanguagePackageAdapter::Tools tools, QWidget* parent = nullptr);

  // The target planning uses: the one whose tag (kind and prefix) is `tag`, else the first.
  [[nodiscard]] static std::optional<Target> chosen(const std::vector<Target>& targets,
                                                    const std::string& tag);
  [[nodiscard]] std::optional<Target> chosen() const;
  // Whether a plan may be asked for: a name that is not only blanks, and a target.
  [[nodiscard]] static bool canReview(const std::string& name, bool hasTarget);

  [[nodiscard]] QComboBox* picker() const { return picker_; }
  [[nodiscard]] QLineEdit* nameField() const { return name_; }
  [[nodiscard]] QLineEdit* versionField() const { return version_; }
  [[nodiscard]] QPushButton* reviewButton() const { return review_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateState();
  void reviewPlan();

  AppModel& model_;
  std::vector<Target> targets_;
  LanguagePackageAdapter::Tools tools_;
  QComboBox* picker_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* version_ = nullptr;
  QPushButton* review_ = nullptr;
};

}  // namespace benchloft
