#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Desktop/KeychainSecretStore.h"
#include "support/MissingProgram.h"
#include "support/app/AppModelSupport.h"

namespace benchloft::testing {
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

  // The store's answers as the window thread gets them: through its event loop.
  template <typename T>
  static T answer(const QFuture<T>& future) {
    EXPECT_TRUE(await(future, std::chrono::seconds(30)));
    if (!future.isFinished() || future.resultCount() == 0) return T{};
    return future.result();
  }
  std::optional<std::string> read(KeychainSecrets& keychain, const std::string& serverID) {
    return answer(keychain.readAsync(serverID));
  }
  bool save(KeychainSecrets& keychain, const std::string& secret, const std::string& serverID) {
    return answer(keychain.saveAsync(secret, serverID));
  }
  void remove(KeychainSecrets& keychain, const std::string& serverID) {
    EXPECT_TRUE(await(keychain.removeAsync(serverID), std::chrono::seconds(30)));
  }

  KeychainSecrets store{"app.benchloft.test"};
  const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
};

TEST_F(KeychainSecretsTest, SaveReadReplaceAndDelete) {
  EXPECT_EQ(read(store, id), std::nullopt);  // never saved
  remove(store, id);                         // deleting a missing item does nothing
  ASSERT_TRUE(save(store, "first", id));
  EXPECT_EQ(read(store, id), "first");
  ASSERT_TRUE(save(store, "p\xC3\xA4ss w\xC3\xB6rd \xE2\x9C\x93 'q' \"d\"", id));
  EXPECT_EQ(read(store, id), "p\xC3\xA4ss w\xC3\xB6rd \xE2\x9C\x93 'q' \"d\"");
  remove(store, id);
  EXPECT_EQ(read(store, id), std::nullopt);
}

TEST_F(KeychainSecretsTest, ItemsAreKeptPerServiceAndServerAndNeverInAFile) {
  KeychainSecrets other("app.benchloft.other");
  const std::string second = "0B5B3D8E-0000-4000-8000-000000000002";
  const std::string secret = "unique-secret-7f3a9c";
  ASSERT_TRUE(save(store, secret, id));
  ASSERT_TRUE(save(store, "second", second));
  EXPECT_EQ(read(other, id), std::nullopt);
  EXPECT_EQ(read(store, second), "second");
  remove(store, second);
  EXPECT_EQ(read(store, id), secret);
  EXPECT_FALSE(homeHolds(secret));
  remove(store, id);
}

// Nothing is waited for between the calls: each answer still reflects every call made before.
TEST_F(KeychainSecretsTest, CallsAreAnsweredInTheOrderTheyWereMade) {
  auto before = store.readAsync(id);
  auto saved = store.saveAsync("first", id);
  auto afterSave = store.readAsync(id);
  auto replaced = store.saveAsync("second", id);
  auto afterReplace = store.readAsync(id);
  auto removed = store.removeAsync(id);
  auto afterRemove = store.readAsync(id);
  EXPECT_FALSE(afterRemove.isFinished());  // the calls returned without waiting
  EXPECT_EQ(answer(before), std::nullopt);
  EXPECT_TRUE(answer(saved));
  EXPECT_EQ(answer(afterSave), "first");
  EXPECT_TRUE(answer(replaced));
  EXPECT_EQ(answer(afterReplace), "second");
  EXPECT_TRUE(await(removed));
  EXPECT_EQ(answer(afterRemove), std::nullopt);
}

// The blocking calls are for worker threads. There they wait for the keychain, which works
// without the window thread (it is blocked in the join the whole time); on the window thread
// they are refused at once instead of freezing it.
TEST_F(KeychainSecretsTest, TheBlockingCallsWaitOnlyOffTheWindowThread) {
  const std::string worker = "0B5B3D8E-0000-4000-8000-000000000003";
  std::optional<std::string> readBack;
  bool savedThere = false;
  std::thread([&] {
    savedThere = store.save("from a worker", worker);
    readBack = store.read(worker);
    store.remove(worker);
  }).join();
  EXPECT_TRUE(savedThere);
  EXPECT_EQ(readBack, "from a worker");
  EXPECT_EQ(read(store, worker), std::nullopt);

  ASSERT_TRUE(save(store, "kept", id));
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_FALSE(store.save("refused", id));
  EXPECT_EQ(store.read(id), std::nullopt);
  store.remove(id);
  EXPECT_LT(elapsed.elapsed(), 1000);
  EXPECT_EQ(read(store, id), "kept");  // neither the refused save nor the remove reached it
  remove(store, id);
}

}  // namespace
}  // namespace benchloft::testing
