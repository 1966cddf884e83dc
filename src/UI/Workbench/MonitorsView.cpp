/*
 * A two-pane screen for domain monitors. The left pane takes a domain or URL, shows the refusal
 * line and the list of monitors; the right pane is a stack showing either an invitation or the
 * selected monitor's detail. The model owns the monitors: every edit copies its list, changes the
 * selected element and stores the whole list back with setMonitors, and the model's monitor
 * signals drive refresh. refresh rebuilds the rows and builds the detail widgets only when the
 * selection changes; otherwise updateDetail rewrites their values with signals blocked, so the
 * rewrite is not taken for an edit.
 */
#include "UI/Workbench/MonitorsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "Core/DisplayDates.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "QuickTools/HostInput.h"
#include "UI/Kit/DiagnosticsKit.h"

namespace benchloft {

using diagnostics::RowListView;
using diagnostics::RowsModel;
using diagnostics::SymbolLabel;
using Theme::TextStyle;

namespace {

// Appended to both timed next-check texts, because checks run only while the app is running.
constexpr std::string_view kWhileRunning = " while Benchloft is running";

// One entry of the interval combo. The combo's row index equals the index in kIntervals, and both
// the change handler and updateDetail rely on that.
struct Interval {
  const char* label;
  std::int64_t hours;
};
constexpr std::array<Interval, 5> kIntervals = {{
    {"1 hour", 1},
    {"6 hours", 6},
    {"12 hours", 12},
    {"Day", 24},
    {"Week", 168},
}};

// A failure outranks an observation: a monitor whose last check failed shows the orange symbol
// even if it still has older observed values; one never observed shows the dashed circle.
std::pair<std::string_view, StateColor> statusLook(const DomainMonitor& monitor) {
  if (monitor.lastFailure) return {"wifi.exclamationmark", StateColor::orange};
  if (!monitor.lastObservation) return {"circle.dashed", StateColor::secondary};
  return {"checkmark.circle.fill", StateColor::green};
}

// `time` plus whole hours, held at the earliest or latest representable time: a hand-edited
// interval can be any integer.
TimePoint plusHours(TimePoint time, std::int64_t hours) {
  // Clamping hours to max/3600 keeps hours * 3600 from overflowing int64 before the saturating
  // add; for example hours = INT64_MAX becomes limit, and limit * 3600 stays just below the
  // maximum.
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 3600;
  return addSecondsSaturating(time, std::chrono::seconds(std::clamp(hours, -limit, limit) * 3600));
}

QLabel* secondaryText(const QString& text, TextStyle style, QWidget* parent) {
  return makeText(text, style, true, parent);
}

}  // namespace

std::int64_t MonitorsView::daysLeft(TimePoint notAfter, TimePoint now) {
  // Rounded down, not toward zero: twelve hours after the end is -1, as the certificate card says.
  const std::int64_t seconds = secondsBetween(now, notAfter);
  // Integer division truncates toward zero, so a negative remainder takes one more off. Exactly
  // one day past gives -86400 / 86400 = -1 with remainder 0, so it stays -1; one second more gives
  // 0 - 1... -86401 / 86400 = -1, remainder -1 < 0, so -2. A day and a half ahead gives 1.
  return seconds / 86'400 - (seconds % 86'400 < 0 ? 1 : 0);
}

std::string MonitorsView::certificateText(const MonitorObservation& observation, TimePoint now) {
  // The caller only builds the certificate row when the date is present. A missing issuer leaves
  // the text ending in "· ".
  if (!observation.certificateNotAfter) return {};
  return "Expires " + shortDate(*observation.certificateNotAfter) + " (" +
         std::to_string(daysLeft(*observation.certificateNotAfter, now)) + " days) · " +
         observation.certificateIssuer.value_or("");
}

std::string MonitorsView::nextCheckText(const DomainMonitor& monitor) {
  // Disabled outranks everything; a monitor never checked is due at once. Otherwise the date is
  // the last check plus the interval, which is shown as is even when it already lies in the past.
  if (!monitor.enabled) return "Disabled";
  if (!monitor.lastCheckAt) return "As soon as possible" + std::string(kWhileRunning);
  return shortDate(plusHours(*monitor.lastCheckAt, monitor.intervalHours)) +
         std::string(kWhileRunning);
}

// The stack's order matters: the empty state is added first (index 0) and the detail scroll second
// (index 1), and refresh switches between them by those indexes. All widgets exist before the
// connects and the first refresh, which use them.
MonitorsView::MonitorsView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Domain Monitor"),
           QStringLiteral("Know before a certificate expires or a DNS record changes."), parent),
      model_(context.model) {
  // Left pane: add row, refusal, list, the note on when checks run.
  auto* left = new QWidget(this);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->setSpacing(0);
  auto* addRow = new QHBoxLayout;
  addRow->setContentsMargins(10, 10, 10, 10);
  addRow->setSpacing(8);
  host_ = new QLineEdit(left);
  host_->setObjectName(QStringLiteral("monitorHost"));
  host_->setPlaceholderText(QStringLiteral("Domain or URL to watch"));
  host_->setAccessibleName(QStringLiteral("Domain to monitor"));
  host_->setClearButtonEnabled(false);
  addRow->addWidget(host_, 1);
  add_ = diagnostics::plainButton(QStringLiteral("Add"), "monitorAdd", left);
  addRow->addWidget(add_);
  leftColumn->addLayout(addRow);
  // Shows error_; updateAddRow hides it while there is no error.
  errorLabel_ = makeText(QString(), TextStyle::callout, false, left);
  errorLabel_->setObjectName(QStringLiteral("monitorError"));
  errorLabel_->setContentsMargins(10, 0, 10, 6);
  Theme::setForeground(errorLabel_, Theme::color(StateColor::orange));
  leftColumn->addWidget(errorLabel_);

  list_ = new RowListView(left);
  list_->setObjectName(QStringLiteral("monitorsList"));
  list_->setAccessibleName(QStringLiteral("Monitors"));
  rows_ = new RowsModel(list_);
  list_->setModel(rows_);
  leftColumn->addWidget(list_, 1);
  auto* note = secondaryText(
      qs("Checks run while Benchloft is open, including when only its menu bar item is showing. "
         "Nothing is checked while the app is quit or the " +
         MachineWording::current().noun +
         " is asleep; overdue monitors are checked as soon as Benchloft runs again."),
      TextStyle::caption, left);
  note->setObjectName(QStringLiteral("monitorSchedule"));
  note->setContentsMargins(10, 10, 10, 10);
  leftColumn->addWidget(note);

  // Right pane: the selected monitor or the invitation to add one.
  detailStack_ = new QStackedWidget(this);
  auto* empty = new EmptyState(
      "bell.badge", QStringLiteral("Add a domain"),
      QStringLiteral("Choose the records to watch, how often, and how many days before expiry "
                     "you want to be told. A check that fails is shown as failed; it is never "
                     "reported as a change."),
      detailStack_);
  empty->setObjectName(QStringLiteral("monitorEmpty"));
  detailStack_->addWidget(empty);
  detailScroll_ = diagnostics::detailScroll(detailStack_, &detail_, QStringLiteral("Monitor"));
  detailScroll_->widget()->setObjectName(QStringLiteral("monitorDetail"));
  detailScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  detailStack_->addWidget(detailScroll_);
  content()->addWidget(diagnostics::splitView(left, detailStack_, 300, 340, 420, this), 1);

  // Typing only re-evaluates the Add button; an earlier error_ stays shown until an add succeeds.
  connect(host_, &QLineEdit::textChanged, this, [this] { updateAddRow(); });
  connect(host_, &QLineEdit::returnPressed, this, [this] { add(); });
  connect(add_, &QPushButton::clicked, this, [this] { add(); });
  // An empty id (no row picked) clears the selection; otherwise the row's id string is parsed back
  // into a Uuid.
  connect(list_, &RowListView::picked, this,
          [this](const QString& id) { select(id.isEmpty() ? std::nullopt : Uuid::parse(ss(id))); });
  connect(&model_, &AppModel::monitorsChanged, this, [this] { refresh(); });
  connect(&model_, &AppModel::checkingMonitorsChanged, this, [this] { refresh(); });
  // Settings only affect the notifications note, which exists only once buildDetail has run, hence
  // the null check.
  connect(&model_, &AppModel::settingsChanged, this, [this] {
    if (notificationsNote_) notificationsNote_->setVisible(!model_.settings().notificationsEnabled);
  });
  // Each minute only the rows are rebuilt, so the "Checked …" captions follow the clock.
  AppEvents::everyMinuteWhile(model_, this, [this] { updateRows(); });

  // With sample data the first sample monitor is the one shown.
  if (model_.fixture()) {
    const auto& monitors = model_.monitors();
    selected_ = monitors.empty() ? std::nullopt : std::optional<Uuid>(monitors.front().id);
  }
  updateAddRow();
  refresh();
}

// Returns a pointer into the model's current list, looked up by id on each call; null when nothing
// is selected or the selected id is no longer in the list, as after a removal.
const DomainMonitor* MonitorsView::selectedMonitor() const {
  if (!selected_) return nullptr;
  for (const auto& monitor : model_.monitors()) {
    if (monitor.id == *selected_) return &monitor;
  }
  return nullptr;
}

// Copies the whole list, changes the element with the selected id and stores the list back; with
// no selection or a vanished monitor nothing is stored.
void MonitorsView::edit(const std::function<void(DomainMonitor&)>& change) {
  if (!selected_) return;
  auto monitors = model_.monitors();
  const auto found = std::find_if(monitors.begin(), monitors.end(),
                                  [&](const DomainMonitor& m) { return m.id == *selected_; });
  if (found == monitors.end()) return;
  change(*found);
  model_.setMonitors(std::move(monitors));
}

void MonitorsView::select(std::optional<Uuid> id) {
  // Picking the row already selected is ignored, so the detail is not rebuilt.
  if (selected_ == id) return;
  selected_ = id;
  refresh();
}

void MonitorsView::updateAddRow() {
  // Add is enabled only while the text parses as an endpoint; an empty field leaves it disabled.
  add_->setEnabled(HostInput::endpoint(ss(host_->text())).has_value());
  errorLabel_->setVisible(error_.has_value());
  errorLabel_->setText(error_ ? qs(*error_) : QString());
}

void MonitorsView::add() {
  // Return in the field reaches here even while Add is disabled, so the text is checked again and
  // a refusal is shown.
  const auto endpoint = HostInput::endpoint(ss(host_->text()));
  if (!endpoint) {
    error_ = "Enter a valid domain or URL.";
    updateAddRow();
    return;
  }
  // A host typed without a port is stored on 443, so it collides with the same host given with
  // port 443, while the same host on another port is a separate monitor.
  const std::int64_t port = endpoint->port.value_or(443);
  for (const auto& monitor : model_.monitors()) {
    if (monitor.host == endpoint->host && monitor.port == port) {
      error_ = endpoint->host + " is already monitored.";
      updateAddRow();
      return;
    }
  }
  DomainMonitor monitor = DomainMonitor::make(endpoint->host, port, model_.services().clock->now());
  auto monitors = model_.monitors();
  monitors.push_back(monitor);
  // Selection and error are settled before the list is stored and the explicit refresh, so the new
  // monitor appears selected with no refusal line.
  selected_ = monitor.id;
  error_.reset();
  host_->clear();
  model_.setMonitors(std::move(monitors));
  updateAddRow();
  refresh();
  (void)model_.check(monitor.id, false);
}

// Rows first, then the list's selection, then the detail. With no selected monitor the stack shows
// the invitation; the detail is built only when the selected id changes and otherwise updated in
// place.
void MonitorsView::refresh() {
  updateRows();
  list_->selectId(selected_ ? qs(selected_->toString()) : QString());
  const DomainMonitor* monitor = selectedMonitor();
  if (!monitor) {
    detailStack_->setCurrentIndex(0);
    // Forgetting detailFor_ makes a later selection of any id, including the same one, rebuild the
    // widgets clearLayout removed.
    if (detailFor_) {
      clearLayout(detail_);
      detailFor_.reset();
    }
    return;
  }
  if (detailFor_ != monitor->id) {
    clearLayout(detail_);
    detailFor_ = monitor->id;
    buildDetail();
  }
  updateDetail(*monitor);
  detailStack_->setCurrentIndex(1);
}

void MonitorsView::updateRows() {
  // One reading of the clock for all rows, so every relative caption uses the same now.
  const TimePoint now = model_.services().clock->now();
  const auto& checking = model_.checkingMonitors();
  std::vector<RowsModel::Row> rows;
  for (const auto& monitor : model_.monitors()) {
    const auto [symbol, color] = statusLook(monitor);
    RowsModel::Row row;
    row.id = qs(monitor.id.toString());
    row.title = qs(monitor.host);
    row.caption = monitor.lastCheckAt ? qs("Checked " + relativeDate(*monitor.lastCheckAt, now))
                                      : QStringLiteral("Not checked yet");
    row.symbolName = qs(symbol);
    row.symbolColor = color;
    row.symbol = diagnostics::symbolPixmap(symbol, color, 18);
    // The row shows as busy while the model is checking that monitor.
    row.busy = checking.contains(monitor.id);
    rows.push_back(std::move(row));
  }
  rows_->setRows(std::move(rows));
}

// Creates the detail's controls once per selection and keeps pointers to them in members for
// updateDetail; it expects detail_ to have just been cleared.
void MonitorsView::buildDetail() {
  QWidget* pane = detailScroll_->widget();

  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  heading_ = new QLabel(pane);
  heading_->setObjectName(QStringLiteral("monitorHeading"));
  heading_->setTextFormat(Qt::PlainText);
  heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Theme::style(heading_, TextStyle::title2);
  heading->addWidget(heading_, 1);
  checkNow_ = diagnostics::plainButton(QStringLiteral("Check now"), "monitorCheckNow", pane);
  heading->addWidget(checkNow_);
  auto* remove = diagnostics::destructiveButton(QStringLiteral("Remove"), "monitorRemove", pane);
  heading->addWidget(remove);
  detail_->addLayout(heading);
  // Uses selected_ at click time, not an id captured when the button was built.
  connect(checkNow_, &QPushButton::clicked, this, [this] {
    if (selected_) (void)model_.check(*selected_, false);
  });
  // The selection is cleared before the list is stored, so the following refresh shows the
  // invitation instead of a detail for a removed monitor.
  connect(remove, &QPushButton::clicked, this, [this] {
    if (!selected_) return;
    auto monitors = model_.monitors();
    std::erase_if(monitors, [id = *selected_](const DomainMonitor& m) { return m.id == id; });
    selected_.reset();
    model_.setMonitors(std::move(monitors));
    refresh();
  });

  // What to watch.
  auto* watch = new Card(QStringLiteral("What to watch"), pane);
  watch->setObjectName(QStringLiteral("monitorWatch"));
  enabled_ = new QCheckBox(QStringLiteral("Enabled"), watch);
  enabled_->setObjectName(QStringLiteral("monitorEnabled"));
  watch->body()->addWidget(enabled_);
  // Each control writes exactly one field of the selected monitor through edit.
  connect(enabled_, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](DomainMonitor& m) { m.enabled = on; }); });

  auto* records = new QHBoxLayout;
  records->setSpacing(10);
  auto* recordsLabel = new QLabel(QStringLiteral("DNS records"), watch);
  recordsLabel->setTextFormat(Qt::PlainText);
  recordsLabel->setFixedWidth(130);
  recordsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Theme::style(recordsLabel, TextStyle::body, true);
  records->addWidget(recordsLabel);
  // recordBoxes_[i] belongs to kRecordTypes[i]; updateDetail ticks the boxes by the same index.
  for (std::size_t i = 0; i < kRecordTypes.size(); ++i) {
    const std::string type(kRecordTypes[i]);
    auto* box = new QCheckBox(qs(type), watch);
    box->setObjectName(qs("record" + type));
    box->setAccessibleName(qs(type + " records"));
    recordBoxes_[i] = box;
    records->addWidget(box);
    // The type is captured by value because the loop's string ends with each iteration.
    connect(box, &QCheckBox::toggled, this, [this, type](bool on) {
      edit([&](DomainMonitor& m) {
        if (on) {
          m.recordTypes.push_back(type);
        } else {
          std::erase(m.recordTypes, type);
        }
        // A type switched either way starts without remembered values: the next check records
        // it fresh, and one switched off leaves the observation at once.
        if (m.lastObservation) m.lastObservation->records.erase(type);
      });
    });
  }
  records->addStretch(1);
  watch->body()->addLayout(records);

  certificate_ = new QCheckBox(watch);
  certificate_->setObjectName(QStringLiteral("monitorCertificate"));
  watch->body()->addWidget(certificate_);
  connect(certificate_, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](DomainMonitor& m) { m.checkCertificate = on; }); });

  auto* intervalBox = new QWidget(watch);
  intervalBox->setFixedWidth(260);
  auto* intervalRow = new QHBoxLayout(intervalBox);
  intervalRow->setContentsMargins(0, 0, 0, 0);
  intervalRow->setSpacing(8);
  interval_ = new QComboBox(intervalBox);
  interval_->setObjectName(QStringLiteral("monitorInterval"));
  intervalRow->addWidget(makeCaption(QStringLiteral("Check every"), interval_));
  for (const auto& option : kIntervals) {
    interval_->addItem(QString::fromUtf8(option.label), QVariant::fromValue(option.hours));
  }
  intervalRow->addWidget(interval_, 1);
  watch->body()->addWidget(intervalBox);
  // Follows the current entry however it was chosen; updateDetail sets it back quietly.
  connect(interval_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(kIntervals.size())) return;
    const std::int64_t hours = kIntervals[static_cast<std::size_t>(index)].hours;
    edit([hours](DomainMonitor& m) { m.intervalHours = hours; });
  });

  threshold_ = new QSpinBox(watch);
  threshold_->setObjectName(QStringLiteral("monitorThreshold"));
  threshold_->setAccessibleName(QStringLiteral("Days before expiry to warn"));
  // One to ninety days; updateDetail clamps stored values into this range for display.
  threshold_->setRange(1, 90);
  threshold_->setSingleStep(1);
  threshold_->setPrefix(QStringLiteral("Warn "));
  threshold_->setSuffix(QStringLiteral(" days before expiry"));
  threshold_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* thresholdRow = new QHBoxLayout;
  thresholdRow->addWidget(threshold_);
  thresholdRow->addStretch(1);
  watch->body()->addLayout(thresholdRow);
  // valueChanged fires on each step, so every step of the spin box is saved.
  connect(threshold_, &QSpinBox::valueChanged, this,
          [this](int days) { edit([days](DomainMonitor& m) { m.expiryThresholdDays = days; }); });

  // Its visibility is set in updateDetail and again whenever the settings change.
  notificationsNote_ = secondaryText(
      QStringLiteral("Notifications are off, so changes only appear here. Turn them on in "
                     "Settings."),
      TextStyle::callout, watch);
  notificationsNote_->setObjectName(QStringLiteral("monitorNotificationsNote"));
  watch->body()->addWidget(notificationsNote_);
  detail_->addWidget(watch);

  auto* observation = new Card(QStringLiteral("Last observation"), pane);
  observation->setObjectName(QStringLiteral("monitorObservation"));
  // The observation and events card bodies are kept so updateDetail can empty and refill them on
  // each update.
  observation_ = observation->body();
  detail_->addWidget(observation);

  auto* events = new Card(QStringLiteral("Events"), pane);
  events->setObjectName(QStringLiteral("monitorEvents"));
  events_ = events->body();
  detail_->addWidget(events);
  detail_->addStretch(1);
}

// Every control is written under a QSignalBlocker, so setting it does not fire its handler, which
// would call edit and store the list again for a value that came from the model.
void MonitorsView::updateDetail(const DomainMonitor& monitor) {
  const TimePoint now = model_.services().clock->now();
  heading_->setText(qs(monitor.host + ":" + std::to_string(monitor.port)));
  // Check now is disabled while the model is already checking this monitor.
  checkNow_->setEnabled(!model_.checkingMonitors().contains(monitor.id));

  {
    const QSignalBlocker blockEnabled(enabled_);
    enabled_->setChecked(monitor.enabled);
  }
  for (std::size_t i = 0; i < kRecordTypes.size(); ++i) {
    const QSignalBlocker block(recordBoxes_[i]);
    recordBoxes_[i]->setChecked(std::find(monitor.recordTypes.begin(), monitor.recordTypes.end(),
                                          kRecordTypes[i]) != monitor.recordTypes.end());
  }
  {
    const QSignalBlocker block(certificate_);
    certificate_->setText(qs("Certificate expiry on port " + std::to_string(monitor.port)));
    certificate_->setChecked(monitor.checkCertificate);
  }
  {
    const QSignalBlocker block(interval_);
    const auto it = std::find_if(kIntervals.begin(), kIntervals.end(), [&](const Interval& i) {
      return i.hours == monitor.intervalHours;
    });
    // An interval hand-edited to a value not in the list leaves the combo with no entry (index
    // -1); the stored value is untouched because signals are blocked.
    interval_->setCurrentIndex(
        it == kIntervals.end() ? -1 : static_cast<int>(std::distance(kIntervals.begin(), it)));
  }
  {
    const QSignalBlocker block(threshold_);
    // A hand-edited value outside the stepper's range shows at the nearer end.
    threshold_->setValue(static_cast<int>(std::clamp<std::int64_t>(
        monitor.expiryThresholdDays, threshold_->minimum(), threshold_->maximum())));
  }
  notificationsNote_->setVisible(!model_.settings().notificationsEnabled);

  // The body layout's parent is the card widget; new labels are parented to it before being added.
  QWidget* observationCard = observation_->parentWidget();
  clearLayout(observation_);
  // A failure and a last observation can both show: the failure note comes first, then the last
  // values actually observed.
  if (monitor.lastFailure) {
    auto* failed =
        new SymbolLabel("wifi.exclamationmark",
                        qs("The last check failed (" + std::to_string(monitor.consecutiveFailures) +
                           " in a row). The values below are the last ones actually observed."),
                        StateColor::orange, TextStyle::body, true, observationCard);
    failed->setObjectName(QStringLiteral("monitorFailure"));
    observation_->addWidget(failed);
    auto* reason = makeText(qs(*monitor.lastFailure), TextStyle::callout, true, observationCard);
    reason->setObjectName(QStringLiteral("monitorFailureText"));
    observation_->addWidget(reason);
  }
  if (const auto& seen = monitor.lastObservation) {
    observation_->addWidget(new Field(&model_, QStringLiteral("Observed"),
                                      qs(shortDate(seen->observedAt)), false, false,
                                      observationCard));
    // std::map keeps the record types in ascending order.
    for (const auto& [type, values] : seen->records) {
      auto* row = new Field(&model_, qs(type),
                            values.empty() ? QStringLiteral("No records") : qs(join(values, ", ")),
                            false, true, observationCard);
      row->setObjectName(qs("observed" + type));
      observation_->addWidget(row);
    }
    if (seen->certificateNotAfter) {
      auto* certificate = new Field(&model_, QStringLiteral("Certificate"),
                                    qs(certificateText(*seen, now)), false, false, observationCard);
      certificate->setObjectName(QStringLiteral("observedCertificate"));
      observation_->addWidget(certificate);
    }
  } else {
    auto* nothing =
        secondaryText(QStringLiteral("Nothing observed yet."), TextStyle::body, observationCard);
    nothing->setObjectName(QStringLiteral("monitorNothingObserved"));
    observation_->addWidget(nothing);
  }
  // The next-check line is added in every case, below either the observation or "Nothing observed
  // yet."
  auto* next = new Field(&model_, QStringLiteral("Next check"), qs(nextCheckText(monitor)), false,
                         false, observationCard);
  next->setObjectName(QStringLiteral("monitorNextCheck"));
  observation_->addWidget(next);

  QWidget* eventsCard = events_->parentWidget();
  clearLayout(events_);
  // With no events the placeholder is shown and the loop below runs zero times.
  if (monitor.events.empty()) {
    events_->addWidget(
        secondaryText(QStringLiteral("No events yet."), TextStyle::body, eventsCard));
  }
  // At most kShownEvents rows, taken from the front of events in their stored order; with 40
  // events the first 15 are shown.
  const std::size_t shown = std::min(monitor.events.size(), kShownEvents);
  for (std::size_t i = 0; i < shown; ++i) {
    const MonitorEvent& event = monitor.events[i];
    auto* row = new QWidget(eventsCard);
    row->setObjectName(QStringLiteral("monitorEvent"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* date = new QLabel(qs(shortDate(event.date)), row);
    date->setTextFormat(Qt::PlainText);
    Theme::style(date, TextStyle::caption, true);
    // 130 points, or what the longest date needs in this font ("Dec 28, 2026 at 12:56 PM").
    date->setFixedWidth(std::max(
        130,
        date->fontMetrics().horizontalAdvance(QStringLiteral("Sep 28, 2026 at 12:56 PM")) + 4));
    date->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(date, 0, Qt::AlignTop);
    auto* message = makeText(qs(event.message), TextStyle::callout, false, row);
    message->setObjectName(QStringLiteral("monitorEventMessage"));
    line->addWidget(message, 1);
    events_->addWidget(row);
  }
}

// Factory for the screen list; the view is parented to `parent`.
QWidget* makeMonitorsScreen(const ScreenContext& context, QWidget* parent) {
  return new MonitorsView(context, parent);
}

}  // namespace benchloft
