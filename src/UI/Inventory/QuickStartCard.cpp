/*
 * Runs the quick-answers card: a question field parsed into an intent, lookups started through
 * runForScreen, and one-click shortcuts for addresses, clipboard JSON, the DNS-cache flush and
 * ports. The constructor builds and wires the widgets, starts reading the local interfaces and
 * renders. Each handler changes fields such as query_, busy_, answer_, copied_ or publicIP_ and
 * then calls render() to redraw from them. go() tags each run with lookupRun_ so that only the
 * latest result is kept, and copy marks expire by timer, keyed the same way through copyMark_.
 */
#include "UI/Inventory/QuickStartCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/TextLayout.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// Shown when go() or Paste and go finds nothing it can answer; any edit to the field clears it.
constexpr std::string_view kUnrecognised =
    "Nothing here to answer. Try a link or a domain, an IP, \u201Cport 3000\u201D, a tool name "
    "such as \u201Cnode\u201D, or JSON.";

// Spaces and tabs only, as the field's blank check wants.
std::string trimBlanks(std::string_view text) {
  // For example, "  ab \t" gives "ab", and text made only of spaces and tabs gives an empty
  // result.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count) {
  // Grapheme boundaries keep emoji and combined accents whole, so the cut never splits a visible
  // character. For example, "abc" with count 2 gives "ab". Text with fewer graphemes than count
  // runs out of boundaries and is returned whole.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  int taken = 0;
  qsizetype end = 0;
  while (taken < count) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) return text;
    end = next;
    ++taken;
  }
  return text.left(end);
}

QPushButton* shortcutButton(const char* name, std::string_view symbol, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(IconProvider::icon(symbol));
  return button;
}

}  // namespace

// --- QuickStartCard ---

QuickStartCard::QuickStartCard(AppModel& model, QWidget* parent)
    : Card(QStringLiteral("Quick answers"), parent), model_(model), modelStop_(model.stopToken()) {
  setObjectName(QStringLiteral("quickAnswers"));
  growWithText(this);
  QVBoxLayout* column = body();
  column->addLayout(buildQuestion());
  column->addWidget(buildFeedback());
  column->addWidget(makeDivider(this));
  column->addWidget(buildShortcuts());
  buildFailureAndFootnote(column);
  wire();

  // The interfaces are read once, when the card comes on screen.
  runForScreen(
      model_, this, [](std::stop_token) { return LocalAddresses::list(); },
      [this](std::vector<LocalAddress> addresses) { setLocal(std::move(addresses)); });
  // This first render happens before the interfaces arrive, so the local button stays hidden until
  // setLocal runs.
  render();
}

// The question field with "Paste and go", "Go" and the working indicator.
QLayout* QuickStartCard::buildQuestion() {
  auto* question = new QHBoxLayout;
  question->setSpacing(8);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("quickQuestion"));
  field_->setPlaceholderText(QStringLiteral("Paste a link, a domain, an IP, a port or JSON"));
  field_->setAccessibleName(QStringLiteral("Quick question"));
  field_->setFont(Theme::font(TextStyle::monospaced));
  field_->setMinimumWidth(180);
  // The card watches the field's keys so that eventFilter can swallow an auto-repeated Return.
  field_->installEventFilter(this);
  question->addWidget(field_, 1);

  pasteAndGo_ = new QPushButton(QStringLiteral("Paste and go"), this);
  pasteAndGo_->setObjectName(QStringLiteral("pasteAndGo"));
  pasteAndGo_->setAccessibleName(QStringLiteral("Paste and go"));
  // The tooltip shows these keys in the platform's native form.
  const QKeySequence pasteKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
  pasteAndGo_->setShortcut(pasteKeys);
  pasteAndGo_->setToolTip(
      QStringLiteral("Reads the clipboard and answers: a domain or link is looked up, JSON opens "
                     "formatted (") +
      pasteKeys.toString(QKeySequence::NativeText) + QStringLiteral(")"));
  // The prominent button: white on the accent.
  pasteAndGo_->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                     " border-radius: 4px; padding: 4px 12px; }"
                     "QPushButton:pressed { background-color: %2; }"
                     "QPushButton:focus { border: 1px solid white; }")
          .arg(Theme::brand().darker(150).name(), Theme::brand().darker(180).name()));
  question->addWidget(pasteAndGo_);

  go_ = new QPushButton(QStringLiteral("Go"), this);
  go_->setObjectName(QStringLiteral("quickGo"));
  go_->setAccessibleName(QStringLiteral("Go"));
  question->addWidget(go_);

  working_ = new QProgressBar(this);
  working_->setObjectName(QStringLiteral("quickWorking"));
  working_->setAccessibleName(QStringLiteral("Working"));
  // A range of 0 to 0 turns the bar into an indeterminate busy indicator; render shows it only
  // while busy_.
  working_->setRange(0, 0);
  working_->setTextVisible(false);
  working_->setFixedSize(36, 10);
  question->addWidget(working_);
  return question;
}

// The hint line, or the answer in its place.
QWidget* QuickStartCard::buildFeedback() {
  feedback_ = new QWidget(this);
  feedback_->setObjectName(QStringLiteral("quickFeedback"));
  auto* feedbackColumn = new QVBoxLayout(feedback_);
  feedbackColumn->setContentsMargins(0, 0, 0, 0);
  feedbackText_ = makeText(QString(), TextStyle::callout, true, feedback_);
  feedbackText_->setObjectName(QStringLiteral("quickHint"));
  feedbackColumn->addWidget(feedbackText_);
  return feedback_;
}

// One-click shortcuts: public and local address, clipboard JSON, the DNS-cache flush, ports.
QWidget* QuickStartCard::buildShortcuts() {
  auto* shortcuts = new QWidget(this);
  shortcuts->setObjectName(QStringLiteral("quickShortcuts"));
  auto* rows = new ShortcutRows(shortcuts, 8);
  publicButton_ = shortcutButton("shortcutPublicIP", "network", shortcuts);
  localButton_ = shortcutButton("shortcutLocalIP", "wifi", shortcuts);
  jsonButton_ = shortcutButton("shortcutJSON", "curlybraces", shortcuts);
  dnsButton_ = shortcutButton("shortcutDNSCache", "arrow.triangle.2.circlepath", shortcuts);
  portsButton_ = shortcutButton("shortcutPorts", "cable.connector", shortcuts);
  for (QPushButton* button : {publicButton_, localButton_, jsonButton_, dnsButton_, portsButton_})
    rows->addWidget(button);
  rows->setFirstGroupCount(2);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Height-for-width lets the layout ask the widget for a height that depends on its width.
  policy.setHeightForWidth(true);
  shortcuts->setSizePolicy(policy);
  const std::string provider = providerName();
  publicButton_->setToolTip(qs("Asks " + provider + ", shows the address and copies it"));
  jsonButton_->setText(QStringLiteral("Format clipboard JSON"));
  jsonButton_->setAccessibleName(jsonButton_->text());
  jsonButton_->setToolTip(QStringLiteral(
      "Opens the JSON tool with the clipboard formatted. Nothing is sent anywhere."));
  dnsButton_->setText(QStringLiteral("Clear DNS cache…"));
  dnsButton_->setAccessibleName(dnsButton_->text());
  const MachineLayout& layout = model_.layout();
  // Disabled in the sandbox, and the tooltip below gives the reason.
  dnsButton_->setEnabled(!layout.isSandbox);
  // The system asks for the password, so the sentence names the system this runs on.
  dnsButton_->setToolTip(
      layout.isSandbox
          ? QStringLiteral("Not available in the sandbox: it would act on the real Mac.")
          : qs("Shows the exact command first. " + layout.systemName + " asks for your password."));
  portsButton_->setText(QStringLiteral("Listening ports"));
  portsButton_->setAccessibleName(portsButton_->text());
  return shortcuts;
}

// The public-address failure line and the note on where lookups go.
void QuickStartCard::buildFailureAndFootnote(QVBoxLayout* column) {
  const std::string provider = providerName();
  failure_ = new QWidget(this);
  failure_->setObjectName(QStringLiteral("publicIPFailure"));
  auto* failureRow = new QHBoxLayout(failure_);
  failureRow->setContentsMargins(0, 0, 0, 0);
  failureRow->setSpacing(6);
  auto* failureIcon = new QLabel(failure_);
  failureIcon->setPixmap(
      tintedSymbol("wifi.exclamationmark", Theme::color(StateColor::orange), 14));
  failureRow->addWidget(failureIcon, 0, Qt::AlignTop);
  failureText_ = makeText(QString(), TextStyle::callout, false, failure_);
  Theme::setForeground(failureText_, Theme::color(StateColor::orange));
  failureRow->addWidget(failureText_, 1);
  column->addWidget(failure_);

  auto* footnote = makeText(
      qs("Lookups go to your DNS resolver and to the host itself; the "
         "public IP is asked to " +
         provider + ". JSON never leaves " + MachineWording::current().thisMachine() + "."),
      TextStyle::caption, true, this);
  footnote->setObjectName(QStringLiteral("quickFootnote"));
  column->addWidget(footnote);
}

void QuickStartCard::wire() {
  // Every edit stores the text and clears the unrecognised message. A shown answer hides until the
  // text matches answered_ again.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    query_ = ss(text);
    unrecognised_ = false;
    render();
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { go(); });
  connect(pasteAndGo_, &QPushButton::clicked, this, [this] { pasteAndGo(); });
  connect(go_, &QPushButton::clicked, this, [this] { go(); });
  connect(publicButton_, &QPushButton::clicked, this, [this] { copyPublicIP(); });
  // The address is looked up again at click time, so it follows the latest setLocal.
  connect(localButton_, &QPushButton::clicked, this, [this] {
    if (const auto address = localShortcut(local_)) copy(address->address);
  });
  connect(jsonButton_, &QPushButton::clicked, this, [this] { openJSONFromClipboard(); });
  connect(dnsButton_, &QPushButton::clicked, this, [this] { clearDNSCache(); });
  connect(portsButton_, &QPushButton::clicked, this, [this] {
    model_.setQuickTab("ports");
    model_.setSection(AppSection::quickTools);
  });
  // The hint depends on the snapshot, because QuickIntent::parse reads it, so it is recomputed
  // whenever the snapshot changes.
  connect(&model_, &AppModel::snapshotChanged, this, [this] { render(); });
}

QuickStartCard::~QuickStartCard() = default;

std::string QuickStartCard::providerName() const {
  return model_.services().publicIP->provider().name;
}

void QuickStartCard::setLocal(std::vector<LocalAddress> addresses) {
  local_ = std::move(addresses);
  render();
}

bool QuickStartCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A held Return repeats: only the first press asks, so a stuck key cannot start one lookup
    // after another.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->isAutoRepeat())
      return true;
  }
  // Every other event goes on to the base filter.
  return Card::eventFilter(watched, event);
}

// Port, JSON, tool and ports intents get fixed prompts, and any other kind uses the intent's own
// disclosure for the provider. For example, port 3000 gives "Press ↩ to see what is listening on
// port 3000".
std::string QuickStartCard::hint(const QuickIntent& intent, std::string_view provider) {
  return std::visit(
      [&](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, QuickIntent::Port>) {
          return "Press \u21A9 to see what is listening on port " + std::to_string(value.number);
        } else if constexpr (std::is_same_v<T, QuickIntent::JSONText>) {
          return "Press \u21A9 to open it formatted in the JSON tool";
        } else if constexpr (std::is_same_v<T, QuickIntent::Tool>) {
          return "Press \u21A9 to see the version and where it comes from";
        } else if constexpr (std::is_same_v<T, QuickIntent::Ports>) {
          return "Press \u21A9 to list listening ports";
        } else {
          return intent.disclosure(provider);
        }
      },
      intent.value);
}

std::optional<LocalAddress> QuickStartCard::localShortcut(
    const std::vector<LocalAddress>& addresses) {
  // Returns the first IPv4 entry in list order; entries of any other family are skipped.
  for (const auto& address : addresses) {
    if (address.family == "IPv4") return address;
  }
  return std::nullopt;
}

QString QuickStartCard::feedbackText() const {
  // Order matters: the unrecognised message wins over any hint, and an empty query or a model that
  // is gone shows nothing.
  if (unrecognised_) return qs(kUnrecognised);
  if (query_.empty() || modelGone()) return {};
  const auto& snapshot = model_.snapshot();
  const auto intent = QuickIntent::parse(query_, snapshot ? &*snapshot : nullptr);
  if (!intent) return {};
  return qs(hint(*intent, providerName()));
}

void QuickStartCard::go() {
  const auto& snapshot = model_.snapshot();
  const auto intent = QuickIntent::parse(query_, snapshot ? &*snapshot : nullptr);
  if (!intent) {
    // Text made only of spaces and tabs is not called unrecognised; in that case the answer is
    // simply cleared.
    unrecognised_ = !trimBlanks(query_).empty();
    answer_.reset();
    render();
    return;
  }
  // JSON goes straight to the model and leaves busy_ and the current answer untouched.
  if (const auto* json = std::get_if<QuickIntent::JSONText>(&intent->value)) {
    model_.openJSON(json->text);
    return;
  }
  // The lookup this one supersedes (a new question, or Return pressed again) stops now rather
  // than running on to an answer nobody keeps.
  if (lookup_) lookup_->request_stop();
  // lookupRun_ is bumped before the lookup starts, so its callback can tell whether a later go()
  // superseded it.
  const std::uint64_t run = ++lookupRun_;
  busy_ = true;
  // running_ counts lookups whose callback has not yet returned, while busy_ tracks only the
  // latest one.
  ++running_;
  const std::string asked = query_;
  const AppServices& services = model_.services();
  QuickAnswerEngine engine;
  // The engine gets new service objects built from the model's ones, so the work runs on its own
  // instances; tls is shared as is.
  engine.publicIP = std::make_shared<PublicIPService>(*services.publicIP);
  engine.dns = std::make_shared<DNSService>(*services.dns);
  engine.ping = std::make_shared<PingService>(*services.ping);
  engine.tls = services.tls;
  engine.ports = std::make_shared<PortsService>(services.ports);
  engine.home = services.layout.home;
  // A single time reading serves both the engine's answer and the history record.
  const TimePoint now = services.clock->now();
  lookup_ = runForScreen(
      model_, this,
      [engine = std::move(engine), intent = *intent, snapshot = snapshot,
       now](std::stop_token stop) {
        return engine.answer(intent, snapshot ? &*snapshot : nullptr, now, stop);
      },
      [this, run, asked, intent = *intent, now](QuickAnswer result) {
        --running_;
        // A superseded run only lowers running_ and redraws; busy_ stays set for the newer run.
        if (run != lookupRun_) {
          render();  // stopped: its answer means nothing
          return;
        }
        busy_ = false;
        lookup_.reset();
        // If the field was edited while the lookup ran, the result is discarded, although busy_
        // still clears.
        if (query_ == asked) {
          answer_ = std::move(result);
          answered_ = asked;
          if (const auto* host = std::get_if<QuickIntent::Host>(&intent.value)) {
            using Kind = QuickIntent::HostFocus::Kind;
            // A host question is recorded in the quick-tools history under the tool matching its
            // focus: tls, ping, or otherwise dns.
            const std::string tool = host->focus.kind == Kind::tls    ? "tls"
                                     : host->focus.kind == Kind::ping ? "ping"
                                                                      : "dns";
            QuickToolsState quick = model_.quick();
            quick.record(tool, host->input, model_.settings().historyEnabled, now);
            // The state is written back only when record changed it.
            if (!(quick == model_.quick())) model_.setQuick(std::move(quick));
          }
        }
        render();
      });
  // Renders at once so the busy indicator appears and Go is disabled while the lookup runs.
  render();
}

void QuickStartCard::pasteAndGo() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
  // A clipboard with no text, or only blank text, shows the unrecognised message instead of
  // running a lookup.
  if (!mime || !mime->hasText()) {
    unrecognised_ = true;
    render();
    return;
  }
  const QString trimmed = clipboard->text().trimmed();
  if (trimmed.isEmpty()) {
    unrecognised_ = true;
    render();
    return;
  }
  // Only a leading brace or bracket counts as JSON here, and that text goes to the model without
  // being parsed.
  if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
    model_.openJSON(ss(trimmed));
    return;
  }
  // Long clipboard text is cut to kPasteLimit graphemes before it becomes the question.
  const QString question = firstCharacters(trimmed, kPasteLimit);
  field_->setText(question);
  query_ = ss(question);
  unrecognised_ = false;
  go();
}

void QuickStartCard::copy(const std::string& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(qs(text));
  }
  copied_ = text;
  // Each copy keeps its mark for the full time: an earlier copy's timer never clears a later
  // one, even of the same text.
  const std::uint64_t mark = ++copyMark_;
  // copiedFor_ is how long the mark lasts. The timer is bound to this, so it never fires after the
  // card is gone.
  QTimer::singleShot(copiedFor_, this, [this, mark] {
    if (mark != copyMark_) return;
    copied_.reset();
    render();
  });
  render();
}

void QuickStartCard::openJSONFromClipboard() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
  const QString text = mime && mime->hasText() ? clipboard->text() : QString();
  // Text made only of whitespace counts as no text and gets the banner instead.
  if (text.trimmed().isEmpty()) {
    model_.setBanner("The clipboard has no text");
    return;
  }
  model_.openJSON(ss(text));
}

void QuickStartCard::copyPublicIP() {
  // One lookup at a time: clicks are ignored while a lookup is asking.
  if (askingIP_) return;
  askingIP_ = true;
  runForScreen(
      model_, this,
      [service = *model_.services().publicIP](std::stop_token stop) {
        return service.lookup(stop);
      },
      [this](std::expected<std::string, ToolFailure> result) {
        askingIP_ = false;
        publicIP_ = result;
        if (result) {
          copy(*result);  // renders
          return;
        }
        render();
      });
  render();
}

// Nothing is flushed here: the planner only builds the DNS cache's plan, and the model's review
// receives it.
void QuickStartCard::clearDNSCache() {
  (void)model_.review(
      [service = model_.services().dnsCache](std::stop_token) { return service->plan(); });
}

}  // namespace benchloft
