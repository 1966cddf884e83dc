#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <regex>

#include "UI/Inventory/InstalledScreen.h"
#include "UI/Inventory/OverviewScreen.h"
#include "UI/Inventory/QuickStartCard.h"
#include "support/ChildProcess.h"
#include "support/LoopbackDnsServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/MissingProgram.h"
#include "support/TestCertificates.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpServer::Response;

constexpr std::string_view kProvider = "Loopback echo";
constexpr std::string_view kAddress = "203.0.113.9";

// The card on the overview of a window whose model asks loopback servers: DNS through dig to
// the responder, the public address from the HTTP server over the real HTTP client.
struct CardHarness {
  LoopbackDnsServer dns;
  LoopbackHttpServer http;
  TempDir dir;
  std::unique_ptr<WindowHarness> w;

  explicit CardHarness(bool sandboxMode = true) {
    http.setHandler([](const LoopbackHttpServer::Request&) {
      return Response{.body = std::string(kAddress) + "\n"};
    });
    w = std::make_unique<WindowHarness>(sandboxMode, true, [&](AppModel::Dependencies& d) {
      d.dnsServer = "127.0.0.1";
      d.dnsServerPort = dns.port();
      d.http = std::make_shared<CurlFetcher>();
      d.publicIPProvider = PublicIPProvider{std::string(kProvider), http.url("/ip")};
      d.tlsCAFile = (dir.path() / "ca.pem").string();
    });
  }
  // The card of the overview now shown (the overview is made afresh on every visit).
  QuickStartCard* card() {
    w->model->setSection(AppSection::overview);
    auto* overview = qobject_cast<OverviewScreen*>(w->screen());
    return overview ? overview->quickCard() : nullptr;
  }
  AppModel& model() { return *w->model; }
};

QLineEdit* field(QuickStartCard* card) { return card->findChild<QLineEdit*>("quickQuestion"); }
QPushButton* button(QuickStartCard* card, const char* name) {
  return card->findChild<QPushButton*>(name);
}

void ask(QuickStartCard* card, const QString& question) {
  field(card)->setText(question);
  QTest::keyClick(field(card), Qt::Key_Return);
}

bool settled(QuickStartCard* card) {
  return waitUntil([&] { return !card->busy() && card->lookupsRunning() == 0; }, kSlow);
}

std::vector<std::string> texts(QWidget* root, const char* name) {
  std::vector<std::string> out;
  for (QLabel* label : root->findChildren<QLabel*>(name)) out.push_back(ss(label->text()));
  return out;
}

bool hasDig() { return access("/usr/bin/dig", X_OK) == 0; }

TEST(QuickStartCard, HintsUnrecognisedAndTheGoButton) {
  CardHarness h;
  ASSERT_TRUE(h.w->scanned());
  QuickStartCard* card = h.card();
  ASSERT_TRUE(card);
  EXPECT_EQ(ss(field(card)->placeholderText()), "Paste a link, a domain, an IP, a port or JSON");
  EXPECT_EQ(ss(field(card)->accessibleName()), "Quick question");
  EXPECT_FALSE(button(card, "quickGo")->isVisibleTo(card));

  struct Case {
    const char* question;
    std::string feedback;
  };
  const Case cases[] = {
      {"port 3000", "Press \u21A9 to see what is listening on port 3000"},
      {"node", "Press \u21A9 to see the version and where it comes from"},
      {"ports", "Press \u21A9 to list listening ports"},
      {"{\"a\": 1}", "Press \u21A9 to open it formatted in the JSON tool"},
      {"my ip", "Press \u21A9 to ask " + std::string(kProvider) + " for your public IP"},
      {"dns example.test", "Press \u21A9 to look up A records of example.test"},
      {"tls example.test", "Press \u21A9 to connect to example.test and read its certificate"},
      {"???", ""},
  };
  for (const Case& c : cases) {
    field(card)->setText(QString::fromUtf8(c.question));
    EXPECT_EQ(ss(card->feedbackText()), c.feedback) << c.question;
    EXPECT_TRUE(button(card, "quickGo")->isVisibleTo(card)) << c.question;
  }

  // Unrecognised after Return; one more character takes the text away.
  ask(card, QStringLiteral("???"));
  EXPECT_TRUE(card->unrecognised());
  EXPECT_EQ(ss(card->feedbackText()),
            "Nothing here to answer. Try a link or a domain, an IP, \u201Cport 3000\u201D, a tool "
            "name such as \u201Cnode\u201D, or JSON.");
  QTest::keyClick(field(card), Qt::Key_X);
  EXPECT_FALSE(card->unrecognised());
  EXPECT_EQ(ss(card->feedbackText()), "");
  // Blank or empty: nothing at all.
  for (const char* blank : {"   \t", ""}) {
    ask(card, QString::fromUtf8(blank));
    EXPECT_FALSE(card->unrecognised()) << '"' << blank << '"';
    EXPECT_EQ(ss(card->feedbackText()), "");
    EXPECT_FALSE(card->answerView());
  }
  EXPECT_FALSE(button(card, "quickGo")->isVisibleTo(card));
}

TEST(QuickStartCard, HostAnswerIsKeptRecordedAndShownOnlyForItsQuestion) {
  if (!hasDig()) BENCHLOFT_MISSING_PROGRAM() << "dig (dnsutils) is not installed";
  CardHarness h;
  for (int i = 0; i < 12; ++i)
    h.dns.add({"example.test", "A", 60, "192.0.2." + std::to_string(i + 1)});
  ASSERT_TRUE(h.w->scanned());
  AppSettings settings = h.model().settings();
  settings.historyEnabled = true;
  h.model().setSettings(settings);
  QuickStartCard* card = h.card();

  ask(card, QStringLiteral("dns example.test"));
  EXPECT_TRUE(card->busy());
  EXPECT_TRUE(card->findChild<QProgressBar*>("quickWorking")->isVisibleTo(card));
  EXPECT_FALSE(button(card, "quickGo")->isEnabled());
  ASSERT_TRUE(settled(card));
  EXPECT_FALSE(card->findChild<QProgressBar*>("quickWorking")->isVisibleTo(card));
  ASSERT_TRUE(card->answer());
  EXPECT_EQ(card->answered(), "dns example.test");
  QWidget* view = card->answerView();
  ASSERT_TRUE(view);
  EXPECT_EQ(ss(view->accessibleName()), "Answer");
  EXPECT_EQ(texts(view, "answerHeadline"), (std::vector<std::string>{"192.0.2.1"}));
  // Twelve records, eight rows.
  EXPECT_GE(card->answer()->lines.size(), 12u);
  EXPECT_EQ(texts(view, "answerLineLabel").size(), QuickStartCard::kLineLimit);
  ASSERT_FALSE(h.model().quick().history.empty());
  EXPECT_EQ(h.model().quick().history.front().tool, "dns");
  EXPECT_EQ(h.model().quick().history.front().input, "example.test");

  // Edited: the hint of the new text; restored: the answer again.
  field(card)->setText(QStringLiteral("dns example.tes"));
  EXPECT_FALSE(card->answerView());
  EXPECT_EQ(ss(card->feedbackText()), "Press \u21A9 to look up A records of example.tes");
  field(card)->setText(QStringLiteral("dns example.test"));
  ASSERT_TRUE(card->answerView());

  // With the history off, a lookup records nothing.
  settings.historyEnabled = false;
  h.model().setSettings(settings);
  const auto history = h.model().quick().history;
  ask(card, QStringLiteral("mx example.test"));
  ASSERT_TRUE(settled(card));
  EXPECT_EQ(card->answered(), "mx example.test");
  EXPECT_EQ(h.model().quick().history, history);
}

TEST(QuickStartCard, AnAnswerForAnEditedQuestionIsDroppedAndRecordsNothing) {
  if (!hasDig()) BENCHLOFT_MISSING_PROGRAM() << "dig (dnsutils) is not installed";
  CardHarness h;
  h.dns.add({"example.test", "A", 60, "192.0.2.1"});
  ASSERT_TRUE(h.w->scanned());
  AppSettings settings = h.model().settings();
  settings.historyEnabled = true;
  h.model().setSettings(settings);
  QuickStartCard* card = h.card();

  // The answer can only come back through the event loop, so the edit lands first.
  ask(card, QStringLiteral("dns example.test"));
  field(card)->setText(QStringLiteral("dns example.tes"));
  ASSERT_TRUE(settled(card));
  EXPECT_FALSE(card->answer());
  EXPECT_FALSE(card->answerView());
  EXPECT_FALSE(card->findChild<QProgressBar*>("quickWorking")->isVisibleTo(card));
  EXPECT_TRUE(h.model().quick().history.empty());
  // Restoring the text brings nothing back: the answer was never kept.
  field(card)->setText(QStringLiteral("dns example.test"));
  EXPECT_FALSE(card->answerView());
  EXPECT_EQ(ss(card->feedbackText()), "Press \u21A9 to look up A records of example.test");
}

TEST(QuickStartCard, CertificateAnswerFromALoopbackTLSServer) {
  if (access("/usr/bin/openssl", X_OK) != 0)
    BENCHLOFT_MISSING_PROGRAM() << "openssl is not installed";
  CardHarness h;
  const auto root = TestCertificate::make({.commonName = "Benchloft Test Root",
                                           .validFrom = -24h * 30,
                                           .validUntil = 24h * 365,
                                           .isAuthority = true});
  const auto leaf = TestCertificate::make(
      {.commonName = "localhost",
       .dnsNames = {"localhost"},
       .ipAddresses = {"127.0.0.1"},
       // The model's clock is a fixed morning, hours before the real time the test runs at.
       .validFrom = -24h * 30,
       .validUntil = 24h * 200},
      &root);
  TestCertificate::write(h.dir.path() / "ca.pem", {root.certificatePem});
  TestCertificate::write(h.dir.path() / "leaf.pem", {leaf.certificatePem});
  TestCertificate::write(h.dir.path() / "leaf.key", {leaf.keyPem});
  ChildProcess server({"/usr/bin/openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-cert",
                       (h.dir.path() / "leaf.pem").string(), "-key",
                       (h.dir.path() / "leaf.key").string()});
  const auto output = server.waitForOutput("ACCEPT 127.0.0.1:");
  ASSERT_TRUE(output);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(*output, match, std::regex("ACCEPT 127\\.0\\.0\\.1:(\\d+)")));
  const std::string target = "127.0.0.1:" + match[1].str();

  ASSERT_TRUE(h.w->scanned());
  AppSettings settings = h.model().settings();
  settings.historyEnabled = true;
  h.model().setSettings(settings);
  QuickStartCard* card = h.card();
  ask(card, qs("tls " + target));
  ASSERT_TRUE(settled(card));
  ASSERT_TRUE(card->answer());
  std::string lines;
  for (const auto& line : card->answer()->lines) lines += line.label + ": " + line.value + "\n";
  EXPECT_EQ(card->answer()->tone, QuickAnswer::Tone::ok) << card->answer()->headline << "\n"
                                                         << lines;
  EXPECT_NE(card->answer()->title.find("127.0.0.1"), std::string::npos) << card->answer()->title;
  ASSERT_FALSE(h.model().quick().history.empty());
  EXPECT_EQ(h.model().quick().history.front().tool, "tls");
  EXPECT_EQ(h.model().quick().history.front().input, target);
}

// A held Return repeats; a repeat must not start another lookup, and a new Return stops the
// lookup it replaces instead of letting lookups pile up.
TEST(QuickStartCard, HeldReturnStartsOneLookupAndANewOneStopsTheOld) {
  CardHarness h;
  std::atomic<int> asked{0};
  h.http.setHandler([&](const LoopbackHttpServer::Request&) {
    const int n = ++asked;
    Response response{.body = "198.51.100." + std::to_string(n) + "\n"};
    if (n == 1) response.delay = 60s;  // only ever ends by being stopped
    return response;
  });
  ASSERT_TRUE(h.w->scanned());
  QuickStartCard* card = h.card();
  field(card)->setText(QStringLiteral("my ip"));
  QTest::keyClick(field(card), Qt::Key_Return);
  ASSERT_TRUE(h.http.waitForRequests(1));
  for (int i = 0; i < 25; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(field(card), &repeat);
  }
  settle(300);
  EXPECT_EQ(card->lookupsRunning(), 1);
  EXPECT_EQ(h.http.requestCount(), 1u);

  QElapsedTimer elapsed;
  elapsed.start();
  QTest::keyClick(field(card), Qt::Key_Return);
  ASSERT_TRUE(settled(card));
  EXPECT_LT(elapsed.elapsed(), 30'000);  // the first lookup did not run to its end
  ASSERT_TRUE(card->answer());
  EXPECT_EQ(card->answer()->headline, "198.51.100.2");
  EXPECT_EQ(h.http.requestCount(), 2u);
}

TEST(QuickStartCard, PublicAddressShortcut) {
  CardHarness h;
  std::atomic<int> status{200};
  std::atomic<int> delay{0};
  h.http.setHandler([&](const LoopbackHttpServer::Request&) {
    Response response{.status = status, .body = std::string(kAddress) + "\n"};
    response.delay = std::chrono::milliseconds(delay.load());
    return response;
  });
  ASSERT_TRUE(h.w->scanned());
  QuickStartCard* card = h.card();
  card->setCopiedDuration(400ms);
  QPushButton* address = button(card, "shortcutPublicIP");
  EXPECT_EQ(ss(address->text()), "Copy public IP");
  EXPECT_EQ(ss(address->toolTip()),
            "Asks " + std::string(kProvider) + ", shows the address and copies it");
  address->click();
  EXPECT_EQ(ss(address->text()), "Asking…");
  EXPECT_FALSE(address->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !card->askingIP(); }, kSlow));
  EXPECT_EQ(ss(address->text()), "Public IP " + std::string(kAddress) + " \u00b7 copied");
  EXPECT_EQ(ss(QGuiApplication::clipboard()->text()), kAddress);
  ASSERT_TRUE(waitUntil([&] { return !card->copied(); }));
  EXPECT_EQ(ss(address->text()), "Public IP " + std::string(kAddress));

  // A second lookup keeps showing the address it had; a failure then reads "Copy public IP"
  // with the failure below.
  delay = 300;
  status = 500;
  address->click();
  EXPECT_EQ(ss(address->text()), "Public IP " + std::string(kAddress));
  EXPECT_FALSE(address->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !card->askingIP(); }, kSlow));
  EXPECT_EQ(ss(address->text()), "Copy public IP");
  auto* failure = card->findChild<QWidget*>("publicIPFailure");
  ASSERT_TRUE(failure->isVisibleTo(card));
  const std::string message = card->publicIP()->error().message;
  EXPECT_NE(message.find(kProvider), std::string::npos) << message;
  // While the next one runs after a failure: "Asking…", and the failure stays until replaced.
  status = 200;
  address->click();
  EXPECT_EQ(ss(address->text()), "Asking…");
  EXPECT_TRUE(failure->isVisibleTo(card));
  ASSERT_TRUE(waitUntil([&] { return !card->askingIP(); }, kSlow));
  EXPECT_FALSE(failure->isVisibleTo(card));
}

TEST(QuickStartCard, CopyMarksLastTheirFullTime) {
  CardHarness h;
  QuickStartCard* card = h.card();
  card->setCopiedDuration(400ms);
  // Only an IPv4 entry makes the local-address shortcut, the first one in the list's order.
  card->setLocal({{"en0", "fd00::4", "IPv6"}});
  EXPECT_FALSE(button(card, "shortcutLocalIP")->isVisibleTo(card));
  card->setLocal(
      {{"en1", "10.0.0.2", "IPv4"}, {"en2", "10.0.0.3", "IPv4"}, {"en0", "fd00::4", "IPv6"}});
  QPushButton* local = button(card, "shortcutLocalIP");
  ASSERT_TRUE(local->isVisibleTo(card));
  EXPECT_EQ(ss(local->text()), "Local IP 10.0.0.2");
  EXPECT_EQ(ss(local->toolTip()), "Copies this Mac's address on en1");
  local->click();
  EXPECT_EQ(ss(local->text()), "Local IP 10.0.0.2 \u00b7 copied");
  EXPECT_EQ(ss(QGuiApplication::clipboard()->text()), "10.0.0.2");

  // Copied again 200 ms later: the mark lasts the full time from the second copy.
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 200; }));
  card->copy("other");
  card->copy("10.0.0.2");
  QElapsedTimer second;
  second.start();
  ASSERT_TRUE(waitUntil([&] { return !card->copied(); }));
  EXPECT_GE(second.elapsed(), 380);
  EXPECT_EQ(ss(local->text()), "Local IP 10.0.0.2");

  // An answer's Copy button reads "Copied" while its text is marked.
  QuickAnswer answer;
  answer.title = "Public IP";
  answer.headline = "192.0.2.7";
  answer.copyText = "192.0.2.7";
  QWidget* view = card->result(answer);
  auto* copy = view->findChild<QPushButton*>("answerCopy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(ss(copy->text()), "Copy");
  delete view;
  card->copy("192.0.2.7");
  view = card->result(answer);
  EXPECT_EQ(ss(view->findChild<QPushButton*>("answerCopy")->text()), "Copied");
  delete view;
}

TEST(QuickStartCard, AnswerViewShowsEightLinesTonesAndNeverTheBody) {
  CardHarness h;
  QuickStartCard* card = h.card();
  QuickAnswer answer;
  answer.title = "Example";
  answer.headline = "Headline";
  answer.tone = QuickAnswer::Tone::warning;
  for (int i = 0; i < 12; ++i) {
    answer.lines.push_back({"Line " + std::to_string(i), "value " + std::to_string(i),
                            i == 1   ? QuickAnswer::Tone::warning
                            : i == 2 ? QuickAnswer::Tone::failure
                                     : QuickAnswer::Tone::ok});
  }
  answer.body = "The whole body text.";
  answer.note = "A note.";
  std::unique_ptr<QWidget> view(card->result(answer));
  EXPECT_EQ(texts(view.get(), "answerLineLabel").size(), 8u);
  EXPECT_EQ(texts(view.get(), "answerLineValue").back(), "value 7");
  std::vector<std::string> marks;
  for (QLabel* mark : view->findChildren<QLabel*>("answerLineMark"))
    marks.push_back(ss(mark->accessibleName()));
  EXPECT_EQ(marks, (std::vector<std::string>{"Attention", "Problem"}));
  EXPECT_EQ(texts(view.get(), "answerNote"), (std::vector<std::string>{"A note."}));
  EXPECT_EQ(texts(view.get(), "answerTitle"), (std::vector<std::string>{"Example"}));
  for (QLabel* label : view->findChildren<QLabel*>())
    EXPECT_EQ(label->text().indexOf(QStringLiteral("whole body")), -1);
  EXPECT_FALSE(view->findChild<QPushButton*>("answerCopy"));
  EXPECT_FALSE(view->findChild<QPushButton*>("answerFollowUp"));

  // A follow-up is performed by the model.
  answer.followUp = CenterAction{"open|ports", "Open Ports", "", "cable.connector",
                                 CenterAction::Open{AppSection::services}};
  view.reset(card->result(answer));
  auto* follow = view->findChild<QPushButton*>("answerFollowUp");
  ASSERT_TRUE(follow);
  EXPECT_EQ(ss(follow->text()), "Open Ports");
  follow->click();
  EXPECT_EQ(h.model().section(), AppSection::services);
}

TEST(QuickStartCard, ClipboardAndJSONRoutes) {
  CardHarness h;
  ASSERT_TRUE(h.w->scanned());
  QClipboard* clipboard = QGuiApplication::clipboard();

  // What the JSON tool is handed (the Quick Tools page takes it over at once).
  std::vector<std::string> handed;
  QObject::connect(&h.model(), &AppModel::pendingJSONChanged, [&] {
    if (h.model().pendingJSON()) handed.push_back(*h.model().pendingJSON());
  });

  // "Paste and go" opens a JSON array alone; the JSON shortcut passes the text as it was.
  clipboard->setText(QStringLiteral("  [1, 2]\n"));
  h.card()->pasteAndGo();
  EXPECT_EQ(handed, (std::vector<std::string>{"[1, 2]"}));
  EXPECT_EQ(h.model().section(), AppSection::quickTools);
  EXPECT_EQ(h.model().quickTab(), "json");
  button(h.card(), "shortcutJSON")->click();
  EXPECT_EQ(handed.back(), "  [1, 2]\n");

  // JSON typed into the field opens the tool; nothing is answered or recorded.
  QuickStartCard* card = h.card();
  ask(card, QStringLiteral("{\"a\": 1}"));
  EXPECT_EQ(handed.back(), "{\"a\": 1}");
  EXPECT_EQ(handed.size(), 3u);
  EXPECT_TRUE(h.model().quick().history.empty());

  // No text: unrecognised for "Paste and go", the banner for the JSON shortcut.
  clipboard->clear();
  card = h.card();
  card->pasteAndGo();
  EXPECT_TRUE(card->unrecognised());
  button(card, "shortcutJSON")->click();
  EXPECT_EQ(h.model().banner(), "The clipboard has no text");
  clipboard->setText(QStringLiteral(" \n\t"));
  card->pasteAndGo();
  EXPECT_TRUE(card->unrecognised());

  // A long text: the question holds its first 2048 characters.
  clipboard->setText(QString(5000, QLatin1Char('a')));
  card->pasteAndGo();
  EXPECT_EQ(field(card)->text().size(), QuickStartCard::kPasteLimit);
  EXPECT_EQ(card->query().size(), static_cast<std::size_t>(QuickStartCard::kPasteLimit));
  EXPECT_TRUE(card->unrecognised());
  // Characters, not bytes: an accented letter made of two code points is one.
  clipboard->setText(QString(3000, QLatin1Char('e')).replace(0, 2, QStringLiteral("e\u0301")));
  card->pasteAndGo();
  EXPECT_EQ(field(card)->text().size(), QuickStartCard::kPasteLimit + 1);
}

// The card reads the interfaces when it is made, and a copy mark clears itself later: neither
// may reach the model once it is gone, whichever of the two goes first (the test binary runs
// under AddressSanitizer).
TEST(QuickStartCard, CardAndModelGoInEitherOrder) {
  for (const bool modelFirst : {true, false}) {
    SCOPED_TRACE(modelFirst ? "model first" : "card first");
    ModelHarness harness;
    auto model = std::make_unique<AppModel>(harness.dependencies());
    auto card = std::make_unique<QuickStartCard>(*model);
    card->setCopiedDuration(50ms);
    // A question in the field: drawing the card again reads the model's snapshot.
    field(card.get())->setText(QStringLiteral("node"));
    card->copy("192.0.2.1");
    // The interfaces are still being read: their result comes through the event loop.
    if (modelFirst) {
      model.reset();
      settle(200);
      EXPECT_FALSE(card->copied());
      EXPECT_EQ(ss(card->feedbackText()), "");
      card.reset();
    } else {
      card.reset();
      settle(200);
      model.reset();
    }
  }
}

TEST(QuickStartCard, DNSCacheAndPortsShortcuts) {
  {
    CardHarness h;
    QuickStartCard* card = h.card();
    QPushButton* flush = button(card, "shortcutDNSCache");
    EXPECT_FALSE(flush->isEnabled());
    EXPECT_EQ(ss(flush->toolTip()), "Not available in the sandbox: it would act on the real Mac.");
    button(card, "shortcutPorts")->click();
    EXPECT_EQ(h.model().quickTab(), "ports");
    EXPECT_EQ(h.model().section(), AppSection::quickTools);
  }
  CardHarness h(false);
  QuickStartCard* card = h.card();
  QPushButton* flush = button(card, "shortcutDNSCache");
  ASSERT_TRUE(flush->isEnabled());
  EXPECT_EQ(ss(flush->toolTip()), "Shows the exact command first. " +
                                      h.model().layout().systemName + " asks for your password.");
  flush->click();
  // Either a plan to review or the refusal when no resolver runs here; nothing runs unasked.
  ASSERT_TRUE(waitUntil(
      [&] { return h.model().activeReview() != nullptr || h.model().banner().has_value(); },
      kSlow));
  if (const auto review = h.model().activeReview()) {
    EXPECT_EQ(review->phase().kind, PlanReview::Phase::Kind::review);
  }
}

}  // namespace
}  // namespace benchloft::testing
