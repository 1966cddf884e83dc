#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Desktop/KeychainSecretStore.h"
#include "support/MissingProgram.h"

namespace benchloft {
namespace {

// Runs against the private Secret Service that tests/support/app/with-secret-service.sh starts.
class KeychainSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BENCHLOFT_SECRET_SERVICE") == nullptr) {
      const char* reason = std::getenv("BENCHLOFT_NO_SECRET_SERVICE");
      BENCHLOFT_MISSING_PROGRAM() << "no Secret Service: "
                                  << (reason
                                          ? reason
                                          : "run through tests/support/app/with-secret-service.sh");
    }
  }

  // Whether any file under the test's home holds the text in the clear.
  static bool homeHolds(const std::string& text) {
    const char* home = std::getenv("HOME");
    if (!home) return false;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(home, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
  }

  KeychainSecrets store{"app.benchloft.test"};
  const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
};

TEST_F(KeychainSecretsTest, SaveReadReplaceAndDelete) {
  EXPECT_EQ(store.read(id), std::nullopt);  // never saved
  store.remove(id);                         // deleting a missing item does nothing
  ASSERT_TRUE(store.save("first", id));
  EXPECT_EQ(store.read(id), "first");
  ASSERT_TRUE(store.save("p\xC3\xA4ss w\xC3\xB6rd \xE2\x9C\x93 'q' \"d\"", id));
  EXPECT_EQ(store.read(id), "p\xC3\xA4ss w\xC3\xB6rd \xE2\x9C\x93 'q' \"d\"");
  store.remove(id);
  EXPECT_EQ(store.read(id), std::nullopt);
}

TEST_F(KeychainSecretsTest, ItemsAreKeptPerServiceAndServerAndNeverInAFile) {
  KeychainSecrets other("app.benchloft.other");
  const std::string second = "0B5B3D8E-0000-4000-8000-000000000002";
  const std::string secret = "unique-secret-7f3a9c";
  ASSERT_TRUE(store.save(secret, id));
  ASSERT_TRUE(store.save("second", second));
  EXPECT_EQ(other.read(id), std::nullopt);
  EXPECT_EQ(store.read(second), "second");
  store.remove(second);
  EXPECT_EQ(store.read(id), secret);
  EXPECT_FALSE(homeHolds(secret));
  store.remove(id);
}

}  // namespace
}  // namespace benchloft
