#pragma once

#include <QObject>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Managers/CheckFailure.h"
#include "Managers/OperationPlan.h"

namespace benchloft {

// A planner call kept so that the same question can be asked again. Blocking; runs off the GUI
// thread.
using Planner = std::function<std::expected<OperationPlan, CheckFailure>(std::stop_token)>;

// One opened review of a plan: shown, confirmed, run, finished, possibly planned again. Lives on
// the GUI thread; the model and the task of a running confirmation share it.
class PlanReview final : public QObject {
  Q_OBJECT
  Q_PROPERTY(benchloft::OperationPlan plan READ plan NOTIFY planChanged)
  Q_PROPERTY(benchloft::PlanReview::Phase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(std::string output READ output NOTIFY outputChanged)
  Q_PROPERTY(bool isRegenerating READ isRegenerating NOTIFY isRegeneratingChanged)

 public:
  // The live output shown is at most this many user-perceived characters (the last ones).
  static constexpr std::size_t kOutputLimit = 6000;

  struct Phase {
    enum class Kind { review, running, finished };
    Kind kind = Kind::review;
    std::optional<OperationRecord> record;  // set exactly when finished

    static Phase finished(OperationRecord record) { return {Kind::finished, std::move(record)}; }
    bool operator==(const Phase&) const = default;
  };

  // `home` is the folder the redactor shortens to "~" in the output shown.
  PlanReview(OperationPlan plan, Planner regenerate, std::string home = {},
             QObject* parent = nullptr);

  [[nodiscard]] const Uuid& id() const { return id_; }
  [[nodiscard]] const OperationPlan& plan() const { return plan_; }
  [[nodiscard]] const Phase& phase() const { return phase_; }
  [[nodiscard]] const std::string& output() const { return output_; }
  [[nodiscard]] bool isRegenerating() const { return isRegenerating_; }
  [[nodiscard]] const Planner& regenerate() const { return regenerate_; }

  void setPlan(OperationPlan plan);
  void setPhase(Phase phase);
  void setIsRegenerating(bool value);
  // Adds one piece of the run's output. What is shown passes the redactor over the text kept so
  // far, so a secret split across two pieces is still masked, and keeps the last kOutputLimit
  // characters.
  void appendOutput(std::string_view piece);
  void clearOutput();

 signals:
  void planChanged();
  void phaseChanged();
  void outputChanged();
  void isRegeneratingChanged();

 private:
  Uuid id_ = Uuid::random();
  OperationPlan plan_;
  Phase phase_;
  std::string output_;
  std::string raw_;  // unredacted tail, somewhat longer than what is shown
  bool isRegenerating_ = false;
  Planner regenerate_;
  std::string home_;
};

// The last `count` user-perceived characters (grapheme clusters) of UTF-8 text.
[[nodiscard]] std::string lastCharacters(std::string_view text, std::size_t count);

}  // namespace benchloft
