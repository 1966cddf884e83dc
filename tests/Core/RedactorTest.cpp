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
      {"ACCESS_TOKEN=abc", "", "ACCESS_TOKEN=<redacted>"},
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
    EXPECT_EQ(Redactor::redact(c.expected, c.home), c.expected) << c.input;
  }
}

// Secret forms beyond the five basic rules: each must show nothing of the credential, and
// redacting the result again changes nothing.
TEST(RedactorTest, FurtherSecretForms) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      // An Authorization header, whatever its scheme.
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: <redacted> <redacted>"},
      {"authorization=token abc123", "authorization=<redacted> <redacted>"},
      {"Proxy-Authorization: Negotiate YIIGhgYGKwYBBQUCoIIGeg==",
       "Proxy-Authorization: <redacted> <redacted>"},
      {"Authorization: Bearer abc", "Authorization: <redacted> <redacted>"},
      // Keys that end in a secret word.
      {"GITHUB_TOKEN=abc123 next", "GITHUB_TOKEN=<redacted> next"},
      {"export DB_PASSWORD=hunter2", "export DB_PASSWORD=<redacted>"},
      {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI", "AWS_SECRET_ACCESS_KEY=<redacted>"},
      {"X-Api-Key: 0123456789", "X-Api-Key: <redacted>"},
      {"client_secret: s3", "client_secret: <redacted>"},
      {"SECRET_KEY=django-insecure-x1", "SECRET_KEY=<redacted>"},
      {"DJANGO_SECRET_KEY: abc", "DJANGO_SECRET_KEY: <redacted>"},
      // Words that only contain a secret word are not keys.
      {"tokens: 5, passwords=3, tokenizer=bpe", "tokens: 5, passwords=3, tokenizer=bpe"},
      {"PWD=/srv/app", "PWD=/srv/app"},
      // A secret option with its value as the next word.
      {"mysql --password hunter2 --user root", "mysql --password <redacted> --user root"},
      {"tool --token 'a b c' -v", "tool --token <redacted> -v"},
      {"cli --api-key=k1 --token -v", "cli --api-key=<redacted> --token -v"},
      {"redis-server --port 6379 --requirepass hunter2 --save 60",
       "redis-server --port 6379 --requirepass <redacted> --save 60"},
      {"requirepass: hunter2", "requirepass: <redacted>"},
      // A URL's query and npm's own forms.
      // From a secret member on, the rest of the query is masked: a signature or a second
      // credential may follow it.
      {"GET https://h/cb?code=1&access_token=abc.def&state=x",
       "GET https://h/cb?code=1&access_token=<redacted>"},
      {"https://h/dl?token=abc&signature=s3cr3tSIG&expires=9 next",
       "https://h/dl?token=<redacted> next"},
      {"https://h/?token=abc#frag", "https://h/?token=<redacted>#frag"},
      {"//registry.npmjs.org/:_authToken=npm_secretvalue",
       "//registry.npmjs.org/:_authToken=<redacted>"},
      {"//host/:_auth=dXNlcjpwYXNz", "//host/:_auth=<redacted>"},
      // A quoted key and quoted values.
      {"{\"password\": \"hunter 2\", \"user\": \"ana\"}",
       "{\"password\": <redacted>, \"user\": \"ana\"}"},
      {"password='hello world' rest", "password=<redacted> rest"},
      // Quoted values with text glued after the closing quote (found by fuzzing).
      {"{\"password\": \"a  \"a b\"}", "{\"password\": <redacted>a b\"}"},
      {"--token \"a b\"} --token VALUE", "--token <redacted>} --token <redacted>"},
      // A key with an empty value does not take the next key as its value.
      {"token: password: x", "token: password: <redacted>"},
      {"token= secret=abc", "token= secret=<redacted>"},
      // A masked value keeps the punctuation after it when masked again.
      {"(token=<redacted>). password: <redacted>, x",
       "(token=<redacted>). password: <redacted>, x"},
      // An "@" inside a URL's password: all of it up to the last "@" before the host.
      {"https://ana:p@ss@w0rd@github.com/x.git", "https://<redacted>@github.com/x.git"},
      {"https://ana:pw@host?next=a@b", "https://<redacted>@host?next=a@b"},
      // Credentials in the address of any scheme, not only the web's.
      {"postgres -c postgres://app:pw@db:5432/app",
       "postgres -c postgres://<redacted>@db:5432/app"},
      {"ftp://ana:s3cret@files.example.com/in", "ftp://<redacted>@files.example.com/in"},
      {"ssh://git:pw@host/repo.git", "ssh://<redacted>@host/repo.git"},
      {"REDIS_URL=rediss://default:pw@cache:6380", "REDIS_URL=rediss://<redacted>@cache:6380"},
      {"mongodb+srv://u:p@cluster0.example.net/db",
       "mongodb+srv://<redacted>@cluster0.example.net/db"},
      {"ssh://git@host/repo.git", "ssh://git@host/repo.git"},
  };
  for (const auto& c : cases) {
    const std::string once = Redactor::redact(c.input, "/Users/dev");
    EXPECT_EQ(once, c.expected) << c.input;
    EXPECT_EQ(Redactor::redact(once, "/Users/dev"), once) << c.input;
  }
}

}  // namespace
}  // namespace benchloft
