#pragma once

#include <string>
#include <string_view>

#include "Core/CommandRunner.h"

namespace benchloft {

// Why a remote operation failed; `message()` is the sentence shown to the user.
struct SFTPFailure {
  enum class Kind {
    unreachable,
    notFound,
    denied,
    invalid,
    other,
    unknownHost,
    hostKeyChanged,
    authentication,
  };

  Kind kind = Kind::other;
  std::string detail;  // the payload of the cases that carry one

  static SFTPFailure unreachable(std::string detail) {
    return {Kind::unreachable, std::move(detail)};
  }
  static SFTPFailure notFound(std::string detail) { return {Kind::notFound, std::move(detail)}; }
  static SFTPFailure denied(std::string detail) { return {Kind::denied, std::move(detail)}; }
  static SFTPFailure invalid(std::string message) { return {Kind::invalid, std::move(message)}; }
  static SFTPFailure other(std::string message) { return {Kind::other, std::move(message)}; }
  static SFTPFailure unknownHost() { return {Kind::unknownHost, {}}; }
  static SFTPFailure hostKeyChanged() { return {Kind::hostKeyChanged, {}}; }
  static SFTPFailure authentication() { return {Kind::authentication, {}}; }

  [[nodiscard]] std::string message() const;

  // Classifies a run of sftp that did not exit with status 0. Only standard error is read:
  // standard output holds names the server chose, and a file called "Host key verification
  // failed" must not change what a failure means. `home` is written as "~" in the detail.
  [[nodiscard]] static SFTPFailure classify(const CommandResult& result, std::string_view home);

  bool operator==(const SFTPFailure&) const = default;
};

}  // namespace benchloft
