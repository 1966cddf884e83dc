#pragma once

#include <QWidget>

#include "UI/Kit/ScreenContext.h"

namespace benchloft {

// The product's website, named in the updates card and linked from the about card.
inline constexpr const char* kWebsiteHost = "benchloft.app";
inline constexpr const char* kWebsite = "https://benchloft.app/";

// The settings page: seven cards bound straight to the model's settings, saved on every change.
[[nodiscard]] QWidget* makeSettingsScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
