/*
 * Drives a screenshot tour of the app, run only when BENCHLOFT_SNAPSHOT_DIR holds an absolute
 * folder and the model's layout is a sandbox. runIfRequested queues steps on a Script, which
 * starts each step only after the previous step's future completes, then deletes itself. The steps
 * create the folder and apply the theme, wait, check for updates, then show sections one at a
 * time. For each section, capture switches the model, waits, grabs the main window into a PNG, and
 * records the window's visible texts and object names in manifest.json. The last step waits for
 * saves and calls finish(0), which by default exits the application.
 */
#include "UI/Snapshots.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "Core/Json.h"
#include "Core/Store.h"
#include "UI/AppModel.h"
#include "UI/Continuation.h"
#include "UI/Screens.h"
#include "UI/Theme.h"

namespace benchloft::SnapshotTour {

namespace {

// Resolves after a real timer of `seconds`, truncated to whole milliseconds (1.5 becomes 1500);
// the timer's lambda holds the shared promise, which keeps it alive until it fires.
QFuture<void> realWait(double seconds) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), qApp, [promise] { promise->finish(); });
  return promise->future();
}

// An already finished future, so a step that does its work at once still fits the Step signature.
QFuture<void> done() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

// Runs asynchronous steps one after another on the GUI thread.
class Script final : public QObject {
 public:
  using Step = std::function<QFuture<void>()>;
  explicit Script(QObject* parent) : QObject(parent) {}
  void add(Step step) { steps_.push_back(std::move(step)); }
  void start() { next(0); }

 private:
  // Runs step i and hands its future to after() with a continuation that starts step i + 1. Past
  // the last step the script deletes itself, so it must live on the heap and start() is called
  // once.
  void next(std::size_t i) {
    if (i >= steps_.size()) {
      deleteLater();
      return;
    }
    after(this, steps_[i](), [this, i] { next(i + 1); });
  }
  std::vector<Step> steps_;
};

// Records one widget's visible text, choosing by the first type in this chain that matches. Text
// that is empty or only white space is dropped. Long text edits give their first 2000 characters,
// and an empty line edit gives its placeholder instead.
void addTexts(QWidget* widget, Contents& out) {
  auto push = [&](const QString& text) {
    if (!text.trimmed().isEmpty()) out.texts.push_back(text.toStdString());
  };
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    push(label->text());
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    push(button->text());
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    push(line->text().isEmpty() ? line->placeholderText() : line->text());
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    push(combo->currentText());
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    push(plain->toPlainText().left(2000));
  } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    push(rich->toPlainText().left(2000));
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    push(box->title());
  } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
    // The rows a view shows (the first two levels, at most 200 rows).
    QAbstractItemModel* model = view->model();
    if (!model) return;
    // The budget is shared by both levels and counts a parent after its children. With three top
    // rows of 100 children each, row 0 and its children use 101. Row 1 then shows only 99
    // children, and row 2 is never read.
    int budget = 200;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
      for (int r = 0; r < model->rowCount(parent) && budget > 0; ++r, --budget) {
        for (int c = 0; c < model->columnCount(parent); ++c) {
          push(model->index(r, c, parent).data(Qt::DisplayRole).toString());
        }
        if (depth < 1) walk(model->index(r, 0, parent), depth + 1);
      }
    };
    walk(view->rootIndex(), 0);
  }
}

// Walks depth-first. A widget hidden within its window is skipped with its whole subtree, but the
// root window itself is kept. Child widgets that are windows of their own are left out.
void collect(QWidget* widget, Contents& out) {
  if (!widget->isVisibleTo(widget->window()) && widget != widget->window()) return;
  if (!widget->objectName().isEmpty())
    out.objectNames.push_back(widget->objectName().toStdString());
  addTexts(widget, out);
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow()) collect(w, out);
  }
}

// Read, change, rewrite: a missing, unparsable or wrongly shaped manifest starts over as
// {"images": []}. Any entry for the same file is removed first, so capturing again replaces that
// image's record instead of adding a second one.
void recordInManifest(const std::string& folder, const std::string& file,
                      const std::string& section, const Contents& contents) {
  const std::filesystem::path manifest = std::filesystem::path(folder) / "manifest.json";
  Json document = Json::object();
  {
    std::ifstream in(manifest);
    if (in) {
      try {
        document = Json::parse(in);
      } catch (const Json::exception&) {
        document = Json::object();
      }
    }
  }
  if (!document.is_object() || !document.contains("images") || !document["images"].is_array()) {
    document = Json{{"images", Json::array()}};
  }
  Json& images = document["images"];
  for (auto it = images.begin(); it != images.end();) {
    // erase() returns the iterator after the removed entry, so the loop advances only when nothing
    // was erased.
    it = (it->is_object() && it->value("file", "") == file) ? images.erase(it) : it + 1;
  }
  images.push_back(Json{{"file", file},
                        {"section", section},
                        {"texts", contents.texts},
                        {"objectNames", contents.objectNames}});
  std::ofstream out(manifest, std::ios::trunc);
  out << encodeJson(document);
}

}  // namespace

// Returns the folder only when the variable is set, non-empty, starts with '/' and the layout is a
// sandbox. For example, "shots" or an empty value gives nullopt.
std::optional<std::string> requestedFolder(const Environment& environment, bool isSandbox) {
  const auto it = environment.find("BENCHLOFT_SNAPSHOT_DIR");
  if (it == environment.end() || it->second.empty() || it->second.front() != '/')
    return std::nullopt;
  if (!isSandbox) return std::nullopt;
  return it->second;
}

// The first top-level, non-dialog window titled "Benchloft", or nullptr; a null result makes
// writeImage return false.
QWidget* mainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isWindow() || qobject_cast<QDialog*>(window)) continue;
    if (window->windowTitle() == QStringLiteral("Benchloft")) return window;
  }
  return nullptr;
}

Contents visibleContents(QWidget* root) {
  Contents contents;
  if (root) collect(root, contents);
  return contents;
}

// Returns false, and leaves the manifest untouched, when there is no widget, the grab is empty or
// the PNG cannot be saved. The manifest is updated only after the image file exists.
bool writeImage(QWidget* widget, const std::string& folder, const std::string& file,
                const std::string& section) {
  if (!widget) return false;
  const QPixmap image = widget->grab();
  if (image.isNull()) return false;
  const std::string path = folder + "/" + file;
  if (!image.save(QString::fromStdString(path), "PNG")) return false;
  recordInManifest(folder, file, section, visibleContents(widget));
  return true;
}

// Names the file "<prefix>-<slug>.png", for example "screen-" plus the section's slug. The window
// is looked up again after the wait, so the image shows the section as it stands then.
QFuture<void> capture(AppSection section, const std::string& prefix, AppModel& model,
                      const std::string& folder, const Options& options) {
  model.setSection(section);
  const std::string file = prefix + "-" + sectionSlug(section) + ".png";
  return after(qApp, options.wait(1.5), [folder, file, section] {
    writeImage(mainWindow(), folder, file, sectionSlug(section));
  });
}

// Returns false and schedules nothing when no folder is requested. Otherwise it fills in any
// missing wait and finish handlers, queues the tour and returns true at once, while the steps run
// later on the event loop.
bool runIfRequested(AppModel& model, const Environment& environment, Options options) {
  const auto folder = requestedFolder(environment, model.layout().isSandbox);
  if (!folder) return false;
  if (!options.wait) options.wait = realWait;
  if (!options.finish) {
    options.finish = [](int status) { QCoreApplication::exit(status); };
  }
  AppModel* m = &model;
  const std::string dir = *folder;
  auto* script = new Script(&model);

  script->add([dir] {
    std::error_code error;
    std::filesystem::create_directories(dir, error);  // a failure only means no images
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
      Theme::apply(*app, true);
    }
    return done();
  });
  script->add([options] { return options.wait(4); });
  script->add([m] { return m->checkUpdates(false, false); });
  for (AppSection s : {AppSection::overview, AppSection::installed, AppSection::updates,
                       AppSection::discover, AppSection::quickTools}) {
    script->add([=] { return capture(s, "screen", *m, dir, options); });
  }
  // Selects the first php installation in the snapshot, or clears the selection when there is none
  // or there is no snapshot yet.
  script->add([=] {
    std::optional<std::string> php;
    if (m->snapshot()) {
      const auto found = m->snapshot()->installationsOf("php");
      if (!found.empty()) php = found.front().id;
    }
    m->setSelectedInstallationID(php);
    return capture(AppSection::installed, "screen-detail", *m, dir, options);
  });
  script->add([=] { return capture(AppSection::sftp, "screen", *m, dir, options); });
  script->add([m] { return m->runDoctor(); });
  script->add([m] {
    m->setPortQuery("3000");
    return m->inspectProject(m->layout().home + "/code/shop", true);
  });
  for (AppSection s :
       {AppSection::doctor, AppSection::projects, AppSection::migration, AppSection::services,
        AppSection::monitors, AppSection::collections, AppSection::settings}) {
    script->add([=] { return capture(s, "screen", *m, dir, options); });
  }
  script->add([m, options] {
    // Pending saves are waited on before finish, so an exit started there does not cut them short.
    m->waitForSaves();
    options.finish(0);
    return done();
  });
  script->start();
  return true;
}

}  // namespace benchloft::SnapshotTour
