/*
 * Drives the services port page: the parser for port text, how the button follows the field and
 * refuses out-of-range ports, cards built from sample diagnoses with their manager notes and
 * actions, and a reviewed quit that frees a real port. Listener starts an openssl server on a port
 * the system picks on 127.0.0.1. The live test runs only when lsof and openssl exist. page() and
 * type() reach the page and fill portField with real keystrokes, and that field is the model's
 * port query.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <regex>

#include "App/SnapshotFixture.h"
#include "UI/Workbench/ServicesView.h"
#include "support/ChildProcess.h"
#include "support/MissingProgram.h"
#include "support/app/DiagnosticsScreensSupport.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;

// This exact text is expected for every refused query, whether the text parses or not.
constexpr const char* kRange = "Enter a port between 1 and 65535.";

// The message for a port on which no visible process listens, built for the given port.
std::string freeMessage(int port) {
  return "Port " + std::to_string(port) +
         " is free for your account: no process you can see is listening on it. A process owned "
         "by another user would not be visible here.";
}

// A real process listening on 127.0.0.1 only, on a port the system picked.
struct Listener {
  // s_server runs here without a certificate, and accepting on port 0 lets the system pick a free
  // port.
  ChildProcess process{
      {"/usr/bin/openssl", "s_server", "-nocert", "-psk", "0102", "-accept", "127.0.0.1:0"}};
  int port = 0;
  // If no ACCEPT line appears, port stays 0, and the test asserts it is not.
  Listener() {
    const auto out = process.waitForOutput("ACCEPT 127.0.0.1:");
    std::smatch match;
    if (out && std::regex_search(*out, match, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)"))) {
      port = std::stoi(match[1].str());
    }
  }
};

bool canListPorts() {
  return access("/usr/bin/lsof", X_OK) == 0 && access("/usr/bin/openssl", X_OK) == 0;
}

ServicesView* page(WindowHarness& w) { return qobject_cast<ServicesView*>(w.screen()); }

void type(WindowHarness& w, const QString& text) {
  auto* field = only<QLineEdit>(w.screen(), "portField");
  field->clear();
  QTest::keyClicks(field, text);
}

TEST(ServicesScreen, PortTextIsAWholeNumberReadWithoutTrimming) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // Traced: a sign and leading zeros are accepted; the two int64 limits parse and one past the
  // maximum does not; spaces are never trimmed; empty text, a lone sign, letters, decimals and
  // non-ASCII digits are refused; 70000 and -5 parse, since the range is checked later.
  for (const Case& c : std::vector<Case>{
           {"3000", 3000},
           {"+80", 80},
           {"-5", -5},
           {"0", 0},
           {"70000", 70000},
           {"007", 7},
           {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
           {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
           {"9223372036854775808", std::nullopt},
           {"3000 ", std::nullopt},
           {" 3000", std::nullopt},
           {"", std::nullopt},
           {"+", std::nullopt},
           {"30a0", std::nullopt},
           {"3.0", std::nullopt},
           {"٣٠٠٠", std::nullopt},
       }) {
    EXPECT_EQ(ServicesView::parsePort(c.text), c.value) << c.text;
  }
}

TEST(ServicesScreen, TheButtonFollowsTheFieldAndOutOfRangeNumbersAreRefused) {
  WindowHarness w;
  w.model->setSection(AppSection::services);
  auto* find = only<QPushButton>(w.screen(), "findPort");
  ASSERT_TRUE(find);
  // An empty field does not parse, so the button starts disabled.
  EXPECT_FALSE(find->isEnabled());  // an empty field
  struct Case {
    QString text;
    bool enabled;
  };
  // The button is enabled whenever the text parses as a whole number, even one out of range; text
  // that does not parse is sent with Return instead.
  for (const Case& c : std::vector<Case>{{"3000 ", false},
                                         {"70000", true},
                                         {"0", true},
                                         {"-1", true},
                                         {"abc", false},
                                         {"99999999999999999999", false}}) {
    SCOPED_TRACE(c.text.toStdString());
    type(w, c.text);
    // Each keystroke is written into the model's port query.
    EXPECT_EQ(w.model->portQuery(), c.text.toStdString());  // the field is the model's query
    EXPECT_EQ(find->isEnabled(), c.enabled);
    if (c.enabled) {
      find->click();
    } else {
      QTest::keyClick(only<QLineEdit>(w.screen(), "portField"), Qt::Key_Return);
    }
    // Both paths end in the same range message, and no lookup starts, so nothing is busy and no
    // port counts as checked.
    EXPECT_EQ(page(w)->message(), kRange);
    EXPECT_EQ(said(only(w.screen(), "portMessage")->findChild<diagnostics::SymbolLabel*>()),
              kRange);
    EXPECT_FALSE(page(w)->isBusy());
    EXPECT_FALSE(page(w)->lastChecked());
  }
  // A query set elsewhere only changes the text while the page is shown.
  w.model->setPortQuery("5432");
  // A query set in the model is copied into the field while the page is shown, and it starts no
  // lookup.
  EXPECT_EQ(only<QLineEdit>(w.screen(), "portField")->text(), "5432");
  EXPECT_FALSE(page(w)->isBusy());
}

// Builds a diagnosis of a port-8080 listener with the given pid, addresses and manager, plus a
// command line and one piece of evidence.
PortDiagnosis diagnosis(int pid, std::vector<std::string> addresses,
                        PortDiagnosis::Manager manager) {
  PortDiagnosis d;
  d.listener = ListeningPort{8080, std::move(addresses), pid, "worker", "dev"};
  d.commandLine = "/usr/local/bin/worker --port 8080";
  d.manager = std::move(manager);
  d.evidence = {"One fact about it."};
  return d;
}

TEST(ServicesScreen, SampleCardsShowTheManagerAndItsActionsWithoutALookup) {
  WindowHarness w;
  auto launchd = diagnosis(
      11, {"*"}, {PortDiagnosis::Manager::Kind::launchd, "", "", "com.example.agent", ""});
  auto app = diagnosis(12, {"127.0.0.1", "[::1]"},
                       {PortDiagnosis::Manager::Kind::application, "", "", "",
                        "Docker Desktop (quit or configure it from the app)"});
  // The third has no manager, a known parent pid and no command line, so its card names the parent
  // as "unknown (pid 77)".
  auto orphan = diagnosis(13, {"127.0.0.1"}, {});
  orphan.parentPID = 77;
  orphan.commandLine.clear();
  SnapshotFixture fixture = SnapshotFixture::Samples::port3000();
  // Appended after the fixture's own port-3000 diagnosis, so cards[0] is the fixture's.
  fixture.diagnoses->insert(fixture.diagnoses->end(), {launchd, app, orphan});
  w.model->setFixture(std::make_shared<SnapshotFixture>(fixture));
  w.model->setPortQuery("3000");
  w.model->setSection(AppSection::services);
  // A fixture supplies diagnoses without a lookup, so the page is not busy, has no checked port
  // and shows no message.
  EXPECT_FALSE(page(w)->isBusy());
  EXPECT_FALSE(page(w)->lastChecked());
  EXPECT_FALSE(page(w)->message());

  const auto cards = shown<Card>(w.screen(), "portProcess");
  ASSERT_EQ(cards.size(), 4u);
  struct Expected {
    std::string title;
    std::string listening;
    std::vector<std::string> buttons;
    std::string note;
  };
  // "*" reads as reachable from the network, and loopback addresses as local only; managed
  // listeners offer only copying.
  const std::vector<Expected> expected = {
      {"Port 3000 · grafana",
       "* (reachable from the network)",
       {"Copy diagnosis", "Review stop…", "Review restart…"},
       "<none>"},
      {"Port 8080 · worker",
       "* (reachable from the network)",
       {"Copy diagnosis"},
       "No action offered: launchd would restart com.example.agent. Use the tool that installed "
       "it."},
      {"Port 8080 · worker",
       "127.0.0.1, [::1] (this Mac only)",
       {"Copy diagnosis"},
       "No action offered: Docker Desktop (quit or configure it from the app)."},
      {"Port 8080 · worker",
       "127.0.0.1 (this Mac only)",
       {"Copy diagnosis", "Review asking it to quit…"},
       // The disabled button says why, in words beside it.
       "In the sandbox Benchloft does not stop processes of this machine."},
  };
  for (std::size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(said(cards[i]->titleLabel()), expected[i].title);
    EXPECT_EQ(said(only(cards[i], "listeningOn")), expected[i].listening);
    std::vector<std::string> buttons;
    // Only buttons that willShow reports as shown are counted, so hidden actions do not appear in
    // the list.
    for (auto* button : cards[i]->findChildren<QPushButton*>()) {
      if (willShow(button)) buttons.push_back(button->text().toStdString());
    }
    EXPECT_EQ(buttons, expected[i].buttons);
    EXPECT_EQ(said(only(cards[i], "managerNote")), expected[i].note);
  }
  EXPECT_EQ(said(only(cards[3], "startedBy")), "unknown (pid 77)");
  EXPECT_EQ(said(only(cards[0], "managedBy")), "Homebrew service “grafana”");
  // In the sandbox the real process is never asked to quit.
  EXPECT_FALSE(only<QPushButton>(cards[3], "reviewQuit")->isEnabled());

  only<QPushButton>(cards[0], "copyDiagnosis")->click();
  // Copying puts the full report of the first diagnosis on the clipboard and shows a "Copied"
  // banner.
  EXPECT_EQ(clipboardText(), fixture.diagnoses->front().report());
  EXPECT_EQ(w.model->banner(), "Copied");
}

TEST(ServicesScreen, AReviewedQuitFreesARealListenerAndTheCardSaysSo) {
  if (!canListPorts()) BENCHLOFT_MISSING_PROGRAM() << "lsof or openssl is not installed";
  Listener listener;
  ASSERT_NE(listener.port, 0) << listener.process.output();
  // false runs outside the sandbox, where the real process may be asked to quit.
  WindowHarness w(false);  // outside the sandbox: the process may be asked to quit
  w.model->setPortQuery(std::to_string(listener.port));
  w.model->setSection(AppSection::services);
  // A port handed over is looked up as the page opens.
  EXPECT_TRUE(page(w)->isBusy());
  ASSERT_TRUE(waitUntil([&] { return !page(w)->isBusy(); }, kSlow));
  ASSERT_EQ(page(w)->diagnoses().size(), 1u) << page(w)->message().value_or("");
  EXPECT_EQ(page(w)->lastChecked(), listener.port);
  auto* card = only<Card>(w.screen(), "portProcess");
  ASSERT_TRUE(card);
  EXPECT_EQ(said(card->titleLabel()), "Port " + std::to_string(listener.port) + " · openssl");
  EXPECT_EQ(said(only(card, "listeningOn")), "127.0.0.1 (this Mac only)");
  EXPECT_EQ(said(only(card, "managedBy")), "No managing service identified");

  // A range refusal leaves the card beneath the message.
  type(w, "70000");
  only<QPushButton>(w.screen(), "findPort")->click();
  EXPECT_EQ(page(w)->message(), kRange);
  // A refused query leaves the earlier card in place beneath the message.
  EXPECT_TRUE(only(w.screen(), "portProcess"));
  // The field is put back to the listener's port, because the lookup after the review reads this
  // query.
  type(w, std::to_string(listener.port).c_str());

  only<QPushButton>(card, "reviewQuit")->click();
  ASSERT_TRUE(waitUntil([&] { return w.model->activeReview() != nullptr; }, kSlow))
      << w.model->banner().value_or("");
  const auto review = w.model->activeReview();
  // The plan's subject is the listener's pid, so the review targets that exact process.
  EXPECT_EQ(review->plan().subject.location, std::to_string(listener.process.pid()));
  w.model->confirm(review);
  ASSERT_TRUE(
      waitUntil([&] { return review->phase().kind == PlanReview::Phase::Kind::finished; }, kSlow));
  ASSERT_TRUE(review->phase().record);
  EXPECT_EQ(review->phase().record->status, OperationRecord::Status::succeeded)
      << review->phase().record->message;
  // The openssl process must exit within five seconds of the confirmed quit.
  EXPECT_TRUE(listener.process.waitExit(5s));
  // Closing the review looks the port up again.
  w.model->setActiveReview(nullptr);
  EXPECT_TRUE(page(w)->isBusy());
  ASSERT_TRUE(waitUntil([&] { return !page(w)->isBusy(); }, kSlow));
  EXPECT_TRUE(page(w)->diagnoses().empty());
  // With the listener gone, the page reports the port as free instead of showing a card.
  EXPECT_EQ(page(w)->message(), freeMessage(listener.port));
  EXPECT_FALSE(only(w.screen(), "portProcess"));
  EXPECT_EQ(said(only(w.screen(), "portMessage")->findChild<diagnostics::SymbolLabel*>()),
            freeMessage(listener.port));
}

}  // namespace
}  // namespace benchloft::testing
