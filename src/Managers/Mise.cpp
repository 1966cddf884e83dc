/*
 * Builds a "mise use" plan for one project folder and reads back, from that project's mise.toml,
 * what the plan changed. planUse refuses a tool or version that fails its pattern, then builds a
 * single command step aimed at <project>/mise.toml and a subject holding the tool, that file path
 * and the version. The plan's fingerprint is taken at planning time through readFingerprint.
 * Fingerprint and verification both read the file through declared, which looks the tool up in
 * ProjectFiles::parseMiseTools; the two overrides only forward to the static readers.
 */
#include "Managers/Mise.h"

#include "Core/Files.h"
#include "Core/Paths.h"
#include "Core/Regex.h"
#include "Core/Text.h"
#include "Managers/ProjectFiles.h"

namespace benchloft {

namespace {

// Project and environment files are small; anything larger is not one.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// Reads at most kMaxConfigBytes (1 << 20 = 1,048,576 bytes); anything that cannot be read comes
// back as nothing.
std::optional<std::string> readConfigText(const std::string& path) {
  return readTextFile(path, kMaxConfigBytes);
}

// Any line feed is refused outright, so a trailing one cannot slip past the pattern's "$".
bool matchesWhole(const Regex& pattern, std::string_view text) {
  return text.find('\n') == std::string_view::npos && pattern.matches(text);
}

}  // namespace

bool MiseAdapter::isValidTool(std::string_view tool) {
  // "node" and "python" pass; "-v" fails because the first character must be a letter or digit,
  // and a 65-character name fails the length bound.
  static const Regex pattern("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$");
  return matchesWhole(pattern, tool);
}

bool MiseAdapter::isValidVersion(std::string_view version) {
  static const Regex pattern("^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$");
  return matchesWhole(pattern, version);
}

std::expected<OperationPlan, CheckFailure> MiseAdapter::planUse(std::string_view misePath,
                                                                std::string_view project,
                                                                std::string_view tool,
                                                                std::string_view version) const {
  const std::string T(tool), V(version), P(project);
  if (!isValidTool(T) || !isValidVersion(V)) {
    return std::unexpected(CheckFailure{"\u201c" + T + "@" + V +
                                        "\u201d is not a tool and version that mise can be "
                                        "asked to use. Check the project's version files."});
  }
  // The plan always targets the folder's own mise.toml: "/work/app" gives "/work/app/mise.toml",
  // which is also the subject's location read by the verifier.
  const std::string F = P + "/mise.toml";

  Command command;
  command.executable = std::string(misePath);
  // Tool and version travel as a single "tool@version" argument, and --path fixes which file mise
  // writes.
  command.arguments = {"use", "--path", F, T + "@" + V};
  command.workingDirectory = P;
  // 900 s leaves room for mise to download the version before the command counts as failed.
  command.timeout = 900;
  command.maxOutputBytes = 256'000;

  OperationPlan plan;
  plan.kind = OperationPlan::Kind::switchRuntime;
  plan.title = "Use " + T + " " + V + " in this project";
  plan.managerName = "mise";
  plan.scope = "Project " + lastPathComponent(P);
  plan.target = P;
  plan.steps.push_back(PlanStep::command(
      std::move(command), "Writes the project's mise.toml and installs the version if needed."));
  plan.effects = {
      "Sets " + T + " = \"" + V + "\" in " + F + ".",
      "Only this directory tree is affected. Other projects keep their own configuration and "
      "the global default.",
      "mise downloads " + T + " " + V + " if it is not installed yet."};
  plan.requiresNetwork = true;
  plan.isMajorChange = false;
  // The subject's location is the file, not the folder, so declared reads exactly the file the
  // command writes.
  plan.subject = PlanSubject{std::string(managerID), T, F, V, {}};
  plan.fingerprint = readFingerprint(plan.subject);
  // Falls back to the system clock when no clock was given.
  plan.createdAt = clock ? clock->now() : std::chrono::system_clock::now();
  return plan;
}

std::optional<std::string> MiseAdapter::declared(std::string_view tool, std::string_view file) {
  // Bounded, regular files only: a FIFO or a link loop in a project folder reads as nothing.
  const auto text = readConfigText(std::string(file));
  if (!text) return std::nullopt;
  const auto tools = ProjectFiles::parseMiseTools(*text);
  const auto found = tools.find(std::string(tool));
  if (found == tools.end()) return std::nullopt;
  return found->second;
}

Fingerprint MiseAdapter::readFingerprint(const PlanSubject& subject) {
  Fingerprint fingerprint;
  fingerprint["installed"] = declared(subject.name, subject.location).value_or("absent");
  // The version the plan selects, so that a second run of a plan already in place ends as
  // "Already at" rather than as a changed target.
  if (subject.expectedVersion) fingerprint["candidate"] = *subject.expectedVersion;
  return fingerprint;
}

Verification MiseAdapter::readVerification(const PlanSubject& subject) {
  const std::string& T = subject.name;
  const auto D = declared(T, subject.location);
  if (!D) return {"absent", false, "mise.toml declares nothing for " + T + "."};
  // With no expected version, any declaration counts as success; otherwise it must equal the
  // expected text exactly, so "22" and "22.0.0" differ.
  if (!subject.expectedVersion || *subject.expectedVersion == *D) {
    return {*D, true, "mise.toml now selects " + T + " " + *D + "."};
  }
  // Reports what the file declares instead, so the mismatch is visible to the caller.
  return {*D, false, "mise.toml declares " + *D + " for " + T + "."};
}

Fingerprint MiseAdapter::fingerprint(const PlanSubject& subject) {
  return readFingerprint(subject);
}

Verification MiseAdapter::verify(const PlanSubject& subject) { return readVerification(subject); }

}  // namespace benchloft
