/*
 * Tests for the image-shrinking card on the Quick Tools "images" tab, run against real image files
 * that the vips command writes into a temporary folder. ShrinkHarness opens the tab in a window
 * harness and reaches the card through the page on each call. Images come in through the card's
 * add method, simulated drag and drop, or the file picker answered by the fake prompts. Adding and
 * shrinking run asynchronously, so each step waits for isAdding or isWorking to turn false before
 * checking rows, results, badges or button text.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QUrl>

#include "Core/CommandRunner.h"
#include "support/app/QuickToolsSupport.h"
#include "UI/QuickTools/ImageShrinkTool.h"
#include "App/SnapshotFixture.h"

// libheif's HEVC encoder (x265) keeps a few small buffers for the life of the process; the card
// asks once whether HEIC can be written.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;

// Images made by the vips command in a temporary folder.
struct Images {
  TempDir dir;

  // Writes a random-noise image of the given size to the temporary folder with vips gaussnoise,
  // which picks the format from the file suffix; a failed run is reported but the path is still
  // returned, so later steps fail on the missing file.
  fs::path make(const std::string& name, int width, int height) {
    const fs::path path = dir.path() / name;
    ProcessRunner runner(ProcessRunner::processEnvironment());
    Command command;
    command.executable = "/usr/bin/vips";
    command.arguments = {"gaussnoise", path.string(), std::to_string(width),
                         std::to_string(height)};
    // Keeps a stuck vips from hanging the whole test.
    command.timeout = 60;
    const CommandResult result = runner.run(command);
    EXPECT_TRUE(result.succeeded()) << result.failureSummary();
    return path;
  }
};

// Window, images and the page of the "images" tab; page stays valid until the tab changes, and
// tool() asks it again on every call.
struct ShrinkHarness {
  WindowHarness w;
  Images images;
  QuickToolsView* page = nullptr;

  // openQuickTools switches to the "images" tab and returns its view; later steps reach the card
  // only through this page.
  ShrinkHarness() { page = openQuickTools(w, "images"); }
  ImageShrinkTool* tool() const { return page->imageTool(); }
  // Adding reads the files in the background; true once isAdding is false, false if that takes
  // longer than kSlow.
  bool added(std::vector<fs::path> files) {
    tool()->add(std::move(files));
    return waitUntil([&] { return !tool()->isAdding(); }, kSlow);
  }
  bool shrunk() {
    return waitUntil([&] { return !tool()->isWorking(); }, kSlow);
  }
  // The full detail line of each shown row is kept in the label's tooltip, in the order the rows
  // are shown.
  std::vector<std::string> details() const {
    std::vector<std::string> out;
    for (QWidget* row : allShown(tool(), "imageRow")) {
      out.push_back(shown<QLabel>(row, "imageDetail")->toolTip().toStdString());
    }
    return out;
  }
  // Selecting all and then typing replaces the old number, as a user would; the card reads its
  // pixels setting from the typed text.
  void setPixels(const std::string& text) {
    auto* field = shown<QLineEdit>(tool(), "pixels");
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(text));
  }
};

// Sends a drag-enter and then a drop at the target's center carrying the files as local URLs; both
// events must be accepted. sendEvent delivers them synchronously, so the mime data can be deleted
// right after.
void drop(QWidget* target, const std::vector<fs::path>& files) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const auto& file : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
  mime->setUrls(urls);
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &dropped);
  EXPECT_TRUE(dropped.isAccepted());
  delete mime;
}

// Worked sizes: longest 1600 leaves 1200×800 as is and scales 4000×3000 by 0.4 to 1600×1200; width
// 800 gives 1200×800 → 800×533 (533.3) and 4000×3000 → 800×600; height 800 leaves the small one
// and gives 4000×3000 → 1067×800 (1066.7 rounded). The suffix follows the side: px, w or h.
TEST(ImageShrinkTool, PendingRowsSayWhatWillBeWrittenAndRunsWriteIt) {
  ShrinkHarness h;
  ASSERT_NE(h.tool(), nullptr);
  EXPECT_TRUE(isShown(h.tool(), "dropZone"));
  const fs::path small = h.images.make("small.jpg", 1200, 800);
  const fs::path photo = h.images.make("photo.jpg", 4000, 3000);
  ASSERT_TRUE(h.added({small, photo}));
  EXPECT_FALSE(isShown(h.tool(), "dropZone"));
  EXPECT_EQ(shownText(h.tool(), "shrinkImages"), "Shrink 2 images");

  // One row per side setting: the expected detail starts and output file names for small and
  // photo, in the order they were added.
  struct Case {
    ShrinkSettings::Side side;
    int pixels;
    std::vector<std::string> starts;  // the detail lines up to the output name
    std::vector<std::string> names;
  };
  const std::string smallSize = quicktools::fileSizeText(fs::file_size(small)).toStdString();
  const std::string photoSize = quicktools::fileSizeText(fs::file_size(photo)).toStdString();
  const Case cases[] = {
      {ShrinkSettings::Side::longest,
       1600,
       {"1200\u00D7800 \u00B7 " + smallSize +
            "  \u2192  1200\u00D7800 (already within the size, re-encoded only)",
        "4000\u00D73000 \u00B7 " + photoSize + "  \u2192  1600\u00D71200"},
       {"small-1600px.jpg", "photo-1600px.jpg"}},
      {ShrinkSettings::Side::width,
       800,
       {"1200\u00D7800 \u00B7 " + smallSize + "  \u2192  800\u00D7533",
        "4000\u00D73000 \u00B7 " + photoSize + "  \u2192  800\u00D7600"},
       {"small-800w.jpg", "photo-800w.jpg"}},
      {ShrinkSettings::Side::height,
       800,
       {"1200\u00D7800 \u00B7 " + smallSize +
            "  \u2192  1200\u00D7800 (already within the size, re-encoded only)",
        "4000\u00D73000 \u00B7 " + photoSize + "  \u2192  1067\u00D7800"},
       {"small-800h.jpg", "photo-800h.jpg"}},
  };
  auto* side = shown<QComboBox>(h.tool(), "resizeBy");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixels));
    // The combo index is taken as the enum's integer value.
    side->setCurrentIndex(static_cast<int>(c.side));
    h.setPixels(std::to_string(c.pixels));
    EXPECT_EQ(h.tool()->settings().pixels, c.pixels);
    const auto details = h.details();
    ASSERT_EQ(details.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // Each detail line is the size change, then " · ", then the name the output will get.
      EXPECT_EQ(details[i], c.starts[i] + "  \u00B7  " + c.names[i]);
    }
  }

  // Width 800: both are written, one after the other, and keep their rows.
  side->setCurrentIndex(0);
  // With pixels still at 800, this run is expected to produce 800×600 under the -800w name.
  click(h.tool(), "shrinkImages");
  EXPECT_EQ(shownText(h.tool(), "shrinkImages"), "Shrinking\u2026");
  // Clear is disabled while the run is working.
  EXPECT_FALSE(shown<QPushButton>(h.tool(), "clearImages")->isEnabled());
  ASSERT_TRUE(h.shrunk());
  ASSERT_EQ(h.tool()->results().size(), 2u);
  // Results are keyed by the original's path; an entry holds the written output, and it is empty
  // when that image failed.
  const auto& result = *h.tool()->results().at(photo);
  EXPECT_EQ(result.output, h.images.dir.path() / "photo-800w.jpg");
  EXPECT_EQ(result.width, 800);
  EXPECT_EQ(result.height, 600);
  EXPECT_TRUE(fs::exists(result.output));
  EXPECT_EQ(h.details()[1],
            ImageShrinkTool::doneDetail(h.tool()->images()[1], result).toStdString());
  // Finished images are no longer pending, so the count drops to 0 and the button is disabled.
  EXPECT_EQ(shownText(h.tool(), "shrinkImages"), "Shrink 0 images");
  EXPECT_FALSE(shown<QPushButton>(h.tool(), "shrinkImages")->isEnabled());
  EXPECT_TRUE(shownText(h.tool(), "shrinkSummary").starts_with("2 done \u00B7 "));
  captureForReview(h.w.window.get(), "image-shrinker-done.png");
  // Noise does not compress: the badge tells whether the copy is smaller.
  for (QWidget* row : allShown(h.tool(), "imageRow")) {
    auto* badge = shown<Badge>(row, "imageBadge");
    ASSERT_NE(badge, nullptr);
    // A saving shows as a minus-sign percentage; otherwise the badge reads "Larger than original".
    EXPECT_TRUE(badge->text().startsWith(QChar(0x2212)) || badge->text() == "Larger than original");
  }
  // "Show" reveals the copy, never opens it.
  click(allShown(h.tool(), "imageRow")[1], "showImage");
  // The fake desktop records revealed paths; only the written copy must be in it.
  EXPECT_EQ(h.w.desktop.revealed, (std::vector<std::string>{result.output.string()}));
  // A new run of the same settings would not overwrite: the name takes "-2".
  EXPECT_EQ(ImageShrinker::outputURL(h.tool()->images()[1], h.tool()->settings(),
                                     [](const fs::path& p) { return fs::exists(p); })
                .filename(),
            "photo-800w-2.jpg");
}

// 380 of 1000 bytes saves 62%; 996 saves 0.4%, which rounds to 0 and counts as not saved; 994
// saves 0.6%, which rounds to 1%; a bigger copy, or an original of 0 bytes, reads as not saved.
TEST(ImageShrinkTool, SavingsBadgeTable) {
  struct Case {
    std::int64_t original, bytes;
    std::string text;
    bool saved;
  };
  const Case cases[] = {
      {1000, 380, "\u221262%", true},
      {1000, 996, "Larger than original", false},  // rounds to 0
      {1000, 994, "\u22121%", true},
      {1000, 1200, "Larger than original", false},
      {0, 10, "Larger than original", false},
  };
  for (const auto& c : cases) {
    ShrinkResult result;
    result.originalBytes = c.original;
    result.bytes = c.bytes;
    const auto [text, saved] = ImageShrinkTool::savings(result);
    EXPECT_EQ(text.toStdString(), c.text) << c.bytes;
    EXPECT_EQ(saved, c.saved) << c.bytes;
  }
}

TEST(ImageShrinkTool, DropsAddEachFileOnceAndSayWhyOthersAreNot) {
  ShrinkHarness h;
  const fs::path a = h.images.make("a.png", 64, 48);
  const fs::path b = h.images.make("b.png", 64, 48);
  const fs::path folder = h.images.dir.mkdir("Client assets");
  const fs::path notes = h.images.dir.write("notes.txt", "not an image");
  // a appears twice in one drop but is listed only once, so two images and no rejection message.
  drop(h.tool(), {a, a, b});
  ASSERT_TRUE(waitUntil([&] { return !h.tool()->isAdding(); }, kSlow));
  EXPECT_EQ(h.tool()->images().size(), 2u);
  EXPECT_TRUE(h.tool()->rejected().empty());
  // Already listed: added once, no message; the messages describe the latest drop only.
  drop(h.tool(), {b, folder, notes});
  ASSERT_TRUE(waitUntil([&] { return !h.tool()->isAdding(); }, kSlow));
  EXPECT_EQ(h.tool()->images().size(), 2u);
  std::vector<std::string> shownMessages;
  for (auto* label : allShown<quicktools::SymbolLabel>(h.tool(), "rejectedFile")) {
    shownMessages.push_back(label->text().toStdString());
  }
  EXPECT_EQ(shownMessages,
            (std::vector<std::string>{"Client assets is a folder. Drop the images themselves.",
                                      "notes.txt is not an image this Mac can read."}));
  // A drop with no rejected file clears the previous drop's messages.
  drop(h.tool(), {a});
  ASSERT_TRUE(waitUntil([&] { return !h.tool()->isAdding(); }, kSlow));
  EXPECT_TRUE(allShown(h.tool(), "rejectedFile").empty());

  // Remove takes a pending image out; Clear empties the card.
  click(allShown(h.tool(), "imageRow")[0], "removeImage");
  EXPECT_EQ(h.tool()->images().size(), 1u);
  EXPECT_EQ(h.tool()->images()[0].url, b);
  click(h.tool(), "clearImages");
  EXPECT_TRUE(h.tool()->images().empty());
  EXPECT_TRUE(isShown(h.tool(), "dropZone"));

  // The pickers go through the prompts.
  h.w.prompts.answers.push_back(std::vector<std::string>{a.string()});
  click(h.tool(), "chooseImages");
  ASSERT_TRUE(waitUntil([&] { return !h.tool()->isAdding(); }, kSlow));
  EXPECT_EQ(h.tool()->images().size(), 1u);
  EXPECT_EQ(h.w.prompts.asked.back().kind, "files");
  EXPECT_EQ(h.w.prompts.asked.back().confirmText, "Add");
}

TEST(ImageShrinkTool, AFailedImageIsPendingAgainAfterASettingsChange) {
  ShrinkHarness h;
  const fs::path good = h.images.make("good.jpg", 300, 200);
  const fs::path gone = h.images.make("gone.jpg", 300, 200);
  ASSERT_TRUE(h.added({good, gone}));
  // Deleting gone after adding but before the run makes its shrink fail when it is read.
  fs::remove(gone);
  click(h.tool(), "shrinkImages");
  ASSERT_TRUE(h.shrunk());
  ASSERT_TRUE(h.tool()->results().at(good));
  ASSERT_FALSE(h.tool()->results().at(gone));
  QWidget* failedRow = allShown(h.tool(), "imageRow")[1];
  EXPECT_EQ(shown<Badge>(failedRow, "imageBadge")->text(), "Failed");
  EXPECT_EQ(shown<QLabel>(failedRow, "imageDetail")->toolTip(), "gone.jpg can no longer be read.");
  EXPECT_EQ(shownText(h.tool(), "shrinkImages"), "Shrink 0 images");
  // Another format: the failure is pending again, the success stays.
  auto* format = shown<QComboBox>(h.tool(), "format");
  // Changing the format makes the failed image pending again (count 1) while good keeps its
  // result; PNG disables the quality slider.
  format->setCurrentIndex(2);  // PNG
  EXPECT_EQ(h.tool()->settings().format, ShrinkSettings::Format::png);
  EXPECT_FALSE(shown<QSlider>(h.tool(), "quality")->isEnabled());
  EXPECT_EQ(shownText(h.tool(), "shrinkImages"), "Shrink 1 image");
  EXPECT_TRUE(h.tool()->results().at(good));
  format->setCurrentIndex(0);  // the same as the original keeps the slider usable
  EXPECT_TRUE(shown<QSlider>(h.tool(), "quality")->isEnabled());
}

// Accepted sizes run from 16 to 20000 inclusive: 10 and 30000 show the error and disable Shrink,
// while 16 and 20000 pass.
TEST(ImageShrinkTool, SizeBoundsDestinationAndSampleImages) {
  ShrinkHarness h;
  const fs::path a = h.images.make("a.jpg", 200, 100);
  ASSERT_TRUE(h.added({a}));
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"10", false}, {"30000", false}, {"16", true}, {"20000", true}}) {
    SCOPED_TRACE(text);
    h.setPixels(text);
    EXPECT_EQ(isShown(h.tool(), "sizeError"), !ok);
    EXPECT_EQ(shown<QPushButton>(h.tool(), "shrinkImages")->isEnabled(), ok);
    if (!ok) {
      EXPECT_EQ(shownText(h.tool(), "sizeError"), "Size must be between 16 and 20000 pixels.");
    }
  }
  // The quality shows as a rounded percentage.
  auto* quality = shown<QSlider>(h.tool(), "quality");
  // Slider value 11 is expected to read as 55%.
  quality->setValue(11);
  EXPECT_EQ(shownText(h.tool(), "qualityText"), "55%");

  // A folder inside the home shows with "~"; the pending rows name the new place's files.
  const std::string home = h.w.model->layout().home;
  // The folder must exist under the model's home; the prompt answer is an optional path, and the
  // tooltip shortens the home to "~".
  fs::create_directories(fs::path(home) / "Pictures/Small");
  h.w.prompts.answers.push_back(std::optional<std::string>(home + "/Pictures/Small"));
  click(h.tool(), "chooseFolder");
  EXPECT_EQ(shown<QLabel>(h.tool(), "destination")->toolTip(), "Save to ~/Pictures/Small");
  // "Next to originals" is offered only while a folder is chosen, and choosing it hides the button
  // again.
  EXPECT_TRUE(isShown(h.tool(), "nextToOriginals"));
  click(h.tool(), "nextToOriginals");
  EXPECT_EQ(shown<QLabel>(h.tool(), "destination")->toolTip(), "Save next to each original");
  EXPECT_FALSE(isShown(h.tool(), "nextToOriginals"));

  // Sample images replace the list and empty the results; a set without images changes nothing.
  h.w.model->setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::images()));
  EXPECT_EQ(h.tool()->images(), *SnapshotFixture::Samples::images().images);
  h.w.model->setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::ping()));
  EXPECT_EQ(h.tool()->images().size(), 3u);
  // Leaving the tab and coming back gives a fresh card (the sample set still lists its images).
  h.w.model->setFixture(nullptr);
  // Switching away and back builds a new card, which tool() reaches through the page: it has no
  // images and default settings.
  h.w.model->setQuickTab("ip");
  h.w.model->setQuickTab("images");
  ASSERT_NE(h.tool(), nullptr);
  EXPECT_TRUE(h.tool()->images().empty());
  EXPECT_EQ(h.tool()->settings(), ShrinkSettings{});
}

}  // namespace
}  // namespace benchloft::testing
