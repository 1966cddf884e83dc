/*
 * Shows the model's doctor report: a header with the run button and busy indicator, a left column
 * with a comparison against the previous report above the findings list, and a right pane with the
 * selected finding. The view holds only the running flag and the selected finding's id. refresh
 * rebuilds everything from model_.doctorReport() when either report changes. showDetail rebuilds
 * the detail pane when the selection or the installation snapshots change. Three stacked widgets
 * switch by index between empty states and content, so the order of their pages in the constructor
 * is what refresh and showDetail rely on.
 */
#include "UI/Workbench/DoctorView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Core/DisplayDates.h"
#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "App/Continuation.h"
#include "UI/Kit/DiagnosticsKit.h"

namespace benchloft {

using diagnostics::RowListView;
using diagnostics::RowsModel;
using diagnostics::SymbolLabel;
using Theme::TextStyle;

namespace {

// Caps how many resolved titles are listed under the resolved count. With 6 resolved, the count
// reads 6 and only the first 4 titles appear.
constexpr std::size_t kResolvedLines = 4;

struct SeverityLook {
  std::string_view symbol;
  StateColor color;
};

SeverityLook look(DoctorFinding::Severity severity) {
  switch (severity) {
    case DoctorFinding::Severity::problem:
      return {"xmark.octagon.fill", StateColor::red};
    case DoctorFinding::Severity::warning:
      return {"exclamationmark.triangle.fill", StateColor::orange};
    case DoctorFinding::Severity::info:
      return {"info.circle.fill", StateColor::blue};
  }
  // Reached only for a value outside the three named severities; it repeats the info look.
  return {"info.circle.fill", StateColor::blue};
}

// The severity symbol, carrying the severity's label for assistive technology.
QLabel* severityIcon(DoctorFinding::Severity severity, int side, QWidget* parent) {
  const auto [symbol, color] = look(severity);
  auto* icon = new QLabel(parent);
  icon->setObjectName(QStringLiteral("severityIcon"));
  icon->setPixmap(diagnostics::symbolPixmap(symbol, color, side));
  icon->setAccessibleName(qs(label(severity)));
  icon->setToolTip(qs(label(severity)));
  // The label is two pixels larger than the symbol's side.
  icon->setFixedSize(side + 2, side + 2);
  return icon;
}

QLabel* captionLine(const QString& text, const char* name, QWidget* parent) {
  auto* line = new QLabel(text, parent);
  line->setObjectName(QString::fromUtf8(name));
  line->setTextFormat(Qt::PlainText);
  line->setToolTip(text);
  Theme::style(line, TextStyle::caption, true);
  // One line each: a long title is cut at the pane's edge rather than wrapped.
  line->setMinimumWidth(1);
  // Ignored lets the layout shrink the label below its text width, and the 1 px minimum keeps it
  // from collapsing to nothing. The full text stays available in the tooltip.
  line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return line;
}

}  // namespace

// Plain-text diagnosis for the clipboard: the title, the summary, one "- " line per evidence item,
// then "Effect: " and the effect. With two evidence items the result is five lines.
std::string DoctorView::diagnosisText(const DoctorFinding& finding) {
  std::string text = finding.title + "\n" + finding.summary;
  for (const auto& line : finding.evidence) text += "\n- " + line;
  text += "\nEffect: " + finding.effectOfChange;
  return text;
}

// Without a report this is the fixed tagline. With one it reads like "3 finding(s) · <context> ·
// checked <relative date>", the date taken relative to `now`.
std::string DoctorView::subtitle(const std::optional<DoctorReport>& report, TimePoint now) {
  if (!report) return "Explains what resolves, why, and what a change would do";
  return std::to_string(report->findings.size()) + " finding(s) · " + report->contextLabel +
         " · checked " + relativeDate(report->checkedAt, now);
}

DoctorView::DoctorView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Environment Doctor"), QString(), parent), model_(context.model) {
  // The busy indicator and the run button share the page's action row, and updateHeader toggles
  // both from running_.
  busy_ = diagnostics::busyIndicator(QStringLiteral("Checking"), this);
  busy_->setObjectName(QStringLiteral("doctorBusy"));
  actions()->addWidget(busy_, 0, Qt::AlignVCenter);
  run_ = diagnostics::prominentButton(QStringLiteral("Run check"), "doctorRun", this);
  actions()->addWidget(run_, 0, Qt::AlignVCenter);
  connect(run_, &QPushButton::clicked, this, [this] { run(); });

  // Page 0 is the no-report state and page 1 the split view; refresh picks between them by these
  // indexes.
  stack_ = new QStackedWidget(this);
  stack_->setObjectName(QStringLiteral("doctorStack"));
  auto* noReport = new EmptyState(
      "stethoscope", QStringLiteral("No check yet"),
      QStringLiteral("Run a check to find competing runtimes, PATH problems, broken links, "
                     "architecture mismatches and projects whose requirements are not met. Add "
                     "your terminal's PATH in Settings to compare both contexts."),
      stack_);
  noReport->setObjectName(QStringLiteral("doctorNoReport"));
  stack_->addWidget(noReport);

  // Left: the comparison block over the findings.
  auto* left = new QWidget(stack_);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->setSpacing(0);
  comparison_ = new Card(QString(), left);
  comparison_->setObjectName(QStringLiteral("doctorComparison"));
  comparisonColumn_ = static_cast<Card*>(comparison_)->body();
  comparisonColumn_->setSpacing(4);
  static_cast<QVBoxLayout*>(comparison_->layout())->setContentsMargins(10, 10, 10, 10);
  auto* comparisonFrame = new QWidget(left);
  auto* comparisonPad = new QVBoxLayout(comparisonFrame);
  comparisonPad->setContentsMargins(8, 8, 8, 4);
  comparisonPad->addWidget(comparison_);
  leftColumn->addWidget(comparisonFrame);

  // Page 0 is the findings list and page 1 the nothing-to-report pane; refresh picks one by
  // whether the report has findings.
  listStack_ = new QStackedWidget(left);
  list_ = new RowListView(listStack_);
  list_->setObjectName(QStringLiteral("doctorFindings"));
  list_->setAccessibleName(QStringLiteral("Findings"));
  rows_ = new RowsModel(list_);
  list_->setModel(rows_);
  listStack_->addWidget(list_);
  auto* nothingPane = new QWidget(listStack_);
  auto* nothingColumn = new QVBoxLayout(nothingPane);
  nothingColumn->setContentsMargins(14, 12, 14, 12);
  auto* nothing =
      new SymbolLabel("checkmark.seal", QStringLiteral("Nothing to report for this context."),
                      StateColor::green, TextStyle::body, true, nothingPane);
  nothing->setObjectName(QStringLiteral("doctorNothing"));
  nothingColumn->addWidget(nothing);
  nothingColumn->addStretch(1);
  listStack_->addWidget(nothingPane);
  leftColumn->addWidget(listStack_, 1);
  // An empty id from picked clears the selection, and showDetail then falls back to the hint page.
  connect(list_, &RowListView::picked, this, [this](const QString& id) {
    selected_ = id.isEmpty() ? std::nullopt : std::optional<std::string>(ss(id));
    showDetail();
  });

  // Right: the selected finding, or the hint to pick one.
  detailStack_ = new QStackedWidget(stack_);
  auto* noSelection = new EmptyState(
      "stethoscope", QStringLiteral("Select a finding"),
      QStringLiteral("Doctor only reads. Each finding lists its evidence and the effect of the "
                     "change it suggests; after you change something, check again to confirm it "
                     "is gone."),
      detailStack_);
  noSelection->setObjectName(QStringLiteral("doctorNoSelection"));
  detailStack_->addWidget(noSelection);
  detailScroll_ = diagnostics::detailScroll(detailStack_, &detail_, QStringLiteral("Finding"));
  detailScroll_->widget()->setObjectName(QStringLiteral("doctorDetail"));
  detailStack_->addWidget(detailScroll_);

  // The split view becomes page 1 of stack_.
  stack_->addWidget(diagnostics::splitView(left, detailStack_, 320, 380, 400, stack_));
  content()->addWidget(stack_, 1);

  connect(&model_, &AppModel::doctorReportChanged, this, [this] { refresh(); });
  connect(&model_, &AppModel::doctorPreviousChanged, this, [this] { refresh(); });
  // The affected installations are looked up in the snapshots of the moment.
  connect(&model_, &AppModel::snapshotChanged, this, [this] { showDetail(); });
  connect(&model_, &AppModel::terminalSnapshotChanged, this, [this] { showDetail(); });
  // Once a minute the header is redone, so the relative "checked" date in the subtitle keeps pace
  // with the clock.
  AppEvents::everyMinuteWhile(model_, this, [this] { updateHeader(); });
  // Initial fill, so a report already in the model shows without waiting for a change signal.
  refresh();
}

void DoctorView::run() {
  // Re-entry guard: a click while a check runs does nothing, and updateHeader also disables the
  // button meanwhile.
  if (running_) return;
  running_ = true;
  updateHeader();
  // running_ is cleared only when the continuation of runDoctor fires.
  after(this, model_.runDoctor(), [this] {
    running_ = false;
    updateHeader();
  });
}

void DoctorView::updateHeader() {
  const auto& report = model_.doctorReport();
  setSubtitle(qs(subtitle(report, model_.services().clock->now())));
  // The label switches to "Check again" once any report exists, and the accessible name follows
  // it.
  run_->setText(report ? QStringLiteral("Check again") : QStringLiteral("Run check"));
  run_->setAccessibleName(run_->text());
  run_->setEnabled(!running_);
  busy_->setVisible(running_);
}

void DoctorView::refresh() {
  updateHeader();
  const auto& report = model_.doctorReport();
  stack_->setCurrentIndex(report ? 1 : 0);
  if (!report) return;

  updateComparison();
  // Rows are rebuilt from scratch each time. Each row's id is the finding id, which selectId and
  // the picked handler use to keep the selection across refreshes.
  std::vector<RowsModel::Row> rows;
  rows.reserve(report->findings.size());
  for (const auto& finding : report->findings) {
    const auto [symbol, color] = look(finding.severity);
    RowsModel::Row row;
    row.id = qs(finding.id);
    row.title = qs(finding.title);
    row.caption = qs(toString(finding.category));
    row.symbolName = qs(symbol);
    row.symbolColor = color;
    row.symbol = diagnostics::symbolPixmap(symbol, color, 18);
    row.accessibleDescription = qs(label(finding.severity));
    row.titleLines = 2;
    rows.push_back(std::move(row));
  }
  rows_->setRows(std::move(rows));
  listStack_->setCurrentIndex(report->findings.empty() ? 1 : 0);
  // Reselects the previous finding by id. If it is no longer in the report, showDetail below finds
  // nothing and shows the hint.
  list_->selectId(selected_ ? qs(*selected_) : QString());
  showDetail();
}

void DoctorView::updateComparison() {
  const auto& report = model_.doctorReport();
  const auto& previous = model_.doctorPrevious();
  // Hides the padded frame around the card rather than the card, so its margins go too. The
  // comparison needs both a current and a previous report.
  comparison_->parentWidget()->setVisible(report && previous);
  // Old lines are cleared before the early return, so a hidden comparison holds no stale content.
  clearLayout(comparisonColumn_);
  if (!report || !previous) return;
  const DoctorReport::Comparison comparison = report->compared(*previous);
  QWidget* block = comparison_;

  auto* since = new QLabel(qs("Since the check at " + shortDate(previous->checkedAt)), block);
  since->setObjectName(QStringLiteral("comparisonSince"));
  since->setTextFormat(Qt::PlainText);
  QFont semibold = Theme::font(TextStyle::caption);
  semibold.setWeight(QFont::DemiBold);
  since->setFont(semibold);
  comparisonColumn_->addWidget(since);

  auto* resolved = new SymbolLabel("checkmark.circle.fill",
                                   qs(std::to_string(comparison.resolved.size()) + " resolved"),
                                   StateColor::green, TextStyle::callout, true, block);
  resolved->setObjectName(QStringLiteral("comparisonResolved"));
  comparisonColumn_->addWidget(resolved);
  // Bounded both by the number resolved and by kResolvedLines.
  for (std::size_t i = 0; i < comparison.resolved.size() && i < kResolvedLines; ++i) {
    comparisonColumn_->addWidget(
        captionLine(qs("✓ " + comparison.resolved[i].title), "comparisonResolvedLine", block));
  }
  auto* counts =
      new SymbolLabel("arrow.triangle.2.circlepath",
                      qs(std::to_string(comparison.stillPresent.size()) + " still present · " +
                         std::to_string(comparison.added.size()) + " new"),
                      StateColor::secondary, TextStyle::callout, true, block);
  counts->setObjectName(QStringLiteral("comparisonCounts"));
  comparisonColumn_->addWidget(counts);
}

void DoctorView::showDetail() {
  const auto& report = model_.doctorReport();
  const DoctorFinding* shown = nullptr;
  if (report && selected_) {
    for (const auto& finding : report->findings) {
      if (finding.id == *selected_) {
        shown = &finding;
        break;
      }
    }
  }
  if (!shown) {
    detailStack_->setCurrentIndex(0);
    clearLayout(detail_);
    return;
  }
  // The detail is also rebuilt on snapshot changes, so the scroll offset is saved before the
  // rebuild and restored after, keeping the reader's place.
  const int scrolled = detailScroll_->verticalScrollBar()->value();
  clearLayout(detail_);
  buildDetail(*shown);
  detailStack_->setCurrentIndex(1);
  detailScroll_->verticalScrollBar()->setValue(scrolled);
}

void DoctorView::buildDetail(const DoctorFinding& finding) {
  QWidget* pane = detailScroll_->widget();

  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  // The icon side is the ascent of the title font, so the symbol matches the height of the heading
  // text.
  const int side = QFontMetrics(Theme::font(TextStyle::title2)).ascent();
  heading->addWidget(severityIcon(finding.severity, side, pane), 0, Qt::AlignTop);
  auto* title = makeText(qs(finding.title), TextStyle::title2, false, pane);
  title->setObjectName(QStringLiteral("findingTitle"));
  heading->addWidget(title, 1);
  detail_->addLayout(heading);

  auto* summary = makeText(qs(finding.summary), TextStyle::body, false, pane);
  summary->setObjectName(QStringLiteral("findingSummary"));
  detail_->addWidget(summary);

  auto* evidence = new Card(QStringLiteral("Evidence"), pane);
  evidence->setObjectName(QStringLiteral("evidenceCard"));
  evidence->body()->addWidget(
      new Bullets(finding.evidence, "circle.fill", StateColor::secondary, evidence));
  detail_->addWidget(evidence);

  auto* effect = new Card(QStringLiteral("What changing it would do"), pane);
  effect->setObjectName(QStringLiteral("effectCard"));
  effect->body()->addWidget(makeText(qs(finding.effectOfChange), TextStyle::body, false, effect));
  detail_->addWidget(effect);

  auto* suggestion = new Card(QStringLiteral("Suggested next step"), pane);
  suggestion->setObjectName(QStringLiteral("suggestionCard"));
  suggestion->body()->addWidget(
      makeText(qs(finding.suggestion), TextStyle::body, false, suggestion));
  suggestion->body()->addWidget(makeText(
      QStringLiteral("Doctor does not change anything itself. After you act, use Check again: "
                     "this finding disappears from the list if it is fixed."),
      TextStyle::callout, true, suggestion));
  detail_->addWidget(suggestion);

  std::vector<Installation> affected;
  // Ids the model cannot resolve are skipped. The card appears only if some installation was found
  // or the finding names a project path.
  for (const auto& id : finding.installationIDs) {
    if (auto installation = model_.installation(id)) affected.push_back(std::move(*installation));
  }
  if (!affected.empty() || finding.projectPath) {
    auto* card = new Card(QStringLiteral("Affected"), pane);
    card->setObjectName(QStringLiteral("affectedCard"));
    for (const auto& installation : affected) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* name =
          new QLabel(qs(installation.toolName + " " + installation.version.value_or("")), card);
      name->setObjectName(QStringLiteral("affectedName"));
      name->setTextFormat(Qt::PlainText);
      row->addWidget(name);
      auto* owner = new QLabel(qs(displayName(installation.owner, model_.layout())), card);
      owner->setTextFormat(Qt::PlainText);
      Theme::style(owner, TextStyle::body, true);
      row->addWidget(owner);
      row->addStretch(1);
      auto* open =
          diagnostics::linkButton(QStringLiteral("Open installation"), "openInstallation", card);
      open->setAccessibleName(qs("Open installation " + installation.toolName));
      // The selection is set before the section changes, so it is already in place when the
      // Installed section is shown.
      connect(open, &QPushButton::clicked, this, [this, id = installation.id] {
        model_.setSelectedInstallationID(id);
        model_.setSection(AppSection::installed);
      });
      row->addWidget(open);
      card->body()->addLayout(row);
    }
    if (finding.projectPath) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* path =
          new ElidedLabel(qs(*finding.projectPath), TextStyle::monospaced, card);
      path->setObjectName(QStringLiteral("affectedProject"));
      row->addWidget(path, 1);
      auto* open = diagnostics::linkButton(QStringLiteral("Open project"), "openProject", card);
      connect(open, &QPushButton::clicked, this,
              [this, path = *finding.projectPath] { (void)model_.inspectProject(path, true); });
      row->addWidget(open);
      card->body()->addLayout(row);
    }
    detail_->addWidget(card);
  }

  auto* copy = diagnostics::plainButton(QStringLiteral("Copy diagnosis"), "copyDiagnosis", pane);
  connect(copy, &QPushButton::clicked, this,
          [this, text = diagnosisText(finding)] { model_.copy(text); });
  auto* copyRow = new QHBoxLayout;
  copyRow->addWidget(copy);
  copyRow->addStretch(1);
  detail_->addLayout(copyRow);
  // The trailing stretch keeps the cards at the top when the detail is shorter than the pane.
  detail_->addStretch(1);
}

// The factory that makeScreen calls for the doctor section.
QWidget* makeDoctorScreen(const ScreenContext& context, QWidget* parent) {
  return new DoctorView(context, parent);
}

}  // namespace benchloft
