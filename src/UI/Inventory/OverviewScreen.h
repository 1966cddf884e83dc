#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Updates.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"

class QVBoxLayout;

namespace benchloft {

class QuickStartCard;

[[nodiscard]] QWidget* makeOverviewScreen(const ScreenContext& context, QWidget* parent);

// What the overview's tiles and readings say; the screen only lays them out.
namespace OverviewText {
// The en dash without a check, else the number of available rows.
[[nodiscard]] std::string updateCount(const std::optional<UpdateCheck>& check);
[[nodiscard]] std::string updateDetail(const std::optional<UpdateCheck>& check, TimePoint now);
// Catalog tools with more than one installation reachable through a PATH entry.
[[nodiscard]] int conflicts(const InventorySnapshot& snapshot);
// The "Updates" reading.
[[nodiscard]] std::string updatesReading(const std::optional<UpdateCheck>& check);
// Broken links and tools that do not run; the "Needs attention" row shows only above 0.
[[nodiscard]] int needsAttention(const InventorySnapshot& snapshot);
// The five tools of "What resolves here", in order.
[[nodiscard]] const std::vector<std::string>& resolvedTools();
}  // namespace OverviewText

// A count tile of the overview: a plain button over a shaded, rounded panel.
class Tile final : public QAbstractButton {
  Q_OBJECT
 public:
  Tile(std::string_view symbol, const QString& value, const QString& title, const QString& detail,
       QWidget* parent = nullptr);
  [[nodiscard]] QString value() const { return value_->text(); }
  [[nodiscard]] QString detail() const { return detail_->text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* value_;
  QLabel* detail_;
};

// "My Mac": the quick answers, the count tiles, what resolves for five tools, the Homebrew
// notice and the last readings. Everything below the quick answers is read from the model and
// rebuilt when it changes; the card keeps its own state.
class OverviewScreen final : public Page {
  Q_OBJECT
 public:
  static constexpr std::string_view kHomebrewInstallPage = "https://brew.sh/";

  OverviewScreen(const ScreenContext& context, QWidget* parent = nullptr);
  [[nodiscard]] QuickStartCard* quickCard() const { return card_; }

 private:
  void rebuild();
  QWidget* tiles(const InventorySnapshot& snapshot);
  QWidget* resolves(const InventorySnapshot& snapshot);
  QWidget* homebrewMissing();
  QWidget* readings(const InventorySnapshot& snapshot);

  ScreenContext context_;
  AppModel& model_;
  QuickStartCard* card_ = nullptr;
  QVBoxLayout* below_ = nullptr;
};

}  // namespace benchloft
