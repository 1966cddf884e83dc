/*
 * Builds three window-modal dialogs for remote connections: a form that adds or edits a server
 * record, a sheet that asks whether to trust a first-seen host key, and a sheet that asks for a
 * password or passphrase. Small local helpers give them a shared shape: a fixed-width padded
 * column, a bold plain-text title, labelled fields and a trailing button row. ServerForm keeps a
 * working copy of the record that field signals update as the user types; sync() then recomputes
 * the title, which rows show and the secret wording, and submit() cleans and checks a further copy
 * before handing it on. The two other sheets use an answered_ flag so that, whichever way they
 * close (button, Escape, window close or dismiss), at most one of their signals is emitted.
 */
#include "UI/Remote/SFTPSheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include "Inventory/MachineWording.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/Prompts.h"
#include "UI/Kit/ViewKit.h"
#include "UI/Remote/SFTPView.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// A sheet's column: `width` points wide with 20 points of padding, the sheet as tall as its
// content (it grows and shrinks as rows appear and go).
QVBoxLayout* sheetColumn(QDialog* sheet, int width, int spacing) {
  auto* outer = new QVBoxLayout(sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  // SetFixedSize pins the dialog to its layout's size hint, so when sync() hides or shows form
  // rows the sheet resizes to match instead of leaving blank space.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* inner = new QWidget(sheet);
  inner->setFixedWidth(width);
  outer->addWidget(inner);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(spacing);
  return column;
}

// The label becomes the accessible name because the prompt is only placeholder text, which
// disappears once something is typed; the object name lets the field be found by name.
QLineEdit* makeField(const QString& label, const char* objectName, const QString& prompt,
                     QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromUtf8(objectName));
  field->setAccessibleName(label);
  field->setPlaceholderText(prompt);
  return field;
}

QLabel* makeTitle(const QString& text, TextStyle style, QWidget* parent) {
  auto* title = new WrappingLabel(text, parent);
  title->setObjectName(QStringLiteral("sheetTitle"));
  // Plain text keeps a server name or host containing markup characters from being rendered as
  // rich text.
  title->setTextFormat(Qt::PlainText);
  QFont font = Theme::font(style);
  font.setBold(true);
  title->setFont(font);
  title->setAccessibleName(text);
  return title;
}

// The buttons at the bottom of a sheet, pushed to the trailing edge.
QHBoxLayout* buttonRow(QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  column->addLayout(row);
  return row;
}

// The combo box lists the methods in this order, so a combo index and a position in this array are
// the same thing: the constructor maps the record's method to an index with std::find, and the
// index handler maps back.
const SFTPServer::Auth kAuthOrder[] = {SFTPServer::Auth::agent, SFTPServer::Auth::key,
                                       SFTPServer::Auth::password};

std::string trimmed(const QString& text) { return ss(trimmedBlanks(text)); }

// The user name a server gets when the form leaves it empty: the one ssh would use.
std::string userPlaceholder() {
  // Only the wording depends on the machine; the text tells the user which user name applies when
  // the field is left empty.
  const MachineWording machine = MachineWording::current();
  return machine.isMac()
             ? "Leave empty to use ~/.ssh/config or your Mac user"
             : "Leave empty to use ~/.ssh/config or your user on " + machine.thisMachine();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Server form

ServerForm::ServerForm(const SFTPServer& server, bool hasSecret, std::string home, Prompts& prompts,
                       Save save, QWidget* parent)
    : QDialog(parent),
      server_(server),
      hasSecret_(hasSecret),
      home_(std::move(home)),
      prompts_(prompts),
      save_(std::move(save)) {
  setObjectName(QStringLiteral("serverForm"));
  // The sheet deletes itself once closed, which is why chooseKey guards its callback with a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  auto* column = sheetColumn(this, 520, 12);

  title_ = makeTitle(QString(), TextStyle::title2, this);
  title_->setObjectName(QStringLiteral("formTitle"));
  column->addWidget(title_);

  form_ = new QFormLayout;
  form_->setLabelAlignment(Qt::AlignRight);
  form_->setHorizontalSpacing(10);
  form_->setVerticalSpacing(8);
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  name_ = makeField(QStringLiteral("Name"), "serverName", QStringLiteral("Client staging"), this);
  name_->setText(qs(server_.name));
  form_->addRow(QStringLiteral("Name"), name_);
  host_ = makeField(QStringLiteral("Host"), "serverHost",
                    QStringLiteral("shop.example.com or an alias from ~/.ssh/config"), this);
  host_->setText(qs(server_.host));
  form_->addRow(QStringLiteral("Host"), host_);
  port_ = makeField(QStringLiteral("Port"), "serverPort",
                    QStringLiteral("22, or what ~/.ssh/config says"), this);
  // A record with no port leaves the field empty, so the placeholder's "22, or what ~/.ssh/config
  // says" applies.
  if (server_.port) port_->setText(QString::number(*server_.port));
  form_->addRow(QStringLiteral("Port"), port_);
  user_ = makeField(QStringLiteral("User"), "serverUser", qs(userPlaceholder()), this);
  user_->setText(qs(server_.user.value_or("")));
  form_->addRow(QStringLiteral("User"), user_);

  auth_ = new QComboBox(this);
  auth_->setObjectName(QStringLiteral("serverAuth"));
  auth_->setAccessibleName(QStringLiteral("Sign in with"));
  for (auto auth : kAuthOrder) auth_->addItem(qs(toString(auth)));
  auth_->setCurrentIndex(
      static_cast<int>(std::find(std::begin(kAuthOrder), std::end(kAuthOrder), server_.auth) -
                       std::begin(kAuthOrder)));
  form_->addRow(QStringLiteral("Sign in with"), auth_);

  // A row of a layout, not of a box widget: the field then sits beside its caption, which is
  // where the accessibility tree looks for a field's label.
  keyRow_ = new QHBoxLayout;
  keyRow_->setContentsMargins(0, 0, 0, 0);
  keyPath_ = makeField(QStringLiteral("Key file"), "serverKeyPath",
                       QStringLiteral("~/.ssh/id_ed25519"), this);
  keyPath_->setText(qs(server_.keyPath.value_or("")));
  keyRow_->addWidget(keyPath_, 1);
  auto* choose = makeButton(QStringLiteral("Choose…"), "chooseKey", this);
  keyRow_->addWidget(choose);
  form_->addRow(QStringLiteral("Key file"), keyRow_);
  // labelForField on a layout row returns the caption QFormLayout made for it; tying it to
  // keyPath_ gives the field its caption even though the row is a layout.
  tieCaption(qobject_cast<QLabel*>(form_->labelForField(keyRow_)), keyPath_);
  passphrase_ = new QCheckBox(QStringLiteral("The key has a passphrase"), this);
  passphrase_->setObjectName(QStringLiteral("keyHasPassphrase"));
  passphrase_->setAccessibleName(passphrase_->text());
  passphrase_->setChecked(server_.keyHasPassphrase);
  form_->addRow(QString(), passphrase_);

  // Never filled in: a stored secret is never shown.
  secret_ = makeField(QStringLiteral("Password"), "serverSecret", QString(), this);
  secret_->setEchoMode(QLineEdit::Password);
  form_->addRow(QStringLiteral("Password"), secret_);
  start_ = makeField(QStringLiteral("Start folder"), "serverStart",
                     QStringLiteral("/var/www, or empty for the home folder"), this);
  start_->setText(qs(server_.startPath.value_or("")));
  form_->addRow(QStringLiteral("Start folder"), start_);
  column->addLayout(form_);

  secretNote_ = makeText(QStringLiteral("If you type it here it is saved in your Keychain. It is "
                                        "never stored in Benchloft's own files."),
                         TextStyle::caption, true, this);
  secretNote_->setObjectName(QStringLiteral("secretNote"));
  column->addWidget(secretNote_);

  // A busy line shown only while a secret is needed and hasSecret_ is still unknown, i.e. the
  // keychain has not answered yet.
  secretReading_ = new QWidget(this);
  secretReading_->setObjectName(QStringLiteral("secretReading"));
  auto* readingLine = new QHBoxLayout(secretReading_);
  readingLine->setContentsMargins(0, 0, 0, 0);
  readingLine->setSpacing(6);
  readingLine->addWidget(new BusyIndicator(secretReading_, 14));
  secretReadingText_ = makeText(QString(), TextStyle::caption, true, secretReading_);
  secretReadingText_->setObjectName(QStringLiteral("secretReadingText"));
  readingLine->addWidget(secretReadingText_, 1);
  column->addWidget(secretReading_);

  // Hidden until submit() finds something wrong; problemText_ is the label inside the symbol
  // label, and problem() reads the message from it.
  problem_ = makeSymbolLabel("xmark.octagon", QString(), StateColor::red, TextStyle::body, this);
  problem_->setObjectName(QStringLiteral("formProblem"));
  problemText_ = problem_->findChild<QLabel*>(QStringLiteral("symbolLabelText"));
  problem_->hide();
  column->addWidget(problem_);

  auto* buttons = buttonRow(column);
  auto* cancel = makeButton(QStringLiteral("Cancel"), "cancelButton", this);
  // Cancel is not an auto-default, so Return presses Save, the dialog's default button.
  cancel->setAutoDefault(false);
  buttons->addWidget(cancel);
  auto* saveButton = new ProminentButton(QStringLiteral("Save"), this);
  saveButton->setObjectName(QStringLiteral("saveButton"));
  saveButton->setDefault(true);
  buttons->addWidget(saveButton);

  // Name, host, method and the passphrase box update server_ at once and call sync(), because the
  // title and the visible rows depend on them; port, user and start folder are read only in
  // submit().
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    server_.name = ss(text);
    sync();
  });
  connect(host_, &QLineEdit::textChanged, this, [this](const QString& text) {
    server_.host = ss(text);
    sync();
  });
  connect(auth_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The bound of 3 matches the length of kAuthOrder; a cleared combo reports -1, which leaves
    // the method unchanged.
    if (index >= 0 && index < 3) server_.auth = kAuthOrder[index];
    sync();
  });
  // The key path updates the record without sync(), since nothing shown depends on it; an empty
  // field becomes no key path at all.
  connect(keyPath_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty()) {
      server_.keyPath.reset();
    } else {
      server_.keyPath = ss(text);
    }
  });
  connect(passphrase_, &QCheckBox::toggled, this, [this](bool on) {
    server_.keyHasPassphrase = on;
    sync();
  });
  connect(choose, &QPushButton::clicked, this, [this] { chooseKey(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, [this] { submit(); });
  // The first sync shapes the form for the record as passed in, before any field changes.
  sync();
}

QString ServerForm::title() const {
  // An empty host marks a new record; otherwise the title uses the name, or the address when the
  // name is empty.
  if (server_.host.empty()) return QStringLiteral("Add a server");
  return QStringLiteral("Edit ") + qs(server_.name.empty() ? server_.address() : server_.name);
}

std::optional<QString> ServerForm::problem() const {
  // A hidden problem line means no problem is currently shown.
  if (problem_->isHidden()) return std::nullopt;
  return problemText_->text();
}

void ServerForm::sync() {
  title_->setText(title());
  title_->setAccessibleName(title_->text());
  const bool key = server_.auth == SFTPServer::Auth::key;
  // Key rows show only for key auth. With password auth, for example, both are hidden, and the
  // secret row follows needsSecret() with its caption "Password".
  form_->setRowVisible(keyRow_, key);
  form_->setRowVisible(passphrase_, key);
  const bool needsSecret = server_.needsSecret();
  form_->setRowVisible(secret_, needsSecret);
  const QString secretLabel = server_.auth == SFTPServer::Auth::password
                                  ? QStringLiteral("Password")
                                  : QStringLiteral("Passphrase");
  if (auto* label = qobject_cast<QLabel*>(form_->labelForField(secret_))) {
    label->setText(secretLabel);
  }
  secret_->setAccessibleName(secretLabel);
  // hasSecret_ has three states: unknown gives no placeholder while the reading line shows, true
  // says a secret is saved, false says one is optional.
  if (!hasSecret_) {
    secret_->setPlaceholderText(QString());
  } else {
    secret_->setPlaceholderText(
        *hasSecret_ ? QStringLiteral("Saved in Keychain. Type to replace it")
                    : QStringLiteral("Optional: leave empty to be asked when connecting"));
  }
  secretNote_->setVisible(needsSecret);
  // The reading line reuses the lowered caption, e.g. "Reading the saved passphrase…" for key
  // auth.
  secretReadingText_->setText(QStringLiteral("Reading the saved ") + secretLabel.toLower() +
                              QStringLiteral("…"));
  secretReadingText_->setAccessibleName(secretReadingText_->text());
  // The busy line shows only while the keychain answer is unknown and a secret is needed.
  secretReading_->setVisible(needsSecret && !hasSecret_);
}

void ServerForm::setHasSecret(std::optional<bool> hasSecret) {
  hasSecret_ = hasSecret;
  sync();
}

std::optional<int> ServerForm::parsePort(const QString& text) {
  // Trims the text, accepts one leading sign and then requires at least one digit. " +2222 " gives
  // 2222, while "-", "2 2" and "22a" give nothing.
  const std::string digits = trimmed(text);
  std::size_t at = 0;
  bool negative = false;
  if (at < digits.size() && (digits[at] == '+' || digits[at] == '-')) {
    negative = digits[at] == '-';
    ++at;
  }
  if (at == digits.size()) return std::nullopt;
  long long value = 0;
  for (; at < digits.size(); ++at) {
    const char c = digits[at];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // This rejects the next digit whenever value * 10 + digit would exceed long long's maximum, so
    // a string with too many digits gives nullopt rather than wrapping.
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) value = -value;
  // A record holds an int; anything beyond it is beyond every port too, and stays so.
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

void ServerForm::submit() {
  // Works on a copy, so a refused submit leaves server_ exactly as typed and the user can correct
  // it.
  SFTPServer copy = server_;
  copy.host = trimmed(qs(copy.host));
  copy.name = trimmed(qs(copy.name));
  const std::string port = trimmed(port_->text());
  // An empty port clears the record's port; text that is not a number shows kPortProblem and keeps
  // the sheet open.
  if (port.empty()) {
    copy.port.reset();
  } else if (auto number = parsePort(port_->text())) {
    copy.port = *number;
  } else {
    problemText_->setText(qs(kPortProblem));
    problem_->show();
    return;
  }
  const std::string user = trimmed(user_->text());
  copy.user = user.empty() ? std::nullopt : std::optional(user);
  const std::string start = trimmed(start_->text());
  copy.startPath = start.empty() ? std::nullopt : std::optional(start);
  // Expands a leading "~/" with home_. For example "~/.ssh/id_ed25519" with home "/Users/a"
  // becomes "/Users/a/.ssh/id_ed25519"; substr(1) keeps the slash.
  if (copy.keyPath && copy.keyPath->starts_with("~/")) {
    copy.keyPath = home_ + copy.keyPath->substr(1);
  }
  // Drops key settings typed under key auth before the method was changed, so the saved record
  // carries none of them.
  if (copy.auth != SFTPServer::Auth::key) {
    copy.keyPath.reset();
    copy.keyHasPassphrase = false;
  }
  // The record's own check runs on the cleaned copy, and its message is shown in the problem line.
  if (auto refused = copy.problem()) {
    problemText_->setText(qs(*refused));
    problem_->show();
    return;
  }
  const QString typed = secret_->text();
  std::optional<std::string> secret;
  // An empty field hands no secret to save_; the field is never prefilled, so empty means nothing
  // was typed.
  if (!typed.isEmpty()) secret = ss(typed);
  if (save_) save_(copy, secret);
  // accept() closes through done(), which clears the secret field.
  accept();
}

void ServerForm::chooseKey() {
  // The picker answers later and the sheet may have closed and deleted itself meanwhile; self is
  // then null and the answer is ignored.
  QPointer<ServerForm> self(this);
  // Keys live in ~/.ssh; hidden files show, as key folders and some keys are dot-files.
  Prompts::Picker picker;
  picker.confirmText = QStringLiteral("Use this key");
  picker.startFolder = qs(home_ + "/.ssh");
  picker.showHidden = true;
  prompts_.choose(this, picker, [self](std::vector<std::string> chosen) {
    // An empty list means the picker was cancelled, which keeps the current key path.
    if (!self || chosen.empty()) return;
    self->keyPath_->setText(qs(chosen.front()));
  });
}

// Accept, reject, Escape and the Cancel button all pass through done(), so this clears the secret
// on every way the sheet closes.
void ServerForm::done(int result) {
  // The typed secret goes with the sheet (setText also drops the field's undo history).
  secret_->setText(QString());
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Host-key sheet

HostKeySheet::HostKeySheet(const HostKeyOffer& offer, const QString& file, QWidget* parent)
    : QDialog(parent), offer_(offer) {
  setObjectName(QStringLiteral("hostKeySheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  auto* column = sheetColumn(this, 600, 14);
  const QString host = shownName(offer_.host);
  column->addWidget(
      makeTitle(QStringLiteral("First connection to ") + host, TextStyle::title2, this));
  auto* explanation = makeText(
      QStringLiteral("This ") + qs(MachineWording::current().noun) +
          QStringLiteral(" has no saved key for ") + host + QStringLiteral(" port ") +
          QString::number(offer_.port) +
          QStringLiteral(", so it cannot tell yet whether this is really your server. Compare a "
                         "fingerprint with the one your hosting provider or server administrator "
                         "gives you."),
      TextStyle::body, false, this);
  explanation->setObjectName(QStringLiteral("hostKeyExplanation"));
  column->addWidget(explanation);

  auto* card = new Card(QStringLiteral("Fingerprints the server presented"), this);
  card->setObjectName(QStringLiteral("fingerprints"));
  for (const auto& fingerprint : offer_.fingerprints) {
    auto* line = makeText(shownName(fingerprint), TextStyle::monospaced, false, card);
    line->setObjectName(QStringLiteral("fingerprint"));
    // Fingerprints are selectable so they can be copied and compared with the ones the provider
    // gives.
    line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line->setAccessibleName(line->text());
    card->body()->addWidget(line);
  }
  column->addWidget(card);
  column->addWidget(new Bullets(
      {"Trusting saves these keys in " + ss(file) + ". Your ~/.ssh/known_hosts is not changed.",
       "From then on Benchloft refuses to connect if the server presents a different key."},
      "circle.fill", StateColor::secondary, this));

  auto* buttons = buttonRow(column);
  auto* decline = makeButton(QStringLiteral("Do not connect"), "declineButton", this);
  decline->setAutoDefault(false);
  buttons->addWidget(decline);
  auto* trust = new ProminentButton(QStringLiteral("Trust and connect"), this);
  trust->setObjectName(QStringLiteral("trustButton"));
  // Neither button is a default or auto-default, so Return activates nothing on this sheet.
  trust->setAutoDefault(false);
  buttons->addWidget(trust);
  // Focus starts on the refusal: a stray Space never trusts a key.
  decline->setFocus();

  connect(decline, &QPushButton::clicked, this, &HostKeySheet::reject);
  // answered_ stops a second emission; accept() does not go through reject(), so declined is never
  // sent after trusted.
  connect(trust, &QPushButton::clicked, this, [this] {
    if (answered_) return;
    answered_ = true;
    emit trusted();
    accept();
  });
}

// Escape and the window's close both call reject(), so declining needs no button; the flag makes
// declined fire only when no answer was given yet.
void HostKeySheet::reject() {
  if (!answered_) {
    answered_ = true;
    emit declined();
  }
  QDialog::reject();
}

// Marks the sheet answered and calls the base reject directly, so it closes without emitting
// either signal.
void HostKeySheet::dismiss() {
  answered_ = true;
  QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// Secret sheet

SecretSheet::SecretSheet(const SFTPServer& server, QWidget* parent)
    : QDialog(parent), server_(server) {
  setObjectName(QStringLiteral("secretSheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  auto* column = sheetColumn(this, 440, 12);
  column->addWidget(makeTitle(shownName(server_.secretPrompt()), TextStyle::title3, this));

  // The caption follows the method: password auth asks for a password, and every other method asks
  // for a key passphrase.
  const QString label = server_.auth == SFTPServer::Auth::password ? QStringLiteral("Password")
                                                                   : QStringLiteral("Passphrase");
  auto* row = new QFormLayout;
  field_ = makeField(label, "secretField", QString(), this);
  field_->setEchoMode(QLineEdit::Password);
  row->addRow(label, field_);
  column->addLayout(row);
  remember_ = new QCheckBox(QStringLiteral("Save in my Keychain"), this);
  remember_->setObjectName(QStringLiteral("rememberSecret"));
  remember_->setAccessibleName(remember_->text());
  column->addWidget(remember_);
  column->addWidget(makeText(QStringLiteral("Without saving, it is kept in memory until you "
                                            "disconnect."),
                             TextStyle::caption, true, this));

  auto* buttons = buttonRow(column);
  auto* cancel = makeButton(QStringLiteral("Cancel"), "cancelButton", this);
  cancel->setAutoDefault(false);
  buttons->addWidget(cancel);
  connect_ = new ProminentButton(QStringLiteral("Connect"), this);
  connect_->setObjectName(QStringLiteral("connectButton"));
  connect_->setDefault(true);
  // Connect stays disabled until the field holds text; the textChanged handler keeps it in step,
  // and send() checks again.
  connect_->setEnabled(false);
  buttons->addWidget(connect_);
  field_->setFocus();

  connect(field_, &QLineEdit::textChanged, this,
          [this](const QString& text) { connect_->setEnabled(!text.isEmpty()); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(connect_, &QPushButton::clicked, this, [this] { send(); });
}

void SecretSheet::send() {
  const QString secret = field_->text();
  // An empty field or an answer already given makes a press do nothing.
  if (secret.isEmpty() || answered_) return;
  answered_ = true;
  // Emitting before accept() matters: accept() reaches done() with answered_ already true, so
  // cancelled is not sent as well.
  emit submitted(secret, remember_->isChecked());
  accept();
}

// Set before closing, so done() emits no cancelled signal for a request the model dropped itself.
void SecretSheet::dismiss() {
  answered_ = true;
  QDialog::reject();
}

void SecretSheet::done(int result) {
  // Clears the typed secret on every close. A close by Cancel, Escape or the window that had no
  // answer yet reports cancelled exactly once.
  field_->setText(QString());
  if (!answered_) {
    answered_ = true;
    emit cancelled();
  }
  QDialog::done(result);
}

}  // namespace benchloft
