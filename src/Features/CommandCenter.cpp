/*
 * Holds the sidebar's section table and turns a typed query into quick-panel action rows. An empty
 * query gives the fixed actions plus one row per tool collection. Any other query is tried against
 * a series of passes in a fixed order: a port question, a folder path, project words, collections,
 * a host name, keyword actions, sections and finally inventory installations. Every pass goes
 * through one add step that drops repeated ids and stops at the limit, so earlier passes win.
 * Matching is ASCII lower case: the query is lowered once and compared with lowered titles,
 * keywords and names.
 */
#include "Features/CommandCenter.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "Core/Paths.h"
#include "Core/Regex.h"
#include "Core/Text.h"
#include "Inventory/LaunchEnvironment.h"
#include "Inventory/MachineWording.h"
#include "Managers/Catalog.h"
#include "QuickTools/HostInput.h"

namespace benchloft {

namespace {

// One sidebar row: the section, its title, its icon name and the words that lead the index to it.
struct SectionInfo {
  AppSection section;
  std::string_view title;
  std::string_view symbol;
  std::vector<std::string> keywords;
};

const std::vector<SectionInfo>& sectionTable() {
  // Rows must stay in AppSection order, because info indexes this vector by the enumerator's
  // value. allSections and the index's section pass also follow this row order.
  static const std::vector<SectionInfo> table = {
      {AppSection::overview,
       "Overview",
       "rectangle.grid.2x2",
       {"home", "summary", "my mac", "my computer", "dashboard"}},
      {AppSection::installed, "Installed", "terminal", {"tools", "inventory", "versions", "path"}},
      {AppSection::updates,
       "Updates",
       "arrow.triangle.2.circlepath",
       {"upgrade", "outdated", "check"}},
      {AppSection::discover, "Discover", "magnifyingglass", {"install", "catalog", "add"}},
      {AppSection::quickTools,
       "Quick Tools",
       "wrench.and.screwdriver",
       {"ip", "dns", "ping", "tls", "ssl", "certificate", "json", "ports"}},
      {AppSection::doctor, "Doctor", "stethoscope", {"diagnose", "conflict", "why", "broken"}},
      {AppSection::projects,
       "Projects",
       "folder.badge.gearshape",
       {"repository", "repo", "runtime", "switch", "nvmrc"}},
      {AppSection::migration,
       "Migration",
       "arrow.left.arrow.right.square",
       {"profile", "export", "import", "new mac", "new computer", "restore"}},
      {AppSection::services,
       "Services & Ports",
       "point.3.connected.trianglepath.dotted",
       {"port", "process", "stop", "restart", "listening"}},
      {AppSection::monitors,
       "Domain Monitor",
       "bell.badge",
       {"domain", "expiry", "certificate", "alert"}},
      {AppSection::sftp,
       "SFTP",
       "externaldrive.connected.to.line.below",
       {"ftp", "ssh", "server", "upload", "download", "remote", "files"}},
      {AppSection::collections,
       "Collections",
       "square.stack.3d.up",
       {"stack", "laravel", "python", "ai", "prepare"}},
      {AppSection::settings, "Settings", "gearshape", {"preferences", "notifications", "history"}},
  };
  return table;
}

const SectionInfo& info(AppSection section) {
  // No bounds check is made; the cast value is used directly as the vector index.
  return sectionTable()[static_cast<std::size_t>(section)];
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Only A to Z change, so bytes of non-ASCII letters stay as they are; "É" and "é" never match.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// contains(asciiLowercased(haystack), lowerNeedle) without making the lowercased copy: the
// inventory's names are matched at every keystroke of the quick panel.
bool containsLowercased(std::string_view haystack, std::string_view lowerNeedle) {
  // An empty needle matches anything, as string_view::find does.
  if (lowerNeedle.empty()) return true;
  if (lowerNeedle.size() > haystack.size()) return false;
  const char first = lowerNeedle.front();
  // The first needle byte filters start positions, then the rest is compared. For example, "Node"
  // against "od" fails at 0 ('n' is not 'o') and matches at 1.
  for (std::size_t at = 0; at + lowerNeedle.size() <= haystack.size(); ++at) {
    if (asciiLower(haystack[at]) != first) continue;
    std::size_t k = 1;
    while (k < lowerNeedle.size() && asciiLower(haystack[at + k]) == lowerNeedle[k]) ++k;
    if (k == lowerNeedle.size()) return true;
  }
  return false;
}

CenterAction collectionAction(const ToolCollection& collection) {
  // The "collection|" prefix keeps these ids apart from other kinds that share the same suffix.
  return {"collection|" + collection.id, "Prepare " + collection.name + " environment",
          collection.summary, "square.stack.3d.up", CenterAction::Collection{collection.id}};
}

// The path is both the id suffix and the subtitle, so a folder reached both as a typed path and as
// a recent project appears only once.
CenterAction inspectAction(const std::string& path, std::string title, std::string symbol) {
  return {"inspect|" + path, std::move(title), path, std::move(symbol),
          CenterAction::InspectProject{path}};
}

}  // namespace

const std::vector<AppSection>& allSections() {
  // Built once from the table, so it follows the table's row order.
  static const std::vector<AppSection> sections = [] {
    std::vector<AppSection> all;
    for (const auto& row : sectionTable()) all.push_back(row.section);
    return all;
  }();
  return sections;
}

std::string_view title(AppSection section) { return info(section).title; }
std::string_view symbol(AppSection section) { return info(section).symbol; }
const std::vector<std::string>& keywords(AppSection section) { return info(section).keywords; }

std::optional<AppSection> sectionFromTitle(std::string_view text) {
  for (const auto& row : sectionTable()) {
    // Exact comparison, letter case included.
    if (row.title == text) return row.section;
  }
  return std::nullopt;
}

std::optional<int> portInQuery(std::string_view lowerText) {
  // named finds "port 3000", "port3000" or ":3000" anywhere in the text; the trailing \b keeps
  // "port 300000" from matching five of its six digits. bare takes only a query made entirely of 2
  // to 5 digits.
  static const Regex named(R"((?:port\s*|:)(\d{1,5})\b)");
  static const Regex bare(R"(^\d{2,5}$)");
  auto match = named.search(lowerText);
  if (!match) match = bare.search(lowerText);
  if (!match) return std::nullopt;
  // The whole match's digits (ASCII only: \d also takes other scripts' digits, which are no
  // port number anyone types on purpose).
  int value = 0;
  bool any = false;
  // The whole match, including "port " or ":", is walked and non-digit bytes are skipped; "port
  // 8080" gives 8080.
  for (char c : match->group(0)) {
    if (c < '0' || c > '9') continue;
    any = true;
    value = value * 10 + (c - '0');
    // Refuses as soon as the running value passes 65535, so "70000" gives nothing.
    if (value > 65535) return std::nullopt;
  }
  // Refuses zero, such as ":00", and a match with no ASCII digit.
  if (!any || value < 1) return std::nullopt;
  return value;
}

ActionIndex::ActionIndex(std::string publicAddressProvider)
    : provider_(std::move(publicAddressProvider)) {}

CenterAction ActionIndex::refreshAction() {
  return {"refresh", "Refresh inventory",
          "Scan " + MachineWording::current().thisMachine() + " again", "arrow.clockwise",
          CenterAction::Refresh{}};
}

CenterAction ActionIndex::updatesAction() {
  return {"updates", "Check for updates", "Ask each manager", "arrow.triangle.2.circlepath",
          CenterAction::CheckUpdates{}};
}

CenterAction ActionIndex::publicIPAction() const {
  return {"ip", "Copy public IP", "Asks " + provider_, "network", CenterAction::CopyPublicIP{}};
}

CenterAction ActionIndex::projectAction() {
  return {"project", "Review a project…", "Choose a folder", "folder.badge.gearshape",
          CenterAction::InspectProject{std::nullopt}};
}

std::vector<CenterAction> ActionIndex::results(std::string_view query,
                                               const InventorySnapshot* snapshot,
                                               const std::vector<std::string>& recentProjects,
                                               std::string_view home, std::size_t limit) const {
  const std::string trimmed(trimWhitespaceAndNewlines(query));
  // The query is trimmed first, so a query of only spaces gets the fixed rows.
  if (trimmed.empty()) {
    std::vector<CenterAction> fixed = {refreshAction(), updatesAction(), publicIPAction(),
                                       projectAction()};
    for (const auto& collection : ToolCollection::all()) {
      fixed.push_back(collectionAction(collection));
    }
    // The fixed list is cut to the limit like the others; a limit of 0 gives an empty list.
    if (fixed.size() > limit) fixed.resize(limit);
    return fixed;
  }
  // Rows in order, each id once; nothing more is made once `limit` rows are found (a short
  // query names hundreds of installations, and the quick panel shows a few rows).
  std::vector<CenterAction> found;
  std::set<std::string, std::less<>> seen;
  // Every pass below goes through add: a row is dropped once the limit is reached or when its id
  // was already taken, so the first pass to produce an id keeps it.
  const auto full = [&] { return found.size() >= limit; };
  const auto add = [&](CenterAction action) {
    if (!full() && seen.insert(action.id).second) found.push_back(std::move(action));
  };
  const std::string lower = asciiLowercased(trimmed);

  // The port row is tried first, so it heads the results when the query asks about a port.
  if (const auto port = portInQuery(lower)) {
    const std::string n = std::to_string(*port);
    add({"port|" + n, "What uses port " + n + "?",
         "Find the process and the service that manages it",
         "point.3.connected.trianglepath.dotted", CenterAction::Port{*port}});
  }

  {
    // A leading "~" is replaced by home, so home "/home/al" and "~/src" give "/home/al/src".
    // trimmed is not empty here, so front() is valid.
    const std::string path =
        trimmed.front() == '~' ? std::string(home) + trimmed.substr(1) : trimmed;
    std::error_code error;
    // Only absolute paths are checked. The error_code overload reports a missing or unreadable
    // path through error instead of throwing.
    if (!path.empty() && path.front() == '/' && std::filesystem::is_directory(path, error)) {
      add(inspectAction(path, "Review project " + lastPathComponent(path),
                        "folder.badge.gearshape"));
    }
  }

  if (contains(lower, "review") || contains(lower, "project") || contains(lower, "inspect")) {
    add(projectAction());
    // At most the first four recent projects are offered.
    for (std::size_t i = 0; i < recentProjects.size() && i < 4; ++i) {
      add(inspectAction(recentProjects[i], "Review " + lastPathComponent(recentProjects[i]),
                        "folder"));
    }
  }

  for (const auto& collection : ToolCollection::all()) {
    // "prepare" or "stack" anywhere in the query brings every collection.
    if (contains(lower, collection.id) || contains(lower, asciiLowercased(collection.name)) ||
        contains(lower, "prepare") || contains(lower, "stack")) {
      add(collectionAction(collection));
    }
  }

  // A dotted query without spaces is offered to HostInput::endpoint. The ids use the host alone,
  // so "host:443" and "host" produce the same ids, while the input keeps the whole trimmed text.
  if (contains(trimmed, ".") && !contains(trimmed, " ")) {
    if (const auto endpoint = HostInput::endpoint(trimmed)) {
      const std::string& h = endpoint->host;
      std::string tlsTitle = "Inspect certificate of " + h;
      if (endpoint->port) tlsTitle += ":" + std::to_string(*endpoint->port);
      add({"dns|" + h, "DNS records for " + h, "Quick Tools", "globe",
           CenterAction::QuickTool{"dns", trimmed}});
      add({"tls|" + h, tlsTitle, "Quick Tools", "lock.shield",
           CenterAction::QuickTool{"tls", trimmed}});
      add({"ping|" + h, "Ping " + h, "Quick Tools", "dot.radiowaves.left.and.right",
           CenterAction::QuickTool{"ping", trimmed}});
    }
  }

  // These are substring checks, so a query such as "zip" also brings the public IP row.
  if (contains(lower, "ip")) add(publicIPAction());
  if (contains(lower, "refresh") || contains(lower, "scan")) add(refreshAction());
  if (contains(lower, "update") || contains(lower, "upgrade") || contains(lower, "outdated")) {
    add(updatesAction());
  }

  for (const auto& row : sectionTable()) {
    // A section matches when the query lies inside its lowered title, or when a keyword lies
    // inside the query or the query inside a keyword. For example, "repo" matches Projects through
    // "repository", and "ssl cert" matches Quick Tools through "ssl".
    bool matches = contains(asciiLowercased(row.title), lower);
    for (std::size_t i = 0; !matches && i < row.keywords.size(); ++i) {
      matches = contains(row.keywords[i], lower) || contains(lower, row.keywords[i]);
    }
    if (matches) {
      add({"open|" + std::string(row.title), "Open " + std::string(row.title), "Section",
           std::string(row.symbol), CenterAction::Open{row.section}});
    }
  }

  // Installations come last, and the loop breaks at the limit, so a long inventory is not scanned
  // once the rows are full.
  if (snapshot != nullptr) {
    // Home is shortened only as a whole leading folder: "/home/al" leaves "/home/alice" alone.
    MachineLayout homeOnly;
    homeOnly.home = std::string(home);
    for (const auto& installation : snapshot->installations) {
      if (full()) break;
      // Names match as ASCII-case-insensitive substrings, but toolID must equal the lowered query
      // exactly.
      const bool named = containsLowercased(installation.toolName, lower) ||
                         containsLowercased(installation.executableName, lower) ||
                         installation.toolID == lower;
      if (!named) continue;
      // Installations with neither a PATH position nor an active context are left out.
      const bool reachable =
          installation.bestPathIndex().has_value() || !installation.activeFor.empty();
      if (!reachable) continue;
      const std::string path =
          home.empty() ? installation.resolvedPath : homeOnly.abbreviate(installation.resolvedPath);
      add({"tool|" + installation.id,
           installation.toolName + " " + installation.version.value_or(""),
           std::string(displayName(installation.owner)) + " · " + path,
           installation.activeFor.empty() ? "circle" : "checkmark.circle",
           CenterAction::ShowInstallation{installation.id}});
    }
  }

  return found;
}

}  // namespace benchloft
