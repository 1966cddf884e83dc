#include "UI/QuickTools/JSONEditor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "App/ScreenWork.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

namespace {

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
  if (text.size() > JSONEditor::kEditableBytes) return false;
  std::size_t lines = 1;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const auto* found =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* lineEnd = found ? found : end;
    if (static_cast<std::size_t>(lineEnd - at) > JSONEditor::kEditableLineBytes) return false;
    if (!found) break;
    if (++lines > JSONEditor::kEditableLines) return false;
    at = found + 1;
  }
  return true;
}

const JSONEditor::Text& emptyText() {
  static const JSONEditor::Text empty = std::make_shared<const std::string>();
  return empty;
}

// The UTF-8 bytes of the editor's characters as text() writes them: a paragraph separator is a
// line break, a lone surrogate the replacement character.
std::size_t utf8Bytes(QStringView text) {
  std::size_t bytes = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80 || c == QChar::ParagraphSeparator) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
               QChar::isLowSurrogate(text[i + 1].unicode())) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// How characters about to be inserted lay out as the editor's lines: it breaks lines at \n, \r,
// \r\n and the paragraph separator, and writes each break as one \n.
struct Shape {
  std::size_t bytes = 0;   // all of it, breaks as one byte
  std::size_t breaks = 0;  // line breaks
  std::size_t first = 0;   // bytes before the first break (all of it without one)
  std::size_t last = 0;    // bytes after the last break
  std::size_t inner = 0;   // the longest line between two breaks
};

Shape shapeOf(QStringView text) {
  Shape shape;
  std::size_t line = 0;
  qsizetype start = 0;
  auto endLine = [&](qsizetype end) {
    line = utf8Bytes(text.sliced(start, end - start));
    shape.bytes += line;
    if (shape.breaks == 0) {
      shape.first = line;
    } else {
      shape.inner = std::max(shape.inner, line);
    }
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator) continue;
    endLine(i);
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    ++shape.breaks;
    shape.bytes += 1;
    start = i + 1;
  }
  line = utf8Bytes(text.sliced(start));
  shape.bytes += line;
  if (shape.breaks == 0) {
    shape.first = line;
  } else {
    shape.last = line;
  }
  return shape;
}

}  // namespace

// --- LargeText ---

namespace {

// Line breaks in a range; written so that the compiler counts many bytes per instruction.
std::uint64_t countBreaks(const char* at, std::size_t size) {
  std::uint64_t count = 0;
  while (size > 0) {
    const std::size_t run = std::min<std::size_t>(size, 255);
    unsigned char inRun = 0;
    for (std::size_t i = 0; i < run; ++i) inRun += at[i] == '\n' ? 1 : 0;
    count += inRun;
    at += run;
    size -= run;
  }
  return count;
}

}  // namespace

LargeText LargeText::index(std::shared_ptr<const std::string> text) {
  LargeText large;
  large.text = text ? std::move(text) : emptyText();
  const std::string& bytes = *large.text;
  const std::size_t blocks = (bytes.size() + kBlock - 1) / kBlock;
  std::vector<std::uint64_t> counts(blocks);
  auto count = [&](std::size_t from, std::size_t to) {
    for (std::size_t b = from; b < to; ++b) {
      const std::size_t begin = b * kBlock;
      counts[b] = countBreaks(bytes.data() + begin, std::min(kBlock, bytes.size() - begin));
    }
  };
  // A big text is counted on a few threads: this runs between the formatter and the screen.
  constexpr std::size_t kParallelFrom = 512;  // blocks (8 MB)
  const std::size_t threads =
      blocks < kParallelFrom ? 1
                             : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  {
    std::vector<std::jthread> helpers;
    const std::size_t share = (blocks + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
      helpers.emplace_back(count, std::min(blocks, t * share), std::min(blocks, (t + 1) * share));
    }
    count(0, std::min(blocks, share));
  }
  large.breaksBefore.resize(blocks + 1);
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    large.breaksBefore[b] = total;
    total += counts[b];
  }
  large.breaksBefore[blocks] = total;
  // The lines at the top, measured at once; the whole text is measured after it shows.
  large.longestLine = measureLongestLine(
      std::string_view(bytes).substr(0, std::min<std::size_t>(bytes.size(), 1 << 16)));
  return large;
}

std::uint64_t LargeText::measureLongestLine(std::string_view text) {
  std::uint64_t longest = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start && text[stop - 1] == '\r') --stop;  // part of the break, as lineAt has it
    longest = std::max<std::uint64_t>(longest, stop - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return longest;
}

std::size_t LargeText::lineCount() const {
  return breaksBefore.empty() ? 1 : static_cast<std::size_t>(breaksBefore.back()) + 1;
}

std::uint64_t LargeText::lineStart(std::size_t number) const {
  if (number == 0 || !text) return 0;
  if (number >= lineCount()) return text->size();
  // The block holding break number `number` (counted from 1).
  const auto after = std::upper_bound(breaksBefore.begin(), breaksBefore.end(), number - 1);
  const auto block = static_cast<std::size_t>(after - breaksBefore.begin()) - 1;
  std::uint64_t skip = number - breaksBefore[block];  // breaks to pass inside the block
  const char* begin = text->data();
  const char* at = begin + block * kBlock;
  const char* end = begin + text->size();
  while (at < end) {
    const auto* found =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (!found) break;
    if (--skip == 0) return static_cast<std::uint64_t>(found - begin) + 1;
    at = found + 1;
  }
  return text->size();
}

std::uint64_t LargeText::lineEnd(std::uint64_t at) const {
  if (!text || at >= text->size()) return text ? text->size() : 0;
  const char* begin = text->data();
  const std::size_t size = text->size();
  auto search = [&](std::size_t from, std::size_t to) -> std::optional<std::uint64_t> {
    const void* found = std::memchr(begin + from, '\n', to - from);
    if (!found) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<const char*>(found) - begin);
  };
  std::size_t block = static_cast<std::size_t>(at / kBlock);
  if (auto found = search(static_cast<std::size_t>(at), std::min(size, (block + 1) * kBlock)))
    return *found;
  if (breaksBefore.size() < 2) return size;
  // The first later block that holds a break: the first whose count of breaks after it grows.
  const std::uint64_t seen = breaksBefore[std::min(block + 1, breaksBefore.size() - 1)];
  const auto next = std::upper_bound(breaksBefore.begin() + static_cast<std::ptrdiff_t>(block + 1),
                                     breaksBefore.end(), seen);
  if (next == breaksBefore.end()) return size;
  block = static_cast<std::size_t>(next - breaksBefore.begin()) - 1;
  const std::size_t from = block * kBlock;
  return search(from, std::min(size, from + kBlock)).value_or(size);
}

std::string_view LargeText::lineAt(std::uint64_t start) const {
  if (!text || start >= text->size()) return {};
  std::string_view line =
      std::string_view(*text).substr(start, static_cast<std::size_t>(lineEnd(start) - start));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// --- LargeTextView ---

LargeTextView::LargeTextView(QWidget* parent)
    : QAbstractScrollArea(parent),
      text_(std::make_shared<const LargeText>(LargeText::index(nullptr))) {
  setFocusPolicy(Qt::StrongFocus);
  setFont(Theme::font(Theme::TextStyle::monospaced));
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  updateMetrics();
}

void LargeTextView::setText(std::shared_ptr<const LargeText> text) {
  text_ = text ? std::move(text) : std::make_shared<const LargeText>(LargeText::index(nullptr));
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  updateScrollBars();
  viewport()->update();
}

std::size_t LargeTextView::firstVisibleLine() const {
  return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

void LargeTextView::updateMetrics() {
  const QFontMetrics metrics(font());
  lineHeight_ = std::max(1, metrics.lineSpacing());
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
}

void LargeTextView::updateScrollBars() {
  const int rows = std::max(1, viewport()->height() / lineHeight_);
  const auto lines = static_cast<std::int64_t>(text_->lineCount());
  auto* vertical = verticalScrollBar();
  vertical->setRange(0, static_cast<int>(std::clamp<std::int64_t>(lines - rows, 0, INT_MAX)));
  vertical->setPageStep(rows);
  vertical->setSingleStep(1);
  // Columns are counted in bytes: exact for the ASCII that formatted JSON mostly is.
  const std::int64_t widest = std::min<std::int64_t>(
      static_cast<std::int64_t>(text_->longestLine) * charWidth_ + 12, INT_MAX / 2);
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
  const auto firstColumn = static_cast<std::uint64_t>(std::max(0, left - margin) / charWidth_);
  const auto columns = static_cast<std::uint64_t>(viewport()->width() / charWidth_ + 2);
  const std::size_t first = firstVisibleLine();
  const int rows = viewport()->height() / lineHeight_ + 1;
  std::uint64_t start = text_->lineStart(first);
  for (int row = 0; row < rows; ++row) {
    if (first + static_cast<std::size_t>(row) >= text_->lineCount()) break;
    const std::string_view line = text_->lineAt(start);
    // The next line starts after this one's break (a carriage return is part of the break).
    start = std::min<std::uint64_t>(text_->lineEnd(start) + 1, text_->text->size());
    if (firstColumn >= line.size()) continue;
    // Start on a character boundary and take what can fill the width (up to 4 bytes a column).
    std::size_t from = static_cast<std::size_t>(firstColumn);
    while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
    const std::size_t take = std::min<std::size_t>(line.size() - from, columns * 4);
    QString shown = QString::fromUtf8(line.data() + from, static_cast<qsizetype>(take));
    if (shown.size() > static_cast<qsizetype>(columns)) {
      shown.truncate(static_cast<qsizetype>(columns));
    }
    const int x = margin + static_cast<int>(from) * charWidth_ - left;
    const int y = row * lineHeight_ + metrics.ascent();
    painter.drawText(x, y, shown);
  }
}

void LargeTextView::setLongestLine(std::uint64_t bytes) {
  if (bytes == text_->longestLine) return;
  auto widened = std::make_shared<LargeText>(*text_);
  widened->longestLine = bytes;
  const int top = verticalScrollBar()->value();
  const int left = horizontalScrollBar()->value();
  text_ = std::move(widened);
  updateScrollBars();
  verticalScrollBar()->setValue(top);
  horizontalScrollBar()->setValue(left);
  viewport()->update();
}

// --- JSONEditor ---

struct JSONEditor::Prepared::Document {
  QTextDocument* document = nullptr;
  ~Document() {
    // Made on a worker and handed to the GUI thread: never deleted from another thread.
    if (document) document->deleteLater();
  }
  QTextDocument* take() { return std::exchange(document, nullptr); }
};

JSONEditor::Prepared JSONEditor::prepare(Text text) {
  if (text && !fitsTheEditor(*text)) {
    Prepared prepared;
    prepared.text = std::move(text);
    prepared.large = std::make_shared<const LargeText>(LargeText::index(prepared.text));
    return prepared;
  }
  return prepareEditable(std::move(text));
}

JSONEditor::Prepared JSONEditor::prepareEditable(Text text) {
  Prepared prepared;
  prepared.text = text ? std::move(text) : emptyText();
  auto* document = new QTextDocument;
  document->setDocumentLayout(new QPlainTextDocumentLayout(document));
  document->setDefaultFont(Theme::font(Theme::TextStyle::monospaced));
  document->setUndoRedoEnabled(false);
  document->setPlainText(QString::fromStdString(*prepared.text));
  document->setUndoRedoEnabled(true);
  document->setModified(false);
  if (QThread::currentThread() != qApp->thread()) document->moveToThread(qApp->thread());
  prepared.document = std::make_shared<Prepared::Document>();
  prepared.document->document = document;
  return prepared;
}

// The editor's own text field. Everything that inserts text other than a typed key passes
// through insertFromMimeData (paste by key, context menu or middle button, and drops) or
// inputMethodEvent; what would break the editor's limits, or is too large to insert at once,
// goes the way of a handed-over text instead.
class JSONPlainEdit final : public QPlainTextEdit {
 public:
  JSONPlainEdit(JSONEditor& editor, QWidget* parent) : QPlainTextEdit(parent), editor_(editor) {}

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    // Only the format is asked: reading a large drag's text at every move would stall.
    return editor_.takesInput() && source && source->hasText();
  }

  void insertFromMimeData(const QMimeData* source) override {
    if (!editor_.takesInput() || !source || !source->hasText()) return;
    // Shared with the clipboard, not copied.
    const QString inserted = source->text();
    if (editor_.fitsInPlace(inserted)) {
      QPlainTextEdit::insertFromMimeData(source);
      return;
    }
    editor_.insertLater(inserted);
  }

  void inputMethodEvent(QInputMethodEvent* event) override {
    const QString commit = event->commitString();
    if (commit.isEmpty() || !editor_.takesInput() || editor_.fitsInPlace(commit)) {
      QPlainTextEdit::inputMethodEvent(event);
      return;
    }
    // The composition goes on as it was; only the committed text takes the long way.
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&rest);
    editor_.insertLater(commit);
    event->accept();
  }

 private:
  JSONEditor& editor_;
};

JSONEditor::JSONEditor(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), text_(emptyText()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* holder = new QWidget(this);
  stack_ = new QStackedLayout(holder);
  plain_ = new JSONPlainEdit(*this, holder);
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
      QStringLiteral("Shown read-only: it is larger than %1 MB or %2 lines, or has a line longer "
                     "than %3 KB, and editing a text that large here would pause the window at "
                     "every key. Format, Minify, Copy and Clear work on the whole text.")
          .arg(kEditableBytes / (1024 * 1024))
          .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(kEditableLines)))
          .arg(kEditableLineBytes / 1024),
      Theme::TextStyle::caption, true, this);
  largeNote_->setObjectName(QStringLiteral("jsonLargeNote"));
  largeNote_->hide();
  column->addWidget(largeNote_);

  connect(plain_, &QPlainTextEdit::textChanged, this, [this] {
    // While a text is made ready the editor is read-only: what it reports then is no edit (a
    // drop ends its edit block, unchanged, after handing its text over).
    if (settingText_ || preparing_) return;
    ++generation_;
    emit textChanged();
    emit edited();
  });
}

JSONEditor::~JSONEditor() = default;

JSONEditor::Text JSONEditor::text() const { return snapshot().text(); }

JSONEditor::Snapshot JSONEditor::snapshot() const {
  if (preparing_) return coming_;
  if (isReadOnlyView()) return {text_, {}};
  // The editor's raw text keeps no-break spaces (the plain form turns them into blanks).
  return {nullptr, {plain_->document()->toRawText()}};
}

bool JSONEditor::Snapshot::isSmall() const {
  if (held) return held->size() <= kInlineBytes;
  std::size_t size = 0;
  for (const QString& piece : pieces) size += static_cast<std::size_t>(piece.size());
  return size <= kInlineBytes;
}

bool JSONEditor::Snapshot::isEmpty() const {
  if (held) return held->empty();
  return std::all_of(pieces.begin(), pieces.end(), [](const QString& p) { return p.isEmpty(); });
}

JSONEditor::Text JSONEditor::Snapshot::text() const {
  if (held) return held;
  std::size_t bytes = 0;
  for (const QString& piece : pieces) bytes += utf8Bytes(piece);
  auto out = std::make_shared<std::string>();
  // Written straight into the result: a pasted text can be tens of megabytes, and the
  // document's paragraph separators are the line breaks. Pieces end at cursor places and
  // separators, never inside a surrogate pair, so each is encoded on its own (a lone surrogate
  // becomes the replacement character where it stands).
  out->resize_and_overwrite(bytes, [&](char* buffer, std::size_t) {
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* at = buffer;
    for (const QString& piece : pieces) {
      const QStringView view(piece);
      qsizetype start = 0;
      for (qsizetype i = view.indexOf(QChar::ParagraphSeparator); i >= 0;
           i = view.indexOf(QChar::ParagraphSeparator, start)) {
        at = encoder.appendToBuffer(at, view.sliced(start, i - start));
        *at++ = '\n';
        start = i + 1;
      }
      at = encoder.appendToBuffer(at, view.sliced(start));
    }
    return static_cast<std::size_t>(at - buffer);
  });
  return out;
}

bool JSONEditor::isEmpty() const {
  if (preparing_) return coming_.isEmpty();
  if (isReadOnlyView()) return text_->empty();
  return plain_->document()->isEmpty();
}

bool JSONEditor::isSmall() const {
  if (preparing_) return coming_.isSmall();
  if (isReadOnlyView()) return text_->size() <= kInlineBytes;
  return static_cast<std::size_t>(plain_->document()->characterCount()) <= kInlineBytes;
}

bool JSONEditor::isReadOnlyView() const { return stack_->currentWidget() == large_; }

bool JSONEditor::takesInput() const {
  return !preparing_ && !isReadOnlyView() && !plain_->isReadOnly();
}

bool JSONEditor::fitsInPlace(QStringView inserted) const {
  // Inserting more than this at once lays out enough lines to be felt.
  if (static_cast<std::size_t>(inserted.size()) > kInlineBytes) return false;
  const QTextDocument* document = plain_->document();
  const QTextCursor cursor = plain_->textCursor();
  const int start = cursor.selectionStart();
  const int end = cursor.selectionEnd();
  const QTextBlock first = document->findBlock(start);
  const QTextBlock last = document->findBlock(end);
  if (!first.isValid() || !last.isValid()) return false;
  const Shape shape = shapeOf(inserted);

  const auto lines = static_cast<std::size_t>(document->blockCount()) -
                     static_cast<std::size_t>(last.blockNumber() - first.blockNumber()) +
                     shape.breaks;
  if (lines > kEditableLines) return false;

  // The lines the insertion joins: what stays of the first and last line touched.
  const std::size_t before = utf8Bytes(QStringView(first.text()).first(start - first.position()));
  const std::size_t after = utf8Bytes(QStringView(last.text()).sliced(end - last.position()));
  if (shape.breaks == 0) {
    if (before + shape.first + after > kEditableLineBytes) return false;
  } else if (before + shape.first > kEditableLineBytes || shape.inner > kEditableLineBytes ||
             shape.last + after > kEditableLineBytes) {
    return false;
  }

  // The whole size: a character of the editor is one to three bytes (two for half a pair), so
  // the text is only counted when the bounds leave it open.
  const auto kept = static_cast<std::size_t>(document->characterCount() - 1 - (end - start));
  if (kept * 3 + shape.bytes <= kEditableBytes) return true;
  if (kept + shape.bytes > kEditableBytes) return false;
  const QString raw = document->toRawText();
  const QStringView all(raw);
  const std::size_t keptBytes = utf8Bytes(all.first(start)) + utf8Bytes(all.sliced(end));
  return keptBytes + shape.bytes <= kEditableBytes;
}

void JSONEditor::insertLater(const QString& inserted) {
  const QTextCursor cursor = plain_->textCursor();
  const int start = cursor.selectionStart();
  const int end = cursor.selectionEnd();
  // The text around the selection, and the inserted text, are joined on the worker.
  const QString raw = plain_->document()->toRawText();
  Snapshot next{nullptr, {raw.first(start), inserted, raw.sliced(end)}};
  ++generation_;
  prepareLater(std::move(next), true, start);
}

void JSONEditor::showPlain(const std::string& text) {
  settingText_ = true;
  plain_->setPlainText(QString::fromStdString(text));
  settingText_ = false;
  stack_->setCurrentWidget(plain_);
  // A large text shown before is let go now (Clear), not kept until the next one.
  large_->setText(nullptr);
  largeNote_->hide();
}

void JSONEditor::setText(Text text) {
  if (!text) text = emptyText();
  ++generation_;
  if (text->size() <= kInlineBytes && countLines(*text) <= kEditableLines) {
    preparing_ = false;
    coming_ = {};
    text_ = text;
    showPlain(*text);
    emit textChanged();
    emit displayed();
    return;
  }
  prepareLater({std::move(text), {}}, false);
}

void JSONEditor::setCharacters(QString text) {
  if (static_cast<std::size_t>(text.size()) <= kInlineBytes) {
    setText(Snapshot{nullptr, {std::move(text)}}.text());
    return;
  }
  ++generation_;
  prepareLater({nullptr, {std::move(text)}}, false);
}

void JSONEditor::prepareLater(Snapshot next, bool byUser, std::optional<int> insertedAt) {
  preparing_ = true;
  coming_ = std::move(next);
  // What is on screen stays until the new text is ready; it cannot be edited meanwhile.
  plain_->setReadOnly(true);
  emit textChanged();
  if (byUser) emit edited();
  struct Ready {
    Prepared prepared;
    std::optional<int> cursor;
  };
  runForScreen(
      model_, this,
      [next = coming_, insertedAt](std::stop_token) {
        Ready ready{prepare(next.text()), std::nullopt};
        if (insertedAt && next.pieces.size() > 1) {
          // After the inserted text, where an insertion in place leaves the cursor (a \r\n is
          // one break in the editor).
          const QString& inserted = next.pieces[1];
          ready.cursor = *insertedAt +
                         static_cast<int>(inserted.size() - inserted.count(QStringLiteral("\r\n")));
        }
        return ready;
      },
      [this, generation = generation_](Ready ready) {
        // A later change wins over a text still being prepared.
        if (generation != generation_) return;
        text_ = ready.prepared.text ? ready.prepared.text : emptyText();
        coming_ = {};
        display(std::move(ready.prepared));
        if (ready.cursor && !isReadOnlyView()) {
          QTextCursor at(plain_->document());
          at.setPosition(std::clamp(*ready.cursor, 0, plain_->document()->characterCount() - 1));
          plain_->setTextCursor(at);
          plain_->ensureCursorVisible();
        }
      });
}

void JSONEditor::show(Prepared prepared) {
  ++generation_;
  text_ = prepared.text ? prepared.text : emptyText();
  coming_ = {};
  display(std::move(prepared));
  emit textChanged();
}

void JSONEditor::display(Prepared prepared) {
  preparing_ = false;
  plain_->setReadOnly(false);
  Text measure;
  if (prepared.large) {
    measure = prepared.large->text;
    large_->setText(std::move(prepared.large));
    stack_->setCurrentWidget(large_);
    largeNote_->show();
    // The editor's old document is not needed while the large view shows.
    settingText_ = true;
    plain_->clear();
    settingText_ = false;
  } else if (prepared.document) {
    QTextDocument* document = prepared.document->take();
    // The editor deletes the document it made itself when another is set; only one we set
    // earlier (ours, a child of the editor) is left for us to delete. Ask before, look after.
    QPointer<QTextDocument> previous = plain_->document();
    const bool ours = previous && previous->parent() == plain_;
    settingText_ = true;
    document->setParent(plain_);
    plain_->setDocument(document);
    settingText_ = false;
    if (ours && previous) previous->deleteLater();
    stack_->setCurrentWidget(plain_);
    large_->setText(nullptr);
    largeNote_->hide();
  } else {
    showPlain(*text_);
  }
  emit displayed();
  if (measure) {
    // The longest line (the horizontal scroll range) is measured once the text shows.
    runForScreen(
        model_, this,
        [measure](std::stop_token) { return LargeText::measureLongestLine(*measure); },
        [this, measure](std::uint64_t longest) {
          if (large_->text().text == measure) large_->setLongestLine(longest);
        });
  }
}

}  // namespace benchloft
