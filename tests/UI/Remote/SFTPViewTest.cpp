/*
 * Tests the remote-files screen at three depths: pure helpers (size and path text, the action-bar
 * enable table, the code editor, the server form) called directly, then the screen in a window
 * harness with no connection, then the SFTPScreen fixture, which connects the real model to a
 * loopback sshd serving a folder of the test's own. The fixture injects an in-memory secret store.
 * connect() trusts the host key and stores the passphrase before connecting, so no sheet
 * interrupts it. Tests drive widgets found by object name and check the model's state or the plan
 * of the active review, decoded by actionOf. Each review must be closed with closeReview before
 * the next step, since closing starts a folder read.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <filesystem>
#include <mutex>

#include "App/SnapshotFixture.h"
#include "Inventory/MachineWording.h"
#include "Remote/RemoteFixture.h"
#include "Remote/SFTPAction.h"
#include "UI/Remote/SFTPBrowser.h"
#include "UI/Remote/SFTPFileTable.h"
#include "UI/Remote/SFTPPreview.h"
#include "UI/Remote/SFTPView.h"
#include "support/MissingProgram.h"
#include "support/app/GuiSupport.h"

namespace benchloft::testing {
namespace {

namespace fs = std::filesystem;

// The model calls its store from the keychain's own thread; the test reads the items only after
// the model reported the call done.
class MemorySecrets final : public SecretStoring {
 public:
  // The transparent comparator std::less<> lets find take a string_view id directly, with no
  // temporary std::string built for each lookup.
  std::map<std::string, std::string, std::less<>> items;
  // Holds the same lock as save and remove, so a read never sees an insert that is half done; an
  // id never saved gives nullopt rather than an empty string.
  std::optional<std::string> read(std::string_view id) override {
    std::lock_guard lock(mutex_);
    auto found = items.find(id);
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  // Always reports success; insert_or_assign replaces the secret of an id already present, so
  // saving twice under one id keeps only the second value.
  bool save(std::string_view secret, std::string_view id) override {
    std::lock_guard lock(mutex_);
    items.insert_or_assign(std::string(id), std::string(secret));
    return true;
  }
  // Removing an id that was never saved does nothing; the lookup guards the erase.
  void remove(std::string_view id) override {
    std::lock_guard lock(mutex_);
    if (auto found = items.find(id); found != items.end()) items.erase(found);
  }

 private:
  // One mutex for every call on items, because the keychain thread and the test thread both reach
  // this store.
  std::mutex mutex_;
};

// Tries the widget itself as a QLabel first, then a child label named symbolLabelText, as used by
// composite widgets that put a symbol beside their text. Anything else gives an empty QString, so
// an expectation fails on the comparison instead of the test stopping.
QString textOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* label = widget->findChild<QLabel*>(QStringLiteral("symbolLabelText")))
    return label->text();
  return {};
}

// One entry per action in menu order, with separators written as "-", so an expected menu reads
// like {"Open", "-", "Rename…"}.
std::vector<QString> menuTexts(QMenu* menu) {
  std::vector<QString> texts;
  for (QAction* action : menu->actions()) {
    texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return texts;
}

// Searches only the menu's own actions, not its submenus; that is why "menuOther" is found by a
// second call on the "Open With" submenu. Gives null when no action has the name.
QAction* menuAction(QMenu* menu, const char* objectName) {
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String(objectName)) return action;
  }
  return nullptr;
}

// The planned SFTPAction travels as JSON under the key "action" in the plan subject's extra map; a
// null review or a plan without that key gives nullopt.
std::optional<SFTPAction> actionOf(const std::shared_ptr<PlanReview>& review) {
  if (!review) return std::nullopt;
  const auto& extra = review->plan().subject.extra;
  const auto found = extra.find("action");
  if (found == extra.end()) return std::nullopt;
  return decodeJson<SFTPAction>(std::string_view(found->second));
}

// How many pixels of the image are close to the colour.
int pixelsNear(const QImage& image, QColor color, int tolerance = 60) {
  // Counts pixels whose summed per-channel distance to the colour is under the tolerance. For
  // example, (200, 30, 25) against (220, 20, 20) is 20 + 10 + 5 = 35, below 60, so it counts.
  // Converting to RGB32 first gives every source format the same pixel reading, and alpha plays no
  // part.
  int count = 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      const QColor c = rgb.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
              std::abs(c.blue() - color.blue()) <
          tolerance)
        ++count;
    }
  }
  return count;
}

// The remote-files screen in the real window over the real model, which talks to a real sshd on
// 127.0.0.1 (key sign-in with a passphrase) in a folder of the test's own.
class SFTPScreen : public ::testing::Test {
 protected:
  // A shared sshd that cannot run gives a skip reason, which turns the test into a missing-program
  // skip before any window is built. The secret store is handed to the harness through its
  // dependencies callback, so the model and the test share one store. Each test gets a fresh
  // "site" folder inside remote as the server's start path, so listings never see another test's
  // files.
  void SetUp() override {
    auto& sshd = LoopbackSshd::shared();
    if (!sshd.skipReason.empty()) BENCHLOFT_MISSING_PROGRAM() << sshd.skipReason;
    w = std::make_unique<WindowHarness>(false, true,
                                        [this](AppModel::Dependencies& d) { d.secrets = secrets; });
    server = sshd.server();
    folder = remote.mkdir("site").string();
    server.startPath = folder;
  }

  void TearDown() override {
    if (w) {
      // Drops the active review while the model still exists, before the harness and its window
      // are destroyed.
      w->model->setActiveReview(nullptr);
      w.reset();
      // What the window handed to deleteLater (a PDF view's scroller among them) goes now.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // The accessors below each return null when any link of the chain is absent: no SFTPView as the
  // screen, no browser yet, or no table. Tests can therefore wait on browser() != nullptr without
  // crashing.
  SFTPModel& sftp() const { return w->model->sftp(); }
  SFTPView* view() const { return qobject_cast<SFTPView*>(w->screen()); }
  SFTPBrowser* browser() const { return view() ? view()->browser() : nullptr; }
  SFTPFileTable* table() const { return browser() ? browser()->table() : nullptr; }
  const std::string& home() const { return w->model->layout().home; }

  // Scans the server's host key and trusts it through the client, bypassing the host-key sheet so
  // that connect goes straight on to sign-in. The client is prepared before scanning.
  // TheHostKeySheetTrustsOnlyOnItsButton leaves this out so that the sheet appears.
  void trustDirectly() {
    const SFTPClient& client = sftp().client();
    client.prepare();
    auto offer = client.scanHostKey(server);
    ASSERT_TRUE(offer) << offer.error().message();
    ASSERT_TRUE(client.trust(*offer));
  }
  // Puts the key passphrase into the secret box under the server's id string, so sign-in finds it
  // and asks nothing. TheSecretSheetSendsExactlyWhatWasTyped leaves this out so that the secret
  // sheet appears.
  void holdPassphrase() {
    w->model->services().secretBox->setSecret(LoopbackSshd::kPassphrase, server.id.toString());
  }

  // Shows the SFTP section connected to the test's folder.
  void connect() {
    // The order matters: trust and passphrase come first, so the awaited connect reaches a listing
    // with no sheet. The section is set before connecting so the view exists. The browser is built
    // only after the listing has arrived, hence the final wait.
    trustDirectly();
    holdPassphrase();
    w->model->setSection(AppSection::sftp);
    ASSERT_TRUE(view());
    ASSERT_TRUE(await(sftp().connect(server)));
    ASSERT_TRUE(sftp().listing()) << (sftp().failure() ? sftp().failure()->message() : "");
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr; }));
  }

  // Selects the named entries and waits until the preview (when one is due) has arrived.
  void select(NameSet names) { sftp().setSelection(std::move(names)); }

  // Reviews are planned asynchronously, so the wait allows up to kSlow for one to become active.
  bool waitForReview() {
    return waitUntil([&] { return w->model->activeReview() != nullptr; }, kSlow);
  }
  // Closes the review and waits for the folder read that follows.
  void closeReview() {
    // Clearing the review starts a folder read, as EveryClosedReviewReadsTheFolderOnce counts.
    // Pumping events first lets that read begin before the wait looks at isLoading, so the wait
    // sees the read end rather than the idle state before it.
    w->model->setActiveReview(nullptr);
    pumpEvents();
    ASSERT_TRUE(waitUntil([&] { return !sftp().isLoading(); }, kSlow));
  }

  // Made before SetUp runs and shared with the harness, so tests can read items directly to see
  // what the model saved.
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  // Held by pointer so TearDown can destroy the window at a chosen point, after clearing the
  // review and before the posted deletions are flushed.
  std::unique_ptr<WindowHarness> w;
  // The files the loopback server shows live here; tests write them through remote and read them
  // back from the same paths.
  TempDir remote;
  SFTPServer server;
  std::string folder;
};

// ---------------------------------------------------------------------------------------------
// Pieces

TEST(SFTPScreenParts, SizesHomePathsAndBlanks) {
  // Units step by 1000 and keep up to three significant digits. 1812 shows as "2 KB", 999600
  // rounds up to "1 MB" rather than "1000 KB", and 2'340'000'000 shows as "2.34 GB". One byte
  // takes the singular.
  const std::pair<std::int64_t, const char*> sizes[] = {
      {0, "0 bytes"},      {1, "1 byte"},         {68, "68 bytes"},           {999, "999 bytes"},
      {1812, "2 KB"},      {15086, "15 KB"},      {412330, "412 KB"},         {999600, "1 MB"},
      {1500000, "1.5 MB"}, {23904000, "23.9 MB"}, {2'340'000'000, "2.34 GB"},
  };
  // Streaming the byte count names the failing case in the message.
  for (auto [bytes, text] : sizes) EXPECT_EQ(fileSizeText(bytes), QString::fromUtf8(text)) << bytes;

  // Only a whole path component matches the home folder: "/Users/devices" is not under
  // "/Users/dev". The home folder itself is left as it is rather than shown as "~".
  EXPECT_EQ(homeAbbreviated("/Users/dev/Downloads", "/Users/dev"), "~/Downloads");
  EXPECT_EQ(homeAbbreviated("/Users/devices/Files", "/Users/dev"), "/Users/devices/Files");
  EXPECT_EQ(homeAbbreviated("/srv/files", "/Users/dev"), "/srv/files");
  EXPECT_EQ(homeAbbreviated("/Users/dev", "/Users/dev"), "/Users/dev");

  EXPECT_EQ(trimmedBlanks(QStringLiteral(" \t new name \u00A0\u2003")), "new name");
  EXPECT_EQ(trimmedBlanks(QStringLiteral("\nname\n")), "\nname\n");  // line breaks stay
  EXPECT_EQ(shownName("invoice\u202Efdp.exe"), "invoice\\u{202E}fdp.exe");
}

// Each case maps BrowserInputs (loading flag, listed path, selection count, opening, downloading)
// to the expected controls. At "/" Up is off because the root has no parent, but with no listing
// yet it stays on. Open needs exactly one selected entry, while Download takes two. While opening
// or downloading, only that button is off and shows its busy label. Loading turns every button
// off.
TEST(SFTPScreenParts, ActionBarEnableTable) {
  struct Case {
    const char* what;
    BrowserInputs in;
    BrowserControls out;
  };
  const QString open = QStringLiteral("Open"), opening = QStringLiteral("Opening…");
  const QString download = QStringLiteral("Download"), downloading = QStringLiteral("Downloading…");
  // up, refresh, upload, open, download, newFolder, rename, remove
  const Case cases[] = {
      {"root, nothing selected",
       {false, "/", 0, false, false},
       {false, true, true, false, false, true, false, false, open, download}},
      {"sub-folder, one selected",
       {false, "/var/www", 1, false, false},
       {true, true, true, true, true, true, true, true, open, download}},
      {"no listing yet",
       {false, std::nullopt, 0, false, false},
       {true, true, true, false, false, true, false, false, open, download}},
      {"two selected",
       {false, "/var", 2, false, false},
       {true, true, true, false, true, true, false, true, open, download}},
      {"opening",
       {false, "/var", 1, true, false},
       {true, true, true, false, true, true, true, true, opening, download}},
      {"downloading",
       {false, "/var", 1, false, true},
       {true, true, true, true, false, true, true, true, open, downloading}},
      {"loading",
       {true, "/var", 1, false, false},
       {false, false, false, false, false, false, false, false, open, download}},
  };
  // The case's description names the failing row.
  for (const auto& c : cases) EXPECT_EQ(browserControls(c.in), c.out) << c.what;
}

// keepsExactly predicts whether the editor hands back the text unchanged. Uniform LF or CRLF line
// ends, tabs, no-break spaces and U+2028 survive; mixed line ends, a lone CR and U+2029 do not.
// For every case, the editor's own round trip agrees with that prediction.
TEST(SFTPScreenParts, TheEditorGivesBackExactlyWhatItShows) {
  struct Case {
    const char* text;
    bool kept;
  };
  const Case cases[] = {
      {"a\nb\n", true},
      {"a\r\nb\r\n", true},
      {"tab\there, no\u00A0break, line\u2028separator", true},
      {"a\r\nb\n", false},  // mixed endings
      {"a\rb", false},
      {"a\u2029b", false},
  };
  // One editor serves every case, so each setBoundText call replaces the text the previous case
  // left behind.
  CodeText editor;
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(CodeText::keepsExactly(text), c.kept) << c.text;
    editor.setBoundText(text);
    EXPECT_EQ(editor.text() == text, c.kept) << c.text;
  }
  // Binding the text it already holds changes nothing: the cursor stays where the user is.
  editor.setBoundText(QStringLiteral("one\ntwo\n"));
  // Position 5 lies just after the "t" of "two": "one\n" takes positions 0 to 3. Binding the same
  // text again must leave it there.
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(5);
  editor.setTextCursor(cursor);
  editor.setBoundText(QStringLiteral("one\ntwo\n"));
  EXPECT_EQ(editor.textCursor().position(), 5);
}

// Each form is built with no parent. Tests either delete it themselves or reject it and flush the
// deferred deletions. Every submit that passes validation appends one entry to saved, holding the
// cleaned record and the secret if one was typed.
TEST(SFTPScreenParts, ServerFormChecksAndCleansWhatWasTyped) {
  TempDir home;
  home.write("keys/id", "key");
  FakePrompts prompts;
  struct Saved {
    SFTPServer server;
    std::optional<std::string> secret;
  };
  std::vector<Saved> saved;
  auto form = [&](const SFTPServer& record, bool hasSecret = false) {
    return new ServerForm(record, hasSecret, home.path().string(), prompts,
                          [&](const SFTPServer& s, const std::optional<std::string>& secret) {
                            saved.push_back({s, secret});
                          });
  };
  // setText alone does not emit textEdited, since Qt emits that only for user edits, so the signal
  // is sent by hand for the form to react as if typed.
  auto set = [](ServerForm* f, const char* name, const QString& text) {
    auto* field = f->findChild<QLineEdit*>(QString::fromUtf8(name));
    field->setText(text);
    emit field->textEdited(text);
  };

  // The title follows the host, then the name.
  SFTPServer fresh;
  // QPointer, so the last check can see the rejected form deleted.
  QPointer<ServerForm> f = form(fresh);
  EXPECT_EQ(f->title(), "Add a server");
  set(f, "serverHost", "shop.example");
  EXPECT_EQ(f->title(), "Edit shop.example");
  set(f, "serverName", "Shop");
  EXPECT_EQ(f->title(), "Edit Shop");
  // The form is never shown, so visibility is measured relative to the form. The key and secret
  // fields stay hidden while the sign-in is the default method.
  EXPECT_FALSE(f->findChild<QLineEdit*>("serverKeyPath")->isVisibleTo(f));
  EXPECT_FALSE(f->findChild<QLineEdit*>("serverSecret")->isVisibleTo(f));
  captureForReview(f, "sftp-server-form.png");

  struct PortCase {
    const char* typed;
    std::optional<int> port;
    const char* problem;
  };
  // Blanks around the port and a leading "+" are accepted, and an empty field means no port. A
  // value that parses but lies outside 1 to 65535 gets the range message. The twenty-digit case is
  // too long to parse and is reported as not a number, while "9999999999" parses and gets the
  // range message.
  const PortCase ports[] = {
      {" 2222 ", 2222, nullptr},
      {"+22", 22, nullptr},
      {"", std::nullopt, nullptr},
      {"abc", std::nullopt, "The port must be a number."},
      {"2 2", std::nullopt, "The port must be a number."},
      {"+", std::nullopt, "The port must be a number."},
      {"-1", std::nullopt, "The port must be between 1 and 65535."},
      {"70000", std::nullopt, "The port must be between 1 and 65535."},
      {"99999999999999999999", std::nullopt, "The port must be a number."},
      {"9999999999", std::nullopt, "The port must be between 1 and 65535."},
  };
  // A new form for each case, so one case's problem text or saved record cannot carry into the
  // next.
  for (const auto& c : ports) {
    saved.clear();
    f = form(fresh);
    set(f, "serverHost", " shop.example\t");
    set(f, "serverPort", c.typed);
    set(f, "serverUser", "   ");
    set(f, "serverStart", "  ");
    f->submit();
    // A refused port saves nothing, and the form is neither hidden nor accepted; it is deleted by
    // hand because it would otherwise stay open.
    if (c.problem) {
      EXPECT_TRUE(saved.empty()) << c.typed;
      EXPECT_EQ(f->problem(), QString::fromUtf8(c.problem)) << c.typed;
      EXPECT_FALSE(f->isHidden() && f->result() == QDialog::Accepted);
      delete f;
      continue;
    }
    // The host loses its surrounding blanks, a user or start path of only blanks becomes absent,
    // the record keeps the id it was opened with, and with nothing typed no secret is passed on.
    ASSERT_EQ(saved.size(), 1u) << c.typed;
    EXPECT_EQ(saved[0].server.port, c.port) << c.typed;
    EXPECT_EQ(saved[0].server.host, "shop.example");
    EXPECT_FALSE(saved[0].server.user);
    EXPECT_FALSE(saved[0].server.startPath);
    EXPECT_EQ(saved[0].server.id, fresh.id);
    EXPECT_FALSE(saved[0].secret);
  }

  // A key path under "~/" is the home folder's; switching to a password drops it; a typed
  // secret goes as typed, spaces and all; the field is empty once the sheet is gone.
  saved.clear();
  f = form(fresh);
  set(f, "serverHost", "shop.example");
  // Index 1 of the sign-in choice is the key file; choosing it shows the key path field.
  f->findChild<QComboBox*>("serverAuth")->setCurrentIndex(1);
  EXPECT_TRUE(f->findChild<QLineEdit*>("serverKeyPath")->isVisibleTo(f));
  set(f, "serverKeyPath", "~/keys/id");
  f->findChild<QCheckBox*>("keyHasPassphrase")->setChecked(true);
  auto* secretField = f->findChild<QLineEdit*>("serverSecret");
  EXPECT_TRUE(secretField->isVisibleTo(f));
  secretField->setText(" pass phrase ");
  f->submit();
  ASSERT_EQ(saved.size(), 1u);
  // "~/" expands against the home folder given to the form: "~/keys/id" becomes that home plus
  // "/keys/id".
  EXPECT_EQ(saved[0].server.keyPath, home.path().string() + "/keys/id");
  EXPECT_TRUE(saved[0].server.keyHasPassphrase);
  EXPECT_EQ(saved[0].secret, " pass phrase ");
  // The typed secret is cleared from the field once submitted.
  EXPECT_TRUE(secretField->text().isEmpty());

  saved.clear();
  SFTPServer keyed = fresh;
  keyed.host = "shop.example";
  keyed.auth = SFTPServer::Auth::key;
  keyed.keyPath = "/nowhere/id";
  keyed.keyHasPassphrase = true;
  // Opened as a record that already has a stored secret, so the secret field shows the replace
  // placeholder instead of being empty.
  f = form(keyed, true);
  EXPECT_EQ(f->findChild<QLineEdit*>("serverSecret")->placeholderText(),
            "Saved in Keychain. Type to replace it");
  // Index 2 is the password; submitting drops the key path and its passphrase flag from the saved
  // record.
  f->findChild<QComboBox*>("serverAuth")->setCurrentIndex(2);
  f->submit();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].server.auth, SFTPServer::Auth::password);
  EXPECT_FALSE(saved[0].server.keyPath);
  EXPECT_FALSE(saved[0].server.keyHasPassphrase);
  EXPECT_FALSE(saved[0].secret);  // the stored one stays

  // The key picker starts in ~/.ssh and says what its button does; its answer is the path.
  f = form(fresh);
  f->findChild<QComboBox*>("serverAuth")->setCurrentIndex(1);
  // The picker's answer is queued before the click, because the fake prompts reply from queued
  // answers.
  prompts.answers.push_back(std::vector<std::string>{home.path().string() + "/keys/id"});
  f->findChild<QPushButton*>("chooseKey")->click();
  ASSERT_FALSE(prompts.asked.empty());
  EXPECT_EQ(prompts.asked.back().kind, "files");
  EXPECT_EQ(prompts.asked.back().confirmText, "Use this key");
  EXPECT_EQ(prompts.asked.back().startFolder, qs(home.path().string() + "/.ssh"));
  EXPECT_EQ(f->findChild<QLineEdit*>("serverKeyPath")->text(),
            qs(home.path().string() + "/keys/id"));
  // This form is never submitted, so it is deleted directly.
  delete f;

  // A lone "~" is not the home folder: the key check refuses it.
  saved.clear();
  f = form(fresh);
  set(f, "serverHost", "shop.example");
  f->findChild<QComboBox*>("serverAuth")->setCurrentIndex(1);
  set(f, "serverKeyPath", "~");
  f->submit();
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(f->problem(), "Choose the private key file.");
  captureForReview(f, "sftp-server-form-problem.png");
  f->reject();
  // reject() hands the form to deleteLater; flushing DeferredDelete events deletes it, which the
  // QPointer then shows.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.isNull());
}

// ---------------------------------------------------------------------------------------------
// The frame and the server list (nothing connected)

TEST(SFTPScreenFrame, ServerListWithAliasesAndItsPrompts) {
  // A plain harness with no fixture: the default sandbox, in which connecting is refused.
  WindowHarness w;
  const std::string home = w.model->layout().home;
  fs::create_directories(home + "/.ssh");
  // Two Host lines, the first naming "staging" and the pattern "web-*", the second "db"; only the
  // plain names become alias rows.
  std::ofstream(home + "/.ssh/config") << "Host staging web-*\n  HostName 192.0.2.10\nHost db\n";
  // A record with no name, so its title and the remove prompt fall back to user@host:port.
  SFTPServer unnamed;
  unnamed.host = "192.0.2.20";
  unnamed.user = "deploy";
  unnamed.port = 2222;
  unnamed.auth = SFTPServer::Auth::key;
  unnamed.keyPath = "/keys/id";
  unnamed.startPath = "/var/www";
  w.model->sftp().setServers({unnamed});
  w.model->setSection(AppSection::sftp);
  auto* view = qobject_cast<SFTPView*>(w.screen());
  ASSERT_TRUE(view);

  EXPECT_EQ(view->subtitleLabel()->text(),
            "Browse a server's files, download, and upload with a reviewed plan");
  // The sandbox says from the start that it never connects.
  ASSERT_TRUE(w.find<QWidget>("sandboxNote"));
  EXPECT_FALSE(w.find<QWidget>("sandboxNote")->isHidden());
  EXPECT_EQ(textOf(w.find<QWidget>("sandboxNote")), qs(SFTPModel::kSandboxSentence));
  EXPECT_FALSE(w.find<QPushButton>("addServerButton")->isHidden());
  EXPECT_TRUE(w.find<QPushButton>("disconnectButton")->isHidden());
  EXPECT_TRUE(w.find<QWidget>("failureLine")->isHidden());
  ASSERT_TRUE(view->serverList());
  EXPECT_TRUE(w.find<QWidget>("howItWorksCard"));
  auto* row = w.find<QWidget>("serverRow");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->findChild<QLabel*>("serverTitle")->text(), "deploy@192.0.2.20:2222");
  // The detail line joins address, sign-in method and start path with middle dots.
  EXPECT_EQ(row->findChild<ElidedLabel*>("serverDetail")->fullText(),
            "deploy@192.0.2.20:2222 · Key file · /var/www");
  auto* trash = row->findChild<QToolButton*>("removeButton");
  EXPECT_EQ(trash->accessibleName(), "Remove deploy@192.0.2.20:2222");

  // The aliases that are no saved server's host; "Save" moves one into the saved list.
  std::vector<QString> aliases;
  // Each alias row carries its host name in the "alias" property, in the config file's order.
  for (auto* alias : view->findChildren<QWidget*>("aliasRow"))
    aliases.push_back(alias->property("alias").toString());
  EXPECT_EQ(aliases, (std::vector<QString>{"staging", "db"}));
  // The first alias row is "staging"; saving it adds a server that signs in with the agent, and
  // "staging" then leaves the alias list because it is now a saved server's host.
  w.find<QWidget>("aliasRow")->findChild<QPushButton*>("aliasSaveButton")->click();
  pumpEvents();
  ASSERT_EQ(w.model->sftp().servers().size(), 2u);
  EXPECT_EQ(SFTPServerList::detailOf(w.model->sftp().servers()[1]),
            "staging · SSH agent or default keys");
  EXPECT_EQ(w.model->sftp().configHosts(), std::vector<std::string>{"db"});

  // Removing asks first, by the address when there is no name.
  trash = w.find<QWidget>("serverRow")->findChild<QToolButton*>("removeButton");
  // The first answer declines, so the count stays at two; the second accepts, and the unnamed
  // server goes.
  w.prompts.answers.push_back(false);
  trash->click();
  ASSERT_FALSE(w.prompts.asked.empty());
  EXPECT_EQ(w.prompts.asked.back().title, "Remove deploy@192.0.2.20:2222?");
  EXPECT_EQ(w.prompts.asked.back().message,
            "Only the entry in Benchloft and its Keychain item are removed. Nothing changes on "
            "the server.");
  EXPECT_EQ(w.model->sftp().servers().size(), 2u);
  w.prompts.answers.push_back(true);
  trash->click();
  pumpEvents();
  EXPECT_EQ(w.model->sftp().servers().size(), 1u);

  // "Add server…" opens the form on an empty record that signs in with the agent.
  w.find<QPushButton>("addServerButton")->click();
  ASSERT_TRUE(view->serverForm());
  // A reference into the open form's record; it is read before reject() closes the form.
  const SFTPServer& draft = view->serverForm()->record();
  EXPECT_TRUE(draft.name.empty() && draft.host.empty());
  EXPECT_EQ(draft.auth, SFTPServer::Auth::agent);
  EXPECT_FALSE(draft.port || draft.user || draft.keyPath || draft.startPath);
  EXPECT_FALSE(draft.keyHasPassphrase);
  view->serverForm()->reject();

  // Connecting is refused in the sandbox; the note above the list already says why, so the
  // refusal is not said twice.
  w.find<QWidget>("serverRow")->findChild<QPushButton*>("connectButton")->click();
  // The refusal arrives asynchronously as a failure whose message is the sandbox sentence, yet the
  // failure line stays hidden because the sandbox note already shows that sentence.
  ASSERT_TRUE(waitUntil([&] { return w.model->sftp().failure().has_value(); }));
  EXPECT_EQ(w.model->sftp().failure()->message(), SFTPModel::kSandboxSentence);
  pumpEvents();
  EXPECT_TRUE(w.find<QWidget>("failureLine")->isHidden());
  EXPECT_FALSE(w.find<QWidget>("sandboxNote")->isHidden());
  captureForReview(w.window.get(), "sftp-server-list.png");
}

TEST_F(SFTPScreen, ConnectedFrameAndDisconnect) {
  connect();
  EXPECT_EQ(view()->subtitleLabel()->text(), "Connected to " + qs(server.address()) +
                                                 " · each action opens its own short connection");
  EXPECT_TRUE(w->find<QPushButton>("addServerButton")->isHidden());
  EXPECT_FALSE(w->find<QPushButton>("disconnectButton")->isHidden());
  EXPECT_EQ(browser()->pathField()->text(), qs(folder));
  EXPECT_EQ(textOf(w->find<QWidget>("downloadsFooter")),
            "Downloads go to ~/Downloads. Drop files on the list to upload them here.");
  EXPECT_FALSE(w->find<QWidget>("sandboxNote"));  // only the sandbox has one

  // Every focusable control of the browser has a name to be read out.
  for (QWidget* widget : browser()->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(w->window.get()) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
    if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) continue;
    EXPECT_FALSE(widget->accessibleName().isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }

  // No edited copies: disconnecting asks nothing.
  w->find<QPushButton>("disconnectButton")->click();
  EXPECT_TRUE(w->prompts.asked.empty());
  EXPECT_FALSE(sftp().connected());
  EXPECT_TRUE(view()->serverList());
  EXPECT_FALSE(w->find<QPushButton>("addServerButton")->isHidden());
}

TEST_F(SFTPScreen, DisconnectNamesEveryEditedCopy) {
  // Each text file is previewed below, and each preview fetches a local working copy.
  remote.write("site/a.php", "<?php echo 1;\n");
  remote.write("site/b.css", "body {}\n");
  connect();
  // A preview fetches a working copy; an edit of the local file makes it an edited copy.
  for (const char* name : {"b.css", "a.php"}) {
    select({name});
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto& preview = sftp().preview();
          return preview && preview->entry.name == name &&
                 std::holds_alternative<RemotePreview::Text>(preview->content);
        },
        kSlow));
  }
  // copies() maps each remote path to its working copy, whose url is the local file; appending to
  // it makes the copy differ from what was fetched.
  for (const auto& [remotePath, copy] : sftp().copies())
    std::ofstream(copy.url, std::ios::app) << "/* edited here */\n";
  // checkEdits compares the copies with what was fetched; both count as changed.
  ASSERT_TRUE(await(sftp().checkEdits()));
  ASSERT_EQ(sftp().changedCopies().size(), 2u);
  pumpEvents();
  auto* card = w->find<QWidget>("copiesCard");
  ASSERT_TRUE(card && !card->isHidden());
  EXPECT_EQ(card->findChildren<QWidget*>("copyRow").size(), 2);
  captureForReview(w->window.get(), "sftp-edited-copies.png");

  // The declined disconnect leaves the connection up. The message lists the copies in name order,
  // a.php before b.css, whatever order they were previewed in.
  w->prompts.answers.push_back(false);
  w->find<QPushButton>("disconnectButton")->click();
  ASSERT_EQ(w->prompts.asked.size(), 1u);
  EXPECT_EQ(w->prompts.asked[0].title, "Disconnect with changes that were not uploaded?");
  EXPECT_EQ(w->prompts.asked[0].message,
            "Edited on this Mac and not uploaded: a.php, b.css. Disconnecting removes those "
            "copies.");
  EXPECT_TRUE(sftp().connected());

  // "Discard" on one copy asks about that copy only.
  w->prompts.answers.push_back(true);
  // The first copy row is a.php, so the copy rows too are in name order.
  card->findChild<QWidget*>("copyRow")->findChild<QPushButton*>("discardButton")->click();
  EXPECT_EQ(w->prompts.asked.back().title, "Discard the changes in a.php?");
  EXPECT_EQ(w->prompts.asked.back().message,
            "Only the edited copy on this Mac is removed. The file on the server stays as it is.");
  ASSERT_TRUE(waitUntil([&] { return sftp().changedCopies().size() == 1; }));

  // With only b.css left changed, the message names just that file; accepting disconnects and
  // removes every working copy.
  w->prompts.answers.push_back(true);
  w->find<QPushButton>("disconnectButton")->click();
  EXPECT_EQ(w->prompts.asked.back().message,
            "Edited on this Mac and not uploaded: b.css. Disconnecting removes those copies.");
  EXPECT_FALSE(sftp().connected());
  EXPECT_TRUE(sftp().copies().empty());
}

// ---------------------------------------------------------------------------------------------
// Prompts and reviews

TEST_F(SFTPScreen, TheNamePromptTrimsAndHandsEveryNameToThePlanner) {
  remote.write("site/index.php", "<?php\n");
  connect();
  auto& prompts = w->prompts;

  // A new folder: " new name " becomes "new name"; the prompt is titled by the folder.
  prompts.answers.push_back(std::optional<std::string>(" new name\t"));
  w->find<QPushButton>("newFolderButton")->click();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].kind, "text");
  EXPECT_EQ(prompts.asked[0].title, "New folder in " + qs(folder));
  EXPECT_EQ(prompts.asked[0].message, qs(SFTPView::kNameMessage));
  EXPECT_EQ(prompts.asked[0].fieldLabel, "Name");
  EXPECT_EQ(prompts.asked[0].confirmText, "Review plan");
  ASSERT_TRUE(waitForReview());
  auto action = actionOf(w->model->activeReview());
  ASSERT_TRUE(action);
  EXPECT_EQ(std::get<SFTPAction::MakeDirectory>(action->value).path, folder + "/new name");
  closeReview();

  // Rename through the selection: titled by the entry, starting from its name.
  select({"index.php"});
  pumpEvents();
  prompts.answers.push_back(std::optional<std::string>(" home.php "));
  w->find<QPushButton>("renameButton")->click();
  EXPECT_EQ(prompts.asked.back().title, "Rename index.php");
  ASSERT_TRUE(waitForReview());
  action = actionOf(w->model->activeReview());
  ASSERT_TRUE(action);
  EXPECT_EQ(std::get<SFTPAction::Rename>(action->value).to, folder + "/home.php");
  closeReview();

  // Cancel calls nothing; an empty name reaches the planner, whose refusal is the banner.
  prompts.answers.push_back(std::optional<std::string>());
  w->find<QPushButton>("newFolderButton")->click();
  prompts.answers.push_back(std::optional<std::string>("  "));
  w->find<QPushButton>("newFolderButton")->click();
  ASSERT_TRUE(waitUntil([&] { return w->model->banner().has_value(); }, kSlow));
  EXPECT_FALSE(w->model->activeReview());

  // With no listing the folder title ends after the blank.
  EXPECT_EQ(view()->namingTitle(SFTPView::Naming{}), "New folder in " + qs(folder));
  sftp().disconnect();
  EXPECT_EQ(view()->namingTitle(SFTPView::Naming{}), "New folder in ");
  EXPECT_EQ(SFTPView::Naming{}.id(), "folder");
}

TEST_F(SFTPScreen, EveryClosedReviewReadsTheFolderOnce) {
  connect();
  // Counts only the moments loading begins, so one folder read adds one however many times the
  // flag changes.
  int reads = 0;
  QObject::connect(&sftp(), &SFTPModel::isLoadingChanged, w->window.get(), [&] {
    if (sftp().isLoading()) ++reads;
  });
  // In each round, opening a review leaves the count where the previous round left it, and closing
  // it adds exactly one read.
  for (int round = 1; round <= 2; ++round) {
    sftp().makeDirectory("folder-" + std::to_string(round));
    ASSERT_TRUE(waitForReview());
    pumpEvents();
    EXPECT_EQ(reads, round - 1) << "opening a review reads nothing";
    closeReview();
    ASSERT_TRUE(waitUntil([&] { return !sftp().isLoading(); }));
    EXPECT_EQ(reads, round);
  }
  // While the tour's sample is shown nothing is read.
  w->model->setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::sftp()));
  const int before = reads;
  w->model->review([](std::stop_token) -> std::expected<OperationPlan, CheckFailure> {
    return shellPlan("/tmp/unused", "true");
  });
  ASSERT_TRUE(waitForReview());
  closeReview();
  pumpEvents();
  EXPECT_EQ(reads, before);
}

// ---------------------------------------------------------------------------------------------
// The table

// Sets the machine's wording for one test and puts the Mac's back.
struct WordingScope {
  // Sets the wording for the scope and restores the default when the scope ends, so later tests
  // see the usual texts again.
  explicit WordingScope(MachineWording wording) { MachineWording::setCurrent(std::move(wording)); }
  ~WordingScope() { MachineWording::setCurrent(MachineWording{}); }
};

// On a machine that is no Mac, no text of the remote-files screens names one.
TEST_F(SFTPScreen, OnAComputerThatIsNoMacNoTextNamesOne) {
  // Lower-case noun, capitalised noun and system name; the how-it-works card names the system, the
  // other texts use the noun.
  const WordingScope wording(MachineWording{"computer", "Computer", "Debian GNU/Linux"});
  auto allTexts = [](QWidget* widget) {
    QStringList texts;
    for (auto* label : widget->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char('\n'));
  };
  // Collects every label text and field placeholder in the view that names the other platform; the
  // list must be empty before connecting and after.
  auto macTexts = [&] {
    std::vector<QString> found;
    for (auto* label : view()->findChildren<QLabel*>()) {
      if (label->text().contains(QStringLiteral("Mac"))) found.push_back(label->text());
    }
    for (auto* field : view()->findChildren<QLineEdit*>()) {
      if (field->placeholderText().contains(QStringLiteral("Mac")))
        found.push_back(field->placeholderText());
    }
    return found;
  };
  w->model->setSection(AppSection::sftp);
  ASSERT_TRUE(view() && view()->serverList());
  EXPECT_EQ(macTexts(), std::vector<QString>{});
  EXPECT_TRUE(allTexts(w->find<QWidget>("howItWorksCard"))
                  .contains("Uses the sftp that comes with Debian GNU/Linux (OpenSSH)."));
  EXPECT_TRUE(allTexts(w->find<QWidget>("howItWorksCard"))
                  .contains("Downloads never replace a file on this computer."));
  w->find<QPushButton>("addServerButton")->click();
  ASSERT_TRUE(view()->serverForm());
  EXPECT_EQ(view()->serverForm()->findChild<QLineEdit*>("serverUser")->placeholderText(),
            "Leave empty to use ~/.ssh/config or your user on this computer");
  view()->serverForm()->reject();

  connect();
  EXPECT_EQ(macTexts(), std::vector<QString>{});
  EXPECT_TRUE(allTexts(w->find<QWidget>("copiesCard")).contains("Edited on this computer"));
  WorkingCopy copy;
  copy.name = "a.php";
  w->prompts.answers.push_back(false);
  // askDiscard is called directly with a made-up copy; the queued false answer declines, so
  // nothing is discarded.
  view()->askDiscard(copy);
  EXPECT_EQ(w->prompts.asked.back().message,
            "Only the edited copy on this computer is removed. The file on the server stays as "
            "it is.");
}

TEST_F(SFTPScreen, TheTableListsSizesAndFollowsTheModel) {
  // Four visible entries besides the dot-file: an empty file, a 1812-byte page, a folder and a
  // symbolic link to the page.
  remote.write("site/empty.txt", "");
  remote.write("site/page.html", std::string(1812, 'x'));
  remote.write("site/.hidden", "h");
  remote.mkdir("site/assets");
  fs::create_symlink(folder + "/page.html", folder + "/current");
  connect();
  auto* entries = table()->entries();
  // Fatal mode stops the test the moment the entries model breaks a QAbstractItemModel rule during
  // any of the changes below.
  QAbstractItemModelTester tester(entries, QAbstractItemModelTester::FailureReportingMode::Fatal);

  // Looks the row up by name, so the checks do not depend on sort order; a missing name is
  // reported and gives an empty string.
  auto cell = [&](const char* name, int column) {
    auto row = entries->rowOf(name);
    EXPECT_TRUE(row) << name;
    return row ? entries->index(*row, column).data().toString() : QString();
  };
  EXPECT_EQ(entries->rowCount(), 4);  // the dot-file is hidden
  EXPECT_EQ(entries->headerData(0, Qt::Horizontal, Qt::DisplayRole), "Name");
  EXPECT_EQ(entries->headerData(3, Qt::Horizontal, Qt::DisplayRole), "Permissions");
  // A folder and a link both show "—" for their size; the 1812-byte file shows "2 KB", as the size
  // table gives.
  EXPECT_EQ(cell("assets", RemoteEntriesModel::size), "—");
  EXPECT_EQ(cell("current", RemoteEntriesModel::size), "—");
  EXPECT_EQ(cell("empty.txt", RemoteEntriesModel::size), "0 bytes");
  EXPECT_EQ(cell("page.html", RemoteEntriesModel::size), "2 KB");
  EXPECT_EQ(cell("page.html", RemoteEntriesModel::permissions), "-rw-r--r--");
  EXPECT_EQ(entries->index(0, 0).data().toString(), "assets");  // folders first

  // Hidden files and the selection both ways; the count follows.
  w->find<QCheckBox>("hiddenFiles")->setChecked(true);
  EXPECT_TRUE(sftp().showHidden());
  EXPECT_EQ(entries->rowCount(), 5);
  // Selection runs both ways: a table row selected sets the model's selection, and the model's
  // selection sets the table's rows.
  table()->selectRow(*entries->rowOf("page.html"));
  EXPECT_EQ(sftp().selection(), NameSet{"page.html"});
  sftp().setSelection({"assets", "empty.txt"});
  EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 2);
  // Five items once hidden files are shown; two selected disable Open and Rename, while Download
  // and Delete stay on.
  EXPECT_EQ(textOf(w->find<QWidget>("countText")), "5 items · 2 selected");
  auto* open = w->find<QPushButton>("openButton");
  EXPECT_FALSE(open->isEnabled());
  EXPECT_FALSE(w->find<QPushButton>("renameButton")->isEnabled());
  EXPECT_TRUE(w->find<QPushButton>("downloadButton")->isEnabled());
  EXPECT_TRUE(w->find<QPushButton>("deleteButton")->isEnabled());

  // A read of the same folder keeps the selection; another folder starts without one.
  ASSERT_TRUE(await(sftp().refresh()));
  EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 2);
  // Return opens the first selected row in row order: the folder.
  table()->setFocus();
  // The selection is assets and empty.txt; folders sort first, so Return enters assets, whose
  // listing is empty and starts with no selection.
  QTest::keyClick(table(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return sftp().listing()->path == folder + "/assets"; }));
  EXPECT_EQ(entries->rowCount(), 0);
  EXPECT_EQ(textOf(w->find<QWidget>("countText")), "0 items");
  remote.write("site/assets/logo.svg", "<svg/>");
  ASSERT_TRUE(await(sftp().refresh()));
  // After one file is added and the folder is read again, the count takes the singular.
  EXPECT_EQ(textOf(w->find<QWidget>("countText")), "1 item");

  // The root has no parent.
  ASSERT_TRUE(await(sftp().navigate("/")));
  pumpEvents();
  EXPECT_FALSE(w->find<QToolButton>("upButton")->isEnabled());
  EXPECT_EQ(browser()->pathField()->text(), "/");
  // A path typed with a trailing slash leads to the same folder, which Up can leave again.
  browser()->pathField()->setText(qs(folder + "/"));
  QTest::keyClick(browser()->pathField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return sftp().listing()->path == folder; }));
  EXPECT_TRUE(w->find<QToolButton>("upButton")->isEnabled());
  EXPECT_FALSE(w->find<QWidget>("readAtLabel")->isHidden());  // shown from memory
}

TEST_F(SFTPScreen, ContextMenuByClickedRowAndSelection) {
  remote.mkdir("site/logs");
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    remote.write("site/" + std::string(name), name);
  TempDir downloads;
  connect();
  sftp().setDownloadFolder(downloads.path().string());
  auto* entries = table()->entries();
  // Dereferences the row without a check; the names used here are all in the listing.
  auto rowOf = [&](const char* name) { return *entries->rowOf(name); };
  using Texts = std::vector<QString>;

  // A folder: no "Open With".
  std::unique_ptr<QMenu> menu(table()->menuFor(rowOf("logs")));
  EXPECT_EQ(menuTexts(menu.get()), (Texts{"Open", "-", "Rename…", "Download", "Delete…"}));

  // An empty area: nothing.
  menu.reset(table()->menuFor(std::nullopt));
  EXPECT_TRUE(menu->isEmpty());

  // One of three selected rows: only the items for several, acting on all three.
  sftp().setSelection({"a.txt", "b.txt", "c.txt"});
  // Right-clicking a row inside a several-row selection offers only what fits several entries;
  // Delete then plans for all three paths.
  menu.reset(table()->menuFor(rowOf("b.txt")));
  EXPECT_EQ(menuTexts(menu.get()), (Texts{"Download", "Delete…"}));
  menuAction(menu.get(), "menuDelete")->trigger();
  ASSERT_TRUE(waitForReview());
  auto action = actionOf(w->model->activeReview());
  ASSERT_TRUE(action);
  EXPECT_EQ(std::get<SFTPAction::Delete>(action->value).paths.size(), 3u);
  closeReview();

  // A file outside the selection: the single-entry items; Download makes it the selection.
  sftp().setSelection({"a.txt", "b.txt", "c.txt"});
  // A row outside the selection gets the single-entry menu, and Download replaces the selection
  // with that row before downloading it.
  menu.reset(table()->menuFor(rowOf("d.txt")));
  EXPECT_EQ(menuTexts(menu.get()),
            (Texts{"Open", "Open With", "-", "Rename…", "Download", "Delete…"}));
  QMenu* with = menuAction(menu.get(), "menuOpenWith")->menu();
  ASSERT_TRUE(with);
  EXPECT_LE(with->actions().size(), 16);  // at most 14 applications, a divider, "Other…"
  EXPECT_EQ(with->actions().back()->text(), "Other…");
  menuAction(menu.get(), "menuDownload")->trigger();
  EXPECT_EQ(sftp().selection(), NameSet{"d.txt"});
  // Waits for a finished download, then reads the file in the chosen folder; Show hands its path
  // to the desktop fake.
  ASSERT_TRUE(
      waitUntil([&] { return !sftp().downloads().empty() && !sftp().isDownloading(); }, kSlow));
  EXPECT_EQ(readFile(downloads.path() / "d.txt"), "d.txt");
  pumpEvents();
  auto* row = w->find<QWidget>("downloadRow");
  ASSERT_TRUE(row);
  captureForReview(w->window.get(), "sftp-downloads.png");
  row->findChild<QPushButton*>("showButton")->click();
  EXPECT_EQ(w->desktop.revealed, std::vector<std::string>{(downloads.path() / "d.txt").string()});

  // "Other…" cancelled leaves everything as it was; "Rename…" opens the name prompt.
  sftp().setSelection({"a.txt"});
  menu.reset(table()->menuFor(rowOf("c.txt")));
  // An empty file list is the cancelled "Other…" picker. It neither opens anything nor changes the
  // selection, and its prompt has no title and allows a single choice.
  w->prompts.answers.push_back(std::vector<std::string>{});
  menuAction(menuAction(menu.get(), "menuOpenWith")->menu(), "menuOther")->trigger();
  EXPECT_EQ(w->prompts.asked.back().kind, "files");
  EXPECT_EQ(w->prompts.asked.back().confirmText, "Open with this app");
  EXPECT_TRUE(w->prompts.asked.back().title.isEmpty());
  EXPECT_FALSE(w->prompts.asked.back().multiple);
  EXPECT_EQ(sftp().selection(), NameSet{"a.txt"});
  EXPECT_FALSE(sftp().opening());
  // The rename prompt is cancelled; it is titled after the clicked row c.txt while the selection
  // stays a.txt.
  w->prompts.answers.push_back(std::optional<std::string>());
  menuAction(menu.get(), "menuRename")->trigger();
  EXPECT_EQ(w->prompts.asked.back().title, "Rename c.txt");
  EXPECT_EQ(sftp().selection(), NameSet{"a.txt"});
}

TEST_F(SFTPScreen, TheUploadPickerTakesFilesAndFolders) {
  TempDir local;
  const auto file = local.write("notes.md", "# notes\n");
  const auto assets = local.mkdir("assets");
  local.write("assets/logo.svg", "<svg/>");
  connect();

  // Cancelled: nothing to review.
  w->prompts.answers.push_back(std::vector<std::string>{});
  w->find<QPushButton>("uploadButton")->click();
  ASSERT_EQ(w->prompts.asked.size(), 1u);
  EXPECT_EQ(w->prompts.asked[0].kind, "items");
  EXPECT_TRUE(w->prompts.asked[0].multiple);
  EXPECT_EQ(w->prompts.asked[0].confirmText, "Review upload");
  pumpEvents();
  EXPECT_FALSE(w->model->activeReview());

  // A file and a folder go into one reviewed upload, in the order chosen.
  w->prompts.answers.push_back(std::vector<std::string>{assets.string(), file.string()});
  w->find<QPushButton>("uploadButton")->click();
  ASSERT_TRUE(waitForReview());
  auto action = actionOf(w->model->activeReview());
  ASSERT_TRUE(action);
  const auto& upload = std::get<SFTPAction::Upload>(action->value);
  EXPECT_EQ(upload.locals, (std::vector<std::string>{assets.string(), file.string()}));
  EXPECT_EQ(upload.directory, folder);
  closeReview();
}

TEST_F(SFTPScreen, DroppedFilesUploadAndWebLinksDoNot) {
  TempDir local;
  const auto file = local.write("notes.md", "# notes\n");
  connect();
  auto* viewport = table()->viewport();
  // Events are sent synchronously to the table's viewport, where drags land, so each result can be
  // checked at once.
  auto send = [&](QEvent& event) { QApplication::sendEvent(viewport, &event); };
  // Returns a new QMimeData the caller owns; each result is held by a unique_ptr below.
  auto mime = [](const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
  };

  // One local file and one web link: the drop is accepted, and only the file reaches the upload
  // plan.
  std::unique_ptr<QMimeData> mixed(mime(
      {QUrl::fromLocalFile(qs(file.string())), QUrl(QStringLiteral("https://example.com/page"))}));
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, mixed.get(),
                        Qt::LeftButton, Qt::NoModifier);
  send(enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(table()->isTargeted());
  captureForReview(table(), "sftp-drop-target.png");
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, mixed.get(), Qt::LeftButton,
                  Qt::NoModifier);
  send(drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);  // never a move: the user's files stay
  EXPECT_FALSE(table()->isTargeted());
  ASSERT_TRUE(waitForReview());
  auto action = actionOf(w->model->activeReview());
  ASSERT_TRUE(action);
  const auto& upload = std::get<SFTPAction::Upload>(action->value);
  EXPECT_EQ(upload.locals, std::vector<std::string>{file.string()});
  EXPECT_EQ(upload.directory, folder);
  closeReview();

  // Only links: accepted, and nothing to review.
  std::unique_ptr<QMimeData> links(mime({QUrl(QStringLiteral("https://example.com/a"))}));
  QDragEnterEvent linksEnter(QPoint(20, 20), Qt::CopyAction, links.get(), Qt::LeftButton,
                             Qt::NoModifier);
  send(linksEnter);
  QDropEvent linksOnly(QPointF(20, 20), Qt::CopyAction, links.get(), Qt::LeftButton,
                       Qt::NoModifier);
  send(linksOnly);
  EXPECT_TRUE(linksOnly.isAccepted());
  settle(300);
  EXPECT_FALSE(w->model->activeReview());

  // A drag that leaves takes the highlight with it.
  QDragEnterEvent again(QPoint(20, 20), Qt::CopyAction, links.get(), Qt::LeftButton,
                        Qt::NoModifier);
  send(again);
  EXPECT_TRUE(table()->isTargeted());
  QDragLeaveEvent leave;
  send(leave);
  EXPECT_FALSE(table()->isTargeted());
}

// ---------------------------------------------------------------------------------------------
// The preview

TEST_F(SFTPScreen, PreviewsShowTextImagesAndPDFs) {
  // A solid red 40 × 30 picture: 1200 pixels, of which the grabbed view must show over 200 near
  // red after fitting.
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(QColor(220, 20, 20));
  ASSERT_TRUE(picture.save(qs((remote.path() / "site/red.png").string())));
  {
    // An A6 page with its upper half black; the writer and painter are scoped so the file is
    // complete before the server reads it.
    QPdfWriter writer(qs((remote.path() / "site/page.pdf").string()));
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::black);
  }
  remote.write("site/broken.png", "not an image");
  remote.write("site/notes.txt", "first line\n");
  connect();
  PreviewPane* pane = browser()->preview();
  ASSERT_TRUE(pane);
  EXPECT_EQ(textOf(w->find<QWidget>("previewSelectLine")), "Select a file to preview it");
  // Three selected files give the count line instead of a preview.
  sftp().setSelection({"notes.txt", "red.png", "page.pdf"});
  pumpEvents();
  EXPECT_EQ(textOf(w->find<QWidget>("previewSelectLine")), "3 items selected");

  // An image: decoded, fitted and sized in pixels.
  select({"red.png"});
  ASSERT_TRUE(waitUntil([&] { return !pane->imageView()->image().isNull(); }, kSlow));
  EXPECT_EQ(textOf(w->find<QWidget>("previewImageSize")), "40 × 30 px");
  EXPECT_GT(pixelsNear(pane->imageView()->grab().toImage(), QColor(220, 20, 20)), 200);
  EXPECT_TRUE(textOf(w->find<QWidget>("previewFacts")).endsWith(" · -rw-r--r--"));
  captureForReview(pane, "sftp-preview-image.png");

  select({"broken.png"});
  // A file named .png that holds text shows the failed-image line.
  ASSERT_TRUE(
      waitUntil([&] { return !w->find<QWidget>("previewImageFailed")->isHidden(); }, kSlow));

  // A PDF: the document is loaded in the pane and its page draws black on white.
  select({"page.pdf"});
  // The PDF counts as shown once its document reports one page; the grab then needs over 5000
  // black and over 5000 white pixels.
  ASSERT_TRUE(waitUntil(
      [&] { return pane->pdfPages() && pane->pdfPages()->document()->pageCount() == 1; }, kSlow));
  pumpEvents();
  const QImage page = pane->pdfPages()->grab().toImage();
  EXPECT_GT(pixelsNear(page, Qt::black), 5000);
  EXPECT_GT(pixelsNear(page, Qt::white), 5000);
  captureForReview(pane, "sftp-preview-pdf.png");

  // Text with its working copy: edit, type, undo by typing, cancel, then review the upload.
  select({"notes.txt"});
  // Text previews load into the editor as the draft of the working copy, read-only until Edit.
  ASSERT_TRUE(waitUntil(
      [&] { return !pane->editor()->isHidden() && pane->draft() == "first line\n"; }, kSlow));
  auto* edit = w->find<QPushButton>("editButton");
  auto* review = w->find<QPushButton>("reviewUploadButton");
  ASSERT_FALSE(edit->isHidden());
  EXPECT_TRUE(pane->editor()->isReadOnly());
  edit->click();
  EXPECT_FALSE(pane->editor()->isReadOnly());
  EXPECT_FALSE(review->isEnabled());
  pane->editor()->moveCursor(QTextCursor::End);
  // Review upload is on only while the draft differs from the copy: typing "x" turns it on, and
  // erasing it turns it off again.
  QTest::keyClicks(pane->editor(), "x");
  EXPECT_TRUE(review->isEnabled());
  QTest::keyClick(pane->editor(), Qt::Key_Backspace);
  EXPECT_FALSE(review->isEnabled());
  QTest::keyClicks(pane->editor(), "second line");
  QTest::keyClick(pane->editor(), Qt::Key_Return);
  captureForReview(pane, "sftp-preview-editing.png");
  // Cancel discards the typed lines and restores the fetched text.
  w->find<QPushButton>("cancelEditButton")->click();
  EXPECT_EQ(pane->editor()->text(), "first line\n");
  EXPECT_FALSE(pane->isEditing());

  edit->click();
  pane->editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(pane->editor(), "second line");
  QTest::keyClick(pane->editor(), Qt::Key_Return);
  review->click();
  EXPECT_FALSE(pane->isEditing());
  ASSERT_TRUE(waitForReview());
  auto action = actionOf(w->model->activeReview());
  ASSERT_TRUE(action);
  const auto& upload = std::get<SFTPAction::Upload>(action->value);
  ASSERT_EQ(upload.locals.size(), 1u);
  // The reviewed upload sends the local copy, which now holds the edited draft.
  EXPECT_EQ(readFile(upload.locals[0]), "first line\nsecond line\n");
  closeReview();
  // After the review closes, the entry shows that it was changed locally.
  ASSERT_TRUE(waitUntil([&] { return !w->find<QWidget>("changedHere")->isHidden(); }, kSlow));

  // Switching the panel off and on starts it afresh.
  w->find<QToolButton>("previewToggle")->click();
  EXPECT_FALSE(sftp().showPreview());
  pumpEvents();
  EXPECT_FALSE(browser()->preview());
  w->find<QToolButton>("previewToggle")->click();
  EXPECT_TRUE(browser()->preview());
}

// ---------------------------------------------------------------------------------------------
// Sheets

TEST_F(SFTPScreen, TheHostKeySheetTrustsOnlyOnItsButton) {
  // The host key is not trusted beforehand, so connecting stops with an offer and the sheet.
  holdPassphrase();
  w->model->setSection(AppSection::sftp);
  ASSERT_TRUE(await(sftp().connect(server)));
  ASSERT_TRUE(sftp().offer()) << (sftp().failure() ? sftp().failure()->message() : "");
  ASSERT_TRUE(waitUntil([&] { return view()->hostKeySheet() != nullptr; }));
  QPointer<HostKeySheet> sheet = view()->hostKeySheet();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->findChild<QLabel*>("sheetTitle")->text(), "First connection to 127.0.0.1");
  const QString explanation = sheet->findChild<QLabel*>("hostKeyExplanation")->text();
  EXPECT_TRUE(explanation.startsWith("This Mac has no saved key for 127.0.0.1 port " +
                                     QString::number(server.port.value()) + ", so it"))
      << explanation.toStdString();
  const auto lines = sheet->findChildren<QLabel*>("fingerprint");
  // One fingerprint line per fingerprint in the offer.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(sftp().offer()->fingerprints.size()));
  EXPECT_TRUE(lines.front()->text().startsWith("ED25519 SHA256:"));
  bool namesFile = false;
  for (auto* text : sheet->findChildren<QLabel*>("bulletText")) {
    namesFile |= text->text() ==
                 "Trusting saves these keys in ~/.ssh/benchloft/known_hosts. Your "
                 "~/.ssh/known_hosts is not changed.";
  }
  EXPECT_TRUE(namesFile);
  captureForReview(sheet, "sftp-host-key-sheet.png");

  // Return trusts nothing; Escape declines.
  const std::string knownHosts = sftp().client().knownHostsPath();
  // Return does not press Trust, so the offer stays and no known_hosts file is written; Escape
  // declines, clears the offer and sets the declined notice.
  QTest::keyClick(sheet, Qt::Key_Return);
  pumpEvents();
  EXPECT_TRUE(sftp().offer());
  EXPECT_FALSE(fs::exists(knownHosts));
  QTest::keyClick(sheet, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
  EXPECT_FALSE(sftp().offer());
  EXPECT_EQ(sftp().notice(), std::string(SFTPModel::kDeclinedNotice));
  EXPECT_FALSE(fs::exists(knownHosts));

  // The button trusts, and the connection goes on.
  ASSERT_TRUE(await(sftp().connect(server)));
  ASSERT_TRUE(waitUntil([&] { return view()->hostKeySheet() != nullptr; }));
  sheet = view()->hostKeySheet();
  sheet->findChild<QPushButton*>("trustButton")->click();
  ASSERT_TRUE(waitUntil([&] { return sftp().listing().has_value(); }, kSlow));
  EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
  EXPECT_NE(readFile(knownHosts).find("ssh-ed25519"), std::string::npos);
}

TEST_F(SFTPScreen, TheSecretSheetSendsExactlyWhatWasTyped) {
  // The host is trusted but no passphrase is stored, so connecting stops at the secret sheet.
  trustDirectly();
  w->model->setSection(AppSection::sftp);
  const std::string id = server.id.toString();
  ASSERT_TRUE(await(sftp().connect(server)));
  ASSERT_TRUE(waitUntil([&] { return view()->secretSheet() != nullptr; }));
  QPointer<SecretSheet> sheet = view()->secretSheet();
  EXPECT_EQ(sheet->findChild<QLabel*>("sheetTitle")->text(),
            "Passphrase for the key " + qs(server.keyPath.value()));
  auto* field = sheet->findChild<QLineEdit*>("secretField");
  auto* connectButton = sheet->findChild<QPushButton*>("connectButton");
  EXPECT_EQ(field->accessibleName(), "Passphrase");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(connectButton->isEnabled());
  // Connect is off while the field is empty, and Return does not close the sheet either.
  QTest::keyClick(field, Qt::Key_Return);  // an empty secret is never sent
  EXPECT_TRUE(sheet);
  captureForReview(sheet, "sftp-secret-sheet.png");

  // Escape: nothing sent, the request gone.
  QTest::keyClick(sheet, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
  EXPECT_FALSE(sftp().secretRequest());
  EXPECT_FALSE(sftp().connected());

  // A wrong secret (blanks are part of it) is refused and the sheet asks again, afresh.
  ASSERT_TRUE(await(sftp().connect(server)));
  ASSERT_TRUE(waitUntil([&] { return view()->secretSheet() != nullptr; }));
  sheet = view()->secretSheet();
  field = sheet->findChild<QLineEdit*>("secretField");
  // A leading blank makes the passphrase wrong. With Remember checked it is still stored exactly
  // as typed, even though sign-in then fails with an authentication failure.
  field->insert(QStringLiteral(" ") + QString::fromUtf8(LoopbackSshd::kPassphrase));
  sheet->findChild<QCheckBox*>("rememberSecret")->setChecked(true);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
  ASSERT_TRUE(waitUntil(
      [&] { return view()->secretSheet() != nullptr && sftp().failure().has_value(); }, kSlow));
  EXPECT_EQ(sftp().failure(), SFTPFailure::authentication());
  EXPECT_EQ(secrets->items.at(id), std::string(" ") + LoopbackSshd::kPassphrase);
  // The sheet asking again is a new one, with an empty field and Remember unchecked.
  sheet = view()->secretSheet();
  field = sheet->findChild<QLineEdit*>("secretField");
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_FALSE(sheet->findChild<QCheckBox*>("rememberSecret")->isChecked());

  field->insert(QString::fromUtf8(LoopbackSshd::kPassphrase));
  sheet->findChild<QPushButton*>("connectButton")->click();
  EXPECT_TRUE(field->text().isEmpty() || sheet.isNull());
  ASSERT_TRUE(waitUntil([&] { return sftp().listing().has_value(); }, kSlow));
  // The right passphrase reaches the listing, and the secret box then holds it; Remember was not
  // checked on this sheet.
  EXPECT_EQ(w->model->services().secretBox->secret(id), LoopbackSshd::kPassphrase);
}

// ---------------------------------------------------------------------------------------------
// The tour's sample

TEST(SFTPScreenFrame, TheToursSampleListingIsShownAsItIs) {
  WindowHarness w;
  w.model->setSection(AppSection::sftp);
  auto* view = qobject_cast<SFTPView*>(w.screen());
  ASSERT_TRUE(view);
  // Preview fetches counted before any sample is shown; showing the sample must not add one.
  const int loads = view->previewLoads();

  // A data set without a listing changes nothing.
  w.model->setFixture(std::make_shared<SnapshotFixture>());
  pumpEvents();
  EXPECT_FALSE(w.model->sftp().connected());

  // The sample connects the screen to its staging host with index.php selected; the preview shows
  // the sample's text, and Edit is not offered.
  w.model->setFixture(std::make_shared<SnapshotFixture>(SnapshotFixture::Samples::sftp()));
  pumpEvents();
  ASSERT_TRUE(view->browser());
  EXPECT_EQ(view->browser()->pathField()->text(), "/var/www/shop/public");
  EXPECT_EQ(w.model->sftp().selection(), NameSet{"index.php"});
  EXPECT_EQ(view->subtitleLabel()->text(), "Connected to deploy@" +
                                               qs(SnapshotFixture::kStagingHost) +
                                               " · each action opens its own short connection");
  PreviewPane* pane = view->browser()->preview();
  ASSERT_TRUE(pane);
  EXPECT_TRUE(pane->draft().startsWith("<?php"));
  EXPECT_TRUE(w.find<QWidget>("editButton")->isHidden() ||
              !w.find<QWidget>("editButton")->isVisibleTo(pane));
  EXPECT_EQ(view->previewLoads(), loads);  // nothing fetched
  EXPECT_EQ(textOf(w.find<QWidget>("countText")), "8 items · 1 selected");

  // Looked at as the tour draws it: the dark appearance.
  Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()), true);
  w.model->setSection(AppSection::overview);
  w.model->setSection(AppSection::sftp);
  pumpEvents();
  settle(200);
  captureForReview(w.window.get(), "demo-sftp.png");
  Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()), false);

  // Removing the set leaves the screen as it is.
  w.model->setFixture(nullptr);
  pumpEvents();
  EXPECT_TRUE(w.model->sftp().connected());
}

}  // namespace
}  // namespace benchloft::testing
