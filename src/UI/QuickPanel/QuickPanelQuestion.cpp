// The quick panel's question handling: what the field asks, the actions suggested beside it,
// and the lookup that answers it on the model's workers.

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "UI/Kit/ViewKit.h"
#include "UI/QuickPanel/QuickPanelView.h"

namespace benchloft {

QuickPanelView::Answerer QuickPanelView::engineAnswerer(
    AppModel& model, const std::function<std::vector<LocalAddress>()>& local) {
  // The services are immutable after the model made them; the engine holds copies of its own
  // so the workers share nothing with the window.
  const AppServices& s = model.services();
  QuickAnswerEngine engine;
  engine.publicIP = std::make_shared<PublicIPService>(*s.publicIP);
  engine.dns = std::make_shared<DNSService>(*s.dns);
  engine.ping = std::make_shared<PingService>(*s.ping);
  engine.tls = s.tls;
  engine.ports = std::make_shared<PortsService>(s.ports);
  engine.home = s.layout.home;
  if (local) engine.localAddresses = local;
  return [engine](const QuickIntent& intent, const InventorySnapshot* snapshot, TimePoint now,
                  std::stop_token stop) { return engine.answer(intent, snapshot, now, stop); };
}

bool QuickPanelView::isAskedOnReturn(const QuickIntent& intent) const {
  return std::holds_alternative<QuickIntent::Host>(intent.value) ||
         std::holds_alternative<QuickIntent::PublicIP>(intent.value);
}

std::string QuickPanelView::provider() const { return model_.services().publicIP->provider().name; }

void QuickPanelView::queryChanged() {
  index_ = 0;
  copied_ = false;
  derive();
  if (!(intent_ == answered_)) {
    answer_.reset();
    answered_.reset();
  }
  // A lookup for another question is stopped: its answer would be dropped anyway, and a host
  // lookup left running is network traffic nobody waits for.
  if (lookup_ && !(lookupIntent_ == intent_)) stopLookup();
  answerTimer_->stop();
  if (intent_ && !isAskedOnReturn(*intent_) && !options_.presetAnswer) answerTimer_->start();
  render();
}

void QuickPanelView::derive() {
  const std::string text = ss(query());
  const InventorySnapshot* snapshot = model_.snapshot() ? &*model_.snapshot() : nullptr;
  intent_ = QuickIntent::parse(text, snapshot);
  if (intent_ && std::holds_alternative<QuickIntent::JSONText>(intent_->value)) {
    actions_.clear();
    return;
  }
  // Only the rows shown are made: a short question names hundreds of installations.
  const auto ranked = [&](std::size_t limit) {
    return model_.services().index.results(text, snapshot, model_.settings().recentProjects,
                                           model_.layout().home, limit);
  };
  if (!intent_) {
    actions_ = ranked(text.empty() ? kEmptyActionLimit : kTextActionLimit);
    return;
  }
  // Rows that would only repeat the question the card answers.
  const auto repeats = [this](const CenterAction& action) {
    return std::visit(
        [&](const auto& question) {
          using Q = std::decay_t<decltype(question)>;
          if constexpr (std::is_same_v<Q, QuickIntent::Port>) {
            return std::holds_alternative<CenterAction::Port>(action.kind);
          } else if constexpr (std::is_same_v<Q, QuickIntent::Host>) {
            return std::holds_alternative<CenterAction::QuickTool>(action.kind);
          } else if constexpr (std::is_same_v<Q, QuickIntent::Tool>) {
            return std::holds_alternative<CenterAction::ShowInstallation>(action.kind);
          } else if constexpr (std::is_same_v<Q, QuickIntent::PublicIP>) {
            return std::holds_alternative<CenterAction::CopyPublicIP>(action.kind);
          } else {
            return false;
          }
        },
        intent_->value);
  };
  const auto pick = [&](std::vector<CenterAction> results) {
    actions_.clear();
    for (auto& action : results) {
      if (actions_.size() == kAnswerActionLimit) break;
      if (!repeats(action)) actions_.push_back(std::move(action));
    }
  };
  // A few more rows than shown, for those skipped; all of them when that was not enough.
  auto results = ranked(kTextActionLimit);
  const bool cut = results.size() == kTextActionLimit;
  pick(std::move(results));
  if (actions_.size() < kAnswerActionLimit && cut) pick(ranked(SIZE_MAX));
}

void QuickPanelView::stopLookup() {
  if (lookup_) lookup_->request_stop();
  lookup_.reset();
  lookupIntent_.reset();
  ++turn_;
  busy_ = false;
}

void QuickPanelView::resolve(const QuickIntent& intent) {
  // A new lookup replaces the one in flight (a repeated Return, "Ask again", a fresh typed
  // question): that one is stopped and its answer dropped.
  if (lookup_) lookup_->request_stop();
  const unsigned long long turn = ++turn_;
  busy_ = true;
  lookupIntent_ = intent;
  std::shared_ptr<const InventorySnapshot> snapshot;
  if (std::holds_alternative<QuickIntent::Tool>(intent.value) && model_.snapshot()) {
    snapshot = std::make_shared<const InventorySnapshot>(*model_.snapshot());
  }
  const TimePoint now = model_.services().clock->now();
  lookup_ = runForScreen(
      model_, this,
      [answerer = options_.answerer, intent, snapshot, now](std::stop_token stop) {
        return answerer(intent, snapshot.get(), now, stop);
      },
      [this, turn, intent](QuickAnswer result) {
        if (turn != turn_) return;  // replaced by a later lookup or a changed question
        busy_ = false;
        lookup_.reset();
        lookupIntent_.reset();
        if (!(intent_ == intent)) {
          render();
          return;
        }
        answer_ = std::move(result);
        answered_ = intent;
        if (const auto* host = std::get_if<QuickIntent::Host>(&intent.value)) {
          using Kind = QuickIntent::HostFocus::Kind;
          const char* tool = host->focus.kind == Kind::tls    ? "tls"
                             : host->focus.kind == Kind::ping ? "ping"
                                                              : "dns";
          QuickToolsState quick = model_.quick();
          quick.record(tool, host->input, model_.settings().historyEnabled,
                       model_.services().clock->now());
          model_.setQuick(std::move(quick));
        }
        render();
      });
  render();
}

void QuickPanelView::submit() {
  if (intent_ && index_ == 0) {
    if (answer_ && answered_ == intent_) {
      if (answer_->copyText) {
        copy(*answer_->copyText);
      } else if (answer_->followUp) {
        run(*answer_->followUp);
      }
      return;
    }
    resolve(*intent_);
    return;
  }
  const int position = intent_ ? index_ - 1 : index_;
  if (position >= 0 && position < static_cast<int>(actions_.size())) {
    run(actions_[static_cast<std::size_t>(position)]);
  }
}

}  // namespace benchloft
