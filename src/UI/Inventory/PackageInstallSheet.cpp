/*
 * Builds the modal install sheet and turns its fields into one install-plan request. The
 * constructor fills the picker from targets_, keeping each target's id() as item data. updateState
 * runs on every name edit, picker change and showing: it puts the chosen target's hint in the name
 * placeholder and enables "Review plan" only when canReview passes. reviewPlan resolves the same
 * target through chosen(), wraps the adapter call in a Planner that captures copies of its inputs,
 * closes the sheet and gives the planner to the model's review.
 */
#include "UI/Inventory/PackageInstallSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

PackageInstallSheet::PackageInstallSheet(AppModel& model, std::vector<Target> targets,
                                         LanguagePackageAdapter::Tools tools, QWidget* parent)
    : QDialog(parent), model_(model), targets_(std::move(targets)), tools_(std::move(tools)) {
  setObjectName(QStringLiteral("installPackageSheet"));
  setWindowTitle(QStringLiteral("Install a package"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);

  auto* title = new QLabel(QStringLiteral("Install a package"), this);
  title->setObjectName(QStringLiteral("sheetTitle"));
  Theme::style(title, TextStyle::title3);
  column->addWidget(title);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  picker_ = new QComboBox(this);
  picker_->setObjectName(QStringLiteral("installTarget"));
  picker_->setAccessibleName(QStringLiteral("Install with"));
  // The item data is the target's id(), which chosen() matches against later; the label is only
  // what is shown. If two targets share an id, the first one is always used.
  for (const Target& target : targets_) picker_->addItem(qs(target.label), qs(target.id()));
  form->addRow(QStringLiteral("Install with"), picker_);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("installName"));
  name_->setAccessibleName(QStringLiteral("Package"));
  form->addRow(QStringLiteral("Package"), name_);
  version_ = new QLineEdit(this);
  version_->setObjectName(QStringLiteral("installVersion"));
  version_->setAccessibleName(QStringLiteral("Version"));
  version_->setPlaceholderText(QStringLiteral("Empty for the newest"));
  form->addRow(QStringLiteral("Version"), version_);
  column->addLayout(form);

  column->addWidget(
      makeText(QStringLiteral("You will see the exact command before anything is installed."),
               TextStyle::body, true, this));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("installCancel"));
  cancel->setAccessibleName(cancel->text());
  cancel->setAutoDefault(false);
  buttons->addWidget(cancel);
  review_ = new QPushButton(QStringLiteral("Review plan"), this);
  review_->setObjectName(QStringLiteral("installReview"));
  review_->setAccessibleName(review_->text());
  review_->setDefault(true);  // Return; Escape rejects the dialog
  buttons->addWidget(review_);
  column->addLayout(buttons);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(review_, &QPushButton::clicked, this, [this] { reviewPlan(); });
  connect(name_, &QLineEdit::textChanged, this, [this] { updateState(); });
  connect(picker_, &QComboBox::currentIndexChanged, this, [this] { updateState(); });
  // Runs once before any signal fires, so the review button starts disabled while the name is
  // still empty.
  updateState();
}

// Matches by id first. A tag that matches no target falls back to the front one, and only an empty
// target list gives no target.
std::optional<PackageInstallSheet::Target> PackageInstallSheet::chosen(
    const std::vector<Target>& targets, const std::string& tag) {
  for (const Target& target : targets) {
    if (target.id() == tag) return target;
  }
  if (targets.empty()) return std::nullopt;
  return targets.front();
}

std::optional<PackageInstallSheet::Target> PackageInstallSheet::chosen() const {
  return chosen(targets_, ss(picker_->currentData().toString()));
}

bool PackageInstallSheet::canReview(const std::string& name, bool hasTarget) {
  // Only spaces and tabs count as blank: "  \t" is refused, while a name made only of other
  // whitespace passes.
  return hasTarget && name.find_first_not_of(" \t") != std::string::npos;
}

void PackageInstallSheet::showEvent(QShowEvent* event) {
  // Every showing starts on the first target.
  if (picker_->count() > 0) picker_->setCurrentIndex(0);
  // Called here as well because setCurrentIndex emits currentIndexChanged only when the index
  // actually moves, and the name may be left over from an earlier showing.
  updateState();
  QDialog::showEvent(event);
}

void PackageInstallSheet::updateState() {
  const auto target = chosen();
  // With no target the placeholder is cleared rather than left showing the previous target's hint.
  name_->setPlaceholderText(target ? qs(target->hint) : QString());
  review_->setEnabled(canReview(ss(name_->text()), target.has_value()));
}

void PackageInstallSheet::reviewPlan() {
  const auto target = chosen();
  const std::string name = ss(name_->text());
  // Applies the same rule as the button state, so a call without a target or with a blank name
  // does nothing.
  if (!target || !canReview(name, true)) return;
  // The name and version go to the planner as typed: trimming and checking them is its work.
  const std::string typed = ss(version_->text());
  // An empty field means no version is asked for; a field that holds only spaces is not empty and
  // is passed on as typed.
  const std::optional<std::string> version =
      typed.empty() ? std::nullopt : std::optional<std::string>(typed);
  // The planner captures copies of the adapter, target, name, version and tools rather than this,
  // so it does not depend on the sheet. It ignores its stop token.
  Planner planner = [adapter = model_.services().languages, target = *target, name, version,
                     tools = tools_](std::stop_token) {
    return adapter.planInstall(target, name, version, tools);
  };
  // Held in a local so that the call after accept() reads no member of the sheet that has just
  // closed.
  AppModel& model = model_;
  accept();  // the sheet closes first; the plan or the refusal arrives afterwards
  (void)model.review(std::move(planner));
}

}  // namespace benchloft
