#pragma once

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Inventory/LaunchEnvironment.h"
#include "Inventory/Models.h"

namespace benchloft {

// Where PATH puts an installation; the first condition that holds decides: it answers a name,
// one of its paths is reached through a PATH entry, or neither.
enum class PathState { first, shadowed, notOnPath };
[[nodiscard]] PathState pathState(const Installation& installation);
// A stored PATH position (counted from 0) as shown: "PATH #1"; "off PATH" without one.
[[nodiscard]] std::string pathPosition(std::optional<int> index);
// The path a row shows: the first visible path, else the resolved one.
[[nodiscard]] const std::string& shownPath(const Installation& installation);

// The rules of the Installed lists, kept apart from the widgets so they can be checked alone.
namespace InstalledRules {

// The tool id of the nvm folders, listed after the catalog's tools.
inline constexpr std::string_view kNvm = "nvm";

// The section ids in list order: the catalog's, then "nvm".
[[nodiscard]] const std::vector<std::string>& sectionIDs();
// The catalog name of a tool id, or the id itself.
[[nodiscard]] std::string toolTitle(std::string_view toolID);
// The fixed title of a package kind's section.
[[nodiscard]] std::string packageTitle(ManagedPackage::Kind kind);

// "On PATH only": some visible path has a PATH position, or the installation is an nvm folder.
[[nodiscard]] bool reachable(const Installation& installation);
// The five texts the filter searches, in one place so the model can prepare them once.
[[nodiscard]] std::vector<QString> searched(const Installation& installation,
                                            const MachineLayout& layout);
// Case-insensitive containment of the filter, used exactly as typed (a blank is not nothing).
[[nodiscard]] bool matches(const std::vector<QString>& texts, const QString& filter);
[[nodiscard]] bool passes(const Installation& installation, const QString& filter, bool onlyOnPath,
                          const MachineLayout& layout);
// The installations listed for the filter, in snapshot order (only those with a section).
[[nodiscard]] std::vector<const Installation*> visible(const InventorySnapshot& snapshot,
                                                       const QString& filter, bool onlyOnPath,
                                                       const MachineLayout& layout);
// The packages listed: installed on request and, with a filter, whose name contains it.
[[nodiscard]] std::vector<const ManagedPackage*> packages(const InventorySnapshot& snapshot,
                                                          const QString& filter);
// "<n> installations of <m> tools · <label>", or "Nothing scanned yet".
[[nodiscard]] std::string subtitle(const InventorySnapshot* snapshot);

// What the lists would show under the other toggles, for the hint under an empty list.
struct OtherMatches {
  int installationsOffPath = 0;  // installations that match with "On PATH only" off
  int packages = 0;              // packages that match
  int installations = 0;         // installations that match under the current "On PATH only"
};
// The hint under an empty list: it names the toggle that would show a match, when one would.
[[nodiscard]] QString emptyHint(bool packagesShown, bool onlyOnPath, const QString& filter,
                                const OtherMatches& matches);
}  // namespace InstalledRules

// The installations of one snapshot as a two-level tree: one row per tool section (in list
// order, only tools the snapshot has), below it one row per installation in snapshot order.
// Filtering is the proxy's job (InstallationsFilter); this model holds every listable row.
class InstallationsModel final : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role {
    IDRole = Qt::UserRole + 1,
    PathRole,        // the shown path, home abbreviated
    OwnerRole,       // the owner's display name
    OwnerKnownRole,  // false for an unknown owner (grey badge)
    StateRole,       // PathState as int
    SectionRole,     // true on a section row
    ToolIDRole,
  };

  explicit InstallationsModel(QObject* parent = nullptr);

  // Replaces every row (one reset).
  void setSnapshot(const InventorySnapshot* snapshot, const MachineLayout& layout);

  [[nodiscard]] QModelIndex index(int row, int column,
                                  const QModelIndex& parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The row of an installation id; invalid when not listed.
  [[nodiscard]] QModelIndex indexOf(const std::string& id) const;
  // Whether an installation row passes the filter (the proxy asks).
  [[nodiscard]] bool passes(const QModelIndex& index, const QString& filter, bool onlyOnPath) const;

 private:
  struct Row {
    std::string id;
    QString version;  // or "version unknown"
    QString path;
    QString owner;
    bool ownerKnown = true;
    PathState state = PathState::notOnPath;
    bool reachable = false;
    std::vector<QString> searched;
  };
  struct Section {
    std::string toolID;
    QString title;
    std::vector<Row> rows;
  };
  std::vector<Section> sections_;
};

// Hides installation rows that fail the filter and sections left without a row.
class InstallationsFilter final : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit InstallationsFilter(InstallationsModel* source, QObject* parent = nullptr);
  void setFilter(const QString& filter, bool onlyOnPath);
  [[nodiscard]] int visibleCount() const;
  // How many installation rows a filter would let through (the shown rows are not changed).
  [[nodiscard]] int countFor(const QString& filter, bool onlyOnPath) const;

 protected:
  [[nodiscard]] bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  InstallationsModel* source_;
  QString filter_;
  bool onlyOnPath_ = true;
};

// The managers' packages installed on request, one section per kind in declaration order.
class PackagesModel final : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role {
    VersionRole = Qt::UserRole + 1,
    PinnedRole,
    PrefixRole,  // home abbreviated
    SectionRole,
    PackageRole,  // the row's index into packages()
  };

  explicit PackagesModel(QObject* parent = nullptr);
  void setSnapshot(const InventorySnapshot* snapshot, const MachineLayout& layout);
  [[nodiscard]] const ManagedPackage* package(const QModelIndex& index) const;

  [[nodiscard]] QModelIndex index(int row, int column,
                                  const QModelIndex& parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Row {
    ManagedPackage package;
    QString name;
    QString prefix;
  };
  struct Section {
    ManagedPackage::Kind kind;
    QString title;
    std::vector<Row> rows;
  };
  std::vector<Section> sections_;
};

// Packages whose name contains the filter; sections left empty disappear.
class PackagesFilter final : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit PackagesFilter(PackagesModel* source, QObject* parent = nullptr);
  void setFilter(const QString& filter);
  [[nodiscard]] int visibleCount() const;

 protected:
  [[nodiscard]] bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  QString filter_;
};

}  // namespace benchloft
