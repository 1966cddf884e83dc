/*
 * Maps the screens' symbol names to freedesktop icon names through a fixed table, then loads those
 * icons from the installed icon theme. Each call to icon runs install first, so the search paths
 * and theme names are set before the first lookup. Three function-local statics hold the shared
 * state: the table, the set of symbols that drew the generic icon, and install's done flag. A
 * lookup ends in the generic icon in two cases: the symbol is not in the table, or the theme has
 * no icon under the mapped name. In both cases the symbol is recorded so that fellBackSymbols can
 * report it later.
 */
#include "UI/Kit/IconProvider.h"

#include <QDir>
#include <map>
#include <set>

namespace benchloft::IconProvider {

namespace {

// Built on first use and shared for the process. The transparent std::less<> comparator lets find
// take a std::string_view without building a std::string. Several symbols share one theme name,
// for example both "arrow.clockwise" and "arrow.triangle.2.circlepath" map to "view-refresh".
const std::map<std::string, std::string, std::less<>>& table() {
  static const std::map<std::string, std::string, std::less<>> names = {
      // sections
      {"rectangle.grid.2x2", "view-grid"},
      {"terminal", "utilities-terminal"},
      {"arrow.triangle.2.circlepath", "view-refresh"},
      {"magnifyingglass", "system-search"},
      {"wrench.and.screwdriver", "tools"},
      {"stethoscope", "view-task"},  // a checklist: the doctor is a check-up
      {"folder.badge.gearshape", "folder-development"},
      {"arrow.left.arrow.right.square", "document-export"},
      {"point.3.connected.trianglepath.dotted", "network-connect"},
      {"bell.badge", "notifications"},
      {"externaldrive.connected.to.line.below", "network-server"},
      {"square.stack.3d.up", "view-list-details"},
      {"gearshape", "configure"},
      // states and marks
      {"arrow.clockwise", "view-refresh"},
      {"arrow.up", "go-up"},
      {"arrow.up.circle", "go-up"},
      {"arrow.up.forward.square", "go-up-skip"},
      {"exclamationmark.arrow.circlepath", "data-warning"},
      {"pin.fill", "pin"},
      {"pin", "window-pin"},
      {"checkmark.circle", "emblem-ok-symbolic"},
      {"checkmark.circle.fill", "emblem-ok-symbolic"},
      {"checkmark.seal", "emblem-checked"},
      {"checkmark.seal.fill", "emblem-checked"},
      {"questionmark.circle", "question"},
      {"questionmark.square.dashed", "question"},
      {"eye", "view-visible"},
      {"xmark", "window-close"},
      {"xmark.circle", "dialog-cancel"},
      {"xmark.octagon", "data-error"},
      {"xmark.octagon.fill", "data-error"},
      {"exclamationmark.triangle", "data-warning"},
      {"exclamationmark.triangle.fill", "data-warning"},
      {"exclamationmark.circle", "data-warning"},
      {"info.circle", "data-information"},
      {"info.circle.fill", "data-information"},
      {"circle", "draw-circle"},
      {"circle.fill", "media-record"},
      {"circle.dashed", "draw-circle"},
      {"circle.lefthalf.filled", "contrast"},
      {"star.fill", "starred-symbolic"},
      {"doc", "text-x-generic"},
      {"doc.on.doc", "edit-copy"},
      {"trash", "edit-delete"},
      {"network", "network-wired"},
      {"link", "link"},
      {"testtube.2", "applications-science"},
      {"chevron.right", "go-next"},
      {"chevron.right.2", "go-next-skip"},
      {"clock", "clock"},
      {"clock.arrow.circlepath", "chronometer"},
      {"clock.badge.exclamationmark", "chronometer"},
      {"hourglass", "chronometer"},
      {"cpu", "cpu"},
      {"return", "key-enter"},
      {"pause.circle", "media-playback-pause"},
      {"pencil.circle.fill", "document-edit"},
      {"photo.on.rectangle.angled", "image-x-generic"},
      {"images", "image-x-generic"},
      {"macwindow.on.rectangle", "window-new"},
      {"sidebar.right", "sidebar-expand-right"},
      {"folder.fill", "folder"},
      {"wifi.exclamationmark", "network-wireless-disconnected"},
      {"lock.shield", "security-high"},
      {"dot.radiowaves.left.and.right", "network-wireless"},
      {"cable.connector", "network-wired"},
      {"wifi", "network-wireless"},
      {"curlybraces", "code-context"},
      {"arrow.triangle.turn.up.right.diamond", "go-jump"},
      {"control", "preferences-desktop-keyboard"},
      // quick tools
      {"globe", "globe"},
      {"photo", "photo"},
      {"star", "non-starred-symbolic"},
  };
  return names;
}

// Ordered and unique, so a symbol that falls back many times is listed once and the list comes out
// sorted.
std::set<std::string, std::less<>>& fellBack() {
  static std::set<std::string, std::less<>> symbols;
  return symbols;
}

}  // namespace

// The flag makes every call after the first return at once, which lets icon call this on each
// lookup cheaply.
void install() {
  static bool done = false;
  if (done) return;
  done = true;
  // Without a desktop platform theme (offscreen, a bare X server) Qt searches only its own
  // resources; the freedesktop folders are where the installed themes live.
  QStringList paths = QIcon::themeSearchPaths();
  // The freedesktop default applies when the variable is unset or empty.
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
  const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // The user's own data folder comes first, then the system folders in their listed order. With
  // neither variable set, this appends ~/.local/share/icons, /usr/local/share/icons and
  // /usr/share/icons after the paths Qt already had.
  QStringList roots{dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share")
                                       : dataHome};
  // SkipEmptyParts drops the empty pieces left by "::" or a trailing colon, so no bare "/icons"
  // folder is added.
  roots += dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& root : roots) {
    const QString folder = root + QStringLiteral("/icons");
    // Paths already present keep their earlier place, and duplicates are not appended.
    if (!paths.contains(folder)) paths << folder;
  }
  QIcon::setThemeSearchPaths(paths);
  // A theme the desktop already chose is kept; only no theme or the bare freedesktop base theme is
  // replaced.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
    QIcon::setThemeName(QStringLiteral("breeze"));
  }
  // Names missing from the main theme are looked up here next.
  QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

// No fallback text is used: an unknown symbol gives an empty string, which icon treats as "go
// straight to the generic icon".
std::string themeName(std::string_view symbol) {
  const auto& names = table();
  if (const auto it = names.find(symbol); it != names.end()) return it->second;
  return {};
}

QIcon icon(std::string_view symbol) {
  install();
  const std::string name = themeName(symbol);
  if (!name.empty()) {
    // A mapped name can still come back null when the installed themes lack that icon; it then
    // falls through like an unknown symbol.
    QIcon found = QIcon::fromTheme(QString::fromStdString(name));
    if (!found.isNull()) return found;
  }
  // Kept so a test that walks the screens finds every symbol drawn as the generic icon.
  if (fellBack().find(symbol) == fellBack().end()) fellBack().emplace(symbol);
  return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

// Copies the set, so the result is sorted and holds no repeats.
std::vector<std::string> fellBackSymbols() { return {fellBack().begin(), fellBack().end()}; }

// Keys come out in the map's sorted order, not in the order the table lists them.
std::vector<std::string> knownSymbols() {
  std::vector<std::string> out;
  for (const auto& [symbol, name] : table()) out.push_back(symbol);
  return out;
}

}  // namespace benchloft::IconProvider
