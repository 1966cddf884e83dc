#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "Remote/SFTPClient.h"
#include "Remote/SFTPServer.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace benchloft {

class Prompts;

// The sheets of the remote files: each is window-modal, opened with open(), and deletes itself
// once closed. None touches the model: each hands its answer to the screen. A typed secret is
// cleared from its field whenever the sheet closes, however it closes.

// Adds a server or edits a saved one. Checks what was typed and hands a cleaned record (and the
// typed secret, when there is one) to `save` only when nothing is wrong.
class ServerForm final : public QDialog {
  Q_OBJECT
 public:
  using Save = std::function<void(const SFTPServer&, const std::optional<std::string>&)>;

  static constexpr std::string_view kPortProblem = "The port must be a number.";

  ServerForm(const SFTPServer& server, bool hasSecret, std::string home, Prompts& prompts,
             Save save, QWidget* parent = nullptr);

  // Whether a secret is saved for the record; nothing while the keychain is still being read
  // (the form says so beside a busy mark). The form stays usable meanwhile.
  void setHasSecret(std::optional<bool> hasSecret);
  // Checks and saves; the sheet closes only when the record was handed on.
  void submit();
  // Opens the key-file picker; a chosen file becomes the key path.
  void chooseKey();

  [[nodiscard]] QString title() const;
  [[nodiscard]] std::optional<QString> problem() const;
  [[nodiscard]] const SFTPServer& record() const { return server_; }

  // "+22" and " 2222 " are numbers; letters, inner blanks or a lone sign are not. Values
  // beyond the range of a port stay beyond it (the record's own check names the range).
  [[nodiscard]] static std::optional<int> parsePort(const QString& text);

  void done(int result) override;

 private:
  void sync();

  SFTPServer server_;
  std::optional<bool> hasSecret_;
  std::string home_;
  Prompts& prompts_;
  Save save_;

  QLabel* title_ = nullptr;
  QFormLayout* form_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QComboBox* auth_ = nullptr;
  QHBoxLayout* keyRow_ = nullptr;
  QLineEdit* keyPath_ = nullptr;
  QCheckBox* passphrase_ = nullptr;
  QLineEdit* secret_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLabel* secretNote_ = nullptr;
  QWidget* secretReading_ = nullptr;
  QLabel* secretReadingText_ = nullptr;
  QWidget* problem_ = nullptr;
  QLabel* problemText_ = nullptr;
};

// Shown on the first connection to a host this Mac has no key for: the fingerprints the server
// presented, where trusting saves them, and the two choices. Nothing is trusted without a click
// on "Trust and connect": Return does nothing, Escape and closing decline.
class HostKeySheet final : public QDialog {
  Q_OBJECT
 public:
  HostKeySheet(const HostKeyOffer& offer, const QString& file, QWidget* parent = nullptr);
  [[nodiscard]] const HostKeyOffer& offer() const { return offer_; }
  // Closes without an answer (the model dropped the offer itself).
  void dismiss();
  void reject() override;

 signals:
  void trusted();
  void declined();

 private:
  HostKeyOffer offer_;
  bool answered_ = false;
};

// Asks for the password or key passphrase of a server, with the choice to keep it in the
// keychain. The secret leaves the sheet only through `submitted`, exactly as typed.
class SecretSheet final : public QDialog {
  Q_OBJECT
 public:
  explicit SecretSheet(const SFTPServer& server, QWidget* parent = nullptr);
  [[nodiscard]] const SFTPServer& server() const { return server_; }
  // Hands the secret on and closes; does nothing while the field is empty.
  void send();
  // Closes without an answer (the model dropped the request itself).
  void dismiss();
  void done(int result) override;

 signals:
  void submitted(const QString& secret, bool remember);
  void cancelled();

 private:
  SFTPServer server_;
  QLineEdit* field_ = nullptr;
  QCheckBox* remember_ = nullptr;
  QPushButton* connect_ = nullptr;
  bool answered_ = false;
};

}  // namespace benchloft
