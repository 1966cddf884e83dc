/*
 * Builds the widget for one sidebar section and names it after that section's title. makeScreen
 * sends the section to the matching feature factory, passing on the shared screen context and the
 * parent, then names the result "screen-" plus the slug that sectionSlug derives from the
 * section's title.
 */
#include "UI/Window/Screens.h"

#include <QVBoxLayout>

#include "Core/Text.h"
#include "UI/Inventory/InstalledScreen.h"
#include "UI/Inventory/OverviewScreen.h"
#include "UI/Kit/ViewKit.h"
#include "UI/QuickTools/QuickToolsView.h"
#include "UI/Remote/SFTPView.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Updates/CollectionsView.h"
#include "UI/Updates/DiscoverView.h"
#include "UI/Updates/UpdatesView.h"
#include "UI/Workbench/DoctorView.h"
#include "UI/Workbench/MigrationView.h"
#include "UI/Workbench/MonitorsView.h"
#include "UI/Workbench/ProjectsView.h"
#include "UI/Workbench/ServicesView.h"

namespace benchloft {

QWidget* makeScreen(AppSection section, const ScreenContext& context, QWidget* parent) {
  QWidget* screen = nullptr;
  // Every section has its screen: the switch names each one, so a new section without a screen
  // does not compile quietly.
  switch (section) {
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
  }
  // The object name depends only on the section's title, so two sections whose titles slug alike
  // would get the same name.
  screen->setObjectName(QString::fromStdString("screen-" + sectionSlug(section)));
  return screen;
}

std::string sectionSlug(AppSection section) {
  std::string slug = asciiLowercased(std::string(title(section)));
  // The " & " pass must run before the blank pass. A title such as "Apps & Tools" becomes "apps &
  // tools", then "apps-tools". Replacing blanks first would leave "apps-&-tools".
  slug = replaceAll(slug, " & ", "-");
  return replaceAll(slug, " ", "-");
}

}  // namespace benchloft
