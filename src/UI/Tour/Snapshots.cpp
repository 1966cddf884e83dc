/*
 * Drives a screenshot tour of the app into the folder named by BENCHLOFT_SNAPSHOT_DIR, but only
 * inside a sandbox layout. runIfRequested queues a Script of steps; each step returns a future,
 * and the next step starts only when that future completes. By default each wait lasts until the
 * model has been quiet for a moment, not for a fixed time. Besides one image per section, the tour
 * includes fixture-driven quick tool cards, SFTP, port, monitor and plan-review demos, and quick
 * panel states in their own frameless windows. demoCaptures, planCaptures, discoverInstallCapture
 * and panelCaptures each run a nested Script and return a future that their last step finishes, so
 * the outer tour waits for them. Each image is saved as a PNG and listed in manifest.json with the
 * texts and object names it shows.
 */
#include "UI/Tour/Snapshots.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "App/AppModel.h"
#include "App/Continuation.h"
#include "App/PlanReview.h"
#include "App/SFTPModel.h"
#include "App/SnapshotFixture.h"
#include "Core/Json.h"
#include "Core/Store.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/ViewKit.h"
#include "UI/QuickPanel/QuickPanelView.h"
#include "UI/Updates/DiscoverView.h"
#include "UI/Window/Screens.h"

namespace benchloft::SnapshotTour {

namespace {

// Nothing left to come for the screen: no scan, update check or run, no review being redone, and
// no work of the model's or the remote model's on another thread. A started model without a
// snapshot is still on its first scan.
bool modelIdle(AppModel& model) {
  if (model.isScanning() || model.isCheckingUpdates()) return false;
  if (model.isStarted() && !model.snapshot()) return false;
  if (model.workers().activeThreadCount() > 0) return false;
  // Work on the global pool counts too, since screens may load data there as well as on the
  // model's own workers.
  if (QThreadPool::globalInstance()->activeThreadCount() > 0) return false;
  if (model.sftp().isLoading() || model.sftp().isDownloading()) return false;
  if (!model.services().coordinator->runningPlanIDs().empty()) return false;
  if (const auto& review = model.activeReview()) {
    if (review->isRegenerating() || review->phase().kind == PlanReview::Phase::Kind::running)
      return false;
  }
  return true;
}

// Waits until the model has been idle for a short quiet spell (what it hands the GUI thread is
// then shown and laid out), instead of a fixed time. `seconds` was the fixed wait this replaces;
// four times that bounds the wait, and a screen still busy then is drawn as it is.
QFuture<void> settled(AppModel& model, double seconds) {
  // Poll timing in milliseconds: the model is checked every 25 ms and must stay idle for 150 ms,
  // which is six idle polls in a row.
  constexpr int kPollMs = 25;
  constexpr int kQuietMs = 150;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  // The timer is parented to the model, so it cannot outlive the model, and it deletes itself once
  // the wait ends.
  auto* timer = new QTimer(&model);
  timer->setInterval(kPollMs);
  auto since = std::make_shared<QElapsedTimer>();
  since->start();
  auto quietFor = std::make_shared<int>(0);
  // The cap is four times the old fixed wait, for example 1.5 seconds gives 6000 ms.
  const qint64 limitMs = static_cast<qint64>(seconds * 4000);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [&model, timer, promise, since, quietFor, limitMs] {
                     *quietFor = modelIdle(model) ? *quietFor + kPollMs : 0;
                     if (*quietFor < kQuietMs && since->elapsed() < limitMs) return;
                     timer->stop();
                     timer->deleteLater();
                     promise->finish();
                   });
  timer->start();
  return promise->future();
}

// An already finished future, for steps that do their work at once.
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
  // Starts step i, then starts step i + 1 when its future completes. After the last step the
  // script deletes itself, so it must live on the heap and be started once.
  void next(std::size_t i) {
    if (i >= steps_.size()) {
      deleteLater();
      return;
    }
    after(this, steps_[i](), [this, i] { next(i + 1); });
  }
  std::vector<Step> steps_;
};

// Records one widget's visible text, choosing by the first type in this chain that matches. Blank
// texts are dropped, text edits are cut to 2000 characters, and an empty line edit gives its
// placeholder.
void addTexts(QWidget* widget, Contents& out) {
  auto push = [&](const QString& text) {
    if (!text.trimmed().isEmpty()) out.texts.push_back(text.toStdString());
  };
  // ElidedLabel is tested ahead of QLabel so that, for it, fullText() is what gets recorded.
  if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
    push(elided->fullText());
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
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
    // One budget covers both levels, and a parent is counted after its children. With three top
    // rows of 100 children each, row 0 uses 101, row 1 shows 99 children, and row 2 is never read.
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

// Walks depth-first. A widget hidden within its window is skipped with its subtree, except the
// root window itself, and child windows are not entered.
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

// Reads, changes and rewrites the manifest; an unreadable or malformed one starts over empty. An
// earlier entry for the same file is removed, so a repeated capture replaces it.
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

// Returns the folder only for a non-empty absolute path ('/' first) in a sandbox layout; otherwise
// it returns nullopt.
std::optional<std::string> requestedFolder(const Environment& environment, bool isSandbox) {
  const auto it = environment.find("BENCHLOFT_SNAPSHOT_DIR");
  if (it == environment.end() || it->second.empty() || it->second.front() != '/')
    return std::nullopt;
  if (!isSandbox) return std::nullopt;
  return it->second;
}

// The first visible-title match "Benchloft" among top-level non-dialog windows, or nullptr.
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

// Returns false, and writes no manifest entry, if the widget is null, the grab is empty or saving
// fails.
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

// Produces "<prefix>-<slug>.png" and finds the main window again after the wait, so the image
// shows the settled screen.
QFuture<void> capture(AppSection section, const std::string& prefix, AppModel& model,
                      const std::string& folder, const Options& options) {
  model.setSection(section);
  const std::string file = prefix + "-" + sectionSlug(section) + ".png";
  return after(qApp, options.wait(1.5), [folder, file, section] {
    writeImage(mainWindow(), folder, file, sectionSlug(section));
  });
}

namespace {

// The order document of the JSON cards: one line, no white space.
const char* const kOrderDocument =
    R"({"id":"ord_10482","status":"paid","customer":{"name":"Jordan Example",)"
    R"("email":"jordan@example.org"},"api_key":"pat_demo_FIXTURE_DATA_9876","items":[)"
    R"({"sku":"TEE-BLK-M","qty":2,"price":19.00},{"sku":"MUG-WHT","qty":1,"price":12.50}],)"
    R"("shipping":{"method":"standard","address":{"city":"Springfield","zip":"00000"}},)"
    R"("total":50.50,"currency":"USD","created":"2026-12-01T09:14:07Z"})";

// The same record over 14 lines with one fault: a comma after the last item.
const char* const kBrokenOrderDocument = R"({
  "id": "ord_10482",
  "status": "paid",
  "customer": {
    "name": "Jordan Example",
    "email": "jordan@example.org"
  },
  "items": [
    { "sku": "TEE-BLK-M", "qty": 2, "price": 19.00 },
    { "sku": "MUG-WHT", "qty": 1, "price": 12.50 },
  ],
  "total": 50.50,
  "currency": "USD"
})";

// One quick tool card to show: name becomes the file "demo-<name>.png", tab and host are set on
// the model, and fixture supplies the result the card displays.
struct CardState {
  std::string name;
  std::string tab;
  std::string host;
  SnapshotFixture fixture;
};

// `now` is passed on to the TLS sample so its dates are relative to the capture time. The two JSON
// documents, each with formatJSON false and true, give four JSON states.
std::vector<CardState> cardStates(TimePoint now) {
  using Samples = SnapshotFixture::Samples;
  const std::string domain(SnapshotFixture::kSampleDomain);
  const std::string app = "app." + domain;
  const std::string addressA = "https://" + app + "/login?next=/billing";
  const std::string addressB = "https://" + domain + "/status";
  const std::string addressC = "https://" + domain;
  auto records = [](const std::string& type, std::vector<DNSRecord> rows) {
    SnapshotFixture f;
    f.recordType = type;
    f.dns = DNSOutcome::withRecords(std::move(rows));
    return f;
  };
  SnapshotFixture input;
  input.recordType = "A";
  auto json = [](const char* text, bool format) {
    SnapshotFixture f;
    f.json = text;
    f.formatJSON = format;
    return f;
  };
  return {
      {"ip-idle", "ip", "", Samples::ipIdle()},
      {"ip", "ip", "", Samples::ip()},
      {"dns-input", "dns", addressA, input},
      {"dns-a", "dns", addressA, records("A", {{app + ".", 3600, "A", "203.0.113.10"}})},
      {"dns-mx", "dns", domain,
       records("MX", {{domain + ".", 3600, "MX", "10 mx1.example.net."},
                      {domain + ".", 3600, "MX", "20 mx2.example.net."}})},
      {"dns-txt", "dns", domain,
       records("TXT", {{domain + ".", 300, "TXT", "\"v=spf1 include:_spf.example.net ~all\""}})},
      {"ping", "ping", addressB, Samples::ping()},
      {"tls", "tls", addressC, Samples::tls(23, now)},
      {"json-minified", "json", "", json(kOrderDocument, false)},
      {"json-formatted", "json", "", json(kOrderDocument, true)},
      {"json-broken", "json", "", json(kBrokenOrderDocument, false)},
      {"json-invalid", "json", "", json(kBrokenOrderDocument, true)},
      {"ports", "ports", "", Samples::ports()},
      {"images", "images", "", Samples::images()},
  };
}

}  // namespace

// Every step sets tab, input and fixture, waits 1.2 seconds, then saves an image. The states live
// in a shared vector, so the queued lambdas can still read them after this function returns. The
// returned future completes only in the last step, which clears the fixture and resets the tab to
// "ip" with an empty input.
QFuture<void> demoCaptures(AppModel& model, const std::string& folder, const Options& options) {
  auto states =
      std::make_shared<std::vector<CardState>>(cardStates(std::chrono::system_clock::now()));
  model.setSection(AppSection::quickTools);
  auto* script = new Script(&model);
  AppModel* m = &model;
  for (std::size_t i = 0; i < states->size(); ++i) {
    script->add([=] {
      const CardState& state = (*states)[i];
      m->setQuickTab(state.tab);
      m->setQuickInput(state.host);
      m->setFixture(std::make_shared<const SnapshotFixture>(state.fixture));
      return after(qApp, options.wait(1.2), [=] {
        writeImage(mainWindow(), folder, "demo-" + (*states)[i].name + ".png", "quick-tools");
      });
    });
  }
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  script->add([m, promise] {
    m->setFixture(nullptr);
    m->setQuickTab("ip");
    m->setQuickInput("");
    promise->finish();
    return done();
  });
  script->start();
  return promise->future();
}

// Returns a finished future, with no images, when there is no update check yet or "gh" is not
// among the available updates. Otherwise the steps are: review gh, wait, save plan-review.png,
// confirm, wait, then save plan-result.png.
QFuture<void> planCaptures(AppModel& model, const std::string& folder, const Options& options) {
  const auto& check = model.updateCheck();
  if (!check) return done();
  std::optional<UpdateItem> gh;
  for (const auto& item : check->available()) {
    if (item.name == "gh") {
      gh = item;
      break;
    }
  }
  if (!gh) return done();
  AppModel* m = &model;
  model.setSection(AppSection::updates);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto* script = new Script(&model);
  script->add([m, gh] { return m->reviewUpdate(*gh); });
  script->add([options] { return options.wait(2); });
  script->add([folder] {
    writeImage(reviewWindow(), folder, "plan-review.png", "plan");
    return done();
  });
  script->add([m, options] {
    // If the review has closed by then, nothing is confirmed and the result image follows at once.
    if (!m->activeReview()) return done();
    m->confirm(m->activeReview());
    return options.wait(4);
  });
  // The result is drawn whatever the review shows by then: finished, still running, or a plan
  // that changed before it could run.
  script->add([folder, promise] {
    writeImage(reviewWindow(), folder, "plan-result.png", "plan");
    promise->finish();
    return done();
  });
  script->start();
  return promise->future();
}

namespace {

// After a short wait, selects "composer" in the Discover view and clicks the first visible,
// enabled reviewBrew button. If no button is found, nothing is clicked and the step does not wait.
QFuture<void> discoverInstallCapture(AppModel& model, const std::string& folder,
                                     const Options& options) {
  // Composer is not on the sample Mac; its Homebrew route plans against the sample tap.
  model.setSection(AppSection::discover);
  AppModel* m = &model;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto* script = new Script(&model);
  script->add([options] { return options.wait(1); });
  script->add([options] {
    QWidget* window = mainWindow();
    auto* view = window ? window->findChild<DiscoverView*>() : nullptr;
    if (!view) return done();
    view->select("composer");
    for (auto* button : view->findChildren<QPushButton*>(QStringLiteral("reviewBrew"))) {
      if (button->isVisibleTo(view) && button->isEnabled()) {
        button->click();
        return options.wait(2);
      }
    }
    return done();
  });
  script->add([m, folder, promise] {
    // An image is saved only when a review opened. The review is then cleared so the following
    // steps start without it.
    if (m->activeReview()) {
      writeImage(reviewWindow(), folder, "plan-discover-install.png", "plan");
      m->setActiveReview(nullptr);
    }
    promise->finish();
    return done();
  });
  script->start();
  return promise->future();
}

}  // namespace

// Shows six quick panel states, one after another. The "panel-ip" state is given a ready answer,
// while the others get only a preset query or none.
QFuture<void> panelCaptures(AppModel& model, const std::string& folder, const Options& options) {
  QuickAnswer ip;
  ip.title = "Public IP \u00B7 " + PublicIPProvider::standard().name;
  ip.headline = "203.0.113.42";
  ip.copyText = "203.0.113.42";
  ip.lines = {{"Local \u00B7 en0", "192.0.2.36", QuickAnswer::Tone::ok}};
  struct PanelState {
    std::string name;
    QuickPanelView::Surface surface;
    std::string query;
    std::optional<QuickAnswer> answer;
  };
  using Surface = QuickPanelView::Surface;
  auto states = std::make_shared<std::vector<PanelState>>(std::vector<PanelState>{
      {"panel-empty", Surface::panel, "", std::nullopt},
      {"panel-tool", Surface::panel, "node", std::nullopt},
      {"panel-json", Surface::panel, kOrderDocument, std::nullopt},
      {"panel-ip-ask", Surface::panel, std::string(SnapshotFixture::kSampleDomain), std::nullopt},
      {"panel-ip", Surface::panel, "ip", ip},
      {"menubar", Surface::menuBar, "php", std::nullopt},
  });
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto* script = new Script(&model);
  AppModel* m = &model;
  // Each state alone in a borderless window of its own at the screen's origin.
  auto window = std::make_shared<QPointer<QWidget>>();
  for (std::size_t i = 0; i < states->size(); ++i) {
    script->add([=] {
      const PanelState& state = (*states)[i];
      auto* frame = new QWidget(nullptr, Qt::FramelessWindowHint);
      // With WA_DeleteOnClose set, the close() in the capture step also frees the frame.
      frame->setAttribute(Qt::WA_DeleteOnClose);
      frame->setObjectName(QStringLiteral("panelCapture"));
      auto* column = new QVBoxLayout(frame);
      column->setContentsMargins(0, 0, 0, 0);
      QuickPanelView::Options panel;
      panel.surface = state.surface;
      panel.presetQuery = state.query;
      panel.presetAnswer = state.answer;
      // The panel's quit action does nothing here, so the capture cannot end the application.
      panel.quit = [] {};
      column->addWidget(new QuickPanelView(*m, std::move(panel), frame));
      frame->setFixedWidth(QuickPanelView::kWidth);
      frame->move(0, 0);
      frame->adjustSize();
      frame->show();
      *window = frame;
      return after(qApp, options.wait(1.0), [=] {
        // The size is fitted again after the wait because the content may have changed. The extra
        // 0.3-second wait lets that new size be laid out before the grab.
        if (*window) (*window)->adjustSize();
        return options.wait(0.3);
      });
    });
    script->add([=] {
      if (*window) {
        writeImage(*window, folder, (*states)[i].name + ".png", "panel");
        (*window)->close();
      }
      return done();
    });
  }
  script->add([promise] {
    promise->finish();
    return done();
  });
  script->start();
  return promise->future();
}

// Prefers a visible top-level window named planReviewSheet. Otherwise it falls back to the active
// window, which can be null, and then writeImage returns false.
QWidget* reviewWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->objectName() == QStringLiteral("planReviewSheet")) {
      return window;
    }
  }
  return QApplication::activeWindow();
}

bool runIfRequested(AppModel& model, const Environment& environment, Options options) {
  const auto folder = requestedFolder(environment, model.layout().isSandbox);
  if (!folder) return false;
  AppModel* m = &model;
  // By default each wait is settled() on this model instead of a fixed timer.
  if (!options.wait) options.wait = [m](double seconds) { return settled(*m, seconds); };
  if (!options.finish) {
    options.finish = [](int status) { QCoreApplication::exit(status); };
  }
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
  script->add([=] {
    std::optional<std::string> php;
    if (m->snapshot()) {
      const auto found = m->snapshot()->installationsOf("php");
      if (!found.empty()) php = found.front().id;
    }
    m->setSelectedInstallationID(php);
    return capture(AppSection::installed, "screen-detail", *m, dir, options);
  });
  // The nested script's future holds the outer tour until every quick tool card has been saved.
  script->add([=] { return demoCaptures(*m, dir, options); });
  script->add([=] { return capture(AppSection::sftp, "screen", *m, dir, options); });
  script->add([=] {
    m->setFixture(std::make_shared<const SnapshotFixture>(SnapshotFixture::Samples::sftp()));
    return capture(AppSection::sftp, "demo", *m, dir, options);
  });
  // The SFTP demo's session is dropped and its fixture cleared before the doctor run, so neither
  // carries into later screens.
  script->add([m] {
    (void)m->sftp().disconnect();
    m->setFixture(nullptr);
    return m->runDoctor();
  });
  script->add([m] {
    m->setPortQuery("3000");
    return m->inspectProject(m->layout().home + "/code/shop", true);
  });
  for (AppSection s :
       {AppSection::doctor, AppSection::projects, AppSection::migration, AppSection::services,
        AppSection::monitors, AppSection::collections, AppSection::settings}) {
    script->add([=] { return capture(s, "screen", *m, dir, options); });
  }
  script->add([=] {
    // This fixture stays set through the monitors demo and is cleared with the monitor list in the
    // following step.
    m->setFixture(std::make_shared<const SnapshotFixture>(SnapshotFixture::Samples::port3000()));
    return capture(AppSection::services, "demo", *m, dir, options);
  });
  // The sample monitor is shown, and saved, only for its image; the user's list comes back.
  auto kept = std::make_shared<std::vector<DomainMonitor>>();
  script->add([=] {
    *kept = m->monitors();
    m->setMonitors({SnapshotFixture::Samples::monitor(std::chrono::system_clock::now())});
    return capture(AppSection::monitors, "demo", *m, dir, options);
  });
  script->add([=] {
    m->setMonitors(*kept);
    m->setFixture(nullptr);
    return done();
  });
  script->add([=] { return discoverInstallCapture(*m, dir, options); });
  script->add([=] { return planCaptures(*m, dir, options); });
  script->add([=] { return panelCaptures(*m, dir, options); });
  // Keyboard focus on a list row: Installed with the focus moved by Tab onto a row other than
  // the selected one, so both the selection and the focus frame show.
  script->add([=] {
    // The main window is activated first, then the wait gives the Installed section time to
    // settle.
    m->setSection(AppSection::installed);
    if (QWidget* window = mainWindow()) window->activateWindow();
    return options.wait(1.0);
  });
  script->add([=] {
    QWidget* window = mainWindow();
    auto* list = window ? window->findChild<QAbstractItemView*>(QStringLiteral("installationsList"))
                        : nullptr;
    if (list) {
      // Offscreen no window manager activates the window: the focus needs an active one.
      QApplication::setActiveWindow(window);
      window->setAttribute(Qt::WA_KeyboardFocusChange);  // as a Tab press leaves it
      list->setFocus(Qt::TabFocusReason);
      // The first installation of the first tool, unless that is the selected one: then the
      // first of the next tool.
      QAbstractItemModel* rows = list->model();
      // This is child row 0 of top row 0, or child row 0 of top row 1 when the first one is
      // already current. If neither exists the index is invalid and the current row is left alone.
      // NoUpdate moves only the current index and leaves the selection as it is.
      QModelIndex focus = rows->index(0, 0, rows->index(0, 0));
      if (focus == list->currentIndex()) focus = rows->index(0, 0, rows->index(1, 0));
      if (focus.isValid()) {
        list->selectionModel()->setCurrentIndex(focus, QItemSelectionModel::NoUpdate);
      }
    }
    // The image is written even when the list was not found; with no main window, writeImage
    // returns false.
    writeImage(window, dir, "focus-list-row.png", "installed");
    return done();
  });
  // The same list reached by Tab before any row was chosen: its first row becomes current (not
  // selected) and the list frames itself, so the focus shows at once.
  script->add([=] {
    // Clearing the selection gives the following step a list with no chosen row.
    m->setSelectedInstallationID(std::nullopt);
    return options.wait(0.5);
  });
  script->add([=] {
    QWidget* window = mainWindow();
    auto* list = window ? window->findChild<QAbstractItemView*>(QStringLiteral("installationsList"))
                        : nullptr;
    if (list) {
      QApplication::setActiveWindow(window);
      window->setAttribute(Qt::WA_KeyboardFocusChange);
      // Focus goes to the filter first, then the current index is cleared, then focus moves to the
      // list. This way the list receives focus with no current row.
      if (auto* filter = window->findChild<QWidget*>(QStringLiteral("installedFilter"))) {
        filter->setFocus(Qt::TabFocusReason);
      }
      list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      list->setFocus(Qt::TabFocusReason);
    }
    writeImage(window, dir, "focus-list-tab.png", "installed");
    return done();
  });
  script->add([m, options] {
    // Pending saves are waited on before finish, so the default exit does not cut them short.
    m->waitForSaves();
    options.finish(0);
    return done();
  });
  script->start();
  return true;
}

}  // namespace benchloft::SnapshotTour
