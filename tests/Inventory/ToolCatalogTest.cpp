/*
 * Checks the shared tool catalog from the outside: its fixed order and size, unique ids, exactly
 * one version argument and at least one executable per row, and its two lookups, by id and by
 * executable name. Both lookups are exact and case-sensitive, and they return null when nothing
 * matches.
 */
#include <gtest/gtest.h>

#include <set>

#include "Inventory/ToolCatalog.h"

namespace benchloft {
namespace {

TEST(ToolCatalogTest, OrderIsTheCatalogsOwn) {
  const auto& all = ToolCatalog::all();
  // The catalog has 30 rows, and positions are pinned at both ends and near the tail, so inserting
  // a row anywhere changes these expectations.
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all.front().id, "node");
  EXPECT_EQ(all[2].id, "python");
  EXPECT_EQ(all.back().id, "docker");
  // position counts from 0, so go is the 27th row; an id that is not in the table gives an empty
  // result.
  EXPECT_EQ(ToolCatalog::position("go"), 26u);
  EXPECT_EQ(ToolCatalog::position("rust"), 27u);
  EXPECT_EQ(ToolCatalog::position("java"), 28u);
  EXPECT_FALSE(ToolCatalog::position("nvm"));

  std::set<std::string> ids;
  for (const auto& row : all) {
    // set::insert returns false for a second copy, which flags a repeated id.
    EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id " << row.id;
    EXPECT_EQ(row.versionArguments.size(), 1u) << row.id;
    EXPECT_FALSE(row.executables.empty()) << row.id;
  }
  // Built once: every call hands out the same table.
  EXPECT_EQ(&ToolCatalog::all(), &all);
}

TEST(ToolCatalogTest, LookupById) {
  const auto* bundler = ToolCatalog::tool("bundler");
  ASSERT_NE(bundler, nullptr);
  EXPECT_EQ(bundler->executables, std::vector<std::string>{"bundle"});
  EXPECT_EQ(bundler->summary, "Ruby dependency manager for projects");

  // Executable names such as "bundle" and "rustc", a differently cased id and the empty string all
  // fail the id lookup.
  for (const char* missing : {"bundle", "Python", "nvm", "", "rustc"}) {
    EXPECT_EQ(ToolCatalog::tool(missing), nullptr) << missing;
  }

  const auto* python = ToolCatalog::tool("python");
  ASSERT_NE(python, nullptr);
  // Compares the whole row, so the executable order, python3 before python, is part of what is
  // checked.
  EXPECT_EQ(*python, (ToolDefinition{"python",
                                     "Python",
                                     ToolKind::runtime,
                                     {"python3", "python"},
                                     {"--version"},
                                     "Python interpreter"}));
  EXPECT_EQ(ToolCatalog::tool("go")->versionArguments, std::vector<std::string>{"version"});
  EXPECT_EQ(ToolCatalog::tool("java")->versionArguments, std::vector<std::string>{"-version"});
  EXPECT_EQ(ToolCatalog::tool("claude")->kind, ToolKind::aiCLI);
  // Rows may share a summary text; only ids have to be unique.
  EXPECT_EQ(ToolCatalog::tool("npm")->summary, ToolCatalog::tool("yarn")->summary);
}

TEST(ToolCatalogTest, LookupByExecutableName) {
  struct Case {
    const char* executable;
    const char* toolID;  // nullptr: no tool
  } cases[] = {{"rustc", "rust"},      {"bundle", "bundler"},
               {"agy", "antigravity"}, {"antigravity", "antigravity"},
               {"python", "python"},   {"pip3", "pip"},
               {"rust", nullptr},      {"nvm", nullptr},
               {"Node", nullptr}};
  // A null toolID means the lookup must return null; otherwise the found row's id must match. Both
  // the alias agy and the executable antigravity lead to the antigravity row.
  for (const auto& c : cases) {
    const auto* row = ToolCatalog::toolForExecutable(c.executable);
    if (!c.toolID) {
      EXPECT_EQ(row, nullptr) << c.executable;
    } else {
      ASSERT_NE(row, nullptr) << c.executable;
      EXPECT_EQ(row->id, c.toolID);
    }
  }
}

}  // namespace
}  // namespace benchloft
