#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Inventory/Models.h"

namespace benchloft {

// One route by which a catalog entry can be installed.
struct Recipe {
  // The Homebrew formula (cask false) or cask (cask true) named `token`.
  struct Brew {
    std::string token;
    bool cask = false;
    bool operator==(const Brew&) const = default;
  };
  // An npm global package, into a Node prefix the user chooses.
  struct Npm {
    std::string package;
    bool operator==(const Npm&) const = default;
  };
  // A package into a virtual environment the user chooses.
  struct PythonPackage {
    bool operator==(const PythonPackage&) const = default;
  };
  // A manual flow: a page to open and numbered steps the user carries out.
  struct Guided {
    std::string title;
    std::string url;
    std::vector<std::string> steps;
    bool operator==(const Guided&) const = default;
  };
  // Cases in declaration order: brew, npm, pythonPackage, guided.
  using Value = std::variant<Brew, Npm, PythonPackage, Guided>;

  Value value;

  // "brew|<token>|true|false", "npm|<package>", "python-package" or "guided|<title>".
  [[nodiscard]] std::string id() const;
  // "Homebrew · git", "Homebrew Cask · codex", "npm global · <package>", … (" · " is U+00B7).
  [[nodiscard]] std::string title() const;

  [[nodiscard]] const Brew* asBrew() const { return std::get_if<Brew>(&value); }
  [[nodiscard]] const Npm* asNpm() const { return std::get_if<Npm>(&value); }
  [[nodiscard]] const Guided* asGuided() const { return std::get_if<Guided>(&value); }

  bool operator==(const Recipe&) const = default;
};

// A tool the Discover screen offers, with its install routes, preferred first.
struct CatalogEntry {
  std::string id;
  std::optional<std::string> toolID;  // the inventory's tool id, when it tracks one
  std::string name;
  std::string category;
  std::string summary;
  std::string officialURL;
  std::string distribution;
  std::vector<Recipe> recipes;
  std::vector<std::string> verifyExecutables;

  bool operator==(const CatalogEntry&) const = default;
};

// A named setup made of catalog entries.
struct ToolCollection {
  struct Member {
    std::string entryID;
    bool required = false;
    std::string note;
    bool operator==(const Member&) const = default;
  };

  std::string id;
  std::string name;
  std::string summary;
  std::vector<Member> members;

  // The three collections, in their fixed order.
  [[nodiscard]] static const std::vector<ToolCollection>& all();

  bool operator==(const ToolCollection&) const = default;
};

// What one manager adapter reads, may plan, changes, verifies and never does; shown by the
// settings page.
struct AdapterCapabilities {
  std::string name;
  std::string detect;
  std::string plan;
  std::string modify;
  std::string verify;
  std::string limits;

  // The sixteen rows, in their fixed order; names are unique.
  [[nodiscard]] static const std::vector<AdapterCapabilities>& all();

  bool operator==(const AdapterCapabilities&) const = default;
};

// The fixed list of tools the system knows how to install. Built once on first use
// (thread-safe) and never changed.
namespace DiscoverCatalog {
[[nodiscard]] const std::vector<CatalogEntry>& entries();
// The first entry with that id, in table order; nothing otherwise.
[[nodiscard]] const CatalogEntry* entry(std::string_view id);
// Where the last scan found an entry's tool: the text "<version> · <who>" and who that is.
struct Finding {
  std::string text;
  std::string manager;  // the owner's or the manager's display name
  // Found as a package of a language manager (a uv tool, an npm global, a gem, …).
  bool languagePackage = false;
};
// The installation of the entry's tool that wins on PATH (else its first installation), else
// a Homebrew package matching one of its brew recipes, else a package of a language manager
// that carries the tool (named as the entry, one of its executables or its npm package);
// nothing when none exists or there is no snapshot.
[[nodiscard]] std::optional<Finding> find(const CatalogEntry& entry,
                                          const InventorySnapshot* snapshot);
// The text of find(): "<version> · <owner>", "<version> · Homebrew", "<version> · uv tool".
[[nodiscard]] std::optional<std::string> status(const CatalogEntry& entry,
                                                const InventorySnapshot* snapshot);
}  // namespace DiscoverCatalog

}  // namespace benchloft
