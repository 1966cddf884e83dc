#include "Core/Versioning.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

#include "Core/Regex.h"
#include "Core/Text.h"

namespace benchloft {

namespace {

// Patterns are written possessively where that cannot change what they match: a long run of
// dotted pieces then needs no backtracking frames, so hostile input neither slows the match
// down nor exhausts the matcher's stack (which would read as "no match").
const Regex& versionPattern() {
  static const Regex pattern(R"(\d++(?:\.\d++)*+)");
  return pattern;
}

const Regex& tagPattern() {
  static const Regex pattern(R"(^-?(?:alpha|beta|rc|dev|pre|next|canary|a|b)(?![a-z])[\d.]*+)",
                             /*caseless=*/true);
  return pattern;
}

const Regex& operatorSpacePattern() {
  static const Regex pattern(R"(([<>=!~^]=?=?)\s+)");
  return pattern;
}

const Regex& termPattern() {
  static const Regex pattern(R"(^\d++(?:\.(?:\d++|\*|x|X))*+(?:\.\*)?[-+\w.]*+$)");
  return pattern;
}

// What may follow the digits of a term's last number: a pre-release word the versions know,
// then only digits and dots ("rc1", "a1", "dev3", "b2.1"). A name that merely starts with digits
// ("4dn-cloud-infra", "2fa-service", "3rd-party") is no version.
const Regex& gluedTagPattern() {
  static const Regex pattern(R"(^(?:alpha|beta|rc|dev|preview|pre|next|canary|a|b|c)[0-9.]*+$)",
                             /*caseless=*/true);
  return pattern;
}

const Regex& wildcardPattern() {
  static const Regex pattern(R"(\.(?:\*|x|X))");
  return pattern;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A whole ASCII decimal integer that fits a signed 64-bit integer.
std::optional<int64_t> readInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// Compares parts position by position, missing parts counting as 0.
int compareParts(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  std::size_t count = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < count; ++i) {
    int64_t x = i < a.size() ? a[i] : 0;
    int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

using Term = VersionConstraint::Term;
using Kind = VersionConstraint::Term::Kind;
using Dialect = VersionConstraint::Dialect;
using Group = std::vector<Term>;

// The parts up to `index` (missing ones as 0) with the part at `index` increased by one; later
// parts and the tag are dropped. A part already at the largest value carries into the part
// before it, which bounds the same versions; nothing when even the first part would overflow.
std::optional<Version> bump(const Version& version, std::size_t index) {
  Version bumped;
  bumped.parts.assign(index + 1, 0);
  for (std::size_t i = 0; i <= index && i < version.parts.size(); ++i) {
    bumped.parts[i] = version.parts[i];
  }
  while (bumped.parts.back() == std::numeric_limits<int64_t>::max()) {
    if (bumped.parts.size() == 1) return std::nullopt;
    bumped.parts.pop_back();
  }
  ++bumped.parts.back();
  return bumped;
}

Term makeTerm(Kind kind, Version a = {}, Version b = {}) {
  return Term{kind, std::move(a), std::move(b)};
}

std::optional<Term> rangeOrNothing(Kind kind, const Version& low, std::optional<Version> high) {
  if (!high) return std::nullopt;
  return makeTerm(kind, low, std::move(*high));
}

std::optional<Term> parseTerm(std::string_view input, Dialect dialect) {
  std::string_view text = trimSpacesAndTabs(input);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (text == "*" || text == "x" || text == "X" || text.empty() || text == "latest") {
    return makeTerm(Kind::any);
  }

  // "~>" is Bundler's pessimistic operator (a Gemfile's ruby directive); npm reads it as "~".
  static constexpr std::string_view kOperators[] = {
      "===", "==", "~=", "~>", ">=", "<=", "!=", "<>", "^", "~", ">", "<", "="};
  std::string_view op;
  for (std::string_view candidate : kOperators) {
    if (text.starts_with(candidate)) {
      op = candidate;
      break;
    }
  }
  std::string_view rest = text.substr(op.size());
  if (rest.starts_with('v')) rest.remove_prefix(1);
  // A stability flag ("@dev") says nothing about the version.
  if (auto at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
  if (!termPattern().matches(rest)) return std::nullopt;
  bool wildcard = wildcardPattern().matches(rest);

  std::string_view core = rest.substr(0, rest.find_first_of("-+"));
  Version p;
  std::size_t pieceStart = 0;
  for (std::string_view piece : split(core, ".")) {
    const std::size_t at = pieceStart;
    pieceStart += piece.size() + 1;
    if (piece.empty()) continue;
    // A pre-release tag glued to the last number ("1.4.2rc1", PEP 440's own spelling) ends
    // the parts after that number; the number itself still counts. Other letters glued to a number
    // make the text a name ("4dn-cloud-infra", "3.9env").
    std::string_view digits = piece.substr(0, piece.find_first_not_of("0123456789"));
    bool glued =
        !digits.empty() && digits.size() < piece.size() && isAsciiLetter(piece[digits.size()]);
    if (glued && !gluedTagPattern().matches(core.substr(at + digits.size()))) return std::nullopt;
    auto value = readInteger(glued ? digits : piece);
    if (!value) break;
    p.parts.push_back(*value);
    if (glued) break;
  }
  if (p.parts.empty()) return std::nullopt;
  std::size_t count = p.parts.size();
  bool npmShort = dialect == Dialect::npm && count <= 2;
  // PEP 440 and Composer pad a short version with zeros under equality ("==3.12" is 3.12.0
  // only); npm and plain version files read it as a series ("3.12" is any 3.12).
  bool padded = (dialect == Dialect::pep440 || dialect == Dialect::composer) && !wildcard;
  bool single = (count >= 3 && !wildcard) || padded;

  if (op.empty() || op == "=" || op == "==" || op == "===") {
    if (single) return makeTerm(Kind::exact, p);
    return rangeOrNothing(Kind::range, p, bump(p, count - 1));
  }
  if (op == "!=" || op == "<>") {
    if (single) return makeTerm(Kind::notEqual, p);
    return rangeOrNothing(Kind::outside, p, bump(p, count - 1));
  }
  if (op == ">=") return makeTerm(Kind::atLeast, p);
  if (op == ">") {
    if (!npmShort) return makeTerm(Kind::greater, p);
    auto bumped = bump(p, count - 1);
    if (!bumped) return std::nullopt;
    return makeTerm(Kind::atLeast, std::move(*bumped));
  }
  if (op == "<=") {
    if (!npmShort) return makeTerm(Kind::atMost, p);
    auto bumped = bump(p, count - 1);
    if (!bumped) return std::nullopt;
    return makeTerm(Kind::less, std::move(*bumped));
  }
  if (op == "<") return makeTerm(Kind::less, p);
  if (op == "^") {
    auto firstNonZero = std::find_if(p.parts.begin(), p.parts.end(), [](int64_t x) { return x; });
    std::size_t index = firstNonZero == p.parts.end()
                            ? count - 1
                            : static_cast<std::size_t>(firstNonZero - p.parts.begin());
    return rangeOrNothing(Kind::range, p, bump(p, index));
  }
  if (op == "~" || (op == "~>" && dialect == Dialect::npm)) {
    std::size_t index = count == 1 ? 0 : dialect == Dialect::composer ? count - 2 : 1;
    return rangeOrNothing(Kind::range, p, bump(p, index));
  }
  // "~=" and "~>": the last given part may grow.
  return rangeOrNothing(Kind::range, p, bump(p, count == 1 ? 0 : count - 2));
}

// "1.2.3 - 2.3.4": inclusive at both ends; a partial upper bound admits everything that starts
// with the parts it gives.
std::optional<Group> parseHyphenRange(std::string_view lowerText, std::string_view upperText) {
  auto lower = Version::parse(lowerText);
  auto upper = Version::parse(upperText);
  if (!lower || !upper) return std::nullopt;
  // An "x" or "*" piece is a wildcard, not a given part: "2.x" admits every 2.y, as "2" does.
  std::size_t count = 0;
  for (std::string_view piece : split(upperText, ".")) {
    if (piece.empty()) continue;
    if (piece == "x" || piece == "X" || piece == "*") break;
    ++count;
  }
  Group group{makeTerm(Kind::atLeast, *lower)};
  if (count < 3) {
    auto bumped = bump(*upper, count == 0 ? 0 : count - 1);
    if (!bumped) return std::nullopt;
    group.push_back(makeTerm(Kind::less, std::move(*bumped)));
  } else {
    group.push_back(makeTerm(Kind::atMost, *upper));
  }
  return group;
}

std::optional<Group> parseGroup(std::string_view text, Dialect dialect) {
  if (text.empty()) return Group{makeTerm(Kind::any)};
  if (dialect != Dialect::pep440) {
    if (auto at = text.find(" - "); at != std::string_view::npos) {
      return parseHyphenRange(text.substr(0, at), text.substr(at + 3));
    }
  }
  std::string joined = operatorSpacePattern().replaceAll(text, "$1");
  Group group;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find_first_of(", ", start);
    if (end == std::string::npos) end = joined.size();
    std::string_view piece = std::string_view(joined).substr(start, end - start);
    if (!piece.empty()) {
      auto term = parseTerm(piece, dialect);
      if (!term) return std::nullopt;
      group.push_back(std::move(*term));
    }
    start = end + 1;
  }
  if (group.empty()) return std::nullopt;
  return group;
}

}  // namespace

// MARK: Version

std::optional<Version> Version::parse(std::string_view text) {
  auto match = versionPattern().search(text);
  if (!match) return std::nullopt;
  Version version;
  // The parts end before a piece written in other digits than ASCII or too large for 64 bits,
  // as a constraint term's do: skipping it would make "1.<huge>.3" read as 1.3.
  for (std::string_view piece : split(match->group(), ".")) {
    auto value = readInteger(piece);
    if (!value) break;
    version.parts.push_back(*value);
  }
  if (version.parts.empty()) return std::nullopt;
  if (auto tag = tagPattern().search(text.substr(match->end()))) {
    std::string_view tagText = tag->group();
    while (!tagText.empty() && tagText.front() == '-') tagText.remove_prefix(1);
    while (!tagText.empty() && tagText.back() == '-') tagText.remove_suffix(1);
    version.pre = asciiLowercased(tagText);
  }
  return version;
}

std::string Version::description() const {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '.';
    text += std::to_string(parts[i]);
  }
  if (pre) text += "-" + *pre;
  return text;
}

bool Version::isMajorChange(const Version& other) const {
  auto part = [](const Version& v, std::size_t i) -> int64_t {
    return i < v.parts.size() ? v.parts[i] : 0;
  };
  if (part(*this, 0) != part(other, 0)) return true;
  if (part(*this, 0) != 0) return false;
  return part(*this, 1) != part(other, 1);
}

bool Version::operator==(const Version& other) const {
  return compareParts(parts, other.parts) == 0 && pre == other.pre;
}

bool Version::operator<(const Version& other) const {
  if (int order = compareParts(parts, other.parts); order != 0) return order < 0;
  if (pre && !other.pre) return true;
  // Plain character order (byte order of UTF-8 is code point order), so beta.10 < beta.2.
  if (pre && other.pre) return *pre < *other.pre;
  return false;
}

void to_json(Json& json, const Version& version) {
  json = Json::object();
  json["parts"] = version.parts;
  putOptional(json, "pre", version.pre);
}

void from_json(const Json& json, Version& version) {
  const Json& parts = json.at("parts");
  if (!parts.is_array()) throwDecodeError("parts is not a list");
  Version decoded;
  for (const Json& part : parts) {
    // Fractions and numbers beyond 64 signed bits are not parts; never round or wrap them.
    if (!part.is_number_integer() ||
        (part.is_number_unsigned() &&
         part.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
      throwDecodeError("a part is not a 64-bit integer");
    }
    decoded.parts.push_back(part.get<int64_t>());
  }
  getOptional(json, "pre", decoded.pre);
  version = std::move(decoded);
}

std::size_t VersionHash::operator()(const Version& version) const {
  // Trailing zero parts are dropped so that 1.2 and 1.2.0, which are equal, hash equally.
  std::size_t length = version.parts.size();
  while (length > 0 && version.parts[length - 1] == 0) --length;
  std::size_t seed = length;
  auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  for (std::size_t i = 0; i < length; ++i) mix(std::hash<int64_t>{}(version.parts[i]));
  mix(version.pre ? std::hash<std::string>{}(*version.pre) + 1 : 0);
  return seed;
}

// MARK: VersionConstraint

bool VersionConstraint::Term::holds(const Version& version) const {
  // Only the parts take part, except against a tagged bound (a hyphen range's): there the
  // version keeps its own tag, so "1.2.3 - 2.0.0-rc.1" admits 2.0.0-rc.1 itself but not 2.0.0,
  // and "1.0.0-rc.1 - 2" does not admit 1.0.0-alpha.
  Version v{version.parts, std::nullopt};
  switch (kind) {
    case Kind::any:
      return true;
    case Kind::atLeast:
      return (a.pre ? version : v) >= a;
    case Kind::greater:
      return v > a;
    case Kind::atMost:
      return (a.pre ? version : v) <= a;
    case Kind::less:
      return v < a;
    case Kind::exact:
      return v == a;
    case Kind::notEqual:
      return !(v == a);
    case Kind::range:
      return a <= v && v < b;
    case Kind::outside:
      return v < a || v >= b;
  }
  return false;
}

VersionConstraint::VersionConstraint(std::string text, Dialect dialect)
    : raw(std::move(text)),
      dialect(dialect),
      alternatives(parse(trimWhitespaceAndNewlines(raw), dialect)) {}

std::optional<std::vector<std::vector<VersionConstraint::Term>>> VersionConstraint::parse(
    std::string_view text, Dialect dialect) {
  if (text.empty() || text.size() > kMaxTextBytes) return std::nullopt;
  std::string source(text);
  std::vector<std::string_view> pieces;
  switch (dialect) {
    case Dialect::pep440:
      pieces.push_back(source);
      break;
    case Dialect::composer:
      source = replaceAll(source, "||", "|");
      pieces = split(source, "|");
      break;
    case Dialect::npm:
    case Dialect::plain:
      pieces = split(source, "||");
      break;
  }
  std::vector<Group> groups;
  for (std::string_view piece : pieces) {
    auto group = parseGroup(trimSpacesAndTabs(piece), dialect);
    if (!group) return std::nullopt;
    groups.push_back(std::move(*group));
  }
  return groups;
}

std::optional<bool> VersionConstraint::isSatisfiedBy(const Version& version) const {
  if (!alternatives) return std::nullopt;
  return std::any_of(alternatives->begin(), alternatives->end(), [&](const Group& group) {
    return std::all_of(group.begin(), group.end(),
                       [&](const Term& term) { return term.holds(version); });
  });
}

bool VersionConstraint::isExactPin() const {
  return alternatives && alternatives->size() == 1 && alternatives->front().size() == 1 &&
         alternatives->front().front().kind == Kind::exact;
}

std::size_t VersionConstraintHash::operator()(const VersionConstraint& constraint) const {
  std::size_t seed = std::hash<std::string>{}(constraint.raw);
  auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  mix(static_cast<std::size_t>(constraint.dialect));
  if (!constraint.alternatives) return seed;
  VersionHash versionHash;
  for (const auto& group : *constraint.alternatives) {
    mix(group.size());
    for (const auto& term : group) {
      mix(static_cast<std::size_t>(term.kind));
      mix(versionHash(term.a));
      mix(versionHash(term.b));
    }
  }
  return seed;
}

std::string toString(VersionConstraint::Dialect dialect) {
  switch (dialect) {
    case Dialect::npm:
      return "npm";
    case Dialect::composer:
      return "composer";
    case Dialect::pep440:
      return "pep440";
    case Dialect::plain:
      return "plain";
  }
  return "plain";
}

std::optional<VersionConstraint::Dialect> dialectFromString(std::string_view text) {
  if (text == "npm") return Dialect::npm;
  if (text == "composer") return Dialect::composer;
  if (text == "pep440") return Dialect::pep440;
  if (text == "plain") return Dialect::plain;
  return std::nullopt;
}

void to_json(Json& json, VersionConstraint::Dialect dialect) { json = toString(dialect); }

void from_json(const Json& json, VersionConstraint::Dialect& dialect) {
  auto parsed = dialectFromString(json.get<std::string>());
  if (!parsed) throwDecodeError("unknown dialect");
  dialect = *parsed;
}

}  // namespace benchloft
