#include "Inventory/DpkgRecords.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "Core/Files.h"

namespace benchloft {

namespace fs = std::filesystem;

namespace {

uint64_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }

bool isArchitecture(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// The lines of a text, without the line feeds; a last line without one counts too.
template <typename Each>
void forEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) {
    const auto feed = text.find('\n');
    each(text.substr(0, feed));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
}

// A diversion names the diverting package without its architecture; its list may carry one.
std::string_view withoutArchitecture(std::string_view package) {
  return package.substr(0, package.find(':'));
}

bool isListedPath(std::string_view line) {
  return !line.empty() && line.front() == '/' && line.size() <= DpkgRecords::kMaxPathBytes;
}

}  // namespace

bool DpkgRecords::isPackageName(std::string_view name) {
  const auto colon = name.find(':');
  const std::string_view package = name.substr(0, colon);
  if (package.empty()) return false;
  for (std::size_t i = 0; i < package.size(); ++i) {
    const char c = package[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (i == 0 || (c != '+' && c != '-' && c != '.'))) return false;
  }
  return colon == std::string_view::npos || isArchitecture(name.substr(colon + 1));
}

std::vector<std::string> DpkgRecords::mergedUsrFolders(const std::string& root) {
  std::vector<std::string> merged;
  for (const char* folder : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    char top[PATH_MAX], usr[PATH_MAX];
    const std::string topPath = root + folder, usrPath = root + "/usr" + folder;
    if (::realpath(topPath.c_str(), top) == nullptr) continue;
    if (::realpath(usrPath.c_str(), usr) == nullptr) continue;
    if (std::string_view(top) == std::string_view(usr)) merged.emplace_back(folder);
  }
  return merged;
}

DpkgRecords DpkgRecords::read(const std::string& database, std::vector<std::string> usrAliases) {
  DpkgRecords records;
  records.usrAliases_ = std::move(usrAliases);

  // The names first, sorted, so that the packages' indices follow their names whatever order
  // the folder lists them in.
  const std::string info = database + "/info";
  std::error_code error;
  std::size_t seen = 0;
  for (fs::directory_iterator it(info, error), end; !error && it != end; it.increment(error)) {
    if (++seen > kMaxFolderEntries) {
      records.complete_ = false;
      break;
    }
    std::string name = it->path().filename().string();
    if (!name.ends_with(".list")) continue;
    name.resize(name.size() - 5);
    if (isPackageName(name)) records.packages_.push_back(std::move(name));
  }
  if (error) records.complete_ = false;
  std::sort(records.packages_.begin(), records.packages_.end());

  // A few threads read the lists, each a contiguous run of packages, and sort what they read;
  // the runs are merged after. Reading a thousand small files is mostly the kernel's work,
  // which several threads share out: four take a third of the time of one.
  struct Run {
    std::vector<uint64_t> files;
    bool complete = true;
  };
  const std::size_t count = records.packages_.size();
  const std::size_t readers = std::clamp<std::size_t>(
      std::thread::hardware_concurrency(), 1, std::clamp<std::size_t>(count, 1, kMaxReaders));
  std::vector<Run> runs(readers);
  std::atomic<std::size_t> totalBytes{0}, totalPaths{0};
  const auto readRun = [&](std::size_t r) {
    Run& run = runs[r];
    for (std::size_t index = count * r / readers; index < count * (r + 1) / readers; ++index) {
      // Each list is read whole and dropped before the next: only its hashes stay.
      auto read = readWholeFile(info + "/" + records.packages_[index] + ".list", kMaxListBytes);
      if (read.status != BoundedRead::Status::ok ||
          totalBytes.fetch_add(read.bytes.size()) + read.bytes.size() > kMaxTotalBytes) {
        run.complete = false;
        continue;
      }
      const std::size_t before = run.files.size();
      forEachLine(read.bytes, [&](std::string_view line) {
        if (isListedPath(line)) run.files.push_back((hashOf(line) & ~kPackageMask) | index);
      });
      const std::size_t added = run.files.size() - before;
      if (totalPaths.fetch_add(added) + added > kMaxPaths) {
        run.files.resize(before);
        run.complete = false;
      }
    }
    std::sort(run.files.begin(), run.files.end());
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t r = 1; r < readers; ++r) {
      try {
        threads.emplace_back(readRun, r);
      } catch (const std::system_error&) {
        readRun(r);  // no thread to be had: this one reads that run too
      }
    }
    readRun(0);
  }  // joined here
  for (auto& run : runs) {
    const auto middle = static_cast<std::ptrdiff_t>(records.files_.size());
    records.files_.insert(records.files_.end(), run.files.begin(), run.files.end());
    std::inplace_merge(records.files_.begin(), records.files_.begin() + middle,
                       records.files_.end());
    records.complete_ = records.complete_ && run.complete;
  }

  // Three lines per diversion: the diverted path, where it went, and who diverted it.
  auto diversions = readWholeFile(database + "/diversions", kMaxDiversionsBytes);
  if (diversions.status == BoundedRead::Status::ok) {
    std::vector<std::string_view> lines;
    forEachLine(diversions.bytes, [&](std::string_view line) { lines.push_back(line); });
    for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
      const std::string_view from = lines[i], to = lines[i + 1], by = lines[i + 2];
      if (!isListedPath(from) || !isListedPath(to) || (by != ":" && !isPackageName(by))) {
        records.complete_ = false;
        continue;
      }
      records.diversions_.push_back({std::string(from), std::string(to), std::string(by)});
    }
  } else if (!diversions.isMissing()) {
    records.complete_ = false;
  }
  return records;
}

std::vector<std::string> DpkgRecords::spellings(std::string_view path) const {
  std::vector<std::string> result{std::string(path)};
  for (const auto& alias : usrAliases_) {
    const std::string underUsr = "/usr" + alias;
    if (path.starts_with(underUsr + "/")) {
      result.push_back(alias + std::string(path.substr(underUsr.size())));
    } else if (path.starts_with(alias + "/")) {
      result.push_back("/usr" + std::string(path));
    }
  }
  return result;
}

bool DpkgRecords::lists(uint64_t package, std::string_view path) const {
  return std::binary_search(files_.begin(), files_.end(), (hashOf(path) & ~kPackageMask) | package);
}

std::optional<DpkgRecords::Owner> DpkgRecords::firstListing(std::string_view path,
                                                            std::string_view except) const {
  std::optional<Owner> best;
  std::optional<uint64_t> bestIndex;
  for (const auto& spelling : spellings(path)) {
    const uint64_t key = hashOf(spelling) & ~kPackageMask;
    for (auto it = std::lower_bound(files_.begin(), files_.end(), key);
         it != files_.end() && (*it & ~kPackageMask) == key; ++it) {
      const uint64_t index = *it & kPackageMask;
      if (withoutArchitecture(packages_[index]) == except) continue;
      if (!bestIndex || index < *bestIndex) {
        bestIndex = index;
        best = Owner{packages_[index], spelling, std::nullopt};
      }
      break;
    }
  }
  return best;
}

std::optional<DpkgRecords::Owner> DpkgRecords::ownerOf(std::string_view path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const auto names = spellings(path);
  const auto isThisPath = [&](const std::string& other) {
    return std::find(names.begin(), names.end(), other) != names.end();
  };
  // The file at a diversion's new name is the one the other packages shipped under the old name.
  for (const auto& diversion : diversions_) {
    if (!isThisPath(diversion.to)) continue;
    auto owner = firstListing(diversion.from, diversion.by);
    if (owner) owner->divertedBy = diversion.by;
    return owner;
  }
  // The file at the old name is the diverting package's own, or the administrator's.
  for (const auto& diversion : diversions_) {
    if (!isThisPath(diversion.from)) continue;
    if (diversion.by == ":") return std::nullopt;
    for (uint64_t index = 0; index < packages_.size(); ++index) {
      if (withoutArchitecture(packages_[index]) != diversion.by) continue;
      for (const auto& spelling : spellings(diversion.from)) {
        if (lists(index, spelling)) return Owner{packages_[index], spelling, std::nullopt};
      }
    }
    return std::nullopt;
  }
  return firstListing(path);
}

}  // namespace benchloft
