#pragma once

#include <QWidget>
#include <string>

#include "Features/CommandCenter.h"
#include "UI/Kit/ScreenContext.h"

namespace benchloft {

// The one place that knows every screen.

// The screen of one section, made afresh on every switch so its own state starts over.
[[nodiscard]] QWidget* makeScreen(AppSection section, const ScreenContext& context,
                                  QWidget* parent = nullptr);

// The slug of a section: its title in lower case, " & " and blanks as "-".
[[nodiscard]] std::string sectionSlug(AppSection section);

}  // namespace benchloft
