/*
 * Builds the Quick Tools page, where a segmented picker writes the chosen tab to the shared
 * AppModel and the page shows that tab's widget in response, building each tab the first time it
 * is needed. The DNS, ping and TLS tabs share a HostBar that edits the model's quick input, shows
 * the parsed host and port, and offers favourite and recent-host chips. Tool runs go through
 * runForScreen: results land in the page's state_, and setBusy or changed emit stateChanged, which
 * re-renders the host bar. JSON formatting runs inline for small texts and on a worker for large
 * ones, tagged with the editor's generation so that stale results are dropped. Fixtures from the
 * model overwrite state_ for snapshot runs.
 */
#include "UI/QuickTools/QuickToolsView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "App/SnapshotFixture.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "QuickTools/HostInput.h"
#include "UI/Kit/IconProvider.h"
#include "UI/QuickTools/ImageShrinkTool.h"
#include "UI/QuickTools/JSONEditor.h"
#include "UI/QuickTools/QuickToolsCards.h"
#include "UI/QuickTools/QuickToolsKit.h"

namespace benchloft {

using Theme::TextStyle;
using namespace quicktools;

namespace {

// Tab ids that share the host bar; the same list picks which history entries become recent-host
// chips.
constexpr std::string_view kHostTools[] = {"dns", "ping", "tls"};

// Linear search over three entries, compared as exact strings.
bool isHostTool(std::string_view tool) {
  return std::find(std::begin(kHostTools), std::end(kHostTools), tool) != std::end(kHostTools);
}

// Ids that are not among kTabs make showTab fall back to the "ip" tab.
bool isKnownTab(std::string_view id) {
  return std::any_of(QuickToolsView::kTabs.begin(), QuickToolsView::kTabs.end(),
                     [&](const auto& tab) { return tab.id == id; });
}

// A small button of the favourites and recent-hosts row.
QToolButton* chip(const QString& text, std::string_view symbol, const QString& name,
                  QWidget* parent) {
  // Parented to the caller's widget, so Qt deletes the button with it; clearLayout is how
  // renderChips removes old chips.
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setAccessibleName(text);
  button->setIcon(IconProvider::icon(symbol));
  button->setIconSize(QSize(12, 12));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFont(Theme::font(TextStyle::caption));
  return button;
}

}  // namespace

// --- HostBar ---

namespace quicktools {

// Builds the input row, the parsed-endpoint row, the warning, the chips row and the history note
// in that order, wires them to the model, and ends with render so the bar starts out matching the
// current input.
HostBar::HostBar(QuickToolsView& page, QWidget* parent) : Card(QString(), parent), page_(page) {
  setObjectName(QStringLiteral("hostBar"));
  auto* column = body();

  auto* inputRow = new QHBoxLayout;
  inputRow->setSpacing(8);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("hostField"));
  field_->setAccessibleName(QStringLiteral("Domain, IP address or URL"));
  field_->setPlaceholderText(QStringLiteral(
      "Domain, IP or URL \u2014 e.g. https://api.example.com:8443/v1/status?verbose=1"));
  field_->setClearButtonEnabled(true);
  inputRow->addWidget(field_, 1);
  // Its label depends on the tab and is set in render.
  run_ = prominentButton(QString(), this);
  run_->setObjectName(QStringLiteral("runHostTool"));
  inputRow->addWidget(run_);
  column->addLayout(inputRow);

  endpointRow_ = new QWidget(this);
  endpointRow_->setObjectName(QStringLiteral("hostLine"));
  auto* endpoint = new QHBoxLayout(endpointRow_);
  endpoint->setContentsMargins(0, 0, 0, 0);
  endpoint->setSpacing(8);
  // Captions are not selectable text: a selectable label lays its text out as a document, and
  // the page is laid out at every switch to it.
  auto* hostLabel = makeText(QStringLiteral("Host"), TextStyle::body, true, endpointRow_);
  hostLabel->setWordWrap(false);
  hostLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  endpoint->addWidget(hostLabel);
  host_ = makeText(QString(), TextStyle::monospaced, false, endpointRow_);
  host_->setObjectName(QStringLiteral("hostValue"));
  host_->setWordWrap(false);
  endpoint->addWidget(host_);
  portLabel_ = makeText(QStringLiteral("Port"), TextStyle::body, true, endpointRow_);
  portLabel_->setObjectName(QStringLiteral("portLabel"));
  portLabel_->setWordWrap(false);
  portLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
  endpoint->addWidget(portLabel_);
  port_ = makeText(QString(), TextStyle::monospaced, false, endpointRow_);
  port_->setObjectName(QStringLiteral("portValue"));
  port_->setWordWrap(false);
  endpoint->addWidget(port_);
  portNote_ = makeText(QString(), TextStyle::caption, true, endpointRow_);
  portNote_->setObjectName(QStringLiteral("portNote"));
  portNote_->setWordWrap(false);
  portNote_->setTextInteractionFlags(Qt::NoTextInteraction);
  endpoint->addWidget(portNote_);
  endpoint->addStretch(1);
  // Its icon and accessible name reflect favourite state and are set in render.
  favorite_ = new QToolButton(endpointRow_);
  favorite_->setObjectName(QStringLiteral("favoriteButton"));
  favorite_->setAutoRaise(true);
  favorite_->setToolTip(QStringLiteral("Favorite"));
  endpoint->addWidget(favorite_);
  column->addWidget(endpointRow_);

  // Shown by render only when the input is non-empty and does not parse as an endpoint.
  warning_ = new SymbolLabel(
      "exclamationmark.circle",
      QStringLiteral("Enter a valid domain, IP address or HTTP(S) URL. Spaces, credentials and "
                     "shell characters are rejected."),
      StateColor::orange, TextStyle::callout, this);
  warning_->setObjectName(QStringLiteral("hostWarning"));
  column->addWidget(warning_);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("hostChips"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  // Kept so renderChips can hide the row and pin its height.
  chipsArea_ = scroll;
  auto* chipsHolder = new QWidget(scroll);
  chips_ = new QHBoxLayout(chipsHolder);
  chips_->setContentsMargins(0, 0, 0, 0);
  chips_->setSpacing(6);
  scroll->setWidget(chipsHolder);
  // The row lies on the card: neither the viewport nor the scrolled widget paints a background.
  for (QWidget* layer : {scroll->viewport(), chipsHolder}) {
    QPalette clear = layer->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    layer->setPalette(clear);
  }
  column->addWidget(scroll);

  // Shown by render while history is turned off in the settings.
  historyOff_ =
      makeText(QStringLiteral("History is off. Turn it on in Settings to keep recent hosts on ") +
                   qs(MachineWording::current().thisMachine()) + QStringLiteral("."),
               TextStyle::caption, true, this);
  historyOff_->setObjectName(QStringLiteral("historyOffNote"));
  column->addWidget(historyOff_);

  AppModel& model = page_.model();
  // textEdited fires only for user edits; writing the model raises quickInputChanged, and the
  // resulting render leaves the field alone because its text already matches.
  connect(field_, &QLineEdit::textEdited, this,
          [&model](const QString& text) { model.setQuickInput(ss(text)); });
  // The clear button changes the text without an edit signal.
  connect(field_, &QLineEdit::textChanged, this, [&model](const QString& text) {
    // The comparison also stops render's own setText from writing the same value back into the
    // model.
    if (model.quickInput() != ss(text)) model.setQuickInput(ss(text));
  });
  // Both paths call the page's run, which parses the input again and does nothing when it fails to
  // parse or a run is busy.
  connect(field_, &QLineEdit::returnPressed, &page_, &QuickToolsView::run);
  connect(run_, &QPushButton::clicked, &page_, &QuickToolsView::run);
  // Toggles the parsed host, not the raw text, so a URL with a path and port stars only its host;
  // an unparsable input does nothing.
  connect(favorite_, &QToolButton::clicked, this, [this] {
    const auto endpoint = HostInput::endpoint(page_.model().quickInput());
    if (!endpoint) return;
    // Copy, change, set: setQuick makes the model emit quickChanged, which re-renders this bar
    // with the new star.
    QuickToolsState quick = page_.model().quick();
    quick.toggleFavorite(endpoint->host);
    page_.model().setQuick(std::move(quick));
  });
  render();
}

// Pulls everything from the model and the page state; it runs on model changes and on every
// stateChanged, so it must be cheap and idempotent.
void HostBar::render() {
  AppModel& model = page_.model();
  const std::string& tab = model.quickTab();
  const std::string& input = model.quickInput();
  // Text is only replaced when it differs, so typing does not lose the cursor position.
  if (ss(field_->text()) != input) field_->setText(qs(input));
  // "dns" gives "Look up", "ping" gives "Ping", and any other tab gives "Inspect".
  run_->setText(tab == "dns"    ? QStringLiteral("Look up")
                : tab == "ping" ? QStringLiteral("Ping")
                                : QStringLiteral("Inspect"));
  run_->setAccessibleName(run_->text());
  const auto endpoint = HostInput::endpoint(input);
  // Disabled while any page task holds the busy flag, not just a host-tool run.
  run_->setEnabled(endpoint.has_value() && !page_.state().busy);

  endpointRow_->setVisible(endpoint.has_value());
  // Empty input shows neither the endpoint row nor the warning.
  warning_->setVisible(!endpoint && !input.empty());
  if (endpoint) {
    host_->setText(qs(endpoint->host));
    const bool hasPort = endpoint->port.has_value();
    portLabel_->setVisible(hasPort);
    port_->setVisible(hasPort);
    portNote_->setVisible(hasPort);
    if (hasPort) {
      port_->setText(QString::number(*endpoint->port));
      // The port is only explained here: on TLS it is used, and on DNS or Ping the note says the
      // port is ignored and kept for TLS.
      portNote_->setText(tab == "tls"
                             ? QStringLiteral("used for TLS")
                             : QStringLiteral("ignored by ") +
                                   (tab == "dns" ? QStringLiteral("DNS") : QStringLiteral("Ping")) +
                                   QStringLiteral("; TLS keeps it"));
    }
    // Membership is an exact match on the host string.
    const auto& favorites = model.quick().favorites;
    const bool isFavorite =
        std::find(favorites.begin(), favorites.end(), endpoint->host) != favorites.end();
    favorite_->setIcon(IconProvider::icon(isFavorite ? "star.fill" : "star"));
    favorite_->setAccessibleName(isFavorite ? QStringLiteral("Remove favorite")
                                            : QStringLiteral("Add favorite"));
  }
  // Chips and the history note are refreshed on every render; renderChips skips rebuilding when
  // nothing changed.
  renderChips();
  historyOff_->setVisible(!model.settings().historyEnabled);
}

// Builds the wanted chip list as tagged strings and rebuilds the buttons only when that list
// differs from the last one shown.
void HostBar::renderChips() {
  const QuickToolsState& quick = page_.model().quick();
  // Favourites first, in the order added; then the recent host-tool entries, newest first.
  std::vector<std::string> wanted;
  // The leading tag byte records the chip's kind, so the same host as a favourite and as a recent
  // entry gives two distinct items, and a change of kind alone still counts as a change.
  for (const auto& favorite : quick.favorites) wanted.push_back("\x01" + favorite);
  std::size_t recent = 0;
  // Only host-tool entries count toward the kRecentHosts cap; other tools' entries are skipped
  // without counting, and this loop does not remove repeated inputs.
  for (const auto& entry : quick.history) {
    if (recent == QuickToolsView::kRecentHosts) break;
    if (!isHostTool(entry.tool)) continue;
    wanted.push_back("\x02" + entry.input);
    ++recent;
  }
  // Visibility is updated before the early return, so an empty list still hides the row.
  chipsArea_->setVisible(!wanted.empty());
  // Skipping identical lists avoids deleting and recreating buttons on every render.
  if (wanted == shownChips_) return;
  shownChips_ = wanted;
  clearLayout(chips_);
  QWidget* holder = chips_->parentWidget();
  for (const auto& item : wanted) {
    // The tag is the first byte; substr(1) strips it to leave the host or input text.
    const bool favorite = item.front() == '\x01';
    const std::string text = item.substr(1);
    auto* button =
        chip(qs(text), favorite ? "star.fill" : "clock",
             favorite ? QStringLiteral("favoriteChip") : QStringLiteral("recentChip"), holder);
    // The text is captured by value, and clicking only sets the model's input; the field then
    // updates through the model's change signal.
    connect(button, &QToolButton::clicked, this,
            [this, text] { page_.model().setQuickInput(text); });
    chips_->addWidget(button);
  }
  chips_->addStretch(1);
  // Both scroll bars are off, so the area is pinned to the layout's single-row height rather than
  // growing.
  const int height = chips_->sizeHint().height();
  chipsArea_->setFixedHeight(height);
}

}  // namespace quicktools

// --- QuickToolsView ---

QuickToolsView::QuickToolsView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Quick Tools"), QString(), parent), context_(context) {
  // The picker is built with one choice per kTabs entry.
  AppModel& m = model();
  std::vector<SegmentedPicker::Choice> choices;
  for (const auto& tab : kTabs) {
    choices.push_back({std::string(tab.id), qs(tab.title), std::string(tab.symbol)});
  }
  picker_ =
      new SegmentedPicker(QStringLiteral("Tool"), QStringLiteral("quickTab-"), choices, 460, this);
  picker_->setObjectName(QStringLiteral("quickTabPicker"));
  actions()->addWidget(picker_);
  // The picker only writes the model; showTab reacts through quickTabChanged, so a tab set from
  // elsewhere follows the same path.
  connect(picker_, &SegmentedPicker::picked, this,
          [this](const QString& id) { model().setQuickTab(ss(id)); });

  QVBoxLayout* column = scrollingColumn();
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("pageScroll"))) {
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  // The host bar comes first, made when a host tab is first shown (see showTab).
  column->addStretch(1);
  // The column's last item is the stretch; tab widgets are inserted before it and the host bar at
  // index 0.
  tabColumn_ = column;

  // Tab changes switch the visible tab, input changes only re-render, and favourites or settings
  // changes re-render the host bar if it exists.
  connect(&m, &AppModel::quickTabChanged, this, [this] { showTab(); });
  connect(&m, &AppModel::quickInputChanged, this, [this] { changed(); });
  connect(&m, &AppModel::quickChanged, this, [this] {
    if (hostBar_) hostBar_->render();
  });
  connect(&m, &AppModel::settingsChanged, this, [this] {
    if (hostBar_) hostBar_->render();
  });
  connect(&m, &AppModel::pendingJSONChanged, this, [this] { takePendingJSON(); });
  connect(&m, &AppModel::fixtureChanged, this, [this] { applyFixture(); });

  // What the page does each time it appears.
  state_.local = LocalAddresses::list();
  // Fixture state is applied before showTab, so the first tab built already sees it;
  // takePendingJSON may build the JSON tab even when another tab is shown.
  applyFixture();
  takePendingJSON();
  showTab();
  changed();
}

// Only the ports card's first read is stopped here; other runs are started with this page as their
// screen.
QuickToolsView::~QuickToolsView() {
  // A first read of the ports still running belongs to the card, which goes away now.
  if (portsShownTask_) portsShownTask_->request_stop();
}

// Null while the images tab is not shown, since showTab drops the tool on leaving it.
ImageShrinkTool* QuickToolsView::imageTool() const { return imageTool_.data(); }

// Time comes from the services' clock, which is also what history entries are stamped with in run.
TimePoint QuickToolsView::now() const { return model().services().clock->now(); }

// Same rule as isHostTool: only "dns", "ping" and "tls".
bool QuickToolsView::usesHostBar(std::string_view tab) { return isHostTool(tab); }

// Returns the cached widget for a tab id, or builds it, hides it and inserts it into the column.
QWidget* QuickToolsView::tabWidget(const std::string& id) {
  // Linear scan; tabs are built at most once and stay in tabWidgets_ for the page's lifetime.
  for (const auto& [tab, widget] : tabWidgets_) {
    if (tab == id) return widget;
  }
  // A tab is built the first time it is shown (or its tool is used), so opening the page
  // builds only the tab on screen.
  QWidget* inner = tabColumn_->parentWidget();
  QWidget* widget = nullptr;
  if (id == "ip") {
    widget = makeIPTab(*this, inner);
  } else if (id == "dns") {
    widget = new QWidget(inner);
    auto* dnsColumn = new QVBoxLayout(widget);
    dnsColumn->setContentsMargins(0, 0, 0, 0);
    dnsColumn->setSpacing(14);
    auto* records = new Card(QStringLiteral("DNS records"), widget);
    records->setObjectName(QStringLiteral("dnsRecordsCard"));
    records->body()->addWidget(makeDNSTool(*this, records));
    dnsColumn->addWidget(records);
    auto* cache = new Card(QStringLiteral("DNS cache"), widget);
    cache->setObjectName(QStringLiteral("dnsCacheCard"));
    cache->body()->addWidget(makeDNSCacheTool(*this, cache));
    dnsColumn->addWidget(cache);
  } else if (id == "ping") {
    auto* ping = new Card(QStringLiteral("Ping"), inner);
    ping->body()->addWidget(makePingTool(*this, ping));
    widget = ping;
  } else if (id == "tls") {
    auto* tls = new Card(QStringLiteral("TLS certificate"), inner);
    tls->body()->addWidget(makeTLSTool(*this, tls));
    widget = tls;
  } else if (id == "json") {
    auto* json = new Card(QStringLiteral("JSON \u00B7 processed on ") +
                              qs(MachineWording::current().thisMachine()) +
                              QStringLiteral(", works offline"),
                          inner);
    // Making the JSON tab is what sets jsonEditor_, which jsonEditor relies on.
    jsonEditor_ = new JSONEditor(model(), json);
    json->body()->addWidget(makeJSONTool(*this, jsonEditor_, json));
    widget = json;
  } else if (id == "ports") {
    widget = makePortsTool(*this, inner);
  } else {  // "images"
    // Left empty here: showTab adds a fresh ImageShrinkTool into it each time the tab is entered.
    imagesHolder_ = new QWidget(inner);
    auto* imagesColumn = new QVBoxLayout(imagesHolder_);
    imagesColumn->setContentsMargins(0, 0, 0, 0);
    widget = imagesHolder_;
  }
  widget->setObjectName(QStringLiteral("tab-") + qs(id));
  // Built hidden; showTab decides which tab is visible.
  widget->setVisible(false);
  tabWidgets_.emplace_back(id, widget);
  // Before the stretch that keeps the tabs at the top.
  tabColumn_->insertWidget(tabColumn_->count() - 1, widget);
  return widget;
}

// Builds the JSON tab if needed so the editor exists before callers use it.
JSONEditor* QuickToolsView::jsonEditor() {
  if (!jsonEditor_) tabWidget("json");
  return jsonEditor_;
}

void QuickToolsView::changed() { emit stateChanged(); }

// The busy flag gates run, askPublicIP and refreshPorts, and disables the host bar's run button.
void QuickToolsView::setBusy(bool busy) {
  state_.busy = busy;
  changed();
}

// Syncs the picker, the host bar, the subtitle and the visible tab to the model's tab, then
// handles leaving or entering the ports and images tabs.
void QuickToolsView::showTab() {
  const std::string& requested = model().quickTab();
  // The picker gets the requested id as-is, even when it is unknown and the page falls back to
  // "ip".
  picker_->setCurrent(requested);
  const std::string tab = isKnownTab(requested) ? requested : "ip";
  if (usesHostBar(requested)) {
    // Made the first time a host tab shows: the page opens on the other tabs without it.
    if (!hostBar_) {
      hostBar_ = new HostBar(*this, tabColumn_->parentWidget());
      tabColumn_->insertWidget(0, hostBar_);
      // Connected once, when the bar is created, so later stateChanged emissions re-render it.
      connect(this, &QuickToolsView::stateChanged, hostBar_, &HostBar::render);
    }
    hostBar_->setVisible(true);
    hostBar_->render();
  } else if (hostBar_) {
    hostBar_->setVisible(false);
  }
  const bool hostTab = usesHostBar(tab);
  setSubtitle(hostTab ? QStringLiteral("Paste a link or a domain. The host is extracted here, on "
                                       "your ") +
                            qs(MachineWording::current().noun) + QStringLiteral(".")
                      : QString());
  subtitleLabel()->setVisible(hostTab);
  // May build the tab on first show.
  QWidget* shown = tabWidget(tab);
  for (const auto& [id, widget] : tabWidgets_) {
    if (widget != shown) widget->setVisible(false);
  }
  shown->setVisible(true);

  // shownTab_ still holds the previous tab here; it is updated only after the images and ports
  // transitions are worked out.
  if (shownTab_ == "ports" && tab != "ports") leavePorts();
  // The image shrinker starts afresh every time its tab is shown; a run it started goes on.
  if (tab == "images" && shownTab_ != "images") {
    // The old tool is deleted later, not at once, so a run it started can finish.
    if (imageTool_) imageTool_->deleteLater();
    imageTool_ = new ImageShrinkTool(context_, imagesHolder_);
    imagesHolder_->layout()->addWidget(imageTool_);
  } else if (tab != "images" && imageTool_) {
    imageTool_->hide();
    imageTool_->deleteLater();
    imageTool_ = nullptr;
  }
  // Worked out before shownTab_ changes, and acted on after, so readPortsIfNeeded sees the new tab
  // recorded.
  const bool enteringPorts = tab == "ports" && shownTab_ != "ports";
  shownTab_ = tab;
  if (enteringPorts) readPortsIfNeeded();
}

// Parses the input again, refuses while busy, records the run in history and starts the tab's
// tool; tabs other than dns, ping and tls only get the history entry.
void QuickToolsView::run() {
  AppModel& m = model();
  const auto endpoint = HostInput::endpoint(m.quickInput());
  if (!endpoint) return;
  if (state_.busy) return;
  const std::string tab = m.quickTab();
  QuickToolsState quick = m.quick();
  // History gets the trimmed input and the current history setting, stamped with the services'
  // clock.
  quick.record(tab, trimWhitespaceAndNewlines(m.quickInput()), m.settings().historyEnabled, now());
  m.setQuick(std::move(quick));

  const AppServices& services = m.services();
  if (tab == "dns") {
    state_.dns.reset();
    setBusy(true);
    runForScreen(
        m, this,
        [dns = services.dns, host = endpoint->host,
         type = state_.recordType](std::stop_token stop) { return dns->query(host, type, stop); },
        [this](DNSOutcome outcome) {
          state_.dns = std::move(outcome);
          setBusy(false);
        });
  } else if (tab == "ping") {
    state_.pingLines.clear();
    state_.pingOutcome.reset();
    setBusy(true);
    // Output pieces come from the runner's threads; each is appended on the GUI thread in the
    // order it came, and dropped once the page is gone.
    QPointer<QuickToolsView> self(this);
    // Holds only a weak page pointer, so output queued after the page is destroyed is ignored.
    OutputHandler onOutput = [self, model = &m](std::string_view piece) {
      QMetaObject::invokeMethod(
          model,
          [self, text = std::string(piece)] {
            if (!self) return;
            self->state_.pingLines += text;
            self->changed();
          },
          Qt::QueuedConnection);
    };
    // Only the ping task is kept, so stopPing can cancel it; the DNS and TLS runs are not stored.
    pingTask_ = runForScreen(
        m, this,
        [ping = services.ping, host = endpoint->host, onOutput](std::stop_token stop) {
          return ping->ping(host, kPingCount, onOutput, stop);
        },
        [this](PingOutcome outcome) {
          state_.pingOutcome = std::move(outcome);
          setBusy(false);
        });
  } else if (tab == "tls") {
    state_.tls.reset();
    setBusy(true);
    runForScreen(
        m, this,
        [tls = services.tls, host = endpoint->host,
         port = endpoint->port.value_or(kDefaultTLSPort)](std::stop_token stop) {
          return tls->inspect(host, port, stop);
        },
        [this](std::expected<TLSReport, ToolFailure> report) {
          state_.tls = std::move(report);
          setBusy(false);
        });
  }
}

void QuickToolsView::stopPing() {
  if (pingTask_) pingTask_->request_stop();
}

// Shares the busy flag with the host tools, so only one of these runs at a time.
void QuickToolsView::askPublicIP() {
  if (state_.busy) return;
  setBusy(true);
  runForScreen(
      model(), this,
      [service = model().services().publicIP](std::stop_token stop) {
        return service->lookup(stop);
      },
      [this](std::expected<std::string, ToolFailure> answer) {
        state_.publicIP = std::move(answer);
        setBusy(false);
      });
}

// Reads the addresses again on the calling thread and then re-renders.
void QuickToolsView::refreshLocal() {
  state_.local = LocalAddresses::list();
  changed();
}

// Used by the next DNS run, which copies it when it starts.
void QuickToolsView::setRecordType(const std::string& type) {
  state_.recordType = type;
  changed();
}

// Starts the ports card's first read unless a result is already stored, success or failure, or a
// read is running and has not been asked to stop.
void QuickToolsView::readPortsIfNeeded() {
  if (state_.listening) return;
  if (portsShownTask_ && !portsShownTask_->stop_requested()) return;  // already reading
  // Each read gets a number; a read stopped by leavePorts and then replaced still finishes, but
  // only the newest read may clear portsShownTask_.
  const std::uint64_t read = ++portsShownRead_;
  portsShownTask_ = runForScreen(
      model(), this,
      [ports = model().services().ports](std::stop_token stop) { return ports.listening(stop); },
      [this, read](std::expected<std::vector<ListeningPort>, ToolFailure> listening) {
        // An older read's result is still stored, and once any result is stored, later calls
        // return at the first check.
        if (read == portsShownRead_) portsShownTask_.reset();
        state_.listening = std::move(listening);
        changed();
      });
}

void QuickToolsView::leavePorts() {
  // The card's own read stops with the card; what it returns (the cancelled run) is kept.
  if (portsShownTask_) portsShownTask_->request_stop();
}

// A user refresh: uses the busy flag instead of portsShownTask_, and leavePorts does not stop it.
void QuickToolsView::refreshPorts() {
  if (state_.busy) return;
  setBusy(true);
  runForScreen(
      model(), this,
      [ports = model().services().ports](std::stop_token stop) { return ports.listening(stop); },
      [this](std::expected<std::vector<ListeningPort>, ToolFailure> listening) {
        state_.listening = std::move(listening);
        setBusy(false);
      });
}

// The port number becomes the services section's query text, then the app switches to that
// section.
void QuickToolsView::showPortOwner(std::int64_t port) {
  model().setPortQuery(std::to_string(port));
  model().setSection(AppSection::services);
}

// Does nothing in the sandbox layout; the review's return value is ignored.
void QuickToolsView::reviewDNSFlush() {
  if (model().layout().isSandbox) return;
  (void)model().review(
      [service = model().services().dnsCache](std::stop_token) { return service->plan(); });
}

// Formats the JSON editor's text in the given style: small texts inline, large ones on a worker,
// with at most one request queued behind a running one.
void QuickToolsView::apply(JSONTool::Style style) {
  jsonEditor();  // the JSON tab is built once its text is used
  if (formatting_) {
    // Runs once the running one ends: it works on a text that may be gone by then (a second
    // handover), and two at once would double a large text's memory.
    formatNext_ = {style, jsonEditor_->generation()};
    return;
  }
  // Only a small text is taken as UTF-8 here; a large one is turned into it on the worker.
  const JSONEditor::Snapshot snapshot = jsonEditor_->snapshot();
  if (snapshot.isSmall()) {
    auto result = JSONTool::format(*snapshot.text(), style, "  ");
    if (result) {
      state_.jsonProblem.reset();
      jsonEditor_->setText(std::make_shared<const std::string>(std::move(*result)));
      // validGeneration_ remembers the last text generation that formatted without a problem.
      validGeneration_ = jsonEditor_->generation();
    } else {
      state_.jsonProblem = std::move(result.error());
    }
    changed();
    return;
  }
  // A large text is formatted and made ready for the editor off the GUI thread; an edit made
  // meanwhile wins and the result is dropped.
  struct Outcome {
    std::optional<JSONProblem> problem;
    JSONEditor::Prepared prepared;
  };
  formatting_ = true;
  formattingStyle_ = style;
  changed();
  runForScreen(
      model(), this,
      [snapshot, style](std::stop_token) {
        Outcome outcome;
        auto result = JSONTool::format(*snapshot.text(), style, "  ");
        if (!result) {
          outcome.problem = std::move(result.error());
          return outcome;
        }
        outcome.prepared =
            JSONEditor::prepare(std::make_shared<const std::string>(std::move(*result)));
        return outcome;
      },
      [this, generation = jsonEditor_->generation()](Outcome outcome) {
        formatting_ = false;
        // A result for a text that has since changed is dropped, including any problem it found.
        if (generation == jsonEditor_->generation()) {
          if (outcome.problem) {
            state_.jsonProblem = std::move(outcome.problem);
          } else {
            state_.jsonProblem.reset();
            jsonEditor_->show(std::move(outcome.prepared));
            validGeneration_ = jsonEditor_->generation();
          }
        }
        // The one asked for meanwhile, unless it was for this same text or the text has
        // changed since it was asked for (an edit wins).
        const auto next = std::exchange(formatNext_, std::nullopt);
        // If the running job was for generation 5, a request queued at 5 is skipped; one queued at
        // 6 runs again if the text is still at 6, and is dropped if it has moved to 7. The
        // recursive apply starts a new run because formatting_ is already false.
        if (next && next->second != generation && next->second == jsonEditor_->generation()) {
          apply(next->first);
          return;
        }
        changed();
      });
}

// Builds the JSON tab if needed, replaces its text with the clipboard's text, and clears any
// earlier problem.
void QuickToolsView::pasteJSON() {
  jsonEditor();  // the JSON tab is built once its text is used
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // Handed over as characters: a large clipboard is turned into UTF-8 off the window thread.
  if (data && data->hasText()) jsonEditor_->setCharacters(data->text());
  state_.jsonProblem.reset();
  changed();
}

void QuickToolsView::clearJSON() {
  jsonEditor();  // the JSON tab is built once its text is used
  // A null text empties the editor.
  jsonEditor_->setText(nullptr);
  state_.jsonProblem.reset();
  changed();
}

void QuickToolsView::takePendingJSON() {
  // Moved out of the model, not copied: the text may be tens of megabytes.
  std::optional<std::string> pending = model().takePendingJSON();
  if (!pending) return;
  jsonEditor()->setText(std::make_shared<const std::string>(std::move(*pending)));
  // Pending JSON is always formatted pretty as soon as it arrives.
  apply(JSONTool::Style::pretty);
}

// Copies the model's fixture into state_: public IP, TLS, DNS and ping output are reset when
// absent, while local addresses, record type and ports are only set when present.
void QuickToolsView::applyFixture() {
  const auto fixture = model().fixture();
  if (!fixture) return;
  if (fixture->publicIP) {
    state_.publicIP = *fixture->publicIP;
  } else {
    state_.publicIP.reset();
  }
  if (fixture->local) state_.local = *fixture->local;
  if (fixture->recordType) state_.recordType = *fixture->recordType;
  state_.dns = fixture->dns;
  state_.pingLines = fixture->pingLines.value_or("");
  state_.pingOutcome = fixture->ping;
  if (fixture->tls) {
    state_.tls = *fixture->tls;
  } else {
    state_.tls.reset();
  }
  // A JSON tab not built yet has no text to clear.
  if (jsonEditor_ || fixture->json) {
    // A fixture without JSON clears an already built editor to an empty text.
    jsonEditor()->setText(std::make_shared<const std::string>(fixture->json.value_or("")));
  }
  state_.jsonProblem.reset();
  changed();
  // Formatting runs after the text is set; for a large text it finishes later on a worker.
  if (fixture->formatJSON) apply(JSONTool::Style::pretty);
  if (fixture->ports) {
    state_.listening = *fixture->ports;
    changed();
  }
}

// Builds a fixed-size button that copies through the model; text is called at click time, so it
// copies the value shown then, not the one at build time.
QPushButton* QuickToolsView::copyButton(const QString& title, std::function<std::string()> text,
                                        QWidget* parent) const {
  auto* button = new QPushButton(title, parent);
  button->setAccessibleName(button->text());
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  AppModel* m = &model();
  connect(button, &QPushButton::clicked, button, [m, text = std::move(text)] { m->copy(text()); });
  return button;
}

// Factory for the Quick Tools screen; the caller's parent owns the new page.
QWidget* makeQuickToolsScreen(const ScreenContext& context, QWidget* parent) {
  return new QuickToolsView(context, parent);
}

}  // namespace benchloft
