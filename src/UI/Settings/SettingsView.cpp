/*
 * Builds the Settings page as seven cards stacked in a scrolling column, each wired to one group
 * of settings held by the application model. Every control change goes through `edit`, which
 * copies the settings, changes one field and hands the whole value back to the model. The model's
 * change signals then call `refresh`, which rewrites every control from the model under signal
 * blockers so that redrawing is never read as a user edit. The card builders must run before the
 * first `refresh`, because `refresh` dereferences every widget pointer they set.
 */
#include "UI/Settings/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "App/Continuation.h"
#include "App/HotKeyCenter.h"
#include "Core/DisplayDates.h"
#include "Desktop/DesktopServices.h"
#include "Inventory/MachineWording.h"
#include "Managers/Catalog.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Prompts.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// A callout-styled text label, used for the explanatory lines under controls.
QLabel* note(const QString& text, QWidget* parent) {
  return makeText(text, TextStyle::callout, true, parent);
}

// The object name lets the control be found by name; the accessible name matches the visible
// label.
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setAccessibleName(text);
  return b;
}

QCheckBox* toggle(const QString& text, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setAccessibleName(text);
  return box;
}

// Changes one part of the settings and hands the whole value back to the model, which
// publishes and saves it.
template <typename Change>
void edit(AppModel& model, Change change) {
  // Working on a copy keeps every other field as the model holds it; only the field the lambda
  // touches changes.
  AppSettings settings = model.settings();
  change(settings);
  model.setSettings(std::move(settings));
}

// Label text and badge colour for one operation status in the log.
struct StatusLook {
  const char* text;
  StateColor color;
};
// Only a verified success is green; every other status is orange.
StatusLook statusLook(OperationRecord::Status status) {
  switch (status) {
    case OperationRecord::Status::succeeded:
      return {"Completed and verified", StateColor::green};
    case OperationRecord::Status::failed:
      return {"Failed", StateColor::orange};
    case OperationRecord::Status::cancelled:
      return {"Cancelled", StateColor::orange};
    case OperationRecord::Status::planChanged:
      return {"Needs a new review", StateColor::orange};
    case OperationRecord::Status::pending:
      return {"Not started", StateColor::orange};
    case OperationRecord::Status::interrupted:
      return {"Interrupted", StateColor::orange};
  }
  // Reached only for a status value outside the listed cases.
  return {"Not started", StateColor::orange};
}

// One object per shown page: the page's own state (pasted PATH, terminal message, log shown).
class SettingsPage final : public Page {
 public:
  // The subtitle names this machine with the platform's wording.
  SettingsPage(const ScreenContext& context, QWidget* parent)
      : Page(QStringLiteral("Settings"),
             qs("Everything stays on " + MachineWording::current().thisMachine() +
                ". No account is needed."),
             parent),
        context_(context),
        model_(context.model) {
    // Cards appear top to bottom in this order, and each builder stores the pointers `refresh`
    // later reads.
    QVBoxLayout* column = scrollingColumn();
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(updatesCard());
    column->addWidget(appUpdatesCard());
    column->addWidget(historyCard());
    column->addWidget(terminalCard());
    column->addWidget(quickPanelCard());
    column->addWidget(adaptersCard());
    column->addWidget(aboutCard());
    // Each connection uses `this` as its context, so it ends when the page is destroyed.
    connect(&model_, &AppModel::settingsChanged, this, [this] {
      refresh();
      // The shortcut follows the settings while the page is shown.
      if (context_.hotKeys) context_.hotKeys->apply(model_.settings());
    });
    // Every model change redraws the whole page, including the operation log when it is shown.
    connect(&model_, &AppModel::notificationStatusChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::operationsChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::quickChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::updateCheckChanged, this, [this] { refresh(); });
    if (context_.hotKeys) {
      connect(context_.hotKeys, &HotKeyCenter::statusChanged, this, [this] { refresh(); });
    }
    // The first fill, now that every control exists.
    refresh();
  }

 private:
  // --- card 1 ---
  Card* updatesCard() {
    auto* card = new Card(QStringLiteral("Update checks and notifications"), this);
    card->setObjectName(QStringLiteral("cardUpdates"));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Check for tool updates"), card);
    row->addWidget(label);
    schedule_ = new QComboBox(card);
    schedule_->setObjectName(QStringLiteral("updateSchedule"));
    schedule_->setAccessibleName(QStringLiteral("Check for tool updates"));
    label->setBuddy(schedule_);
    // Each item carries its interval in hours as item data; 0 means no scheduled check.
    for (const auto& [hours, text] : std::vector<std::pair<int, const char*>>{
             {0, "Only when I ask"}, {6, "Every 6 hours"}, {24, "Daily"}, {168, "Weekly"}}) {
      schedule_->addItem(QString::fromUtf8(text), hours);
    }
    schedule_->setFixedWidth(220);
    connect(schedule_, &QComboBox::currentIndexChanged, this, [this](int index) {
      // An index of -1 means no current item, so there is no interval to store.
      if (index < 0) return;
      const auto hours = schedule_->itemData(index).toLongLong();
      edit(model_, [&](AppSettings& s) { s.updateCheckHours = hours; });
    });
    row->addWidget(schedule_);
    auto* now = button(QStringLiteral("Check now"), "settingsCheckNow", card);
    // The section switch comes first, then a check whose returned result is not used.
    connect(now, &QPushButton::clicked, this, [this] {
      model_.setSection(AppSection::updates);
      (void)model_.checkUpdates(true, false);
    });
    row->addWidget(now);
    row->addStretch(1);
    card->body()->addLayout(row);
    scheduleLine_ = note({}, card);
    scheduleLine_->setObjectName(QStringLiteral("scheduleLine"));
    card->body()->addWidget(scheduleLine_);
    notify_ = toggle(QStringLiteral("Notify me about confirmed updates and monitor changes"),
                     "notifications", card);
    connect(notify_, &QCheckBox::toggled, this, [this](bool wanted) {
      // A refused permission leaves the setting as it was, which changes nothing the page
      // hears of: the box is set back from the model once the answer is in.
      after(this, model_.setNotifications(wanted), [this] { refresh(); });
    });
    card->body()->addWidget(notify_);
    permission_ = note({}, card);
    permission_->setObjectName(QStringLiteral("permissionLine"));
    card->body()->addWidget(permission_);
    // Stored directly; the box is set back from the model on the next refresh.
    probe_ =
        toggle(QStringLiteral("Read versions of unidentified tools on PATH by running --version"),
               "probeUnidentified", card);
    connect(probe_, &QCheckBox::toggled, this,
            [this](bool on) { edit(model_, [&](AppSettings& s) { s.probeUnidentified = on; }); });
    card->body()->addWidget(probe_);
    card->body()->addWidget(note(
        QStringLiteral("Off: tools with no identifiable owner show \u201Cversion unknown\u201D. "
                       "Unidentified binaries outside PATH are never run either way."),
        card));
    return card;
  }

  // --- card 2 ---
  Card* appUpdatesCard() {
    auto* card = new Card(QStringLiteral("Benchloft updates"), this);
    card->setObjectName(QStringLiteral("cardAppUpdates"));
    auto* row = new QHBoxLayout;
    auto* version = new QLabel(QStringLiteral("Version development build"), card);
    version->setObjectName(QStringLiteral("appVersion"));
    row->addWidget(version);
    row->addStretch(1);
    auto* check = button(QStringLiteral("Check for Benchloft Updates…"), "checkAppUpdates", card);
    // This build has no self-update service: the command is shown and disabled.
    check->setEnabled(false);
    row->addWidget(check);
    card->body()->addLayout(row);
    card->body()->addWidget(note(QStringLiteral("This build does not update itself. Download "
                                                "releases from ") +
                                     QString::fromLatin1(kWebsiteHost) + QStringLiteral("."),
                                 card));
    return card;
  }

  // --- card 3 ---
  Card* historyCard() {
    auto* card = new Card(QStringLiteral("Local history"), this);
    card->setObjectName(QStringLiteral("cardHistory"));
    history_ =
        toggle(qs("Keep recent Quick Tools hosts on " + MachineWording::current().thisMachine()),
               "historyEnabled", card);
    connect(history_, &QCheckBox::toggled, this,
            [this](bool on) { edit(model_, [&](AppSettings& s) { s.historyEnabled = on; }); });
    card->body()->addWidget(history_);
    auto* row = new QHBoxLayout;
    auto* clear = button(QStringLiteral("Clear history…"), "clearHistory", card);
    // Clearing happens only after the user confirms in the prompt.
    connect(clear, &QPushButton::clicked, this, [this] {
      context_.prompts.confirm(
          this,
          {QStringLiteral("Clear recent hosts and the operation log?"),
           QStringLiteral(
               "Favorites and settings are kept. This works offline and cannot be undone."),
           QStringLiteral("Clear history"), true},
          [page = QPointer<QWidget>(this), this](bool yes) {
            // The guard skips the clear if the page was destroyed before the answer came back.
            if (page && yes) model_.clearHistory();
          });
    });
    row->addWidget(clear);
    counts_ = makeText({}, TextStyle::body, false, card);
    counts_->setObjectName(QStringLiteral("historyCounts"));
    row->addWidget(counts_, 1);
    showLog_ = button(QStringLiteral("Show operation log"), "toggleLog", card);
    // Only page state changes here; `refresh` rebuilds the log to match.
    connect(showLog_, &QPushButton::clicked, this, [this] {
      logShown_ = !logShown_;
      refresh();
    });
    row->addWidget(showLog_);
    card->body()->addLayout(row);
    log_ = new QVBoxLayout;
    log_->setSpacing(6);
    card->body()->addLayout(log_);
    return card;
  }

  void fillLog() {
    // The old entries are removed on every call, so the log never doubles up.
    clearLayout(log_);
    if (!logShown_) return;
    // New entries are parented to the history card, the widget that holds the counts label.
    QWidget* host = counts_->parentWidget();
    const auto& records = model_.operations();
    if (records.empty()) {
      auto* empty =
          makeText(QStringLiteral("No operations recorded."), TextStyle::body, true, host);
      empty->setObjectName(QStringLiteral("logEmpty"));
      log_->addWidget(empty);
      return;
    }
    // At most the first 30 records in the model's order are shown; for example, 45 records give 30
    // entries.
    const std::size_t shown = std::min<std::size_t>(records.size(), 30);
    for (std::size_t i = 0; i < shown; ++i) {
      const OperationRecord& record = records[i];
      auto* entry = new QWidget(host);
      entry->setObjectName(QStringLiteral("logEntry"));
      auto* lines = new QVBoxLayout(entry);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(2);
      auto* head = new QHBoxLayout;
      auto* title = new QLabel(qs(record.title), entry);
      QFont f = title->font();
      f.setWeight(QFont::Medium);
      title->setFont(f);
      head->addWidget(title);
      const StatusLook look = statusLook(record.status);
      head->addWidget(new Badge(QString::fromUtf8(look.text), {}, look.color, entry));
      head->addStretch(1);
      auto* when = new QLabel(qs(shortDate(record.finishedAt)), entry);
      Theme::style(when, TextStyle::caption, true);
      head->addWidget(when);
      lines->addLayout(head);
      std::string commands;
      // Commands are joined with newlines and no leading one; for example, "a" and "b" give
      // "a\nb".
      for (const auto& c : record.commands) commands += (commands.empty() ? "" : "\n") + c;
      lines->addWidget(makeText(qs(commands), TextStyle::monospacedCaption, false, entry));
      lines->addWidget(makeText(qs(record.message), TextStyle::caption, true, entry));
      log_->addWidget(entry);
      // A divider follows every entry, including the last.
      log_->addWidget(makeDivider(host));
    }
  }

  // --- card 4 ---
  Card* terminalCard() {
    auto* card = new Card(QStringLiteral("Compare with my terminal"), this);
    card->setObjectName(QStringLiteral("cardTerminal"));
    card->body()->addWidget(makeText(
        QStringLiteral("Apps started from Finder inherit a shorter PATH than your shell. "
                       "Benchloft shows results as \u201Cactive for this app\u201D until you give "
                       "it your terminal's PATH. It never loads your shell profile in the "
                       "background."),
        TextStyle::body, false, card));
    // The stored-PATH row starts hidden; `refresh` shows it only while a terminal PATH is set.
    stored_ = new QWidget(card);
    stored_->setObjectName(QStringLiteral("storedPath"));
    auto* storedRow = new QHBoxLayout(stored_);
    storedRow->setContentsMargins(0, 0, 0, 0);
    auto* check = new QLabel(stored_);
    check->setPixmap(IconProvider::icon("checkmark.circle").pixmap(14, 14));
    storedRow->addWidget(check);
    storedText_ = makeText({}, TextStyle::body, false, stored_);
    storedText_->setObjectName(QStringLiteral("storedPathText"));
    Theme::setForeground(storedText_, Theme::color(StateColor::green));
    storedRow->addWidget(storedText_, 1);
    auto* forget = button(QStringLiteral("Forget terminal PATH"), "forgetPath", stored_);
    // The returned result is discarded; the row disappears when the model's settings change.
    connect(forget, &QPushButton::clicked, this, [this] { (void)model_.clearTerminalPath(); });
    storedRow->addWidget(forget);
    card->body()->addWidget(stored_);

    auto* row = new QHBoxLayout;
    pasted_ = new QLineEdit(card);
    pasted_->setObjectName(QStringLiteral("pastedPath"));
    pasted_->setPlaceholderText(QStringLiteral("Paste the output of: echo $PATH"));
    pasted_->setAccessibleName(QStringLiteral("Terminal PATH"));
    row->addWidget(pasted_, 1);
    usePasted_ = button(QStringLiteral("Use pasted PATH"), "usePastedPath", card);
    // Each keystroke runs a full refresh so the "Use pasted PATH" button tracks the field's text.
    connect(pasted_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(usePasted_, &QPushButton::clicked, this, [this] {
      // The guarded pointer lets the later clearing skip a field that no longer exists.
      const QPointer<QLineEdit> field = pasted_;
      auto stored = model_.setTerminalPath(ss(pasted_->text()), "pasted by you");
      // The field empties once the model has stored the PATH.
      after(this, stored, [field] {
        if (field) field->clear();
      });
    });
    row->addWidget(usePasted_);
    auto* copy = button(QStringLiteral("Copy command"), "copyEchoPath", card);
    connect(copy, &QPushButton::clicked, this, [this] { model_.copy("echo $PATH"); });
    row->addWidget(copy);
    card->body()->addLayout(row);

    auto* probe = button(QStringLiteral("Read it from my login shell…"), "probeLoginShell", card);
    // Disabled when the model's layout reports a sandbox.
    probe->setEnabled(!model_.layout().isSandbox);
    connect(probe, &QPushButton::clicked, this, [this] {
      // An unset or empty SHELL falls back to the words "your shell" in the prompt.
      const char* shell = std::getenv("SHELL");
      const QString name =
          shell && *shell ? QString::fromLocal8Bit(shell) : QStringLiteral("your shell");
      context_.prompts.confirm(
          this,
          {QStringLiteral("Run your login shell once?"),
           QStringLiteral("This starts ") + name +
               QStringLiteral(" as an interactive login shell, which runs your profile files, "
                              "and reads only the resulting PATH."),
           QStringLiteral("Run it and read PATH"), false},
          [page = QPointer<QWidget>(this), this](bool yes) {
            // Nothing runs if the page has gone or the user declined.
            if (!page || !yes) return;
            // An error string replaces the success text; either way the message line becomes
            // visible.
            after(this, model_.probeLoginShell(), [this](std::optional<std::string> error) {
              terminalMessage_->setText(error ? qs(*error)
                                              : QStringLiteral("Terminal PATH captured."));
              terminalMessage_->setVisible(true);
            });
          });
    });
    card->body()->addWidget(probe, 0, Qt::AlignLeft);
    terminalMessage_ = makeText({}, TextStyle::callout, false, card);
    terminalMessage_->setObjectName(QStringLiteral("terminalMessage"));
    terminalMessage_->setVisible(false);
    card->body()->addWidget(terminalMessage_);
    return card;
  }

  // --- card 5 ---
  Card* quickPanelCard() {
    auto* card = new Card(QStringLiteral("Quick panel"), this);
    card->setObjectName(QStringLiteral("cardQuickPanel"));
    card->body()->addWidget(
        note(qs("Click the Benchloft icon in the menu bar and type: ip, port 3000, a domain, a "
                "tool name or pasted JSON. The answer appears there; Return copies it. Questions "
                "that leave " +
                MachineWording::current().thisMachine() + " wait for Return."),
             card));
    card->body()->addWidget(makeDivider(card));
    auto* heading = new QLabel(QStringLiteral("Floating panel"), card);
    QFont f = Theme::font(TextStyle::callout);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    card->body()->addWidget(heading);
    pinned_ =
        toggle(QStringLiteral("Keep the panel open on top of other apps"), "panelPinned", card);
    // The setting is stored before the event is sent, so listeners read the new value.
    connect(pinned_, &QCheckBox::toggled, this, [this](bool on) {
      edit(model_, [&](AppSettings& s) { s.panelPinned = on; });  // stored true or false
      emit AppEvents::instance().panelPinChanged();
    });
    card->body()->addWidget(pinned_);
    hotKeyOn_ = toggle(QStringLiteral("Open with a global shortcut"), "hotKeyEnabled", card);
    connect(hotKeyOn_, &QCheckBox::toggled, this,
            [this](bool on) { edit(model_, [&](AppSettings& s) { s.hotKeyEnabled = on; }); });
    card->body()->addWidget(hotKeyOn_);
    shortcutRow_ = new QWidget(card);
    shortcutRow_->setObjectName(QStringLiteral("shortcutRow"));
    auto* row = new QHBoxLayout(shortcutRow_);
    row->setContentsMargins(0, 0, 0, 0);
    for (const char* name : {"control", "option", "shift", "command"}) {
      auto* b = new QToolButton(shortcutRow_);
      b->setCheckable(true);
      b->setText(HotKeyCenter::modifierLabel(name));
      b->setObjectName(QStringLiteral("modifier-") + QString::fromLatin1(name));
      // A label of "Ctrl" is spoken as "Control"; other labels are used as they are.
      b->setAccessibleName(HotKeyCenter::modifierLabel(name) == QStringLiteral("Ctrl")
                               ? QStringLiteral("Control")
                               : HotKeyCenter::modifierLabel(name));
      b->setFocusPolicy(Qt::StrongFocus);
      const std::string modifier = name;
      // The modifier name is copied into the lambda because the loop's pointer changes on each
      // pass.
      connect(b, &QToolButton::toggled, this, [this, modifier](bool on) {
        edit(model_, [&](AppSettings& s) {
          if (on) {
            s.hotKeyModifiers.push_back(modifier);
          } else {
            // Erasing removes every copy of the name, so an off toggle never leaves a duplicate
            // behind.
            std::erase(s.hotKeyModifiers, modifier);
          }
        });
      });
      // This order must match the `names` array in `refresh`, which pairs buttons with names by
      // index.
      modifiers_.push_back(b);
      row->addWidget(b);
    }
    auto* keyLabel = new QLabel(QStringLiteral("Key"), shortcutRow_);
    row->addWidget(keyLabel);
    key_ = new QComboBox(shortcutRow_);
    key_->setObjectName(QStringLiteral("hotKeyLetter"));
    key_->setAccessibleName(QStringLiteral("Key"));
    keyLabel->setBuddy(key_);
    key_->setFixedWidth(120);
    for (const auto& name : HotKeyCenter::keyNames()) key_->addItem(qs(name));
    // A negative index means no current item, so no key is stored.
    connect(key_, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (index < 0) return;
      const std::string letter = ss(key_->itemText(index));
      edit(model_, [&](AppSettings& s) { s.hotKeyLetter = letter; });
    });
    row->addWidget(key_);
    row->addStretch(1);
    card->body()->addWidget(shortcutRow_);
    shortcutLine_ = note({}, card);
    shortcutLine_->setObjectName(QStringLiteral("currentShortcut"));
    card->body()->addWidget(shortcutLine_);
    return card;
  }

  // --- card 6 ---
  Card* adaptersCard() {
    auto* card = new Card(QStringLiteral("What each manager adapter can do"), this);
    card->setObjectName(QStringLiteral("cardAdapters"));
    for (const auto& row : AdapterCapabilities::all()) {
      auto* group = new QWidget(card);
      auto* lines = new QVBoxLayout(group);
      lines->setContentsMargins(0, 0, 0, 0);
      auto* header = new QToolButton(group);
      header->setObjectName(QStringLiteral("adapterGroup"));
      header->setText(captionText(row.name));
      header->setAccessibleName(qs(row.name));
      header->setCheckable(true);
      header->setAutoRaise(true);
      header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      header->setArrowType(Qt::RightArrow);
      lines->addWidget(header, 0, Qt::AlignLeft);
      // The five rows are made when the group is first opened: sixteen groups of fields made
      // up front would cost the page a few frames every time Settings is shown.
      auto* body = new QWidget(group);
      auto* fields = new QVBoxLayout(body);
      fields->setContentsMargins(18, 0, 0, 6);
      body->setVisible(false);
      lines->addWidget(body);
      // Connecting with `body` as context ties this handler to the group's lifetime; `row` is
      // captured by value.
      connect(header, &QToolButton::toggled, body, [this, header, body, fields, row](bool open) {
        // The empty-layout test builds the fields only on the first open; later toggles only show
        // or hide them.
        if (open && fields->count() == 0) {
          for (const auto& [label, text] :
               std::vector<std::pair<const char*, std::string>>{{"Detect", row.detect},
                                                                {"Plan", row.plan},
                                                                {"Modify", row.modify},
                                                                {"Verify", row.verify},
                                                                {"Limits", row.limits}}) {
            fields->addWidget(
                new Field(&model_, QString::fromUtf8(label), qs(text), false, false, body));
          }
        }
        body->setVisible(open);
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
      });
      card->body()->addWidget(group);
    }
    return card;
  }

  // --- card 7 ---
  Card* aboutCard() {
    auto* card = new Card(QStringLiteral("About"), this);
    card->setObjectName(QStringLiteral("cardAbout"));
    card->body()->addWidget(new Field(&model_, QStringLiteral("Version"),
                                      QStringLiteral("development"), false, false, card));
    card->body()->addWidget(new Field(&model_, QStringLiteral("Build"),
                                      QStringLiteral("Not running from an app bundle"), false,
                                      false, card));
    card->body()->addWidget(new Field(&model_, QStringLiteral("Data folder"),
                                      qs(model_.services().store->directory().string()), true, true,
                                      card));
    // A flat button styled in the palette's link colour that opens the website through the desktop
    // services.
    auto* link = button(QString::fromLatin1(kWebsiteHost), "website", card);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    Theme::setForeground(link, QApplication::palette().color(QPalette::Link));
    connect(link, &QPushButton::clicked, this, [this] { context_.desktop.openURL(kWebsite); });
    card->body()->addWidget(link, 0, Qt::AlignLeft);
    return card;
  }

  // Shows the model's settings. The controls answer a change of their state (however the user
  // made it: pointer, keys, a screen reader's action); the page's own setting of them is kept
  // quiet so it never comes back as the user's change.
  void refresh() {
    // Each blocker lasts until the end of this function, covering every `set` call below.
    const QSignalBlocker quietSchedule(schedule_), quietNotify(notify_), quietProbe(probe_),
        quietHistory(history_), quietPinned(pinned_), quietHotKey(hotKeyOn_), quietKey(key_);
    std::vector<QSignalBlocker> quietModifiers;
    quietModifiers.reserve(modifiers_.size());
    // The modifier buttons are blocked too, so checking them here never changes the modifier list.
    for (QToolButton* b : modifiers_) quietModifiers.emplace_back(b);
    // An interval not among the items, such as 12 hours, gives -1 from `findData`, and the clamp
    // shows item 0.
    const AppSettings& s = model_.settings();
    // card 1
    schedule_->setCurrentIndex(std::max(
        0, schedule_->findData(QVariant::fromValue<int>(static_cast<int>(s.updateCheckHours)))));
    if (const auto next = model_.nextScheduledUpdateCheck()) {
      scheduleLine_->setText(QStringLiteral("Next scheduled check: ") + qs(shortDate(*next)) +
                             QStringLiteral(", while Benchloft is running. Scheduled checks only "
                                            "look; they never install."));
    } else {
      scheduleLine_->setText(
          QStringLiteral("No check is scheduled. Use Check now in Updates whenever you want."));
    }
    notify_->setChecked(s.notificationsEnabled);
    permission_->setText(QStringLiteral("System permission: ") + qs(model_.notificationStatus()) +
                         QStringLiteral(". A notification opens the review; nothing is installed "
                                        "from it."));
    probe_->setChecked(s.probeUnidentified);
    // card 3
    history_->setChecked(s.historyEnabled);
    counts_->setText(
        QString::number(model_.quick().history.size()) + QStringLiteral(" recent host(s), ") +
        QString::number(model_.operations().size()) + QStringLiteral(" operation record(s)."));
    showLog_->setText(logShown_ ? QStringLiteral("Hide operation log")
                                : QStringLiteral("Show operation log"));
    showLog_->setAccessibleName(showLog_->text());
    fillLog();
    // card 4
    stored_->setVisible(s.terminalPath.has_value());
    // A missing source or date leaves that part of the sentence empty.
    if (s.terminalPath) {
      storedText_->setText(QStringLiteral("Terminal PATH with ") +
                           QString::number(EnvironmentContext::split(*s.terminalPath).size()) +
                           QStringLiteral(" entries, ") + qs(s.terminalPathSource.value_or("")) +
                           QStringLiteral(" on ") +
                           (s.terminalPathDate ? qs(shortDate(*s.terminalPathDate)) : QString()) +
                           QStringLiteral("."));
    }
    // The button is enabled only when the text contains a '/'; for example, "abc" leaves it
    // disabled.
    usePasted_->setEnabled(pasted_->text().contains(QLatin1Char('/')));
    // card 5
    pinned_->setChecked(s.panelPinned.value_or(false));
    // An unset pin counts as off; the shortcut row is enabled only while the shortcut is on.
    hotKeyOn_->setChecked(s.hotKeyEnabled);
    shortcutRow_->setEnabled(s.hotKeyEnabled);
    // Same order as the buttons made in `quickPanelCard`.
    static const char* names[] = {"control", "option", "shift", "command"};
    for (std::size_t i = 0; i < modifiers_.size(); ++i) {
      modifiers_[i]->setChecked(std::find(s.hotKeyModifiers.begin(), s.hotKeyModifiers.end(),
                                          names[i]) != s.hotKeyModifiers.end());
    }
    // A letter not in the list gives -1, which leaves the combo with no current item.
    key_->setCurrentIndex(key_->findText(qs(s.hotKeyLetter)));
    shortcutLine_->setText(QStringLiteral("Current shortcut: ") +
                           HotKeyCenter::describe(s.hotKeyLetter, s.hotKeyModifiers) +
                           QStringLiteral(". ") +
                           (context_.hotKeys ? context_.hotKeys->statusMessage() : QString()));
  }

  // A copy of the context struct; the model, prompts and desktop it refers to must outlive the
  // page.
  ScreenContext context_;
  AppModel& model_;
  QComboBox* schedule_ = nullptr;
  QLabel* scheduleLine_ = nullptr;
  QCheckBox* notify_ = nullptr;
  QLabel* permission_ = nullptr;
  QCheckBox* probe_ = nullptr;
  QCheckBox* history_ = nullptr;
  QLabel* counts_ = nullptr;
  QPushButton* showLog_ = nullptr;
  QVBoxLayout* log_ = nullptr;
  bool logShown_ = false;
  QWidget* stored_ = nullptr;
  QLabel* storedText_ = nullptr;
  QLineEdit* pasted_ = nullptr;
  QPushButton* usePasted_ = nullptr;
  QLabel* terminalMessage_ = nullptr;
  QCheckBox* pinned_ = nullptr;
  QCheckBox* hotKeyOn_ = nullptr;
  QWidget* shortcutRow_ = nullptr;
  // Filled in the order of the modifier names; `refresh` relies on that order.
  std::vector<QToolButton*> modifiers_;
  QComboBox* key_ = nullptr;
  QLabel* shortcutLine_ = nullptr;
};

}  // namespace

QWidget* makeSettingsScreen(const ScreenContext& context, QWidget* parent) {
  return new SettingsPage(context, parent);
}

}  // namespace benchloft
