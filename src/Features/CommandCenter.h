#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Inventory/Models.h"

namespace benchloft {

// The sections of the main window's sidebar, in sidebar order (also the order the action index
// tries them). The title is the raw value.
enum class AppSection {
  overview,
  installed,
  updates,
  discover,
  quickTools,
  doctor,
  projects,
  migration,
  services,
  monitors,
  sftp,
  collections,
  settings,
};

[[nodiscard]] const std::vector<AppSection>& allSections();
[[nodiscard]] std::string_view title(AppSection section);
// The icon name of the platform's symbol set.
[[nodiscard]] std::string_view symbol(AppSection section);
[[nodiscard]] const std::vector<std::string>& keywords(AppSection section);
// Exactly one of the thirteen titles, letter case included.
[[nodiscard]] std::optional<AppSection> sectionFromTitle(std::string_view title);

// One performable row of the quick panel or the search suggestions. Performing it is the
// application model's job; the row only says what to do.
struct CenterAction {
  struct Open {
    AppSection section;
    bool operator==(const Open&) const = default;
  };
  struct ShowInstallation {
    std::string installationID;
    bool operator==(const ShowInstallation&) const = default;
  };
  struct Port {
    int number = 0;  // 1...65535
    bool operator==(const Port&) const = default;
  };
  struct InspectProject {
    std::optional<std::string> path;  // none: ask the user for a folder
    bool operator==(const InspectProject&) const = default;
  };
  struct Collection {
    std::string collectionID;
    bool operator==(const Collection&) const = default;
  };
  struct QuickTool {
    std::string tab;    // "dns", "tls", "ping", "ip" or "ports"
    std::string input;  // may be empty
    bool operator==(const QuickTool&) const = default;
  };
  struct Refresh {
    bool operator==(const Refresh&) const = default;
  };
  struct CheckUpdates {
    bool operator==(const CheckUpdates&) const = default;
  };
  struct CopyPublicIP {
    bool operator==(const CopyPublicIP&) const = default;
  };
  using Kind = std::variant<Open, ShowInstallation, Port, InspectProject, Collection, QuickTool,
                            Refresh, CheckUpdates, CopyPublicIP>;

  std::string id;  // stable identity, also the key that removes repeated rows
  std::string title;
  std::string subtitle;
  std::string symbol;
  Kind kind;

  bool operator==(const CenterAction&) const = default;
};

// Turns a typed query into an ordered list of actions. Holds nothing between calls; its only
// outside effect is one existence check for a query that names a folder.
class ActionIndex {
 public:
  // `publicAddressProvider` is the display name of the public-address service, shown in the
  // "Copy public IP" row.
  explicit ActionIndex(std::string publicAddressProvider);

  // At most `limit` actions: the same as the first `limit` of all of them.
  [[nodiscard]] std::vector<CenterAction> results(
      std::string_view query, const InventorySnapshot* snapshot,
      const std::vector<std::string>& recentProjects, std::string_view home,
      std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

  // The fixed rows of an empty query.
  [[nodiscard]] static CenterAction refreshAction();
  [[nodiscard]] static CenterAction updatesAction();
  [[nodiscard]] CenterAction publicIPAction() const;
  [[nodiscard]] static CenterAction projectAction();

 private:
  std::string provider_;
};

// The number of a port question: "port 3000", ":3000" or a bare number of two to five digits.
// Nothing when the text asks no port or the number is outside 1...65535.
[[nodiscard]] std::optional<int> portInQuery(std::string_view lowerText);

}  // namespace benchloft
