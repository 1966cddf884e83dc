/*
 * Keeps the list of inspected projects and runs the environment doctor. Each inspection goes
 * through inspectInTurn, which chains it after the previous one in projectsInTurn_. Reports
 * therefore publish in the order they were asked for, even though folders are read on the model's
 * workers from copied inputs. publishProject puts a report first in both the project list and the
 * recent-projects setting, and forgetProject removes it from both. runDoctor first refreshes the
 * inventory, then examines copies of the snapshot, terminal snapshot and projects off the GUI
 * thread.
 */
#include <QPointer>
#include <filesystem>

#include "App/AppModel.h"
#include "App/AppModelWork.h"

namespace benchloft {

using namespace appmodel;

namespace {

// The folder with every symbolic link in it resolved; the path as given when it cannot be.
std::string resolvedFolder(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  // canonical fails for a missing or unreadable path; the fallback only tidies the text without
  // touching the disk, so "a/./b/../c" becomes "a/c".
  if (error) return std::filesystem::path(path).lexically_normal().string();
  return resolved.string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Projects and doctor

QFuture<void> AppModel::inspectInTurn(std::function<QFuture<void>()> inspection) {
  // Each call replaces projectsInTurn_ with a future chained after the previous one, so the next
  // inspection waits for this one, its publishing included.
  projectsInTurn_ = after(this, projectsInTurn_, std::move(inspection));
  return projectsInTurn_;
}

QFuture<void> AppModel::inspectProject(const std::string& path, bool select) {
  // Checked here and again when the turn comes, because the snapshot may be gone by then; an
  // inspection without one publishes nothing.
  if (!snapshot_) return ready();
  return inspectInTurn([this, path, select]() -> QFuture<void> {
    if (!snapshot_) return ready();
    // A project's files are outside input: resolving and reading them happens off the window's
    // thread, so one hostile or slow folder never holds it up. Only the part of the inventory an
    // inspection reads is copied here, not thousands of installations.
    auto inspected = background([inspector = services_.inspector, path,
                                 snapshot = ProjectInspector::consultedPart(*snapshot_),
                                 now = services_.clock->now()](std::stop_token) {
      return inspector.inspect(resolvedFolder(path), snapshot, now);
    });
    // Runs back on the GUI thread once the worker is done; select decides whether the screen moves
    // to the project.
    return after(this, inspected, [this, select](ProjectReport report) {
      publishProject(std::move(report), select);
    });
  });
}

QFuture<void> AppModel::reinspectProjects() {
  return inspectInTurn([this]() -> QFuture<void> {
    // Paths are taken when this turn comes, not when it was asked for, so projects published by
    // earlier turns are included.
    if (!snapshot_ || projects_.empty()) return ready();
    std::vector<std::string> paths;
    for (const auto& report : projects_) paths.push_back(report.path);
    auto inspected = background([inspector = services_.inspector, paths = std::move(paths),
                                 snapshot = ProjectInspector::consultedPart(*snapshot_),
                                 now = services_.clock->now()](std::stop_token stop) {
      std::vector<ProjectReport> reports;
      for (const auto& path : paths) {
        // A stop ends the loop early; the projects not reached keep their old reports in the merge
        // below.
        if (stop.stop_requested()) break;
        reports.push_back(inspector.inspect(path, snapshot, now));
      }
      return reports;
    });
    return after(this, inspected, [this](std::vector<ProjectReport> fresh) {
      // A project forgotten meanwhile stays forgotten.
      auto projects = projects_;
      // Only entries still in projects_ are updated, in their current order; fresh reports for
      // paths no longer listed are dropped.
      for (auto& entry : projects) {
        auto found = std::find_if(fresh.begin(), fresh.end(),
                                  [&](const ProjectReport& r) { return r.path == entry.path; });
        if (found != fresh.end()) entry = std::move(*found);
      }
      setProjects(std::move(projects));
    });
  });
}

void AppModel::publishProject(ProjectReport report, bool select) {
  const std::string resolved = report.path;
  auto projects = projects_;
  // Removing any entry with the same path first keeps one report per path, with the newest at the
  // front.
  std::erase_if(projects, [&](const ProjectReport& entry) { return entry.path == resolved; });
  projects.insert(projects.begin(), std::move(report));
  setProjects(std::move(projects));

  AppSettings settings = settings_;
  // Example: recent [a, b, c] and a report for b give [b, a, c]; a new path d goes first, and past
  // kRecentProjectLimit entries the oldest ones are cut off.
  std::erase(settings.recentProjects, resolved);
  settings.recentProjects.insert(settings.recentProjects.begin(), resolved);
  if (settings.recentProjects.size() > AppSettings::kRecentProjectLimit) {
    settings.recentProjects.resize(AppSettings::kRecentProjectLimit);
  }
  setSettings(std::move(settings));

  if (select) {
    setSelectedProject(resolved);
    setSection(AppSection::projects);
  }
}

void AppModel::forgetProject(const std::string& path) {
  auto projects = projects_;
  std::erase_if(projects, [&](const ProjectReport& entry) { return entry.path == path; });
  setProjects(std::move(projects));
  AppSettings settings = settings_;
  std::erase(settings.recentProjects, path);
  setSettings(std::move(settings));
  // Paths must match exactly, so callers pass the stored path; the selection is dropped only when
  // it pointed at this project.
  if (selectedProject_ == path) setSelectedProject(std::nullopt);
}

void AppModel::chooseProjectFolder() {
  // The picker answers later, possibly after the model is destroyed; the QPointer turns that late
  // answer into a no-op.
  QPointer<AppModel> self(this);
  auto chosen = [self](std::optional<std::string> folder) {
    // A cancelled or empty choice is ignored; a chosen folder is inspected and selected.
    if (self && folder && !folder->empty()) self->inspectProject(*folder, true);
  };
  const std::string message =
      "Choose a repository. Benchloft reads its declaration files and runs nothing inside it.";
  // The frame supplies the picker; a model without one (a headless host) cannot ask.
  if (dependencies_.chooseFolder) dependencies_.chooseFolder(message, "Inspect", chosen);
}

QFuture<void> AppModel::runDoctor() {
  // The doctor waits for an inventory refresh first; when a scan is already running,
  // refreshInventory starts none and returns at once, so the snapshot already published is
  // examined.
  return after(this, refreshInventory(), [this]() -> QFuture<void> {
    if (!snapshot_) return ready();
    auto examined =
        background([doctor = services_.doctor, snapshot = *snapshot_, terminal = terminalSnapshot_,
                    projects = projects_, now = services_.clock->now()](std::stop_token) {
          return doctor.examine(snapshot, terminal, projects, now);
        });
    return after(this, examined, [this](DoctorReport report) {
      // The report being replaced becomes doctorPrevious; on the first run there is none, and
      // doctorPrevious stays as it was.
      if (doctorReport_) setDoctorPrevious(doctorReport_);
      setDoctorReport(report);
      save(report, kDoctorDocument);
    });
  });
}

}  // namespace benchloft
