#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <regex>

#include "App/SnapshotFixture.h"
#include "UI/Kit/Theme.h"
#include "UI/QuickTools/JSONEditor.h"
#include "support/ChildProcess.h"
#include "support/LoopbackDnsServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/MissingProgram.h"
#include "support/TLSServers.h"
#include "support/TestCertificates.h"
#include "support/app/QuickToolsSupport.h"

namespace benchloft::testing {
namespace {

using namespace std::chrono_literals;

// The page over a model whose DNS questions go to a loopback responder, whose public-address
// service is a loopback HTTP server and whose certificate checks trust a test root.
struct QuickToolsHarness {
  LoopbackDnsServer dns;
  LoopbackHttpServer http;
  TempDir certificates;
  std::unique_ptr<WindowHarness> w;

  explicit QuickToolsHarness(bool sandboxMode = true) {
    dns.add({"mail.test", "MX", 300, "10 mx1.mail.test"});
    dns.add({"mail.test", "MX", 300, "20 mx2.mail.test"});
    dns.add({"www.test", "A", 60, "192.0.2.80"});
    TestCertificate::write(certificates.path() / "ca.pem", {root().certificatePem});
    w = std::make_unique<WindowHarness>(sandboxMode, true, [this](AppModel::Dependencies& d) {
      d.dnsServer = "127.0.0.1";
      d.dnsServerPort = dns.port();
      d.tlsCAFile = (certificates.path() / "ca.pem").string();
      d.http = std::make_shared<CurlFetcher>();
      d.publicIPProvider = PublicIPProvider{"Echo", http.url("/ip")};
    });
  }

  static const TestCertificate& root() {
    static const TestCertificate made = TestCertificate::make(
        {.commonName = "Quick Tools Test Root", .validUntil = 24h * 400, .isAuthority = true});
    return made;
  }

  AppModel& model() { return *w->model; }
  QuickToolsView* open(const std::string& tab) { return openQuickTools(*w, tab); }
  bool idle(QuickToolsView* page) {
    return waitUntil([&] { return !page->state().busy; }, kSlow);
  }
  void type(QuickToolsView* page, const std::string& text) {
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("hostField"));
    field->clear();
    QTest::keyClicks(field, QString::fromStdString(text));
  }
};

std::string clipboardText() { return QApplication::clipboard()->text().toStdString(); }

// ---------------------------------------------------------------------------------------------
// Page frame

TEST(QuickToolsPage, TabsShowTheirCardsAndTheHostBarOnlyForHostTools) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("ip");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), "screen-quick-tools");
  // Opening the page builds only the tab it shows; the others come when first shown.
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("tab-ip")), nullptr);
  for (const char* later : {"tab-dns", "tab-json", "tab-ports", "tab-images"}) {
    EXPECT_EQ(page->findChild<QWidget*>(QString::fromUtf8(later)), nullptr) << later;
  }
  struct Case {
    std::string tab;
    bool hostBar;
    const char* shownTab;
  };
  const Case cases[] = {
      {"ip", false, "tab-ip"},         {"dns", true, "tab-dns"},      {"ping", true, "tab-ping"},
      {"tls", true, "tab-tls"},        {"json", false, "tab-json"},   {"ports", false, "tab-ports"},
      {"images", false, "tab-images"}, {"nonsense", false, "tab-ip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    h.model().setQuickTab(c.tab);
    EXPECT_EQ(isShown(page, "hostBar"), c.hostBar);
    // The line about pasting a link belongs to the tabs with the host bar; the others have none.
    EXPECT_EQ(page->subtitleLabel()->isVisibleTo(page), c.hostBar);
    EXPECT_EQ(
        page->subtitleLabel()->text().toStdString(),
        c.hostBar ? "Paste a link or a domain. The host is extracted here, on your Mac." : "");
    for (const auto& tab : QuickToolsView::kTabs) {
      const std::string name = "tab-" + std::string(tab.id);
      EXPECT_EQ(isShown(page, name.c_str()), name == c.shownTab) << name;
    }
    // The picker follows the model; an unknown tab selects no segment.
    EXPECT_EQ(page->tabPicker()->current(), c.tab == "nonsense" ? "" : c.tab);
    EXPECT_TRUE(unnamedFocusable(page).empty())
        << "unnamed: " << (unnamedFocusable(page).empty() ? "" : unnamedFocusable(page).front());
  }
  // A click on a segment sets the model's tab.
  page->tabPicker()->button("tls")->click();
  EXPECT_EQ(h.model().quickTab(), "tls");
  EXPECT_EQ(shownText(page, "runHostTool"), "Inspect");
}

TEST(QuickToolsPage, HostInputTable) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("dns");
  struct Case {
    std::string tab, input;
    bool endpoint;
    std::string host, port, note;
  };
  const Case cases[] = {
      {"dns", "  Example.COM  ", true, "example.com", "", ""},
      {"dns", "https://Example.com:8443/a?b=1", true, "example.com", "8443",
       "ignored by DNS; TLS keeps it"},
      {"ping", "example.com:8443", true, "example.com", "8443", "ignored by Ping; TLS keeps it"},
      {"tls", "example.com:8443", true, "example.com", "8443", "used for TLS"},
      {"dns", "", false, "", "", ""},
      {"dns", "exa mple.com", false, "", "", ""},
      {"dns", "https://user:secret@example.com", false, "", "", ""},
      {"dns", "example.com;rm -rf ~", false, "", "", ""},
      {"dns", "ftp://example.com", false, "", "", ""},
      {"tls", "example.com:70000", false, "", "", ""},
      {"dns", " ", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab + " [" + c.input + "]");
    h.model().setQuickTab(c.tab);
    h.type(page, c.input);
    EXPECT_EQ(h.model().quickInput(), c.input);
    EXPECT_EQ(isShown(page, "hostLine"), c.endpoint);
    // The warning explains any input that is not empty; spaces count.
    EXPECT_EQ(isShown(page, "hostWarning"), !c.endpoint && !c.input.empty());
    EXPECT_EQ(shown<QPushButton>(page, "runHostTool")->isEnabled(), c.endpoint);
    if (!c.endpoint) continue;
    EXPECT_EQ(shownText(page, "hostValue"), c.host);
    EXPECT_EQ(shownText(page, "portValue"), c.port);
    EXPECT_EQ(shownText(page, "portNote"), c.note);
  }
  // Return on a refused input does nothing and records nothing.
  AppSettings settings = h.model().settings();
  settings.historyEnabled = true;
  h.model().setSettings(settings);
  h.type(page, "bad host");
  QTest::keyClick(page->findChild<QLineEdit*>(QStringLiteral("hostField")), Qt::Key_Return);
  EXPECT_FALSE(page->state().busy);
  EXPECT_TRUE(h.model().quick().history.empty());
}

TEST(QuickToolsPage, HistoryOnRecordsTheTrimmedInputAndOffRecordsNothing) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("dns");
  EXPECT_TRUE(isShown(page, "historyOffNote"));
  h.type(page, "  WWW.test  ");
  QTest::keyClick(page->findChild<QLineEdit*>(QStringLiteral("hostField")), Qt::Key_Return);
  EXPECT_TRUE(page->state().busy);
  ASSERT_TRUE(h.idle(page));
  EXPECT_TRUE(h.model().quick().history.empty());
  EXPECT_FALSE(isShown(page, "hostChips"));
  // The lookup used the lower-case host.
  EXPECT_EQ(allShown(page, "dnsRecordRow").size(), 1);

  AppSettings settings = h.model().settings();
  settings.historyEnabled = true;
  h.model().setSettings(settings);
  EXPECT_FALSE(isShown(page, "historyOffNote"));
  click(page, "runHostTool");
  ASSERT_TRUE(h.idle(page));
  ASSERT_EQ(h.model().quick().history.size(), 1u);
  EXPECT_EQ(h.model().quick().history[0].tool, "dns");
  EXPECT_EQ(h.model().quick().history[0].input, "WWW.test");
  ASSERT_EQ(allShown<QToolButton>(page, "recentChip").size(), 1);
  // A recent host fills the field and runs nothing.
  h.type(page, "");
  allShown<QToolButton>(page, "recentChip").front()->click();
  EXPECT_EQ(h.model().quickInput(), "WWW.test");
  EXPECT_FALSE(page->state().busy);
}

TEST(QuickToolsPage, RecentHostsAreTheSixNewestOfTheHostToolsAfterTheFavourites) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("ping");
  QuickToolsState quick;
  const char* tools[] = {"json", "dns", "port", "ping", "tls", "ip"};
  for (int i = 0; i < 50; ++i) {
    QuickEntry entry;
    entry.tool = tools[i % 6];
    entry.input = "host" + std::to_string(i) + ".test";
    quick.history.push_back(entry);
  }
  quick.favorites = {"fav.test", "host1.test"};
  h.model().setQuick(quick);
  std::vector<std::string> recent, favorites;
  for (auto* chip : allShown<QToolButton>(page, "recentChip")) {
    recent.push_back(chip->text().toStdString());
  }
  for (auto* chip : allShown<QToolButton>(page, "favoriteChip")) {
    favorites.push_back(chip->text().toStdString());
  }
  EXPECT_EQ(favorites, (std::vector<std::string>{"fav.test", "host1.test"}));
  // Entries 1, 3, 4 of every six are DNS, ping and TLS; a favourite may show twice.
  EXPECT_EQ(recent, (std::vector<std::string>{"host1.test", "host3.test", "host4.test",
                                              "host7.test", "host9.test", "host10.test"}));

  // The star adds the normalized host and removes it again.
  h.model().setQuick({});
  EXPECT_FALSE(isShown(page, "hostChips"));
  h.type(page, "https://Star.TEST:8443/x");
  auto* star = shown<QToolButton>(page, "favoriteButton");
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->accessibleName(), "Add favorite");
  star->click();
  EXPECT_EQ(h.model().quick().favorites, (std::vector<std::string>{"star.test"}));
  EXPECT_EQ(star->accessibleName(), "Remove favorite");
  ASSERT_EQ(allShown<QToolButton>(page, "favoriteChip").size(), 1);
  star->click();
  EXPECT_TRUE(h.model().quick().favorites.empty());
  EXPECT_FALSE(isShown(page, "hostChips"));
}

// ---------------------------------------------------------------------------------------------
// Network tools, for real on loopback

TEST(QuickToolsNetwork, DNSRecordsExplanationsAndCopy) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("dns");
  EXPECT_EQ(shownText(page, "dnsNote"),
            "Uses your Mac's configured resolver through /usr/bin/dig.");
  h.type(page, "mail.test");
  click(page, "recordType-MX");
  EXPECT_EQ(page->state().recordType, "MX");
  click(page, "runHostTool");
  EXPECT_TRUE(isShown(page, "dnsProgress"));
  EXPECT_FALSE(isShown(page, "dnsNote"));
  ASSERT_TRUE(h.idle(page));
  ASSERT_EQ(allShown(page, "dnsRecordRow").size(), 2);
  click(page, "copyRecords");
  const std::string copied = clipboardText();
  EXPECT_EQ(copied, "mail.test. 300 MX 10 mx1.mail.test.\nmail.test. 300 MX 20 mx2.mail.test.");
  EXPECT_EQ(h.model().banner(), "Copied");

  struct Case {
    std::string host, type, sentence, symbol;
    StateColor color;
  };
  const Case cases[] = {
      {"missing.test", "A",
       "missing.test does not exist in DNS (NXDOMAIN). Check the spelling; a newly registered "
       "domain can take a while to appear.",
       "wifi.exclamationmark", StateColor::orange},
      {"mail.test", "TXT", "mail.test exists but has no TXT record. Try another record type.",
       "info.circle", StateColor::secondary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.type);
    h.type(page, c.host);
    click(page, ("recordType-" + c.type).c_str());
    click(page, "runHostTool");
    ASSERT_TRUE(h.idle(page));
    EXPECT_TRUE(allShown(page, "dnsRecordRow").empty());
    auto* explanation = shown<quicktools::SymbolLabel>(page, "dnsExplanation");
    ASSERT_NE(explanation, nullptr);
    EXPECT_EQ(explanation->text().toStdString(), c.sentence);
    EXPECT_EQ(explanation->symbol(), c.symbol);
    EXPECT_EQ(explanation->isPrimary(), c.color == StateColor::secondary);
  }
  // The sentence follows the record type picked afterwards; an input without a host hides it.
  click(page, "recordType-NS");
  EXPECT_EQ(shownText(page, "dnsExplanation"),
            "mail.test exists but has no NS record. Try another record type.");
  h.type(page, "");
  EXPECT_FALSE(isShown(page, "dnsExplanation"));
  EXPECT_TRUE(isShown(page, "dnsNote"));
}

TEST(QuickToolsNetwork, PingStopsAndTheBusyFlagIsSharedAcrossTabs) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("ping");
  h.type(page, "127.0.0.1");
  click(page, "runHostTool");
  ASSERT_TRUE(page->state().busy);
  // Another tool's card shows the page's busy state.
  h.model().setQuickTab("dns");
  EXPECT_TRUE(isShown(page, "dnsProgress"));
  EXPECT_FALSE(shown<QPushButton>(page, "runHostTool")->isEnabled());
  EXPECT_EQ(shownText(page, "runHostTool"), "Look up");
  h.model().setQuickTab("ip");
  EXPECT_EQ(shownText(page, "askPublicIP"), "Asking\u2026");
  EXPECT_FALSE(shown<QPushButton>(page, "askPublicIP")->isEnabled());
  h.model().setQuickTab("ports");
  EXPECT_EQ(shownText(page, "refreshPorts"), "Reading\u2026");
  // Running again while busy starts nothing.
  page->run();
  h.model().setQuickTab("ping");
  ASSERT_TRUE(waitUntil(
      [&] { return page->state().pingLines.find("bytes from") != std::string::npos; }, kSlow));
  EXPECT_TRUE(isShown(page, "pingOutput"));
  click(page, "stopPing");
  ASSERT_TRUE(h.idle(page));
  EXPECT_EQ(shownText(page, "pingExplanation"), "Stopped.");
  EXPECT_EQ(shown<quicktools::SymbolLabel>(page, "pingExplanation")->symbol(),
            "exclamationmark.circle");
  // The output so far stays; the copy takes it untrimmed.
  EXPECT_NE(shownText(page, "pingOutput").find("PING 127.0.0.1"), std::string::npos);
  click(page, "copyPingOutput");
  EXPECT_EQ(clipboardText(), page->state().pingLines);

  // A whole run.
  click(page, "runHostTool");
  EXPECT_TRUE(page->state().pingLines.empty());
  ASSERT_TRUE(h.idle(page));
  EXPECT_TRUE(std::regex_match(shownText(page, "pingExplanation"),
                               std::regex("4 of 4 replies, average [0-9]+\\.[0-9] ms")))
      << shownText(page, "pingExplanation");
  EXPECT_EQ(shown<quicktools::SymbolLabel>(page, "pingExplanation")->symbol(), "checkmark.circle");
}

TEST(QuickToolsNetwork, PublicAddressAskedOnlyWhenToldAndFailuresReplaceIt) {
  QuickToolsHarness h;
  int status = 200;
  std::string body = "203.0.113.7\n";
  h.http.setHandler([&](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Response{.status = status, .body = body};
  });
  QuickToolsView* page = h.open("ip");
  EXPECT_EQ(shownText(page, "publicIPNone"), "Not requested yet.");
  EXPECT_EQ(shownText(page, "askPublicIP"), "Ask Echo");
  EXPECT_EQ(shownText(page, "publicIPNote"),
            "The request itself shows your public IP to Echo. Nothing else is sent.");
  EXPECT_EQ(h.http.requestCount(), 0u);
  struct Case {
    int status;
    std::string body, address, failure;
  };
  const Case cases[] = {
      {200, "203.0.113.7\n", "203.0.113.7", ""},
      {500, "oops", "",
       "Echo answered with status 500 instead of an address. Try again in a moment."},
      {200, "2001:db8::7", "2001:db8::7", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    status = c.status;
    body = c.body;
    click(page, "askPublicIP");
    EXPECT_EQ(shownText(page, "askPublicIP"), "Asking\u2026");
    ASSERT_TRUE(h.idle(page));
    EXPECT_EQ(shownText(page, "publicIPAddress"), c.address);
    EXPECT_EQ(shownText(page, "publicIPFailure"), c.failure);
  }
  click(page, "copyPublicIP");
  EXPECT_EQ(clipboardText(), "2001:db8::7");
  // Local addresses need no network and can be read again.
  click(page, "refreshLocal");
  EXPECT_EQ(isShown(page, "localEmpty"), page->state().local.empty());
  EXPECT_EQ(allShown(page, "localRow").size(), static_cast<qsizetype>(page->state().local.size()));
}

TEST(QuickToolsNetwork, CertificateBadgesByDaysLeftAndTrust) {
  if (access("/usr/bin/openssl", X_OK) != 0)
    BENCHLOFT_MISSING_PROGRAM() << "openssl is not installed";
  QuickToolsHarness h;
  // Certificates are dated from the real clock.
  h.w->harness.clock->set(std::chrono::system_clock::now());
  TLSServers tls;
  auto leaf = [](std::chrono::seconds until, bool trusted) {
    TestCertificate::Spec spec{.commonName = "localhost",
                               .dnsNames = {"localhost"},
                               .ipAddresses = {"127.0.0.1"},
                               .validUntil = until};
    return trusted ? TestCertificate::make(spec, &QuickToolsHarness::root())
                   : TestCertificate::make(spec);
  };
  struct Case {
    std::string name;
    int port;
    std::string status, symbol;
    StateColor color;
    std::string expires;
  };
  const Case cases[] = {
      {"21 days", tls.serve(leaf(24h * 21 + 1h, true)), "Valid and trusted. Expires in 21 days.",
       "clock.badge.exclamationmark", StateColor::orange, "(21 days)"},
      {"22 days", tls.serve(leaf(24h * 22 + 1h, true)), "Valid and trusted. Expires in 22 days.",
       "checkmark.seal.fill", StateColor::green, "(22 days)"},
      {"untrusted", tls.serve(leaf(24h * 300 + 1h, false)),
       "Valid dates (300 days left) but not trusted: self-signed certificate.",
       "exclamationmark.triangle.fill", StateColor::red, "(300 days)"},
  };
  QuickToolsView* page = h.open("tls");
  EXPECT_TRUE(isShown(page, "tlsNote"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.port, 0);
    h.type(page, "127.0.0.1:" + std::to_string(c.port));
    EXPECT_EQ(shownText(page, "portNote"), "used for TLS");
    click(page, "runHostTool");
    EXPECT_TRUE(isShown(page, "tlsProgress"));
    ASSERT_TRUE(h.idle(page));
    auto* status = shown<quicktools::SymbolLabel>(page, "tlsStatus");
    ASSERT_NE(status, nullptr) << shownText(page, "tlsFailure");
    EXPECT_EQ(status->text().toStdString(), c.status);
    EXPECT_EQ(status->symbol(), c.symbol);
    EXPECT_EQ(status->color(), c.color);
    auto* endpoint = shown<Field>(page, "tlsEndpoint");
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->value().toStdString(), "127.0.0.1:" + std::to_string(c.port));
    EXPECT_TRUE(
        shown<Field>(page, "tlsExpires")->value().endsWith(QString::fromStdString(c.expires)));
    EXPECT_EQ(shown<Field>(page, "tlsNames")->value(), "localhost, 127.0.0.1");
    click(page, "copyTLSSummary");
    const std::string summary = clipboardText();
    EXPECT_TRUE(
        summary.starts_with("127.0.0.1:" + std::to_string(c.port) + "\nSubject: localhost\n"))
        << summary;
    EXPECT_TRUE(summary.ends_with("\n" + c.status)) << summary;
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 4);
  }
  // Without a port the inspection goes to 443, where nothing listens here.
  h.type(page, "127.0.0.1");
  click(page, "runHostTool");
  ASSERT_TRUE(h.idle(page));
  EXPECT_EQ(shownText(page, "tlsFailure"),
            "127.0.0.1 refused the connection on port 443. Nothing is listening there, or a "
            "firewall rejects it.");
}

// ---------------------------------------------------------------------------------------------
// JSON

TEST(QuickToolsJSON, StateTable) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("json");
  JSONEditor* editor = page->jsonEditor();
  QPlainTextEdit* text = editor->plainEditor();
  enum class Action { type, format, minify, paste, pasteNothing, clear };
  struct Step {
    std::string name;
    Action action;
    std::string input;  // typed, or put on the clipboard
    std::string text;   // the editor afterwards
    std::string problem;
    bool valid;
  };
  const std::string problemEmpty = "Invalid JSON: The input is empty.";
  const Step steps[] = {
      {"typed valid", Action::type, "{\"b\": [1, 2], \"a\": {}}", "{\"b\": [1, 2], \"a\": {}}", "",
       true},
      {"format", Action::format, "", "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"a\": {}\n}", "",
       true},
      {"minify", Action::minify, "", "{\"b\":[1,2],\"a\":{}}", "", true},
      {"typed invalid", Action::type, "{\"a\": 1,}", "{\"a\": 1,}", "", false},
      {"minify invalid", Action::minify, "", "{\"a\": 1,}",
       "Invalid JSON at line 1, column 8: Trailing comma before }.", false},
      // A hand edit leaves the old problem standing, and no mark, until the next action.
      {"hand fix", Action::type, "{\"a\": 1}", "{\"a\": 1}",
       "Invalid JSON at line 1, column 8: Trailing comma before }.", false},
      {"format after fix", Action::format, "", "{\n  \"a\": 1\n}", "", true},
      {"blanks", Action::type, "  \n ", "  \n ", "", false},
      {"format blanks", Action::format, "", "  \n ", problemEmpty, false},
      {"paste nothing", Action::pasteNothing, "", "  \n ", "", false},
      {"paste", Action::paste, "[true]", "[true]", "", true},
      {"clear", Action::clear, "", "", "", false},
      {"format empty", Action::format, "", "", problemEmpty, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    switch (step.action) {
      case Action::type:
        text->setPlainText(QString::fromStdString(step.input));
        break;
      case Action::format:
        click(page, "formatJSON");
        break;
      case Action::minify:
        click(page, "minifyJSON");
        break;
      case Action::paste:
        QApplication::clipboard()->setText(QString::fromStdString(step.input));
        click(page, "pasteJSON");
        break;
      case Action::pasteNothing:
        QApplication::clipboard()->setMimeData(new QMimeData);
        click(page, "pasteJSON");
        break;
      case Action::clear:
        click(page, "clearJSON");
        break;
    }
    EXPECT_EQ(*editor->text(), step.text);
    EXPECT_EQ(shownText(page, "jsonProblem"), step.problem);
    EXPECT_EQ(isShown(page, "jsonValid"), step.valid);
  }
  // Copy takes the text as it stands.
  text->setPlainText(QStringLiteral("[\u00A0\"x\"]"));
  click(page, "copyJSON");
  EXPECT_EQ(clipboardText(), "[\u00A0\"x\"]");

  // Return in the editor is a line break; elsewhere in the card it formats.
  text->setPlainText(QStringLiteral("[1]"));
  text->setFocus();
  text->moveCursor(QTextCursor::End);
  QTest::keyClick(text, Qt::Key_Return);
  EXPECT_EQ(*editor->text(), "[1]\n");
  auto* minify = shown<QPushButton>(page, "minifyJSON");
  minify->setFocus();
  QTest::keyClick(minify, Qt::Key_Return);
  EXPECT_EQ(*editor->text(), "[\n  1\n]");
}

TEST(QuickToolsJSON, HandoversAreFormattedOnceAndSampleDataFollows) {
  QuickToolsHarness h;
  h.model().setSection(AppSection::overview);
  h.model().openJSON("{\"z\":[1,{\"y\":null}]}");
  auto* page = qobject_cast<QuickToolsView*>(h.w->screen());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(h.model().quickTab(), "json");
  EXPECT_FALSE(h.model().pendingJSON());
  EXPECT_EQ(*page->jsonEditor()->text(),
            "{\n  \"z\": [\n    1,\n    {\n      \"y\": null\n    }\n  ]\n}");
  // Invalid text stands unchanged with its problem; each handover replaces the text.
  h.model().openJSON("{\"a\":");
  EXPECT_EQ(*page->jsonEditor()->text(), "{\"a\":");
  EXPECT_TRUE(isShown(page, "jsonProblem"));
  h.model().openJSON("[]");
  EXPECT_EQ(*page->jsonEditor()->text(), "[]");
  EXPECT_FALSE(isShown(page, "jsonProblem"));
  EXPECT_TRUE(isShown(page, "jsonValid"));

  // Sample data replaces the text and formats it when asked; clearing the sample keeps it.
  auto sample = std::make_shared<SnapshotFixture>();
  sample->json = "{\"sample\":true}";
  sample->formatJSON = true;
  h.model().setFixture(sample);
  EXPECT_EQ(*page->jsonEditor()->text(), "{\n  \"sample\": true\n}");
  h.model().setFixture(nullptr);
  EXPECT_EQ(*page->jsonEditor()->text(), "{\n  \"sample\": true\n}");
}

// A document beyond what the editor can lay out is formatted off the GUI thread and shown
// read-only, and an edit made meanwhile wins over the result.
TEST(QuickToolsJSON, LargeDocumentsAreFormattedOffTheWindowThread) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("json");
  // Formatted, 240,000 lines: past the lines the editor takes.
  std::string big = "[";
  for (int i = 0; i < 60000; ++i) {
    if (i) big += ",";
    big += "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\"}";
  }
  big += "]";
  const std::string expected = *JSONTool::format(big, JSONTool::Style::pretty, "  ");
  h.model().openJSON(big);
  EXPECT_TRUE(page->isFormatting());
  EXPECT_FALSE(shown<QPushButton>(page, "formatJSON")->isEnabled());
  EXPECT_TRUE(isShown(page, "jsonProgress"));
  ASSERT_TRUE(isShown(page, "jsonStatus"));
  EXPECT_EQ(shown<QLabel>(page, "jsonStatus")->text().toStdString(), "Formatting\u2026");
  JSONEditor* editor = page->jsonEditor();
  ASSERT_TRUE(waitUntil([&] { return !page->isFormatting() && !editor->isPreparing(); }, kSlow));
  EXPECT_FALSE(isShown(page, "jsonStatus"));
  EXPECT_EQ(*editor->text(), expected);
  EXPECT_TRUE(editor->isReadOnlyView());
  EXPECT_TRUE(isShown(page, "jsonLargeNote"));
  EXPECT_EQ(editor->largeView()->text().lineCount(),
            static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n') + 1));
  EXPECT_EQ(editor->largeView()->text().line(2), "    \"id\": 0,");
  EXPECT_TRUE(isShown(page, "jsonValid"));

  click(page, "minifyJSON");
  EXPECT_TRUE(page->isFormatting());
  // Clearing before the result arrives wins.
  click(page, "clearJSON");
  ASSERT_TRUE(waitUntil([&] { return !page->isFormatting(); }, kSlow));
  EXPECT_EQ(*editor->text(), "");
  EXPECT_FALSE(editor->isReadOnlyView());
  EXPECT_FALSE(isShown(page, "jsonValid"));

  // Minifying it again fits the editor.
  h.model().openJSON(expected);
  ASSERT_TRUE(waitUntil([&] { return !page->isFormatting() && !editor->isPreparing(); }, kSlow));
  click(page, "minifyJSON");
  ASSERT_TRUE(waitUntil([&] { return !page->isFormatting() && !editor->isPreparing(); }, kSlow));
  EXPECT_EQ(*editor->text(), big);
  EXPECT_TRUE(editor->isReadOnlyView());  // one line of 2 MB is beyond the editor too
  EXPECT_EQ(shownText(page, "jsonLargeNote"),
            "Shown read-only: it is larger than 4 MB or 200,000 lines, or has a line longer than "
            "64 KB, and editing a text that large here would pause the window at every key. "
            "Format, Minify, Copy and Clear work on the whole text.");

  // A formatted document of a megabyte and more stays editable.
  std::string medium = "[";
  for (int i = 0; i < 25000; ++i) {
    if (i) medium += ",";
    medium += "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\"}";
  }
  medium += "]";
  const std::string formatted = *JSONTool::format(medium, JSONTool::Style::pretty, "  ");
  ASSERT_GT(formatted.size(), 1'000'000u);
  h.model().openJSON(medium);
  ASSERT_TRUE(waitUntil([&] { return !page->isFormatting() && !editor->isPreparing(); }, kSlow));
  EXPECT_FALSE(editor->isReadOnlyView());
  EXPECT_FALSE(isShown(page, "jsonLargeNote"));
  EXPECT_EQ(*editor->text(), formatted);
  EXPECT_TRUE(editor->plainEditor()->isEnabled() && !editor->plainEditor()->isReadOnly());
}

// The line index of the read-only view against a plain split, with lines shorter and longer
// than an index block, carriage returns and empty lines, at the block edges.
TEST(QuickToolsJSON, LargeTextFindsEveryLine) {
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    if (i % 97 == 0) {
      line = std::string(LargeText::kBlock + 17, 'x');  // spans whole blocks
    } else if (i % 13 != 0) {
      line = std::string(static_cast<std::size_t>(i % 41), 'a' + i % 26);
    }
    lines.push_back(line);
    text += line + (i % 7 == 0 ? "\r\n" : "\n");
  }
  lines.push_back("last, without a break");
  text += lines.back();
  const LargeText large = LargeText::index(std::make_shared<const std::string>(text));
  ASSERT_EQ(large.lineCount(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(large.line(i), lines[i]) << "line " << i;
  }
  EXPECT_EQ(large.lineStart(lines.size()), text.size());
  EXPECT_EQ(large.line(lines.size() + 5), "");
  EXPECT_EQ(LargeText::measureLongestLine(text), LargeText::kBlock + 17);
  const LargeText empty = LargeText::index(nullptr);
  EXPECT_EQ(empty.lineCount(), 1u);
  EXPECT_EQ(empty.line(0), "");
}

// ---------------------------------------------------------------------------------------------
// Ports and the DNS cache

// A listening socket of this process; closed with the object.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(in_addr_t address) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address);
    where.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return;
    if (::listen(fd, 4) != 0) return;
    socklen_t size = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    port = ntohs(where.sin_port);
  }
  ~Listener() { ::close(fd); }
};

TEST(QuickToolsPorts, ListenersShowTheirReachAndHandThePortToServices) {
  Listener local(INADDR_LOOPBACK);
  Listener everywhere(INADDR_ANY);
  ASSERT_NE(local.port, 0);
  ASSERT_NE(everywhere.port, 0);
  QuickToolsHarness h;
  QuickToolsView* page = h.open("ports");
  ASSERT_TRUE(waitUntil([&] { return page->state().listening.has_value(); }, kSlow));
  ASSERT_TRUE(page->state().listening->has_value()) << page->state().listening->error().message;
  EXPECT_FALSE(page->state().busy);  // the card's own read leaves the flag alone
  auto rowOf = [&](int port) -> QWidget* {
    for (QWidget* row : allShown(page, "portRow")) {
      if (shownText(row, "portNumber") == std::to_string(port)) return row;
    }
    return nullptr;
  };
  QWidget* localRow = rowOf(local.port);
  QWidget* everywhereRow = rowOf(everywhere.port);
  ASSERT_NE(localRow, nullptr);
  ASSERT_NE(everywhereRow, nullptr);
  EXPECT_EQ(shown<Badge>(localRow, "portBadge")->text(), "This Mac only");
  EXPECT_EQ(shown<Badge>(localRow, "portBadge")->color(), StateColor::green);
  EXPECT_EQ(shown<Badge>(everywhereRow, "portBadge")->text(), "All interfaces");
  EXPECT_EQ(shown<Badge>(everywhereRow, "portBadge")->color(), StateColor::orange);

  click(page, "copyPorts");
  const std::string line =
      std::to_string(local.port) + "\tapp_tests\tpid " + std::to_string(getpid()) + "\t127.0.0.1";
  EXPECT_NE(clipboardText().find(line), std::string::npos) << clipboardText();

  // Revisiting the tab keeps the list without reading again; Refresh reads again.
  Listener later(INADDR_LOOPBACK);
  h.model().setQuickTab("ip");
  h.model().setQuickTab("ports");
  settle(300);
  EXPECT_EQ(rowOf(later.port), nullptr);
  click(page, "refreshPorts");
  EXPECT_EQ(shownText(page, "refreshPorts"), "Reading\u2026");
  ASSERT_TRUE(h.idle(page));
  EXPECT_NE(rowOf(later.port), nullptr);

  click(rowOf(local.port), "whoIsThis");
  EXPECT_EQ(h.model().portQuery(), std::to_string(local.port));
  EXPECT_EQ(h.model().section(), AppSection::services);
}

TEST(QuickToolsPorts, SampleListenersAreShownWithoutReading) {
  QuickToolsHarness h;
  h.model().setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::ports()));
  QuickToolsView* page = h.open("ports");
  EXPECT_FALSE(page->state().busy);
  EXPECT_EQ(allShown(page, "portRow").size(),
            static_cast<qsizetype>(SnapshotFixture::Samples::listeners().size()));
  // An empty reading says so and copies nothing.
  auto none = std::make_shared<SnapshotFixture>();
  none->ports = std::vector<ListeningPort>{};
  h.model().setFixture(none);
  EXPECT_EQ(shownText(page, "portsEmpty"), "Nothing is listening for your account.");
  QApplication::clipboard()->setText(QStringLiteral("before"));
  click(page, "copyPorts");
  EXPECT_EQ(clipboardText(), "");
}

TEST(QuickToolsDNSCache, FlushIsOffOnTheSandboxAndReviewedElsewhere) {
  {
    QuickToolsHarness h;
    QuickToolsView* page = h.open("dns");
    EXPECT_FALSE(shown<QPushButton>(page, "reviewDNSFlush")->isEnabled());
    EXPECT_EQ(shownText(page, "sandboxFlushNote"),
              "Not available in the sandbox: it would act on the real Mac.");
    page->reviewDNSFlush();
    settle();
    EXPECT_FALSE(h.model().activeReview());
    EXPECT_FALSE(h.model().banner());
  }
  QuickToolsHarness h(false);
  QuickToolsView* page = h.open("dns");
  EXPECT_FALSE(isShown(page, "sandboxFlushNote"));
  const auto expected = h.model().services().dnsCache->plan();
  click(page, "reviewDNSFlush");
  ASSERT_TRUE(waitUntil([&] { return h.model().activeReview() || h.model().banner(); }, kSlow));
  if (expected) {
    ASSERT_TRUE(h.model().activeReview());
    EXPECT_EQ(h.model().activeReview()->plan().title, expected->title);
    h.model().cancel(h.model().activeReview());
  } else {
    EXPECT_EQ(h.model().banner(), expected.error().message);
  }
}

// ---------------------------------------------------------------------------------------------
// Sample data

TEST(QuickToolsSamples, SampleValuesFillThePageAndStayWhenTheSetGoes) {
  QuickToolsHarness h;
  QuickToolsView* page = h.open("ip");
  h.model().setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::ip()));
  EXPECT_EQ(shownText(page, "publicIPAddress"), "203.0.113.42");
  EXPECT_EQ(allShown(page, "localRow").size(), 2);
  h.model().setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::ping()));
  // A set without a public address clears it; one without addresses keeps them.
  EXPECT_EQ(shownText(page, "publicIPNone"), "Not requested yet.");
  EXPECT_EQ(allShown(page, "localRow").size(), 2);
  h.model().setQuickTab("ping");
  EXPECT_EQ(shownText(page, "pingExplanation"), "4 of 4 replies, average 18.4 ms");
  EXPECT_TRUE(shownText(page, "pingOutput").starts_with("PING example.com"));
  h.model().setFixture(nullptr);
  EXPECT_EQ(shownText(page, "pingExplanation"), "4 of 4 replies, average 18.4 ms");
}

// Images of every tab in the dark appearance, for review (build/tests/images).
TEST(QuickToolsSamples, ReviewImagesInTheDarkAppearance) {
  Theme::apply(*qApp, true);
  QuickToolsHarness h;
  h.w->window->resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
  auto combined = std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::ip());
  const auto& ping = SnapshotFixture::Samples::ping();
  combined->pingLines = ping.pingLines;
  combined->ping = ping.ping;
  combined->tls = SnapshotFixture::Samples::tls(19, h.model().services().clock->now()).tls;
  combined->ports = SnapshotFixture::Samples::listeners();
  combined->json = "{\"name\":\"benchloft\",\"tools\":[\"dig\",\"ping\"],\"ok\":true}";
  combined->formatJSON = true;
  combined->images = SnapshotFixture::Samples::images().images;
  combined->recordType = "MX";
  combined->dns = DNSOutcome::withRecords({{"example.com.", 300, "MX", "10 mx1.example.com."},
                                           {"example.com.", 300, "MX", "20 mx2.example.com."}});
  h.model().setFixture(combined);
  h.model().setQuickInput("https://example.com:8443/status");
  QuickToolsState quick;
  quick.favorites = {"example.com"};
  QuickEntry entry;
  entry.tool = "dns";
  entry.input = "staging.example.com";
  quick.history = {entry};
  h.model().setQuick(quick);
  for (const auto& tab : QuickToolsView::kTabs) {
    openQuickTools(*h.w, std::string(tab.id));
    settle(100);
    captureForReview(h.w->window.get(), "quick-tools-" + std::string(tab.id) + ".png");
  }
  // A document beyond the editor, shown read-only.
  std::string big = "[";
  for (int i = 0; i < 4000; ++i) {
    big += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"tags\":[\"a\",\"b\"]}";
  }
  h.model().openJSON(big + "]");
  auto* page = qobject_cast<QuickToolsView*>(h.w->screen());
  ASSERT_TRUE(waitUntil([&] { return !page->isFormatting() && !page->jsonEditor()->isPreparing(); },
                        kSlow));
  settle(100);
  captureForReview(h.w->window.get(), "quick-tools-json-large.png");
  Theme::apply(*qApp, false);
}

}  // namespace
}  // namespace benchloft::testing
