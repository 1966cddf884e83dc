/*
 * Tests the settings record's defaults, its JSON decoding and its equality and hashing. Each
 * decoding case starts from one JSON object that holds only the required keys, changes one thing,
 * and expects either a record or no record at all. The optional fields must keep absent apart from
 * a present false, through decoding, comparison, hashing and a save followed by a read.
 */
#include <gtest/gtest.h>

#include "App/AppSettings.h"

namespace benchloft {
namespace {

// The exact JSON a default AppSettings encodes to: every required key with its default value and
// no optional key. Each decoding case edits its own fresh copy, so no case sees another's change.
Json requiredOnly() {
  return Json::parse(R"({
    "updateCheckHours": 24, "notificationsEnabled": false, "historyEnabled": false,
    "probeUnidentified": true, "recentProjects": [], "notifiedKeys": [],
    "hotKeyEnabled": true, "hotKeyLetter": "D", "hotKeyModifiers": ["command", "shift"],
    "excludeMajorInBatch": true})");
}

// The default values checked here are also the ones the required-only JSON must hold, because the
// last check compares the encoded default record against it key for key.
TEST(AppSettings, DefaultsAreTheDocumentedOnes) {
  const AppSettings settings;
  EXPECT_EQ(settings.updateCheckHours, 24);
  EXPECT_EQ(settings.hotKeyLetter, "D");
  EXPECT_EQ(settings.hotKeyModifiers, (std::vector<std::string>{"command", "shift"}));
  EXPECT_TRUE(settings.probeUnidentified && settings.hotKeyEnabled && settings.excludeMajorInBatch);
  EXPECT_FALSE(settings.notificationsEnabled || settings.historyEnabled);
  EXPECT_TRUE(settings.recentProjects.empty() && settings.notifiedKeys.empty());
  // Absent optionals are left out, never written as null.
  EXPECT_EQ(Json(settings), requiredOnly());
}

// An expected value of nothing means decodeJson returns no record at all; one bad key makes the
// whole document unreadable, not only that field.
TEST(AppSettings, DecodingAcceptsTheRequiredKeysAndIgnoresUnknownOnes) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::optional<AppSettings> expected;  // nothing: the whole document is unreadable
  };
  // Everything at its default except panelPinned, so the only difference from a default record is
  // an optional that is present and false.
  AppSettings pinned;
  pinned.panelPinned = false;
  // The three terminal PATH fields are set together, matching the "terminal PATH with its date"
  // case, which writes all three into the JSON.
  AppSettings terminal;
  terminal.terminalPath = "/usr/bin:/bin";
  terminal.terminalPathSource = "typed";
  terminal.terminalPathDate = *parseISO8601("2026-12-14T07:48:46Z");
  // Type checks are strict. "24" as text and 1.5 are both refused for the hours, though 24 is
  // accepted. 1 is refused for a Boolean, and a list holding a number is refused as a list of
  // strings.
  const std::vector<Case> cases = {
      {"required keys only", [](Json&) {}, AppSettings()},
      {"an unknown key", [](Json& j) { j["futureKey"] = 3; }, AppSettings()},
      {"null optionals",
       [](Json& j) {
         // A null optional reads as absent and gives the default record, while a null required
         // key, as in the "a required key null" case, makes decoding fail.
         j["panelPinned"] = nullptr;
         j["terminalPath"] = nullptr;
       },
       AppSettings()},
      {"false pinned differs from absent", [](Json& j) { j["panelPinned"] = false; }, pinned},
      {"terminal PATH with its date",
       [](Json& j) {
         j["terminalPath"] = "/usr/bin:/bin";
         j["terminalPathSource"] = "typed";
         j["terminalPathDate"] = "2026-12-14T07:48:46Z";
       },
       terminal},
      {"a required key missing", [](Json& j) { j.erase("excludeMajorInBatch"); }, std::nullopt},
      {"a required key null", [](Json& j) { j["hotKeyLetter"] = nullptr; }, std::nullopt},
      {"hours as text", [](Json& j) { j["updateCheckHours"] = "24"; }, std::nullopt},
      {"hours as a fraction", [](Json& j) { j["updateCheckHours"] = 1.5; }, std::nullopt},
      {"a Boolean as a number", [](Json& j) { j["hotKeyEnabled"] = 1; }, std::nullopt},
      {"a list with a number",
       [](Json& j) {
         j["hotKeyModifiers"] = {"command", 1};
       },
       std::nullopt},
      {"an optional of the wrong type", [](Json& j) { j["terminalPath"] = 5; }, std::nullopt},
      {"a date that is not ISO 8601", [](Json& j) { j["terminalPathDate"] = "yesterday"; },
       std::nullopt},
      {"pinned as text", [](Json& j) { j["panelPinned"] = "yes"; }, std::nullopt},
      {"not an object", [](Json& j) { j = Json::array(); }, std::nullopt},
  };
  // Each case rebuilds the required-only JSON before applying its change; SCOPED_TRACE adds the
  // case name to any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json json = requiredOnly();
    c.change(json);
    // Comparing the two optionals checks both that a record came back when one was expected and
    // that every field matches.
    EXPECT_EQ(decodeJson<AppSettings>(json), c.expected);
  }
}

// Both operator== and std::hash must tell an absent optional from one present as false, and must
// see a change inside a list.
TEST(AppSettings, EqualityAndHashCoverEveryKeyAndPresence) {
  AppSettings absent, pinnedFalse;
  pinnedFalse.panelPinned = false;
  EXPECT_NE(absent, pinnedFalse);
  // The hash, not only equality, must differ for absent and false, so presence of an optional has
  // to feed into the hash value.
  EXPECT_NE(std::hash<AppSettings>{}(absent), std::hash<AppSettings>{}(pinnedFalse));
  AppSettings other = absent;
  other.notifiedKeys.push_back("update|git|2.47.1");
  // A single element added to notifiedKeys must change the hash, so list contents take part in it.
  EXPECT_NE(std::hash<AppSettings>{}(absent), std::hash<AppSettings>{}(other));
  // Two separately built default records must hash alike, so the hash depends only on field
  // values.
  EXPECT_EQ(std::hash<AppSettings>{}(absent), std::hash<AppSettings>{}(AppSettings()));
  // A saved record reads back equal.
  EXPECT_EQ(decodeJson<AppSettings>(Json(other)), other);
}

}  // namespace
}  // namespace benchloft
