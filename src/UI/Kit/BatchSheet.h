#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "UI/Kit/BatchSession.h"

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace benchloft {

class AppModel;
class BatchEntryCard;

// The sheet of one batch: plans, reviews, runs, summarises and retries it. Window-modal, opened
// with open(); it cannot be dismissed while the batch runs.
class BatchSheet final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 660;
  static constexpr int kMinimumHeight = 500;
  static constexpr int kIdealWidth = 720;
  static constexpr int kIdealHeight = 640;

  BatchSheet(AppModel& model, std::shared_ptr<BatchSession> session, QWidget* parent);

  [[nodiscard]] const std::shared_ptr<BatchSession>& session() const { return session_; }
  [[nodiscard]] const std::optional<std::string>& expanded() const { return expanded_; }
  // Opens the plan details of one entry (closing any other), or closes them.
  void toggleExpanded(const std::string& entryID);

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildScrollArea();
  QLayout* buildFooter();
  void connectSession();
  void rebuild();
  void addTitle(QWidget* host);
  void addPreparingRow(QWidget* host);
  void addSummaryCard(const BatchSummary& summary, QWidget* host);
  void addEntryCards(BatchSession::Phase phase, QWidget* host);
  void addNoteCards(QWidget* host);
  void updateEntries();
  void updateGroups();
  void updateFooter();
  void confirm();
  [[nodiscard]] bool isRunning() const;

  AppModel& model_;
  std::shared_ptr<BatchSession> session_;
  std::optional<std::string> expanded_;
  bool started_ = false;

  QVBoxLayout* column_ = nullptr;
  QLabel* footer_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* done_ = nullptr;

  // The cards in entry order, and the stage groups of the running and finished phases.
  struct Group {
    QLabel* header = nullptr;
    QVBoxLayout* cards = nullptr;
  };
  std::vector<BatchEntryCard*> cards_;
  std::vector<Group> groups_;  // indexed by BatchStage, empty outside running and finished
  std::vector<BatchEntry> shown_;
};

// Opens the sheet for a session over the parent's window. The sheet deletes itself when it
// closes and then calls `closed` (the creator drops its session there).
BatchSheet* openBatch(AppModel& model, std::shared_ptr<BatchSession> session, QWidget* parent,
                      std::function<void()> closed = {});

}  // namespace benchloft
