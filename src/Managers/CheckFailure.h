#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace benchloft {

// Why a plan or a check was not produced: one complete sentence the user can act on, shown as
// the application's one-line banner. Every planner and checker returns its value or this.
// Never stored.
struct CheckFailure {
  std::string message;

  bool operator==(const CheckFailure&) const = default;
};

struct CheckFailureHash {
  std::size_t operator()(const CheckFailure& failure) const {
    return std::hash<std::string>{}(failure.message);
  }
};

}  // namespace benchloft
