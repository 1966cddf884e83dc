// The cards of the "ip", "dns", "ping" and "tls" tabs.

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "App/AppModel.h"
#include "Core/DisplayDates.h"
#include "Core/Json.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "QuickTools/HostInput.h"
#include "UI/Kit/IconProvider.h"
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

// Makes a single-line, non-selectable label of fixed width. Used as a leading cell (interface,
// family, record type) so the cells line up from row to row.
QLabel* fixedLabel(const QString& text, int width, TextStyle style, bool secondary,
                   QWidget* parent) {
  auto* label = makeText(text, style, secondary, parent);
  label->setWordWrap(false);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setFixedWidth(width);
  return label;
}

// --- IP tab ---

class IPTool final : public QWidget {
 public:
  // The public card shows one of three states from state.publicIP: not asked yet, the address, or
  // a failure. The local card lists state.local, and both cards re-render on every page state
  // change.
  IPTool(QuickToolsView& page, QWidget* parent) : QWidget(parent), page_(page) {
    auto* outer = column(this, 14);
    // The provider's name is read once and used in both the button text and the privacy note.
    const QString provider = qs(page.model().services().publicIP->provider().name);

    auto* publicCard = new Card(QStringLiteral("Public IP"), this);
    publicCard->setObjectName(QStringLiteral("publicIPCard"));
    auto* body = publicCard->body();
    none_ = makeText(QStringLiteral("Not requested yet."), TextStyle::body, true, publicCard);
    none_->setObjectName(QStringLiteral("publicIPNone"));
    body->addWidget(none_);
    answer_ = new QWidget(publicCard);
    auto* answerRow = new QHBoxLayout(answer_);
    answerRow->setContentsMargins(0, 0, 0, 0);
    answerRow->setSpacing(12);
    address_ = makeText(QString(), TextStyle::monospaced, false, answer_);
    address_->setObjectName(QStringLiteral("publicIPAddress"));
    address_->setWordWrap(false);
    QFont big = Theme::font(TextStyle::monospaced);
    big.setPointSizeF(Theme::font(TextStyle::title2).pointSizeF());
    big.setBold(true);
    address_->setFont(big);
    answerRow->addWidget(address_);
    auto* copy = page.copyButton(
        QStringLiteral("Copy IP"),
        [this] {
          const auto& ip = page_.state().publicIP;
          return ip && *ip ? **ip : std::string();
        },
        answer_);
    copy->setObjectName(QStringLiteral("copyPublicIP"));
    answerRow->addWidget(copy);
    answerRow->addStretch(1);
    body->addWidget(answer_);
    failure_ = new SymbolLabel("wifi.exclamationmark", QString(), StateColor::orange,
                               TextStyle::body, publicCard);
    failure_->setObjectName(QStringLiteral("publicIPFailure"));
    body->addWidget(failure_);
    auto* askRow = new QHBoxLayout;
    askRow->setSpacing(10);
    // Created without text; the first render gives it askText_, or "Asking…" while a request runs.
    ask_ = prominentButton(QString(), publicCard);
    ask_->setObjectName(QStringLiteral("askPublicIP"));
    askText_ = QStringLiteral("Ask ") + provider;
    askRow->addWidget(ask_);
    auto* note = makeText(QStringLiteral("The request itself shows your public IP to ") + provider +
                              QStringLiteral(". Nothing else is sent."),
                          TextStyle::caption, true, publicCard);
    note->setObjectName(QStringLiteral("publicIPNote"));
    askRow->addWidget(note, 1);
    body->addLayout(askRow);
    outer->addWidget(publicCard);

    auto* localCard = new Card(QStringLiteral("Local addresses (no network needed)"), this);
    localCard->setObjectName(QStringLiteral("localCard"));
    localEmpty_ =
        makeText(QStringLiteral("No active network interface."), TextStyle::body, true, localCard);
    localEmpty_->setObjectName(QStringLiteral("localEmpty"));
    localCard->body()->addWidget(localEmpty_);
    auto* rowsHolder = new QWidget(localCard);
    rows_ = column(rowsHolder, 6);
    localCard->body()->addWidget(rowsHolder);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), localCard);
    refresh->setAccessibleName(refresh->text());
    refresh->setObjectName(QStringLiteral("refreshLocal"));
    refresh->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    localCard->body()->addWidget(refresh);
    outer->addWidget(localCard);

    connect(ask_, &QPushButton::clicked, &page_, &QuickToolsView::askPublicIP);
    connect(refresh, &QPushButton::clicked, &page_, &QuickToolsView::refreshLocal);
    connect(&page_, &QuickToolsView::stateChanged, this, [this] { render(); });
    render();
  }

 private:
  void render() {
    const QuickToolsPageState& state = page_.state();
    const auto& ip = state.publicIP;
    none_->setVisible(!ip);
    answer_->setVisible(ip && ip->has_value());
    failure_->setVisible(ip && !ip->has_value());
    // The address label is only written on success, and the failure label only on error; the
    // hidden one keeps its old text.
    if (ip && *ip) address_->setText(qs(**ip));
    if (ip && !*ip) {
      failure_->setContent("wifi.exclamationmark", qs(ip->error().message), StateColor::orange);
    }
    // While busy the button reads "Asking…" and is disabled, so requests never overlap from here.
    ask_->setText(state.busy ? QStringLiteral("Asking\u2026") : askText_);
    ask_->setAccessibleName(ask_->text());
    ask_->setEnabled(!state.busy);

    localEmpty_->setVisible(state.local.empty());
    // The rebuild is skipped when the list equals the one drawn last and rows exist. With an empty
    // list the loop adds nothing, so the rebuild only clears.
    if (state.local == shownLocal_ && rows_->count() > 0) return;
    shownLocal_ = state.local;
    clearLayout(rows_);
    QWidget* holder = rows_->parentWidget();
    for (const auto& address : state.local) {
      auto* row = new QWidget(holder);
      row->setObjectName(QStringLiteral("localRow"));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(8);
      line->addWidget(fixedLabel(qs(address.interface), 60, TextStyle::body, true, row));
      line->addWidget(fixedLabel(qs(address.family), 44, TextStyle::body, true, row));
      auto* value = makeText(qs(address.address), TextStyle::monospaced, false, row);
      value->setObjectName(QStringLiteral("localAddress"));
      value->setWordWrap(false);
      line->addWidget(value);
      line->addStretch(1);
      auto* copy = new QToolButton(row);
      copy->setObjectName(QStringLiteral("copyLocal"));
      copy->setAutoRaise(true);
      copy->setIcon(IconProvider::icon("doc.on.doc"));
      copy->setAccessibleName(QStringLiteral("Copy ") + qs(address.address));
      copy->setToolTip(copy->accessibleName());
      // Each copy button captures the model pointer and its own copy of the address, not the row
      // data. The connection's context is the button, so it ends when a rebuild deletes the row.
      AppModel* model = &page_.model();
      connect(copy, &QToolButton::clicked, copy,
              [model, text = address.address] { model->copy(text); });
      line->addWidget(copy);
      rows_->addWidget(row);
    }
  }

  QuickToolsView& page_;
  QLabel* none_;
  QWidget* answer_;
  QLabel* address_;
  SymbolLabel* failure_;
  QPushButton* ask_;
  QString askText_;
  QLabel* localEmpty_;
  QVBoxLayout* rows_;
  // The address list the rows were last built from.
  std::vector<LocalAddress> shownLocal_;
};

// --- DNS ---

std::string recordsCopyText(const std::vector<DNSRecord>& records) {
  std::vector<std::string> lines;
  lines.reserve(records.size());
  for (const auto& record : records) {
    lines.push_back(record.name + " " + std::to_string(record.ttl) + " " + record.type + " " +
                    record.value);
  }
  return join(lines, "\n");
}

class DNSTool final : public QWidget {
 public:
  DNSTool(QuickToolsView& page, QWidget* parent) : QWidget(parent), page_(page) {
    auto* layout = column(this, 10);
    std::vector<SegmentedPicker::Choice> types;
    // The type string serves as both id and title; no symbol is given, so each choice is text
    // only.
    for (const auto& type : DNSService::supportedTypes()) types.push_back({type, qs(type), {}});
    picker_ = new SegmentedPicker(QStringLiteral("Record type"), QStringLiteral("recordType-"),
                                  types, 360, this);
    picker_->setObjectName(QStringLiteral("recordTypePicker"));
    layout->addWidget(picker_);
    progress_ = busyIndicator(this);
    progress_->setObjectName(QStringLiteral("dnsProgress"));
    layout->addWidget(progress_);

    records_ = new QWidget(this);
    records_->setObjectName(QStringLiteral("dnsRecords"));
    auto* recordsColumn = column(records_, 6);
    auto* rowsHolder = new QWidget(records_);
    rows_ = column(rowsHolder, 4);
    recordsColumn->addWidget(rowsHolder);
    auto* copy = page.copyButton(
        QStringLiteral("Copy records"),
        [this] {
          const auto& dns = page_.state().dns;
          return dns ? recordsCopyText(dns->records) : std::string();
        },
        records_);
    copy->setObjectName(QStringLiteral("copyRecords"));
    recordsColumn->addWidget(copy);
    layout->addWidget(records_);

    explanation_ =
        new SymbolLabel("info.circle", QString(), StateColor::orange, TextStyle::body, this);
    explanation_->setObjectName(QStringLiteral("dnsExplanation"));
    explanation_->setSelectable(true);
    layout->addWidget(explanation_);
    note_ = makeText(QStringLiteral("Uses your ") + qs(MachineWording::current().noun) +
                         QStringLiteral("'s configured resolver through /usr/bin/dig."),
                     TextStyle::callout, true, this);
    note_->setObjectName(QStringLiteral("dnsNote"));
    layout->addWidget(note_);

    // A pick is passed to the page, and render sets the picker back through setCurrent, which
    // never emits picked, so the two cannot call each other in a loop.
    connect(picker_, &SegmentedPicker::picked, this,
            [this](const QString& type) { page_.setRecordType(ss(type)); });
    connect(&page_, &QuickToolsView::stateChanged, this, [this] { render(); });
    render();
  }

 private:
  void render() {
    const QuickToolsPageState& state = page_.state();
    picker_->setCurrent(state.recordType);
    progress_->setVisible(state.busy);
    // Results count only while the quick input still parses to an endpoint; the explanation needs
    // its host.
    const auto endpoint = HostInput::endpoint(page_.model().quickInput());
    const bool shown = state.dns.has_value() && endpoint.has_value();
    const bool hasRecords = shown && state.dns->kind == DNSOutcome::Kind::records;
    records_->setVisible(hasRecords);
    explanation_->setVisible(shown && !hasRecords);
    // The resolver note shows only before any shown result and while no lookup runs.
    note_->setVisible(!shown && !state.busy);
    // Rows are rebuilt only when the record list differs from the one drawn last.
    if (hasRecords && state.dns->records != shownRecords_) {
      shownRecords_ = state.dns->records;
      clearLayout(rows_);
      QWidget* holder = rows_->parentWidget();
      for (const auto& record : shownRecords_) {
        auto* row = new QWidget(holder);
        row->setObjectName(QStringLiteral("dnsRecordRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(fixedLabel(qs(record.type), 60, TextStyle::body, true, row));
        auto* value = makeText(qs(record.value), TextStyle::monospaced, false, row);
        value->setObjectName(QStringLiteral("dnsRecordValue"));
        line->addWidget(value, 1);
        auto* ttl =
            makeText(QStringLiteral("TTL ") + QString::number(record.ttl) + QStringLiteral("s"),
                     TextStyle::caption, true, row);
        ttl->setWordWrap(false);
        ttl->setTextInteractionFlags(Qt::NoTextInteraction);
        line->addWidget(ttl);
        rows_->addWidget(row);
      }
    }
    if (shown && !hasRecords) {
      const std::string sentence = state.dns->explanation(endpoint->host, state.recordType);
      // A lookup that found no records is not a failure: it gets the info symbol, secondary colour
      // and primary text. Any other non-record outcome gets the orange warning.
      if (state.dns->kind == DNSOutcome::Kind::noRecords) {
        explanation_->setContent("info.circle", qs(sentence), StateColor::secondary, true);
      } else {
        explanation_->setContent("wifi.exclamationmark", qs(sentence), StateColor::orange);
      }
    }
  }

  QuickToolsView& page_;
  SegmentedPicker* picker_;
  QProgressBar* progress_;
  QWidget* records_;
  QVBoxLayout* rows_;
  SymbolLabel* explanation_;
  QLabel* note_;
  // The records the rows were last built from.
  std::vector<DNSRecord> shownRecords_;
};

// --- Ping ---

class PingTool final : public QWidget {
 public:
  // The running row (indicator and Stop) shows only while busy. Output, explanation and Copy each
  // appear as the ping state fills in.
  PingTool(QuickToolsView& page, QWidget* parent) : QWidget(parent), page_(page) {
    auto* layout = column(this, 10);
    auto* note = makeText(QStringLiteral("Sends at most 5 packets and stops after 10 seconds."),
                          TextStyle::callout, true, this);
    note->setObjectName(QStringLiteral("pingNote"));
    layout->addWidget(note);
    running_ = new QWidget(this);
    running_->setObjectName(QStringLiteral("pingRunning"));
    auto* runningRow = new QHBoxLayout(running_);
    runningRow->setContentsMargins(0, 0, 0, 0);
    runningRow->setSpacing(10);
    runningRow->addWidget(busyIndicator(running_));
    auto* stop = new QPushButton(QStringLiteral("Stop"), running_);
    stop->setAccessibleName(stop->text());
    stop->setObjectName(QStringLiteral("stopPing"));
    runningRow->addWidget(stop);
    runningRow->addStretch(1);
    layout->addWidget(running_);
    output_ = makeText(QString(), TextStyle::monospacedCaption, false, this);
    output_->setObjectName(QStringLiteral("pingOutput"));
    output_->setWordWrap(false);
    layout->addWidget(output_);
    explanation_ = new SymbolLabel("checkmark.circle", QString(), StateColor::secondary,
                                   TextStyle::body, this);
    explanation_->setObjectName(QStringLiteral("pingExplanation"));
    explanation_->setSelectable(true);
    layout->addWidget(explanation_);
    copy_ = page.copyButton(
        QStringLiteral("Copy output"), [this] { return page_.state().pingLines; }, this);
    copy_->setObjectName(QStringLiteral("copyPingOutput"));
    layout->addWidget(copy_);

    connect(stop, &QPushButton::clicked, &page_, &QuickToolsView::stopPing);
    connect(&page_, &QuickToolsView::stateChanged, this, [this] { render(); });
    render();
  }

 private:
  void render() {
    const QuickToolsPageState& state = page_.state();
    running_->setVisible(state.busy);
    output_->setVisible(!state.pingLines.empty());
    // Shown without the blank lines around it; copied as it came.
    std::string_view shown = state.pingLines;
    while (!shown.empty() && (shown.front() == '\n' || shown.front() == '\r')) {
      shown.remove_prefix(1);
    }
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
    output_->setText(qs(shown));
    explanation_->setVisible(state.pingOutcome.has_value());
    if (state.pingOutcome) {
      // A finished ping gets a check mark and any other outcome an exclamation mark, both in
      // secondary colour with primary text.
      const bool finished = state.pingOutcome->kind == PingOutcome::Kind::finished;
      explanation_->setContent(finished ? "checkmark.circle" : "exclamationmark.circle",
                               qs(state.pingOutcome->explanation()), StateColor::secondary, true);
    }
    // Copy shows only after an outcome exists and there is output to copy.
    copy_->setVisible(state.pingOutcome.has_value() && !state.pingLines.empty());
  }

  QuickToolsView& page_;
  QWidget* running_;
  QLabel* output_;
  SymbolLabel* explanation_;
  QPushButton* copy_;
};

// --- TLS ---

// Whole days from `now` to the end of the certificate, rounded down; 0 without an end.
std::int64_t daysLeft(const TLSReport& report, TimePoint now) {
  // The result is floored, so it goes negative right after expiry. For example, 1.5 days past the
  // end is −129600 s, which gives −1.5 and then −2; 30 hours left gives 1.25 and then 1.
  if (!report.notAfter) return 0;
  const double seconds = std::chrono::duration<double>(*report.notAfter - now).count();
  return static_cast<std::int64_t>(std::floor(seconds / 86400.0));
}

struct StatusLook {
  std::string_view symbol;
  StateColor color;
};

StatusLook statusLook(const TLSReport& report, TimePoint now) {
  const std::int64_t days = daysLeft(report, now);
  // Red for an expired or untrusted certificate, orange for 0 to 21 days left, green beyond. So 21
  // days gives orange and 22 gives green. A missing end date gives 0 days, which is orange when
  // trusted.
  if (days < 0 || !report.trusted) return {"exclamationmark.triangle.fill", StateColor::red};
  if (days <= 21) return {"clock.badge.exclamationmark", StateColor::orange};
  return {"checkmark.seal.fill", StateColor::green};
}

// Builds five lines: host:port, subject, issuer, the expiry in ISO 8601 or "unknown", then the
// status sentence for `now`.
std::string tlsSummary(const TLSReport& report, TimePoint now) {
  std::vector<std::string> lines = {
      report.host + ":" + std::to_string(report.port),
      "Subject: " + report.subject,
      "Issuer: " + report.issuer,
      "Expires: " + (report.notAfter ? formatISO8601(*report.notAfter) : std::string("unknown")),
      report.status(now),
  };
  return join(lines, "\n");
}

class TLSTool final : public QWidget {
 public:
  TLSTool(QuickToolsView& page, QWidget* parent) : QWidget(parent), page_(page) {
    auto* layout = column(this, 10);
    progress_ = busyIndicator(this);
    progress_->setObjectName(QStringLiteral("tlsProgress"));
    layout->addWidget(progress_);
    note_ = makeText(QStringLiteral("Connects to the host on the port in your input (443 when none "
                                    "is given), reads the certificate and disconnects."),
                     TextStyle::callout, true, this);
    note_->setObjectName(QStringLiteral("tlsNote"));
    layout->addWidget(note_);
    failure_ = new SymbolLabel("wifi.exclamationmark", QString(), StateColor::orange,
                               TextStyle::body, this);
    failure_->setObjectName(QStringLiteral("tlsFailure"));
    failure_->setSelectable(true);
    layout->addWidget(failure_);
    report_ = new QWidget(this);
    report_->setObjectName(QStringLiteral("tlsReport"));
    auto* reportColumn = column(report_, 8);
    status_ = new SymbolLabel("checkmark.seal.fill", QString(), StateColor::green,
                              TextStyle::headline, report_);
    status_->setObjectName(QStringLiteral("tlsStatus"));
    reportColumn->addWidget(status_);
    auto* fieldsHolder = new QWidget(report_);
    fields_ = column(fieldsHolder, 6);
    reportColumn->addWidget(fieldsHolder);
    auto* copy = page.copyButton(
        QStringLiteral("Copy summary"),
        [this] {
          const auto& tls = page_.state().tls;
          // The summary is built when Copy is pressed, with the page's current time, so its status
          // matches the moment of copying.
          return tls && *tls ? tlsSummary(**tls, page_.now()) : std::string();
        },
        report_);
    copy->setObjectName(QStringLiteral("copyTLSSummary"));
    reportColumn->addWidget(copy);
    layout->addWidget(report_);

    connect(&page_, &QuickToolsView::stateChanged, this, [this] { render(); });
    render();
  }

 private:
  void render() {
    const QuickToolsPageState& state = page_.state();
    progress_->setVisible(state.busy);
    const auto& tls = state.tls;
    note_->setVisible(!tls && !state.busy);
    failure_->setVisible(tls && !tls->has_value());
    report_->setVisible(tls && tls->has_value());
    if (tls && !*tls) {
      failure_->setContent("wifi.exclamationmark", qs(tls->error().message), StateColor::orange);
    }
    if (!tls || !*tls) return;
    const TLSReport& report = **tls;
    const TimePoint now = page_.now();
    const StatusLook look = statusLook(report, now);
    // The status line is refreshed on every render, even when the fields are kept, because its
    // text depends on the current time.
    status_->setContent(look.symbol, qs(report.status(now)), look.color);
    const std::int64_t days = daysLeft(report, now);
    // Fields are rebuilt only when the report or the day count changes. The count is part of the
    // check because the Expires field shows it.
    if (shownReport_ && *shownReport_ == report && shownDays_ == days) return;
    shownReport_ = report;
    shownDays_ = days;
    clearLayout(fields_);
    QWidget* holder = fields_->parentWidget();
    AppModel* model = &page_.model();
    // Adds one Field to the fields column under the given object name; every Field shares the
    // model pointer taken above.
    auto add = [&](const char* name, const QString& label, const QString& value, bool mono) {
      auto* field = new Field(model, label, value, false, mono, holder);
      field->setObjectName(QLatin1String(name));
      fields_->addWidget(field);
    };
    add("tlsEndpoint", QStringLiteral("Endpoint"),
        qs(report.host) + QLatin1Char(':') + QString::number(report.port), true);
    add("tlsSubject", QStringLiteral("Subject"), qs(report.subject), false);
    add("tlsIssuer", QStringLiteral("Issuer"), qs(report.issuer), false);
    add("tlsValidFrom", QStringLiteral("Valid from"),
        report.notBefore ? qs(shortDate(*report.notBefore)) : QStringLiteral("Unknown"), false);
    add("tlsExpires", QStringLiteral("Expires"),
        report.notAfter ? qs(shortDate(*report.notAfter)) + QStringLiteral(" (") +
                              QString::number(days) + QStringLiteral(" days)")
                        : QStringLiteral("Unknown"),
        false);
    if (!report.alternativeNames.empty()) {
      // Lists at most the first 12 alternative names, comma-separated; a certificate with 30 names
      // shows 12.
      std::vector<std::string> names(
          report.alternativeNames.begin(),
          report.alternativeNames.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                12, report.alternativeNames.size())));
      add("tlsNames", QStringLiteral("Names"), qs(join(names, ", ")), false);
    }
  }

  QuickToolsView& page_;
  QProgressBar* progress_;
  QLabel* note_;
  SymbolLabel* failure_;
  QWidget* report_;
  SymbolLabel* status_;
  QVBoxLayout* fields_;
  std::optional<TLSReport> shownReport_;
  // The day count the Expires field was last built with.
  std::int64_t shownDays_ = 0;
};

}  // namespace

// Each factory returns a new card that is parented to `parent` when one is given.
QWidget* makeIPTab(QuickToolsView& page, QWidget* parent) { return new IPTool(page, parent); }
QWidget* makeDNSTool(QuickToolsView& page, QWidget* parent) { return new DNSTool(page, parent); }
QWidget* makePingTool(QuickToolsView& page, QWidget* parent) { return new PingTool(page, parent); }
QWidget* makeTLSTool(QuickToolsView& page, QWidget* parent) { return new TLSTool(page, parent); }

}  // namespace benchloft::quicktools
