#pragma once

#include <string>

#include "Features/Batch.h"
#include "UI/Kit/ViewKit.h"

class QLabel;

namespace benchloft {

class AppModel;
class BatchSheet;
class BusyIndicator;
class LinkButton;

// The card of one batch entry: its status, title, commands, outcome and, when open, the plan's
// details. A report of the runner changes the card in place; the sheet moves it between the
// stage groups without building it again.
class BatchEntryCard final : public Card {
  Q_OBJECT

 public:
  BatchEntryCard(AppModel& model, BatchSheet& sheet, const BatchEntry& entry, bool expanded,
                 QWidget* parent);

  // The entry's progress: the running mark or the status symbol, the outcome and the states.
  void setEntry(const BatchEntry& entry);
  // Opens or closes the plan's details.
  void setExpanded(bool expanded);
  [[nodiscard]] const std::string& entryID() const { return entryID_; }

 private:
  AppModel& model_;
  std::string entryID_;
  OperationPlan plan_;
  QLabel* status_ = nullptr;
  BusyIndicator* busy_ = nullptr;
  LinkButton* toggle_ = nullptr;
  QLabel* outcome_ = nullptr;
  QLabel* states_ = nullptr;
  QWidget* details_ = nullptr;
};

}  // namespace benchloft
