/*
 * Builds the port lookup screen: a field tied to the model's port query, a find button with a busy
 * indicator, and a column of cards rebuilt from the last lookup's diagnoses and message. A lookup
 * checks the query, hands the inspector's diagnosis to runForScreen with a stop token, and in the
 * result callback stores diagnoses or a message, clears busy and rebuilds the cards. Closing a
 * review repeats the last checked lookup, so the cards show the port as it is afterwards. Each
 * card offers review buttons chosen by the manager kind, which open plans in the model's review;
 * updateControls must follow every change of busy_ or of the field text.
 */
#include "UI/Workbench/ServicesView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <limits>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "App/SnapshotFixture.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/DiagnosticsKit.h"

namespace benchloft {

using diagnostics::SymbolLabel;
using Theme::TextStyle;

namespace {

// Shown as the card message when the query does not parse at all or parses outside 1..65535.
constexpr std::string_view kRangeMessage = "Enter a port between 1 and 65535.";

}  // namespace

// Reads an optional sign, then the digits one at a time, rejecting any non-digit (spaces included)
// and any step that would pass the limit before it is taken. Example: "-9223372036854775808"
// builds a magnitude of 2^63, allowed only because it is negative, and returns the int64 minimum,
// which plain negation could not produce.
std::optional<std::int64_t> ServicesView::parsePort(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // An empty text or a lone sign has no digits and is no number.
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  // The magnitude may reach 2^63 only for a negative number.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow test before multiplying: value*10+digit stays within limit exactly when value <=
    // (limit-digit)/10 in integer division. With limit 9223372036854775807 and value
    // 922337203685477580, digit 7 gives 922337203685477580 and passes, while digit 8 gives
    // 922337203685477579 and is rejected.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) {
    // A magnitude of 2^63 cannot be negated as an int64, so it maps straight to the minimum; every
    // smaller magnitude fits and is negated.
    return value == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
               ? std::numeric_limits<std::int64_t>::min()
               : -static_cast<std::int64_t>(value);
  }
  return static_cast<std::int64_t>(value);
}

// Joins the addresses with ", " and adds whether isLocalOnly holds, naming this machine through
// the machine wording when it does.
std::string ServicesView::listeningText(const ListeningPort& listener) {
  return join(listener.addresses, ", ") +
         (listener.isLocalOnly() ? " (" + MachineWording::current().thisMachine() + " only)"
                                 : " (reachable from the network)");
}

ServicesView::ServicesView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Services & Ports"),
           QStringLiteral("Find what holds a port, who manages it, and release it with a check "
                          "afterwards."),
           parent),
      model_(context.model) {
  // The page's scrolling column; its parent widget is the pane that every card below is created
  // in.
  QVBoxLayout* column = scrollingColumn();
  column->setContentsMargins(24, 24, 24, 24);
  QWidget* pane = column->parentWidget();
  // The accessible name is set only if the Page made a scroll area under this object name.
  if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("pageScroll"))) {
    scroll->setAccessibleName(QStringLiteral("Ports"));
  }

  auto* query = new Card(QString(), pane);
  query->setObjectName(QStringLiteral("portCard"));
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  field_ = new QLineEdit(query);
  field_->setObjectName(QStringLiteral("portField"));
  field_->setPlaceholderText(QStringLiteral("Port, e.g. 3000"));
  field_->setAccessibleName(QStringLiteral("Port number"));
  field_->setFixedWidth(160);
  // Starts from the model's query, so a port set before this screen was built shows at once.
  field_->setText(qs(model_.portQuery()));
  row->addWidget(field_);
  find_ = diagnostics::prominentButton(QStringLiteral("Find what uses it"), "findPort", query);
  row->addWidget(find_);
  spinner_ = diagnostics::busyIndicator(QStringLiteral("Looking up the port"), query);
  spinner_->setObjectName(QStringLiteral("portBusy"));
  row->addWidget(spinner_);
  row->addStretch(1);
  query->body()->addLayout(row);
  query->body()->addWidget(makeText(
      QStringLiteral("Shows TCP ports in LISTEN state for processes your account can see. Ports "
                     "opened by other users or system daemons need administrator rights and are "
                     "not listed."),
      TextStyle::caption, true, query));
  column->addWidget(query);

  // Holds the message card and one card per diagnosis; rebuildCards empties and refills it.
  cards_ = new QVBoxLayout;
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(14);
  column->addLayout(cards_);

  // Any change of the text is the user's (typing, pasting, a screen reader or dictation setting
  // it); the model's own query is shown quietly.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The model then emits portQueryChanged, whose handler finds the field already equal and only
    // updates the controls.
    model_.setPortQuery(ss(text));
    updateControls();
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { lookup(); });
  connect(find_, &QPushButton::clicked, this, [this] { lookup(); });
  // A query set elsewhere replaces the field text under a signal blocker, so textChanged does not
  // write the same value back into the model.
  connect(&model_, &AppModel::portQueryChanged, this, [this] {
    const QString text = qs(model_.portQuery());
    if (field_->text() != text) {
      const QSignalBlocker quiet(field_);
      field_->setText(text);
    }
    updateControls();
  });
  // A closed review (a stop or restart confirmed, or not) shows the port as it is now.
  reviewWasOpen_ = model_.activeReview() != nullptr;
  connect(&model_, &AppModel::activeReviewChanged, this, [this] {
    const bool open = model_.activeReview() != nullptr;
    const bool closed = reviewWasOpen_ && !open;
    reviewWasOpen_ = open;
    // Only the change from open to closed repeats the lookup, and only after a lookup has been
    // done, so opening a review or closing one before any lookup does nothing.
    if (closed && lastChecked_) lookup();
  });

  // Fixture diagnoses give cards without any lookup; otherwise a query that already parses is
  // looked up at once.
  const auto& fixture = model_.fixture();
  if (fixture && fixture->diagnoses) {
    diagnoses_ = *fixture->diagnoses;
    message_.reset();
  } else if (parsePort(model_.portQuery()) && diagnoses_.empty()) {
    lookup();
  }
  updateControls();
  rebuildCards();
}

void ServicesView::updateControls() {
  // The button needs an idle view and text that parses; the range is checked in lookup, so 0 or
  // 70000 enable it and then produce the range message.
  find_->setEnabled(!busy_ && parsePort(ss(field_->text())).has_value());
  spinner_->setVisible(busy_);
}

void ServicesView::lookup() {
  // Reads the model's query, which matches the field because every edit of the field is written to
  // the model first.
  const auto port = parsePort(model_.portQuery());
  // Port 0, negatives and anything above 65535 show the range message and leave earlier diagnoses
  // in place.
  if (!port || *port < 1 || *port > 65535) {
    message_ = std::string(kRangeMessage);
    rebuildCards();
    return;
  }
  busy_ = true;
  updateControls();
  // The work lambda captures the inspector and port by value and uses no member of the view; the
  // second lambda receives its result and updates the view.
  runForScreen(
      model_, this,
      [inspector = model_.services().services, port = *port](std::stop_token stop) {
        return inspector.diagnose(port, stop);
      },
      [this, port = *port](std::expected<std::vector<PortDiagnosis>, ToolFailure> result) {
        // A failure shows the failure's message and drops all earlier diagnoses.
        if (!result) {
          message_ = result.error().message;
          diagnoses_.clear();
        } else {
          diagnoses_ = std::move(*result);
          // An empty success is called free only for this account, since processes of other users
          // are not listed.
          if (diagnoses_.empty()) {
            message_ = "Port " + std::to_string(port) +
                       " is free for your account: no process you can see is listening on it. A "
                       "process owned by another user would not be visible here.";
          } else {
            message_.reset();
          }
        }
        // Remembered so a closed review can repeat this lookup.
        lastChecked_ = port;
        busy_ = false;
        updateControls();
        rebuildCards();
      });
}

// The future the model returns is discarded; the view learns of the review only through
// activeReviewChanged.
void ServicesView::review(ServicesInspector::Action action, const PortDiagnosis& diagnosis) {
  // The plan and every re-plan ask the inspector as it was at the press, for the same process.
  (void)model_.review([inspector = model_.services().services, action, diagnosis](std::stop_token) {
    return inspector.plan(action, diagnosis);
  });
}

void ServicesView::rebuildCards() {
  // Deletes the previous cards first; a message card, if any, comes before the diagnosis cards.
  clearLayout(cards_);
  QWidget* pane = cards_->parentWidget();
  if (message_) {
    auto* card = new Card(QString(), pane);
    card->setObjectName(QStringLiteral("portMessage"));
    card->body()->addWidget(new SymbolLabel("info.circle", qs(*message_), StateColor::secondary,
                                            TextStyle::body, false, card));
    cards_->addWidget(card);
  }
  for (const auto& diagnosis : diagnoses_) cards_->addWidget(card(diagnosis, pane));
}

// One card per diagnosis: a title from port and command, fields for process, addresses, the
// optional executable, command line and parent, the manager and the evidence bullets, then a
// button row whose review buttons depend on the manager kind.
QWidget* ServicesView::card(const PortDiagnosis& diagnosis, QWidget* parent) {
  const ListeningPort& listener = diagnosis.listener;
  auto* card =
      new Card(qs("Port " + std::to_string(listener.port) + " · " + listener.command), parent);
  card->setObjectName(QStringLiteral("portProcess"));
  card->setAccessibleName(qs(diagnosis.id()));
  // Adds one Field to the card body and returns it so a caller can give it an object name.
  auto field = [&](const char* label, const std::string& value, bool monospaced = false) {
    auto* f = new Field(&model_, QString::fromUtf8(label), qs(value), false, monospaced, card);
    card->body()->addWidget(f);
    return f;
  };
  field("Process", "pid " + std::to_string(listener.pid) + ", user " + listener.user);
  field("Listening on", listeningText(listener))->setObjectName(QStringLiteral("listeningOn"));
  if (diagnosis.executablePath) field("Executable", *diagnosis.executablePath, true);
  if (!diagnosis.commandLine.empty()) field("Command line", diagnosis.commandLine, true);
  // Shown only when a parent pid is known; a missing or empty parent command reads "unknown", e.g.
  // "unknown (pid 1)".
  if (diagnosis.parentPID) {
    const std::string parent = diagnosis.parentCommand && !diagnosis.parentCommand->empty()
                                   ? *diagnosis.parentCommand
                                   : std::string("unknown");
    field("Started by", parent + " (pid " + std::to_string(*diagnosis.parentPID) + ")")
        ->setObjectName(QStringLiteral("startedBy"));
  }
  field("Managed by", diagnosis.managerDescription())->setObjectName(QStringLiteral("managedBy"));
  card->body()->addWidget(
      new Bullets(diagnosis.evidence, "circle.fill", StateColor::secondary, card));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* copy = diagnostics::plainButton(QStringLiteral("Copy diagnosis"), "copyDiagnosis", card);
  // The report text is taken when the card is built, so copying gives the diagnosis as shown.
  connect(copy, &QPushButton::clicked, this,
          [this, report = diagnosis.report()] { model_.copy(report); });
  buttons->addWidget(copy);
  // The click lambda copies the diagnosis, so it stays valid after a later lookup replaces
  // diagnoses_.
  auto addReview = [&](const QString& text, const char* name, ServicesInspector::Action action) {
    auto* button = diagnostics::plainButton(text, name, card);
    connect(button, &QPushButton::clicked, this,
            [this, action, diagnosis] { review(action, diagnosis); });
    buttons->addWidget(button);
    return button;
  };
  std::optional<std::string> note;
  using Kind = PortDiagnosis::Manager::Kind;
  // Brew services and unmanaged processes get review buttons; launchd and application managers get
  // a note instead.
  switch (diagnosis.manager.kind) {
    case Kind::brewService:
      addReview(QStringLiteral("Review stop…"), "reviewStop", ServicesInspector::Action::stop);
      addReview(QStringLiteral("Review restart…"), "reviewRestart",
                ServicesInspector::Action::restart);
      break;
    case Kind::launchd:
      // A stop would be undone by launchd, so only its label is named.
      note = "No action offered: launchd would restart " + diagnosis.manager.label +
             ". Use the tool that installed it.";
      break;
    case Kind::application:
      note = "No action offered: " + diagnosis.manager.text + ".";
      break;
    // An unmanaged process is asked to quit through the stop action.
    case Kind::none: {
      auto* quit = addReview(QStringLiteral("Review asking it to quit…"), "reviewQuit",
                             ServicesInspector::Action::stop);
      // The sample Mac is simulated, but the processes listed are this machine's own.
      if (model_.layout().isSandbox) {
        // A disabled button says nothing by itself: the reason is shown beside it too.
        const QString why =
            QStringLiteral("In the sandbox Benchloft does not stop processes of this machine.");
        quit->setEnabled(false);
        quit->setToolTip(why);
        quit->setAccessibleDescription(why);
        note = ss(why);
      }
      break;
    }
  }
  buttons->addStretch(1);
  card->body()->addLayout(buttons);
  // The note sits below the buttons: for launchd, application, and unmanaged processes in the
  // sandbox.
  if (note) {
    auto* text = makeText(qs(*note), TextStyle::callout, true, card);
    text->setObjectName(QStringLiteral("managerNote"));
    card->body()->addWidget(text);
  }
  return card;
}

// Screen factory returning the view as a plain widget.
QWidget* makeServicesScreen(const ScreenContext& context, QWidget* parent) {
  return new ServicesView(context, parent);
}

}  // namespace benchloft
