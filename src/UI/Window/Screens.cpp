#include "UI/Window/Screens.h"

#include <QVBoxLayout>

#include "Core/Text.h"
#include "UI/Updates/CollectionsView.h"
#include "UI/Updates/DiscoverView.h"
#include "UI/Workbench/DoctorView.h"
#include "UI/Workbench/MigrationView.h"
#include "UI/Workbench/MonitorsView.h"
#include "UI/Inventory/InstalledScreen.h"
#include "UI/Inventory/OverviewScreen.h"
#include "UI/Workbench/ProjectsView.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Remote/SFTPView.h"
#include "UI/Workbench/ServicesView.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Updates/UpdatesView.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

namespace {

// A section whose screen is not in this build yet.
QWidget* placeholder(AppSection section, QWidget* parent) {
  auto* page = new Page(qs(title(section)), QString(), parent);
  page->content()->addWidget(
      new EmptyState(symbol(section), qs(title(section)),
                     QStringLiteral("This screen is not available in this build yet."), page));
  return page;
}

}  // namespace

QWidget* makeScreen(AppSection section, const ScreenContext& context, QWidget* parent) {
  QWidget* screen = nullptr;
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
  if (!screen) screen = placeholder(section, parent);
  screen->setObjectName(QString::fromStdString("screen-" + sectionSlug(section)));
  return screen;
}

std::string sectionSlug(AppSection section) {
  std::string slug = asciiLowercased(std::string(title(section)));
  slug = replaceAll(slug, " & ", "-");
  return replaceAll(slug, " ", "-");
}

}  // namespace benchloft
