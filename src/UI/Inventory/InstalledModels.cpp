/*
 * Turns an inventory snapshot into the two sectioned lists of the Installed screen and their
 * filter proxies, and holds the shared rules for PATH state, search text and empty-list hints.
 * Each model rebuilds all its sections in setSnapshot inside a model reset, grouping items in
 * catalog order or kind order and dropping empty sections. Indices encode their level: a section
 * has internal id 0, and an item has its section's row plus one. The proxies accept only item rows
 * and use recursive filtering, so a section stays while one of its items passes.
 */
#include "UI/Inventory/InstalledModels.h"

#include <algorithm>
#include <map>

#include "Inventory/ToolCatalog.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

namespace {

// Row ids: a section row has internal id 0, an item row the number of its section plus one.
constexpr quintptr kSectionRow = 0;

}  // namespace

// First when the installation is active for anything. Otherwise shadowed if some visible path has
// a PATH index, and not on PATH if none does.
PathState pathState(const Installation& installation) {
  if (!installation.activeFor.empty()) return PathState::first;
  const bool reached =
      std::any_of(installation.visiblePaths.begin(), installation.visiblePaths.end(),
                  [](const VisiblePath& path) { return path.pathIndex.has_value(); });
  return reached ? PathState::shadowed : PathState::notOnPath;
}

std::string pathPosition(std::optional<int> index) {
  if (!index) return "off PATH";
  // The widening to long long keeps +1 from overflowing at INT_MAX. Index 0 gives "PATH #1".
  return "PATH #" + std::to_string(static_cast<long long>(*index) + 1);
}

// The reference points into the installation, so it is valid only while the installation lives.
// The first visible path wins, and the resolved path is used when there are none.
const std::string& shownPath(const Installation& installation) {
  return installation.visiblePaths.empty() ? installation.resolvedPath
                                           : installation.visiblePaths.front().path;
}

namespace InstalledRules {

// Built once on first use: catalog order, then kNvm last. This order is the order of the list's
// sections.
const std::vector<std::string>& sectionIDs() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const auto& tool : ToolCatalog::all()) out.push_back(tool.id);
    out.emplace_back(kNvm);
    return out;
  }();
  return ids;
}

// An id missing from the catalog is shown as itself.
std::string toolTitle(std::string_view toolID) {
  if (const ToolDefinition* tool = ToolCatalog::tool(toolID)) return tool->name;
  return std::string(toolID);
}

std::string packageTitle(ManagedPackage::Kind kind) {
  using Kind = ManagedPackage::Kind;
  switch (kind) {
    case Kind::formula:
      return "Homebrew formulae (installed on request)";
    case Kind::cask:
      return "Homebrew casks";
    case Kind::npmGlobal:
      return "npm global packages";
    case Kind::uvTool:
      return "uv tools";
    case Kind::gem:
      return "Ruby gems that provide a command";
    case Kind::composerGlobal:
      return "Composer global packages";
    case Kind::pipx:
      return "pipx applications";
    case Kind::cargo:
      return "Crates installed with cargo";
    case Kind::pnpmGlobal:
      return "pnpm global packages";
    case Kind::bunGlobal:
      return "Bun global packages";
    case Kind::goBinary:
      return "Go programs (go install)";
    case Kind::rustToolchain:
      return "Rust toolchains (rustup)";
  }
  // A kind the switch does not list falls back to its toString.
  return toString(kind);
}

bool reachable(const Installation& installation) {
  // nvm installations always count as reachable, even with no PATH entry.
  if (installation.toolID == kNvm) return true;
  return std::any_of(installation.visiblePaths.begin(), installation.visiblePaths.end(),
                     [](const VisiblePath& path) { return path.pathIndex.has_value(); });
}

// Searchable texts: tool name, executable name, owner display name, resolved path, and version
// (empty when unknown).
std::vector<QString> searched(const Installation& installation, const MachineLayout& layout) {
  return {qs(installation.toolName), qs(installation.executableName),
          qs(displayName(installation.owner, layout)), qs(installation.resolvedPath),
          qs(installation.version.value_or(""))};
}

// An empty filter matches everything. Otherwise a case-insensitive substring in any text matches,
// so "NODE" matches a tool named "node".
bool matches(const std::vector<QString>& texts, const QString& filter) {
  if (filter.isEmpty()) return true;
  return std::any_of(texts.begin(), texts.end(), [&](const QString& text) {
    return text.contains(filter, Qt::CaseInsensitive);
  });
}

bool passes(const Installation& installation, const QString& filter, bool onlyOnPath,
            const MachineLayout& layout) {
  if (onlyOnPath && !reachable(installation)) return false;
  return matches(searched(installation, layout), filter);
}

// Installations whose tool has no section are dropped, as in the model; the survivors keep
// snapshot order.
std::vector<const Installation*> visible(const InventorySnapshot& snapshot, const QString& filter,
                                         bool onlyOnPath, const MachineLayout& layout) {
  const auto& ids = sectionIDs();
  std::vector<const Installation*> out;
  for (const auto& installation : snapshot.installations) {
    if (std::find(ids.begin(), ids.end(), installation.toolID) == ids.end()) continue;
    if (passes(installation, filter, onlyOnPath, layout)) out.push_back(&installation);
  }
  return out;
}

// Only packages installed on request are listed, and the filter is tested against the name alone.
std::vector<const ManagedPackage*> packages(const InventorySnapshot& snapshot,
                                            const QString& filter) {
  std::vector<const ManagedPackage*> out;
  for (const auto& package : snapshot.packages) {
    if (!package.installedOnRequest) continue;
    if (!filter.isEmpty() && !qs(package.name).contains(filter, Qt::CaseInsensitive)) continue;
    out.push_back(&package);
  }
  return out;
}

std::string subtitle(const InventorySnapshot* snapshot) {
  if (!snapshot) return "Nothing scanned yet";
  // No singular forms: "1 installations of 1 tools" is how the count reads.
  return std::to_string(snapshot->installations.size()) + " installations of " +
         std::to_string(snapshot->toolCount()) + " tools \u00b7 " + snapshot->context.label;
}

// Checks run in order and the first that applies wins. With "On PATH only" set and two off-PATH
// matches, the hint is to turn that off, even if packages also match.
QString emptyHint(bool packagesShown, bool onlyOnPath, const QString& filter,
                  const OtherMatches& matches) {
  if (packagesShown) {
    if (matches.installations > 0) {
      return QStringLiteral(
          "No package matches. Turn off \u201CPackages\u201D to see the "
          "matching installations.");
    }
    return filter.isEmpty() ? QStringLiteral("No manager packages found.")
                            : QStringLiteral("No package matches.");
  }
  if (onlyOnPath && matches.installationsOffPath > 0) {
    return QStringLiteral(
        "No installation matches. Turn off \u201COn PATH only\u201D to include "
        "tools that are installed but not reachable by name.");
  }
  if (matches.packages > 0) {
    return QStringLiteral(
        "No installation matches. Turn on \u201CPackages\u201D to see the "
        "matching packages installed through managers.");
  }
  return filter.isEmpty() ? QStringLiteral("No installations found.")
                          : QStringLiteral("Nothing installed matches this filter.");
}

}  // namespace InstalledRules

// --- InstallationsModel ---

InstallationsModel::InstallationsModel(QObject* parent) : QAbstractItemModel(parent) {}

// The reset wraps the whole rebuild so views drop their old indices; a null snapshot leaves the
// model empty.
void InstallationsModel::setSnapshot(const InventorySnapshot* snapshot,
                                     const MachineLayout& layout) {
  beginResetModel();
  sections_.clear();
  if (snapshot) {
    const auto& ids = InstalledRules::sectionIDs();
    // Keys are views into the static ids vector, which lives for the rest of the program;
    // installations with an unlisted toolID are skipped.
    std::map<std::string_view, std::size_t> position;
    for (std::size_t i = 0; i < ids.size(); ++i) position.emplace(ids[i], i);
    std::vector<std::vector<const Installation*>> grouped(ids.size());
    for (const auto& installation : snapshot->installations) {
      const auto it = position.find(installation.toolID);
      if (it != position.end()) grouped[it->second].push_back(&installation);
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (grouped[i].empty()) continue;
      Section section{ids[i], qs(InstalledRules::toolTitle(ids[i])), {}};
      section.rows.reserve(grouped[i].size());
      for (const Installation* installation : grouped[i]) {
        Row row;
        row.id = installation->id;
        row.version =
            installation->version ? qs(*installation->version) : QStringLiteral("version unknown");
        row.path = qs(layout.abbreviate(shownPath(*installation)));
        row.owner = qs(displayName(installation->owner, layout));
        // ownerKnown is false only for OwnerKind::unknown and decides the capsule's gray or brand
        // color.
        row.ownerKnown = installation->owner != OwnerKind::unknown;
        row.state = pathState(*installation);
        row.reachable = InstalledRules::reachable(*installation);
        row.searched = InstalledRules::searched(*installation, layout);
        section.rows.push_back(std::move(row));
      }
      sections_.push_back(std::move(section));
    }
  }
  endResetModel();
}

// Example: row 5 of section 2 gets internal id 3, and parent() gets section row 2 back from 3 - 1.
QModelIndex InstallationsModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) {
    if (row >= static_cast<int>(sections_.size())) return {};
    return createIndex(row, 0, kSectionRow);
  }
  // Item rows have no children.
  if (parent.internalId() != kSectionRow) return {};
  const auto& section = sections_[static_cast<std::size_t>(parent.row())];
  if (row >= static_cast<int>(section.rows.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex InstallationsModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kSectionRow) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, kSectionRow);
}

int InstallationsModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(sections_.size());
  // Only section rows in column 0 have children.
  if (parent.column() != 0 || parent.internalId() != kSectionRow) return 0;
  return static_cast<int>(sections_[static_cast<std::size_t>(parent.row())].rows.size());
}

int InstallationsModel::columnCount(const QModelIndex&) const { return 1; }

QVariant InstallationsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() == kSectionRow) {
    const auto& section = sections_[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return section.title;
      case SectionRole:
        return true;
      case ToolIDRole:
        return qs(section.toolID);
      default:
        return {};
    }
  }
  const auto& section = sections_[static_cast<std::size_t>(index.internalId() - 1)];
  const Row& row = section.rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.version;
    case Qt::ToolTipRole:
    case PathRole:
      return row.path;
    case Qt::AccessibleTextRole: {
      // The array is indexed by the PathState's int value, so its order must match the enum's
      // values.
      static const QString states[] = {QStringLiteral("First on PATH"),
                                       QStringLiteral("Shadowed on PATH"),
                                       QStringLiteral("Not on PATH")};
      return section.title + QStringLiteral(" ") + row.version + QStringLiteral(", ") +
             states[static_cast<int>(row.state)] + QStringLiteral(", ") + row.owner;
    }
    case Qt::AccessibleDescriptionRole:
      return row.path;
    case IDRole:
      return qs(row.id);
    case OwnerRole:
      return row.owner;
    case OwnerKnownRole:
      return row.ownerKnown;
    case StateRole:
      return static_cast<int>(row.state);
    case SectionRole:
      return false;
    case ToolIDRole:
      return qs(section.toolID);
    default:
      return {};
  }
}

Qt::ItemFlags InstallationsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Section rows are enabled but not selectable, so only items can be chosen.
  if (index.internalId() == kSectionRow) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// A linear search that returns a source-model index, or an invalid one when the id is absent.
QModelIndex InstallationsModel::indexOf(const std::string& id) const {
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& rows = sections_[s].rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].id == id) return createIndex(static_cast<int>(r), 0, s + 1);
    }
  }
  return {};
}

bool InstallationsModel::passes(const QModelIndex& index, const QString& filter,
                                bool onlyOnPath) const {
  // Section rows never pass themselves; the on-PATH check uses the row's cached reachability.
  if (!index.isValid() || index.internalId() == kSectionRow) return false;
  const Row& row = sections_[static_cast<std::size_t>(index.internalId() - 1)]
                       .rows[static_cast<std::size_t>(index.row())];
  if (onlyOnPath && !row.reachable) return false;
  return InstalledRules::matches(row.searched, filter);
}

// --- InstallationsFilter ---

InstallationsFilter::InstallationsFilter(InstallationsModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(source);
  // A section stays while one of its rows passes; the section row itself never passes alone.
  setRecursiveFilteringEnabled(true);
  // With dynamic filtering off, filtering is recomputed through invalidateFilter in setFilter.
  setDynamicSortFilter(false);
}

void InstallationsFilter::setFilter(const QString& filter, bool onlyOnPath) {
  // Unchanged settings skip refiltering.
  if (filter == filter_ && onlyOnPath == onlyOnPath_) return;
  filter_ = filter;
  onlyOnPath_ = onlyOnPath;
  invalidateFilter();
}

int InstallationsFilter::visibleCount() const {
  int count = 0;
  // Counts the items in the proxy by summing the children of each visible section.
  for (int s = 0; s < rowCount(); ++s) count += rowCount(index(s, 0));
  return count;
}

// Counts source rows under any filter and PATH setting without touching the proxy's own state.
int InstallationsFilter::countFor(const QString& filter, bool onlyOnPath) const {
  int count = 0;
  for (int s = 0; s < source_->rowCount(); ++s) {
    const QModelIndex section = source_->index(s, 0);
    for (int r = 0; r < source_->rowCount(section); ++r) {
      if (source_->passes(source_->index(r, 0, section), filter, onlyOnPath)) ++count;
    }
  }
  return count;
}

bool InstallationsFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  // Top-level rows are rejected here; recursive filtering brings a section back when one of its
  // children is accepted.
  if (!parent.isValid()) return false;
  return source_->passes(source_->index(row, 0, parent), filter_, onlyOnPath_);
}

// --- PackagesModel ---

PackagesModel::PackagesModel(QObject* parent) : QAbstractItemModel(parent) {}

void PackagesModel::setSnapshot(const InventorySnapshot* snapshot, const MachineLayout& layout) {
  beginResetModel();
  sections_.clear();
  if (snapshot) {
    // An empty filter lists every on-request package; filtering is left to PackagesFilter.
    const auto listed = InstalledRules::packages(*snapshot, QString());
    // Sections follow allPackageKinds order. Each kind rescans the list, and kinds without
    // packages are dropped.
    for (ManagedPackage::Kind kind : allPackageKinds()) {
      Section section{kind, qs(InstalledRules::packageTitle(kind)), {}};
      for (const ManagedPackage* package : listed) {
        if (package->kind != kind) continue;
        section.rows.push_back(
            {*package, qs(package->name), qs(layout.abbreviate(package->prefix))});
      }
      if (!section.rows.empty()) sections_.push_back(std::move(section));
    }
  }
  endResetModel();
}

// Returns null for an invalid index, an index from another model (such as a proxy), or a section
// row, so proxy indices must be mapped to source first.
const ManagedPackage* PackagesModel::package(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.internalId() == kSectionRow)
    return nullptr;
  return &sections_[static_cast<std::size_t>(index.internalId() - 1)]
              .rows[static_cast<std::size_t>(index.row())]
              .package;
}

QModelIndex PackagesModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) {
    if (row >= static_cast<int>(sections_.size())) return {};
    return createIndex(row, 0, kSectionRow);
  }
  if (parent.internalId() != kSectionRow) return {};
  if (row >= static_cast<int>(sections_[static_cast<std::size_t>(parent.row())].rows.size()))
    return {};
  return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex PackagesModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kSectionRow) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, kSectionRow);
}

int PackagesModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(sections_.size());
  if (parent.column() != 0 || parent.internalId() != kSectionRow) return 0;
  return static_cast<int>(sections_[static_cast<std::size_t>(parent.row())].rows.size());
}

int PackagesModel::columnCount(const QModelIndex&) const { return 1; }

QVariant PackagesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() == kSectionRow) {
    const auto& section = sections_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return section.title;
    if (role == SectionRole) return true;
    return {};
  }
  const Row& row = sections_[static_cast<std::size_t>(index.internalId() - 1)]
                       .rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.name;
    case Qt::AccessibleTextRole:
      return row.name + QStringLiteral(" ") + qs(row.package.version) +
             (row.package.pinned ? QStringLiteral(", Pinned") : QString());
    case Qt::ToolTipRole:
    case PrefixRole:
      return row.prefix;
    case VersionRole:
      return qs(row.package.version);
    case PinnedRole:
      return row.package.pinned;
    case SectionRole:
      return false;
    default:
      return {};
  }
}

Qt::ItemFlags PackagesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.internalId() == kSectionRow) return Qt::ItemIsEnabled;
  // Package rows are not selectable.
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// --- PackagesFilter ---

PackagesFilter::PackagesFilter(PackagesModel* source, QObject* parent)
    : QSortFilterProxyModel(parent) {
  setSourceModel(source);
  setRecursiveFilteringEnabled(true);
  setDynamicSortFilter(false);
}

void PackagesFilter::setFilter(const QString& filter) {
  if (filter == filter_) return;
  filter_ = filter;
  invalidateFilter();
}

int PackagesFilter::visibleCount() const {
  int count = 0;
  for (int s = 0; s < rowCount(); ++s) count += rowCount(index(s, 0));
  return count;
}

bool PackagesFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  if (!parent.isValid()) return false;
  const QModelIndex index = sourceModel()->index(row, 0, parent);
  // Matches on the display role, which is the package name, the same field packages() filters on.
  return filter_.isEmpty() ||
         index.data(Qt::DisplayRole).toString().contains(filter_, Qt::CaseInsensitive);
}

}  // namespace benchloft
