#pragma once

#include <QFrame>
#include <QLayout>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "QuickTools/NetworkTools.h"
#include "QuickTools/QuickAnswer.h"
#include "QuickTools/QuickIntent.h"
#include "QuickTools/ToolFailure.h"
#include "UI/Inventory/ShortcutRows.h"
#include "UI/Kit/ViewKit.h"

class QLineEdit;
class QVBoxLayout;
class QProgressBar;
class QPushButton;

namespace benchloft {

class AppModel;

// The overview's quick answers: a question field that answers links, domains, addresses, ports,
// tool names and JSON in place, and one-click shortcuts (public and local address, clipboard
// JSON, the DNS-cache flush review, listening ports). Its state lives as long as the card.
class QuickStartCard final : public Card {
  Q_OBJECT
 public:
  static constexpr std::size_t kLineLimit = 8;
  static constexpr int kPasteLimit = 2048;  // characters of a pasted question

  explicit QuickStartCard(AppModel& model, QWidget* parent = nullptr);
  ~QuickStartCard() override;

  // --- view-local state ---
  [[nodiscard]] const std::string& query() const { return query_; }
  [[nodiscard]] const std::optional<QuickAnswer>& answer() const { return answer_; }
  [[nodiscard]] const std::string& answered() const { return answered_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] bool unrecognised() const { return unrecognised_; }
  [[nodiscard]] const std::vector<LocalAddress>& local() const { return local_; }
  [[nodiscard]] const std::optional<std::expected<std::string, ToolFailure>>& publicIP() const {
    return publicIP_;
  }
  [[nodiscard]] bool askingIP() const { return askingIP_; }
  [[nodiscard]] const std::optional<std::string>& copied() const { return copied_; }
  // How many answer lookups are running (a superseded one is stopped, not waited for).
  [[nodiscard]] int lookupsRunning() const { return running_; }

  // The addresses the card shows (read when it comes on screen).
  void setLocal(std::vector<LocalAddress> addresses);
  // How long a copy stays marked (2 seconds; tests shorten it).
  void setCopiedDuration(std::chrono::milliseconds duration) { copiedFor_ = duration; }

  // --- actions ---
  void go();
  void pasteAndGo();
  void copy(const std::string& text);
  void openJSONFromClipboard();
  void copyPublicIP();
  void clearDNSCache();

  // The one-line hint for a recognised question.
  [[nodiscard]] static std::string hint(const QuickIntent& intent, std::string_view provider);
  // The address of the local-address shortcut: the first IPv4 entry.
  [[nodiscard]] static std::optional<LocalAddress> localShortcut(
      const std::vector<LocalAddress>& addresses);
  // The feedback line under the field when no answer is shown; empty for none.
  [[nodiscard]] QString feedbackText() const;
  // The view of one answer (its first eight lines; never its body).
  [[nodiscard]] QWidget* result(const QuickAnswer& answer);
  // The answer view shown, or none.
  [[nodiscard]] QWidget* answerView() const { return answerView_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // Emitted after every change of the card's state (tests wait on it).
  void changed();

 private:
  // Section builders of the constructor.
  QLayout* buildQuestion();
  QWidget* buildFeedback();
  QWidget* buildShortcuts();
  void buildFailureAndFootnote(QVBoxLayout* column);
  void wire();

  void render();
  void renderShortcuts();
  [[nodiscard]] std::string providerName() const;
  // The model is going or gone: the card may outlive it (a copy mark's timer still to run).
  [[nodiscard]] bool modelGone() const { return modelStop_.stop_requested(); }

  AppModel& model_;
  std::stop_token modelStop_;
  std::string query_;
  std::optional<QuickAnswer> answer_;
  std::string answered_;
  bool busy_ = false;
  bool unrecognised_ = false;
  std::vector<LocalAddress> local_;
  std::optional<std::expected<std::string, ToolFailure>> publicIP_;
  bool askingIP_ = false;
  std::optional<std::string> copied_;
  std::uint64_t copyMark_ = 0;
  std::chrono::milliseconds copiedFor_{2000};

  // The lookup whose answer may still be kept; a newer go() stops it.
  std::shared_ptr<std::stop_source> lookup_;
  std::uint64_t lookupRun_ = 0;
  int running_ = 0;

  QLineEdit* field_ = nullptr;
  QPushButton* pasteAndGo_ = nullptr;
  QPushButton* go_ = nullptr;
  QProgressBar* working_ = nullptr;
  QWidget* feedback_ = nullptr;
  QWidget* answerView_ = nullptr;
  QLabel* feedbackText_ = nullptr;
  QPushButton* publicButton_ = nullptr;
  QPushButton* localButton_ = nullptr;
  QPushButton* jsonButton_ = nullptr;
  QPushButton* dnsButton_ = nullptr;
  QPushButton* portsButton_ = nullptr;
  QWidget* failure_ = nullptr;
  QLabel* failureText_ = nullptr;
};

}  // namespace benchloft
