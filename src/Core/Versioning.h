#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Json.h"

namespace benchloft {

// A version read from free text: numeric parts and an optional lower-case pre-release tag.
// Missing parts count as 0; a pre-release sorts before its release.
struct Version {
  std::vector<int64_t> parts;
  std::optional<std::string> pre;

  // The first version in `text`, or nothing when it holds none.
  [[nodiscard]] static std::optional<Version> parse(std::string_view text);

  [[nodiscard]] std::string description() const;
  [[nodiscard]] bool isMajorChange(const Version& other) const;

  bool operator==(const Version& other) const;
  bool operator<(const Version& other) const;
  bool operator>(const Version& other) const { return other < *this; }
  bool operator<=(const Version& other) const { return !(other < *this); }
  bool operator>=(const Version& other) const { return !(*this < other); }
};

void to_json(Json& json, const Version& version);
void from_json(const Json& json, Version& version);

struct VersionHash {
  std::size_t operator()(const Version& version) const;
};

// A version requirement in one of four dialects.
struct VersionConstraint {
  enum class Dialect { npm, composer, pep440, plain };

  // Versions in terms carry no tag, except the bounds of a hyphen range ("1.0.0-rc.1 - 2").
  // `notEqual` is the term "not".
  struct Term {
    enum class Kind { any, atLeast, greater, atMost, less, exact, notEqual, range, outside };
    Kind kind = Kind::any;
    Version a;  // the bound, or the lower bound of range/outside
    Version b;  // the upper bound of range/outside
    bool operator==(const Term&) const = default;
    [[nodiscard]] bool holds(const Version& version) const;
  };

  std::string raw;
  Dialect dialect = Dialect::plain;
  // OR of groups, each an AND of terms; absent when the text does not parse.
  std::optional<std::vector<std::vector<Term>>> alternatives;

  // raw = text; alternatives = parse(text trimmed of white space and line breaks).
  VersionConstraint(std::string text, Dialect dialect);

  // A text longer than kMaxTextBytes does not parse: no real requirement comes near it, and a
  // file of a million terms would otherwise cost a noticeable fraction of a second per reading.
  [[nodiscard]] static std::optional<std::vector<std::vector<Term>>> parse(std::string_view text,
                                                                           Dialect dialect);
  static constexpr std::size_t kMaxTextBytes = 1024;
  // Nothing when the constraint did not parse. The version's tag is ignored, except against a
  // bound that carries a tag itself (a hyphen range's), where the order with tags decides.
  [[nodiscard]] std::optional<bool> isSatisfiedBy(const Version& version) const;
  [[nodiscard]] bool isExactPin() const;

  bool operator==(const VersionConstraint&) const = default;
};

struct VersionConstraintHash {
  std::size_t operator()(const VersionConstraint& constraint) const;
};

[[nodiscard]] std::string toString(VersionConstraint::Dialect dialect);
[[nodiscard]] std::optional<VersionConstraint::Dialect> dialectFromString(std::string_view text);
// Stored by the raw values "npm", "composer", "pep440" and "plain".
void to_json(Json& json, VersionConstraint::Dialect dialect);
void from_json(const Json& json, VersionConstraint::Dialect& dialect);

}  // namespace benchloft
