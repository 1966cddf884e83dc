/*
 * Builds the remote-files screen: text and icon helpers shared with the other remote screens, the
 * list of saved servers and ~/.ssh/config aliases, and the page that hosts that list or the folder
 * browser. Both widgets hold the same SFTPModel by reference and only react to its signals; they
 * change nothing on the server except through its methods. The page swaps its body between list
 * and browser whenever the connection changes. It opens the host-key and secret sheets the model
 * asks for and merges bursts of listing and selection changes into a single preview load. It reads
 * the folder again after a plan review closes.
 */
#include "UI/Remote/SFTPView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/AppModel.h"
#include "App/Continuation.h"
#include "App/SnapshotFixture.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Prompts.h"
#include "UI/Kit/ViewKit.h"
#include "UI/Remote/SFTPBrowser.h"
#include "UI/Remote/SFTPSheets.h"

namespace benchloft {

using Theme::TextStyle;

// ---------------------------------------------------------------------------------------------
// Shared pieces

QString fileSizeText(std::int64_t bytes) {
  // Counts under 1000, including 0 and any negative value, are written in bytes, with the singular
  // only for exactly 1.
  if (bytes < 1000) {
    return QString::number(bytes) +
           (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  }
  // Six units, so the loop's cap of unit 5 keeps the index inside the array.
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Whole kilobytes, one decimal for megabytes, two beyond; a value that rounds up to 1000
  // moves to the next unit ("1 MB", not "1000 KB").
  double value = static_cast<double>(bytes) / 1000;
  int unit = 0;
  // Decimal places for each unit index: KB 0, MB 1, GB and beyond 2.
  auto decimals = [](int at) { return at == 0 ? 0 : (at == 1 ? 1 : 2); };
  // Rounds to the same precision snprintf prints, so the loop tests the number that would actually
  // be shown rather than the raw quotient.
  auto rounded = [&](double v, int at) {
    const double scale = std::pow(10.0, decimals(at));
    return std::round(v * scale) / scale;
  };
  // Example: 999,999 bytes gives 999.999 KB, which rounds to 1000 at zero decimals, so it becomes
  // 0.999999 MB; that rounds to 1.0, prints as "1.0" and is trimmed to "1 MB". With 1,500,000
  // bytes, 1500 KB moves on to 1.5 MB.
  while (unit < 5 && rounded(value, unit) >= 1000) {
    value /= 1000;
    ++unit;
  }
  char buffer[32];
  // snprintf does the final rounding at the unit's precision; 32 bytes holds any double divided
  // down to at most EB.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals(unit), value);
  std::string text = buffer;
  // Zeros are stripped only after a decimal point, so "10" KB keeps its zero while "1.50" becomes
  // "1.5" and "2.00" becomes "2".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return qs(text) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

// Requires home plus a slash, so the home folder itself, or a sibling whose name only starts with
// home's text, stays unchanged. The kept remainder starts with the slash: home "/h/u" turns
// "/h/u/x" into "~/x".
QString homeAbbreviated(const std::string& path, const std::string& home) {
  if (!home.empty() && path.starts_with(home + "/")) {
    return QStringLiteral("~") + qs(std::string_view(path).substr(home.size()));
  }
  return qs(path);
}

// Tab is tested on its own because its Unicode category is not Separator_Space; line breaks match
// neither test, so they survive.
QString trimmedBlanks(const QString& text) {
  auto blank = [](QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
  };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  // A text made only of blanks leaves begin equal to end and yields an empty string.
  return text.mid(begin, end - begin);
}

QString shownName(const std::string& text) { return qs(escapeControlCharacters(text)); }

// When symbolPixmap gives a null pixmap, that null pixmap is returned untouched.
QPixmap tintedSymbol(std::string_view symbol, StateColor color, int side) {
  QPixmap pixmap = symbolPixmap(symbol, color, side);
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  // SourceIn keeps the symbol's alpha and replaces every colour with the state colour, so
  // transparent pixels stay transparent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), Theme::color(color));
  painter.end();
  return pixmap;
}

// autoDefault is turned off so the button is not made a dialog's default button when it takes
// focus.
QPushButton* makeButton(const QString& title, const char* objectName, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(QString::fromUtf8(objectName));
  button->setAccessibleName(title);
  button->setAutoDefault(false);
  return button;
}

// ---------------------------------------------------------------------------------------------
// Server list

namespace {

// The system name and the phrase for this machine come from MachineWording, so the bullets name
// the platform the app runs on.
std::vector<std::string> howItWorks() {
  const MachineWording machine = MachineWording::current();
  return {
      "Uses the sftp that comes with " + machine.systemName +
          " (OpenSSH). Nothing is installed and no account is needed.",
      "The first time you connect to a server you see its key fingerprint and decide whether to "
      "trust it. A changed key always stops the connection.",
      "Passwords and passphrases are kept in your Keychain only if you ask for it, and are never "
      "written to a file, a log or the operation history.",
      "Downloads never replace a file on " + machine.thisMachine() +
          ". Uploads, renames, new folders and deletions show a plan first and are checked on the "
          "server afterwards.",
  };
}

}  // namespace

// Changes to the lists rebuild every row. Loading, connecting and secret-reading changes only show
// or hide widgets that already exist.
SFTPServerList::SFTPServerList(SFTPModel& sftp, QWidget* parent) : QWidget(parent), sftp_(sftp) {
  setObjectName(QStringLiteral("serverList"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(14);
  connect(&sftp_, &SFTPModel::serversChanged, this, [this] { rebuild(); });
  connect(&sftp_, &SFTPModel::configHostsChanged, this, [this] { rebuild(); });
  connect(&sftp_, &SFTPModel::isLoadingChanged, this, [this] { updateStates(); });
  connect(&sftp_, &SFTPModel::connectingChanged, this, [this] { updateStates(); });
  connect(&sftp_, &SFTPModel::readingSecretChanged, this, [this] { updateStates(); });
  rebuild();
}

// The chosen text goes through shownName, so control characters from a name or address are escaped
// before display.
QString SFTPServerList::titleOf(const SFTPServer& server) {
  return shownName(server.name.empty() ? server.address() : server.name);
}

QString SFTPServerList::detailOf(const SFTPServer& server) {
  QString detail = shownName(server.address()) + QStringLiteral(" · ") + qs(toString(server.auth));
  if (server.startPath && !server.startPath->empty()) {
    detail += QStringLiteral(" · ") + shownName(*server.startPath);
  }
  return detail;
}

// Agent sign-in is chosen because ssh reads the user, port and key for the alias from its config
// file; no start path is set.
SFTPServer SFTPServerList::aliasServer(const std::string& alias) {
  SFTPServer server;  // a new id each time
  server.name = alias;
  server.host = alias;
  server.auth = SFTPServer::Auth::agent;
  return server;
}

// Every card and row is thrown away and created again from the model's current lists. Each click
// handler captures its server or alias by value, so it acts on the record as it stood at this
// rebuild.
void SFTPServerList::rebuild() {
  clearLayout(column_);

  auto* saved = new Card(QStringLiteral("Servers"), this);
  saved->setObjectName(QStringLiteral("serversCard"));
  if (sftp_.servers().empty()) {
    auto* empty = makeText(QStringLiteral("No servers yet. Add one, or connect to a host from "
                                          "your ~/.ssh/config below."),
                           TextStyle::body, true, saved);
    empty->setObjectName(QStringLiteral("noServers"));
    saved->body()->addWidget(empty);
  }
  for (const auto& server : sftp_.servers()) {
    auto* row = new QWidget(saved);
    row->setObjectName(QStringLiteral("serverRow"));
    // The id is stored as text so updateStates can match each row against the ids of the
    // connecting and reading servers.
    row->setProperty("serverID", qs(server.id.toString()));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(titleOf(server), row);
    title->setObjectName(QStringLiteral("serverTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont medium = Theme::font(TextStyle::body);
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    texts->addWidget(title);
    auto* detail = new ElidedLabel(detailOf(server), row);
    detail->setObjectName(QStringLiteral("serverDetail"));
    Theme::style(detail, TextStyle::caption, true);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    // Starts in its default state; updateStates decides whether it is visible.
    auto* busy = new BusyIndicator(row, 14);
    busy->setObjectName(QStringLiteral("connectingIndicator"));
    line->addWidget(busy);
    // While the keychain is asked for the saved secret (an unlock prompt may be open): what
    // the wait is for, and a way out of it.
    auto* reading = new QLabel(readingText(server), row);
    reading->setObjectName(QStringLiteral("readingSecretLabel"));
    reading->setTextFormat(Qt::PlainText);
    reading->setAccessibleName(reading->text());
    Theme::style(reading, TextStyle::caption, true);
    reading->hide();
    line->addWidget(reading);
    auto* cancelRead = makeButton(QStringLiteral("Cancel"), "cancelReadButton", row);
    cancelRead->setToolTip(QStringLiteral("Stop waiting for the Keychain"));
    cancelRead->hide();
    line->addWidget(cancelRead);
    auto* connectButton = makeButton(QStringLiteral("Connect"), "connectButton", row);
    line->addWidget(connectButton);
    auto* edit = makeButton(QStringLiteral("Edit"), "editButton", row);
    line->addWidget(edit);
    auto* trash = new QToolButton(row);
    trash->setObjectName(QStringLiteral("removeButton"));
    trash->setAutoRaise(true);
    trash->setIcon(IconProvider::icon("trash"));
    trash->setToolTip(QStringLiteral("Remove this server from Benchloft"));
    trash->setAccessibleName(QStringLiteral("Remove ") + titleOf(server));
    line->addWidget(trash);
    // The connect result is ignored here; outcomes reach the screen through the model's failure
    // and notice signals.
    connect(connectButton, &QPushButton::clicked, this,
            [this, server] { (void)sftp_.connect(server); });
    connect(cancelRead, &QPushButton::clicked, this, [this] { sftp_.cancelSecretRead(); });
    connect(edit, &QPushButton::clicked, this, [this, server] { emit editRequested(server); });
    connect(trash, &QToolButton::clicked, this, [this, server] { emit removeRequested(server); });
    saved->body()->addWidget(row);
  }
  column_->addWidget(saved);

  // The aliases card appears only when the config file yielded at least one host.
  if (!sftp_.configHosts().empty()) {
    auto* aliases = new Card(QStringLiteral("From ~/.ssh/config"), this);
    aliases->setObjectName(QStringLiteral("aliasesCard"));
    aliases->body()->addWidget(makeText(QStringLiteral("ssh already knows the user, port and key "
                                                       "for these. Benchloft only reads the file."),
                                        TextStyle::callout, true, aliases));
    for (const auto& alias : sftp_.configHosts()) {
      auto* row = new QWidget(aliases);
      row->setObjectName(QStringLiteral("aliasRow"));
      row->setProperty("alias", qs(alias));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      auto* name = new QLabel(shownName(alias), row);
      name->setTextFormat(Qt::PlainText);
      name->setFont(Theme::font(TextStyle::monospaced));
      line->addWidget(name, 1);
      auto* connectButton = makeButton(QStringLiteral("Connect"), "aliasConnectButton", row);
      line->addWidget(connectButton);
      auto* save = makeButton(QStringLiteral("Save"), "aliasSaveButton", row);
      save->setToolTip(QStringLiteral("Keep it in the list above"));
      line->addWidget(save);
      connect(connectButton, &QPushButton::clicked, this,
              [this, alias] { (void)sftp_.connect(aliasServer(alias)); });
      // Saving passes no secret, so an alias record is stored without a password or passphrase.
      connect(save, &QPushButton::clicked, this,
              [this, alias] { sftp_.save(aliasServer(alias), std::nullopt); });
      aliases->body()->addWidget(row);
    }
    column_->addWidget(aliases);
  }

  auto* how = new Card(QStringLiteral("How it works"), this);
  how->setObjectName(QStringLiteral("howItWorksCard"));
  how->body()->addWidget(new Bullets(howItWorks(), "circle.fill", StateColor::secondary, how));
  column_->addWidget(how);
  // Rows made while a connection or Keychain read is under way get their visibility at once,
  // without waiting for the next state signal.
  updateStates();
}

// findChildren also reaches the alias rows, so every Connect button on the list is disabled while
// the model is loading.
void SFTPServerList::updateStates() {
  const bool loading = sftp_.isLoading();
  for (auto* button : findChildren<QPushButton*>()) {
    if (button->objectName() == QStringLiteral("connectButton") ||
        button->objectName() == QStringLiteral("aliasConnectButton")) {
      button->setEnabled(!loading);
    }
  }
  const auto& connecting = sftp_.connecting();
  const auto& reading = sftp_.readingSecret();
  for (auto* row : findChildren<QWidget*>(QStringLiteral("serverRow"))) {
    const QString id = row->property("serverID").toString();
    // A Keychain read wins over the connect state. The reading row shows the indicator, its label
    // and Cancel, and hides Connect. A row that is only connecting shows just the indicator. Every
    // other row shows Connect.
    const bool isReading = reading && id == qs(reading->toString());
    if (auto* busy = row->findChild<BusyIndicator*>(QStringLiteral("connectingIndicator"))) {
      busy->setVisible(isReading || (connecting && id == qs(connecting->toString())));
    }
    for (const char* name : {"readingSecretLabel", "cancelReadButton"}) {
      if (auto* widget = row->findChild<QWidget*>(QString::fromUtf8(name))) {
        widget->setVisible(isReading);
      }
    }
    if (auto* connectButton = row->findChild<QPushButton*>(QStringLiteral("connectButton"))) {
      connectButton->setVisible(!isReading);
    }
  }
}

// Every sign-in method other than password, agent included, gets the passphrase wording.
QString SFTPServerList::readingText(const SFTPServer& server) {
  return server.auth == SFTPServer::Auth::password
             ? QStringLiteral("Reading the saved password…")
             : QStringLiteral("Reading the saved passphrase…");
}

// ---------------------------------------------------------------------------------------------
// The screen

std::string SFTPView::Naming::id() const {
  // For example "rename-notes.txt" for a rename of notes.txt, and "folder" for a new folder.
  return rename ? "rename-" + rename->name : std::string("folder");
}

// The widgets are built first, then the signals are connected, then header, lines and body are
// filled from the model's current state. The config aliases, fixture and preview are loaded only
// after that.
SFTPView::SFTPView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("SFTP"), QString(), parent),
      context_(context),
      model_(context.model),
      sftp_(context.model.sftp()) {
  add_ = new ProminentButton(QStringLiteral("Add server…"), this);
  add_->setObjectName(QStringLiteral("addServerButton"));
  actions()->addWidget(add_);
  disconnect_ = makeButton(QStringLiteral("Disconnect"), "disconnectButton", this);
  actions()->addWidget(disconnect_);

  auto* scroll = new ContentScroll(this);
  scroll->setObjectName(QStringLiteral("sftpScroll"));
  scroll->setAccessibleName(QStringLiteral("Remote files"));
  auto* inner = new QWidget(scroll);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(14);
  // The sandbox says from the start what Connect would only say at the end.
  if (sftp_.isSandbox()) {
    // While this note is shown, updateLines hides a failure whose message is the same sentence.
    auto* sandbox = makeText(qs(SFTPModel::kSandboxSentence), TextStyle::callout, true, inner);
    sandbox->setObjectName(QStringLiteral("sandboxNote"));
    column_->addWidget(sandbox);
  }
  failure_ = makeSymbolLabel("exclamationmark.triangle.fill", QString(), StateColor::orange,
                             TextStyle::body, inner);
  failure_->setObjectName(QStringLiteral("failureLine"));
  column_->addWidget(failure_);
  notice_ =
      makeSymbolLabel("info.circle", QString(), StateColor::secondary, TextStyle::body, inner);
  notice_->setObjectName(QStringLiteral("noticeLine"));
  column_->addWidget(notice_);
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  column_->addLayout(body_, 1);
  scroll->setWidget(inner);
  content()->addWidget(scroll, 1);

  connect(add_, &QPushButton::clicked, this, [this] { openServerForm(SFTPServer{}); });
  // The confirmation is asked only when edited copies would be lost; otherwise the model
  // disconnects at once.
  connect(disconnect_, &QPushButton::clicked, this, [this] {
    if (!sftp_.changedCopies().empty()) {
      askDisconnect();
    } else {
      sftp_.disconnect();
    }
  });

  // Header and body both depend on whether a server is connected, so both are refreshed on every
  // change.
  connect(&sftp_, &SFTPModel::connectedChanged, this, [this] {
    updateHeader();
    updateBody();
  });
  connect(&sftp_, &SFTPModel::failureChanged, this, [this] { updateLines(); });
  connect(&sftp_, &SFTPModel::noticeChanged, this, [this] { updateLines(); });
  connect(&sftp_, &SFTPModel::offerChanged, this, [this] { syncHostKeySheet(); });
  connect(&sftp_, &SFTPModel::secretRequestChanged, this, [this] { syncSecretSheet(); });
  // All three signals go through schedulePreview, so a burst of them produces a single preview
  // load.
  connect(&sftp_, &SFTPModel::listingChanged, this, [this] { schedulePreview(); });
  connect(&sftp_, &SFTPModel::selectionChanged, this, [this] { schedulePreview(); });
  connect(&sftp_, &SFTPModel::showPreviewChanged, this, [this] { schedulePreview(); });
  connect(&model_, &AppModel::fixtureChanged, this, [this] { applyFixture(); });
  connect(&model_, &AppModel::activeReviewChanged, this, [this] { reviewChanged(); });

  updateHeader();
  updateLines();
  updateBody();
  // Recorded after the initial updates so reviewChanged reacts only to later transitions; a review
  // already open now refreshes when it closes.
  reviewOpen_ = model_.activeReview() != nullptr;

  // The screen appears: the aliases are read again, a sample listing is shown, the preview
  // follows what is selected, and a prompt the model is waiting on opens.
  sftp_.loadConfigHosts();
  applyFixture();
  // Run directly once so the current key is stored, and later signals that leave it unchanged do
  // not load again.
  runPreview();
  // Timed on the remote-files model, which these read: the screen may outlive it.
  QTimer::singleShot(0, &sftp_, [self = QPointer<SFTPView>(this)] {
    if (!self) return;
    self->syncHostKeySheet();
    self->syncSecretSheet();
  });
}

SFTPView::~SFTPView() {
  // The sheets go first, quietly: their answers must not reach a screen being taken apart.
  for (QDialog* sheet : std::initializer_list<QDialog*>{form_, hostKey_, secret_}) {
    // These QPointers are already null for sheets that were closed and deleted, so only live ones
    // are detached and deleted.
    if (!sheet) continue;
    sheet->disconnect(this);
    delete sheet;
  }
}

void SFTPView::updateHeader() {
  const auto& connected = sftp_.connected();
  // Without a connection the header offers Add server; with one it offers Disconnect. The two
  // buttons are never both visible.
  setSubtitle(connected ? QStringLiteral("Connected to ") + shownName(connected->address()) +
                              QStringLiteral(" · each action opens its own short connection")
                        : QStringLiteral("Browse a server's files, download, and upload with a "
                                         "reviewed plan"));
  add_->setVisible(!connected);
  disconnect_->setVisible(connected.has_value());
}

void SFTPView::updateLines() {
  const auto& failure = sftp_.failure();
  // The sandbox's refusal to connect is already the screen's first line.
  const bool sandboxRefusal =
      sftp_.isSandbox() && failure && failure->message() == SFTPModel::kSandboxSentence;
  failure_->setVisible(failure.has_value() && !sandboxRefusal);
  // Only the inner label carries the text; if it is not found, just the visibility of the line
  // changes.
  if (auto* text = failure_->findChild<QLabel*>(QStringLiteral("symbolLabelText"))) {
    text->setText(failure ? qs(failure->message()) : QString());
    text->setAccessibleName(text->text());
  }
  const auto& notice = sftp_.notice();
  notice_->setVisible(notice.has_value());
  if (auto* text = notice_->findChild<QLabel*>(QStringLiteral("symbolLabelText"))) {
    text->setText(notice ? qs(*notice) : QString());
    text->setAccessibleName(text->text());
  }
}

void SFTPView::updateBody() {
  const bool connected = sftp_.connected().has_value();
  // Returns when the body already fits: connected with a browser, or not connected with a server
  // list. On the first call both are null, so the body is always built. On each change of state
  // the old widget is removed, so a disconnect discards the browser and its state.
  if (connected == (browser_ != nullptr) && (browser_ || servers_)) return;
  clearLayout(body_);
  browser_ = nullptr;
  servers_ = nullptr;
  if (connected) {
    browser_ = new SFTPBrowser(context_, this);
    // An empty Naming means a new folder; one holding the entry means a rename of that entry.
    connect(browser_, &SFTPBrowser::newFolderRequested, this, [this] { askName(Naming{}); });
    connect(browser_, &SFTPBrowser::renameRequested, this,
            [this](const RemoteEntry& entry) { askName(Naming{entry}); });
    connect(browser_, &SFTPBrowser::discardRequested, this,
            [this](const WorkingCopy& copy) { askDiscard(copy); });
    body_->addWidget(browser_, 1);
  } else {
    servers_ = new SFTPServerList(sftp_, this);
    connect(servers_, &SFTPServerList::editRequested, this,
            [this](const SFTPServer& server) { openServerForm(server); });
    connect(servers_, &SFTPServerList::removeRequested, this,
            [this](const SFTPServer& server) { askRemove(server); });
    body_->addWidget(servers_);
    body_->addStretch(1);
  }
}

// --- prompts ---

QString SFTPView::namingTitle(const std::optional<Naming>& naming) const {
  // With no listing loaded the folder part is empty, and the title reads just "New folder in ".
  if (naming && naming->rename) return QStringLiteral("Rename ") + shownName(naming->rename->name);
  const auto& listing = sftp_.listing();
  return QStringLiteral("New folder in ") + (listing ? shownName(listing->path) : QString());
}

void SFTPView::askName(Naming naming) {
  const QString initial = naming.rename ? qs(naming.rename->name) : QString();
  QPointer<SFTPView> self(this);
  Prompts::TextQuestion question;
  question.title = namingTitle(naming);
  question.message = qs(kNameMessage);
  question.fieldLabel = QStringLiteral("Name");
  question.initial = initial;
  question.confirmText = QStringLiteral("Review plan");
  // self guards against the screen being destroyed while the prompt is open. A cancelled prompt
  // answers nullopt, and nothing reaches the model.
  context_.prompts.askText(this, question, [self, naming](std::optional<std::string> typed) {
    if (!self || !typed) return;
    self->submitName(naming, qs(*typed));
  });
}

void SFTPView::submitName(const Naming& naming, const QString& typed) {
  // Nothing more is checked here: an unusable name reaches the planner, whose refusal becomes
  // the window's banner.
  const std::string name = ss(trimmedBlanks(typed));
  if (naming.rename) {
    sftp_.rename(*naming.rename, name);
  } else {
    sftp_.makeDirectory(name);
  }
}

void SFTPView::openServerForm(const SFTPServer& draft) {
  // Only one form at a time; form_ is a QPointer, so it becomes null once the form is deleted and
  // a new one can open.
  if (form_) return;
  SFTPModel* sftp = &sftp_;
  // The form opens at once; what the keychain answers reaches it when it comes (a closed
  // form drops it). A record not saved yet has a fresh id: nothing to ask for.
  const bool isSaved = std::any_of(sftp_.servers().begin(), sftp_.servers().end(),
                                   [&](const SFTPServer& server) { return server.id == draft.id; });
  const QFuture<bool> saved =
      isSaved ? sftp_.hasSecret(draft.id) : QtFuture::makeReadyFuture(false);
  // known is true only when the future has already finished with a result, as the ready false
  // future of an unsaved draft always does. Otherwise the form starts with an unknown state and is
  // updated once the Keychain answers.
  const bool known = saved.isFinished() && saved.resultCount() > 0;
  auto* form = new ServerForm(
      draft, known && saved.result(), model_.layout().home, context_.prompts,
      [sftp](const SFTPServer& server, const std::optional<std::string>& secret) {
        (void)sftp->save(server, secret);
      },
      this);
  form_ = form;
  if (!known) {
    form->setHasSecret(std::nullopt);
    (void)after(form, saved, [form](bool has) { form->setHasSecret(has); });
  }
  form->open();
}

void SFTPView::askRemove(const SFTPServer& server) {
  Prompts::Confirmation question;
  question.title =
      QStringLiteral("Remove ") + SFTPServerList::titleOf(server) + QStringLiteral("?");
  question.message = QStringLiteral(
      "Only the entry in Benchloft and its Keychain item are removed. Nothing changes on the "
      "server.");
  question.confirmText = QStringLiteral("Remove server and its saved password");
  question.destructive = true;
  QPointer<SFTPView> self(this);
  // The server is captured by value, so the removal acts on the record the question named even if
  // the list is rebuilt meanwhile.
  context_.prompts.confirm(this, question, [self, server](bool yes) {
    if (self && yes) self->sftp_.remove(server);
  });
}

void SFTPView::askDiscard(const WorkingCopy& copy) {
  Prompts::Confirmation question;
  question.title =
      QStringLiteral("Discard the changes in ") + shownName(copy.name) + QStringLiteral("?");
  question.message = QStringLiteral("Only the edited copy on ") +
                     qs(MachineWording::current().thisMachine()) +
                     QStringLiteral(" is removed. The file on the server stays as it is.");
  question.confirmText = QStringLiteral("Discard my changes");
  question.destructive = true;
  QPointer<SFTPView> self(this);
  context_.prompts.confirm(this, question, [self, copy](bool yes) {
    // The copy is captured by value; nothing happens unless the answer is yes and the screen still
    // exists.
    if (self && yes) (void)self->sftp_.discardChanges(copy);
  });
}

void SFTPView::askDisconnect() {
  QStringList names;
  // Each edited name is escaped, then joined with commas into the message.
  for (const auto& copy : sftp_.changedCopies()) names << shownName(copy.name);
  Prompts::Confirmation question;
  question.title = QStringLiteral("Disconnect with changes that were not uploaded?");
  question.message = QStringLiteral("Edited on ") + qs(MachineWording::current().thisMachine()) +
                     QStringLiteral(" and not uploaded: ") + names.join(QStringLiteral(", ")) +
                     QStringLiteral(". Disconnecting removes those copies.");
  question.confirmText = QStringLiteral("Disconnect and discard them");
  question.destructive = true;
  QPointer<SFTPView> self(this);
  context_.prompts.confirm(this, question, [self](bool yes) {
    if (self && yes) self->sftp_.disconnect();
  });
}

// --- sheets the model asks for ---

void SFTPView::syncHostKeySheet() {
  const auto& offer = sftp_.offer();
  // Offers are compared by id, so the model announcing the same offer again keeps the open sheet
  // instead of opening a second one.
  if (hostKey_ && (!offer || hostKey_->offer().id != offer->id)) {
    // The model dropped or replaced the offer itself: nothing to answer.
    HostKeySheet* old = hostKey_;
    hostKey_ = nullptr;
    old->dismiss();
  }
  // At most one host-key sheet is open; a new one opens only once no sheet remains.
  if (!offer || hostKey_) return;
  const QString file = homeAbbreviated(sftp_.client().knownHostsPath(), model_.layout().home);
  auto* sheet = new HostKeySheet(*offer, file, this);
  hostKey_ = sheet;
  // A copy of the offer is answered, so trusting uses the key that was shown even if the model's
  // offer changes before the click.
  const HostKeyOffer answered = *offer;
  // The sheet is forgotten before the model hears the answer, which clears the offer.
  connect(sheet, &HostKeySheet::trusted, this, [this, sheet, answered] {
    if (hostKey_ == sheet) hostKey_ = nullptr;
    (void)sftp_.trust(answered);
  });
  connect(sheet, &HostKeySheet::declined, this, [this, sheet] {
    if (hostKey_ == sheet) hostKey_ = nullptr;
    sftp_.declineTrust();
  });
  sheet->open();
}

void SFTPView::syncSecretSheet() {
  const auto& request = sftp_.secretRequest();
  // Requests are compared as whole server records, so a request for another server, or a changed
  // one, closes the old sheet and opens a fresh one.
  if (secret_ && (!request || secret_->server() != *request)) {
    SecretSheet* old = secret_;
    secret_ = nullptr;
    old->dismiss();
  }
  if (!request || secret_) return;
  auto* sheet = new SecretSheet(*request, this);
  secret_ = sheet;
  // The secret is delivered with this copy of the server, the one the sheet asked about.
  const SFTPServer server = *request;
  connect(sheet, &SecretSheet::submitted, this,
          [this, sheet, server](const QString& secret, bool remember) {
            if (secret_ == sheet) secret_ = nullptr;
            (void)sftp_.provideSecret(ss(secret), remember, server);
          });
  connect(sheet, &SecretSheet::cancelled, this, [this, sheet] {
    // secret_ is cleared before the request, so a sync that follows finds no sheet to dismiss.
    if (secret_ == sheet) secret_ = nullptr;
    sftp_.setSecretRequest(std::nullopt);
  });
  sheet->open();
}

// --- reactions ---

void SFTPView::applyFixture() {
  const auto& fixture = model_.fixture();
  // Does nothing without a fixture, or for a fixture that has no remote listing.
  if (!fixture || !fixture->remote) return;
  const RemoteListing sample = *fixture->remote;
  sftp_.show(sample, SnapshotFixture::Samples::remoteServer(),
             SnapshotFixture::Samples::remotePreview(), std::string("index.php"));
  // Only a connected screen has a browser; its path field is set to the sample folder so it
  // matches the listing.
  if (browser_) browser_->setPathField(qs(sample.path));
}

void SFTPView::schedulePreview() {
  // A folder read changes the listing and the selection one after the other: the preview
  // follows once, after both.
  if (previewScheduled_) return;
  // The flag is cleared inside the callback, so the next change after the run schedules again. The
  // timer's context is the model, so the timer is dropped if the model goes away; self covers the
  // screen going away.
  previewScheduled_ = true;
  QTimer::singleShot(0, &sftp_, [self = QPointer<SFTPView>(this)] {
    if (!self) return;
    self->previewScheduled_ = false;
    self->runPreview();
  });
}

void SFTPView::runPreview() {
  PreviewKey key;
  if (const auto& listing = sftp_.listing()) key.path = listing->path;
  key.selection = sftp_.selection();
  key.shown = sftp_.showPreview();
  // Example: opening a folder changes the path and then clears the selection; both signals lead to
  // one run, one key, one load.
  if (previewKey_ == key) return;
  previewKey_ = key;
  // The sample previews stand while the tour's data set is shown.
  if (model_.fixture()) return;
  // Counts only requests actually sent to the model, which previewLoads reports.
  ++previewLoads_;
  (void)sftp_.loadPreview();
}

void SFTPView::reviewChanged() {
  const bool open = model_.activeReview() != nullptr;
  // Only the transitions count. Since reviewOpen_ is updated before refresh, a repeated signal
  // cannot start a second read.
  if (open == reviewOpen_) return;
  reviewOpen_ = open;
  // Whatever the plan did (or not), the folder is read again once the review is gone.
  if (!open && sftp_.connected() && !model_.fixture()) (void)sftp_.refresh();
}

QWidget* makeSFTPScreen(const ScreenContext& context, QWidget* parent) {
  // The caller's parent owns the screen.
  return new SFTPView(context, parent);
}

}  // namespace benchloft
