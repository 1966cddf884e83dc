/*
 * Builds the widget for one application section by dispatching to that section's screen factory.
 * Any section without a case, and any factory that returns null, gets a placeholder page with an
 * empty-state message instead. Every screen is named "screen-" plus the section's slug, so it can
 * be looked up by name. The slug is derived from the section's title by lower-casing it and
 * turning " & " and blanks into hyphens.
 */
#include "UI/Screens.h"

#include <QVBoxLayout>

#include "Core/Text.h"
#include "UI/CollectionsView.h"
#include "UI/DiscoverView.h"
#include "UI/DoctorView.h"
#include "UI/MigrationView.h"
#include "UI/MonitorsView.h"
#include "UI/OverviewInstalled.h"
#include "UI/ProjectsView.h"
#include "UI/QuickToolsView.h"
#include "UI/SFTPView.h"
#include "UI/ServicesView.h"
#include "UI/SettingsView.h"
#include "UI/UpdatesView.h"
#include "UI/ViewKit.h"

namespace benchloft {

namespace {

// A section whose screen is not in this build yet.
QWidget* placeholder(AppSection section, QWidget* parent) {
  // The page and its empty state share the section's title; the page has no subtitle.
  auto* page = new Page(qs(title(section)), QString(), parent);
  page->content()->addWidget(
      new EmptyState(symbol(section), qs(title(section)),
                     QStringLiteral("This screen is not available in this build yet."), page));
  return page;
}

}  // namespace

QWidget* makeScreen(AppSection section, const ScreenContext& context, QWidget* parent) {
  QWidget* screen = nullptr;
  // Sections without a case here fall to `default` and leave `screen` null.
  switch (section) {
    // Each built screen adds its case here.
    case AppSection::overview:
      screen = makeOverviewScreen(context, parent);
      break;
    case AppSection::installed:
      screen = makeInstalledScreen(context, parent);
      break;
    case AppSection::doctor:
      screen = makeDoctorScreen(context, parent);
      break;
    case AppSection::projects:
      screen = makeProjectsScreen(context, parent);
      break;
    case AppSection::migration:
      screen = makeMigrationScreen(context, parent);
      break;
    case AppSection::services:
      screen = makeServicesScreen(context, parent);
      break;
    case AppSection::monitors:
      screen = makeMonitorsScreen(context, parent);
      break;
    case AppSection::settings:
      screen = makeSettingsScreen(context, parent);
      break;
    case AppSection::quickTools:
      screen = makeQuickToolsScreen(context, parent);
      break;
    case AppSection::updates:
      screen = makeUpdatesScreen(context, parent);
      break;
    case AppSection::sftp:
      screen = makeSFTPScreen(context, parent);
      break;
    case AppSection::discover:
      screen = makeDiscoverScreen(context, parent);
      break;
    case AppSection::collections:
      screen = makeCollectionsScreen(context, parent);
      break;
    default:
      break;
  }
  // Also covers a factory that returns null, so the name below is never set on a null pointer.
  if (!screen) screen = placeholder(section, parent);
  // The object name is the lookup key, for example "screen-quick-tools" for a title such as "Quick
  // Tools".
  screen->setObjectName(QString::fromStdString("screen-" + sectionSlug(section)));
  return screen;
}

std::string sectionSlug(AppSection section) {
  std::string slug = asciiLowercased(std::string(title(section)));
  // " & " must be replaced before single blanks; otherwise "A & B" would become "a-&-b" instead of
  // "a-b".
  slug = replaceAll(slug, " & ", "-");
  return replaceAll(slug, " ", "-");
}

}  // namespace benchloft
