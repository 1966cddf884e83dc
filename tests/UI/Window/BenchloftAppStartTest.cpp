#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <functional>

#include "UI/Kit/Prompts.h"
#include "UI/Window/BenchloftApp.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;

// What the window's start is judged on before anything is made; the built executable's refusals
// (exit status, standard error, no scan) are checked end to end in the CLI tests.
TEST(BenchloftAppStart, SandboxAndTourAreCheckedBeforeTheStart) {
  TempDir dir;
  const fs::path mac = dir.mkdir("mac");
  const fs::path file = dir.write("plain-file", "x");
  struct Case {
    const char* name;
    Environment environment;
    std::string problem;  // how the sentence begins; empty: the start goes on
  };
  const Case cases[] = {
      {"sandbox", {{"BENCHLOFT_SANDBOX", mac.string()}}, ""},
      {"missing sandbox",
       {{"BENCHLOFT_SANDBOX", (dir.path() / "nope").string()}},
       "BENCHLOFT_SANDBOX \"" + (dir.path() / "nope").string() + "\" does not exist."},
      {"tour in a sandbox",
       {{"BENCHLOFT_SANDBOX", mac.string()},
        {"BENCHLOFT_SNAPSHOT_DIR", (dir.path() / "shots/a").string()}},
       ""},
      {"tour on this machine",
       {{"BENCHLOFT_SNAPSHOT_DIR", (dir.path() / "shots/b").string()}},
       "BENCHLOFT_SNAPSHOT_DIR \"" + (dir.path() / "shots/b").string() +
           "\" asks for the snapshot tour, which runs only in a sandbox"},
      {"tour into a file",
       {{"BENCHLOFT_SANDBOX", mac.string()}, {"BENCHLOFT_SNAPSHOT_DIR", file.string()}},
       "BENCHLOFT_SNAPSHOT_DIR \"" + file.string() + "\" cannot be made a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto launch = BenchloftApp::startEnvironment(c.environment);
    if (c.problem.empty()) {
      ASSERT_TRUE(launch.has_value()) << launch.error();
      EXPECT_TRUE(launch->layout.isSandbox);
      continue;
    }
    ASSERT_FALSE(launch.has_value());
    EXPECT_TRUE(launch.error().starts_with(c.problem)) << launch.error();
  }
  // The tour's folder is made at the start, so that one that cannot be made is said at once.
  EXPECT_TRUE(fs::is_directory(dir.path() / "shots/a"));
  EXPECT_FALSE(fs::exists(dir.path() / "shots/b"));
}

TEST(BenchloftAppStart, TheSentenceIsShownAndTheStartEndsOnceItWasRead) {
  FakePrompts prompts;
  int ended = 0;
  const std::string sentence = "BENCHLOFT_SANDBOX \"mac\" (/work/mac) does not exist.";
  BenchloftApp::showStartProblem(prompts, sentence, [&ended] { ++ended; });
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].kind, "problem");
  EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Benchloft cannot start"));
  EXPECT_EQ(prompts.asked[0].message.toStdString(), sentence);
  EXPECT_EQ(prompts.asked[0].confirmText, QStringLiteral("Quit"));
  EXPECT_EQ(ended, 0);  // still on the screen
  // Closing the dialog any way at all ends the start.
  prompts.answerPending(false);
  EXPECT_EQ(ended, 1);
}

// The real dialog is an error with one button, not a question: its icon is the toolkit's
// critical one, and every way of closing it by the keyboard or the window ends the start once.
TEST(BenchloftAppStart, TheProblemIsAnErrorClosedByItsOneButton) {
  const std::string sentence = "BENCHLOFT_SANDBOX \"/nonexistent/mac\" does not exist.";
  struct Case {
    const char* name;
    std::function<void(QMessageBox&)> close;
  };
  const Case cases[] = {
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
      {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
      {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Enter); }},
      {"Space on the focused button",
       [](QMessageBox&) {
         ASSERT_NE(QApplication::focusWidget(), nullptr);
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
       }},
      {"the window's close", [](QMessageBox& box) { box.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialogPrompts prompts;
    int ended = 0;
    BenchloftApp::showStartProblem(prompts, sentence, [&ended] { ++ended; });
    QPointer<QMessageBox> box = shownDialog<QMessageBox>("problemPrompt");
    ASSERT_TRUE(box);
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_FALSE(box->iconPixmap().isNull());
    EXPECT_EQ(box->text(), QStringLiteral("Benchloft cannot start"));
    EXPECT_EQ(box->informativeText().toStdString(), sentence);
    ASSERT_EQ(box->buttons().size(), 1);
    QAbstractButton* quit = box->buttons().front();
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(box->escapeButton(), quit);
    EXPECT_EQ(box->defaultButton(), quit);
    EXPECT_EQ(QApplication::focusWidget(), quit);
    EXPECT_EQ(ended, 0);  // still on the screen

    c.close(*box);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended > 0; }));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }));
  }
}

}  // namespace
}  // namespace benchloft::testing
