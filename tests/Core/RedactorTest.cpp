#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Redactor.h"

namespace benchloft {
namespace {

// A text and what masking it shows.
struct Masking {
  std::string input;
  std::string expected;
};

// Each text is masked as expected, and masking the result again changes nothing.
void expectMasks(const std::vector<Masking>& cases, const std::string& home) {
  for (const auto& c : cases) {
    const std::string once = Redactor::redact(c.input, home);
    EXPECT_EQ(once, c.expected) << c.input;
    EXPECT_EQ(Redactor::redact(once, home), once) << c.input;
  }
}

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
      // The home folder is written as "~" before the rules look: the "/" it takes away would
      // otherwise let the URL rule see a password only when the text is redacted again.
      {"https://u:p/Users/dev:b@h", "/Users/dev", "https://<redacted>@h"},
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
  const std::vector<Masking> cases = {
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
      // An option followed by a separator is a key: its separator stays, so that it is still a
      // key when masked again (found by fuzzing).
      {"Authorization:  --token :abc x", "Authorization:  --token :<redacted> x"},
      // So does a separator before an Authorization credential: the scheme word may be a key
      // of its own (found by fuzzing).
      {"Authorization:x---token :abc", "Authorization:x---token :<redacted>"},
      {"Authorization: Basic ::abc", "Authorization: <redacted> :<redacted>"},
      // A masked value keeps the punctuation after it when masked again.
      {"(token=<redacted>). password: <redacted>, x",
       "(token=<redacted>). password: <redacted>, x"},
      // An "@" inside a URL's password: all of it up to the last "@" before the host.
      {"https://ana:p@ss@w0rd@github.com/x.git", "https://<redacted>@github.com/x.git"},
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
  expectMasks(cases, "/Users/dev");
}

// A secret that follows another rule's keyword: every rule judges the text as given, so a mask
// one rule puts over a keyword never hides the next key from the key-value rule.
TEST(RedactorTest, SecretsAfterAnotherRulesKeyword) {
  const std::string secret = "hunter2secret99";
  const std::vector<Masking> cases = {
      {"Bearer password: hunter2secret99", "Bearer <redacted>: <redacted>"},
      {"Bearer token=hunter2secret99", "Bearer <redacted>"},
      {"Bearer secret: hunter2secret99 next", "Bearer secret: <redacted> next"},
      {"Authorization: Basic password: hunter2secret99",
       "Authorization: <redacted> password: <redacted>"},
      {"Authorization: Bearer token: hunter2secret99",
       "Authorization: <redacted> token: <redacted>"},
      {"Authorization: Bearer Authorization: Basic hunter2secret99",
       "Authorization: <redacted> <redacted>: <redacted> <redacted>"},
      {"Authorization: password: hunter2secret99", "Authorization: password: <redacted>"},
      {"authorization=token secret=hunter2secret99", "authorization=<redacted> secret=<redacted>"},
      {"token=abc password: hunter2secret99", "token=<redacted> password: <redacted>"},
      {"token=password: hunter2secret99", "token=password: <redacted>"},
      // A key glued to another key's value, its own value after a space.
      {"token=abc,password: hunter2secret99", "token=<redacted> <redacted>"},
      {"user=ana;token=x;\"secret\": hunter2secret99", "user=ana;token=<redacted> <redacted>"},
      {"--token token=--requirepass hunter2secret99", "--token <redacted> <redacted>"},
      {"token: Bearer hunter2secret99", "token: <redacted> <redacted>"},
      {"--token Bearer hunter2secret99", "--token <redacted> <redacted>"},
      {"password: --password hunter2secret99", "password: <redacted> <redacted>"},
      {"https://ana:pw@host/x password: hunter2secret99",
       "https://<redacted>@host/x password: <redacted>"},
      {"https://ana:password@host token: hunter2secret99",
       "https://<redacted>@host token: <redacted>"},
      {"https://ana:password=hunter2secret99@host", "https://<redacted>@host"},
      {"https://h/cb?token=abc password: hunter2secret99",
       "https://h/cb?token=<redacted> password: <redacted>"},
      // A key after a "?" that is no query member, also after an address's user part that
      // hides a query member of its own (found by fuzzing).
      {"https://h/p?password: hunter2secret99", "https://h/p?password: <redacted>"},
      // A header or a bearer token glued to the end of another one's credential.
      {"Authorization: Basic x,Authorization: Basic hunter2secret99",
       "Authorization: <redacted> <redacted> <redacted> <redacted>"},
      {"Bearer abcdefgh.Bearer hunter2secret99", "Bearer <redacted> <redacted>"},
      {"https://x-access-token:a&token=b@host/p?password: hunter2secret99",
       "https://<redacted> <redacted>"},
      // A query member whose value holds a quoted secret pair: what follows the mask stays.
      {"https://h/?a=1&token=x{password\": \"a b\"--v",
       "https://h/?a=1&token=<redacted> <redacted>--v"},
      {"ghp_abcdefghijklmnopqrstuvwxyz0123 secret=hunter2secret99",
       "<redacted-token> secret=<redacted>"},
      {"token=ghp_abcdefghijklmnopqrstuvwxyz0123", "token=<redacted-token>"},
      // A token whose characters run on into a key of their own: the mask stays as it is when
      // masked again.
      {"_authToken=npm_abcdefghijklmnopqrsthToken=npm_abcdefghijklmnopqrstuvwxyz x",
       "_authToken=<redacted-token>=<redacted-token> x"},
      // A token that runs on into a key word takes the key word with it; the mask is still
      // that key when masked again (found by fuzzing).
      {"xb-Authorization: iAAqdU-rdU-xoxb-Authorization: iAAqqNzatk1ik1",
       "xb-Authorization: iAAqdU-rdU-<redacted-token>: <redacted>"},
      {"kAAAAAAAAAAAtoken=\"npm_nAAAAAAAAAAAAAAAAtoken=\"npm_n\"nn",
       "kAAAAAAAAAAAtoken=\"<redacted-token>=<redacted>nn"},
      {"token: npm_abcdefghijklmnopqrstapi_key: hunter2secret99",
       "token: <redacted-token>_key: <redacted>"},
      // After a mask the rules see the word it hid, glued to what follows as it was: an
      // option glued to a token is not an option the second time either.
      {"npm_abcdefghijklmnopqrstuvwx1-token VALUE", "<redacted-token>-token VALUE"},
      {"a_Token='npm_abcdefghijklmnopqrstuvwx_Token=value",
       "a_Token='<redacted-token>_Token=<redacted>"},
      // Keys in single quotes (a dictionary printed by Python), and a quoted key where a value
      // would stand (found by fuzzing).
      {"{'password': 'hunter2secret99', 'user': 'ana'}", "{'password': <redacted>, 'user': 'ana'}"},
      {"Authorization: \"token\":\"hunter2secret99\"", "Authorization: \"token\":<redacted>"},
      {"Bearer ghp_abcdefghijklmnopqrstuvwxyz0123 api_key: hunter2secret99",
       "Bearer <redacted-token> api_key: <redacted>"},
  };
  for (const auto& c : cases) {
    const std::string once = Redactor::redact(c.input, "");
    EXPECT_EQ(once, c.expected) << c.input;
    EXPECT_EQ(once.find(secret), std::string::npos) << c.input;
    EXPECT_EQ(Redactor::redact(once, ""), once) << c.input;
  }
}

// A mask hides the secret and no more: the host and path of an address whose user name is a
// secret word stay readable, and a stretch that is exactly a known token reads as a token,
// whichever other rules found it too.
TEST(RedactorTest, MasksHideNoMoreThanTheSecret) {
  const std::vector<Masking> cases = {
      // The user part of an address decides where its secret ends: at the "@" before the host.
      {"fatal: unable to access https://x-access-token:ghp_0123456789abcdefghij@github.com/o/"
       "r.git/: 403",
       "fatal: unable to access https://<redacted>@github.com/o/r.git/: 403"},
      {"remote: https://token:abcdef123456@gitlab.example.com/group/repo.git failed",
       "remote: https://<redacted>@gitlab.example.com/group/repo.git failed"},
      {"https://api_key:k3y@host.example/path?q=1 next",
       "https://<redacted>@host.example/path?q=1 next"},
      {"https://gitlab-ci-token:p@ss@gitlab.example.com/g/r.git",
       "https://<redacted>@gitlab.example.com/g/r.git"},
      {"https://u:token:@host/x", "https://<redacted>@host/x"},
      {"https://token:\"abc@host/p\" x", "https://<redacted>@host/p\" x"},
      // A key in the host or path that the whole value hid is still judged after the "@".
      {"https://token:abc@host/p,password:hunter2 z",
       "https://<redacted>@host/p,password:<redacted> z"},
      {"https://ana:token=abc@host,secret:hunter2", "https://<redacted>@host,secret:<redacted>"},
      // Outside an address's user part nothing is cut short.
      {"password=abc@def", "password=<redacted>"},
      {"token=https://token:abc@host/x", "token=<redacted>"},
      {"--token https://token:abc@host/x -v", "--token <redacted> -v"},
      // A known token alone, also where a key, an option or Bearer takes it as their value.
      {"Bearer ghp_0123456789abcdefghij", "Bearer <redacted-token>"},
      {"Authorization: Bearer ghp_0123456789abcdefghij",
       "Authorization: <redacted> <redacted-token>"},
      {"export GITHUB_TOKEN=ghp_0123456789abcdefghij", "export GITHUB_TOKEN=<redacted-token>"},
      {"--token xoxb-1234567890-abc -v", "--token <redacted-token> -v"},
      {"https://h/cb?access_token=npm_abcdefghijklmnopqrstuvwx",
       "https://h/cb?access_token=<redacted-token>"},
      // A wider stretch that holds a token is no token.
      {"Bearer ghp_0123456789abcdefghij.sig", "Bearer <redacted>"},
      {"token=\"ghp_0123456789abcdefghij\"", "token=<redacted>"},
      {"https://x:ghp_0123456789abcdefghij@h", "https://<redacted>@h"},
  };
  expectMasks(cases, "/home/dev");
}

// Credentials in an address as people type them: the password holds any character but a slash
// or white space and runs to the last "@" before the host; the user name may be empty or an
// e-mail address. Where a key inside the user part is no field of the address (a JDBC
// property), its value runs across the "@".
TEST(RedactorTest, AddressesAsPeopleTypeThem) {
  const std::vector<Masking> cases = {
      // "#" and "?" belong to the password.
      {"fatal: unable to access 'https://build:Xq7#Lm2Pw9Zr4@git.example.com/team/app.git/': 403",
       "fatal: unable to access 'https://<redacted>@git.example.com/team/app.git/': 403"},
      {"DATABASE_URL=postgres://app:Xq7?Lm2Pw9Zr4@db.internal:5432/app",
       "DATABASE_URL=postgres://<redacted>@db.internal:5432/app"},
      {"https://build:a#b?c@d:e!$&*,;%@git.example.com/x#top",
       "https://<redacted>@git.example.com/x#top"},
      // So the host is the one after the last "@": a query after a host without a path can
      // pass for the password's tail. A host hidden, not a secret shown.
      {"https://ana:pw@host?next=a@b", "https://<redacted>@b"},
      {"https://ci:Xq7?next=a@git.example.com/r.git", "https://<redacted>@git.example.com/r.git"},
      // No user name, and an e-mail address as the user name.
      {"redis://:Xq7Lm2Pw9Zr4@cache:6379/0", "redis://<redacted>@cache:6379/0"},
      {"pip install -i https://jdoe@corp.example.com:Xq7Lm2Pw9Zr4@pkgs.example.net/simple/ pkg",
       "pip install -i https://<redacted>@pkgs.example.net/simple/ pkg"},
      // A user name without a password is no secret.
      {"https://user@host/", "https://user@host/"},
      {"ssh://git@github.com:22/x", "ssh://git@github.com:22/x"},
      {"https://jdoe@corp.example.com@pkgs.example.net/simple/",
       "https://jdoe@corp.example.com@pkgs.example.net/simple/"},
      {"https://:@host/x", "https://:@host/x"},
      // SQL Server's JDBC addresses hold properties, not a user part: only the password goes.
      {"jdbc:sqlserver://db:1433;user=sa;password=Xq7Lm@2Pw9Zr4",
       "jdbc:sqlserver://db:1433;user=sa;password=<redacted>"},
      {"JDBC:SQLServer://db\\inst:1433;databaseName=app;password=p@ss;encrypt=true -v",
       "JDBC:SQLServer://db\\inst:1433;databaseName=app;password=<redacted> -v"},
      {"jdbc:sqlserver://db:1433;password=p@ss https://u:Xq7@h/x",
       "jdbc:sqlserver://db:1433;password=<redacted> https://<redacted>@h/x"},
      // Elsewhere a key further inside the user part keeps its whole value; one that is the user
      // name or the whole password ends at the "@".
      {"jdbc:acme://db:1433;user=sa;password=Xq7Lm@2Pw9Zr4", "jdbc:acme://<redacted>"},
      {"https://u:a&token=x@host/p?password=y z", "https://<redacted> z"},
      {"https://ana:password=Xq7@host/x", "https://<redacted>@host/x"},
      {"https://\"token\":Xq7@host/x", "https://<redacted>@host/x"},
  };
  expectMasks(cases, "/home/dev");
}

}  // namespace
}  // namespace benchloft
