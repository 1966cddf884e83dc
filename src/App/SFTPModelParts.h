#pragma once

// Shared by the translation units of SFTPModel (state and connection, browsing, working copies
// and preview, transfers); not for use outside them.

#include <QFuture>
#include <QtConcurrent>
#include <string>
#include <string_view>
#include <utility>

#include "App/SFTPModel.h"

namespace benchloft::sftpmodel {

inline QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

template <typename T>
QFuture<T> readyValue(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

}  // namespace benchloft::sftpmodel

namespace benchloft {

template <typename Work>
auto SFTPModel::background(Work work) {
  return QtConcurrent::run(&workers_, [work = std::move(work), stop = stop_.get_token()]() mutable {
    return work(stop);
  });
}

template <typename T>
void SFTPModel::saveDocument(const T& value, std::string_view name) {
  // Saved on the writer thread in the order asked; a failed save is not reported.
  (void)QtConcurrent::run(&writer_, [store = store_, value, name = std::string(name)] {
    (void)store->save(value, name);
  });
}

}  // namespace benchloft
