/*
 * Shows one PlanReview as a scrolling column of cards, rebuilt whenever the plan or phase changes,
 * above a bar whose buttons follow the phase. In the review phase, Cancel and Confirm show; while
 * running, Stop and a spinner; once finished, Done and possibly a replan button. setReview drops
 * the old review's connections before connecting the new one's four signals, so a replaced review
 * can no longer touch the sheet. Output is refreshed in place without a rebuild, and the scroll
 * bar follows it while a run goes on. While running, closing the sheet is refused and Escape
 * cancels the run.
 */
#include "UI/Window/PlanReviewSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "App/AppModel.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// Uppercases the first character after whitespace and lowercases the rest, keeping the whitespace
// as it is. For example, "last CHECKED" becomes "Last Checked".
QString capitalizedWords(const std::string& key) {
  QString out;
  bool start = true;
  for (const QChar c : QString::fromStdString(key)) {
    if (c.isSpace()) {
      start = true;
      out += c;
    } else {
      out += start ? c.toUpper() : c.toLower();
      start = false;
    }
  }
  return out;
}

struct StatusLook {
  const char* title;
  const char* symbol;
  StateColor color;
};

// The return after the switch covers a status value outside the listed enumerators.
StatusLook statusLook(OperationRecord::Status status) {
  switch (status) {
    case OperationRecord::Status::succeeded:
      return {"Completed and verified", "checkmark.seal.fill", StateColor::green};
    case OperationRecord::Status::failed:
      return {"Failed", "xmark.octagon.fill", StateColor::red};
    case OperationRecord::Status::cancelled:
      return {"Cancelled", "exclamationmark.triangle.fill", StateColor::orange};
    case OperationRecord::Status::planChanged:
      return {"Needs a new review", "exclamationmark.triangle.fill", StateColor::orange};
    case OperationRecord::Status::pending:
      return {"Not started", "exclamationmark.triangle.fill", StateColor::orange};
    case OperationRecord::Status::interrupted:
      return {"Interrupted", "exclamationmark.triangle.fill", StateColor::orange};
  }
  return {"Not started", "exclamationmark.triangle.fill", StateColor::orange};
}

// A missing before or observed value reads "unknown". Steps read as in "3 of 5" from
// stepsCompleted and stepCount.
QWidget* resultCard(AppModel& model, const OperationRecord& record, QWidget* parent) {
  auto* card = new Card(QString(), parent);
  card->setObjectName(QStringLiteral("resultCard"));
  const StatusLook look = statusLook(record.status);
  auto* headline = new QWidget(card);
  auto* row = new QHBoxLayout(headline);
  row->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(headline);
  icon->setPixmap(IconProvider::icon(look.symbol).pixmap(16, 16));
  row->addWidget(icon);
  auto* title = new QLabel(QString::fromUtf8(look.title), headline);
  title->setObjectName(QStringLiteral("resultTitle"));
  Theme::style(title, TextStyle::headline);
  Theme::setForeground(title, Theme::color(look.color));
  row->addWidget(title, 1);
  card->body()->addWidget(headline);
  auto* message = makeText(qs(record.message), TextStyle::body, false, card);
  message->setObjectName(QStringLiteral("resultMessage"));
  card->body()->addWidget(message);
  card->body()->addWidget(new Field(&model, QStringLiteral("Before"),
                                    qs(record.before.value_or("unknown")), false, true, card));
  card->body()->addWidget(new Field(&model, QStringLiteral("Observed now"),
                                    qs(record.observed.value_or("unknown")), false, true, card));
  card->body()->addWidget(new Field(&model, QStringLiteral("Steps run"),
                                    QString::number(record.stepsCompleted) +
                                        QStringLiteral(" of ") + QString::number(record.stepCount),
                                    false, false, card));
  return card;
}

}  // namespace

std::vector<QString> PlanReviewSheet::commandWords(const QString& line) {
  std::vector<QString> words;
  QString word;
  QChar quote;
  bool escaped = false;
  for (const QChar c : line) {
    if (escaped) {
      word += c;
      escaped = false;
      continue;
    }
    if (c == QLatin1Char('\\') && quote != QLatin1Char('\'')) {
      word += c;
      escaped = true;
      continue;
    }
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      word += c;
      continue;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      quote = c;
      word += c;
      continue;
    }
    if (c == QLatin1Char(' ')) {
      if (!word.isEmpty()) words.push_back(word);
      word.clear();
      continue;
    }
    word += c;
  }
  if (!word.isEmpty()) words.push_back(word);
  return words;
}

QString PlanReviewSheet::wrapCommand(const QString& preview, const QFontMetrics& metrics,
                                     int width) {
  // Arguments are packed greedily and a line breaks only between two of them. Only an argument
  // wider than a whole line is broken inside, after a "/" where it can be, so a long path
  // stays readable instead of cut off.
  QStringList out;
  auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
  for (const QString& line : preview.split(QLatin1Char('\n'))) {
    QString current;
    for (QString word : commandWords(line)) {
      const QString joined = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
      // A word that starts a line is placed even when it is too wide, and the loop below then
      // breaks it.
      if (fits(joined) || current.isEmpty()) {
        current = joined;
      } else {
        out << current;
        current = word;
      }
      // The loop runs only for a lone word, possibly holding quoted spaces. Each piece keeps at
      // least one character, so every pass makes progress. Breaking after a "/" is used only when
      // no space lies after it. With room for 20 characters, "/usr/local/lib/python3/site" first
      // fits at "/usr/local/lib/pytho", backs up to just after the slash at index 14, and gives
      // "/usr/local/lib/" then "python3/site".
      while (!fits(current) && current.size() > 1) {
        qsizetype cut = current.size() - 1;
        while (cut > 1 && !fits(current.left(cut))) --cut;
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'), cut - 1);
        if (slash > 0 && current.lastIndexOf(QLatin1Char(' '), cut - 1) < slash) cut = slash + 1;
        out << current.left(cut);
        current = current.mid(cut);
      }
    }
    // The last line is pushed even when empty, so a blank input line stays blank.
    out << current;
  }
  return out.join(QLatin1Char('\n'));
}

namespace {

// A command preview that wraps only between arguments: the text is broken anew for each width.
class CommandText final : public QLabel {
 public:
  // preview_ keeps the unwrapped text; the label shows a wrapped copy made for its current width.
  CommandText(const QString& preview, QWidget* parent) : QLabel(parent), preview_(preview) {
    setObjectName(QStringLiteral("commandText"));
    setTextFormat(Qt::PlainText);
    setFont(Theme::font(TextStyle::monospaced));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAccessibleName(QStringLiteral("Equivalent command"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Until the first resize, the label shows the unwrapped preview.
    QLabel::setText(preview_);
  }
  [[nodiscard]] QString preview() const { return preview_; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  // The height is the wrapped line count times the line spacing, plus the margins. Three lines at
  // 16 pixels with no margins give 48.
  [[nodiscard]] int heightForWidth(int width) const override {
    const QString wrapped = PlanReviewSheet::wrapCommand(preview_, fontMetrics(), width);
    return static_cast<int>(wrapped.count(QLatin1Char('\n')) + 1) * fontMetrics().lineSpacing() +
           contentsMargins().top() + contentsMargins().bottom();
  }
  // The label may shrink to eight average characters on one line; the wrapping then gives it the
  // height it needs.
  [[nodiscard]] QSize minimumSizeHint() const override {
    return {fontMetrics().averageCharWidth() * 8, fontMetrics().lineSpacing()};
  }
  // The preferred width is the whole text's width capped at 420 pixels, with the height for that
  // width.
  [[nodiscard]] QSize sizeHint() const override {
    const QSize whole = QLabel::sizeHint();
    return {std::min(whole.width(), 420), heightForWidth(std::min(whole.width(), 420))};
  }

 protected:
  // The text is rewrapped on each resize and set only when it changed, which avoids needless
  // relayouts.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const QString wrapped = PlanReviewSheet::wrapCommand(preview_, fontMetrics(), width());
    if (wrapped != text()) QLabel::setText(wrapped);
  }

 private:
  QString preview_;
};

}  // namespace

// The planChanged status is checked before canRetry, so a changed plan always offers a review of
// the new one. Without a planner, the caption is empty and updateButtons hides the button.
QString PlanReviewSheet::replanCaption(const OperationRecord& record, bool hasPlanner) {
  if (!hasPlanner) return {};
  if (record.status == OperationRecord::Status::planChanged) {
    return QStringLiteral("Review updated plan");
  }
  if (record.canRetry()) return QStringLiteral("Prepare a retry");
  return {};
}

PlanReviewSheet::PlanReviewSheet(AppModel& model, std::shared_ptr<PlanReview> review,
                                 QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("planReviewSheet"));
  // The sheet blocks only its parent window, not the whole application.
  setWindowModality(Qt::WindowModal);
  setMinimumSize(620, 480);
  resize(680, 600);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new ContentScroll(this);
  scroll->setObjectName(QStringLiteral("reviewScroll"));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_ = scroll;
  // The following is wired before any content exists, so the first run's output is already
  // tracked.
  followOutput(scroll->verticalScrollBar());
  auto* inner = new QWidget(scroll);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(14);
  column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(inner);
  outer->addWidget(scroll, 1);
  outer->addWidget(makeDivider(this));

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(14, 14, 14, 14);
  runningRow_ = new QWidget(this);
  auto* running = new QHBoxLayout(runningRow_);
  running->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new QProgressBar(runningRow_);
  spinner->setRange(0, 0);
  spinner->setFixedWidth(60);
  spinner->setTextVisible(false);
  spinner->setAccessibleName(QStringLiteral("Running"));
  running->addWidget(spinner);
  running->addWidget(makeText(QStringLiteral("Running…"), TextStyle::body, true, runningRow_));
  bar->addWidget(runningRow_);
  bar->addStretch(1);

  auto makeButton = [&](const QString& text, const char* name, bool prominent = false) {
    QPushButton* button = prominent ? new ProminentButton(text, this) : new QPushButton(text, this);
    button->setObjectName(QString::fromUtf8(name));
    // With autoDefault off, a focused button does not become the Return target; keyPressEvent
    // decides what Return does.
    button->setAutoDefault(false);
    bar->addWidget(button);
    return button;
  };
  cancel_ = makeButton(QStringLiteral("Cancel"), "reviewCancel");
  // The sheet's main action, drawn as the batch sheet draws its confirm button.
  confirm_ = makeButton(QStringLiteral("Confirm and run"), "reviewConfirm", true);
  stop_ = makeButton(QStringLiteral("Stop"), "reviewStop");
  replan_ = makeButton(QString(), "reviewReplan");
  done_ = makeButton(QStringLiteral("Done"), "reviewDone");
  outer->addLayout(bar);

  connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(confirm_, &QPushButton::clicked, this, [this] { confirmIfReviewing(); });
  connect(stop_, &QPushButton::clicked, this, [this] {
    // Stop only asks the model to cancel; the sheet changes when the phase signal comes back.
    if (review_) model_.cancel(review_);
  });
  connect(replan_, &QPushButton::clicked, this, [this] {
    // The button does nothing while a regeneration is already running, and the result of
    // regenerate is not used.
    if (review_ && !review_->isRegenerating()) (void)model_.regenerate(review_);
  });
  connect(done_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

  // The review is set last, because rebuild and updateButtons need every button and the column
  // made above.
  setReview(std::move(review));
}

void PlanReviewSheet::setReview(std::shared_ptr<PlanReview> review) {
  // The old review's connections are cut first, so its signals can no longer rebuild the sheet.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  review_ = std::move(review);
  if (review_) {
    setWindowTitle(qs(review_->plan().title));
    // The scrolling column takes the focus (the keys scroll it): it reads as the plan.
    scroll_->setAccessibleName(windowTitle());
    connections_ << connect(review_.get(), &PlanReview::planChanged, this, [this] { rebuild(); })
                 << connect(review_.get(), &PlanReview::phaseChanged, this, [this] { rebuild(); })
                 << connect(review_.get(), &PlanReview::outputChanged, this,
                            [this] { updateOutput(); })
                 << connect(review_.get(), &PlanReview::isRegeneratingChanged, this,
                            [this] { updateButtons(); });
  }
  // The sheet is rebuilt for a null review too, which empties the column and leaves only the Done
  // state.
  rebuild();
}

void PlanReviewSheet::followOutput(QScrollBar* bar) {
  // While following, every growth of the content keeps the last line in view; a move of the
  // user's away from the end stops that, and a move back to the end takes it up again.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (!following_) return;
    // Blocking the bar's signals keeps this programmatic move from reaching the valueChanged
    // handler.
    const QSignalBlocker block(bar);
    bar->setValue(maximum);
  });
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    // Only during a run does the user's scrolling change following_; rebuild sets it anew on each
    // phase change.
    if (!isRunning()) return;
    following_ = value >= bar->maximum();
  });
}

bool PlanReviewSheet::isRunning() const {
  return review_ && review_->phase().kind == PlanReview::Phase::Kind::running;
}

void PlanReviewSheet::confirmIfReviewing() {
  if (review_ && review_->phase().kind == PlanReview::Phase::Kind::review) model_.confirm(review_);
}

void PlanReviewSheet::rebuild() {
  // The output widgets went away with the column, so their pointers are reset. Without that,
  // updateOutput would touch deleted widgets when the review is null.
  clearLayout(column_);
  outputCard_ = nullptr;
  output_ = nullptr;
  if (!review_) {
    updateButtons();
    return;
  }
  const OperationPlan& plan = review_->plan();
  QWidget* host = column_->parentWidget();

  auto* title = new WrappingLabel(qs(plan.title), host);
  title->setObjectName(QStringLiteral("reviewTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setAccessibleName(qs(plan.title));
  Theme::style(title, TextStyle::title2);
  column_->addWidget(title);

  // The result card appears only for a finished phase that carries a record, at the top under the
  // title.
  if (review_->phase().kind == PlanReview::Phase::Kind::finished && review_->phase().record) {
    column_->addWidget(resultCard(model_, *review_->phase().record, host));
  }

  auto* run = new Card(QStringLiteral("What will run"), host);
  run->setObjectName(QStringLiteral("whatWillRun"));
  run->body()->addWidget(
      new Field(&model_, QStringLiteral("Manager"), qs(plan.managerName), false, false, run));
  run->body()->addWidget(
      new Field(&model_, QStringLiteral("Scope"), qs(plan.scope), false, false, run));
  run->body()->addWidget(
      new Field(&model_, QStringLiteral("Target"), qs(plan.target), false, true, run));
  run->body()->addWidget(equivalentCommand(qs(plan.commandPreview()), run));
  for (const auto& step : plan.steps) {
    const std::string& note = step.note();
    // Steps without a note add no line.
    if (note.empty()) continue;
    auto* line = makeText(qs(note), TextStyle::callout, true, run);
    line->setObjectName(QStringLiteral("stepNote"));
    run->body()->addWidget(line);
  }
  if (plan.requiresNetwork) {
    QWidget* network =
        makeSymbolLabel("network", QStringLiteral("Needs a network connection to download."),
                        std::nullopt, TextStyle::callout, run);
    network->setObjectName(QStringLiteral("needsNetwork"));
    run->body()->addWidget(network);
  }
  column_->addWidget(run);

  auto* effects = new Card(QStringLiteral("Known effects"), host);
  effects->setObjectName(QStringLiteral("knownEffects"));
  effects->body()->addWidget(
      new Bullets(plan.effects, "circle.fill", StateColor::secondary, effects));
  column_->addWidget(effects);

  if (!plan.warnings.empty()) {
    auto* warnings = new Card(QStringLiteral("Check before confirming"), host);
    warnings->setObjectName(QStringLiteral("checkBeforeConfirming"));
    warnings->body()->addWidget(
        new Bullets(plan.warnings, "exclamationmark.triangle.fill", StateColor::orange, warnings));
    column_->addWidget(warnings);
  }

  auto* state = new Card(QStringLiteral("State at review time"), host);
  state->setObjectName(QStringLiteral("stateAtReview"));
  for (const auto& [key, value] : plan.fingerprint) {  // a std::map: keys ascending
    // Each fingerprint key becomes a label through capitalizedWords. For example, "last checked"
    // is shown as "Last Checked".
    state->body()->addWidget(
        new Field(&model_, capitalizedWords(key), qs(value), false, true, state));
  }
  state->body()->addWidget(makeText(
      QStringLiteral("This is checked again right before running. If anything differs, nothing "
                     "runs and you review the new plan."),
      TextStyle::callout, true, state));
  column_->addWidget(state);

  outputCard_ = new Card(QStringLiteral("Output"), host);
  outputCard_->setObjectName(QStringLiteral("outputCard"));
  output_ = makeText(QString(), TextStyle::monospacedCaption, false, outputCard_);
  output_->setObjectName(QStringLiteral("outputText"));
  outputCard_->body()->addWidget(output_);
  column_->addWidget(outputCard_);
  updateOutput();
  updateButtons();

  // A run that starts brings its output into view and follows it; a finished run shows its
  // result at the top.
  using Kind = PlanReview::Phase::Kind;
  const Kind kind = review_->phase().kind;
  // The scroll position is reset only when the phase differs from the last one shown. A rebuild
  // for a changed plan within the same phase leaves the bar where it was.
  if (kind != shownPhase_) {
    shownPhase_ = kind;
    following_ = kind == Kind::running;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const QSignalBlocker block(bar);
    bar->setValue(following_ ? bar->maximum() : 0);
  }
}

QWidget* PlanReviewSheet::equivalentCommand(const QString& preview, QWidget* parent) {
  // Laid out as a Field, with a value that keeps each argument whole.
  auto* field = new QWidget(parent);
  field->setObjectName(QStringLiteral("equivalentCommand"));
  auto* row = new QHBoxLayout(field);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* name = new WrappingLabel(QStringLiteral("Equivalent command"), field);
  name->setObjectName(QStringLiteral("fieldLabel"));
  name->setTextFormat(Qt::PlainText);
  name->setFixedWidth(130);
  name->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Theme::style(name, TextStyle::body, true);
  row->addWidget(name, 0, Qt::AlignTop);
  row->addWidget(new CommandText(preview, field), 1, Qt::AlignTop);
  auto* copy = new QToolButton(field);
  copy->setObjectName(QStringLiteral("fieldCopy"));
  copy->setAutoRaise(true);
  copy->setIcon(IconProvider::icon("doc.on.doc"));
  copy->setToolTip(QStringLiteral("Copy equivalent command"));
  copy->setAccessibleName(copy->toolTip());
  // The copy button copies the unwrapped preview captured here, so the copied command holds no
  // line breaks from wrapping.
  connect(copy, &QToolButton::clicked, this, [this, preview] { model_.copy(ss(preview)); });
  row->addWidget(copy, 0, Qt::AlignTop);
  return field;
}

void PlanReviewSheet::updateOutput() {
  if (!outputCard_ || !review_) return;
  const std::string& text = review_->output();
  // Each update replaces the whole output text with the review's full output.
  output_->setText(qs(text));
  // While a run goes on, its output has its place even before the first line arrives.
  outputCard_->setVisible(!text.empty() || isRunning());
}

void PlanReviewSheet::updateButtons() {
  using Kind = PlanReview::Phase::Kind;
  // A null review counts as finished, so only Done shows.
  const Kind kind = review_ ? review_->phase().kind : Kind::finished;
  cancel_->setVisible(kind == Kind::review);
  confirm_->setVisible(kind == Kind::review);
  confirm_->setDefault(kind == Kind::review);
  stop_->setVisible(kind == Kind::running);
  runningRow_->setVisible(kind == Kind::running);
  done_->setVisible(kind == Kind::finished);
  done_->setDefault(kind == Kind::finished);
  QString caption;
  if (kind == Kind::finished && review_ && review_->phase().record) {
    // A caption comes only for a finished phase with a record. An empty caption hides the replan
    // button.
    caption = replanCaption(*review_->phase().record, static_cast<bool>(review_->regenerate()));
  }
  replan_->setText(caption);
  replan_->setVisible(!caption.isEmpty());
  // The enabled state is set even when the button is hidden; it is disabled while a regeneration
  // runs.
  replan_->setEnabled(review_ && !review_->isRegenerating());
}

void PlanReviewSheet::keyPressEvent(QKeyEvent* event) {
  using Kind = PlanReview::Phase::Kind;
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // A Return still held from the control that opened the review repeats into the sheet:
    // only a fresh press confirms.
    if (event->isAutoRepeat()) {
      event->accept();
      return;
    }
    // While running, Return is taken and does nothing.
    const Kind kind = review_ ? review_->phase().kind : Kind::finished;
    if (kind == Kind::review) {
      confirmIfReviewing();
    } else if (kind == Kind::finished) {
      done(QDialog::Accepted);
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape reaches reject()
}

void PlanReviewSheet::reject() {
  // Escape reaches this through QDialog's key handling. The Cancel button calls done directly, and
  // it shows only in the review phase.
  if (isRunning()) {
    // Escape while running stops the run; the sheet stays until the record arrives.
    model_.cancel(review_);
    return;
  }
  QDialog::reject();
}

void PlanReviewSheet::closeEvent(QCloseEvent* event) {
  // The window's close button is refused while a run goes on, so the run stays visible until its
  // record arrives.
  if (isRunning()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace benchloft
