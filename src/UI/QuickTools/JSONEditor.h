#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QTextDocument;
class QMimeData;

namespace benchloft {

class AppModel;

// A text too large to edit in place, with an index of its lines: the number of line breaks
// before each block of kBlock bytes. Counting breaks runs at memory speed (and on several threads
// for a big text), so a text is ready to show almost as soon as it exists; a line is found by
// counting breaks inside its one block.
struct LargeText {
  static constexpr std::size_t kBlock = 16 * 1024;

  std::shared_ptr<const std::string> text;
  std::vector<std::uint64_t> breaksBefore;  // one per block, and the total at the end
  // In bytes: exact once measured (measureLongestLine), until then that of the first lines.
  std::uint64_t longestLine = 0;

  [[nodiscard]] static LargeText index(std::shared_ptr<const std::string> text);
  // The longest line of the whole text, in bytes (one pass over it).
  [[nodiscard]] static std::uint64_t measureLongestLine(std::string_view text);
  [[nodiscard]] std::size_t lineCount() const;
  // The byte offset at which line `number` starts (the text's size past the last line).
  [[nodiscard]] std::uint64_t lineStart(std::size_t number) const;
  // The line that starts at `start`, without its line break (and a carriage return before it).
  [[nodiscard]] std::string_view lineAt(std::uint64_t start) const;
  // Where the line that holds `at` ends: the offset of its line break, or the text's size. The
  // index skips the blocks without a break, so a line of many megabytes is not read through.
  [[nodiscard]] std::uint64_t lineEnd(std::uint64_t at) const;
  [[nodiscard]] std::string_view line(std::size_t number) const {
    return lineAt(lineStart(number));
  }
};

// Shows a LargeText read-only and lays out only the lines on screen, so a document of any size
// scrolls at once. Long lines are cut to what the viewport shows.
class LargeTextView final : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit LargeTextView(QWidget* parent = nullptr);
  void setText(std::shared_ptr<const LargeText> text);
  [[nodiscard]] const LargeText& text() const { return *text_; }
  // The measured longest line of the text shown (it widens the horizontal scroll range).
  void setLongestLine(std::uint64_t bytes);
  // The first line drawn at the top.
  [[nodiscard]] std::size_t firstVisibleLine() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateMetrics();
  void updateScrollBars();

  std::shared_ptr<const LargeText> text_;
  int lineHeight_ = 16;
  int charWidth_ = 8;
};

// The editor of the JSON card. Up to kEditableLines lines and kEditableBytes, with no line over
// kEditableLineBytes, it is a plain text editor; a larger text is shown read-only by a
// LargeTextView: past that size every keystroke (and taking the text for a check) would hold the
// window beyond a frame, and the platform's editor needs seconds and gigabytes to lay out a
// document of millions of lines. Texts above kInlineBytes are made ready off the GUI thread
// (prepare()), so the window never stalls on one. That holds for every way text comes in: set
// by the app, pasted (keys, context menu, middle button), dropped or committed by an input
// method. What lands in the editor in place keeps it within the limits, so undo and redo only
// ever go back to texts it held; anything else becomes a new text made ready off the thread.
class JSONEditor final : public QWidget {
  Q_OBJECT
 public:
  using Text = std::shared_ptr<const std::string>;
  static constexpr std::size_t kInlineBytes = 64 * 1024;
  static constexpr std::size_t kEditableBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kEditableLines = 200'000;
  // A key in a line re-lays the whole line out.
  static constexpr std::size_t kEditableLineBytes = 64 * 1024;

  // The text as it stands, cheap to take on the GUI thread: the text held, or the editor's
  // characters (in pieces, shared rather than copied: a paste joins the text around it) that
  // text() joins and turns into UTF-8 on any thread.
  struct Snapshot {
    Text held;
    std::vector<QString> pieces;
    [[nodiscard]] bool isSmall() const;
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] Text text() const;
  };

  // A text made ready for display: an editor document (built on a worker thread and handed to
  // the GUI thread) or the index of a large text.
  struct Prepared {
    struct Document;  // owns a QTextDocument until the editor takes it
    Text text;
    std::shared_ptr<Document> document;
    // Shared, so handing it to the GUI thread copies no line index.
    std::shared_ptr<const LargeText> large;
  };
  // Runs on any thread.
  [[nodiscard]] static Prepared prepare(Text text);
  // The same, always as an editable document whatever its size (for measuring where the limit
  // lies).
  [[nodiscard]] static Prepared prepareEditable(Text text);

  explicit JSONEditor(AppModel& model, QWidget* parent = nullptr);
  ~JSONEditor() override;

  // The text as it stands now, also while a new one is still being made ready.
  [[nodiscard]] Text text() const;
  [[nodiscard]] Snapshot snapshot() const;
  [[nodiscard]] bool isEmpty() const;
  // At most kInlineBytes (counted in characters while it is edited), without copying the text.
  [[nodiscard]] bool isSmall() const;
  // Changes whenever the text changes (set here or typed).
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  // Replaces the text. Small texts are shown at once, larger ones once prepared off the GUI
  // thread; text() is the new text at once.
  void setText(Text text);
  // Replaces the text with characters from the window (the clipboard), turned into UTF-8 and
  // made ready off the GUI thread unless small.
  void setCharacters(QString text);
  // Replaces the text with one prepared off the GUI thread.
  void show(Prepared prepared);
  [[nodiscard]] bool isReadOnlyView() const;
  [[nodiscard]] bool isPreparing() const { return preparing_; }
  [[nodiscard]] QPlainTextEdit* plainEditor() const { return plain_; }
  [[nodiscard]] LargeTextView* largeView() const { return large_; }
  [[nodiscard]] QSize sizeHint() const override { return {480, 420}; }

 signals:
  // Any change of the text: typed, pasted into the editor, or set.
  void textChanged();
  // The user changed the text in the editor.
  void edited();
  // A text that was set is now on screen.
  void displayed();

 private:
  friend class JSONPlainEdit;

  void display(Prepared prepared);
  void showPlain(const std::string& text);
  // Makes `next` ready off the GUI thread and shows it, unless the text changes first. A text
  // the user inserted at `insertedAt` (its second piece) leaves the cursor after it when it is
  // editable.
  void prepareLater(Snapshot next, bool byUser, std::optional<int> insertedAt = std::nullopt);
  // Whether the editor takes text now (not while a text is made ready, nor read-only).
  [[nodiscard]] bool takesInput() const;
  // Whether `inserted` can replace the editor's selection in place: small, and the text stays
  // within the limits. Looks only at the lines it touches (and counts the whole text only when
  // its size is close to the limit).
  [[nodiscard]] bool fitsInPlace(QStringView inserted) const;
  // Replaces the editor's selection with `inserted` by making the whole new text ready off
  // the GUI thread, like a handed-over text.
  void insertLater(const QString& inserted);

  AppModel& model_;
  QStackedLayout* stack_;
  QPlainTextEdit* plain_;
  LargeTextView* large_;
  QLabel* largeNote_;
  Text text_;        // the text shown read-only
  Snapshot coming_;  // the text being made ready
  std::uint64_t generation_ = 0;
  bool preparing_ = false;
  bool settingText_ = false;
};

}  // namespace benchloft
