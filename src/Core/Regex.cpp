/*
 * Wraps the 8-bit PCRE2 API. The constructor compiles the pattern once and keeps an error message
 * when that fails. search runs one match from a byte offset and copies the offsets into a Match of
 * optional byte ranges. searchAll repeats search from each match's end, and replaceAll rebuilds
 * the subject from those matches, expanding dollar references. A Match keeps only a string_view of
 * the subject, so it is usable only while that subject lives.
 */
#include "Core/Regex.h"

// Must be defined before pcre2.h is included; 8 selects the byte-unit functions (pcre2_compile,
// pcre2_match) used on UTF-8 text below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace benchloft {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  // code stays null when compilation failed, so the destructor frees only a pattern that was
  // built.
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

std::string_view Regex::Match::group(std::size_t index) const {
  if (!hasGroup(index)) return {};
  const auto& range = *groups[index];
  return subject.substr(range.first, range.second - range.first);
}

bool Regex::Match::hasGroup(std::size_t index) const {
  return index < groups.size() && groups[index].has_value();
}

Regex::Regex(std::string_view pattern, Options options) : impl_(std::make_unique<Impl>()) {
  // PCRE2_MATCH_INVALID_UTF lets pcre2_match accept subjects with ill-formed UTF-8 instead of
  // rejecting them with an error.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &errorCode, &errorOffset, nullptr);
  if (!impl_->code) {
    // pcre2_get_error_message truncates a longer message to fit these 256 code units.
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    error_ = std::string(reinterpret_cast<const char*>(buffer)) + " at offset " +
             std::to_string(errorOffset);
    return;
  }
  // JIT is an optimisation only; the interpreter answers the same when it is unavailable.
  (void)pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// impl_ is null in a moved-from object, so both are checked.
bool Regex::valid() const { return impl_ && impl_->code; }

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t start) const {
  if (!valid() || start > subject.size()) return std::nullopt;
  // Sized from the pattern, so the ovector has a pair for group 0 and one for each capture group.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!data) return std::nullopt;
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       start, 0, data, nullptr);
  std::optional<Match> result;
  // A positive rc counts the leading ovector pairs that were set; no match or an error gives
  // nullopt.
  if (rc > 0) {
    Match match;
    match.subject = subject;
    uint32_t count = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    for (uint32_t i = 0; i < count; ++i) {
      // Pairs at or past rc are unset, and PCRE2_UNSET marks a lower group that took no part:
      // (a)|(b) on "b" gives rc 3 with group 1 unset.
      if (ovector[2 * i] == PCRE2_UNSET || i >= static_cast<uint32_t>(rc)) {
        match.groups.emplace_back(std::nullopt);
      } else {
        match.groups.emplace_back(std::make_pair(ovector[2 * i], ovector[2 * i + 1]));
      }
    }
    result = std::move(match);
  }
  pcre2_match_data_free(data);
  return result;
}

std::vector<Regex::Match> Regex::searchAll(std::string_view subject) const {
  std::vector<Match> all;
  std::size_t start = 0;
  // Using <= lets an empty match at the very end of the subject still be found.
  while (start <= subject.size()) {
    auto match = search(subject, start);
    if (!match) break;
    std::size_t end = match->end();
    std::size_t position = match->position();
    all.push_back(std::move(*match));
    if (end == position) {
      // An empty match: step over one whole UTF-8 character so the next search cannot repeat it.
      if (end >= subject.size()) break;
      ++end;
      // Continuation bytes have the form 10xxxxxx; skipping them steps over a whole multi-byte
      // character, for example 3 bytes after a "€".
      while (end < subject.size() && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) {
        ++end;
      }
    }
    start = end;
  }
  return all;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  if (!valid()) return std::string(subject);
  std::string out;
  std::size_t copied = 0;
  for (const auto& match : searchAll(subject)) {
    // Copies verbatim the text between the previous match's end and this match.
    out.append(subject.substr(copied, match.position() - copied));
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      // A '$' at the end, or before anything but '$' or a digit, is copied literally. Only one
      // digit is read, so "$10" means group 1 followed by "0", and "$0" is the whole match.
      if (c == '$' && i + 1 < replacement.size()) {
        char next = replacement[i + 1];
        if (next == '$') {
          out.push_back('$');
          ++i;
          continue;
        }
        if (next >= '0' && next <= '9') {
          // group() returns empty for a group number past the pattern's groups as well as for an
          // unset one.
          out.append(match.group(static_cast<std::size_t>(next - '0')));
          ++i;
          continue;
        }
      }
      out.push_back(c);
    }
    copied = match.end();
  }
  // Appends the text after the last match, or the whole subject when nothing matched.
  out.append(subject.substr(copied));
  return out;
}

}  // namespace benchloft
