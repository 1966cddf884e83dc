#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Paths.h"

namespace benchloft {
namespace {

TEST(PathsTest, FolderLastComponentAndTrailingSlashes) {
  struct Case {
    std::string path;
    std::string folder;
    std::string last;
    std::string trimmed;
  } cases[] = {
      {"/usr/local/bin/node", "/usr/local/bin", "node", "/usr/local/bin/node"},
      {"/node", "/", "node", "/node"},
      {"/", "/", "/", "/"},
      {"//", "/", "/", "/"},
      {"/a/b/", "/a", "b", "/a/b"},
      {"/a//b", "/a", "b", "/a//b"},
      {"name", "", "name", "name"},
      {"", "", "", ""},
      {"~/bin/", "~", "bin", "~/bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parentFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(withoutTrailingSlashes(c.path), c.trimmed) << c.path;
  }
}

TEST(PathsTest, ComponentsAfterAMarker) {
  using Components = std::vector<std::string>;
  EXPECT_EQ(componentsAfter("/Cellar/", "/opt/homebrew/Cellar/git/2.45.2//bin/git"),
            (Components{"git", "2.45.2", "bin", "git"}));
  EXPECT_EQ(componentsAfter("/Cellar/", "/opt/homebrew/Cellar/"), Components{});
  EXPECT_EQ(componentsAfter("/Cellar/", "/opt/homebrew/bin/git"), std::nullopt);
  EXPECT_EQ(firstComponentAfter("/home/u/.local/pipx/venvs/black/bin/black",
                                "/home/u/.local/pipx/venvs/"),
            "black");
  EXPECT_EQ(firstComponentAfter("/x", "/longer/than/the/path"), "");
}

}  // namespace
}  // namespace benchloft
