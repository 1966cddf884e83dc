/*
 * Checks the static install catalog: the order and shape of its entries, the tool collections and
 * adapter capability rows built on it, and how each recipe kind renders its id and title. It also
 * covers exact id lookup and how an entry's status line is derived from an inventory snapshot. Two
 * small helpers build the snapshot's installations and Homebrew packages, so each case sets only
 * the fields it needs.
 */
#include <gtest/gtest.h>

#include <set>

#include "Inventory/ToolCatalog.h"
#include "Managers/Catalog.h"

namespace benchloft {
namespace {

using Kind = ManagedPackage::Kind;

// The id list fixes exact order, so adding or moving an entry means updating it here. Each entry
// must also have recipes, an https official page and a distribution note, and each guided recipe
// needs an https link and at least three steps.
TEST(DiscoverCatalog, TablesHoldTheirRowsInOrder) {
  std::vector<std::string> ids;
  for (const auto& entry : DiscoverCatalog::entries()) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"node", "php", "python", "python-packages", "claude",
                                           "codex", "antigravity", "git", "gh", "uv", "mise",
                                           "composer", "redis", "mysql", "ruff"}));
  for (const auto& entry : DiscoverCatalog::entries()) {
    SCOPED_TRACE(entry.id);
    EXPECT_FALSE(entry.recipes.empty());
    EXPECT_TRUE(entry.officialURL.starts_with("https://"));
    EXPECT_FALSE(entry.distribution.empty());
    // Every tracked tool id is one the inventory knows.
    if (entry.toolID) EXPECT_NE(ToolCatalog::tool(*entry.toolID), nullptr);
    for (const auto& recipe : entry.recipes) {
      if (const auto* guided = recipe.asGuided()) {
        EXPECT_TRUE(guided->url.starts_with("https://"));
        EXPECT_GE(guided->steps.size(), 3u);
      }
    }
  }

  // Collection members refer to catalog entries by id; a member naming an id the catalog does not
  // hold fails here, with that id printed.
  std::vector<std::string> collectionIDs;
  for (const auto& collection : ToolCollection::all()) {
    collectionIDs.push_back(collection.id);
    for (const auto& member : collection.members) {
      EXPECT_NE(DiscoverCatalog::entry(member.entryID), nullptr) << member.entryID;
    }
  }
  EXPECT_EQ(collectionIDs, (std::vector<std::string>{"laravel", "python", "ai"}));
  // Member equality compares all three fields, so the flag and the blurb text of this member are
  // fixed as well.
  EXPECT_EQ(ToolCollection::all()[0].members[3],
            (ToolCollection::Member{"redis", false, "Queues, cache and sessions."}));
  EXPECT_EQ(ToolCollection::all()[2].members.size(), 6u);

  // Sixteen rows with distinct names: the set catches a duplicate name that the size check alone
  // would miss.
  const auto& capabilities = AdapterCapabilities::all();
  ASSERT_EQ(capabilities.size(), 16u);
  std::set<std::string> names;
  for (const auto& row : capabilities) names.insert(row.name);
  EXPECT_EQ(names.size(), 16u);
  EXPECT_EQ(capabilities.front().name, "Homebrew");
  EXPECT_EQ(capabilities[12].name, "rustup (Rust toolchains)");
  EXPECT_EQ(capabilities.back().plan, "None: read-only.");
}

// Recipe ids join the kind and its fields with '|', with booleans written as true or false. A brew
// recipe with the true flag titles itself as a cask. The guided id and title use only its name,
// not its URL or steps.
TEST(DiscoverCatalog, RecipeIdsAndTitles) {
  struct Case {
    Recipe recipe;
    std::string id;
    std::string title;
  };
  const std::vector<Case> cases = {
      {Recipe{Recipe::Brew{"codex", true}}, "brew|codex|true", "Homebrew Cask \u00B7 codex"},
      {Recipe{Recipe::Brew{"git", false}}, "brew|git|false", "Homebrew \u00B7 git"},
      {Recipe{Recipe::Npm{"@openai/codex"}}, "npm|@openai/codex",
       "npm global \u00B7 @openai/codex"},
      {Recipe{Recipe::PythonPackage{}}, "python-package", "pip / uv \u00B7 chosen environment"},
      {Recipe{Recipe::Guided{"Laravel Herd", "https://x", {}}}, "guided|Laravel Herd",
       "Laravel Herd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.recipe.id(), c.id);
    EXPECT_EQ(c.recipe.title(), c.title);
  }
  // The codex entry offers the cask first, then npm, then the guided flow.
  const CatalogEntry* codex = DiscoverCatalog::entry("codex");
  ASSERT_NE(codex, nullptr);
  ASSERT_EQ(codex->recipes.size(), 3u);
  EXPECT_EQ(codex->recipes[0].id(), "brew|codex|true");
  EXPECT_EQ(codex->recipes[1].id(), "npm|@openai/codex");
  EXPECT_EQ(codex->recipes[2].id(), "guided|OpenAI instructions");
}

// Lookup matches ids exactly: a differently cased id finds nothing.
TEST(DiscoverCatalog, EntryLookup) {
  EXPECT_EQ(DiscoverCatalog::entry("docker"), nullptr);  // a tool, but nothing to install
  ASSERT_NE(DiscoverCatalog::entry("gh"), nullptr);
  EXPECT_EQ(DiscoverCatalog::entry("gh")->name, "GitHub CLI");
  EXPECT_EQ(DiscoverCatalog::entry("GH"), nullptr);
}

// Builds an installation with only the tool id, an id derived from it and a path under /x, the
// version, the owner and the list it is active for.
Installation install(std::string toolID, std::optional<std::string> version, OwnerKind owner,
                     std::vector<std::string> activeFor) {
  Installation i;
  i.toolID = toolID;
  i.id = toolID + "|/x/" + toolID;
  i.version = std::move(version);
  i.owner = owner;
  i.activeFor = std::move(activeFor);
  return i;
}

// Every package sits under the same /opt/homebrew prefix; only kind, name and version vary.
ManagedPackage package(Kind kind, std::string name, std::string version) {
  ManagedPackage p;
  p.kind = kind;
  p.name = std::move(name);
  p.version = std::move(version);
  p.prefix = "/opt/homebrew";
  return p;
}

TEST(DiscoverCatalog, StatusOnASnapshot) {
  // Dereferences the lookup without a null check, so every id used in the cases below must exist
  // in the catalog.
  const auto& entry = [](const char* id) { return *DiscoverCatalog::entry(id); };
  InventorySnapshot snapshot;
  snapshot.installations = {
      install("node", "18.0.0", OwnerKind::unknown, {}),
      install("node", std::nullopt, OwnerKind::nvm, {"node"}),
      install("git", "2.39.0", OwnerKind::xcodeTools, {}),
  };
  // The claude-code formula must not satisfy the claude entry, whose status is expected to stay
  // empty below.
  snapshot.packages = {
      package(Kind::formula, "redis", "7.2.4"), package(Kind::uvTool, "ruff", "0.8.3"),
      package(Kind::formula, "php", "8.3.4"),
      package(Kind::formula, "claude-code", "1.0"),  // a formula, not the cask the entry names
  };
  struct Case {
    const char* id;
    std::optional<std::string> status;
  };
  const std::vector<Case> cases = {
      // The installation that wins on PATH, even without a version.
      {"node", "version unknown \u00B7 nvm"},
      // None wins: the first installation.
      {"git", "2.39.0 \u00B7 " + displayName(OwnerKind::xcodeTools)},
      // No tool id: the Homebrew package decides.
      {"redis", "7.2.4 \u00B7 Homebrew"},
      // A uv tool counts as installed, by its manager.
      {"ruff", std::string("0.8.3 \u00B7 uv tool")},
      // A tool id without installation still finds the formula.
      {"php", "8.3.4 \u00B7 Homebrew"},
      {"claude", std::nullopt},
      {"mysql", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiscoverCatalog::status(entry(c.id), &snapshot), c.status) << c.id;
  }
  // With no snapshot, status is empty even for a tool the snapshot above would show as installed.
  EXPECT_EQ(DiscoverCatalog::status(entry("node"), nullptr), std::nullopt);
}

}  // namespace
}  // namespace benchloft
