/*
 * Carries out the desktop requests on Linux through Qt. Web links reach the default browser only
 * after a scheme and host check. Files are revealed through the freedesktop file manager over
 * D-Bus, or else their folder is opened. Applications for a file are found by reading the XDG
 * desktop entries in the standard application folders and matching them against the file's MIME
 * type and its direct parents, with the user's mimeapps default first. Opening with an application
 * re-reads its entry, turns the Exec line into an argument vector with execArguments and starts
 * the program detached, without a shell.
 */
#include "Desktop/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <set>

namespace benchloft {

bool isWebLink(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  // Strict mode refuses malformed text, and an empty host refuses a scheme with no address, such
  // as "http:foo"; the scheme is lowercased, so "HTTPS" still passes.
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

std::vector<std::string> execArguments(const std::string& exec, const std::string& file) {
  std::vector<std::string> words;
  std::string current;
  bool inQuotes = false;
  // Marks that a word has begun, so runs of spaces or tabs produce no empty words.
  bool any = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      // Inside quotes a backslash takes the next character literally, so \" adds a quote and does
      // not close the quote.
      if (c == '\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else if (c == '"') {
        inQuotes = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      inQuotes = true;
      any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) words.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  // An unclosed quote makes the whole line unreadable, and the caller gets nothing.
  if (inQuotes) return {};
  if (any) words.push_back(current);

  std::vector<std::string> out;
  bool placed = false;
  for (const auto& word : words) {
    // Only a whole word equal to a file code becomes the file; inside a longer word the code is
    // dropped, so "--file=%f" becomes "--file=".
    if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
      out.push_back(file);
      placed = true;
      continue;
    }
    std::string expanded;
    for (std::size_t i = 0; i < word.size(); ++i) {
      // A '%' at the very end of a word fails this check and is kept as a plain character.
      if (word[i] == '%' && i + 1 < word.size()) {
        const char code = word[++i];
        if (code == '%') expanded += '%';
        // Other field codes (%i %c %k and the deprecated ones) carry nothing we provide.
        continue;
      }
      expanded += word[i];
    }
    if (!expanded.empty()) out.push_back(expanded);
  }
  if (out.empty()) return {};
  // With no file code in the line, the file goes last, so "kate -n" runs as kate -n followed by
  // the path.
  if (!placed) out.push_back(file);
  return out;
}

namespace {

QStringList applicationFolders() {
  return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QString findDesktopFile(const QString& id) {
  for (const QString& folder : applicationFolders()) {
    const QString candidate = QDir(folder).filePath(id);
    if (QFileInfo::exists(candidate)) return candidate;
  }
  return {};
}

// The fields of a desktop entry that listing and launching need.
struct Entry {
  QString name;
  QString exec;
  QStringList mimeTypes;
  bool hidden = false;
};

Entry readEntry(const QString& file) {
  QSettings settings(file, QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("Desktop Entry"));
  Entry entry;
  entry.name = settings.value(QStringLiteral("Name")).toString();
  entry.exec = settings.value(QStringLiteral("Exec")).toString();
  const QVariant mimes = settings.value(QStringLiteral("MimeType"));
  // The INI reader returns a list when the value holds commas; otherwise the text is split on
  // semicolons, and the empty piece after a trailing ';' is skipped.
  entry.mimeTypes = mimes.typeId() == QMetaType::QStringList
                        ? mimes.toStringList()
                        : mimes.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
  entry.hidden = settings.value(QStringLiteral("NoDisplay")).toBool() ||
                 settings.value(QStringLiteral("Hidden")).toBool() ||
                 settings.value(QStringLiteral("Type")).toString() != QStringLiteral("Application");
  return entry;
}

// The default application of the user's mimeapps lists, if any.
QString defaultFor(const QString& mime) {
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ConfigLocation)) {
    QSettings lists(QDir(folder).filePath(QStringLiteral("mimeapps.list")), QSettings::IniFormat);
    lists.beginGroup(QStringLiteral("Default Applications"));
    const QVariant value = lists.value(mime);
    // Only the first id counts: "a.desktop;b.desktop;" gives a.desktop. The first config folder
    // with a non-empty value wins.
    const QString first = value.typeId() == QMetaType::QStringList
                              ? value.toStringList().value(0)
                              : value.toString().section(QLatin1Char(';'), 0, 0);
    if (!first.isEmpty()) return first;
  }
  return {};
}

}  // namespace

bool XdgDesktopServices::openURL(const std::string& url) {
  if (!isWebLink(url)) return false;
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

bool XdgDesktopServices::reveal(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  if (!info.exists()) return false;
  if (info.isDir()) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
  }
  // The file manager shows the file selected in its folder; without one, only the folder is
  // opened — the file itself never is (on Linux that could run a script).
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes a list of file URIs and a startup id, which is left empty here.
  call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
  // Asked without waiting (the window's thread must not); a desktop without the service gets
  // the folder opened instead once the call fails.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
  const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
  // The watcher is the lambda's context, and deleteLater lets it outlive the slot that is still
  // using it.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
    watcher->deleteLater();
    if (watcher->isError()) QDesktopServices::openUrl(folder);
  });
  return true;
}

std::vector<DesktopApplication> XdgDesktopServices::applicationsFor(const std::string& path,
                                                                    std::size_t limit) {
  const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString(path));
  QStringList wanted{type.name()};
  // Entries that list a direct parent type, such as text/plain, also match.
  wanted += type.parentMimeTypes();
  std::vector<DesktopApplication> found;
  std::set<QString> seen;
  const QString preferred = defaultFor(type.name());
  auto add = [&](const QString& id, const QString& file) {
    if (seen.contains(id)) return;
    const Entry entry = readEntry(file);
    if (entry.hidden || entry.exec.isEmpty() || entry.name.isEmpty()) return;
    // An id is marked only once its entry is accepted, and the first accepted file for an id is
    // the one listed.
    seen.insert(id);
    found.push_back({id.toStdString(), entry.name.toStdString(), file.toStdString()});
  };
  if (!preferred.isEmpty()) {
    if (const QString file = findDesktopFile(preferred); !file.isEmpty()) add(preferred, file);
  }
  for (const QString& folder : applicationFolders()) {
    const QDir dir(folder);
    for (const QString& id :
         dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
      if (seen.contains(id)) continue;
      const QString file = dir.filePath(id);
      const Entry entry = readEntry(file);
      const bool matches = std::any_of(wanted.begin(), wanted.end(), [&](const QString& m) {
        return entry.mimeTypes.contains(m);
      });
      if (matches) add(id, file);
    }
  }
  std::stable_sort(found.begin() + (preferred.isEmpty() || found.empty() ? 0 : 1), found.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  // The limit applies after sorting, so the default survives any limit above zero.
  if (found.size() > limit) found.resize(limit);
  return found;
}

bool XdgDesktopServices::openWith(const DesktopApplication& application, const std::string& path) {
  // The entry is read again, so the Exec line comes from the file as it is now.
  const Entry entry = readEntry(QString::fromStdString(application.desktopFile));
  const auto arguments = execArguments(entry.exec.toStdString(), path);
  if (arguments.empty()) return false;
  QStringList rest;
  for (std::size_t i = 1; i < arguments.size(); ++i) rest << QString::fromStdString(arguments[i]);
  // The program gets the arguments directly with no shell in between, and it keeps running after
  // this process ends.
  return QProcess::startDetached(QString::fromStdString(arguments.front()), rest);
}

}  // namespace benchloft
