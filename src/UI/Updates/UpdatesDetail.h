#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "Managers/Updates.h"
#include "UI/Kit/ScreenContext.h"

class QPushButton;

namespace benchloft {

// The right pane of the Updates screen for one row.
namespace UpdatesDetail {

// The detail of one item: its versions, why it is (not) offered, its dependencies and its
// actions. `reviewUpdate` receives the "Review update…" button when the item offers one.
[[nodiscard]] QWidget* item(const ScreenContext& context, const UpdateItem& item,
                            QPushButton** reviewUpdate);

// The full text of a source whose check failed, with the rows it explains.
[[nodiscard]] QWidget* source(const ScreenContext& context, const UpdateSourceResult& source,
                              const std::optional<UpdateCheck>& check);

// What "Eligible" reads for an item.
[[nodiscard]] std::string eligibleText(const UpdateItem& item);
// The installation "Show installation" opens, if any.
[[nodiscard]] std::optional<std::string> installationFor(
    const UpdateItem& item, const std::optional<InventorySnapshot>& snapshot);

}  // namespace UpdatesDetail

}  // namespace benchloft
