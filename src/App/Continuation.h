#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <memory>
#include <type_traits>

namespace benchloft {

namespace detail {

template <typename T>
struct Unwrapped {
  using type = T;
  static constexpr bool isFuture = false;
};
template <typename U>
struct Unwrapped<QFuture<U>> {
  using type = U;
  static constexpr bool isFuture = true;
};

template <typename T, typename F>
using ContinuationResult =
    std::conditional_t<std::is_void_v<T>, std::invoke_result<F>, std::invoke_result<F, T>>;

// Finishes `promise` with what `inner` ends with (its value, or cancelled).
template <typename V>
void forwardInto(QObject* context, QFuture<V> inner, std::shared_ptr<QPromise<V>> promise) {
  auto* watcher = new QFutureWatcher<V>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise] {
    watcher->deleteLater();
    if constexpr (!std::is_void_v<V>) {
      if (!watcher->isCanceled() && watcher->future().resultCount() > 0) {
        promise->addResult(watcher->result());
      }
    }
    if (watcher->isCanceled()) promise->future().cancel();
    promise->finish();
  });
  watcher->setFuture(inner);
}

}  // namespace detail

// Calls `f` on the context's thread with the result of `future` once it has finished, and
// returns a future of what `f` returns (a future returned by `f` is waited for too). When the
// context goes away first, `f` never runs and the returned future ends cancelled. Unlike
// QFuture::then with a context, a context destroyed while the work still runs is harmless.
template <typename T, typename F>
auto after(QObject* context, QFuture<T> future, F f) {
  using R = typename detail::ContinuationResult<T, F>::type;
  using V = typename detail::Unwrapped<R>::type;
  auto promise = std::make_shared<QPromise<V>>();
  promise->start();
  QFuture<V> result = promise->future();
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, context, promise, f = std::move(f)]() mutable {
                     watcher->deleteLater();
                     if (watcher->isCanceled()) {
                       promise->future().cancel();
                       promise->finish();
                       return;
                     }
                     auto call = [&]() -> R {
                       if constexpr (std::is_void_v<T>) {
                         return f();
                       } else {
                         return f(watcher->result());
                       }
                     };
                     if constexpr (detail::Unwrapped<R>::isFuture) {
                       detail::forwardInto<V>(context, call(), promise);
                     } else if constexpr (std::is_void_v<V>) {
                       call();
                       promise->finish();
                     } else {
                       promise->addResult(call());
                       promise->finish();
                     }
                   });
  watcher->setFuture(future);
  return result;
}

}  // namespace benchloft
