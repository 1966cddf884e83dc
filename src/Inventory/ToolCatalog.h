#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Inventory/Models.h"

namespace benchloft {

// One row of the tool catalog. Not stored.
struct ToolDefinition {
  std::string id;
  std::string name;
  ToolKind kind = ToolKind::cli;
  std::vector<std::string> executables;  // in this order
  std::vector<std::string> versionArguments;
  std::string summary;

  bool operator==(const ToolDefinition&) const = default;
};

// The fixed list of tools the inventory knows. The order is significant: installations, tool
// lists and reports follow it. Built once on first use (thread-safe) and never changed.
namespace ToolCatalog {
[[nodiscard]] const std::vector<ToolDefinition>& all();
// The row whose id equals `id` exactly (case-sensitive); nothing otherwise.
[[nodiscard]] const ToolDefinition* tool(std::string_view id);
// The first row, in catalog order, that lists `executableName` among its executables.
[[nodiscard]] const ToolDefinition* toolForExecutable(std::string_view executableName);
// The zero-based catalog position of the tool id; nothing for ids outside the catalog.
[[nodiscard]] std::optional<std::size_t> position(std::string_view id);
}  // namespace ToolCatalog

}  // namespace benchloft
