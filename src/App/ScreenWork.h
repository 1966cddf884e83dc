#pragma once

#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "App/AppModel.h"
#include "App/Continuation.h"

namespace benchloft {

namespace detail {

// `done` wrapped so that it runs only while the model lives. A screen's receiver can outlive
// the model (the model destroyed first, with the window or a card still around): the model's
// destructor lets running work finish, and its result would then reach a screen whose model
// is gone. The model asks its stop token to stop as it goes, and the token outlives it.
template <typename Done>
auto whileModelLives(AppModel& model, Done done) {
  return [alive = model.stopToken(), done = std::move(done)](auto&&... result) mutable {
    if (alive.stop_requested()) return;
    done(std::forward<decltype(result)>(result)...);
  };
}

}  // namespace detail

// Runs a screen's blocking `work(std::stop_token)` on the model's workers and hands its result
// to `done` on the GUI thread, through `receiver`: when the receiver (a page, a card) goes away
// first, the work is asked to stop and `done` never runs; when the model goes away first,
// `done` never runs either. The returned source stops the work early (a superseded lookup).
template <typename Work, typename Done>
std::shared_ptr<std::stop_source> runForScreen(AppModel& model, QObject* receiver, Work work,
                                               Done done) {
  auto source = std::make_shared<std::stop_source>();
  QObject::connect(receiver, &QObject::destroyed, [source] { source->request_stop(); });
  auto future = QtConcurrent::run(
      &model.workers(), [work = std::move(work), source, modelStop = model.stopToken()]() mutable {
        std::stop_callback forward(modelStop, [source] { source->request_stop(); });
        return work(source->get_token());
      });
  after(receiver, future, detail::whileModelLives(model, std::move(done)));
  return source;
}

// Hands the result of one of the model's operations (a future it returned) to `done` on the
// GUI thread through `receiver`, only while both the receiver and the model live. An operation
// that had nothing to do returns a finished future that no longer depends on the model.
template <typename T, typename Done>
void afterForScreen(AppModel& model, QObject* receiver, QFuture<T> future, Done done) {
  after(receiver, std::move(future), detail::whileModelLives(model, std::move(done)));
}

}  // namespace benchloft
