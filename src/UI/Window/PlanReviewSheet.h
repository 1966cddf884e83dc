#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "App/PlanReview.h"

class QFontMetrics;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace benchloft {

class AppModel;
class Card;

// The one window in which a plan is read before anything changes, watched while it runs and
// its outcome read. Window-modal over the main window; it follows the review it is given and
// holds no state of its own.
class PlanReviewSheet final : public QDialog {
  Q_OBJECT

 public:
  PlanReviewSheet(AppModel& model, std::shared_ptr<PlanReview> review, QWidget* parent);

  // Shows another review in the same sheet.
  void setReview(std::shared_ptr<PlanReview> review);
  [[nodiscard]] const std::shared_ptr<PlanReview>& review() const { return review_; }

  // The caption of the re-plan button for a finished record, empty when there is none.
  [[nodiscard]] static QString replanCaption(const OperationRecord& record, bool hasPlanner);
  // The arguments of one shown command line, quoted arguments whole.
  [[nodiscard]] static std::vector<QString> commandWords(const QString& line);
  // A command preview broken into lines no wider than `width`, only between arguments.
  [[nodiscard]] static QString wrapCommand(const QString& preview, const QFontMetrics& metrics,
                                           int width);
  // True while the sheet keeps the output's last line in view.
  [[nodiscard]] bool followsOutput() const { return following_; }

 public slots:
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void rebuild();
  void updateOutput();
  void updateButtons();
  [[nodiscard]] bool isRunning() const;
  void confirmIfReviewing();
  void followOutput(QScrollBar* bar);
  [[nodiscard]] QWidget* equivalentCommand(const QString& preview, QWidget* parent);

  AppModel& model_;
  std::shared_ptr<PlanReview> review_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  std::optional<PlanReview::Phase::Kind> shownPhase_;
  bool following_ = false;
  Card* outputCard_ = nullptr;
  QLabel* output_ = nullptr;
  QWidget* runningRow_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* replan_ = nullptr;
  QPushButton* done_ = nullptr;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace benchloft
