// Text coming into the JSON editor by every road (a paste by key or from the context menu, a
// drop, an input method's commit, the card's Paste button) keeps to the editor's limits: a text
// beyond them is shown read-only, and large text is made ready off the window thread like a
// handed-over document. Also: a text handed over while a large Format runs is formatted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "QuickTools/LocalTools.h"
#include "UI/QuickTools/JSONEditor.h"
#include "support/app/QuickToolsSupport.h"

namespace benchloft::testing {
namespace {

// The Quick Tools page on its JSON tab, in a window that is not shown (nothing scans).
struct EditorHarness {
  WindowHarness w{true, false};
  QuickToolsView* page = openQuickTools(w, "json");
  JSONEditor* editor = page->jsonEditor();
  QPlainTextEdit* plain = editor->plainEditor();

  bool ready() {
    return waitUntil([&] { return !editor->isPreparing() && !page->isFormatting(); }, kSlow);
  }
  // Puts `text` in the editor, shown, with the cursor at its start.
  void start(const std::string& text) {
    editor->setText(std::make_shared<const std::string>(text));
    ASSERT_TRUE(ready());
    ASSERT_FALSE(editor->isReadOnlyView());
    plain->moveCursor(QTextCursor::Start);
  }
};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

enum class Way { keys, menu, drop, inputMethod, button };

const char* name(Way way) {
  switch (way) {
    case Way::keys:
      return "Ctrl+V";
    case Way::menu:
      return "context menu Paste";
    case Way::drop:
      return "drop";
    case Way::inputMethod:
      return "input method";
    case Way::button:
      return "Paste button";
  }
  return "";
}

// Puts `text` into the editor by `way`: at the cursor (the start), or, for the card's Paste
// button, in place of the whole text.
void enter(EditorHarness& h, Way way, const QString& text) {
  switch (way) {
    case Way::keys:
      QApplication::clipboard()->setText(text);
      QTest::keyClick(h.plain, Qt::Key_V, Qt::ControlModifier);
      break;
    case Way::menu: {
      QApplication::clipboard()->setText(text);
      std::unique_ptr<QMenu> menu(h.plain->createStandardContextMenu());
      QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
      ASSERT_NE(paste, nullptr);
      ASSERT_TRUE(paste->isEnabled());
      paste->trigger();
      break;
    }
    case Way::drop: {
      QMimeData data;
      data.setText(text);
      // Dragged in and dropped at the top left corner: the start of the text.
      QWidget* viewport = h.plain->viewport();
      QDragEnterEvent enter(QPoint(0, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &enter);
      ASSERT_TRUE(enter.isAccepted());
      QDragMoveEvent move(QPoint(0, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
      QDropEvent drop(QPointF(0, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &drop);
      ASSERT_TRUE(drop.isAccepted());
      break;
    }
    case Way::inputMethod: {
      QInputMethodEvent commit;
      commit.setCommitString(text);
      QApplication::sendEvent(h.plain, &commit);
      break;
    }
    case Way::button:
      QApplication::clipboard()->setText(text);
      click(h.page, "pasteJSON");
      break;
  }
}

struct LimitCase {
  std::string name;
  std::string before;  // the editor's text
  std::string text;    // what comes in, at its start
  bool editable;       // the editor's text afterwards
};

constexpr std::size_t kBytes = JSONEditor::kEditableBytes;
constexpr std::size_t kLines = JSONEditor::kEditableLines;
constexpr std::size_t kLine = JSONEditor::kEditableLineBytes;

// Each limit, reached and passed by what comes in.
std::vector<LimitCase> limitCases() {
  // 64-byte lines up to exactly the size limit.
  const std::string atSize = repeated(std::string(63, 'a') + "\n", kBytes / 64);
  return {
      {"small", "[1]", "{\"a\": 2}", true},
      {"size at the limit", "", atSize, true},
      {"size over", "", atSize + "a", false},
      {"lines at the limit", "", repeated("1\n", kLines - 1) + "1", true},
      {"lines over", "", repeated("1\n", kLines) + "1", false},
      {"line at the limit", "", std::string(kLine, 'x'), true},
      {"line over", "", std::string(kLine + 1, 'x'), false},
  };
}

// Puts each case's text in by `way` and checks what the editor shows.
void expectLimits(Way way, const std::vector<LimitCase>& cases) {
  EditorHarness h;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::string(name(way)) + ": " + c.name);
    h.start(c.before);
    enter(h, way, QString::fromStdString(c.text));
    ASSERT_TRUE(h.ready());
    EXPECT_EQ(h.editor->isReadOnlyView(), !c.editable);
    EXPECT_EQ(isShown(h.page, "jsonLargeNote"), !c.editable);
    // The Paste button replaces the whole text.
    const std::string expected = way == Way::button ? c.text : c.text + c.before;
    const auto text = h.editor->text();
    EXPECT_EQ(text->size(), expected.size());
    EXPECT_TRUE(*text == expected);
    if (c.editable && way == Way::keys) {
      // Where an insertion leaves the cursor: after the inserted text.
      EXPECT_EQ(h.plain->textCursor().position(), QString::fromStdString(c.text).size());
    }
  }
}

TEST(JSONEditorInput, PasteByKeysKeepsTheLimits) { expectLimits(Way::keys, limitCases()); }
TEST(JSONEditorInput, ContextMenuPasteKeepsTheLimits) { expectLimits(Way::menu, limitCases()); }
TEST(JSONEditorInput, DropKeepsTheLimits) { expectLimits(Way::drop, limitCases()); }
TEST(JSONEditorInput, InputMethodKeepsTheLimits) { expectLimits(Way::inputMethod, limitCases()); }
TEST(JSONEditorInput, PasteButtonKeepsTheLimits) { expectLimits(Way::button, limitCases()); }

// Small texts that pass a limit only with the text already there: inserted in place, or not, by
// the same reckoning whichever way they came.
TEST(JSONEditorInput, SmallInsertionsCountTheTextAlreadyThere) {
  // Lines of a two-byte letter: a text whose size in bytes only a count tells.
  const std::string accented = repeated(repeated("\u00E9", 1000) + "\n", 2000);
  const std::string accentedNearLimit = repeated(repeated("\u00E9", 1000) + "\n", 2096);
  ASSERT_LE(accented.size() + 100, kBytes);
  ASSERT_GT(accentedNearLimit.size() + 300, kBytes);
  expectLimits(
      Way::keys,
      {
          {"joined line over", std::string(40000, 'x'), std::string(30000, 'y'), false},
          {"joined lines over", repeated("1\n", kLines - 11) + "1", repeated("2\n", 20), false},
          {"joined size under", accented, std::string(100, 'a'), true},
          {"joined size over", accentedNearLimit, std::string(300, 'a'), false},
      });
}

// The editor's characters, in the pieces a paste joins, become the UTF-8 of the joined text,
// with the editor's paragraph separators as line breaks and a lone surrogate as the replacement
// character.
TEST(JSONEditorInput, PiecesBecomeTheUTF8OfTheJoinedText) {
  const QString separator(QChar::ParagraphSeparator);
  const QString lone(QChar(0xD800));
  const std::vector<std::vector<QString>> cases = {
      {},
      {QString()},
      {QStringLiteral("a") + separator + QStringLiteral("b"),
       QString::fromUtf8("\U0001F600 \u00E9"), QString(), QStringLiteral("c") + separator},
      {separator + separator, QString::fromUtf8("\u2028x")},
      {QStringLiteral("x") + lone, separator + lone + QStringLiteral("y")},
      {QString(70000, QLatin1Char('a')) + QString::fromUtf8("\u00E9")},
  };
  {
    const JSONEditor::Snapshot snapshot{nullptr, {QStringLiteral("x") + lone}};
    EXPECT_EQ(*snapshot.text(), "x\uFFFD");
  }
  for (const auto& pieces : cases) {
    QString joined;
    for (const QString& piece : pieces) joined += piece;
    joined.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const JSONEditor::Snapshot snapshot{nullptr, pieces};
    const QByteArray expected =
        QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless).encode(joined);
    EXPECT_EQ(*snapshot.text(), expected.toStdString());
    EXPECT_EQ(snapshot.isEmpty(), joined.isEmpty());
  }
}

// What is inserted in place keeps the editor's undo; what took the long way is a new text,
// which undo does not take back to one the editor never held. Nothing comes in while a text is
// being made ready.
TEST(JSONEditorInput, UndoAndTextsOnTheirWay) {
  EditorHarness h;
  h.start("[1]");
  h.plain->moveCursor(QTextCursor::End);
  QApplication::clipboard()->setText(QStringLiteral(",[2]"));
  QTest::keyClick(h.plain, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(*h.editor->text(), "[1],[2]");
  h.plain->undo();
  EXPECT_EQ(*h.editor->text(), "[1]");
  h.plain->redo();
  EXPECT_EQ(*h.editor->text(), "[1],[2]");

  const std::string large = repeated("[1],\n", 20000) + "[1]";
  QApplication::clipboard()->setText(QString::fromStdString(large));
  h.plain->selectAll();
  QTest::keyClick(h.plain, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(h.editor->isPreparing());
  // Refused while the pasted text is made ready: the editor holds no text to insert into.
  QApplication::clipboard()->setText(QStringLiteral("lost"));
  QTest::keyClick(h.plain, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(*h.editor->text(), large);
  ASSERT_TRUE(h.ready());
  EXPECT_FALSE(h.editor->isReadOnlyView());
  EXPECT_EQ(*h.editor->text(), large);
  EXPECT_FALSE(h.plain->document()->isUndoAvailable());
  h.plain->undo();
  EXPECT_EQ(*h.editor->text(), large);

  // A text shown read-only is let go once cleared, not kept in the hidden view.
  h.plain->selectAll();
  QApplication::clipboard()->setText(QString::fromStdString(repeated("1\n", 210000)));
  QTest::keyClick(h.plain, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(h.ready());
  ASSERT_TRUE(h.editor->isReadOnlyView());
  click(h.page, "clearJSON");
  EXPECT_FALSE(h.editor->isReadOnlyView());
  EXPECT_TRUE(h.editor->largeView()->text().text->empty());
}

// A text handed over (the quick answers, the clipboard shortcut) while a large Format runs: the
// latest one is what the page formats, or it says why not.
TEST(JSONHandover, TheLatestHandoverWinsOverARunningFormat) {
  auto records = [](int count, const std::string& name) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
      if (i) text += ",";
      text += "{\"id\":" + std::to_string(i) + ",\"" + name + "\":true}";
    }
    return text + "]";
  };
  const std::string first = records(20000, "first");
  struct Case {
    std::string name;
    std::vector<std::string> then;  // handed over while the first is formatted
  };
  const Case cases[] = {
      {"large", {records(20000, "second")}},
      {"small", {"{\"b\":[1,2]}"}},
      {"two more", {records(20000, "second"), "[\"third\"]"}},
      {"invalid", {"{\"a\":"}},
  };
  EditorHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.w.model->openJSON(first);
    ASSERT_EQ(h.w.screen(), h.page);
    ASSERT_TRUE(h.page->isFormatting());
    for (const std::string& text : c.then) h.w.model->openJSON(text);
    EXPECT_EQ(shownText(h.page, "jsonStatus"), "Formatting\u2026");
    ASSERT_TRUE(h.ready());
    const std::string& latest = c.then.back();
    const auto formatted = JSONTool::format(latest, JSONTool::Style::pretty, "  ");
    EXPECT_EQ(*h.editor->text(), formatted ? *formatted : latest);
    if (formatted) {
      EXPECT_FALSE(isShown(h.page, "jsonProblem"));
      EXPECT_TRUE(isShown(h.page, "jsonValid"));
    } else {
      // Left as it came, and the card says why.
      EXPECT_EQ(shownText(h.page, "jsonProblem"), formatted.error().description());
      EXPECT_FALSE(isShown(h.page, "jsonValid"));
    }
  }
}

}  // namespace
}  // namespace benchloft::testing
