#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Features/Migration.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QPushButton;
class QVBoxLayout;

namespace benchloft {

class BatchSession;

// Moves an environment between machines: exports the inventory as a readable profile, imports
// one and compares it with this machine, and restores the ticked items as one reviewed batch.
// After every restore run it records, per profile, which items were tried and how each ended,
// so an interrupted restore is recognised and resumed at the next import.
class MigrationView final : public Page {
  Q_OBJECT

 public:
  // How long after a run the profile is compared again, so the rescan the run started has had a
  // moment and the saved progress is read back.
  static constexpr int kReloadMilliseconds = 600;

  MigrationView(const ScreenContext& context, QWidget* parent = nullptr);

  // "Export profile…": asks where, writes the profile atomically, says where it went.
  void exportProfile();
  // "Import profile…": asks for a file and loads it.
  void importProfile();
  // Reads a profile's bytes: decodes it, reads its earlier restore progress and compares it
  // with this machine; every restorable item starts ticked.
  void load(std::string bytes);
  // Plans the ticked items of the comparison and opens them as one batch.
  void preview();

  // The state line of one item.
  [[nodiscard]] static std::string stateText(const RestoreItem& item);
  // "Preview restore of 3 items…", "Preview restore of 1 item…".
  [[nodiscard]] static std::string restoreButtonText(std::size_t count);
  // The profile card's line on an earlier restore of the same profile.
  [[nodiscard]] static std::string previousText(const RestoreProgress& progress);

  [[nodiscard]] const std::optional<MigrationComparison>& comparison() const { return comparison_; }
  [[nodiscard]] const std::set<std::string>& selection() const { return selection_; }
  [[nodiscard]] const std::optional<std::string>& message() const { return message_; }
  [[nodiscard]] const std::shared_ptr<BatchSession>& session() const { return session_; }

 signals:
  // A load finished and its outcome is shown (tests wait for it).
  void loaded();

 private:
  void rebuild();
  void updateRestoreButton();
  void openRestore(std::shared_ptr<BatchSession> session);
  QWidget* group(const QString& title, const std::vector<RestoreItem>& items, bool selectable,
                 const char* objectName, QWidget* parent);

  AppModel& model_;
  Prompts& prompts_;
  std::optional<MigrationComparison> comparison_;
  std::set<std::string> selection_;
  std::optional<std::string> message_;
  std::shared_ptr<BatchSession> session_;
  std::size_t loads_ = 0;  // the latest load wins when two overlap

  QVBoxLayout* column_ = nullptr;
  QPushButton* restore_ = nullptr;
};

[[nodiscard]] QWidget* makeMigrationScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
