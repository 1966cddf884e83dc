/*
 * Exports the current inventory snapshot as a profile file and imports one back, comparing it with
 * the snapshot and with any progress recorded by an earlier restore. Each action hands a work
 * closure, which captures copies of the snapshot and services rather than the page, and a
 * completion closure to runForScreen. Completion closures set message_, comparison_ and selection_
 * and then call rebuild(), which redraws the whole column from those fields. preview() turns the
 * ticked items into plans for a batch session whose finish handler records and saves progress,
 * then reloads the same manifest so the page reflects what was installed.
 */
#include "UI/Workbench/MigrationView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "App/AppModel.h"
#include "App/Continuation.h"
#include "App/ScreenWork.h"
#include "Core/DisplayDates.h"
#include "Core/Files.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Kit/DiagnosticsKit.h"
#include "UI/Kit/Prompts.h"

namespace benchloft {

using diagnostics::SymbolLabel;
using Theme::TextStyle;

// present gets a prefix, presentOtherVersion sets the local version (the state text) beside the
// profile's item.version, and restorable and manual show the state text unchanged; the final
// return covers a kind outside the listed enumerators.
std::string MigrationView::stateText(const RestoreItem& item) {
  using Kind = RestoreItem::State::Kind;
  const std::string& text = item.state.text;
  switch (item.state.kind) {
    case Kind::present:
      return "Present: " + text;
    case Kind::presentOtherVersion:
      return "Present with a different version: " + text + " here, " + item.item.version +
             " in the profile. Left as it is.";
    case Kind::restorable:
    case Kind::manual:
      return text;
  }
  return text;
}

// For example, 1 gives "Preview restore of 1 item…" and 3 gives "…of 3 items…"; 0 gives "0
// items…", but updateRestoreButton disables the button in that case.
std::string MigrationView::restoreButtonText(std::size_t count) {
  return "Preview restore of " + std::to_string(count) + " item" + (count == 1 ? "" : "s") + "…";
}

// A finished progress only reports its date; otherwise the sentence counts attempts, e.g. attempts
// {a: succeeded, b: failed, c: succeeded} give "2 of 3 attempted items completed".
std::string MigrationView::previousText(const RestoreProgress& progress) {
  if (progress.finished) {
    return "This profile was restored here before (" + shortDate(progress.updatedAt) +
           "). Items already present are recognised below.";
  }
  std::size_t succeeded = 0;
  // Only the exact word "succeeded" counts as completed; any other word, empty included, still
  // counts towards the attempted total.
  for (const auto& [id, word] : progress.attempts) succeeded += word == "succeeded" ? 1 : 0;
  return "A restore of this profile was interrupted on " + shortDate(progress.updatedAt) + ": " +
         std::to_string(succeeded) + " of " + std::to_string(progress.attempts.size()) +
         " attempted items completed. What is still missing is selected below so you can resume.";
}

// The final rebuild() runs before any profile is loaded, so the page starts with the "How it
// works" card.
MigrationView::MigrationView(const ScreenContext& context, QWidget* parent)
    : Page(qs(MachineWording::current().title + " Migration"),
           qs("Export this environment as a readable profile, or restore one on " +
              MachineWording::current().thisMachine() + "."),
           parent),
      model_(context.model),
      prompts_(context.prompts) {
  auto* exportButton =
      diagnostics::plainButton(QStringLiteral("Export profile…"), "exportProfile", this);
  actions()->addWidget(exportButton);
  auto* importButton =
      diagnostics::prominentButton(QStringLiteral("Import profile…"), "importProfile", this);
  actions()->addWidget(importButton);
  connect(exportButton, &QPushButton::clicked, this, [this] { exportProfile(); });
  connect(importButton, &QPushButton::clicked, this, [this] { importProfile(); });

  column_ = scrollingColumn();
  column_->setContentsMargins(24, 24, 24, 24);
  // If no child named "pageScroll" exists, the page simply keeps no accessible name on its scroll
  // area.
  if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("pageScroll"))) {
    scroll->setAccessibleName(QStringLiteral("Migration"));
  }
  // "This Mac" follows the inventory.
  connect(&model_, &AppModel::snapshotChanged, this, [this] {
    // Only a shown comparison displays the snapshot's machineArch; this redraws with the stored
    // comparison and does not recompare the profile against the new snapshot.
    if (comparison_) rebuild();
  });
  rebuild();
}

void MigrationView::exportProfile() {
  // Without a snapshot there is nothing to export and the click does nothing; the snapshot and
  // time are copied now, so the file reflects the moment of the click, not when the save dialog
  // closes.
  if (!model_.snapshot()) return;
  const InventorySnapshot snapshot = *model_.snapshot();
  const TimePoint now = model_.services().clock->now();
  QPointer<MigrationView> self(this);
  prompts_.chooseSaveFile(
      this, QStringLiteral("Export profile"), qs(MigrationManifest::proposedFileName(now)),
      [self, snapshot, now](std::optional<std::string> path) {
        // self is a QPointer, so a page destroyed while the dialog was open, a cancel, or an empty
        // path ends here without work.
        if (!self || !path || path->empty()) return;
        runForScreen(
            self->model_, self,
            [snapshot, now,
             path = *path](std::stop_token) -> std::expected<std::size_t, CheckFailure> {
              // The work result is the number of items written, or the write failure, which
              // becomes the message text below.
              const MigrationManifest manifest = MigrationManifest::exportFrom(snapshot, now);
              if (auto written = manifest.write(path); !written) {
                return std::unexpected(written.error());
              }
              return manifest.items.size();
            },
            [self, path = *path](std::expected<std::size_t, CheckFailure> written) {
              // Either text replaces message_ and rebuild() shows it in a card above any
              // comparison already on the page.
              self->message_ = written
                                   ? "Exported " + std::to_string(*written) + " items to " + path +
                                         ". Open it in any editor to review exactly what it "
                                         "contains."
                                   : written.error().message;
              self->rebuild();
            });
      });
}

void MigrationView::importProfile() {
  QPointer<MigrationView> self(this);
  prompts_.chooseFiles(this, QStringLiteral("Import profile"), QStringLiteral("JSON (*.json)"),
                       false, [self](std::vector<std::string> files) {
                         // Only the first chosen file is read.
                         if (!self || files.empty() || files.front().empty()) return;
                         runForScreen(
                             self->model_, self,
                             [file = files.front()](std::stop_token) -> std::optional<std::string> {
                               // One byte beyond the limit is enough for the decoder to refuse an
                               // oversized file.
                               BoundedRead read =
                                   readFileHead(file, MigrationManifest::maxFileBytes + 1);
                               // Any status other than ok yields no bytes, and then load() is not
                               // called and the page is left as it was.
                               if (read.status != BoundedRead::Status::ok) return std::nullopt;
                               return std::move(read.bytes);
                             },
                             [self](std::optional<std::string> bytes) {
                               if (bytes) self->load(std::move(*bytes));
                             });
                       });
}

// Each call takes a new ticket from loads_; if load A gets 1 and load B gets 2, a result from A
// arriving after B is discarded because 1 != loads_.
void MigrationView::load(std::string bytes) {
  // Without a snapshot there is nothing to compare against, so the bytes are dropped.
  if (!model_.snapshot()) return;
  const std::size_t ticket = ++loads_;
  runForScreen(
      model_, this,
      [bytes = std::move(bytes), snapshot = *model_.snapshot(), store = model_.services().store,
       migration = model_.services().migration](
          std::stop_token) -> std::expected<MigrationComparison, CheckFailure> {
        auto manifest = MigrationManifest::decode(bytes);
        if (!manifest) return std::unexpected(manifest.error());
        // Read under the store's lock, so a progress being saved is never read half-written; a
        // missing or unreadable document is no earlier restore.
        std::optional<RestoreProgress> previous = RestoreProgress::load(*store, manifest->id);
        // previous is empty when no progress exists for this manifest id, so compare treats the
        // profile as never restored.
        return migration.compare(*manifest, snapshot, std::move(previous));
      },
      [this, ticket](std::expected<MigrationComparison, CheckFailure> compared) {
        if (ticket != loads_) return;
        // A failed decode or compare removes the comparison, so the page falls back to the "How it
        // works" card with the error message above it.
        if (!compared) {
          message_ = compared.error().message;
          comparison_.reset();
        } else {
          comparison_ = std::move(*compared);
          // The selection is rebuilt from scratch with every restorable item ticked, so after a
          // reload items now present drop out and what is still missing is preselected.
          selection_.clear();
          for (const auto& item : comparison_->restorable()) selection_.insert(item.id());
          message_.reset();
        }
        rebuild();
        emit loaded();
      });
}

void MigrationView::preview() {
  // The comparison and selection are copied at click time, so ticks changed while plans are built
  // do not alter this preview.
  if (!model_.snapshot() || !comparison_) return;
  runForScreen(
      model_, this,
      [comparison = *comparison_, selected = selection_, snapshot = *model_.snapshot(),
       migration = model_.services().migration](std::stop_token stop) {
        return migration.plans(comparison, selected, snapshot, stop);
      },
      [this, comparison = *comparison_](MigrationService::Plans plans) {
        // Each run of this session updates one progress value, retries included: the profile's
        // earlier progress, or a new one from now.
        auto progress = std::make_shared<RestoreProgress>(
            comparison.previous
                ? *comparison.previous
                : RestoreProgress::start(comparison.manifest.id, model_.services().clock->now()));
        // The session carries no update items or update ids; its contents are only the plans'
        // entries and problems.
        auto session = std::make_shared<BatchSession>(
            "Restore from profile", std::vector<UpdateItem>{}, std::vector<std::string>{},
            std::move(plans.entries), std::move(plans.problems));
        AppModel* model = &model_;
        QPointer<MigrationView> self(this);
        // The model runs the batch and outlives it; the page may be gone when a run ends, and
        // then only the progress is saved.
        session->onFinish = [model, self, progress,
                             manifest = comparison.manifest](const BatchSummary& summary) {
          // The same shared progress is recorded for every finish of this session, so retries
          // accumulate in one value; the save runs on the model's worker pool and its result is
          // discarded.
          progress->record(summary, model->services().clock->now());
          auto saved = QtConcurrent::run(
              &model->workers(),
              [store = model->services().store, value = *progress] { (void)value.save(*store); });
          // The reload waits until the save has finished, so the load it starts reads the progress
          // just written.
          after(model, saved, [model, self, manifest] {
            if (!self) return;
            // Timed on the model: the page reads it when it loads, and may outlive it.
            QTimer::singleShot(kReloadMilliseconds, model, [self, manifest] {
              // Re-encoding the manifest re-enters load(), which decodes it again and takes a new
              // ticket, replacing the comparison with one that includes the saved progress.
              if (self) self->load(encodeJson(manifest));
            });
          });
        };
        // session_ keeps the session referenced until the batch sheet's close callback resets it,
        // provided the page still exists.
        session_ = session;
        openRestore(session);
      });
}

void MigrationView::openRestore(std::shared_ptr<BatchSession> session) {
  QPointer<MigrationView> self(this);
  openBatch(model_, std::move(session), this, [self] {
    if (self) self->session_.reset();
  });
}

void MigrationView::updateRestoreButton() {
  // restore_ is null when the restorable group is empty or before rebuild() has created the
  // button.
  if (!restore_) return;
  restore_->setText(qs(restoreButtonText(selection_.size())));
  restore_->setAccessibleName(restore_->text());
  restore_->setEnabled(!selection_.empty());
}

void MigrationView::rebuild() {
  // restore_ is cleared first so updateRestoreButton never touches a button from an earlier build;
  // it is set again only when restorable items exist.
  clearLayout(column_);
  restore_ = nullptr;
  // New widgets are parented to the widget holding the column.
  QWidget* pane = column_->parentWidget();

  if (message_) {
    auto* card = new Card(QString(), pane);
    card->setObjectName(QStringLiteral("migrationMessage"));
    auto* text = makeText(qs(*message_), TextStyle::body, false, card);
    text->setObjectName(QStringLiteral("migrationMessageText"));
    card->body()->addWidget(text);
    column_->addWidget(card);
  }

  // Without a comparison the page shows only the optional message and the explanation, and returns
  // before any profile sections.
  if (!comparison_) {
    auto* card = new Card(QStringLiteral("How it works"), pane);
    card->setObjectName(QStringLiteral("migrationHowItWorks"));
    card->body()->addWidget(new Bullets(
        {"The profile is a JSON file listing tools, versions and the manager that owned them. It "
         "contains no tokens, environment variables or configuration files.",
         "Importing compares the profile with " + MachineWording::current().thisMachine() +
             " and separates what is already here from what is missing.",
         "Missing items that a manager can install become one reviewable plan each. Runtimes "
         "installed through shell-only managers are listed with the exact command to run.",
         "Importing the same profile again recognises what was already restored, so an "
         "interrupted restore can simply be resumed."},
        "circle.fill", StateColor::secondary, card));
    column_->addWidget(card);
    column_->addStretch(1);
    return;
  }

  const MigrationComparison& comparison = *comparison_;
  const MigrationManifest& manifest = comparison.manifest;
  auto* profile = new Card(QStringLiteral("Profile"), pane);
  profile->setObjectName(QStringLiteral("migrationProfile"));
  profile->body()->addWidget(new Field(&model_, QStringLiteral("Created"),
                                       qs(shortDate(manifest.createdAt)), false, false, profile));
  profile->body()->addWidget(new Field(
      &model_, qs("Source " + MachineWording::current().noun),
      qs(manifest.sourceArchitecture + " · " + manifest.sourceMacOS), false, false, profile));
  // Shows an empty value when no snapshot is available.
  auto* thisMac = new Field(&model_, qs("This " + MachineWording::current().noun),
                            model_.snapshot() ? qs(model_.snapshot()->machineArch) : QString(),
                            false, false, profile);
  thisMac->setObjectName(QStringLiteral("migrationThisMac"));
  profile->body()->addWidget(thisMac);
  if (comparison.architectureNote) {
    auto* note = new SymbolLabel("cpu", qs(*comparison.architectureNote), StateColor::secondary,
                                 TextStyle::body, false, profile);
    note->setObjectName(QStringLiteral("migrationArchitecture"));
    profile->body()->addWidget(note);
  }
  if (comparison.previous) {
    auto* previous =
        new SymbolLabel("clock.arrow.circlepath", qs(previousText(*comparison.previous)),
                        StateColor::secondary, TextStyle::body, false, profile);
    previous->setObjectName(QStringLiteral("migrationPrevious"));
    profile->body()->addWidget(previous);
  }
  column_->addWidget(profile);

  // Groups appear as present, then restorable followed by the restore button row, then manual;
  // every group is added even when empty.
  const auto present = comparison.present();
  const auto restorable = comparison.restorable();
  const auto manual = comparison.manual();
  column_->addWidget(group(qs("Already on " + MachineWording::current().thisMachine() + " (" +
                              std::to_string(present.size()) + ")"),
                           present, false, "migrationPresent", pane));
  column_->addWidget(group(qs("Can be restored (" + std::to_string(restorable.size()) + ")"),
                           restorable, true, "migrationRestorable", pane));
  if (!restorable.empty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    restore_ = diagnostics::prominentButton(QString(), "previewRestore", pane);
    connect(restore_, &QPushButton::clicked, this, [this] { preview(); });
    row->addWidget(restore_);
    row->addWidget(makeText(QStringLiteral("You review every plan before anything is installed."),
                            TextStyle::callout, true, pane),
                   1);
    column_->addLayout(row);
    // Sets the new button's label and enabled state from the current selection, e.g. "Preview
    // restore of 2 items…".
    updateRestoreButton();
  }
  column_->addWidget(group(qs("Needs a manual step (" + std::to_string(manual.size()) + ")"),
                           manual, false, "migrationManual", pane));
  column_->addStretch(1);
}

// Empty lists show "None."; otherwise each item becomes a row of name, version, manager badge,
// state text and optional note, with a checkbox first when selectable.
QWidget* MigrationView::group(const QString& title, const std::vector<RestoreItem>& items,
                              bool selectable, const char* objectName, QWidget* parent) {
  auto* card = new Card(title, parent);
  card->setObjectName(QString::fromUtf8(objectName));
  if (items.empty()) {
    card->body()->addWidget(makeText(QStringLiteral("None."), TextStyle::body, true, card));
    return card;
  }
  for (const auto& item : items) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    if (selectable) {
      auto* tick = new QCheckBox(card);
      tick->setObjectName(QStringLiteral("restoreItem"));
      tick->setAccessibleName(qs("Restore " + item.item.name));
      tick->setProperty("itemID", qs(item.id()));
      // selection_ outlives rebuilds until the next load replaces it, so a snapshot-triggered
      // redraw keeps the user's ticks.
      tick->setChecked(selection_.contains(item.id()));
      // Each toggle edits selection_ directly and refreshes the button count without a full
      // rebuild.
      connect(tick, &QCheckBox::toggled, this, [this, id = item.id()](bool on) {
        if (on) {
          selection_.insert(id);
        } else {
          selection_.erase(id);
        }
        updateRestoreButton();
      });
      row->addWidget(tick, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* name = new QLabel(qs(item.item.name), card);
    name->setObjectName(QStringLiteral("restoreName"));
    // Plain text keeps names read from the imported file from being rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    QFont medium = Theme::font(TextStyle::body);
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    heading->addWidget(name);
    auto* version = new QLabel(qs(item.item.version), card);
    version->setTextFormat(Qt::PlainText);
    Theme::style(version, TextStyle::monospacedCaption, true);
    heading->addWidget(version);
    heading->addWidget(new Badge(qs(item.item.manager), {}, StateColor::secondary, card));
    heading->addStretch(1);
    texts->addLayout(heading);
    auto* state = makeText(qs(stateText(item)), TextStyle::callout, true, card);
    state->setObjectName(QStringLiteral("restoreState"));
    texts->addWidget(state);
    // Items without a note get no caption line.
    if (!item.note.empty()) {
      auto* note = makeText(qs(item.note), TextStyle::caption, true, card);
      note->setObjectName(QStringLiteral("restoreNote"));
      texts->addWidget(note);
    }
    row->addLayout(texts, 1);
    card->body()->addLayout(row);
  }
  return card;
}

QWidget* makeMigrationScreen(const ScreenContext& context, QWidget* parent) {
  return new MigrationView(context, parent);
}

}  // namespace benchloft
