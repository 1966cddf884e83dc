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

// Runs a screen's blocking `work(std::stop_token)` on the model's workers and hands its result
// to `done` on the GUI thread, through `receiver`: when the receiver (a page, a card) goes away
// first, the work is asked to stop and `done` never runs. The returned source stops the work
// early (a superseded lookup).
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
  after(receiver, future, std::move(done));
  return source;
}

}  // namespace benchloft
