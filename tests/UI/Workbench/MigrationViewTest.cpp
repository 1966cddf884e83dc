/*
 * Drives the migration screen: exporting a profile of the scanned Mac through a stubbed save
 * panel, importing profile files through a stubbed open panel, and restoring what a profile has
 * and this Mac lacks through a batch sheet whose progress is kept in the harness store.
 * MigrationWindow opens a window harness on the migration section, counts the page's loaded signal
 * so that an import can be awaited, and reads ticks and card titles off the screen. Panel answers
 * are pushed onto the harness prompts before the click that opens each panel. One test swaps the
 * sandbox brew for a script that stalls one install, so a restore can be stopped partway.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "Core/DisplayDates.h"
#include "support/app/DiagnosticsScreensSupport.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Workbench/MigrationView.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `files` is a profiles folder under the sandbox temp directory, made by the constructor; `loads`
// counts the page's loaded signals.
struct MigrationWindow {
  WindowHarness w;
  fs::path files = w.harness.sandbox.temp.path() / "profiles";
  int loads = 0;

  // With `show` false the scan is not awaited; the test that builds it that way expects the model
  // to hold no snapshot.
  explicit MigrationWindow(bool show = true) : w(true, show) {
    fs::create_directories(files);
    if (show) EXPECT_TRUE(w.scanned());
    w.model->setSection(AppSection::migration);
    QObject::connect(page(), &MigrationView::loaded, [this] { ++loads; });
  }
  MigrationView* page() { return qobject_cast<MigrationView*>(w.screen()); }
  QWidget* screen() { return w.screen(); }
  QPushButton* button(const char* name) { return only<QPushButton>(w.screen(), name); }
  // Imports a file through the open panel and waits until it is shown.
  bool import(const fs::path& file) {
    // The answer queued here is the file list the open panel returns. The call succeeds once
    // loaded fires again, which also happens for files that load but are rejected, as the
    // broken-file loop below relies on.
    const int before = loads;
    w.prompts.answers.push_back(std::vector<std::string>{file.string()});
    button("importProfile")->click();
    return waitUntil([&] { return loads > before; }, kSlow);
  }
  // Only checkboxes that are shown count, in screen order, each reported by its itemID property.
  std::vector<std::string> ticked() {
    std::vector<std::string> out;
    for (auto* box : shown<QCheckBox>(screen(), "restoreItem")) {
      if (box->isChecked()) out.push_back(box->property("itemID").toString().toStdString());
    }
    return out;
  }
  std::string cardTitle(const char* name) {
    auto* card = only<Card>(screen(), name);
    return card ? said(card->titleLabel()) : "<none>";
  }
};

// Builds a manifest item with an empty last field; the manager defaults to the one the formula
// items use.
ManifestItem item(ManifestItem::Kind kind, std::string name, std::string version,
                  std::string manager = "Homebrew") {
  return ManifestItem{kind, std::move(name), std::move(version), std::move(manager), ""};
}

// Exporting and then importing on the same Mac should find every item already present and nothing
// to restore.
TEST(MigrationScreen, AnExportedProfileImportsOnTheSameMacAsAlreadyHere) {
  MigrationWindow m;
  EXPECT_TRUE(only(m.screen(), "migrationHowItWorks"));
  EXPECT_EQ(said(m.page()->titleLabel()), "Mac Migration");
  const fs::path target = m.files / "mine.json";
  // A save answer is an optional path; an empty optional stands for a cancelled panel, as used
  // further down.
  m.w.prompts.answers.push_back(std::optional<std::string>(target.string()));
  m.button("exportProfile")->click();
  ASSERT_TRUE(waitUntil([&] { return m.page()->message().has_value(); }, kSlow));
  ASSERT_EQ(m.w.prompts.asked.size(), 1u);
  EXPECT_EQ(m.w.prompts.asked[0].kind, "save");
  EXPECT_EQ(m.w.prompts.asked[0].message, "Benchloft-profile-2026-12-14.json");
  auto written = MigrationManifest::decode(readFile(target));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->createdAt, m.w.harness.clock->now());
  EXPECT_EQ(written->sourceArchitecture, m.w.model->snapshot()->machineArch);
  ASSERT_FALSE(written->items.empty());
  // The item count in the message is the number of items decoded from the written file.
  const std::string exported = "Exported " + std::to_string(written->items.size()) + " items to " +
                               target.string() +
                               ". Open it in any editor to review exactly what it contains.";
  EXPECT_EQ(m.page()->message(), exported);
  EXPECT_EQ(said(only(m.screen(), "migrationMessageText")), exported);
  EXPECT_FALSE(m.page()->comparison());  // export leaves the comparison as it was
  EXPECT_TRUE(only(m.screen(), "migrationHowItWorks"));

  // The import replaces the export message with the comparison, and the how-it-works explanation
  // goes away.
  ASSERT_TRUE(m.import(target));
  ASSERT_TRUE(m.page()->comparison());
  EXPECT_FALSE(m.page()->message());
  EXPECT_FALSE(only(m.screen(), "migrationMessage"));
  const MigrationComparison& comparison = *m.page()->comparison();
  EXPECT_TRUE(comparison.restorable().empty());
  EXPECT_FALSE(comparison.architectureNote);
  EXPECT_FALSE(comparison.previous);
  EXPECT_EQ(m.cardTitle("migrationPresent"),
            "Already on this Mac (" + std::to_string(comparison.present().size()) + ")");
  EXPECT_EQ(m.cardTitle("migrationRestorable"), "Can be restored (0)");
  EXPECT_EQ(said(only<Card>(m.screen(), "migrationRestorable")->findChildren<QLabel*>().back()),
            "None.");
  EXPECT_FALSE(m.button("previewRestore"));
  EXPECT_EQ(said(only(m.screen(), "migrationThisMac")), m.w.model->snapshot()->machineArch);
  // There is one state line per profile item, present or not.
  EXPECT_EQ(shown(m.screen(), "restoreState").size(), written->items.size());

  // A file that is not a profile after a good import: the explanation returns with the reason.
  struct Broken {
    const char* name;
    std::string text;
    std::string message;
  };
  // Each file loads but is rejected: the message gives the reason and any earlier comparison is
  // cleared.
  for (const Broken& b : std::vector<Broken>{
           {"not json", "profile: yes\n", "This file is not a JSON document."},
           {"not ours", "{}", "This file is not a Benchloft profile."},
           {"newer", R"({"schemaVersion": 2, "generator": "Benchloft"})",
            "This profile uses schema 2; this version of Benchloft reads up to 1. Update "
            "Benchloft to import it."},
       }) {
    SCOPED_TRACE(b.name);
    ASSERT_TRUE(m.import(m.w.harness.sandbox.temp.write("profiles/broken.json", b.text)));
    EXPECT_EQ(m.page()->message(), b.message);
    EXPECT_FALSE(m.page()->comparison());
    EXPECT_TRUE(only(m.screen(), "migrationHowItWorks"));
    EXPECT_EQ(said(only(m.screen(), "migrationMessageText")), b.message);
  }

  // A file that cannot be read and a cancelled panel change nothing.
  const int loads = m.loads;
  // A path that does not exist and an empty selection never fire loaded, so the message from the
  // last broken file stays.
  m.w.prompts.answers.push_back(std::vector<std::string>{(m.files / "missing.json").string()});
  m.button("importProfile")->click();
  m.w.prompts.answers.push_back(std::vector<std::string>{});
  m.button("importProfile")->click();
  settle(200);
  EXPECT_EQ(m.loads, loads);
  EXPECT_EQ(m.page()->message(),
            "This profile uses schema 2; this version of Benchloft reads up "
            "to 1. Update Benchloft to import it.");

  // A profile that cannot be written says why; a cancelled save panel changes nothing.
  m.w.prompts.answers.push_back(std::optional<std::string>(m.files.string()));
  // The chosen path is the profiles folder itself, so writing fails and the message names the
  // folder.
  m.button("exportProfile")->click();
  ASSERT_TRUE(waitUntil([&] { return m.page()->message()->starts_with("Could not write"); }));
  EXPECT_EQ(m.page()->message(),
            "Could not write the profile: " + m.files.string() + " is a folder.");
  // A cancelled save leaves the failure message in place.
  m.w.prompts.answers.push_back(std::optional<std::string>());
  m.button("exportProfile")->click();
  settle(100);
  EXPECT_TRUE(m.page()->message()->starts_with("Could not write the profile: "));
}

// With no snapshot, export asks nothing and neither load emits loaded, not even for a document
// that carries a schema version and generator.
TEST(MigrationScreen, WithoutAnInventoryNothingIsExportedOrImported) {
  MigrationWindow m(false);
  ASSERT_FALSE(m.w.model->snapshot());
  m.button("exportProfile")->click();
  EXPECT_TRUE(m.w.prompts.asked.empty());
  m.page()->load(R"({"schemaVersion": 1, "generator": "Benchloft"})");
  m.page()->load("{}");
  settle(200);
  EXPECT_EQ(m.loads, 0);
  EXPECT_FALSE(m.page()->message());
  EXPECT_FALSE(m.page()->comparison());
  EXPECT_TRUE(only(m.screen(), "migrationHowItWorks"));
}

TEST(MigrationScreen, TextsOfTheStateLinesTheButtonAndAnEarlierRestore) {
  using Kind = RestoreItem::State::Kind;
  const ManifestItem node = item(ManifestItem::Kind::runtime, "node", "20.11.1", "nvm");
  // A present item shows its detail verbatim; a different version names both versions and says
  // nothing will change; a manual item shows only its instruction.
  EXPECT_EQ(MigrationView::stateText({node, {Kind::present, "20.11.1 via nvm"}, ""}),
            "Present: 20.11.1 via nvm");
  EXPECT_EQ(MigrationView::stateText({node, {Kind::presentOtherVersion, "22.1.0"}, ""}),
            "Present with a different version: 22.1.0 here, 20.11.1 in the profile. Left as it "
            "is.");
  EXPECT_EQ(MigrationView::stateText({node, {Kind::manual, "Run: nvm install 20.11.1"}, ""}),
            "Run: nvm install 20.11.1");
  // Only a count of exactly one takes the singular "item".
  EXPECT_EQ(MigrationView::restoreButtonText(0), "Preview restore of 0 items…");
  EXPECT_EQ(MigrationView::restoreButtonText(1), "Preview restore of 1 item…");
  EXPECT_EQ(MigrationView::restoreButtonText(3), "Preview restore of 3 items…");
  const TimePoint at = *parseISO8601("2026-12-13T21:05:00Z");
  // One succeeded, one cancelled and one pending with finished false read as interrupted, and "1
  // of 3" counts successes against every recorded attempt.
  RestoreProgress progress{
      Uuid::random(),
      at,
      at,
      {{"formula|jq", "succeeded"}, {"formula|wget", "cancelled"}, {"formula|ripgrep", "pending"}},
      false};
  EXPECT_EQ(MigrationView::previousText(progress),
            "A restore of this profile was interrupted on " + shortDate(at) +
                ": 1 of 3 attempted items completed. What is still missing is selected below so "
                "you can resume.");
  // Once finished, the text switches to "restored here before" whatever the attempts hold.
  progress.finished = true;
  EXPECT_EQ(MigrationView::previousText(progress),
            "This profile was restored here before (" + shortDate(at) +
                "). Items already present are recognised below.");
}

// The sample Mac's brew, with one install that waits (once) until it is stopped.
void slowInstallOnce(const fs::path& sandbox, const std::string& token, const fs::path& marker) {
  // The real brew is moved aside. The wrapper stalls only a non-dry-run install naming `token`
  // while no marker exists: it creates the marker, sleeps thirty seconds, then passes through. Dry
  // runs, which the preview uses, and any later install go straight through.
  const fs::path bin = sandbox / "opt/homebrew/bin";
  fs::rename(bin / "brew", bin / "brew.real");
  std::ofstream wrapper(bin / "brew");
  wrapper << "#!/bin/sh\n"
             "if [ \"$1\" = install ] && [ ! -e '"
          << marker.string()
          << "' ]; then\n"
             "  dry=0; slow=0\n"
             "  for a in \"$@\"; do case \"$a\" in --dry-run|-n) dry=1;; "
          << token
          << ") slow=1;; esac; done\n"
             "  if [ $dry = 0 ] && [ $slow = 1 ]; then : > '"
          << marker.string()
          << "'; sleep 30; fi\n"
             "fi\n"
             "exec \"$(dirname \"$0\")/brew.real\" \"$@\"\n";
  wrapper.close();
  // The new file needs execute bits, or running brew would fail.
  fs::permissions(bin / "brew", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
}

// A stopped restore must leave a progress document, and the next import of the same profile has to
// pick up where it stopped.
TEST(MigrationScreen, AStoppedRestoreIsRecordedAndTheNextImportResumesIt) {
  MigrationWindow m;
  const fs::path marker = m.files / "wget-started";
  slowInstallOnce(m.w.harness.sandbox.root, "wget", marker);

  MigrationManifest profile;
  profile.createdAt = m.w.harness.clock->now() - 24h;
  // The opposite architecture makes the comparison show its architecture note.
  profile.sourceArchitecture = m.w.model->snapshot()->machineArch == "arm64" ? "x86_64" : "arm64";
  profile.sourceMacOS = "macOS 15.2";
  // git is already on the sample Mac, so only jq, wget and ripgrep are restorable and ticked.
  profile.items = {item(ManifestItem::Kind::formula, "git", "2.47.1"),
                   item(ManifestItem::Kind::formula, "jq", "1.7.1"),
                   item(ManifestItem::Kind::formula, "wget", "1.25.0"),
                   item(ManifestItem::Kind::formula, "ripgrep", "14.1.1")};
  const fs::path file =
      m.w.harness.sandbox.temp.write("profiles/old-mac.json", encodeJson(profile));
  ASSERT_TRUE(m.import(file));
  ASSERT_TRUE(m.page()->comparison()) << m.page()->message().value_or("");
  EXPECT_TRUE(only(m.screen(), "migrationArchitecture"));
  EXPECT_FALSE(only(m.screen(), "migrationPrevious"));
  EXPECT_EQ(m.cardTitle("migrationRestorable"), "Can be restored (3)");
  const std::vector<std::string> all = {"formula|jq", "formula|wget", "formula|ripgrep"};
  EXPECT_EQ(m.ticked(), all);
  auto* restore = m.button("previewRestore");
  ASSERT_TRUE(restore);
  EXPECT_EQ(said(restore), "Preview restore of 3 items…");

  // Ticks follow the selection; none leaves the button disabled.
  auto boxes = shown<QCheckBox>(m.screen(), "restoreItem");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0]->accessibleName(), "Restore jq");
  // Unticking wget and ripgrep leaves one item; unticking jq as well leaves none and disables the
  // button; three more clicks tick all three again.
  boxes[1]->click();
  boxes[2]->click();
  EXPECT_EQ(said(restore), "Preview restore of 1 item…");
  boxes[0]->click();
  EXPECT_FALSE(restore->isEnabled());
  for (auto* box : boxes) box->click();
  EXPECT_EQ(said(restore), "Preview restore of 3 items…");

  // Preview: one reviewed plan per item, in the sheet; nothing is written before a run.
  restore->click();
  // Previewing builds a session in the review phase, one entry per ticked item, before anything is
  // installed.
  ASSERT_TRUE(waitUntil([&] { return m.page()->session() != nullptr; }, kSlow));
  const auto session = m.page()->session();
  EXPECT_EQ(session->title(), "Restore from profile");
  EXPECT_EQ(session->phase(), BatchSession::Phase::review);
  ASSERT_EQ(session->entries().size(), 3u)
      << (session->problems().empty() ? "" : session->problems()[0]);
  EXPECT_EQ(session->entries()[1].id, "formula|wget");
  const fs::path document =
      m.w.harness.store / (RestoreProgress::documentName(profile.id) + ".json");
  // Nothing is recorded before the run is confirmed.
  EXPECT_FALSE(fs::exists(document));
  auto* sheet = m.screen()->findChild<BatchSheet*>();
  ASSERT_TRUE(sheet);
  sheet->findChild<QPushButton*>("batchConfirm")->click();
  // The marker appears once the wget install is stalled, which is when stopping splits the run: jq
  // done, wget cancelled, ripgrep never started.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); }, kSlow));
  sheet->findChild<QPushButton*>("batchStop")->click();
  ASSERT_TRUE(waitUntil([&] { return session->phase() == BatchSession::Phase::finished; }, kSlow));
  EXPECT_EQ(session->summary()->headline(), "1 of 3 completed · cancelled · 1 not started");

  // The run is recorded, then the profile is compared again.
  ASSERT_TRUE(
      waitUntil([&] { return m.page()->comparison() && m.page()->comparison()->previous; }, kSlow));
  // The progress document is written through the model's saves, so they are awaited before the
  // file is read.
  m.w.model->waitForSaves();
  auto saved = decodeJson<RestoreProgress>(std::string_view(readFile(document)));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->manifestID, profile.id);
  EXPECT_EQ(saved->attempts, (std::map<std::string, std::string>{{"formula|jq", "succeeded"},
                                                                 {"formula|wget", "cancelled"},
                                                                 {"formula|ripgrep", "pending"}}));
  EXPECT_FALSE(saved->finished);
  EXPECT_EQ(said(only(m.screen(), "migrationPrevious")), MigrationView::previousText(*saved));

  // The next import, after the rescan: jq is here, the rest is ticked to resume.
  sheet->findChild<QPushButton*>("batchDone")->click();
  // Done closes the session and starts a rescan; waiting for the scan to end lets the next
  // comparison see jq as installed.
  ASSERT_TRUE(waitUntil([&] { return !m.page()->session() && !m.w.model->isScanning(); }, kSlow));
  ASSERT_TRUE(m.import(file));
  EXPECT_EQ(said(only(m.screen(), "migrationPrevious")),
            "A restore of this profile was interrupted on " + shortDate(saved->updatedAt) +
                ": 1 of 3 attempted items completed. What is still missing is selected below so "
                "you can resume.");
  // jq is now present, so two items remain, both ticked; the marker already exists, so wget
  // installs without stalling this time.
  EXPECT_EQ(m.cardTitle("migrationRestorable"), "Can be restored (2)");
  EXPECT_EQ(m.ticked(), (std::vector<std::string>{"formula|wget", "formula|ripgrep"}));

  // Resuming: both complete; jq keeps its word and the profile counts as restored.
  m.button("previewRestore")->click();
  ASSERT_TRUE(waitUntil([&] { return m.page()->session() != nullptr; }, kSlow));
  auto resumed = m.page()->session();
  ASSERT_EQ(resumed->entries().size(), 2u);
  sheet = m.screen()->findChild<BatchSheet*>();
  ASSERT_TRUE(sheet);
  sheet->findChild<QPushButton*>("batchConfirm")->click();
  ASSERT_TRUE(waitUntil([&] { return resumed->phase() == BatchSession::Phase::finished; }, kSlow));
  // Finishing records a finished progress document, after which the comparison's previous restore
  // reads as completed.
  ASSERT_TRUE(waitUntil(
      [&] {
        return m.page()->comparison() && m.page()->comparison()->previous &&
               m.page()->comparison()->previous->finished;
      },
      kSlow));
  m.w.model->waitForSaves();
  saved = decodeJson<RestoreProgress>(std::string_view(readFile(document)));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->attempts,
            (std::map<std::string, std::string>{{"formula|jq", "succeeded"},
                                                {"formula|wget", "succeeded"},
                                                {"formula|ripgrep", "succeeded"}}));
  EXPECT_TRUE(saved->finished);
  EXPECT_TRUE(said(only(m.screen(), "migrationPrevious"))
                  .starts_with("This profile was restored here before ("));
}

// The progress document's dates are not valid timestamps, so it does not decode and the import
// acts as if no restore happened: no previous line, and jq is ticked.
TEST(MigrationScreen, AnUndecodableProgressDocumentIsTreatedAsNoEarlierRestore) {
  MigrationWindow m;
  MigrationManifest profile;
  profile.createdAt = m.w.harness.clock->now();
  profile.sourceArchitecture = m.w.model->snapshot()->machineArch;
  profile.sourceMacOS = "macOS 15.2";
  profile.items = {item(ManifestItem::Kind::formula, "jq", "1.7.1")};
  fs::create_directories(m.w.harness.store);
  m.w.harness.sandbox.temp.write(
      m.w.harness.store / (RestoreProgress::documentName(profile.id) + ".json"),
      R"({"manifestID": ")" + profile.id.toString() +
          R"(", "startedAt": "yesterday", "updatedAt": "today", "attempts": {}, "finished": true})");
  ASSERT_TRUE(m.import(m.w.harness.sandbox.temp.write("profiles/p.json", encodeJson(profile))));
  ASSERT_TRUE(m.page()->comparison());
  EXPECT_FALSE(m.page()->comparison()->previous);
  EXPECT_FALSE(only(m.screen(), "migrationPrevious"));
  EXPECT_EQ(m.ticked(), std::vector<std::string>{"formula|jq"});
  EXPECT_EQ(said(m.button("previewRestore")), "Preview restore of 1 item…");
}

}  // namespace
}  // namespace benchloft::testing
