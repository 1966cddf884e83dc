#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "App/SFTPModel.h"
#include "UI/Kit/ScreenContext.h"
#include "UI/Kit/ViewKit.h"
#include "UI/Remote/SFTPSheets.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace benchloft {

class SFTPBrowser;
class SFTPServerList;

// --- small pieces shared by the remote-files screens ---

// The size of a file as the file-size text reads it: powers of 1000 ("0 bytes", "1 byte",
// "2 KB", "1.5 MB").
[[nodiscard]] QString fileSizeText(std::int64_t bytes);
// `path` with the home folder written as "~" when it lies inside it; unchanged otherwise.
[[nodiscard]] QString homeAbbreviated(const std::string& path, const std::string& home);
// Without Unicode space separators and tabs at either end; line breaks stay.
[[nodiscard]] QString trimmedBlanks(const QString& text);
// A name or path from a server as it may be shown: control and format characters escaped.
[[nodiscard]] QString shownName(const std::string& text);

// A symbol wholly in one colour, `side` pixels square (the theme's small line icons included).
[[nodiscard]] QPixmap tintedSymbol(std::string_view symbol, StateColor color, int side);

// A push button whose accessible name is its title.
[[nodiscard]] QPushButton* makeButton(const QString& title, const char* objectName,
                                      QWidget* parent);

// --- the server list ---

// While nothing is connected: the saved servers, the aliases of ~/.ssh/config that are not
// saved yet, and how the remote files behave.
class SFTPServerList final : public QWidget {
  Q_OBJECT
 public:
  explicit SFTPServerList(SFTPModel& sftp, QWidget* parent = nullptr);

  // A server's row title: its name, or its address when the name is empty.
  [[nodiscard]] static QString titleOf(const SFTPServer& server);
  // address · sign-in method [· start folder]
  [[nodiscard]] static QString detailOf(const SFTPServer& server);
  // The record a connection through an alias uses: the alias as name and host, agent sign-in.
  [[nodiscard]] static SFTPServer aliasServer(const std::string& alias);
  // What a row says while the server's saved password or passphrase is read.
  [[nodiscard]] static QString readingText(const SFTPServer& server);

 signals:
  void editRequested(const benchloft::SFTPServer& server);
  void removeRequested(const benchloft::SFTPServer& server);

 private:
  void rebuild();
  void updateStates();

  SFTPModel& sftp_;
  QVBoxLayout* column_ = nullptr;
};

// --- the screen ---

// The SFTP section: the page header by connection state, the model's failure and notice lines,
// then the server list (nothing connected) or the folder browser. It presents every sheet and
// confirmation of the remote files and reads the shown folder again whenever a plan review
// closes.
class SFTPView final : public Page {
  Q_OBJECT
 public:
  // What the name prompt is for: renaming an entry, or a new folder in the shown one.
  struct Naming {
    std::optional<RemoteEntry> rename;  // none: a new folder
    [[nodiscard]] std::string id() const;
  };
  // What the preview follows: the shown folder, the selected names, the panel being shown.
  struct PreviewKey {
    std::optional<std::string> path;
    NameSet selection;
    bool shown = false;
    bool operator==(const PreviewKey&) const = default;
  };

  static constexpr std::string_view kNameMessage =
      "You will see the exact command before anything changes on the server.";

  explicit SFTPView(const ScreenContext& context, QWidget* parent = nullptr);
  ~SFTPView() override;

  // The title of the name prompt for `naming`.
  [[nodiscard]] QString namingTitle(const std::optional<Naming>& naming) const;
  // Opens the name prompt; its answer goes to the model as a rename or a new folder.
  void askName(Naming naming);
  // Hands a typed name to the model, trimmed of blanks at both ends; the planner judges it.
  void submitName(const Naming& naming, const QString& typed);
  // Shows the sample listing of the tour's data set, when one is active.
  void applyFixture();

  void openServerForm(const SFTPServer& draft);
  void askRemove(const SFTPServer& server);
  void askDiscard(const WorkingCopy& copy);
  void askDisconnect();

  [[nodiscard]] SFTPBrowser* browser() const { return browser_; }
  [[nodiscard]] SFTPServerList* serverList() const { return servers_; }
  [[nodiscard]] ServerForm* serverForm() const { return form_; }
  [[nodiscard]] HostKeySheet* hostKeySheet() const { return hostKey_; }
  [[nodiscard]] SecretSheet* secretSheet() const { return secret_; }
  // How often the preview was asked to load (each change of what it follows counts once).
  [[nodiscard]] int previewLoads() const { return previewLoads_; }

 private:
  void updateHeader();
  void updateLines();
  void updateBody();
  void syncHostKeySheet();
  void syncSecretSheet();
  void schedulePreview();
  void runPreview();
  void reviewChanged();

  const ScreenContext context_;
  AppModel& model_;
  SFTPModel& sftp_;

  QPushButton* add_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* failure_ = nullptr;
  QWidget* notice_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  SFTPServerList* servers_ = nullptr;
  SFTPBrowser* browser_ = nullptr;

  QPointer<ServerForm> form_;
  QPointer<HostKeySheet> hostKey_;
  QPointer<SecretSheet> secret_;

  std::optional<PreviewKey> previewKey_;
  bool previewScheduled_ = false;
  int previewLoads_ = 0;
  bool reviewOpen_ = false;
};

[[nodiscard]] QWidget* makeSFTPScreen(const ScreenContext& context, QWidget* parent);

}  // namespace benchloft
