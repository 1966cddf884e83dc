#include "UI/Inventory/QuickStartCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/TextLayout.h"
#include "App/ScreenWork.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

constexpr std::string_view kUnrecognised =
    "Nothing here to answer. Try a link or a domain, an IP, \u201Cport 3000\u201D, a tool name "
    "such as \u201Cnode\u201D, or JSON.";

struct ToneLook {
  std::string_view symbol;
  StateColor color;
};

ToneLook toneLook(QuickAnswer::Tone tone) {
  switch (tone) {
    case QuickAnswer::Tone::ok:
      return {"checkmark.circle.fill", StateColor::green};
    case QuickAnswer::Tone::warning:
      return {"exclamationmark.triangle.fill", StateColor::orange};
    case QuickAnswer::Tone::failure:
      return {"xmark.octagon.fill", StateColor::red};
  }
  return {"checkmark.circle.fill", StateColor::green};
}

// Spaces and tabs only, as the field's blank check wants.
std::string trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  int taken = 0;
  qsizetype end = 0;
  while (taken < count) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) return text;
    end = next;
    ++taken;
  }
  return text.left(end);
}

// The shaded panel of an answer.
class AnswerFrame final : public QFrame {
 public:
  explicit AnswerFrame(QWidget* parent) : QFrame(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, Theme::fill(StateColor::brand, 0.12));
  }
};

// A headline of at most two lines that gets smaller (to 0.6 of its size) before it is cut.
class Headline final : public QLabel {
 public:
  Headline(const QString& text, QWidget* parent) : QLabel(text, parent) {
    base_ = Theme::font(TextStyle::monospaced);
    base_.setPointSizeF(Theme::font(TextStyle::title2).pointSizeF());
    base_.setWeight(QFont::DemiBold);
    setFont(base_);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWrappingPolicy(this, QSizePolicy::Ignored);
    limitLines(this, 2);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    const int width = std::max(1, contentsRect().width());
    QFont chosen = base_;
    for (double scale = 1.0; scale >= 0.6 - 1e-9; scale -= 0.05) {
      QFont f = base_;
      f.setPointSizeF(base_.pointSizeF() * scale);
      chosen = f;
      const QFontMetrics fm(f);
      const QRect needed = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text());
      if (needed.height() <= fm.lineSpacing() * 2 && fm.horizontalAdvance(longestWord()) <= width)
        break;
    }
    if (chosen != font()) setFont(chosen);
  }
  QString longestWord() const {
    QString longest;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (word.size() > longest.size()) longest = word;
    }
    return longest;
  }
  QFont base_;
};

QPushButton* shortcutButton(const char* name, std::string_view symbol, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(IconProvider::icon(symbol));
  return button;
}

}  // namespace

// --- ShortcutRows ---

ShortcutRows::ShortcutRows(QWidget* parent, int spacing) : QLayout(parent) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

ShortcutRows::~ShortcutRows() {
  for (QLayoutItem* item : items_) delete item;
}

void ShortcutRows::addItem(QLayoutItem* item) { items_.push_back(item); }
int ShortcutRows::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ShortcutRows::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* ShortcutRows::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  if (index < firstGroup_) --firstGroup_;
  return item;
}

bool ShortcutRows::fitsOneRow(int width) const {
  const QMargins m = contentsMargins();
  int total = m.left() + m.right();
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    total += item->sizeHint().width();
    ++shown;
  }
  if (shown > 1) total += spacing() * (shown - 1);
  return total <= width;
}

int ShortcutRows::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  std::vector<QLayoutItem*> first, second;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = items_[static_cast<std::size_t>(i)];
    if (item->isEmpty()) continue;
    (i < firstGroup_ ? first : second).push_back(item);
  }
  auto place = [&](const std::vector<QLayoutItem*>& row, int y) {
    int x = area.x();
    int height = 0;
    for (QLayoutItem* item : row) {
      const QSize size = item->sizeHint();
      if (apply) item->setGeometry(QRect(QPoint(x, y), size));
      x += size.width() + spacing();
      height = std::max(height, size.height());
    }
    return height;
  };
  int height = 0;
  if (fitsOneRow(rect.width())) {
    std::vector<QLayoutItem*> all = first;
    all.insert(all.end(), second.begin(), second.end());
    height = place(all, area.y());
  } else {
    const int top = place(first, area.y());
    const int gap = top > 0 && !second.empty() ? spacing() : 0;
    height = top + gap + place(second, area.y() + top + gap);
  }
  return height + m.top() + m.bottom();
}

QSize ShortcutRows::sizeHint() const {
  const QMargins m = contentsMargins();
  int width = m.left() + m.right();
  int height = 0;
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
    ++shown;
  }
  if (shown > 1) width += spacing() * (shown - 1);
  return {width, height + m.top() + m.bottom()};
}

QSize ShortcutRows::minimumSize() const {
  // The wider of the two rows; the height is that of two rows.
  int widths[2] = {0, 0};
  int counts[2] = {0, 0};
  int heights[2] = {0, 0};
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* item = items_[static_cast<std::size_t>(i)];
    if (item->isEmpty()) continue;
    const int group = i < firstGroup_ ? 0 : 1;
    widths[group] += item->sizeHint().width();
    heights[group] = std::max(heights[group], item->sizeHint().height());
    ++counts[group];
  }
  for (int g = 0; g < 2; ++g) {
    if (counts[g] > 1) widths[g] += spacing() * (counts[g] - 1);
  }
  const QMargins m = contentsMargins();
  const int gap = counts[0] > 0 && counts[1] > 0 ? spacing() : 0;
  return {std::max(widths[0], widths[1]) + m.left() + m.right(),
          heights[0] + gap + heights[1] + m.top() + m.bottom()};
}

int ShortcutRows::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void ShortcutRows::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// --- QuickStartCard ---

QuickStartCard::QuickStartCard(AppModel& model, QWidget* parent)
    : Card(QStringLiteral("Quick answers"), parent), model_(model) {
  setObjectName(QStringLiteral("quickAnswers"));
  growWithText(this);
  QVBoxLayout* column = body();

  auto* question = new QHBoxLayout;
  question->setSpacing(8);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("quickQuestion"));
  field_->setPlaceholderText(QStringLiteral("Paste a link, a domain, an IP, a port or JSON"));
  field_->setAccessibleName(QStringLiteral("Quick question"));
  field_->setFont(Theme::font(TextStyle::monospaced));
  field_->setMinimumWidth(180);
  field_->installEventFilter(this);
  question->addWidget(field_, 1);

  pasteAndGo_ = new QPushButton(QStringLiteral("Paste and go"), this);
  pasteAndGo_->setObjectName(QStringLiteral("pasteAndGo"));
  pasteAndGo_->setAccessibleName(QStringLiteral("Paste and go"));
  const QKeySequence pasteKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
  pasteAndGo_->setShortcut(pasteKeys);
  pasteAndGo_->setToolTip(
      QStringLiteral("Reads the clipboard and answers: a domain or link is looked up, JSON opens "
                     "formatted (") +
      pasteKeys.toString(QKeySequence::NativeText) + QStringLiteral(")"));
  // The prominent button: white on the accent.
  pasteAndGo_->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                     " border-radius: 4px; padding: 4px 12px; }"
                     "QPushButton:pressed { background-color: %2; }"
                     "QPushButton:focus { border: 1px solid white; }")
          .arg(Theme::brand().darker(150).name(), Theme::brand().darker(180).name()));
  question->addWidget(pasteAndGo_);

  go_ = new QPushButton(QStringLiteral("Go"), this);
  go_->setObjectName(QStringLiteral("quickGo"));
  go_->setAccessibleName(QStringLiteral("Go"));
  question->addWidget(go_);

  working_ = new QProgressBar(this);
  working_->setObjectName(QStringLiteral("quickWorking"));
  working_->setAccessibleName(QStringLiteral("Working"));
  working_->setRange(0, 0);
  working_->setTextVisible(false);
  working_->setFixedSize(36, 10);
  question->addWidget(working_);
  column->addLayout(question);

  feedback_ = new QWidget(this);
  feedback_->setObjectName(QStringLiteral("quickFeedback"));
  auto* feedbackColumn = new QVBoxLayout(feedback_);
  feedbackColumn->setContentsMargins(0, 0, 0, 0);
  feedbackText_ = makeText(QString(), TextStyle::callout, true, feedback_);
  feedbackText_->setObjectName(QStringLiteral("quickHint"));
  feedbackColumn->addWidget(feedbackText_);
  column->addWidget(feedback_);

  column->addWidget(makeDivider(this));

  auto* shortcuts = new QWidget(this);
  shortcuts->setObjectName(QStringLiteral("quickShortcuts"));
  auto* rows = new ShortcutRows(shortcuts, 8);
  publicButton_ = shortcutButton("shortcutPublicIP", "network", shortcuts);
  localButton_ = shortcutButton("shortcutLocalIP", "wifi", shortcuts);
  jsonButton_ = shortcutButton("shortcutJSON", "curlybraces", shortcuts);
  dnsButton_ = shortcutButton("shortcutDNSCache", "arrow.triangle.2.circlepath", shortcuts);
  portsButton_ = shortcutButton("shortcutPorts", "cable.connector", shortcuts);
  for (QPushButton* button : {publicButton_, localButton_, jsonButton_, dnsButton_, portsButton_})
    rows->addWidget(button);
  rows->setFirstGroupCount(2);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  shortcuts->setSizePolicy(policy);
  column->addWidget(shortcuts);

  const std::string provider = providerName();
  publicButton_->setToolTip(qs("Asks " + provider + ", shows the address and copies it"));
  jsonButton_->setText(QStringLiteral("Format clipboard JSON"));
  jsonButton_->setAccessibleName(jsonButton_->text());
  jsonButton_->setToolTip(QStringLiteral(
      "Opens the JSON tool with the clipboard formatted. Nothing is sent anywhere."));
  dnsButton_->setText(QStringLiteral("Clear DNS cache…"));
  dnsButton_->setAccessibleName(dnsButton_->text());
  const MachineLayout& layout = model_.layout();
  dnsButton_->setEnabled(!layout.isSandbox);
  // The system asks for the password, so the sentence names the system this runs on.
  dnsButton_->setToolTip(
      layout.isSandbox
          ? QStringLiteral("Not available in the sandbox: it would act on the real Mac.")
          : qs("Shows the exact command first. " + layout.systemName + " asks for your password."));
  portsButton_->setText(QStringLiteral("Listening ports"));
  portsButton_->setAccessibleName(portsButton_->text());

  failure_ = new QWidget(this);
  failure_->setObjectName(QStringLiteral("publicIPFailure"));
  auto* failureRow = new QHBoxLayout(failure_);
  failureRow->setContentsMargins(0, 0, 0, 0);
  failureRow->setSpacing(6);
  auto* failureIcon = new QLabel(failure_);
  failureIcon->setPixmap(
      tintedSymbol("wifi.exclamationmark", Theme::color(StateColor::orange), 14));
  failureRow->addWidget(failureIcon, 0, Qt::AlignTop);
  failureText_ = makeText(QString(), TextStyle::callout, false, failure_);
  Theme::setForeground(failureText_, Theme::color(StateColor::orange));
  failureRow->addWidget(failureText_, 1);
  column->addWidget(failure_);

  auto* footnote = makeText(qs("Lookups go to your DNS resolver and to the host itself; the "
                               "public IP is asked to " +
                               provider + ". JSON never leaves this Mac."),
                            TextStyle::caption, true, this);
  footnote->setObjectName(QStringLiteral("quickFootnote"));
  column->addWidget(footnote);

  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    query_ = ss(text);
    unrecognised_ = false;
    render();
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { go(); });
  connect(pasteAndGo_, &QPushButton::clicked, this, [this] { pasteAndGo(); });
  connect(go_, &QPushButton::clicked, this, [this] { go(); });
  connect(publicButton_, &QPushButton::clicked, this, [this] { copyPublicIP(); });
  connect(localButton_, &QPushButton::clicked, this, [this] {
    if (const auto address = localShortcut(local_)) copy(address->address);
  });
  connect(jsonButton_, &QPushButton::clicked, this, [this] { openJSONFromClipboard(); });
  connect(dnsButton_, &QPushButton::clicked, this, [this] { clearDNSCache(); });
  connect(portsButton_, &QPushButton::clicked, this, [this] {
    model_.setQuickTab("ports");
    model_.setSection(AppSection::quickTools);
  });
  connect(&model_, &AppModel::snapshotChanged, this, [this] { render(); });

  // The interfaces are read once, when the card comes on screen.
  runForScreen(
      model_, this, [](std::stop_token) { return LocalAddresses::list(); },
      [this](std::vector<LocalAddress> addresses) { setLocal(std::move(addresses)); });
  render();
}

QuickStartCard::~QuickStartCard() = default;

std::string QuickStartCard::providerName() const {
  return model_.services().publicIP->provider().name;
}

void QuickStartCard::setLocal(std::vector<LocalAddress> addresses) {
  local_ = std::move(addresses);
  render();
}

bool QuickStartCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A held Return repeats: only the first press asks, so a stuck key cannot start one lookup
    // after another.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->isAutoRepeat())
      return true;
  }
  return Card::eventFilter(watched, event);
}

std::string QuickStartCard::hint(const QuickIntent& intent, std::string_view provider) {
  return std::visit(
      [&](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, QuickIntent::Port>) {
          return "Press \u21A9 to see what is listening on port " + std::to_string(value.number);
        } else if constexpr (std::is_same_v<T, QuickIntent::JSONText>) {
          return "Press \u21A9 to open it formatted in the JSON tool";
        } else if constexpr (std::is_same_v<T, QuickIntent::Tool>) {
          return "Press \u21A9 to see the version and where it comes from";
        } else if constexpr (std::is_same_v<T, QuickIntent::Ports>) {
          return "Press \u21A9 to list listening ports";
        } else {
          return intent.disclosure(provider);
        }
      },
      intent.value);
}

std::optional<LocalAddress> QuickStartCard::localShortcut(
    const std::vector<LocalAddress>& addresses) {
  for (const auto& address : addresses) {
    if (address.family == "IPv4") return address;
  }
  return std::nullopt;
}

QString QuickStartCard::feedbackText() const {
  if (unrecognised_) return qs(kUnrecognised);
  if (query_.empty()) return {};
  const auto& snapshot = model_.snapshot();
  const auto intent = QuickIntent::parse(query_, snapshot ? &*snapshot : nullptr);
  if (!intent) return {};
  return qs(hint(*intent, providerName()));
}

void QuickStartCard::go() {
  const auto& snapshot = model_.snapshot();
  const auto intent = QuickIntent::parse(query_, snapshot ? &*snapshot : nullptr);
  if (!intent) {
    unrecognised_ = !trimBlanks(query_).empty();
    answer_.reset();
    render();
    return;
  }
  if (const auto* json = std::get_if<QuickIntent::JSONText>(&intent->value)) {
    model_.openJSON(json->text);
    return;
  }
  // The lookup this one supersedes (a new question, or Return pressed again) stops now rather
  // than running on to an answer nobody keeps.
  if (lookup_) lookup_->request_stop();
  const std::uint64_t run = ++lookupRun_;
  busy_ = true;
  ++running_;
  const std::string asked = query_;
  const AppServices& services = model_.services();
  QuickAnswerEngine engine;
  engine.publicIP = std::make_shared<PublicIPService>(*services.publicIP);
  engine.dns = std::make_shared<DNSService>(*services.dns);
  engine.ping = std::make_shared<PingService>(*services.ping);
  engine.tls = services.tls;
  engine.ports = std::make_shared<PortsService>(services.ports);
  engine.home = services.layout.home;
  const TimePoint now = services.clock->now();
  lookup_ = runForScreen(
      model_, this,
      [engine = std::move(engine), intent = *intent, snapshot = snapshot,
       now](std::stop_token stop) {
        return engine.answer(intent, snapshot ? &*snapshot : nullptr, now, stop);
      },
      [this, run, asked, intent = *intent, now](QuickAnswer result) {
        --running_;
        if (run != lookupRun_) {
          render();  // stopped: its answer means nothing
          return;
        }
        busy_ = false;
        lookup_.reset();
        if (query_ == asked) {
          answer_ = std::move(result);
          answered_ = asked;
          if (const auto* host = std::get_if<QuickIntent::Host>(&intent.value)) {
            using Kind = QuickIntent::HostFocus::Kind;
            const std::string tool = host->focus.kind == Kind::tls    ? "tls"
                                     : host->focus.kind == Kind::ping ? "ping"
                                                                      : "dns";
            QuickToolsState quick = model_.quick();
            quick.record(tool, host->input, model_.settings().historyEnabled, now);
            if (!(quick == model_.quick())) model_.setQuick(std::move(quick));
          }
        }
        render();
      });
  render();
}

void QuickStartCard::pasteAndGo() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
  if (!mime || !mime->hasText()) {
    unrecognised_ = true;
    render();
    return;
  }
  const QString trimmed = clipboard->text().trimmed();
  if (trimmed.isEmpty()) {
    unrecognised_ = true;
    render();
    return;
  }
  if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
    model_.openJSON(ss(trimmed));
    return;
  }
  const QString question = firstCharacters(trimmed, kPasteLimit);
  field_->setText(question);
  query_ = ss(question);
  unrecognised_ = false;
  go();
}

void QuickStartCard::copy(const std::string& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(qs(text));
  }
  copied_ = text;
  // Each copy keeps its mark for the full time: an earlier copy's timer never clears a later
  // one, even of the same text.
  const std::uint64_t mark = ++copyMark_;
  QTimer::singleShot(copiedFor_, this, [this, mark] {
    if (mark != copyMark_) return;
    copied_.reset();
    render();
  });
  render();
}

void QuickStartCard::openJSONFromClipboard() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
  const QString text = mime && mime->hasText() ? clipboard->text() : QString();
  if (text.trimmed().isEmpty()) {
    model_.setBanner("The clipboard has no text");
    return;
  }
  model_.openJSON(ss(text));
}

void QuickStartCard::copyPublicIP() {
  if (askingIP_) return;
  askingIP_ = true;
  runForScreen(
      model_, this,
      [service = *model_.services().publicIP](std::stop_token stop) {
        return service.lookup(stop);
      },
      [this](std::expected<std::string, ToolFailure> result) {
        askingIP_ = false;
        publicIP_ = result;
        if (result) {
          copy(*result);  // renders
          return;
        }
        render();
      });
  render();
}

void QuickStartCard::clearDNSCache() {
  (void)model_.review(
      [service = model_.services().dnsCache](std::stop_token) { return service->plan(); });
}

void QuickStartCard::render() {
  go_->setVisible(!query_.empty());
  go_->setEnabled(!busy_);
  working_->setVisible(busy_);

  const bool showAnswer = answer_ && answered_ == query_;
  if (answerView_) {
    answerView_->hide();
    answerView_->deleteLater();
    answerView_ = nullptr;
  }
  if (showAnswer) {
    answerView_ = result(*answer_);
    static_cast<QVBoxLayout*>(feedback_->layout())->insertWidget(0, answerView_);
    feedbackText_->hide();
  } else {
    const QString text = feedbackText();
    feedbackText_->setText(text);
    feedbackText_->setVisible(!text.isEmpty());
  }
  renderShortcuts();
  const bool failed = publicIP_ && !*publicIP_;
  failure_->setVisible(failed);
  if (failed) failureText_->setText(qs(publicIP_->error().message));
  emit changed();
}

void QuickStartCard::renderShortcuts() {
  const std::string marked = " \u00b7 copied";
  if (publicIP_ && *publicIP_) {
    const std::string& address = **publicIP_;
    publicButton_->setText(qs("Public IP " + address + (copied_ == address ? marked : "")));
  } else {
    publicButton_->setText(askingIP_ ? QStringLiteral("Asking…")
                                     : QStringLiteral("Copy public IP"));
  }
  publicButton_->setAccessibleName(publicButton_->text());
  publicButton_->setEnabled(!askingIP_);

  const auto local = localShortcut(local_);
  localButton_->setVisible(local.has_value());
  if (local) {
    localButton_->setText(
        qs("Local IP " + local->address + (copied_ == local->address ? marked : "")));
    localButton_->setAccessibleName(localButton_->text());
    localButton_->setToolTip(qs("Copies this Mac's address on " + local->interface));
  }
}

QWidget* QuickStartCard::result(const QuickAnswer& answer) {
  auto* view = new AnswerFrame(feedback_);
  view->setObjectName(QStringLiteral("answer"));
  view->setAccessibleName(QStringLiteral("Answer"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);

  const ToneLook look = toneLook(answer.tone);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(5);
  auto* toneIcon = new QLabel(view);
  toneIcon->setObjectName(QStringLiteral("answerTone"));
  toneIcon->setPixmap(tintedSymbol(look.symbol, Theme::color(look.color), 12));
  titleRow->addWidget(toneIcon);
  auto* title = new QLabel(qs(answer.title), view);
  title->setObjectName(QStringLiteral("answerTitle"));
  title->setTextFormat(Qt::PlainText);
  QFont titleFont = Theme::font(TextStyle::caption);
  titleFont.setWeight(QFont::Medium);
  title->setFont(titleFont);
  Theme::setForeground(title, Theme::color(look.color));
  titleRow->addWidget(title, 1);
  column->addLayout(titleRow);

  auto* headlineRow = new QHBoxLayout;
  headlineRow->setSpacing(8);
  auto* headline = new Headline(qs(answer.headline), view);
  headline->setObjectName(QStringLiteral("answerHeadline"));
  headlineRow->addWidget(headline, 1, Qt::AlignTop);
  if (answer.copyText) {
    const std::string text = *answer.copyText;
    auto* copyButton =
        new QPushButton(copied_ == text ? QStringLiteral("Copied") : QStringLiteral("Copy"), view);
    copyButton->setObjectName(QStringLiteral("answerCopy"));
    copyButton->setAccessibleName(copyButton->text());
    connect(copyButton, &QPushButton::clicked, this, [this, text] { copy(text); });
    headlineRow->addWidget(copyButton, 0, Qt::AlignTop);
  }
  if (answer.followUp) {
    const CenterAction action = *answer.followUp;
    auto* follow = new QPushButton(qs(action.title), view);
    follow->setObjectName(QStringLiteral("answerFollowUp"));
    follow->setAccessibleName(follow->text());
    connect(follow, &QPushButton::clicked, this, [this, action] { model_.perform(action); });
    headlineRow->addWidget(follow, 0, Qt::AlignTop);
  }
  column->addLayout(headlineRow);

  const std::size_t shown = std::min(answer.lines.size(), kLineLimit);
  for (std::size_t i = 0; i < shown; ++i) {
    const QuickAnswer::Line& line = answer.lines[i];
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* label = makeText(qs(line.label), TextStyle::callout, true, view);
    label->setObjectName(QStringLiteral("answerLineLabel"));
    label->setFixedWidth(130);
    row->addWidget(label, 0, Qt::AlignTop);
    if (line.tone != QuickAnswer::Tone::ok) {
      const bool warning = line.tone == QuickAnswer::Tone::warning;
      auto* mark = new QLabel(view);
      mark->setObjectName(QStringLiteral("answerLineMark"));
      mark->setPixmap(tintedSymbol(warning ? "exclamationmark.triangle.fill" : "xmark.octagon.fill",
                                   Theme::color(warning ? StateColor::orange : StateColor::red),
                                   12));
      mark->setAccessibleName(warning ? QStringLiteral("Attention") : QStringLiteral("Problem"));
      row->addWidget(mark, 0, Qt::AlignTop);
    }
    auto* value = makeText(qs(line.value), TextStyle::monospaced, false, view);
    value->setObjectName(QStringLiteral("answerLineValue"));
    value->setFont([] {
      QFont f = Theme::font(TextStyle::monospaced);
      f.setPointSizeF(Theme::font(TextStyle::callout).pointSizeF());
      return f;
    }());
    setWrappingPolicy(value, QSizePolicy::Ignored);
    limitLines(value, 2);
    row->addWidget(value, 1, Qt::AlignTop);
    column->addLayout(row);
  }
  if (answer.note) {
    auto* note = makeText(qs(*answer.note), TextStyle::callout, true, view);
    note->setObjectName(QStringLiteral("answerNote"));
    column->addWidget(note);
  }
  return view;
}

}  // namespace benchloft
