/*
 * Judges the runtime versions a project folder declares against an inventory snapshot and proposes
 * project-scoped ways to switch. inspect reads the declarations through requirements(), looks for
 * a Python virtual environment, builds one RequirementStatus per requirement through status(),
 * then adds notes where pins and ranges of one tool disagree. status decides who resolves the tool
 * here (the project's environment for Python, otherwise the snapshot's active installation) and
 * compares that version with the constraint. When the verdict is not satisfied, switchOptions
 * hands one OptionInputs bundle to per-manager builders and falls back to an unavailable option.
 * impact re-reads other projects' declarations to tell which a given version would still satisfy.
 */
#include "Features/ProjectInspector.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "Inventory/ToolCatalog.h"

namespace benchloft {

namespace {

using State = RequirementStatus::State;
using Kind = ProjectRequirement::Kind;

// Joins the three parts of each matching-installation line that status builds: version, owner
// name, abbreviated path.
const std::string kDot = " \u00b7 ";

// Falls back to the raw ID when the catalog has no entry, so messages always name something.
std::string toolName(std::string_view toolID) {
  const ToolDefinition* tool = ToolCatalog::tool(toolID);
  return tool ? tool->name : std::string(toolID);
}

// Whether something exists at `path`, links followed (a dangling link does not exist).
bool exists(const std::string& path) {
  // stat rather than lstat, so a link counts only when its target is there too.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

VersionConstraint constraintOf(const ProjectRequirement& requirement) {
  // The constructor parses the text trimmed of white space and line breaks.
  return VersionConstraint(requirement.spec, requirement.dialect);
}

// Nothing when the version text does not parse, so callers can tell "no" from "cannot tell"; they
// compare with == true or == false, which keeps that case out of both branches.
std::optional<bool> satisfies(const VersionConstraint& constraint, std::string_view version) {
  auto parsed = Version::parse(version);
  if (!parsed) return std::nullopt;
  return constraint.isSatisfiedBy(*parsed);
}

}  // namespace

// MARK: Values

std::string toString(RequirementStatus::State state) {
  // The switch covers every State; the return after it only catches a value outside the enum.
  switch (state) {
    case State::satisfied:
      return "satisfied";
    case State::mismatch:
      return "mismatch";
    case State::missing:
      return "missing";
    case State::unknown:
      return "unknown";
  }
  return "unknown";
}

// Inverse of toString: an exact, case-sensitive match against each label, nothing for any other
// text.
std::optional<RequirementStatus::State> requirementStateFromString(std::string_view text) {
  for (State state : {State::satisfied, State::mismatch, State::missing, State::unknown}) {
    if (text == toString(state)) return state;
  }
  return std::nullopt;
}

// A folder with no declarations is never ready, even without an environment problem.
bool ProjectReport::isReady() const {
  if (statuses.empty()) return false;
  for (const auto& status : statuses) {
    if (status.state != State::satisfied) return false;
  }
  return !environmentProblem.has_value();
}

std::string ProjectReport::headline() const {
  // Example: one mismatch, one missing and an environment problem give "Not ready: 3 issue(s)";
  // only unknown statuses give "Could not be fully verified"; an environment problem with no
  // statuses still counts as one issue.
  if (statuses.empty() && !environmentProblem) return "No runtime declarations found";
  std::size_t issues = 0;
  std::size_t unknowns = 0;
  for (const auto& status : statuses) {
    if (status.state == State::mismatch || status.state == State::missing) ++issues;
    if (status.state == State::unknown) ++unknowns;
  }
  if (issues == 0 && !environmentProblem) {
    return unknowns > 0 ? "Could not be fully verified" : "Ready to work";
  }
  return "Not ready: " + std::to_string(issues + (environmentProblem ? 1 : 0)) + " issue(s)";
}

// MARK: Inspection

ProjectDeclarations ProjectInspector::requirements(std::string_view path) {
  return readProjectDeclarations(path);
}

// Derived from the layout's home folder on each call; switchOptions and snapshotHerdPHP both build
// their paths from it.
std::string ProjectInspector::herdFolder() const {
  return layout.home + "/Library/Application Support/Herd";
}

ProjectReport ProjectInspector::inspect(const std::string& path, const InventorySnapshot& snapshot,
                                        TimePoint now) const {
  // These fields are filled before the empty-path check, so even an empty path yields a report
  // with a name and a time.
  ProjectReport report;
  report.path = path;
  report.name = lastPathComponent(path);
  report.inspectedAt = now;
  // An empty path names no folder; joining it with file names would read the root folder's.
  if (path.empty()) return report;
  // Declarations stay alive to the end of the function, since `requirements` below is a reference
  // into them.
  ProjectDeclarations declarations = requirements(path);
  report.filesRead = std::move(declarations.filesRead);
  report.notes = std::move(declarations.notes);
  const auto& requirements = declarations.requirements;

  // A folder counts as a Python project by a python requirement or by either file existing,
  // whether or not a requirement was read from it.
  report.isPythonProject =
      std::any_of(requirements.begin(), requirements.end(),
                  [](const ProjectRequirement& r) { return r.toolID == "python"; }) ||
      exists(path + "/requirements.txt") || exists(path + "/pyproject.toml");

  // The first folder with a readable pyvenv.cfg is the project's environment; the rest are
  // not looked at, even when that one is broken.
  std::optional<PythonEnvironment> environment;
  // Tried in this order; the break keeps the first folder that reads.
  for (const char* name : {".venv", "venv", "env"}) {
    environment = PythonEnvironment::read(path + "/" + name);
    if (environment) break;
  }
  report.environment = environment;
  // At most one environment problem is kept, in this precedence: no environment (only reported for
  // a Python project), no working interpreter, then a base home that is gone.
  if (!environment) {
    if (report.isPythonProject) {
      report.environmentProblem =
          "No virtual environment (.venv, venv or env) was found. Packages would install into a "
          "shared interpreter.";
    }
  } else if (!environment->baseExists) {
    report.environmentProblem = "The virtual environment at " +
                                lastPathComponent(environment->root) +
                                " has no working interpreter (bin/python is missing or its target "
                                "was removed). Recreate it.";
  } else if (environment->baseHome && !exists(*environment->baseHome)) {
    report.environmentProblem =
        "The virtual environment points to a base Python at " +
        layout.abbreviate(*environment->baseHome) +
        " that no longer exists. Recreate it with an installed interpreter.";
  }

  // One status per requirement, in the order the declarations were read.
  for (const auto& requirement : requirements) {
    report.statuses.push_back(status(requirement, path, snapshot, environment));
  }

  // Conflicts between the declarations of one tool.
  std::set<std::string> tools;
  // The std::set removes duplicates and sorts tool IDs, so conflict notes come grouped by tool in
  // ascending ID order.
  for (const auto& requirement : requirements) tools.insert(requirement.toolID);
  for (const std::string& tool : tools) {
    const std::string name = toolName(tool);
    std::vector<const ProjectRequirement*> group;
    std::vector<const ProjectRequirement*> pins;
    for (const auto& requirement : requirements) {
      if (requirement.toolID != tool) continue;
      group.push_back(&requirement);
      if (requirement.kind == Kind::pin) pins.push_back(&requirement);
    }
    // Every range is checked against every pin of the same tool. Example: .nvmrc pins 18.0.0 and
    // package.json has engines ">=20": 18.0.0 fails the range, so a conflict note names both
    // files; a pin whose text does not parse gives nothing and adds no note.
    for (const ProjectRequirement* range : group) {
      if (range->kind != Kind::range) continue;
      const VersionConstraint constraint = constraintOf(*range);
      for (const ProjectRequirement* pin : pins) {
        if (satisfies(constraint, pin->spec) == false) {
          report.notes.push_back("Conflict: " + pin->file + " pins " + name + " " + pin->spec +
                                 ", which is outside " + range->spec + " from " + range->file +
                                 ".");
        }
      }
    }
    // Counts distinct parsed versions so two files pinning the same version are no conflict, while
    // the note below still lists every pin, parsed or not.
    std::vector<Version> distinct;
    for (const ProjectRequirement* pin : pins) {
      auto version = Version::parse(pin->spec);
      if (version && std::find(distinct.begin(), distinct.end(), *version) == distinct.end()) {
        distinct.push_back(*version);
      }
    }
    if (distinct.size() >= 2) {
      std::string listed;
      for (const ProjectRequirement* pin : pins) {
        if (!listed.empty()) listed += ", ";
        listed += pin->file + " \u2192 " + pin->spec;
      }
      report.notes.push_back("Conflict: " + listed + " pin different " + name + " versions.");
    }
  }
  return report;
}

// Keeps the snapshot's metadata and only the installations these checks look at: miseOption and
// nvmOption look for "mise" and "nvm" as tool IDs, and rbenvOption looks for any installation
// rbenv owns, so this set and those checks must change together.
InventorySnapshot ProjectInspector::consultedPart(const InventorySnapshot& snapshot) {
  // The tools a declaration can name, and the managers whose switches an option offers. rbenv's
  // option looks for anything rbenv owns, whatever the tool.
  static const std::set<std::string, std::less<>> kConsulted = {
      "node", "python", "php", "ruby", "java", "go", "rust", "mise", "nvm"};
  InventorySnapshot part;
  part.capturedAt = snapshot.capturedAt;
  part.context = snapshot.context;
  part.machineArch = snapshot.machineArch;
  part.brewPrefixes = snapshot.brewPrefixes;
  part.isSandbox = snapshot.isSandbox;
  for (const auto& installation : snapshot.installations) {
    if (kConsulted.contains(installation.toolID) || installation.owner == OwnerKind::rbenv) {
      part.installations.push_back(installation);
    }
  }
  return part;
}

RequirementStatus ProjectInspector::status(
    const ProjectRequirement& requirement, const std::string& path,
    const InventorySnapshot& snapshot, const std::optional<PythonEnvironment>& environment) const {
  // The result carries a copy of the requirement whatever the verdict.
  RequirementStatus result;
  result.requirement = requirement;
  const std::string name = toolName(requirement.toolID);
  const VersionConstraint constraint = constraintOf(requirement);
  // No alternatives means the text did not parse in its dialect, i.e. an alias; nothing below
  // compares it.
  const bool parsed = constraint.alternatives.has_value();

  const std::vector<Installation> installs = snapshot.installationsOf(requirement.toolID);
  std::vector<Installation> matching;
  // Installations without a version, or whose version does not parse, never count as matching.
  if (parsed) {
    for (const auto& installation : installs) {
      if (installation.version && satisfies(constraint, *installation.version) == true) {
        matching.push_back(installation);
      }
    }
  }
  for (const auto& installation : matching) {
    result.matchingInstalled.push_back(*installation.version + kDot +
                                       displayName(installation.owner, layout) + kDot +
                                       layout.abbreviate(installation.resolvedPath));
    result.matchingInstallationIDs.push_back(installation.id);
  }

  // Who decides what runs here.
  result.resolvedSource = snapshot.context.label;
  const std::optional<Installation> active = snapshot.active(requirement.toolID);
  // The project's environment overrides the active installation only when it reports a version and
  // its interpreter exists; its version is shown normalised when it parses, as written otherwise.
  if (requirement.toolID == "python" && environment && environment->version &&
      environment->baseExists) {
    result.resolvedSource =
        "Project virtual environment (" + lastPathComponent(environment->root) + ")";
    auto version = Version::parse(*environment->version);
    result.resolvedVersion = version ? version->description() : *environment->version;
  } else if (active) {
    result.resolvedInstallationID = active->id;
    result.resolvedVersion = active->version;
    if (active->scope == InstallScope::perDirectory) {
      result.resolvedSource = displayName(active->owner, layout) + " shim (decides per directory)";
    }
  }

  // The verdict.
  const std::optional<bool> resolvedSatisfies = parsed && result.resolvedVersion
                                                    ? satisfies(constraint, *result.resolvedVersion)
                                                    : std::nullopt;
  // Verdict order: alias, then a readable resolved version that does or does not satisfy; every
  // later branch runs only when no resolved version could be compared.
  if (!parsed) {
    result.state = State::unknown;
    result.explanation = "\u201c" + requirement.spec +
                         "\u201d is an alias that only its manager can resolve, so it cannot be "
                         "compared offline.";
  } else if (resolvedSatisfies == true) {
    result.state = State::satisfied;
    result.explanation = result.resolvedSource + " resolves " + name + " " +
                         *result.resolvedVersion + ", which satisfies " + requirement.spec + ".";
  } else if (resolvedSatisfies == false) {
    result.state = State::mismatch;
    result.explanation = result.resolvedSource + " resolves " + name + " " +
                         *result.resolvedVersion + ", but " + requirement.file + " asks for " +
                         requirement.spec + ".";
    if (!matching.empty()) {
      result.explanation +=
          " A matching version is installed but is not the one that resolves here.";
    }
  } else if (installs.empty()) {
    result.state = State::missing;
    result.explanation = "No " + name + " installation was found on " +
                         MachineWording::current().thisMachine() + ".";
  } else if (active && active->scope == InstallScope::perDirectory) {
    if (!matching.empty()) {
      result.state = State::unknown;
      result.explanation =
          "A shim chooses the version from this project's files when your shell runs it. A "
          "matching " +
          name + " is installed; Benchloft does not run the shim to confirm.";
    } else {
      result.state = State::mismatch;
      result.explanation =
          "A shim will choose the version from this project's files, but no "
          "installed " +
          name + " satisfies " + requirement.spec + ".";
    }
  } else {
    // No comparable resolved version: missing when nothing matches, mismatch when a match exists
    // but does not resolve here.
    result.state = matching.empty() ? State::missing : State::mismatch;
    if (!active) {
      result.explanation = "No " + name + " is on the observed PATH.";
      if (!matching.empty()) result.explanation += " A matching version is installed off PATH.";
    } else {
      result.explanation = "The version of the " + name + " that resolves here could not be read.";
    }
  }

  // Options are built for unknown states too; switchOptions itself returns none for aliases.
  if (result.state != State::satisfied) {
    result.switchOptions = switchOptions(requirement, path, snapshot, matching);
  }
  return result;
}

// MARK: Switch options

namespace {

// What every way of building an option needs to know about one requirement.
struct OptionInputs {
  // References only: the bundle is built on the stack inside switchOptions and must not outlive
  // its arguments.
  const ProjectRequirement& requirement;
  const std::string& path;
  const InventorySnapshot& snapshot;
  const std::vector<Installation>& matching;
  const VersionConstraint& constraint;
  const MachineLayout& layout;
  // The requirement text without the operator characters around it, when it holds a version.
  std::optional<std::string> exact;

  // E, or the requirement as written when it holds no version.
  [[nodiscard]] std::string exactOrSpec() const { return exact.value_or(requirement.spec); }

  // Scans the whole snapshot, not just matching installations; the option builders use it to ask
  // whether a manager such as mise or nvm is present.
  [[nodiscard]] bool hasTool(std::string_view toolID) const {
    return std::any_of(snapshot.installations.begin(), snapshot.installations.end(),
                       [&](const Installation& i) { return i.toolID == toolID; });
  }

  // The greatest matching version installed by `owner` outside a per-directory shim.
  [[nodiscard]] std::optional<std::string> best(OwnerKind owner) const {
    // Per-directory installations are skipped because they are shims, not versions that can be
    // written into a file; the result is the normalised description of the greatest by Version
    // ordering.
    std::optional<Version> greatest;
    for (const auto& installation : matching) {
      if (installation.owner != owner || installation.scope == InstallScope::perDirectory ||
          !installation.version) {
        continue;
      }
      auto version = Version::parse(*installation.version);
      if (version && (!greatest || *greatest < *version)) greatest = version;
    }
    if (!greatest) return std::nullopt;
    return greatest->description();
  }

  // Whether the project's version file already selects `version`.
  [[nodiscard]] bool selects(const std::string& file, const std::string& version) const {
    // Reads through readProjectFile, so a link out of the folder, a non-regular or oversized file
    // reads as "not selected"; comparing parsed versions ignores surrounding white space.
    auto text = readProjectFile(path, file);
    if (!text) return false;
    auto current = Version::parse(trimWhitespaceAndNewlines(*text));
    auto wanted = Version::parse(version);
    return current && wanted && *current == *wanted;
  }
};

// Only a spec that parses whole as a Version yields anything; the operator characters are stripped
// from both ends only, and the result is empty if every character is in the set.
std::optional<std::string> exactVersion(const std::string& spec) {
  if (!Version::parse(spec)) return std::nullopt;
  constexpr std::string_view kTrim = "v^~>=< ";
  std::string_view text = spec;
  auto first = text.find_first_not_of(kTrim);
  if (first == std::string_view::npos) return std::string();
  auto last = text.find_last_not_of(kTrim);
  return std::string(text.substr(first, last - first + 1));
}

// Version choice: mise's own greatest matching install, then the pin's exact text, then the
// greatest matching install of any owner, shims included. The option is always offered as
// available once mise is in the snapshot.
std::optional<SwitchOption> miseOption(const OptionInputs& in) {
  if (!in.hasTool("mise")) return std::nullopt;
  std::optional<std::string> version = in.best(OwnerKind::mise);
  if (!version && in.requirement.kind == Kind::pin && in.exact) version = in.exact;
  if (!version) {
    std::optional<Version> greatest;
    for (const auto& installation : in.matching) {
      if (!installation.version) continue;
      auto parsed = Version::parse(*installation.version);
      if (parsed && (!greatest || *greatest < *parsed)) greatest = parsed;
    }
    if (greatest) version = greatest->description();
  }
  if (!version) return std::nullopt;
  return SwitchOption{"mise", *version,
                      "Write this project's mise.toml (mise installs " + *version + " if needed).",
                      true, ""};
}

// The texts of an option that writes a one-line version file.
struct VersionFileTexts {
  // Shown when the file already selects the version; that option is then unavailable, with
  // alreadyReason as its reason.
  std::string alreadySummary;  // the file already selects the version
  std::string alreadyReason;
  // Shown both when writing is offered and when a link leaving the project blocks it.
  std::string writeSummary;
};

// Writing `file` so `manager` selects the installed `version`: not available when the file
// already selects it, nor when the file is a link that leads out of the project (writing it
// would change a file elsewhere, such as a credentials file the link points at).
SwitchOption versionFileOption(const OptionInputs& in, const std::string& manager,
                               const std::string& file, const std::string& version,
                               VersionFileTexts texts) {
  // The already-selects check runs first, so a file that already names the version reports that
  // rather than any link problem.
  if (in.selects(file, version)) {
    return {manager, version, std::move(texts.alreadySummary), false,
            std::move(texts.alreadyReason)};
  }
  if (auto link = versionFileLinkLeavingProject(in.path, file)) {
    return {manager, version, std::move(texts.writeSummary), false, std::move(*link)};
  }
  return {manager, version, std::move(texts.writeSummary), true, ""};
}

// Needs nvm in the snapshot; with a matching nvm install it offers .nvmrc, otherwise an
// unavailable option whose reason gives the install command.
std::optional<SwitchOption> nvmOption(const OptionInputs& in) {
  if (!in.hasTool("nvm")) return std::nullopt;
  const std::string& spec = in.requirement.spec;
  if (auto installed = in.best(OwnerKind::nvm)) {
    return versionFileOption(
        in, "nvm", ".nvmrc", *installed,
        {".nvmrc already selects " + *installed +
             ". Run `nvm use` in the project's shell to activate it.",
         "The file already selects this version; the shell has not activated it.",
         "Write .nvmrc so `nvm use` selects the installed " + *installed + " in this project."});
  }
  return SwitchOption{"nvm", in.exactOrSpec(),
                      "nvm has no installed Node that satisfies " + spec + ".", false,
                      "nvm is a shell function, so Benchloft cannot install versions with it. Run "
                      "`nvm install " +
                          in.exactOrSpec() + "` in your terminal, then refresh."};
}

// uv before pyenv; each is offered only when that owner has a matching install, so the result
// holds zero, one or two options, all writing .python-version.
std::vector<SwitchOption> pythonOptions(const OptionInputs& in) {
  std::vector<SwitchOption> options;
  for (auto [owner, manager] : {std::pair{OwnerKind::uv, std::string("uv")},
                                std::pair{OwnerKind::pyenv, std::string("pyenv")}}) {
    auto installed = in.best(owner);
    if (!installed) continue;
    options.push_back(versionFileOption(
        in, manager, ".python-version", *installed,
        {".python-version already selects " + *installed + ".",
         "Already selected; recreate the virtual environment with this interpreter if needed.",
         "Write .python-version so " + manager + " selects the installed " + *installed +
             " in this project."}));
  }
  return options;
}

// rbenv is detected by owner rather than tool ID; otherwise the same shape as nvmOption.
std::optional<SwitchOption> rbenvOption(const OptionInputs& in) {
  const auto& all = in.snapshot.installations;
  if (std::none_of(all.begin(), all.end(),
                   [](const Installation& i) { return i.owner == OwnerKind::rbenv; })) {
    return std::nullopt;
  }
  if (auto installed = in.best(OwnerKind::rbenv)) {
    return versionFileOption(
        in, "rbenv", ".ruby-version", *installed,
        {".ruby-version already selects " + *installed + ".",
         "Already selected. Make sure rbenv is initialised in your shell (`rbenv init`).",
         "Write .ruby-version so rbenv selects the installed " + *installed + " in this project."});
  }
  return SwitchOption{"rbenv", in.exactOrSpec(),
                      "rbenv has no installed Ruby that satisfies " + in.requirement.spec + ".",
                      false,
                      "Building Ruby takes minutes and needs a compiler, so Benchloft leaves it to "
                      "you: run `rbenv install " +
                          in.exactOrSpec() + "` in your terminal, then refresh."};
}

// Herd's greatest installed PHP that satisfies the requirement, as major.minor.
SwitchOption herdOption(const OptionInputs& in, const std::vector<Version>& herdVersions) {
  // Example: Herd has 8.2 and 8.3 and the requirement is ">=8.2": both satisfy, 8.3 is greater and
  // becomes "8.3". parts[0] and parts[1] exist because snapshotHerdPHP builds every version with
  // two parts.
  std::optional<Version> greatest;
  for (const Version& version : herdVersions) {
    if (in.constraint.isSatisfiedBy(version) == true && (!greatest || *greatest < version)) {
      greatest = version;
    }
  }
  const std::string& spec = in.requirement.spec;
  if (!greatest) {
    // With no match the unavailable option carries the requirement text as its version.
    return {"herd", spec, "Herd has no installed PHP that satisfies " + spec + ".", false,
            "Install the PHP version from Herd's settings, then refresh."};
  }
  const std::string version =
      std::to_string(greatest->parts[0]) + "." + std::to_string(greatest->parts[1]);
  return {"herd", version,
          "Isolate this site to PHP " + version +
              " in Laravel Herd (`herd php` and `herd composer` follow it).",
          true, ""};
}

// Owners whose copy of a runtime is the one copy for the whole machine.
bool offersOneMachineWideVersion(OwnerKind owner) {
  // Any owner not listed here, managers included, returns false, so managesVersions is only asked
  // after this.
  switch (owner) {
    case OwnerKind::homebrew:
    case OwnerKind::homebrewCask:
    case OwnerKind::vendorInstaller:
    case OwnerKind::pythonOrg:
    case OwnerKind::xcodeTools:
    case OwnerKind::macOS:
    case OwnerKind::javaVM:
    case OwnerKind::npmGlobal:
    case OwnerKind::pnpmGlobal:
    case OwnerKind::bunGlobal:
    case OwnerKind::composerGlobal:
    case OwnerKind::rubyGem:
    case OwnerKind::cargo:
    case OwnerKind::goInstall:
    case OwnerKind::pipx:
      return true;
    default:
      return false;
  }
}

// Owners that keep several versions side by side and select among them themselves.
bool managesVersions(OwnerKind owner) {
  switch (owner) {
    case OwnerKind::nvm:
    case OwnerKind::mise:
    case OwnerKind::pyenv:
    case OwnerKind::asdf:
    case OwnerKind::uv:
    case OwnerKind::rbenv:
    case OwnerKind::rustup:
    case OwnerKind::sdkman:
    case OwnerKind::jenv:
    case OwnerKind::herd:
      return true;
    default:
      return false;
  }
}

// Nothing per project: the reason says what the active copy's owner really offers.
SwitchOption fallbackOption(const OptionInputs& in) {
  // The reason depends only on the active installation's owner; with no active installation the
  // generic sentence is used.
  const auto active = in.snapshot.active(in.requirement.toolID);
  std::string reason;
  if (active && offersOneMachineWideVersion(active->owner)) {
    reason = displayName(active->owner, in.layout) +
             " only offers a machine-wide version. Changing it would affect every project, so "
             "Benchloft does not prepare that change. A version manager such as mise can select "
             "versions per project.";
  } else if (active && managesVersions(active->owner)) {
    const std::string owner = displayName(active->owner, in.layout);
    reason = owner +
             " manages versions itself, but Benchloft has no project-scoped switch through it for "
             "this requirement. Install or select a matching version with " +
             owner +
             " in your terminal, then refresh. Changing the machine-wide version would affect "
             "every project, so Benchloft does not prepare that change.";
  } else {
    reason = "Benchloft knows no project-scoped way to select " + toolName(in.requirement.toolID) +
             " here, and changing the machine-wide version would affect every project, so it "
             "prepares no change. A version manager such as mise can select versions per "
             "project.";
  }
  // The option carries the manager "none" and the requirement text, and is always unavailable.
  return {"none", in.requirement.spec, "No project-scoped switch is available.", false,
          std::move(reason)};
}

}  // namespace

std::vector<SwitchOption> ProjectInspector::switchOptions(
    const ProjectRequirement& requirement, const std::string& path,
    const InventorySnapshot& snapshot, const std::vector<Installation>& matching) const {
  std::vector<SwitchOption> options;
  const VersionConstraint constraint = constraintOf(requirement);
  // Aliases get no options, so an unknown alias status reaches the user with an empty list.
  if (!constraint.alternatives) return options;  // aliases get no options at all
  const OptionInputs in{
      requirement, path, snapshot, matching, constraint, layout, exactVersion(requirement.spec)};

  auto add = [&options](std::optional<SwitchOption> option) {
    if (option) options.push_back(std::move(*option));
  };
  // mise is tried for every tool, then at most one tool-specific builder; go, rust and java only
  // ever get mise or the fallback.
  add(miseOption(in));
  const std::string& tool = requirement.toolID;
  if (tool == "node") {
    add(nvmOption(in));
  } else if (tool == "python") {
    for (auto& option : pythonOptions(in)) options.push_back(std::move(option));
  } else if (tool == "ruby") {
    add(rbenvOption(in));
  } else if (tool == "php" && isExecutableFile(herdFolder() + "/bin/herd")) {
    add(herdOption(in, snapshotHerdPHP()));
  }
  // The fallback appears only when no builder produced anything, available or not.
  if (options.empty()) options.push_back(fallbackOption(in));
  return options;
}

std::vector<Version> ProjectInspector::snapshotHerdPHP() const {
  std::vector<Version> versions;
  // Example: "php83" gives digits "83", major 8 and minor 3; "php810" gives 8.10; "php8" is too
  // short and "php8x" has a non-digit, so both are skipped.
  for (const std::string& name : sortedEntryNames(herdFolder() + "/bin")) {
    // "php" + one digit + one or more digits: php83 is 8.3, php810 is 8.10.
    if (name.size() < 5 || !name.starts_with("php")) continue;
    std::string_view digits = std::string_view(name).substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    auto minor = Version::parse(digits.substr(1));
    if (!minor || minor->parts.size() != 1) continue;  // too large for 64 bits
    // The major is always the single first digit, so a two-digit major cannot be represented.
    versions.push_back(Version{{digits[0] - '0', minor->parts[0]}, std::nullopt});
  }
  return versions;
}

// Each call re-reads every listed project's declaration files; nothing is cached between calls.
std::vector<std::string> ProjectInspector::impact(std::string_view version, std::string_view toolID,
                                                  const std::vector<std::string>& projects,
                                                  std::string_view excluding) const {
  std::vector<std::string> sentences;
  auto parsed = Version::parse(version);
  // A version text that does not parse yields no sentences at all.
  if (!parsed) return sentences;
  for (const std::string& project : projects) {
    // The excluded project is usually the one being changed, so only the others are reported.
    if (project == excluding) continue;
    for (const auto& requirement : requirements(project).requirements) {
      if (requirement.toolID != toolID) continue;
      auto satisfied = constraintOf(requirement).isSatisfiedBy(*parsed);
      if (!satisfied) continue;  // an alias says nothing here
      sentences.push_back(
          lastPathComponent(project) + " (" + requirement.file + ": " + requirement.spec + ") " +
          (*satisfied ? "would still be satisfied." : "would stop being satisfied."));
    }
  }
  return sentences;
}

}  // namespace benchloft
