#pragma once

// What the model's own translation units share: the work helpers and the documents' names.
// Included only by src/App/AppModel*.cpp.

#include <QFuture>
#include <QtConcurrent>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "App/AppModel.h"
#include "App/Continuation.h"

namespace benchloft {

namespace appmodel {

inline QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

template <typename T>
QFuture<T> readyValue(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

// The documents of the shell's own state.
constexpr std::string_view kInventoryDocument = "inventory";
constexpr std::string_view kUpdatesDocument = "updates";
constexpr std::string_view kOperationsDocument = "operations";
constexpr std::string_view kDoctorDocument = "doctor";

inline bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace appmodel

template <typename Work>
auto AppModel::background(Work work) {
  return QtConcurrent::run(&workers_, [work = std::move(work), stop = stop_.get_token()]() mutable {
    return work(stop);
  });
}

template <typename T>
void AppModel::save(const T& value, std::string_view name) {
  // The value is copied here; encoding and the disk happen on the writer thread so that a large
  // document never holds up the window.
  auto saving =
      QtConcurrent::run(&writer_, [store = services_.store, value, name = std::string(name)] {
        return store->save(value, name);
      });
  after(this, saving, [this, name = std::string(name)](bool saved) {
    if (!saved) saveFailed(name);
  });
}

}  // namespace benchloft
