#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchloft {

// A compiled PCRE2 pattern in UTF mode with Unicode properties, so \d, \w, \s and \b follow
// Unicode as the system's patterns expect. Subjects may hold invalid UTF-8 (program output):
// such bytes simply never match. Safe to share between threads once built.
struct RegexOptions {
  bool caseless = false;
  bool multiline = false;
};

class Regex {
 public:
  using Options = RegexOptions;

  struct Match {
    // Byte ranges of the whole match (group 0) and of each captured group; an unset group is
    // std::nullopt.
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
    std::string_view subject;

    [[nodiscard]] std::size_t position() const { return groups[0]->first; }
    [[nodiscard]] std::size_t end() const { return groups[0]->second; }
    // Text of a group; empty when the group did not take part in the match.
    [[nodiscard]] std::string_view group(std::size_t index = 0) const;
    [[nodiscard]] bool hasGroup(std::size_t index) const;
  };

  // A pattern that fails to compile gives an object that never matches; error() says why.
  explicit Regex(std::string_view pattern, Options options = Options());
  Regex(std::string_view pattern, bool caseless) : Regex(pattern, Options{caseless, false}) {}
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  [[nodiscard]] bool valid() const;
  [[nodiscard]] const std::string& error() const { return error_; }

  // First match at or after byte offset `start`.
  [[nodiscard]] std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
  [[nodiscard]] bool matches(std::string_view subject) const { return search(subject).has_value(); }
  // Every non-overlapping match, left to right.
  [[nodiscard]] std::vector<Match> searchAll(std::string_view subject) const;
  // Replaces every match; "$1" … "$9" in `replacement` stand for captured groups and "$$" for
  // a dollar sign. An unset group is replaced by nothing.
  [[nodiscard]] std::string replaceAll(std::string_view subject,
                                       std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace benchloft
