/*
 * Tests the command center's sections and its action search. AppSection values must round-trip
 * through their titles and carry a symbol and keywords. ActionIndex::results takes a query, an
 * optional inventory snapshot, recent project folders and a home folder, and returns CenterAction
 * rows. The cases cover blank queries, port numbers, hosts, keywords, folders and recent projects,
 * and installed tools. They also require that passing a limit returns the first rows of the
 * unlimited list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Features/CommandCenter.h"
#include "Managers/Catalog.h"
#include "support/Fakes.h"

namespace benchloft {
namespace {

namespace fs = std::filesystem;

// Lists row ids in order, so comparisons check both content and ranking.
std::vector<std::string> ids(const std::vector<CenterAction>& actions) {
  std::vector<std::string> out;
  for (const auto& action : actions) out.push_back(action.id);
  return out;
}

// True if any row has the id, regardless of its position.
bool has(const std::vector<CenterAction>& actions, const std::string& id) {
  for (const auto& action : actions) {
    if (action.id == id) return true;
  }
  return false;
}

// The id joins toolID and path, and the single visible path carries pathIndex. A non-empty
// activeFor and a null pathIndex change how the tool test below expects the row.
Installation tool(std::string toolID, std::string name, std::string executable, std::string path,
                  std::optional<int> pathIndex, std::vector<std::string> activeFor,
                  std::optional<std::string> version = "1.0") {
  Installation i;
  i.toolID = std::move(toolID);
  i.toolName = std::move(name);
  i.executableName = std::move(executable);
  i.resolvedPath = path;
  i.id = i.toolID + "|" + path;
  i.visiblePaths = {{path, pathIndex, false}};
  i.activeFor = std::move(activeFor);
  i.version = std::move(version);
  i.owner = OwnerKind::homebrew;
  return i;
}

TEST(AppSection, TitlesSymbolsAndRoundTrip) {
  // Thirteen sections, starting with overview and ending with settings.
  ASSERT_EQ(allSections().size(), 13u);
  EXPECT_EQ(allSections().front(), AppSection::overview);
  EXPECT_EQ(allSections().back(), AppSection::settings);
  for (const auto section : allSections()) {
    EXPECT_EQ(sectionFromTitle(title(section)), section);
    EXPECT_FALSE(symbol(section).empty());
    EXPECT_FALSE(keywords(section).empty());
  }
  EXPECT_EQ(title(AppSection::services), "Services & Ports");
  // Title lookup is case-sensitive and an empty title matches nothing.
  EXPECT_EQ(sectionFromTitle("services & ports"), std::nullopt);
  EXPECT_EQ(sectionFromTitle(""), std::nullopt);
}

class ActionIndexTest : public ::testing::Test {
 protected:
  // The string given here reappears in the ip row's subtitle.
  ActionIndex index{"ipify"};
  std::vector<CenterAction> results(const std::string& query,
                                    const InventorySnapshot* snapshot = nullptr,
                                    const std::vector<std::string>& recent = {},
                                    const std::string& home = "/Users/ana") {
    return index.results(query, snapshot, recent, home);
  }
};

TEST_F(ActionIndexTest, EmptyAndBlankQueriesGiveTheFixedRowsAndCollections) {
  // Whitespace-only queries count as blank.
  for (const std::string query : {"", "   ", "\n\t "}) {
    const auto found = results(query);
    // Four fixed rows, then one row per collection in ToolCollection::all() order.
    ASSERT_EQ(found.size(), 4 + ToolCollection::all().size()) << query;
    EXPECT_EQ(found[0].id, "refresh");
    EXPECT_EQ(found[1].id, "updates");
    EXPECT_EQ(found[2].id, "ip");
    EXPECT_EQ(found[2].subtitle, "Asks ipify");
    EXPECT_EQ(found[3].id, "project");
    EXPECT_EQ(found[3].title, "Review a project…");
    EXPECT_EQ(found[4].id, "collection|" + ToolCollection::all().front().id);
    EXPECT_EQ(found[4].title, "Prepare " + ToolCollection::all().front().name + " environment");
  }
}

TEST_F(ActionIndexTest, PortQuestions) {
  struct Case {
    std::string query;
    std::optional<int> port;
  };
  // A bare number such as 8080 counts as a port, but "5" only with a leading colon. 0, 00, 99999
  // and "port" alone never give a port row.
  const Case cases[] = {
      {"8080", 8080},
      {"5", std::nullopt},
      {":5", 5},
      {"port 99999", std::nullopt},
      {"port 22", 22},
      {"localhost:3000", 3000},
      {"port", std::nullopt},
      {"0", std::nullopt},
      {"00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = results(c.query);
    if (c.port) {
      ASSERT_FALSE(found.empty()) << c.query;
      EXPECT_EQ(found[0].id, "port|" + std::to_string(*c.port)) << c.query;
      EXPECT_EQ(found[0].title, "What uses port " + std::to_string(*c.port) + "?");
      EXPECT_EQ(found[0].kind, CenterAction::Kind(CenterAction::Port{*c.port}));
    } else {
      // Only rows whose id starts with "port|" are ruled out; other rows may still match.
      for (const auto& action : found) EXPECT_NE(action.id.rfind("port|", 0), 0u) << c.query;
    }
  }
  // A word without a dot: a port, no host rows.
  const auto local = results("localhost:3000");
  EXPECT_FALSE(has(local, "dns|localhost"));
}

TEST_F(ActionIndexTest, PortWordListsTheSectionsWhoseWordsHoldItInSidebarOrder) {
  // "ports" (Quick Tools), "import" (Migration) and the title and "port" (Services & Ports).
  EXPECT_EQ(ids(results("port")), (std::vector<std::string>{"open|Quick Tools", "open|Migration",
                                                            "open|Services & Ports"}));
}

TEST_F(ActionIndexTest, HostsGiveDnsCertificateAndPing) {
  // Port row first, then dns, tls and ping for the host. Only the certificate row keeps the port
  // in its argument.
  const auto found = results("192.0.2.10:8443");
  EXPECT_EQ(ids(found), (std::vector<std::string>{"port|8443", "dns|192.0.2.10", "tls|192.0.2.10",
                                                  "ping|192.0.2.10"}));
  EXPECT_EQ(found[2].title, "Inspect certificate of 192.0.2.10:8443");
  EXPECT_EQ(found[2].kind, CenterAction::Kind(CenterAction::QuickTool{"tls", "192.0.2.10:8443"}));
  EXPECT_TRUE(has(results("example.org"), "dns|example.org"));
  // An extra word after the host means the query is no longer a host.
  EXPECT_FALSE(has(results("example.org now"), "dns|example.org"));
  // Something the host gate refuses adds nothing, and an option never becomes a host.
  EXPECT_FALSE(has(results("-oProxyCommand=x.y"), "dns|-oproxycommand=x.y"));
  for (const auto& action : results("-x.example.org")) EXPECT_NE(action.id.rfind("dns|", 0), 0u);
}

TEST_F(ActionIndexTest, KeywordRows) {
  const auto ip = ids(results("ip"));
  // "ip" gives the copy-IP row and the section whose keywords hold it.
  EXPECT_EQ(ip, (std::vector<std::string>{"ip", "open|Quick Tools"}));
  // Keywords match inside a query word, so "pip" still finds the ip row.
  EXPECT_TRUE(has(results("pip"), "ip"));
  const auto update = ids(results("update"));
  EXPECT_EQ(update, (std::vector<std::string>{"updates", "open|Updates"}));
  const auto refresh = results("refresh");
  // "refresh" matches the fixed row by keyword as well; it is listed once.
  EXPECT_EQ(std::count_if(refresh.begin(), refresh.end(),
                          [](const CenterAction& a) { return a.id == "refresh"; }),
            1);
  for (const std::string query : {"prepare", "stack"}) {
    for (const auto& collection : ToolCollection::all()) {
      EXPECT_TRUE(has(results(query), "collection|" + collection.id)) << query;
    }
  }
  const auto& first = ToolCollection::all().front();
  // A collection's own id also finds it.
  EXPECT_TRUE(has(results(first.id), "collection|" + first.id));
}

TEST_F(ActionIndexTest, FoldersAndRecentProjects) {
  testing::TempDir temp;
  const fs::path project = temp.path() / "shop";
  fs::create_directories(project);
  const std::string home = temp.path().string();

  // A leading "~" expands to the home argument, and an existing folder gives a review row for it.
  const auto typed = results("~/shop", nullptr, {}, home);
  ASSERT_FALSE(typed.empty());
  EXPECT_EQ(typed[0].id, "inspect|" + project.string());
  EXPECT_EQ(typed[0].title, "Review project shop");
  EXPECT_EQ(typed[0].subtitle, project.string());
  EXPECT_EQ(results("~", nullptr, {}, home)[0].id, "inspect|" + home);
  // A folder that does not exist gives no row.
  EXPECT_FALSE(has(results("/no/such/folder"), "inspect|/no/such/folder"));

  // Five recent projects; "review" gives the project row and only the first four of them.
  const std::vector<std::string> recent = {project.string(), "/p/2", "/p/3", "/p/4", "/p/5"};
  const auto reviewed = ids(results("review", nullptr, recent, home));
  EXPECT_EQ(reviewed, (std::vector<std::string>{"project", "inspect|" + project.string(),
                                                "inspect|/p/2", "inspect|/p/3", "inspect|/p/4"}));
  // A typed folder that is also a recent project appears once, first.
  const auto both = results(project.string() + " ", nullptr, recent, home);
  EXPECT_EQ(both[0].title, "Review project shop");
}

TEST_F(ActionIndexTest, InstalledToolsOnlyFromASnapshotAndOnlyWhenReachable) {
  InventorySnapshot snapshot;
  snapshot.installations = {
      tool("node", "Node.js", "node", "/Users/ana/.nvm/versions/node/v22/bin/node", 0, {"node"}),
      tool("node", "Node.js", "node", "/opt/homebrew/bin/node", 3, {}, std::nullopt),
      tool("node", "Node.js", "node", "/usr/local/lib/node", std::nullopt, {}),
  };
  // Without a snapshot no tool rows appear at all.
  EXPECT_FALSE(has(results("node"), "tool|" + snapshot.installations[0].id));
  const auto found = results("node", &snapshot);
  // The third installation, with no pathIndex, is left out.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].title, "Node.js 1.0");
  // Owner label, then the path with the home folder shortened to "~".
  EXPECT_EQ(found[0].subtitle, "Homebrew · ~/.nvm/versions/node/v22/bin/node");
  // An installation active for its tool gets the check mark; others get a plain circle.
  EXPECT_EQ(found[0].symbol, "checkmark.circle");
  // With no version the title keeps its trailing space.
  EXPECT_EQ(found[1].title, "Node.js ");
  EXPECT_EQ(found[1].symbol, "circle");
}

TEST_F(ActionIndexTest, LimitGivesTheFirstRowsOfTheFullListAndMatchesNamesInAnyCase) {
  InventorySnapshot snapshot;
  snapshot.installations = {
      tool("node", "Node.js", "NODE", "/opt/homebrew/bin/node", 0, {}),
      tool("python", "Python", "python3", "/usr/bin/python3", 1, {}),
      tool("nginx", "nginx", "nginx", "/usr/sbin/nginx", 2, {}),
      tool("pnpm", "PNPM", "pnpm", "/opt/homebrew/bin/pnpm", 3, {}),
  };
  // Repeated rows ("ip" matches the section and the copy row; "stack" every collection)
  // count once, so a limit cuts the list after removing repeats.
  for (const std::string query : {"n", "NO", "port 80", "ip", "stack", "update", "", "zzz"}) {
    SCOPED_TRACE(query);
    const auto all = index.results(query, &snapshot, {"/Users/ana/site"}, "/Users/ana");
    // Limits run from zero to one past the full size. Zero gives an empty list rather than meaning
    // unlimited, and a limit beyond the size gives the whole list.
    for (std::size_t limit = 0; limit <= all.size() + 1; ++limit) {
      const auto first = index.results(query, &snapshot, {"/Users/ana/site"}, "/Users/ana", limit);
      const std::vector<CenterAction> expected(all.begin(),
                                               all.begin() + std::min(limit, all.size()));
      EXPECT_EQ(first, expected) << limit;
    }
  }
  // Names match whatever their letter case: "NODE" as the executable, "PNPM" as the name.
  EXPECT_TRUE(has(results("node", &snapshot), "tool|" + snapshot.installations[0].id));
  EXPECT_TRUE(has(results("Pnp", &snapshot), "tool|" + snapshot.installations[3].id));
  // A query longer than the name does not match it.
  EXPECT_FALSE(has(results("pnpx", &snapshot), "tool|" + snapshot.installations[3].id));
}

}  // namespace
}  // namespace benchloft
