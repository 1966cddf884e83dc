/*
 * Turns a chosen per-project switch option into an OperationPlan: a version file written inside
 * the project, a Herd site isolation, or a plan built by the mise adapter. RuntimeSwitcher::plan
 * first refuses unavailable options and unsafe version text, then gathers effects all plans share
 * (scope, other inspected projects, the machine-wide comparison from the inspector's impact) and
 * branches on the manager. Version files are resolved through links to a real path below the
 * project before anything is planned. HerdVerifier runs `herd isolated` and reads its table,
 * giving the fingerprint taken at planning and the check after the change.
 */
#include "Features/ProjectSwitcher.h"

#include <sys/stat.h>

#include <filesystem>

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Redactor.h"
#include "Core/Regex.h"
#include "Core/Text.h"
#include "Inventory/ToolCatalog.h"
#include "Managers/Mise.h"
#include "Managers/ProjectFiles.h"

namespace benchloft {

namespace {

// Falls back to the raw ID when the catalog does not know the tool.
std::string toolName(std::string_view toolID) {
  const ToolDefinition* tool = ToolCatalog::tool(toolID);
  return tool ? tool->name : std::string(toolID);
}

// A file's content as an effect may quote it: only its first line, secrets masked, never long,
// control characters shown escaped (a version file may hold anything, a token included).
std::string quotedContent(std::string_view content, std::string_view home) {
  // The line callback returns false, so only the first line is taken; `more` is set when that line
  // is shorter than the whole trimmed content. Example: "18.2\n# pinned" shows "18.2 …".
  const std::string_view trimmed = trimWhitespaceAndNewlines(content);
  std::string_view first = trimmed;
  bool more = false;
  ProjectFiles::forEachLine(trimmed, [&](std::string_view line) {
    first = trimWhitespaceAndNewlines(line);
    more = first.size() < trimmed.size();
    return false;
  });
  // Redaction runs on the whole first line before it is cut to 120 characters, so masking sees a
  // secret complete; escaping comes last so the cut never splits an escape.
  std::string shown = escapeControlCharacters(shortened(Redactor::redact(first, home), 120));
  if (more) shown += " \u2026";
  return shown;
}

// Where a write of `name` in `project` lands, as a path of real folders below the project: the
// name itself, or, for a link that stays inside the project (one that leaves it is refused
// before), the file the link leads to. Nothing when that cannot be told.
std::optional<std::string> writeTargetBelow(const std::string& project, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The canonical project folder is the base every resolved target is measured against.
  const fs::path canonical = fs::canonical(project, error);
  if (error) return std::nullopt;
  fs::path current = fs::path(project) / name;
  // Follows a chain of links, resolving a relative destination against the link's own folder. The
  // loop stops at the first non-link or missing path, so a file that does not exist yet can still
  // be targeted.
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    // At most 40 links are followed; a longer chain, or a loop, gives no answer.
    if (hops == 40) return std::nullopt;
    const fs::path destination = fs::read_symlink(current, error);
    if (error) return std::nullopt;
    current = destination.is_absolute() ? destination : current.parent_path() / destination;
  }
  const std::string last = current.filename().string();
  // A final component that is empty, "." or ".." cannot name a file to write.
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  // The parent must exist and is canonicalised so links in folder names are resolved too.
  const fs::path parent = fs::canonical(current.parent_path(), error);
  if (error) return std::nullopt;
  // Example: project /p, ".nvmrc" linking to "conf/node" gives parent /p/conf, so "conf" and the
  // result "conf/node"; a parent equal to /p gives the bare name, one outside /p gives nothing.
  const std::string below = parent.lexically_relative(canonical).string();
  if (below == ".") return last;
  if (below.empty() || below == ".." || below.starts_with("../")) return std::nullopt;
  return below + "/" + last;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

}  // namespace

bool RuntimeSwitcher::isWritableVersion(std::string_view version) {
  // Accepts a digit followed by up to 40 letters, digits, dots, plus or minus signs, so at most 41
  // characters.
  static const Regex pattern(R"(^[0-9][A-Za-z0-9.+-]{0,40}$)");
  // The pattern's classes are ASCII, but "$" would also accept a final line feed.
  return !version.empty() && version.back() != '\n' && pattern.matches(version);
}

std::expected<OperationPlan, CheckFailure> RuntimeSwitcher::plan(
    const SwitchOption& option, const ProjectRequirement& requirement, const std::string& project,
    const InventorySnapshot& snapshot, const std::vector<std::string>& knownProjects) const {
  // An unavailable option is refused with the reason it already carries.
  if (!option.available) return std::unexpected(CheckFailure{option.unavailableReason});
  const std::string name = toolName(requirement.toolID);
  const std::string& version = option.version;
  const std::string folder = lastPathComponent(project);

  // Only file-writing managers and Herd get the version check; a mise version goes to the mise
  // adapter as it is.
  const bool writesVersionFile = option.manager == "nvm" || option.manager == "uv" ||
                                 option.manager == "pyenv" || option.manager == "rbenv";
  if ((writesVersionFile || option.manager == "herd") && !isWritableVersion(version)) {
    // The text goes into a file the project's tools read, or into Herd's command line.
    return std::unexpected(CheckFailure{"\u201c" + escapeControlCharacters(version) +
                                        "\u201d is not a version Benchloft can select."});
  }

  // Effects every kind of plan shares.
  std::vector<std::string> common;
  common.push_back("Only this project is affected: the change is a file inside " + folder + ".");
  // Projects are compared as exact strings, so the project itself is not counted even if listed.
  std::size_t others = 0;
  for (const auto& known : knownProjects) {
    if (known != project) ++others;
  }
  common.push_back(others > 0 ? std::to_string(others) +
                                    " other inspected project(s) keep their own declarations "
                                    "and the machine-wide " +
                                    name + " stays as it is."
                              : "No other inspected project shares this file.");
  const auto impact = inspector.impact(version, requirement.toolID, knownProjects, project);
  if (!impact.empty()) {
    common.push_back("For comparison, changing " + name + " machine-wide to " + version +
                     " instead: " + joined(impact, " "));
  }

  if (option.manager == "mise") {
    // The active mise is preferred; otherwise the first installation of mise in the snapshot is
    // used.
    std::optional<Installation> mise = snapshot.active("mise");
    if (!mise) {
      auto all = snapshot.installationsOf("mise");
      if (!all.empty()) mise = all.front();
    }
    if (!mise) return std::unexpected(CheckFailure{"mise is no longer installed."});
    // The first visible path is preferred over the resolved path.
    const std::string misePath =
        mise->visiblePaths.empty() ? mise->resolvedPath : mise->visiblePaths.front().path;
    auto plan = MiseAdapter(runner).planUse(misePath, project, requirement.toolID, version);
    // An adapter failure is returned unchanged; on success the shared effects follow the adapter's
    // own.
    if (!plan) return plan;
    plan->effects.insert(plan->effects.end(), common.begin(), common.end());
    return plan;
  }

  OperationPlan plan;
  plan.kind = OperationPlan::Kind::switchRuntime;
  plan.target = project;
  plan.requiresNetwork = false;
  plan.isMajorChange = false;

  if (writesVersionFile) {
    const std::string& manager = option.manager;
    // uv and pyenv both fall through to ".python-version".
    const std::string file = manager == "nvm"     ? ".nvmrc"
                             : manager == "rbenv" ? ".ruby-version"
                                                  : ".python-version";
    // A link that leads out of the project would have the write land elsewhere (a token file,
    // the SSH configuration): such a file is never written.
    if (auto link = versionFileLinkLeavingProject(project, file)) {
      return std::unexpected(CheckFailure{std::move(*link)});
    }
    // The write never follows a link below the project folder; a link that stays inside is
    // replaced by writing the file it leads to, named by its real folders.
    const auto below = writeTargetBelow(project, file);
    // An unresolvable target stops the plan rather than risk writing through an unknown link.
    if (!below) {
      return std::unexpected(CheckFailure{"Benchloft could not tell where " + file +
                                          " leads, so it does not write it."});
    }
    // `path` is the name as the project sees it, read for current content; `written` is the real
    // file the step writes.
    const std::string path = project + "/" + file;
    const std::string written = project + "/" + *below;
    std::optional<std::string> current;
    // Any read status other than ok leaves `current` empty, and the effect then describes a
    // creation.
    if (auto read = readWholeFile(path, kMaxDeclarationBytes);
        read.status == BoundedRead::Status::ok) {
      current = sanitizeUTF8(read.bytes);
    }
    plan.subject = PlanSubject{"file", file, written, version, {{"within", project}}};
    plan.effects.push_back(current ? "Replaces the content of " + file + " (currently " +
                                         quotedContent(*current, layout.home) + ") with " +
                                         version + "."
                                   : "Creates " + file + " containing " + version + ".");
    plan.effects.insert(plan.effects.end(), common.begin(), common.end());
    if (manager == "nvm") {
      plan.effects.push_back(
          "Takes effect when a shell runs `nvm use` in this directory. Benchloft does not source "
          "nvm.");
    } else if (manager == "rbenv") {
      plan.effects.push_back(
          "rbenv reads the file the next time a Ruby command runs here. Run `bundle install` "
          "afterwards if the project's gems are not installed for this Ruby.");
    } else {
      plan.effects.push_back(manager +
                             " reads the file the next time it runs here. An existing virtual "
                             "environment keeps its interpreter until recreated.");
    }
    plan.title = "Select " + name + " " + version + " for this project";
    plan.managerName = manager;
    plan.scope = "Project " + folder;
    // The file holds the version and a trailing line feed, and nothing else.
    plan.steps.push_back(PlanStep::writeFile(
        written, version + "\n", "Single-line version file read by " + manager + ".", project));
    // The fingerprint is taken over the subject as the plan is made.
    plan.fingerprint = FileVerifier().fingerprint(plan.subject);
    return plan;
  }

  if (option.manager == "herd") {
    // Herd's executable sits in "bin" under its folder; the same path goes in the subject for the
    // verifier.
    const std::string herd = inspector.herdFolder() + "/bin/herd";
    plan.subject = PlanSubject{"herd", folder, project, version, {{"herd", herd}}};
    plan.effects.push_back("Herd serves the site \u201c" + folder + "\u201d with PHP " + version +
                           "; `herd php` and `herd composer` in this directory follow it.");
    plan.effects.insert(plan.effects.end(), common.begin(), common.end());
    plan.effects.push_back("Plain `php` in a shell keeps resolving to the machine-wide PHP.");
    plan.title = "Isolate " + folder + " to PHP " + version;
    plan.managerName = "Laravel Herd";
    plan.scope = "Project " + folder;
    Command command;
    command.executable = herd;
    command.arguments = {"isolate", version, "--no-interaction"};
    command.workingDirectory = project;
    // Isolation gets two minutes and at most 256,000 bytes of output.
    command.timeout = 120;
    command.maxOutputBytes = 256'000;
    plan.steps.push_back(PlanStep::command(std::move(command), "Herd's own per-site isolation."));
    plan.fingerprint = HerdVerifier(runner).fingerprint(plan.subject);
    return plan;
  }

  // Any other manager, such as "none", is refused with the option's reason.
  return std::unexpected(CheckFailure{option.unavailableReason});
}

// MARK: HerdVerifier

std::optional<std::string> HerdVerifier::isolated(const PlanSubject& subject) const {
  // Without the "herd" path or a runner nothing can be asked, so the site counts as not isolated.
  auto herd = subject.extra.find("herd");
  if (herd == subject.extra.end() || !runner) return std::nullopt;
  Command command;
  command.executable = herd->second;
  command.arguments = {"isolated", "--no-ansi"};
  command.timeout = 30;
  command.maxOutputBytes = 256'000;
  // Whatever the outcome, what Herd printed is read: a failed command simply lists nothing.
  const CommandResult result = runner->run(command);
  // The site matches a row whose first column starts with the lowercased name and a dot. Example:
  // "| myapp.test | 8.2 | /x |" splits into "myapp.test", "8.2", "/x" once empty pieces are
  // dropped, and for subject "MyApp" gives "8.2".
  const std::string site = asciiLowercased(subject.name) + ".";
  for (const std::string& line : splitAt(result.stdoutText, '\n')) {
    std::vector<std::string> pieces;
    for (const std::string& piece : splitAt(line, '|')) {
      if (!piece.empty()) pieces.emplace_back(trimSpacesAndTabs(piece));
    }
    if (pieces.size() >= 2 && asciiLowercased(pieces[0]).starts_with(site)) return pieces[1];
  }
  return std::nullopt;
}

Fingerprint HerdVerifier::fingerprint(const PlanSubject& subject) {
  // "absent" stands for no isolation, so a before-and-after comparison sees a new one appear.
  return {{"installed", isolated(subject).value_or("absent")}};
}

Verification HerdVerifier::verify(const PlanSubject& subject) {
  const auto observed = isolated(subject);
  // Success needs an expected version and Herd's column to equal it exactly; otherwise what Herd
  // shows, or "absent", is reported as a failure.
  if (observed && subject.expectedVersion && *observed == *subject.expectedVersion) {
    return {observed, true, "Herd lists " + subject.name + " isolated to PHP " + *observed + "."};
  }
  return {observed.value_or("absent"), false,
          "Herd reports " + observed.value_or("no isolation") + " for " + subject.name + "."};
}

}  // namespace benchloft
