#pragma once

#include <QPointer>
#include <array>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuickTools/ImageShrinker.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace benchloft {

namespace quicktools {
class DropZone;
class ElidedLine;
}  // namespace quicktools

// The card of the "images" tab: dropped or chosen images are listed with what will be written,
// then shrunk one after another off the GUI thread into new files next to the originals or into
// a chosen folder. The originals are never changed. A run goes on to its last image even when
// the card goes away.
class ImageShrinkTool final : public Card {
  Q_OBJECT
 public:
  static constexpr std::array<int, 5> kPresets = {800, 1200, 1600, 1920, 2560};
  static constexpr std::int64_t kMinimumPixels = 16;
  static constexpr std::int64_t kMaximumPixels = 20000;
  using Outcome = std::expected<ShrinkResult, ToolFailure>;

  explicit ImageShrinkTool(const ScreenContext& context, QWidget* parent = nullptr);
  ~ImageShrinkTool() override;

  // Adds dropped or chosen files: each is inspected off the GUI thread, and added calls are
  // handled in the order they were made.
  void add(std::vector<std::filesystem::path> files);
  void chooseImages();
  void chooseFolder();
  void run();
  void clear();
  void remove(const std::filesystem::path& url);

  [[nodiscard]] const std::vector<ImageInfo>& images() const { return images_; }
  [[nodiscard]] const ShrinkSettings& settings() const { return settings_; }
  // Every change of the settings makes the failed images pending again.
  void setSettings(ShrinkSettings settings);
  [[nodiscard]] const std::map<std::filesystem::path, Outcome>& results() const { return results_; }
  [[nodiscard]] const std::vector<std::string>& rejected() const { return rejected_; }
  [[nodiscard]] bool isWorking() const { return working_; }
  // True while added files are still being inspected.
  [[nodiscard]] bool isAdding() const { return adding_; }
  [[nodiscard]] std::vector<ImageInfo> pending() const;
  // "3 done · 14.2 MB → 2.1 MB", or nothing before the first success.
  [[nodiscard]] std::optional<QString> summary() const;
  // Whether HEIC is offered (known once this system's codecs have been asked).
  [[nodiscard]] bool offersHEIC() const { return offersHEIC_; }

  // The texts of a row, as shown.
  [[nodiscard]] static QString pendingDetail(const ImageInfo& image,
                                             const ShrinkSettings& settings);
  [[nodiscard]] static QString doneDetail(const ImageInfo& image, const ShrinkResult& result);
  // The savings badge text and whether it is the green one.
  [[nodiscard]] static std::pair<QString, bool> savings(const ShrinkResult& result);

 signals:
  void changed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The card's sections, top to bottom.
  QVBoxLayout* buildSettings();
  QHBoxLayout* buildSizeRow();
  QHBoxLayout* buildFormatRow();
  QHBoxLayout* buildSaveRow();
  QWidget* buildDropZone();
  QWidget* buildList();
  void wireSettings();
  void startNextAdd();
  void store(const std::filesystem::path& url, Outcome outcome);
  void finishRun();
  void setTargeted(bool targeted);
  void render();
  void renderSettings();
  void renderList();
  void fixtureChanged();

  ScreenContext context_;
  std::vector<ImageInfo> images_;
  ShrinkSettings settings_;
  std::map<std::filesystem::path, Outcome> results_;
  std::vector<std::string> rejected_;
  bool working_ = false;
  bool targeted_ = false;
  bool adding_ = false;
  bool offersHEIC_ = false;
  std::deque<std::vector<std::filesystem::path>> queuedAdds_;

  QComboBox* side_ = nullptr;
  QLineEdit* pixels_ = nullptr;
  QComboBox* format_ = nullptr;
  QSlider* quality_ = nullptr;
  QLabel* qualityText_ = nullptr;
  QCheckBox* metadata_ = nullptr;
  quicktools::ElidedLine* destination_ = nullptr;
  QPushButton* nextToOriginals_ = nullptr;
  QWidget* sizeError_ = nullptr;
  quicktools::DropZone* dropZone_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QPushButton* shrink_ = nullptr;
  QPushButton* addMore_ = nullptr;
  QPushButton* clear_ = nullptr;
  QLabel* summary_ = nullptr;
  QVBoxLayout* rejectedColumn_ = nullptr;
};

}  // namespace benchloft
