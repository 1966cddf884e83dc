/*
 * Builds the plans for remote changes: upload, delete, rename and new folder. Each plan method
 * first checks the names and paths, usually lists the server folder through list() to compare it
 * with what is there, and writes one sftp batch line per change with escaped paths. makePlan then
 * stores the server and action as JSON in the subject, adds a step that writes the batch file and
 * a step that runs sftp on it, and takes the fingerprint. Back in the plan method, the title,
 * target, effects and warnings are filled in. A refusal returns as a CheckFailure through refuse.
 */
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "Remote/SFTPClient.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

// plural(1, "item") gives "1 item", while plural(0, "item") and plural(3, "item") give "0 items"
// and "3 items".
std::string plural(size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// An unnamed server is shown by its address, such as "deploy@host1:2222".
std::string label(const SFTPServer& server) {
  return server.name.empty() ? server.address() : server.name;
}

// Powers of 1000 with the unit, as the platform's file-size text reads ("999 bytes", "2 KB",
// "1.5 MB").
std::string fileSize(std::int64_t bytes) {
  // Below 1000 the count is exact. Larger values are divided by 1000 until they drop under 1000;
  // e.g. 1500000 becomes 1500 (KB), then 1.5 (MB).
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = -1;
  // unit stops at 5 (EB), which covers the largest int64 value (about 9.2 EB).
  while (value >= 1000 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  // KB gets no decimals, MB one, and GB and above two; e.g. 2000 bytes prints "2" and so "2 KB".
  const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Zeros are trimmed only after a decimal point, so "100 KB" keeps its zeros while "2.50" becomes
  // "2.5" and "3.00" becomes "3".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + " " + units[unit];
}

// Lets a plan method return the refusal directly as its std::expected result.
std::unexpected<CheckFailure> refuse(std::string message) {
  return std::unexpected(CheckFailure{std::move(message)});
}

// A name as a sentence quotes it: a control or format character in it is shown escaped.
std::string shown(std::string_view name) { return escapeControlCharacters(name); }

// The refusal for a path that cannot go into a batch line, its item's name in front.
std::optional<std::string> problemFor(std::string_view name, std::string_view path) {
  // problemInPath flags control or format characters and octal escape sequences; the item's name
  // is shown escaped in front of the message.
  if (auto problem = SFTPPath::problemInPath(path)) return shown(name) + ": " + *problem;
  return std::nullopt;
}

// Compares with sameName, so a name in another Unicode normalization form still matches. The
// pointer points into the listing and is valid only while that listing lives.
const RemoteEntry* findEntry(const RemoteListing& listing, std::string_view name) {
  for (const auto& entry : listing.entries)
    if (SFTPPath::sameName(entry.name, name)) return &entry;
  return nullptr;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool existsFollowingLinks(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// The name depends on the action: the target folder of an upload, the deleted paths joined by ",
// ", the source of a rename, or the new folder's path.
PlanSubject SFTPClient::subject(const SFTPServer& server, const SFTPAction& action) {
  PlanSubject subject;
  subject.managerID = "sftp";
  subject.location = server.address();
  if (const auto* upload = std::get_if<SFTPAction::Upload>(&action.value)) {
    subject.name = upload->directory;
  } else if (const auto* remove = std::get_if<SFTPAction::Delete>(&action.value)) {
    for (size_t i = 0; i < remove->paths.size(); ++i)
      subject.name += (i ? ", " : "") + remove->paths[i];
  } else if (const auto* rename = std::get_if<SFTPAction::Rename>(&action.value)) {
    subject.name = rename->from;
  } else if (const auto* make = std::get_if<SFTPAction::MakeDirectory>(&action.value)) {
    subject.name = make->path;
  }
  // A value Json cannot encode becomes an empty string instead of an exception; makePlan refuses a
  // plan whose extra text is empty.
  auto encode = [](const auto& value) -> std::string {
    try {
      return compactJson(Json(value));
    } catch (const Json::exception&) {
      return {};
    }
  };
  subject.extra["server"] = encode(server);
  subject.extra["action"] = encode(action);
  return subject;
}

std::expected<OperationPlan, CheckFailure> SFTPClient::makePlan(
    const SFTPServer& server, OperationPlan::Kind kind, const SFTPAction& action,
    const std::vector<std::string>& lines, double timeout) const {
  OperationPlan plan;
  plan.kind = kind;
  plan.managerName = "SFTP (OpenSSH)";
  plan.scope = "Remote server " + server.address();
  plan.requiresNetwork = true;
  plan.isMajorChange = false;
  plan.subject = subject(server, action);
  // The verifier reads the plan back from this JSON; a path that is not valid UTF-8 cannot be
  // carried in it, and a plan its verifier cannot read must not be offered.
  if (plan.subject.extra["server"].empty() || plan.subject.extra["action"].empty())
    return refuse("Names that are not valid UTF-8 text are not supported.");
  // The write step comes before the command step, so the batch file exists by the time sftp reads
  // it. Each line ends with a newline, the last one included.
  const std::string batch = newBatchPath();
  std::string contents;
  for (const auto& line : lines) contents += line + "\n";
  plan.steps.push_back(
      PlanStep::writeFile(batch, contents, "The sftp commands, one per line, in a private file."));
  std::string note = "The server's key is checked before anything is sent.";
  if (server.needsSecret())
    note += " The password is handed to sftp by a helper and is never written to a file or a log.";
  // The timeout is the caller's: 3600 for uploads and 120 for the other plans. kOutputCap bounds
  // how much output is kept.
  plan.steps.push_back(PlanStep::command(command(server, batch, timeout, kOutputCap), note));
  // The fingerprint is taken from the subject alone, so the title, effects and warnings that
  // callers set afterwards do not change it.
  plan.fingerprint = SFTPVerifier(*this).fingerprint(plan.subject);
  plan.createdAt = std::chrono::system_clock::now();
  return plan;
}

// Works in two passes. The first pass checks every local path and makes it absolute, and any
// failure refuses the whole upload. The second pass compares each item with one listing of the
// target folder. `expected` maps a name to the state text (RemoteEntry::state) the user saw when
// it was opened.
std::expected<OperationPlan, CheckFailure> SFTPClient::planUpload(
    const SFTPServer& server, const std::vector<std::string>& locals, const std::string& directory,
    const std::map<std::string, std::string>& expected) const {
  std::vector<std::string> kept;
  for (const auto& local : locals) {
    // A folder written with a trailing slash ("site/") is uploaded under its own name.
    const std::string name = SFTPPath::localName(local);
    if (!existsFollowingLinks(local))
      return refuse(shown(name) + " no longer exists on " +
                    MachineWording::current().thisMachine() + ".");
    if (SFTPPath::hasControlCharacter(local))
      return refuse(shown(name) + ": " + std::string(SFTPPath::kControlMessage));
    if (auto problem = SFTPPath::problemInName(name))
      return refuse((name.empty() ? shown(local) : shown(name)) + ": " + *problem);
    // sftp reads a path that does not start with "/" after "put" as an option when it begins
    // with "-"; an absolute path never does.
    std::error_code error;
    // If fs::absolute fails, the path is kept as it was given.
    std::string absolute = fs::absolute(local, error).string();
    if (error) absolute = local;
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    kept.push_back(std::move(absolute));
  }
  // Every local item is either kept or refuses the plan, so kept is empty only when no items were
  // passed.
  if (kept.empty()) return refuse("Nothing to upload.");
  // A listing that fails refuses the plan, so it is never taken to mean an empty folder.
  auto listing = list(server, directory);
  if (!listing) return refuse(listing.error().message());

  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::int64_t total = 0;
  bool anyFolder = false;
  for (const auto& local : kept) {
    const std::string name = SFTPPath::localName(local);
    const bool isFolder = fs::is_directory(local);
    anyFolder = anyFolder || isFolder;
    // Folders add 0, and so does a file whose size cannot be read, so the total counts only
    // readable plain files.
    total += isFolder ? 0 : localSize(local).value_or(0);
    lines.push_back("put " + std::string(isFolder ? "-r " : "") + SFTPPath::escape(local) + " " +
                    SFTPPath::escape(SFTPPath::join(directory, name)));
    const RemoteEntry* entry = findEntry(*listing, name);
    auto expectedState = expected.find(name);
    // The link check comes before the other checks, so a link is refused whatever kind the local
    // item is.
    if (entry && entry->kind == RemoteEntry::Kind::link) {
      // sftp writes through a link: the upload would replace the file it points to, which may
      // lie outside the folder the plan names.
      return refuse(name +
                    " is a link on the server. Benchloft never writes through a link: delete or "
                    "rename the link first.");
    }
    if (!entry) {
      // A missing name is only warned about when the user had opened it; otherwise it is simply a
      // new item.
      if (expectedState != expected.end())
        warnings.push_back(
            name +
            " is no longer on the server: it was deleted or renamed after you opened "
            "it. Uploading creates it again.");
    } else if (entry->kind == RemoteEntry::Kind::directory) {
      if (!isFolder)
        return refuse(name +
                      " exists on the server as a folder and here it is a file. Rename one "
                      "of them first.");
      warnings.push_back(name +
                         " already exists on the server as a folder. Files inside with the same "
                         "names are replaced; the rest stay.");
    } else {
      if (isFolder)
        return refuse(name +
                      " exists on the server as a file and here it is a folder. Rename one "
                      "of them first.");
      warnings.push_back("Replaces " + name + " on the server (now " + entry->state() +
                         "). The old content cannot be recovered from Benchloft.");
      // The state is compared as text, e.g. "120 bytes · modified Mar 4 09:15", so a different
      // size or time counts as a change.
      if (expectedState != expected.end() && expectedState->second != entry->state())
        warnings.push_back(name + " changed on the server after you opened it (it was " +
                           expectedState->second + "). Uploading discards that change.");
    }
  }
  if (anyFolder)
    warnings.push_back(
        "For folders the check afterwards confirms the folder is on the server, not every file "
        "inside it.");

  // If the total is 0, as with folders only, the size is left out.
  const std::string sizePart = total == 0 ? "" : " (" + fileSize(total) + ")";
  auto made = makePlan(server, OperationPlan::Kind::remoteUpload,
                       SFTPAction{SFTPAction::Upload{kept, directory}}, lines, 3600);
  if (!made) return made;
  OperationPlan& plan = *made;
  plan.title = kept.size() == 1
                   ? "Upload " + SFTPPath::localName(kept.front()) + " to " + label(server)
                   : "Upload " + std::to_string(kept.size()) + " items to " + label(server);
  plan.target = directory;
  const std::string machine = MachineWording::current().thisMachine();
  plan.effects = {"Copies " + plural(kept.size(), "item") + sizePart + " from " + machine +
                      " into " + directory + " on " + server.address() + ".",
                  "Files on " + machine + " are not changed.",
                  "If the transfer stops halfway, a partial file can stay on the server. The check "
                  "afterwards compares sizes and says so."};
  plan.warnings = std::move(warnings);
  return made;
}

// Each selected entry becomes one "rm" line, or one "rmdir" line for a folder, with its absolute
// path. Links and other kinds get "rm". The first entry that fails a check refuses the whole plan.
std::expected<OperationPlan, CheckFailure> SFTPClient::planDelete(
    const SFTPServer& server, const std::vector<RemoteEntry>& entries,
    const std::string& directory) const {
  if (entries.empty()) return refuse("Select what to delete.");
  if (directory.empty() || directory.front() != '/')
    return refuse("Enter an absolute path such as /var/www.");
  std::vector<std::string> lines;
  std::vector<std::string> paths;
  for (const auto& entry : entries) {
    // A name that is "..", holds a slash or is empty would reach outside the listed folder; one
    // holding a control, format or escape sequence may name another file than the one shown.
    if (auto problem = SFTPPath::problemInName(entry.name)) {
      // A control character or escape sequence is reported with the escaped name; an empty name,
      // "." , ".." or a slash gets only the message.
      if (SFTPPath::problemInPath(entry.name)) return refuse(shown(entry.name) + ": " + *problem);
      return refuse(*problem);
    }
    const std::string path = SFTPPath::join(directory, entry.name);
    // The name has already passed, so this catches a control character or escape sequence in the
    // folder part of the path.
    if (auto problem = problemFor(entry.name, path)) return refuse(*problem);
    if (entry.kind == RemoteEntry::Kind::directory) {
      // A folder that cannot be listed is a failure here, never an empty folder.
      auto inside = list(server, path);
      if (!inside) return refuse(inside.error().message());
      // Contents are checked before truncation, so a cut listing that still shows entries reports
      // their count.
      if (!inside->entries.empty())
        return refuse("The folder " + entry.name + " contains " +
                      plural(inside->entries.size(), "item") +
                      ". Benchloft only deletes empty folders: delete what is inside first.");
      if (inside->truncated)
        return refuse("The folder " + entry.name +
                      " could not be listed completely. Benchloft only deletes empty folders.");
      lines.push_back("rmdir " + SFTPPath::escape(path));
    } else {
      lines.push_back("rm " + SFTPPath::escape(path));
    }
    paths.push_back(path);
  }
  auto made = makePlan(server, OperationPlan::Kind::remoteDelete,
                       SFTPAction{SFTPAction::Delete{paths}}, lines, 120);
  if (!made) return made;
  OperationPlan& plan = *made;
  plan.title = entries.size() == 1
                   ? "Delete " + entries.front().name + " from " + label(server)
                   : "Delete " + std::to_string(entries.size()) + " items from " + label(server);
  // The target holds one path per line.
  for (size_t i = 0; i < paths.size(); ++i) plan.target += (i ? "\n" : "") + paths[i];
  plan.effects = {"Removes " + plural(entries.size(), "item") + " from " + server.address() + "."};
  plan.warnings = {"SFTP has no trash: what is deleted cannot be brought back from Benchloft."};
  return made;
}

// The new name is checked first, then compared byte for byte with the old one, and then the old
// name and the source path are checked. The target path shares the same folder, so it needs no
// check of its own.
std::expected<OperationPlan, CheckFailure> SFTPClient::planRename(
    const SFTPServer& server, const RemoteEntry& entry, const std::string& directory,
    const std::string& newName) const {
  if (auto problem = SFTPPath::problemInName(newName)) return refuse(*problem);
  if (newName == entry.name) return refuse("That is already its name.");
  if (auto problem = SFTPPath::problemInName(entry.name)) return refuse(*problem);
  const std::string from = SFTPPath::join(directory, entry.name);
  const std::string to = SFTPPath::join(directory, newName);
  if (auto problem = SFTPPath::problemInPath(from)) return refuse(*problem);
  auto listing = list(server, directory);
  if (!listing) return refuse(listing.error().message());
  // sameName applies here too: a new name that differs from the current one only in Unicode
  // normalization finds the entry itself and is refused.
  if (findEntry(*listing, newName))
    return refuse(newName + " already exists in " + directory +
                  ". Nothing is replaced by a rename.");
  auto made =
      makePlan(server, OperationPlan::Kind::remoteRename, SFTPAction{SFTPAction::Rename{from, to}},
               {"rename " + SFTPPath::escape(from) + " " + SFTPPath::escape(to)}, 120);
  if (!made) return made;
  OperationPlan& plan = *made;
  plan.title = "Rename " + entry.name + " to " + newName + " on " + label(server);
  plan.target = from;
  plan.effects = {from + " becomes " + to + " on " + server.address() +
                  ". The content is not changed."};
  return made;
}

// Before planning, the name and the full path are checked, and the folder's listing must not
// already hold that name.
std::expected<OperationPlan, CheckFailure> SFTPClient::planMakeDirectory(
    const SFTPServer& server, const std::string& name, const std::string& directory) const {
  if (auto problem = SFTPPath::problemInName(name)) return refuse(*problem);
  const std::string path = SFTPPath::join(directory, name);
  if (auto problem = SFTPPath::problemInPath(path)) return refuse(*problem);
  auto listing = list(server, directory);
  if (!listing) return refuse(listing.error().message());
  if (findEntry(*listing, name)) return refuse(name + " already exists in " + directory + ".");
  auto made = makePlan(server, OperationPlan::Kind::remoteMakeDirectory,
                       SFTPAction{SFTPAction::MakeDirectory{path}},
                       {"mkdir " + SFTPPath::escape(path)}, 120);
  if (!made) return made;
  OperationPlan& plan = *made;
  plan.title = "Create the folder " + name + " on " + label(server);
  plan.target = path;
  plan.effects = {"Creates the empty folder " + path + " on " + server.address() + "."};
  return made;
}

}  // namespace benchloft
