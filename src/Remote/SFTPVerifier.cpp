/*
 * Checks, by listing remote folders, what an SFTP plan step has changed on the server. decode
 * reads the server and the action back out of the plan subject's extra JSON fields, and
 * remotePaths turns the action into the remote paths it touches. states lists each distinct parent
 * folder once through client_ and looks up each path's name in it. fingerprint and verify then
 * word those states per action kind: fingerprint as key and value lines, verify as an observed
 * summary with a pass or fail verdict. Each of the two redoes the whole decode-and-list path, so
 * each call costs one listing per distinct parent folder.
 */
#include <set>

#include "Inventory/MachineWording.h"
#include "Remote/SFTPClient.h"

namespace benchloft {

namespace {

// Separator placed between a location and a name in fingerprint keys, such as the word "server"
// and then "index.html".
constexpr std::string_view kDot = " \xC2\xB7 ";

// Merges several lambdas into one visitor, so std::visit over an SFTPAction picks the lambda for
// its alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A path missing from the map and a path mapped to nothing both read "not on the server";
// otherwise the entry gives its one-line state.
std::string stateOf(const std::string& path, const SFTPVerifier::States& states) {
  auto it = states.find(path);
  if (it == states.end() || !it->second) return "not on the server";
  return it->second->state();
}

// Errors such as a missing path or a denied permission become false, so callers fall through to
// the file-size route.
bool isLocalFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Counts the paths found in their folder's listing; three upload targets with one listed give 1,
// shown as "1 of 3".
size_t present(const std::vector<std::string>& paths, const SFTPVerifier::States& states) {
  size_t count = 0;
  for (const auto& path : paths) {
    auto it = states.find(path);
    if (it != states.end() && it->second) ++count;
  }
  return count;
}

}  // namespace

// Both extra fields must exist and both must decode; any missing or malformed one gives nothing,
// which fingerprint reports as unknown and verify as a plan that could not be read back.
std::optional<SFTPVerifier::Decoded> SFTPVerifier::decode(const PlanSubject& subject) {
  auto server = subject.extra.find("server");
  auto action = subject.extra.find("action");
  if (server == subject.extra.end() || action == subject.extra.end()) return std::nullopt;
  auto decodedServer = decodeJson<SFTPServer>(std::string_view(server->second));
  if (!decodedServer) return std::nullopt;
  auto decodedAction = decodeJson<SFTPAction>(std::string_view(action->second));
  if (!decodedAction) return std::nullopt;
  return Decoded{std::move(*decodedServer), std::move(*decodedAction)};
}

// Order matters: for an upload, element i is the remote target of upload.locals[i], and
// fingerprint and verify index both vectors with the same i. For a rename the source comes first,
// then the target.
std::vector<std::string> SFTPVerifier::remotePaths(const SFTPAction& action) {
  return std::visit(
      Overloaded{
          [](const SFTPAction::Upload& upload) {
            std::vector<std::string> out;
            for (const auto& local : upload.locals)
              out.push_back(SFTPPath::join(upload.directory, SFTPPath::localName(local)));
            return out;
          },
          [](const SFTPAction::Delete& remove) { return remove.paths; },
          [](const SFTPAction::Rename& rename) {
            return std::vector<std::string>{rename.from, rename.to};
          },
          [](const SFTPAction::MakeDirectory& make) { return std::vector<std::string>{make.path}; },
      },
      action.value);
}

// Works in two passes: first each distinct parent folder is listed once, then each path's name is
// looked up in its parent's listing. One failed listing fails the whole result, so callers never
// see a partial map. Every input path gets a key, mapped to nothing when it is absent.
std::optional<SFTPVerifier::States> SFTPVerifier::states(
    const SFTPServer& server, const std::vector<std::string>& paths) const {
  std::map<std::string, RemoteListing> listings;
  for (const auto& path : paths) {
    const std::string parent = SFTPPath::parent(path);
    // Paths sharing a folder, such as a delete of /a/x and /a/y, cost a single listing.
    if (listings.contains(parent)) continue;
    auto listing = client_.list(server, parent);
    if (!listing) return std::nullopt;
    listings.emplace(parent, std::move(*listing));
  }
  States out;
  for (const auto& path : paths) {
    // at() cannot throw here, because the first pass stored a listing for every parent.
    const auto& listing = listings.at(SFTPPath::parent(path));
    const std::string name = SFTPPath::name(path);
    std::optional<RemoteEntry> found;
    for (const auto& entry : listing.entries) {
      // Names are compared after NFC normalisation, so a name the server lists in decomposed form
      // still matches; the first match wins.
      if (SFTPPath::sameName(entry.name, name)) {
        found = entry;
        break;
      }
    }
    out[path] = std::move(found);
  }
  return out;
}

// Every action kind writes an "installed" line; the other keys depend on the kind. A decode
// failure and a listing failure give a single "installed" line that says which of the two
// happened.
Fingerprint SFTPVerifier::fingerprint(const PlanSubject& subject) {
  auto decoded = decode(subject);
  if (!decoded) return {{"installed", "unknown"}};
  const auto paths = remotePaths(decoded->action);
  auto states = this->states(decoded->server, paths);
  if (!states) return {{"installed", "unknown: the server could not be read"}};
  Fingerprint out;
  const std::string total = std::to_string(paths.size());
  const std::string found = std::to_string(present(paths, *states));
  std::visit(Overloaded{
                 [&](const SFTPAction::Upload& upload) {
                   // Each upload item gets two keys: its remote state under a server key, and its
                   // local state under a key named after this machine. A change on either side
                   // therefore changes the fingerprint.
                   for (size_t i = 0; i < paths.size(); ++i) {
                     const std::string name = SFTPPath::name(paths[i]);
                     out["server" + std::string(kDot) + name] = stateOf(paths[i], *states);
                     std::string local;
                     // The folder test comes first because stat's size of a folder is not the size
                     // of its content; a local item that can be neither read as a folder nor
                     // measured reads "missing".
                     if (isLocalFolder(upload.locals[i])) {
                       local = "folder";
                     } else if (auto size = SFTPClient::localSize(upload.locals[i])) {
                       local = std::to_string(*size) + " bytes";
                     } else {
                       local = "missing";
                     }
                     out[MachineWording::current().thisMachine() + std::string(kDot) + name] =
                         local;
                   }
                   // With two of three targets listed this reads "2 of 3 already on the server".
                   out["installed"] = found + " of " + total + " already on the server";
                 },
                 [&](const SFTPAction::Delete&) {
                   for (const auto& path : paths)
                     out[SFTPPath::name(path)] = stateOf(path, *states);
                   out["installed"] = found + " of " + total + " on the server";
                 },
                 [&](const SFTPAction::Rename& rename) {
                   // The source's state goes under "installed" and the target's under "new name".
                   out["installed"] = stateOf(rename.from, *states);
                   out["new name"] = stateOf(rename.to, *states);
                 },
                 [&](const SFTPAction::MakeDirectory& make) {
                   out["installed"] = stateOf(make.path, *states);
                 },
             },
             decoded->action.value);
  return out;
}

// Lists the server again after the command and judges whether the action took effect. The result
// holds the observed summary, which is empty when the plan or the server cannot be read, together
// with the verdict and a sentence for the user.
Verification SFTPVerifier::verify(const PlanSubject& subject) {
  auto decoded = decode(subject);
  if (!decoded) return {std::nullopt, false, "The plan could not be read back."};
  const auto paths = remotePaths(decoded->action);
  auto states = this->states(decoded->server, paths);
  if (!states)
    return {std::nullopt, false,
            "The server could not be read after the command, so the result is unknown."};
  const std::string total = std::to_string(paths.size());
  const std::string found = std::to_string(present(paths, *states));
  return std::visit(
      Overloaded{
          [&](const SFTPAction::Upload& upload) -> Verification {
            std::vector<std::string> problems;
            // Each item is checked for presence, then for not being a link, then for its size if
            // it is a file; every failure is collected, so one message names all of them.
            for (size_t i = 0; i < paths.size(); ++i) {
              const std::string name = SFTPPath::name(paths[i]);
              const auto& entry = states->at(paths[i]);
              if (!entry) {
                problems.push_back(name + " is not on the server");
                continue;
              }
              // A link is never taken for the item: its size and kind are the link's own.
              if (entry->kind == RemoteEntry::Kind::link) {
                problems.push_back(name + " is a link on the server, not the uploaded item");
                continue;
              }
              // A local folder passes on presence alone; its contents are not compared.
              if (isLocalFolder(upload.locals[i])) continue;
              auto size = SFTPClient::localSize(upload.locals[i]);
              // A local file that can no longer be measured is not held against the upload; only a
              // known size that differs counts. For example, 1200 bytes remote and 1024 local give
              // "x has 1200 bytes on the server and 1024 here".
              if (size && *size != entry->size)
                problems.push_back(name + " has " + std::to_string(entry->size) +
                                   " bytes on the server and " + std::to_string(*size) + " here");
            }
            const std::string observed = found + " of " + total + " already on the server";
            if (problems.empty())
              return {observed, true,
                      "Every item is on the server and each file has the same size as on " +
                          MachineWording::current().thisMachine() + "."};
            std::string message;
            // The problems are joined with "; " and a period is added after the last.
            for (size_t i = 0; i < problems.size(); ++i) message += (i ? "; " : "") + problems[i];
            return {observed, false, message + "."};
          },
          [&](const SFTPAction::Delete&) -> Verification {
            // Success means no target is still listed; the observed count is of the remaining
            // items, for example "1 of 3 on the server".
            std::vector<std::string> remaining;
            for (const auto& path : paths)
              if (states->at(path)) remaining.push_back(SFTPPath::name(path));
            const std::string observed =
                std::to_string(remaining.size()) + " of " + total + " on the server";
            if (remaining.empty())
              return {observed, true, "None of the items is listed on the server any more."};
            std::string names;
            for (size_t i = 0; i < remaining.size(); ++i) names += (i ? ", " : "") + remaining[i];
            return {observed, false, "Still on the server: " + names + "."};
          },
          [&](const SFTPAction::Rename& rename) -> Verification {
            const auto& old = states->at(rename.from);
            const auto& renamed = states->at(rename.to);
            const std::string observed = stateOf(rename.to, *states);
            // Only the old name gone with the new name listed passes; every other combination is
            // described by both halves, so both present reads "still there" and "listed".
            if (!old && renamed)
              return {observed, true,
                      SFTPPath::name(rename.to) + " is listed and " + SFTPPath::name(rename.from) +
                          " is gone."};
            return {observed, false,
                    std::string("The old name is ") + (old ? "still there" : "gone") +
                        " and the new name is " + (renamed ? "listed" : "not listed") + "."};
          },
          [&](const SFTPAction::MakeDirectory& make) -> Verification {
            const auto& entry = states->at(make.path);
            const std::string observed = stateOf(make.path, *states);
            // An entry of another kind at the path, such as a file or a link, fails even though
            // something is listed there.
            if (entry && entry->kind == RemoteEntry::Kind::directory)
              return {observed, true, "The folder is listed on the server."};
            return {observed, false, "The folder is not listed on the server."};
          },
      },
      decoded->action.value);
}

}  // namespace benchloft
