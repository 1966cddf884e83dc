#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace benchloft {

// Why a quick tool (TLS inspection, public address, listening ports, port diagnosis, image
// shrinker) failed as a whole. `message` is the finished sentence; callers show it unchanged.
struct ToolFailure {
  enum class Kind {
    offline,   // no network path (no route, not connected)
    timeout,   // the other side did not answer in time
    notFound,  // the name does not resolve
    refused,   // the connection was actively refused
    invalid,   // the request itself is invalid (bad host or port)
    other,     // anything else, including handshake failures and unexpected answers
  };

  Kind kind = Kind::other;
  std::string message;

  static ToolFailure offline(std::string text) { return {Kind::offline, std::move(text)}; }
  static ToolFailure timeout(std::string text) { return {Kind::timeout, std::move(text)}; }
  static ToolFailure notFound(std::string text) { return {Kind::notFound, std::move(text)}; }
  static ToolFailure refused(std::string text) { return {Kind::refused, std::move(text)}; }
  static ToolFailure invalid(std::string text) { return {Kind::invalid, std::move(text)}; }
  static ToolFailure other(std::string text) { return {Kind::other, std::move(text)}; }

  bool operator==(const ToolFailure&) const = default;
};

// The case name: "offline", "timeout", "notFound", "refused", "invalid", "other".
[[nodiscard]] const char* toString(ToolFailure::Kind kind);

}  // namespace benchloft

template <>
struct std::hash<benchloft::ToolFailure> {
  std::size_t operator()(const benchloft::ToolFailure& failure) const noexcept {
    return std::hash<std::string>{}(failure.message) ^ static_cast<std::size_t>(failure.kind);
  }
};
