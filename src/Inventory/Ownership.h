#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Inventory/LaunchEnvironment.h"
#include "Inventory/MetadataCache.h"
#include "Inventory/Models.h"

namespace benchloft {

// Who installed an executable, from its paths and the few files managers leave behind
// (receipts, package.json, gem specifications, pipx and Composer metadata, cargo's crate list,
// pyvenv.cfg). Never runs a command, never fails, keeps no state.
//
// `cache` is the scan's memory of metadata files (see MetadataCache); without one, each call
// reads what it needs afresh.
namespace OwnershipAttribution {

// The path rules, then the corrections for tools that live inside a version manager's folders
// but are not its runtime.
[[nodiscard]] Ownership classify(const VisiblePath& visible, std::string_view resolved,
                                 std::string_view executable, std::string_view toolID,
                                 const MachineLayout& layout,
                                 const std::shared_ptr<MetadataCache>& cache = nullptr);

// The ordered path rules alone: the first rule that applies decides.
[[nodiscard]] Ownership classifyPath(const VisiblePath& visible, std::string_view resolved,
                                     std::string_view executable, const MachineLayout& layout,
                                     const std::shared_ptr<MetadataCache>& cache = nullptr);

// Turns an executable inside a Node installation's global node_modules into the npm global
// package. `module` holds the components after "/lib/node_modules/"; `root` is the Node
// installation (a keg, an nvm version folder or a Homebrew prefix).
void npmGlobal(Ownership& ownership, const std::vector<std::string>& module, std::string_view root,
               const MachineLayout& layout, const std::shared_ptr<MetadataCache>& cache = nullptr);

// Turns an executable inside the Ruby installation `ownership.prefix` into the gem that
// declares it.
void rubyGem(Ownership& ownership, std::string_view executable, const MachineLayout& layout,
             const std::shared_ptr<MetadataCache>& cache = nullptr);

// The stubs in /usr/bin that macOS forwards to the selected developer tools.
[[nodiscard]] const std::set<std::string, std::less<>>& xcrunShims();
// The names rustup installs as proxies in ~/.cargo/bin.
[[nodiscard]] const std::set<std::string, std::less<>>& rustupProxyNames();

}  // namespace OwnershipAttribution

}  // namespace benchloft
