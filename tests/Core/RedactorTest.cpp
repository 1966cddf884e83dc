#include <gtest/gtest.h>

#include "Core/Redactor.h"

namespace benchloft {
namespace {

TEST(RedactorTest, Table) {
  struct Case {
    std::string input;
    std::string home;
    std::string expected;
  } cases[] = {
      {"git clone https://alice:s3cret@github.com/org/repo.git", "/Users/dev",
       "git clone https://<redacted>@github.com/org/repo.git"},
      {"https://alice@github.com/org/repo.git", "/Users/dev",
       "https://alice@github.com/org/repo.git"},
      {"HTTP://user:pw@host/x", "", "HTTP://<redacted>@host/x"},
      {"token=abc123", "", "token=<redacted>"},
      {"password: \"hello world\" rest", "", "password: <redacted> rest"},
      {"API_KEY = xyz", "", "API_KEY = <redacted>"},
      {"ACCESS_TOKEN=abc", "", "ACCESS_TOKEN=abc"},
      {"using ghp_abcdefghijklmnopqrstuvwxyz0123 now", "", "using <redacted-token> now"},
      {"github_pat_11ABCDEFG_hijklmnopqrstuvwxyz", "", "<redacted-token>"},
      {"key sk-proj-abcdefghijklmnopqrstu", "", "key <redacted-token>"},
      {"npm_abcdefghijklmnopqrstuvwx", "", "<redacted-token>"},
      {"xoxb-1234567890-abc", "", "<redacted-token>"},
      {"GHP_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "<redacted-token>"},
      {"Bearer abcdefgh", "", "Bearer <redacted>"},
      {"Bearer abcdefg", "", "Bearer abcdefg"},
      // The token after "Authorization: Bearer" must never stay visible.
      {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload", "",
       "Authorization: <redacted> <redacted>"},
      {"/Users/dev/.cargo/bin/cargo", "/Users/dev", "~/.cargo/bin/cargo"},
      {"PATH=/opt/bin:/Users/dev/bin and /Users/dev", "/Users/dev", "PATH=/opt/bin:~/bin and ~"},
      {"/System/Volumes/Data/Users/dev/bin", "/Users/dev", "/System/Volumes/Data~/bin"},
      {"'/Users/dev' \"/Users/dev\"", "/Users/dev", "'~' \"~\""},
      {"/Users/developer/bin", "/Users/dev", "/Users/developer/bin"},
      {"/Users/dev.old/bin", "/Users/dev", "/Users/dev.old/bin"},
      {"/Users/dev/bin", "/", "/Users/dev/bin"},
      {"/Users/dev/bin", "", "/Users/dev/bin"},
      {"/Users/dev/bin", "/Users/dev/", "~/bin"},
      {"", "/Users/dev", ""},
      {"nothing to hide", "/Users/dev", "nothing to hide"},
      // A token inside a URL password is masked by the URL rule first.
      {"https://x:ghp_abcdefghijklmnopqrstuvwxyz@h", "", "https://<redacted>@h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Redactor::redact(c.input, c.home), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace benchloft
