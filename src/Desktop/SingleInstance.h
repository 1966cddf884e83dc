#pragma once

#include <QObject>
#include <QString>
#include <filesystem>

class QLocalServer;

namespace benchloft {

// One running application per user and store folder: two processes on one store would
// overwrite each other's saves and announce every update twice. The first listens on a socket
// in the user's runtime folder; a later launch asks it to show its window and ends.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // `runtimeFolder` is $XDG_RUNTIME_DIR (or a private folder of the user's); the socket's name
  // is derived from the store folder.
  SingleInstance(const std::filesystem::path& runtimeFolder,
                 const std::filesystem::path& storeFolder, QObject* parent = nullptr);

  // True when another process already runs on this store and has been asked to show its
  // window; the caller then ends. Otherwise this process listens from now on.
  bool handOffToRunning();
  [[nodiscard]] const QString& socketPath() const { return path_; }

 signals:
  // Another launch asked for the window.
  void showRequested();

 private:
  QString path_;
  QLocalServer* server_ = nullptr;
};

}  // namespace benchloft
