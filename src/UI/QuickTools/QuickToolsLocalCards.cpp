// The cards of the "json" and "ports" tabs and the DNS-cache card of the "dns" tab.

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "QuickTools/DNSCache.h"
#include "UI/QuickTools/JSONEditor.h"
#include "UI/QuickTools/QuickToolsCards.h"
#include "UI/QuickTools/QuickToolsKit.h"
#include "UI/QuickTools/QuickToolsView.h"

namespace benchloft::quicktools {

using Theme::TextStyle;

namespace {

QVBoxLayout* column(QWidget* widget, int spacing) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// --- JSON ---

class JSONCard final : public QWidget {
 public:
  // Takes an editor built elsewhere and reparents it into this card. The stop token is read from
  // the model once, here, so a queued background check can later tell that the model has been
  // asked to stop.
  JSONCard(QuickToolsView& page, JSONEditor* editor, QWidget* parent)
      : QWidget(parent), page_(page), editor_(editor), modelStop_(page.model().stopToken()) {
    auto* layout = column(this, 10);
    editor_->setParent(this);
    editor_->setMinimumHeight(260);
    editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The minimum height goes on both the editor and its inner plain editor, so the typing area
    // keeps 260 px and not just the wrapper around it.
    editor_->plainEditor()->setMinimumHeight(260);
    layout->addWidget(editor_, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    format_ = prominentButton(QStringLiteral("Format"), this);
    format_->setAccessibleName(format_->text());
    format_->setObjectName(QStringLiteral("formatJSON"));
    row->addWidget(format_);
    minify_ = new QPushButton(QStringLiteral("Minify"), this);
    minify_->setAccessibleName(minify_->text());
    minify_->setObjectName(QStringLiteral("minifyJSON"));
    row->addWidget(minify_);
    auto* paste = new QPushButton(QStringLiteral("Paste"), this);
    paste->setAccessibleName(paste->text());
    paste->setObjectName(QStringLiteral("pasteJSON"));
    row->addWidget(paste);
    // The lambda runs when the button is pressed, so Copy takes the editor's text as it stands at
    // that moment, not at construction.
    auto* copy = page.copyButton(
        QStringLiteral("Copy"), [this] { return *editor_->text(); }, this);
    copy->setObjectName(QStringLiteral("copyJSON"));
    row->addWidget(copy);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setAccessibleName(clear->text());
    clear->setObjectName(QStringLiteral("clearJSON"));
    row->addWidget(clear);
    row->addStretch(1);
    progress_ = busyIndicator(this);
    progress_->setObjectName(QStringLiteral("jsonProgress"));
    row->addWidget(progress_);
    // A large text takes a moment: the page says what it is doing meanwhile.
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("jsonStatus"));
    Theme::style(status_, TextStyle::callout, true);
    row->addWidget(status_);
    // The tick keeps this symbol and sentence for good; render only shows or hides it, depending
    // on isValid.
    valid_ = new SymbolLabel("checkmark.circle", QStringLiteral("Valid JSON"), StateColor::green,
                             TextStyle::body, this);
    valid_->setObjectName(QStringLiteral("jsonValid"));
    valid_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(valid_);
    layout->addLayout(row);

    // Starts empty; render fills it from the page's JSON problem each time one is present.
    problem_ = new SymbolLabel("xmark.octagon", QString(), StateColor::red, TextStyle::body, this);
    problem_->setObjectName(QStringLiteral("jsonProblem"));
    problem_->setSelectable(true);
    layout->addWidget(problem_);

    // While Format is disabled, Return does nothing. render disables the button during a format,
    // so Return cannot start a second format over the first.
    makeDefaultAction(format_, this);
    connect(format_, &QPushButton::clicked, &page_,
            [this] { page_.apply(JSONTool::Style::pretty); });
    connect(minify_, &QPushButton::clicked, &page_,
            [this] { page_.apply(JSONTool::Style::compact); });
    connect(paste, &QPushButton::clicked, &page_, &QuickToolsView::pasteJSON);
    connect(clear, &QPushButton::clicked, &page_, &QuickToolsView::clearJSON);
    // Two things re-render the card: a page state change (format progress, a new problem) and
    // every edit. Both paths reach isValid, which decides whether the text can be checked at once
    // or must wait.
    connect(&page_, &QuickToolsView::stateChanged, this, [this] { render(); });
    connect(editor_, &JSONEditor::textChanged, this, [this] { render(); });
    // Each start() restarts this single-shot timer, so a burst of keystrokes on a large text leads
    // to one background check, 150 ms after the last keystroke.
    checkLater_.setSingleShot(true);
    checkLater_.setInterval(150);
    connect(&checkLater_, &QTimer::timeout, this, [this] { checkInBackground(); });
    render();
  }

 private:
  // Rebuilds everything visible from the page state and the editor. The only state it carries over
  // between calls is the cached validity that isValid keeps.
  void render() {
    const QuickToolsPageState& state = page_.state();
    const bool formatting = page_.isFormatting();
    format_->setEnabled(!formatting);
    minify_->setEnabled(!formatting);
    progress_->setVisible(formatting);
    status_->setVisible(formatting);
    if (formatting) {
      // The busy text follows the style of the running job: pretty means Format was pressed,
      // anything else Minify.
      status_->setText(page_.formattingStyle() == JSONTool::Style::pretty
                           ? QStringLiteral("Formatting\u2026")
                           : QStringLiteral("Minifying\u2026"));
    }
    problem_->setVisible(state.jsonProblem.has_value());
    if (state.jsonProblem) {
      problem_->setContent("xmark.octagon", qs(state.jsonProblem->description()), StateColor::red);
    }
    // Calling isValid can start the timer, so rendering a large unchecked text is what schedules
    // its background check.
    valid_->setVisible(isValid());
  }

  // Whether the text as it stands is valid JSON, as far as known; starts a check when not.
  bool isValid() {
    // With a known problem or no text at all, the tick stays hidden and no check is started.
    if (page_.state().jsonProblem || editor_->isEmpty()) return false;
    // The editor's generation identifies its current text. The page may already know that
    // generation is valid from a Format or Minify of the same text.
    const std::uint64_t generation = editor_->generation();
    if (page_.isKnownValid(generation)) return true;
    // The cached answer counts only when it was computed for this exact generation; any edit moves
    // the generation on and makes it stale.
    if (checked_ == generation) return validity_;
    // A Format or Minify under way tells; checking the same text beside it would only double
    // the work (and the memory) of a large text.
    if (page_.isFormatting()) return false;
    // A small text is checked on the GUI thread by pretty-formatting it and keeping only whether
    // that succeeded; the formatted result is thrown away.
    if (editor_->isSmall()) {
      checked_ = generation;
      validity_ = JSONTool::format(*editor_->text(), JSONTool::Style::pretty, "  ").has_value();
      return validity_;
    }
    // A large text is checked off the GUI thread, after typing pauses; a keystroke never copies
    // it.
    checkLater_.start();
    // Reports not valid for now. The tick appears once the background result is stored and render
    // runs again.
    return false;
  }

  void checkInBackground() {
    // The check runs on the model's workers; the card can outlive the model, and its timer
    // with it.
    if (modelStop_.stop_requested()) return;
    // Two checks never run at once: while one is running, the timer is restarted so this call is
    // tried again after another delay.
    if (checking_) {
      checkLater_.start();
      return;
    }
    const std::uint64_t generation = editor_->generation();
    // The text may have been checked, or validated by a Format, since the timer was started;
    // nothing is left to do then.
    if (checked_ == generation || page_.isKnownValid(generation)) return;
    // Stays true until the completion lambda runs, which also clears it.
    checking_ = true;
    runForScreen(
        page_.model(), this,
        [snapshot = editor_->snapshot()](std::stop_token) {
          return JSONTool::format(*snapshot.text(), JSONTool::Style::pretty, "  ").has_value();
        },
        [this, generation](bool valid) {
          checking_ = false;
          checked_ = generation;
          validity_ = valid;
          render();
        });
  }

  QuickToolsView& page_;
  JSONEditor* editor_;
  QPushButton* format_;
  QPushButton* minify_;
  QProgressBar* progress_;
  QLabel* status_;
  SymbolLabel* valid_;
  SymbolLabel* problem_;
  QTimer checkLater_;
  std::stop_token modelStop_;  // asked to stop when the model goes
  // Starts at the largest 64-bit value, so isValid and checkInBackground treat the text as
  // unchecked until a real check records its generation.
  std::uint64_t checked_ = ~std::uint64_t{0};
  bool validity_ = false;
  bool checking_ = false;
};

// --- Ports ---

std::string portsCopyText(const std::vector<ListeningPort>& ports) {
  std::vector<std::string> lines;
  lines.reserve(ports.size());
  for (const auto& port : ports) {
    lines.push_back(std::to_string(port.port) + "\t" + port.command + "\tpid " +
                    std::to_string(port.pid) + "\t" + join(port.addresses, ","));
  }
  return join(lines, "\n");
}

// state.listening is unset before any read and afterwards holds either an error or the port list.
// render shows the note, the failure or the list to match those three cases.
class PortsTool final : public Card {
 public:
  PortsTool(QuickToolsView& page, QWidget* parent)
      : Card(QStringLiteral("Listening TCP ports"), parent), page_(page) {
    auto* layout = body();
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    refresh_->setAccessibleName(refresh_->text());
    refresh_->setObjectName(QStringLiteral("refreshPorts"));
    header->addWidget(refresh_, 0, Qt::AlignTop);
    header->addWidget(
        makeText(QStringLiteral("Shows TCP ports in LISTEN state for processes your account can "
                                "see. Ports opened by other users or system daemons need "
                                "administrator rights and are not listed."),
                 TextStyle::caption, true, this),
        1);
    layout->addLayout(header);
    note_ = makeText(QStringLiteral("Read-only. Benchloft lists ports here; it does not close them "
                                    "from this screen."),
                     TextStyle::callout, true, this);
    note_->setObjectName(QStringLiteral("portsNote"));
    layout->addWidget(note_);
    failure_ = new SymbolLabel("exclamationmark.circle", QString(), StateColor::orange,
                               TextStyle::body, this);
    failure_->setObjectName(QStringLiteral("portsFailure"));
    layout->addWidget(failure_);
    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("portsList"));
    auto* listColumn = column(list_, 6);
    empty_ = makeText(QStringLiteral("Nothing is listening for your account."), TextStyle::body,
                      true, list_);
    empty_->setObjectName(QStringLiteral("portsEmpty"));
    listColumn->addWidget(empty_);
    auto* rowsHolder = new QWidget(list_);
    rows_ = column(rowsHolder, 4);
    listColumn->addWidget(rowsHolder);
    auto* copy = page.copyButton(
        QStringLiteral("Copy list"),
        [this] {
          const auto& listening = page_.state().listening;
          // Copies nothing unless a successful read is in the state.
          return listening && *listening ? portsCopyText(**listening) : std::string();
        },
        list_);
    copy->setObjectName(QStringLiteral("copyPorts"));
    listColumn->addWidget(copy);
    layout->addWidget(list_);

    connect(refresh_, &QPushButton::clicked, &page_, &QuickToolsView::refreshPorts);
    connect(&page_, &QuickToolsView::stateChanged, this, [this] { render(); });
    render();
  }

 private:
  void render() {
    const QuickToolsPageState& state = page_.state();
    // While a read runs, the button reads "Reading…" and is disabled, so a second read cannot be
    // started from here.
    refresh_->setText(state.busy ? QStringLiteral("Reading\u2026") : QStringLiteral("Refresh"));
    refresh_->setAccessibleName(refresh_->text());
    refresh_->setEnabled(!state.busy);
    const auto& listening = state.listening;
    note_->setVisible(!listening);
    failure_->setVisible(listening && !listening->has_value());
    list_->setVisible(listening && listening->has_value());
    // The failure text is only replaced when the state holds an error. Otherwise the label is
    // hidden and keeps its old text.
    if (listening && !*listening) {
      failure_->setContent("exclamationmark.circle", qs(listening->error().message),
                           StateColor::orange);
    }
    // Everything below needs a successful port list.
    if (!listening || !*listening) return;
    const auto& ports = **listening;
    // An empty list still shows the list area, with the "nothing is listening" sentence above the
    // copy button.
    empty_->setVisible(ports.empty());
    // Rows are rebuilt only when the list differs from the one drawn last. render runs on every
    // state change, and a rebuild replaces every row widget.
    if (shown_ && *shown_ == ports) return;
    shown_ = ports;
    clearLayout(rows_);
    // New rows go into the holder widget that owns rows_, so they are destroyed together with it.
    QWidget* holder = rows_->parentWidget();
    for (const auto& port : ports) {
      auto* row = new QWidget(holder);
      row->setObjectName(QStringLiteral("portRow"));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(10);
      auto* number = makeText(QString::number(port.port), TextStyle::monospaced, false, row);
      number->setObjectName(QStringLiteral("portNumber"));
      number->setWordWrap(false);
      number->setFixedWidth(60);
      number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      line->addWidget(number);
      auto* command = new QLabel(row);
      command->setObjectName(QStringLiteral("portCommand"));
      command->setTextFormat(Qt::PlainText);
      command->setFixedWidth(170);
      // The command is cut to the fixed 170 px column with an ellipsis at the right; the tooltip
      // holds the full name.
      command->setText(command->fontMetrics().elidedText(qs(port.command), Qt::ElideRight, 170));
      command->setToolTip(qs(port.command));
      line->addWidget(command);
      auto* pid = makeText(QStringLiteral("pid ") + QString::number(port.pid), TextStyle::caption,
                           true, row);
      pid->setWordWrap(false);
      pid->setFixedWidth(80);
      line->addWidget(pid);
      // A port that listens locally only gets a green badge that names this machine. Any other
      // port gets an orange "All interfaces" badge.
      auto* badge = port.isLocalOnly()
                        ? new Badge(QStringLiteral("This ") + qs(MachineWording::current().noun) +
                                        QStringLiteral(" only"),
                                    {}, StateColor::green, row)
                        : new Badge(QStringLiteral("All interfaces"), {}, StateColor::orange, row);
      badge->setObjectName(QStringLiteral("portBadge"));
      line->addWidget(badge);
      line->addStretch(1);
      auto* who = linkButton(QStringLiteral("Who is this?"), row);
      who->setAccessibleName(who->text());
      who->setObjectName(QStringLiteral("whoIsThis"));
      who->setToolTip(QStringLiteral("Identify the managing service"));
      who->setAccessibleName(QStringLiteral("Who is this? Port ") + QString::number(port.port));
      // The port number is captured by value, so each row's button asks about its own port after
      // the loop has moved on.
      connect(who, &QPushButton::clicked, &page_,
              [this, number = port.port] { page_.showPortOwner(number); });
      line->addWidget(who);
      rows_->addWidget(row);
    }
  }

  QuickToolsView& page_;
  QPushButton* refresh_;
  QLabel* note_;
  SymbolLabel* failure_;
  QWidget* list_;
  QLabel* empty_;
  QVBoxLayout* rows_;
  // Holds the list the rows currently show. It stays empty until the first successful read is
  // drawn, so that first read always builds its rows.
  std::optional<std::vector<ListeningPort>> shown_;
};

// --- DNS cache ---

class DNSCacheTool final : public QWidget {
 public:
  // Built once, with no render. Its content depends only on the machine layout and the browser
  // table, both read here.
  DNSCacheTool(QuickToolsView& page, QWidget* parent) : QWidget(parent) {
    auto* layout = column(this, 10);
    const MachineLayout& machine = page.model().layout();
    layout->addWidget(makeText(QStringLiteral("A name that \u201Ccannot be resolved\u201D right "
                                              "after you created it is usually ") +
                                   qs(MachineWording::current().thisMachine()) +
                                   QStringLiteral(" remembering the earlier failure."),
                               TextStyle::callout, true, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* review = new QPushButton(QStringLiteral("Review clearing the DNS cache\u2026"), this);
    review->setAccessibleName(review->text());
    review->setObjectName(QStringLiteral("reviewDNSFlush"));
    // Inside a sandbox the review button is disabled, and the stretch is replaced by a sentence
    // saying why.
    review->setEnabled(!machine.isSandbox);
    row->addWidget(review, 0, Qt::AlignTop);
    if (machine.isSandbox) {
      auto* sandbox =
          makeText(QStringLiteral("Not available in the sandbox: it would act on the real ") +
                       qs(MachineWording::current().noun) + QStringLiteral("."),
                   TextStyle::callout, true, this);
      sandbox->setObjectName(QStringLiteral("sandboxFlushNote"));
      row->addWidget(sandbox, 1);
    } else {
      row->addStretch(1);
    }
    layout->addLayout(row);
    // The password dialog is the operating system's own.
    layout->addWidget(makeText(QStringLiteral("Needs your administrator password, asked by ") +
                                   qs(machine.systemName) +
                                   QStringLiteral(". The lookup above reads the DNS server "
                                                  "directly through dig, so it does not use this "
                                                  "cache."),
                               TextStyle::callout, true, this));
    layout->addWidget(makeDivider(this));
    auto* heading = new QLabel(QStringLiteral("Browsers"), this);
    Theme::style(heading, TextStyle::headline);
    layout->addWidget(heading);
    // Adds one row per browser entry. The name sits in a fixed 190 px column, then an optional
    // monospaced address and the instruction; a copy button follows only when the entry has an
    // address.
    for (const auto& browser : BrowserDNSCache::all()) {
      auto* line = new QHBoxLayout;
      line->setSpacing(10);
      auto* name = makeText(qs(browser.browser), TextStyle::body, false, this);
      name->setTextInteractionFlags(Qt::NoTextInteraction);
      name->setFixedWidth(190);
      line->addWidget(name, 0, Qt::AlignTop);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      if (browser.address) {
        auto* address = makeText(qs(*browser.address), TextStyle::monospaced, false, this);
        address->setObjectName(QStringLiteral("browserAddress"));
        texts->addWidget(address);
      }
      texts->addWidget(makeText(qs(browser.instruction), TextStyle::callout, true, this));
      line->addLayout(texts, 1);
      if (browser.address) {
        auto* copy = page.copyButton(
            QStringLiteral("Copy address"), [address = *browser.address] { return address; }, this);
        copy->setObjectName(QStringLiteral("copyBrowserAddress"));
        copy->setAccessibleName(QStringLiteral("Copy address for ") + qs(browser.browser));
        line->addWidget(copy, 0, Qt::AlignTop);
      }
      layout->addLayout(line);
    }
    layout->addWidget(makeText(QStringLiteral("These browsers do not let another app clear their "
                                              "cache or open that page for you. Quitting and "
                                              "reopening the browser also clears it."),
                               TextStyle::callout, true, this));
    // The click only asks the page to review the flush; this card flushes nothing itself.
    connect(review, &QPushButton::clicked, &page, &QuickToolsView::reviewDNSFlush);
  }
};

}  // namespace

// These factories are the only way these cards leave the anonymous namespace. With a parent given,
// Qt's parent ownership deletes the card with it.
QWidget* makeJSONTool(QuickToolsView& page, JSONEditor* editor, QWidget* parent) {
  return new JSONCard(page, editor, parent);
}
QWidget* makePortsTool(QuickToolsView& page, QWidget* parent) {
  return new PortsTool(page, parent);
}
QWidget* makeDNSCacheTool(QuickToolsView& page, QWidget* parent) {
  return new DNSCacheTool(page, parent);
}

}  // namespace benchloft::quicktools
