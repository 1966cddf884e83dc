/*
 * A JSON text area that edits text within the editable limits in a QPlainTextEdit and shows larger
 * text read-only in LargeTextView, which draws only the visible lines from a line-start index.
 * setText puts small text in directly; otherwise it runs prepare on a worker through runForScreen,
 * which either builds a QTextDocument and moves it to the GUI thread or indexes the text, and
 * display then swaps the result in. A generation counter, bumped by every setText, show and user
 * edit, lets a late preparation be dropped. text_ holds the text whenever the editor does not.
 */
#include "UI/JSONEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstring>

#include "UI/ScreenWork.h"
#include "UI/Theme.h"
#include "UI/ViewKit.h"

namespace benchloft {

namespace {

// Counts newline bytes plus one, so empty text is one line and a trailing newline adds an empty
// last line.
std::size_t countLines(std::string_view text) {
  std::size_t lines = 1;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (!found) break;
    ++lines;
    at = static_cast<const char*>(found) + 1;
  }
  return lines;
}

bool fitsTheEditor(std::string_view text) {
  return text.size() <= JSONEditor::kEditableBytes &&
         countLines(text) <= JSONEditor::kEditableLines;
}

const JSONEditor::Text& emptyText() {
  // One shared empty string stands in for every null text, so text_ and LargeText::text are never
  // null.
  static const JSONEditor::Text empty = std::make_shared<const std::string>();
  return empty;
}

}  // namespace

// --- LargeText ---

LargeText LargeText::index(std::shared_ptr<const std::string> text) {
  LargeText large;
  large.text = text ? std::move(text) : emptyText();
  const std::string& bytes = *large.text;
  // Reserves room for one line per 24 bytes to cut down regrowth of the index.
  large.lineStarts.reserve(bytes.size() / 24 + 1);
  large.lineStarts.push_back(0);
  const char* begin = bytes.data();
  const char* at = begin;
  const char* end = begin + bytes.size();
  std::uint64_t start = 0;
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (!found) break;
    const auto offset = static_cast<std::uint64_t>(static_cast<const char*>(found) - begin);
    // Lengths are in bytes and exclude the newline; e.g. "ab", a newline, then "cde" gives starts
    // {0, 3}, and the longest line is 3, from the last line checked after the loop.
    large.longestLine = std::max(large.longestLine, offset - start);
    start = offset + 1;
    large.lineStarts.push_back(start);
    at = static_cast<const char*>(found) + 1;
  }
  large.longestLine = std::max<std::uint64_t>(large.longestLine, bytes.size() - start);
  return large;
}

std::string_view LargeText::line(std::size_t number) const {
  if (!text || number >= lineStarts.size()) return {};
  const std::uint64_t start = lineStarts[number];
  std::uint64_t end = number + 1 < lineStarts.size() ? lineStarts[number + 1] - 1 : text->size();
  if (end > start && (*text)[end - 1] == '\r') --end;
  return std::string_view(*text).substr(start, end - start);
}

// --- LargeTextView ---

LargeTextView::LargeTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setFont(Theme::font(Theme::TextStyle::monospaced));
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  updateMetrics();
  text_ = LargeText::index(nullptr);
}

void LargeTextView::setText(LargeText text) {
  text_ = std::move(text);
  // Back to the top-left before the ranges are recomputed for the new text.
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  updateScrollBars();
  viewport()->update();
}

std::size_t LargeTextView::firstVisibleLine() const {
  // The vertical scroll bar counts lines, not pixels: its value is the index of the top line.
  return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

void LargeTextView::updateMetrics() {
  const QFontMetrics metrics(font());
  // At least one pixel, as both are divisors in updateScrollBars and paintEvent.
  lineHeight_ = std::max(1, metrics.lineSpacing());
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
}

void LargeTextView::updateScrollBars() {
  const int rows = std::max(1, viewport()->height() / lineHeight_);
  const auto lines = static_cast<std::int64_t>(text_.lineCount());
  auto* vertical = verticalScrollBar();
  // Example: 1000 lines in 20 visible rows give a range of 0 to 980, so the last page fills the
  // view.
  vertical->setRange(0, static_cast<int>(std::clamp<std::int64_t>(lines - rows, 0, INT_MAX)));
  vertical->setPageStep(rows);
  vertical->setSingleStep(1);
  // Columns are counted in bytes: exact for the ASCII that formatted JSON mostly is.
  const std::int64_t widest = std::min<std::int64_t>(
      static_cast<std::int64_t>(text_.longestLine) * charWidth_ + 12, INT_MAX / 2);
  // The horizontal bar is in pixels: the longest line's width plus a small margin, capped at half
  // of INT_MAX so the conversion to int cannot overflow.
  auto* horizontal = horizontalScrollBar();
  horizontal->setRange(0,
                       static_cast<int>(std::max<std::int64_t>(0, widest - viewport()->width())));
  horizontal->setPageStep(viewport()->width());
  horizontal->setSingleStep(charWidth_ * 4);
}

void LargeTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

void LargeTextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    updateMetrics();
    updateScrollBars();
  }
}

void LargeTextView::keyPressEvent(QKeyEvent* event) {
  // Start and end of document jump by line index; every other key goes to the scroll area's
  // default handling.
  if (event->matches(QKeySequence::MoveToStartOfDocument)) {
    verticalScrollBar()->setValue(0);
    return;
  }
  if (event->matches(QKeySequence::MoveToEndOfDocument)) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void LargeTextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::Text));
  const QFontMetrics metrics(font());
  const int margin = 4;
  const int left = horizontalScrollBar()->value();
  // Example: with 8-pixel columns scrolled 100 pixels, the first column is (100 - 4) / 8 = 12, and
  // that byte lands at x = 4 + 96 - 100 = 0.
  const auto firstColumn = static_cast<std::uint64_t>(std::max(0, left - margin) / charWidth_);
  const auto columns = static_cast<std::uint64_t>(viewport()->width() / charWidth_ + 2);
  const std::size_t first = firstVisibleLine();
  // One extra row draws a line only partly in view at the bottom.
  const int rows = viewport()->height() / lineHeight_ + 1;
  for (int row = 0; row < rows; ++row) {
    const std::size_t number = first + static_cast<std::size_t>(row);
    if (number >= text_.lineCount()) break;
    const std::string_view line = text_.line(number);
    if (firstColumn >= line.size()) continue;
    // Start on a character boundary and take what can fill the width (up to 4 bytes a column).
    std::size_t from = static_cast<std::size_t>(firstColumn);
    while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
    const std::size_t take = std::min<std::size_t>(line.size() - from, columns * 4);
    QString shown = QString::fromUtf8(line.data() + from, static_cast<qsizetype>(take));
    if (shown.size() > static_cast<qsizetype>(columns))
      shown.truncate(static_cast<qsizetype>(columns));
    // x uses the adjusted byte offset, so skipping continuation bytes moves the drawn text right
    // by that many columns.
    const int x = margin + static_cast<int>(from) * charWidth_ - left;
    const int y = row * lineHeight_ + metrics.ascent();
    painter.drawText(x, y, shown);
  }
}

// --- JSONEditor ---

struct JSONEditor::Prepared::Document {
  QTextDocument* document = nullptr;
  // A document never taken, as when a superseded preparation's result is dropped, is deleted here
  // through the event loop of the thread it now belongs to.
  ~Document() {
    // Made on a worker and handed to the GUI thread: never deleted from another thread.
    if (document) document->deleteLater();
  }
  // Hands the document over so this holder's destructor no longer deletes it.
  QTextDocument* take() { return std::exchange(document, nullptr); }
};

JSONEditor::Prepared JSONEditor::prepare(Text text) {
  Prepared prepared;
  prepared.text = text ? std::move(text) : emptyText();
  // Text beyond kEditableBytes or kEditableLines is only indexed for the read-only view; no
  // document is built.
  if (!fitsTheEditor(*prepared.text)) {
    prepared.large = LargeText::index(prepared.text);
    return prepared;
  }
  auto* document = new QTextDocument;
  document->setDocumentLayout(new QPlainTextDocumentLayout(document));
  document->setDefaultFont(Theme::font(Theme::TextStyle::monospaced));
  // Loading with undo off keeps the load from being an undoable step, and setModified(false) marks
  // the fresh document unchanged.
  document->setUndoRedoEnabled(false);
  document->setPlainText(QString::fromStdString(*prepared.text));
  document->setUndoRedoEnabled(true);
  document->setModified(false);
  // A document built on a worker is moved to the GUI thread, where the editor will use it.
  if (QThread::currentThread() != qApp->thread()) document->moveToThread(qApp->thread());
  prepared.document = std::make_shared<Prepared::Document>();
  prepared.document->document = document;
  return prepared;
}

JSONEditor::JSONEditor(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), text_(emptyText()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* holder = new QWidget(this);
  stack_ = new QStackedLayout(holder);
  plain_ = new QPlainTextEdit(holder);
  plain_->setObjectName(QStringLiteral("jsonText"));
  plain_->setAccessibleName(QStringLiteral("JSON text"));
  plain_->setFont(Theme::font(Theme::TextStyle::monospaced));
  plain_->setLineWrapMode(QPlainTextEdit::NoWrap);
  plain_->setTabChangesFocus(true);
  large_ = new LargeTextView(holder);
  large_->setObjectName(QStringLiteral("jsonLargeText"));
  large_->setAccessibleName(QStringLiteral("JSON text"));
  stack_->addWidget(plain_);
  stack_->addWidget(large_);
  column->addWidget(holder, 1);
  largeNote_ = makeText(
      QStringLiteral("Too large to edit here, so it is shown read-only. Format, Minify, Copy "
                     "and Clear work on the whole text."),
      Theme::TextStyle::caption, true, this);
  largeNote_->setObjectName(QStringLiteral("jsonLargeNote"));
  largeNote_->hide();
  column->addWidget(largeNote_);

  // Programmatic changes run under settingText_ and are ignored; a user edit bumps the generation,
  // so a pending preparation's result is dropped instead of overwriting it.
  connect(plain_, &QPlainTextEdit::textChanged, this, [this] {
    if (settingText_) return;
    ++generation_;
    emit textChanged();
    emit edited();
  });
}

JSONEditor::~JSONEditor() = default;

JSONEditor::Text JSONEditor::text() const {
  // While a text is being prepared or the large view shows, text_ is the text; otherwise the text
  // is rebuilt from the editor's document on each call.
  if (preparing_ || isReadOnlyView()) return text_;
  // The editor's raw text keeps no-break spaces (the plain form turns them into blanks); its
  // paragraph separators are the line breaks.
  QString raw = plain_->document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return std::make_shared<const std::string>(raw.toStdString());
}

bool JSONEditor::isEmpty() const {
  if (preparing_ || isReadOnlyView()) return text_->empty();
  return plain_->document()->isEmpty();
}

bool JSONEditor::isReadOnlyView() const { return stack_->currentWidget() == large_; }

void JSONEditor::showPlain(const std::string& text) {
  settingText_ = true;
  plain_->setPlainText(QString::fromStdString(text));
  settingText_ = false;
  stack_->setCurrentWidget(plain_);
  largeNote_->hide();
}

void JSONEditor::setText(Text text) {
  if (!text) text = emptyText();
  ++generation_;
  text_ = text;
  // Text within kInlineBytes and the line limit goes straight into the editor on this thread, with
  // no preparation.
  if (text->size() <= kInlineBytes && countLines(*text) <= kEditableLines) {
    preparing_ = false;
    showPlain(*text);
    emit textChanged();
    emit displayed();
    return;
  }
  preparing_ = true;
  // What is on screen stays until the new text is ready; it cannot be edited meanwhile.
  plain_->setReadOnly(true);
  // Emitted now because text() already returns the new text_, though the screen still shows the
  // old one.
  emit textChanged();
  // The worker holds its own shared pointer to the immutable string, so the string stays alive
  // whatever the editor does meanwhile.
  runForScreen(
      model_, this, [text](std::stop_token) { return prepare(text); },
      [this, generation = generation_](Prepared prepared) {
        // A later change wins over a text still being prepared.
        if (generation != generation_) return;
        display(std::move(prepared));
      });
}

void JSONEditor::show(Prepared prepared) {
  // Bumping the generation drops any setText preparation still running.
  ++generation_;
  text_ = prepared.text ? prepared.text : emptyText();
  display(std::move(prepared));
  emit textChanged();
}

void JSONEditor::display(Prepared prepared) {
  preparing_ = false;
  plain_->setReadOnly(false);
  if (prepared.large) {
    large_->setText(std::move(*prepared.large));
    stack_->setCurrentWidget(large_);
    largeNote_->show();
    // The editor's old document is not needed while the large view shows.
    settingText_ = true;
    plain_->clear();
    settingText_ = false;
  } else if (prepared.document) {
    // The editor takes the document as its child, so it goes with the editor; the previous
    // document is deleted later, and only if it was parented to the editor.
    QTextDocument* document = prepared.document->take();
    QTextDocument* previous = plain_->document();
    settingText_ = true;
    document->setParent(plain_);
    plain_->setDocument(document);
    settingText_ = false;
    if (previous && previous->parent() == plain_) previous->deleteLater();
    stack_->setCurrentWidget(plain_);
    // Resetting the large view to an empty index lets go of the large text it held.
    large_->setText(LargeText::index(nullptr));
    largeNote_->hide();
  } else {
    // A Prepared holding neither a document nor an index shows text_ in the editor.
    showPlain(*text_);
  }
  emit displayed();
}

}  // namespace benchloft
