#include "UI/QuickPanel/QuickPanelView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Core/DisplayDates.h"
#include "Inventory/ToolCatalog.h"
#include "App/AppEvents.h"
#include "App/AppModel.h"
#include "UI/QuickPanel/CommandCenterPanel.h"
#include "UI/Kit/DiagnosticsKit.h"
#include "UI/Kit/IconProvider.h"
#include "App/ScreenWork.h"
#include "UI/Kit/Theme.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

namespace {

using Theme::TextStyle;
using Tone = QuickAnswer::Tone;

StateColor toneColor(Tone tone) {
  switch (tone) {
    case Tone::ok:
      return StateColor::green;
    case Tone::warning:
      return StateColor::orange;
    case Tone::failure:
      return StateColor::red;
  }
  return StateColor::green;
}

const char* toneSymbol(Tone tone) {
  switch (tone) {
    case Tone::ok:
      return "checkmark.circle.fill";
    case Tone::warning:
      return "exclamationmark.triangle.fill";
    case Tone::failure:
      return "xmark.octagon.fill";
  }
  return "checkmark.circle.fill";
}

QColor primaryFill(double opacity) {
  QColor c = QApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QFont monospaced(TextStyle size, QFont::Weight weight = QFont::Normal) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSizeF(Theme::font(size).pointSizeF());
  f.setWeight(weight);
  return f;
}

// Sets a label's text only when it differs (a keystroke re-renders the whole panel).
void setLabel(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

void setShown(QWidget* widget, bool shown) {
  if (widget->isHidden() == shown) widget->setVisible(shown);
}

QLabel* label(const QString& text, TextStyle style, bool secondary, QWidget* parent,
              const char* objectName = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  Theme::style(l, style, secondary);
  if (objectName) l->setObjectName(QString::fromUtf8(objectName));
  return l;
}

// A rectangle drawn as a rounded, translucent fill behind its children.
class Rounded : public QWidget {
 public:
  Rounded(int radius, QWidget* parent) : QWidget(parent), radius_(radius) {}
  void setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  int radius_;
  QColor fill_ = Qt::transparent;
};

// A row that is one button: a click anywhere in it counts; drawn as a rounded fill. Reached
// from the keyboard through the field's Up, Down and Return, so it takes no focus itself.
class RowButton : public QAbstractButton {
 public:
  RowButton(int radius, QWidget* parent) : QAbstractButton(parent), radius_(radius) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
  }
  void setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
  }
  // Children show the row; the clicks are the row's.
  void own(QWidget* child) { child->setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  int radius_;
  QColor fill_ = Qt::transparent;
};

// One suggested action: symbol, title, subtitle, and "↩" while selected.
class ActionRow final : public RowButton {
 public:
  explicit ActionRow(QWidget* parent) : RowButton(6, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(22);
    icon_->setAlignment(Qt::AlignCenter);
    title_ = label({}, TextStyle::body, false, this, "actionTitle");
    subtitle_ = label({}, TextStyle::caption, true, this, "actionSubtitle");
    mark_ = label(QStringLiteral("↩"), TextStyle::body, true, this, "actionMark");
    for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(title_),
                       static_cast<QWidget*>(subtitle_), static_cast<QWidget*>(mark_)}) {
      own(w);
    }
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(icon_);
    row->addWidget(title_);
    row->addWidget(subtitle_, 1);
    row->addWidget(mark_);
  }

  void set(const CenterAction& action, bool selected) {
    if (action.symbol != symbol_) {
      symbol_ = action.symbol;
      icon_->setPixmap(diagnostics::symbolPixmap(symbol_, StateColor::secondary, 16));
    }
    const QString title = qs(action.title);
    setLabel(title_, title);
    setLabel(subtitle_, qs(action.subtitle));
    if (accessibleName() != title) setAccessibleName(title);
    setShown(mark_, selected);
    setFill(selected ? Theme::fill(StateColor::brand, 0.22) : QColor(Qt::transparent));
  }

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* mark_;
  std::string symbol_;
};

// One glance item: label, value; a click copies the value.
class GlanceButton final : public RowButton {
 public:
  explicit GlanceButton(QWidget* parent) : RowButton(6, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    label_ = label({}, TextStyle::body, true, this, "glanceLabel");
    value_ = label({}, TextStyle::callout, false, this, "glanceValue");
    value_->setFont(monospaced(TextStyle::callout));
    own(label_);
    own(value_);
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(value_);
    setFill(primaryFill(0.05));
    setToolTip(QStringLiteral("Copy"));
  }
  void set(const QString& label, const QString& value) {
    setLabel(label_, label);
    setLabel(value_, value);
    setAccessibleName(label + QStringLiteral(" ") + value + QStringLiteral(". Copy."));
  }
  [[nodiscard]] QString value() const { return value_->text(); }

 private:
  QLabel* label_;
  QLabel* value_;
};

// The answer's headline: at most two lines, shrinking to 0.6 of its size before it is cut.
class Headline final : public QLabel {
 public:
  explicit Headline(QWidget* parent) : QLabel(parent), base_(monospaced(TextStyle::title2)) {
    base_.setWeight(QFont::DemiBold);
    setObjectName(QStringLiteral("answerHeadline"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(base_);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setFull(const QString& text) {
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    fit();
  }
  [[nodiscard]] const QString& full() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    if (event->size().width() != fittedWidth_) fit();
  }

 private:
  void fit() {
    const int width = std::max(contentsRect().width(), 200);
    fittedWidth_ = contentsRect().width();
    QFont f = base_;
    QString shown = full_;
    for (double scale = 1.0;; scale -= 0.1) {
      f.setPointSizeF(base_.pointSizeF() * std::max(scale, 0.6));
      const QFontMetrics m(f);
      const int height =
          m.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, full_).height();
      if (height <= 2 * m.lineSpacing()) break;
      if (scale <= 0.6) {
        // Still more than two lines at the smallest size: cut the end.
        shown = m.elidedText(full_, Qt::ElideRight, 2 * width - m.averageCharWidth() * 4);
        break;
      }
    }
    if (font() != f) setFont(f);
    if (text() != shown) QLabel::setText(shown);
  }

  QFont base_;
  QString full_;
  int fittedWidth_ = -1;
};

// One line of the answer: label, attention symbol, value, copy button.
class LineRow final : public QWidget {
 public:
  LineRow(int number, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("answerLine%1").arg(number));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    label_ = label({}, TextStyle::callout, true, this, "lineLabel");
    label_->setFixedWidth(110);
    label_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("lineIcon"));
    value_ = label({}, TextStyle::callout, false, this, "lineValue");
    value_->setWordWrap(true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    value_->setSizePolicy(policy);
    value_->setMaximumHeight(2 * QFontMetrics(value_->font()).lineSpacing() + 2);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("lineCopy"));
    copy_->setAutoRaise(true);
    copy_->setFocusPolicy(Qt::NoFocus);
    copy_->setIcon(IconProvider::icon("doc.on.doc"));
    copy_->setIconSize(QSize(12, 12));
    row->addWidget(label_, 0, Qt::AlignTop);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(value_, 1, Qt::AlignTop);
    row->addWidget(copy_, 0, Qt::AlignTop);
  }

  void set(const QuickAnswer::Line& line) {
    value = line.value;
    setLabel(label_, qs(line.label));
    setLabel(value_, qs(line.value));
    const QString help = QStringLiteral("Copy ") + qs(line.label).toLower();
    if (copy_->toolTip() != help) {
      copy_->setToolTip(help);
      copy_->setAccessibleName(help);
    }
    if (line.tone != tone_) {
      tone_ = line.tone;
      if (line.tone == Tone::ok) {
        icon_->clear();
        icon_->setAccessibleName({});
      } else {
        icon_->setPixmap(
            diagnostics::symbolPixmap(toneSymbol(line.tone), toneColor(line.tone), 12));
        icon_->setAccessibleName(line.tone == Tone::warning ? QStringLiteral("Attention")
                                                            : QStringLiteral("Problem"));
      }
    }
    setShown(icon_, line.tone != Tone::ok);
  }

  [[nodiscard]] QToolButton* copyButton() const { return copy_; }
  std::string value;

 private:
  QLabel* label_;
  QLabel* icon_;
  QLabel* value_;
  QToolButton* copy_;
  std::optional<Tone> tone_;
};

QPushButton* smallButton(const QString& text, const char* objectName, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromUtf8(objectName));
  b->setAccessibleName(text);
  b->setFont(Theme::font(TextStyle::caption));
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

QuickPanelView::Answerer engineAnswerer(AppModel& model,
                                        const std::function<std::vector<LocalAddress>()>& local) {
  // The services are immutable after the model made them; the engine holds copies of its own
  // so the workers share nothing with the window.
  const AppServices& s = model.services();
  QuickAnswerEngine engine;
  engine.publicIP = std::make_shared<PublicIPService>(*s.publicIP);
  engine.dns = std::make_shared<DNSService>(*s.dns);
  engine.ping = std::make_shared<PingService>(*s.ping);
  engine.tls = s.tls;
  engine.ports = std::make_shared<PortsService>(s.ports);
  engine.home = s.layout.home;
  if (local) engine.localAddresses = local;
  return [engine](const QuickIntent& intent, const InventorySnapshot* snapshot, TimePoint now,
                  std::stop_token stop) { return engine.answer(intent, snapshot, now, stop); };
}

}  // namespace

struct QuickPanelView::Widgets {
  // header
  QLabel* chevron = nullptr;
  QLineEdit* field = nullptr;
  QWidget* busy = nullptr;
  QToolButton* floating = nullptr;
  QToolButton* pin = nullptr;
  // answer card
  Rounded* card = nullptr;
  QWidget* prompt = nullptr;
  QLabel* promptIcon = nullptr;
  QLabel* promptText = nullptr;
  std::string promptSymbol;
  QWidget* titleRow = nullptr;
  QLabel* titleIcon = nullptr;
  QLabel* title = nullptr;
  QLabel* hint = nullptr;
  std::optional<Tone> titleTone;
  Headline* headline = nullptr;
  std::vector<LineRow*> lines;
  QPlainTextEdit* body = nullptr;
  QLabel* note = nullptr;
  QWidget* buttons = nullptr;
  QPushButton* copy = nullptr;
  QPushButton* followUp = nullptr;
  QPushButton* askAgain = nullptr;
  // glance
  QWidget* glance = nullptr;
  std::vector<GlanceButton*> glanceItems;
  QLabel* noInventory = nullptr;
  QPushButton* updates = nullptr;
  QLabel* glanceCopied = nullptr;
  // actions
  QWidget* actionList = nullptr;
  std::vector<ActionRow*> actionRows;
  QLabel* nothing = nullptr;
  // footer
  QWidget* footerDivider = nullptr;
  QWidget* footer = nullptr;
  QPushButton* open = nullptr;
  QPushButton* refresh = nullptr;
  QLabel* tools = nullptr;
  QPushButton* quit = nullptr;
};

QuickPanelView::QuickPanelView(AppModel& model, Options options, QWidget* parent)
    : QWidget(parent),
      model_(model),
      options_(std::move(options)),
      w_(std::make_unique<Widgets>()) {
  setObjectName(options_.surface == Surface::panel ? QStringLiteral("quickPanel")
                                                   : QStringLiteral("quickPanelMenuBar"));
  if (!options_.answerer) options_.answerer = engineAnswerer(model_, options_.localAddresses);
  if (!options_.localAddresses) options_.localAddresses = [] { return LocalAddresses::list(); };
  answerTimer_ = new QTimer(this);
  answerTimer_->setSingleShot(true);
  // Never early: the question is asked no sooner than 0.14 s after the last key.
  answerTimer_->setTimerType(Qt::PreciseTimer);
  answerTimer_->setInterval(kAnswerDelayMilliseconds);
  connect(answerTimer_, &QTimer::timeout, this, [this] {
    if (intent_ && !isAskedOnReturn(*intent_) && !options_.presetAnswer) resolve(*intent_);
  });
  build();

  connect(&model_, &AppModel::snapshotChanged, this, [this] {
    derive();
    recomputeGlance();
    render();
    renderFooter();
  });
  connect(&model_, &AppModel::settingsChanged, this, [this] {
    derive();
    render();
  });
  connect(&model_, &AppModel::updateCheckChanged, this, [this] { render(); });
  connect(&model_, &AppModel::isScanningChanged, this, [this] { renderFooter(); });
  connect(&AppEvents::instance(), &AppEvents::minuteTick, this, [this] { renderFooter(); });
  if (options_.surface == Surface::panel) {
    connect(&AppEvents::instance(), &AppEvents::toggleCommandCenter, this, [this] {
      setQuery({});
      reloadLocal();
    });
  }
  derive();
  recomputeGlance();
  render();
  renderFooter();
}

QuickPanelView::~QuickPanelView() {
  if (lookup_) lookup_->request_stop();
}

void QuickPanelView::build() {
  Widgets& w = *w_;
  setFixedWidth(kWidth);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // --- header ---
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("quickHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(14, 12, 14, 12);
  headerRow->setSpacing(10);
  w.chevron = new QLabel(header);
  w.chevron->setPixmap(diagnostics::symbolPixmap("chevron.right", StateColor::brand, 20));
  headerRow->addWidget(w.chevron);
  w.field = new QLineEdit(header);
  w.field->setObjectName(QStringLiteral("quickQuery"));
  w.field->setAccessibleName(QStringLiteral("Quick question"));
  w.field->setFrame(false);
  w.field->setFont(Theme::font(TextStyle::title3));
  const QString dot = QStringLiteral(" · ");
  w.field->setPlaceholderText(QStringLiteral("ip") + dot + QStringLiteral("port 3000") + dot +
                              QStringLiteral("example.com") + dot +
                              QStringLiteral("mx example.com") + dot + QStringLiteral("node") +
                              dot + QStringLiteral("{ json }"));
  QPalette fieldPalette = w.field->palette();
  fieldPalette.setColor(QPalette::Base, Qt::transparent);
  w.field->setPalette(fieldPalette);
  headerRow->addWidget(w.field, 1);
  w.busy = diagnostics::busyIndicator(QStringLiteral("Working"), header);
  w.busy->setObjectName(QStringLiteral("quickBusy"));
  w.busy->setVisible(false);
  headerRow->addWidget(w.busy);
  if (options_.surface == Surface::menuBar) {
    w.floating = new QToolButton(header);
    w.floating->setObjectName(QStringLiteral("quickFloat"));
    w.floating->setAutoRaise(true);
    w.floating->setFocusPolicy(Qt::NoFocus);
    w.floating->setIcon(IconProvider::icon("macwindow.on.rectangle"));
    w.floating->setToolTip(QStringLiteral("Open as a floating panel"));
    w.floating->setAccessibleName(QStringLiteral("Open as a floating panel"));
    connect(w.floating, &QToolButton::clicked, this, [this] {
      dismiss();
      if (options_.controller) options_.controller->toggle(model_);
    });
    headerRow->addWidget(w.floating);
  } else {
    w.pin = new QToolButton(header);
    w.pin->setObjectName(QStringLiteral("quickPin"));
    w.pin->setAutoRaise(true);
    w.pin->setFocusPolicy(Qt::NoFocus);
    connect(w.pin, &QToolButton::clicked, this, [this] { togglePin(); });
    headerRow->addWidget(w.pin);
  }
  column->addWidget(header);
  column->addWidget(makeDivider(this));

  // --- content ---
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("quickContent"));
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(10, 10, 10, 10);
  stack->setSpacing(8);

  // The answer card.
  w.card = new Rounded(8, content);
  w.card->setObjectName(QStringLiteral("answerCard"));
  w.card->setAccessibleName(QStringLiteral("Answer"));
  auto* card = new QVBoxLayout(w.card);
  card->setContentsMargins(10, 10, 10, 10);
  card->setSpacing(6);
  w.prompt = new QWidget(w.card);
  w.prompt->setObjectName(QStringLiteral("answerPromptRow"));
  auto* promptRow = new QHBoxLayout(w.prompt);
  promptRow->setContentsMargins(0, 0, 0, 0);
  w.promptIcon = new QLabel(w.prompt);
  w.promptText = label({}, TextStyle::callout, true, w.prompt, "answerPrompt");
  w.promptText->setWordWrap(true);
  promptRow->addWidget(w.promptIcon);
  promptRow->addWidget(w.promptText, 1);
  card->addWidget(w.prompt);

  w.titleRow = new QWidget(w.card);
  auto* titleRow = new QHBoxLayout(w.titleRow);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(4);
  w.titleIcon = new QLabel(w.titleRow);
  w.title = label({}, TextStyle::caption, false, w.titleRow, "answerTitle");
  QFont titleFont = Theme::font(TextStyle::caption);
  titleFont.setWeight(QFont::Medium);
  w.title->setFont(titleFont);
  w.hint = label({}, TextStyle::caption, true, w.titleRow, "answerHint");
  titleRow->addWidget(w.titleIcon);
  titleRow->addWidget(w.title);
  titleRow->addStretch(1);
  titleRow->addWidget(w.hint);
  card->addWidget(w.titleRow);

  w.headline = new Headline(w.card);
  card->addWidget(w.headline);

  for (std::size_t i = 0; i < kLineLimit; ++i) {
    auto* line = new LineRow(static_cast<int>(i), w.card);
    connect(line->copyButton(), &QToolButton::clicked, this, [this, line] { copy(line->value); });
    w.lines.push_back(line);
    card->addWidget(line);
  }

  w.body = new QPlainTextEdit(w.card);
  w.body->setObjectName(QStringLiteral("answerBody"));
  w.body->setAccessibleName(QStringLiteral("Details"));
  w.body->setReadOnly(true);
  w.body->setFixedHeight(150);
  w.body->setFont(monospaced(TextStyle::caption));
  w.body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  w.body->setFrameShape(QFrame::NoFrame);
  QPalette bodyPalette = w.body->palette();
  QColor bodyBase = bodyPalette.color(QPalette::Window);
  bodyBase.setAlphaF(0.5f);
  bodyPalette.setColor(QPalette::Base, bodyBase);
  w.body->setPalette(bodyPalette);
  card->addWidget(w.body);

  w.note = makeText({}, TextStyle::caption, true, w.card);
  w.note->setObjectName(QStringLiteral("answerNote"));
  card->addWidget(w.note);

  w.buttons = new QWidget(w.card);
  auto* buttons = new QHBoxLayout(w.buttons);
  buttons->setContentsMargins(0, 0, 0, 0);
  w.copy = smallButton(QStringLiteral("Copy"), "answerCopy", w.buttons);
  connect(w.copy, &QPushButton::clicked, this, [this] {
    if (answer_ && answer_->copyText) copy(*answer_->copyText);
  });
  w.followUp = smallButton({}, "answerFollowUp", w.buttons);
  connect(w.followUp, &QPushButton::clicked, this, [this] {
    if (answer_ && answer_->followUp) run(*answer_->followUp);
  });
  w.askAgain = smallButton(QStringLiteral("Ask again"), "answerAskAgain", w.buttons);
  connect(w.askAgain, &QPushButton::clicked, this, [this] {
    if (intent_) resolve(*intent_);
  });
  buttons->addWidget(w.copy);
  buttons->addWidget(w.followUp);
  buttons->addWidget(w.askAgain);
  buttons->addStretch(1);
  card->addWidget(w.buttons);
  stack->addWidget(w.card);

  // The glance.
  w.glance = new QWidget(content);
  w.glance->setObjectName(QStringLiteral("glance"));
  auto* glance = new QVBoxLayout(w.glance);
  glance->setContentsMargins(0, 0, 0, 0);
  glance->setSpacing(6);
  auto* grid = new QGridLayout;
  grid->setSpacing(6);
  for (int i = 0; i < 4; ++i) {
    auto* item = new GlanceButton(w.glance);
    item->setObjectName(QStringLiteral("glanceItem%1").arg(i));
    connect(item, &QAbstractButton::clicked, this, [this, item] { copy(ss(item->value())); });
    grid->addWidget(item, i / 2, i % 2);
    w.glanceItems.push_back(item);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  glance->addLayout(grid);
  auto* status = new QHBoxLayout;
  w.noInventory = label(QStringLiteral("No inventory yet"), TextStyle::caption, true, w.glance,
                        "glanceNoInventory");
  w.updates = diagnostics::linkButton({}, "glanceUpdates", w.glance);
  w.updates->setFont(Theme::font(TextStyle::caption));
  w.updates->setFocusPolicy(Qt::NoFocus);
  connect(w.updates, &QPushButton::clicked, this, [this] {
    dismiss();
    model_.setSection(AppSection::updates);
    model_.showMainWindow();
  });
  w.glanceCopied =
      label(QStringLiteral("Copied"), TextStyle::caption, true, w.glance, "glanceCopied");
  status->addWidget(w.noInventory);
  status->addWidget(w.updates);
  status->addStretch(1);
  status->addWidget(w.glanceCopied);
  glance->addLayout(status);
  stack->addWidget(w.glance);

  // The action list.
  w.actionList = new QWidget(content);
  w.actionList->setObjectName(QStringLiteral("actionList"));
  auto* list = new QVBoxLayout(w.actionList);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  for (std::size_t i = 0; i < kTextActionLimit; ++i) {
    auto* row = new ActionRow(w.actionList);
    row->setObjectName(QStringLiteral("actionRow%1").arg(i));
    connect(row, &QAbstractButton::clicked, this, [this, i] {
      if (i < actions_.size()) run(actions_[i]);
    });
    w.actionRows.push_back(row);
    list->addWidget(row);
  }
  w.nothing = label(QStringLiteral("No answer or action for this yet."), TextStyle::callout, true,
                    w.actionList, "noAnswer");
  w.nothing->setContentsMargins(6, 6, 6, 6);
  list->addWidget(w.nothing);
  stack->addWidget(w.actionList);
  column->addWidget(content);

  // --- footer (the tray's popup only) ---
  if (options_.surface == Surface::menuBar) {
    w.footerDivider = makeDivider(this);
    column->addWidget(w.footerDivider);
    w.footer = new QWidget(this);
    w.footer->setObjectName(QStringLiteral("footer"));
    auto* footer = new QHBoxLayout(w.footer);
    footer->setContentsMargins(14, 8, 14, 8);
    footer->setSpacing(14);
    const QFont callout = Theme::font(TextStyle::callout);
    w.open = diagnostics::linkButton(QStringLiteral("Open Benchloft"), "footerOpen", w.footer);
    connect(w.open, &QPushButton::clicked, this, [this] {
      dismiss();
      model_.showMainWindow();
    });
    w.refresh = diagnostics::linkButton(QStringLiteral("Refresh"), "footerRefresh", w.footer);
    connect(w.refresh, &QPushButton::clicked, this, [this] { (void)model_.refreshInventory(); });
    w.tools = label({}, TextStyle::callout, true, w.footer, "footerTools");
    w.quit = diagnostics::linkButton(QStringLiteral("Quit"), "footerQuit", w.footer);
    w.quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(w.quit, &QPushButton::clicked, this, [this] {
      if (options_.quit) {
        options_.quit();
        return;
      }
      model_.waitForSaves();
      QCoreApplication::quit();
    });
    for (QPushButton* b : {w.open, w.refresh, w.quit}) {
      b->setFont(callout);
      b->setFocusPolicy(Qt::NoFocus);
    }
    footer->addWidget(w.open);
    footer->addWidget(w.refresh);
    footer->addWidget(w.tools);
    footer->addStretch(1);
    footer->addWidget(w.quit);
    column->addWidget(w.footer);
  }

  connect(w.field, &QLineEdit::textChanged, this, [this] { queryChanged(); });
  // Up, Down and Escape belong to the whole panel, whichever part has the focus.
  w.field->installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child != w.field && child->focusPolicy() != Qt::NoFocus) child->installEventFilter(this);
  }
  setFocusProxy(w.field);
}

// --- state ---

QString QuickPanelView::query() const { return w_->field->text(); }
QLineEdit* QuickPanelView::field() const { return w_->field; }

int QuickPanelView::rowCount() const {
  return static_cast<int>(actions_.size()) + (intent_ ? 1 : 0);
}

std::vector<std::pair<QString, QString>> QuickPanelView::glanceItems() const { return glance_; }

bool QuickPanelView::isAskedOnReturn(const QuickIntent& intent) const {
  return std::holds_alternative<QuickIntent::Host>(intent.value) ||
         std::holds_alternative<QuickIntent::PublicIP>(intent.value);
}

std::string QuickPanelView::provider() const { return model_.services().publicIP->provider().name; }

void QuickPanelView::setQuery(const QString& text) { w_->field->setText(text); }

void QuickPanelView::queryChanged() {
  index_ = 0;
  copied_ = false;
  derive();
  if (!(intent_ == answered_)) {
    answer_.reset();
    answered_.reset();
  }
  // A lookup for another question is stopped: its answer would be dropped anyway, and a host
  // lookup left running is network traffic nobody waits for.
  if (lookup_ && !(lookupIntent_ == intent_)) stopLookup();
  answerTimer_->stop();
  if (intent_ && !isAskedOnReturn(*intent_) && !options_.presetAnswer) answerTimer_->start();
  render();
}

void QuickPanelView::derive() {
  const std::string text = ss(query());
  const InventorySnapshot* snapshot = model_.snapshot() ? &*model_.snapshot() : nullptr;
  intent_ = QuickIntent::parse(text, snapshot);
  if (intent_ && std::holds_alternative<QuickIntent::JSONText>(intent_->value)) {
    actions_.clear();
    return;
  }
  auto results = model_.services().index.results(text, snapshot, model_.settings().recentProjects,
                                                 model_.layout().home);
  if (!intent_) {
    const std::size_t limit = text.empty() ? kEmptyActionLimit : kTextActionLimit;
    if (results.size() > limit) results.resize(limit);
    actions_ = std::move(results);
    return;
  }
  // Rows that would only repeat the question the card answers.
  const auto repeats = [this](const CenterAction& action) {
    return std::visit(
        [&](const auto& question) {
          using Q = std::decay_t<decltype(question)>;
          if constexpr (std::is_same_v<Q, QuickIntent::Port>) {
            return std::holds_alternative<CenterAction::Port>(action.kind);
          } else if constexpr (std::is_same_v<Q, QuickIntent::Host>) {
            return std::holds_alternative<CenterAction::QuickTool>(action.kind);
          } else if constexpr (std::is_same_v<Q, QuickIntent::Tool>) {
            return std::holds_alternative<CenterAction::ShowInstallation>(action.kind);
          } else if constexpr (std::is_same_v<Q, QuickIntent::PublicIP>) {
            return std::holds_alternative<CenterAction::CopyPublicIP>(action.kind);
          } else {
            return false;
          }
        },
        intent_->value);
  };
  actions_.clear();
  for (auto& action : results) {
    if (actions_.size() == kAnswerActionLimit) break;
    if (!repeats(action)) actions_.push_back(std::move(action));
  }
}

void QuickPanelView::recomputeGlance() {
  glance_.clear();
  for (const auto& address : local_) {
    if (address.family == "IPv4") {
      glance_.emplace_back(QStringLiteral("Local IP"), qs(address.address));
      break;
    }
  }
  if (const auto& snapshot = model_.snapshot()) {
    for (const char* id : {"node", "php", "python"}) {
      for (const auto& installation : snapshot->installations) {
        if (installation.toolID != id || installation.activeFor.empty()) continue;
        const ToolDefinition* tool = ToolCatalog::tool(id);
        glance_.emplace_back(qs(tool ? tool->name : std::string(id)),
                             qs(installation.version.value_or("version unknown")));
        break;
      }
    }
  }
}

// --- operations ---

void QuickPanelView::stopLookup() {
  if (lookup_) lookup_->request_stop();
  lookup_.reset();
  lookupIntent_.reset();
  ++turn_;
  busy_ = false;
}

void QuickPanelView::resolve(const QuickIntent& intent) {
  // A new lookup replaces the one in flight (a repeated Return, "Ask again", a fresh typed
  // question): that one is stopped and its answer dropped.
  if (lookup_) lookup_->request_stop();
  const unsigned long long turn = ++turn_;
  busy_ = true;
  lookupIntent_ = intent;
  std::shared_ptr<const InventorySnapshot> snapshot;
  if (std::holds_alternative<QuickIntent::Tool>(intent.value) && model_.snapshot()) {
    snapshot = std::make_shared<const InventorySnapshot>(*model_.snapshot());
  }
  const TimePoint now = model_.services().clock->now();
  lookup_ = runForScreen(
      model_, this,
      [answerer = options_.answerer, intent, snapshot, now](std::stop_token stop) {
        return answerer(intent, snapshot.get(), now, stop);
      },
      [this, turn, intent](QuickAnswer result) {
        if (turn != turn_) return;  // replaced by a later lookup or a changed question
        busy_ = false;
        lookup_.reset();
        lookupIntent_.reset();
        if (!(intent_ == intent)) {
          render();
          return;
        }
        answer_ = std::move(result);
        answered_ = intent;
        if (const auto* host = std::get_if<QuickIntent::Host>(&intent.value)) {
          using Kind = QuickIntent::HostFocus::Kind;
          const char* tool = host->focus.kind == Kind::tls    ? "tls"
                             : host->focus.kind == Kind::ping ? "ping"
                                                              : "dns";
          QuickToolsState quick = model_.quick();
          quick.record(tool, host->input, model_.settings().historyEnabled,
                       model_.services().clock->now());
          model_.setQuick(std::move(quick));
        }
        render();
      });
  render();
}

void QuickPanelView::submit() {
  if (intent_ && index_ == 0) {
    if (answer_ && answered_ == intent_) {
      if (answer_->copyText) {
        copy(*answer_->copyText);
      } else if (answer_->followUp) {
        run(*answer_->followUp);
      }
      return;
    }
    resolve(*intent_);
    return;
  }
  const int position = intent_ ? index_ - 1 : index_;
  if (position >= 0 && position < static_cast<int>(actions_.size())) {
    run(actions_[static_cast<std::size_t>(position)]);
  }
}

void QuickPanelView::dismiss() {
  if (options_.surface == Surface::menuBar) {
    QWidget* host = window();
    if (host->isVisible()) host->hide();
    return;
  }
  CommandCenterController* controller = options_.controller;
  if (!controller || controller->isPinned()) return;
  if (controller->panel()) controller->panel()->hide();
}

void QuickPanelView::copy(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qs(text));
  copied_ = true;
  render();
  // Every copy clears the mark 1.4 s after itself, so two quick copies clear it after the first.
  QTimer::singleShot(kCopiedMilliseconds, this, [this] {
    copied_ = false;
    render();
  });
}

void QuickPanelView::run(const CenterAction& action) {
  dismiss();
  model_.perform(action);
  if (options_.surface == Surface::menuBar) model_.showMainWindow();
}

void QuickPanelView::reloadLocal() {
  local_ = options_.localAddresses();
  recomputeGlance();
  w_->field->setFocus();
  render();
}

void QuickPanelView::togglePin() {
  const bool was = model_.settings().panelPinned.value_or(false);
  CommandCenterController* controller = options_.controller;
  if (controller && controller->model()) {
    AppSettings settings = controller->model()->settings();
    settings.panelPinned = !was;
    controller->model()->setSettings(std::move(settings));  // saved as "settings"
  }
  if (controller) controller->applyPinned();
}

// --- events ---

void QuickPanelView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every time it comes on screen: this machine's addresses now, the field ready for typing.
  local_ = options_.localAddresses();
  recomputeGlance();
  if (!shownOnce_) {
    shownOnce_ = true;
    if (!options_.presetQuery.empty()) setQuery(qs(options_.presetQuery));
    if (options_.presetAnswer) {
      answer_ = options_.presetAnswer;
      const InventorySnapshot* snapshot = model_.snapshot() ? &*model_.snapshot() : nullptr;
      answered_ = QuickIntent::parse(options_.presetQuery, snapshot);
    }
  }
  render();
  QTimer::singleShot(0, w_->field, [field = w_->field] { field->setFocus(); });
}

bool QuickPanelView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest) emit contentResized();
  return handled;
}

bool QuickPanelView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (handleKey(static_cast<QKeyEvent*>(event), watched == w_->field)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void QuickPanelView::keyPressEvent(QKeyEvent* event) {
  if (!handleKey(event, false)) QWidget::keyPressEvent(event);
}

bool QuickPanelView::handleKey(QKeyEvent* event, bool fromField) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return false;
  }
  switch (event->key()) {
    case Qt::Key_Down:
      index_ = std::max(0, std::min(index_ + 1, rowCount() - 1));
      render();
      return true;
    case Qt::Key_Up:
      index_ = std::max(index_ - 1, 0);
      render();
      return true;
    case Qt::Key_Escape:
      if (!query().isEmpty()) {
        setQuery({});
      } else {
        dismiss();
      }
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!fromField) return false;
      // A held Return repeats: it would restart the same lookup many times a second.
      if (!event->isAutoRepeat()) submit();
      return true;
    default:
      return false;
  }
}

// --- drawing ---

void QuickPanelView::render() {
  renderHeader();
  renderCard();
  renderGlance();
  renderActions();
  emit changed();
}

void QuickPanelView::renderHeader() {
  Widgets& w = *w_;
  setShown(w.busy, busy_);
  if (w.pin) {
    const bool pinned = model_.settings().panelPinned.value_or(false);
    const QString name =
        pinned ? QStringLiteral("Unpin panel") : QStringLiteral("Pin panel on top");
    if (w.pin->accessibleName() != name) {
      w.pin->setAccessibleName(name);
      w.pin->setToolTip(pinned
                            ? QStringLiteral("Pinned: stays on top of other apps. Click to unpin.")
                            : QStringLiteral("Pin: keep this panel open on top of other apps"));
      w.pin->setIcon(QIcon(diagnostics::symbolPixmap(
          pinned ? "pin.fill" : "pin", pinned ? StateColor::brand : StateColor::secondary, 16)));
    }
  }
}

void QuickPanelView::renderCard() {
  Widgets& w = *w_;
  setShown(w.card, intent_.has_value());
  if (!intent_) return;
  w.card->setFill(index_ == 0 ? Theme::fill(StateColor::brand, 0.16) : primaryFill(0.05));
  const bool hasAnswer = answer_.has_value();
  setShown(w.prompt, !hasAnswer);
  setShown(w.titleRow, hasAnswer);
  setShown(w.headline, hasAnswer);
  if (!hasAnswer) {
    for (LineRow* line : w.lines) setShown(line, false);
    setShown(w.body, false);
    setShown(w.note, false);
    setShown(w.buttons, false);
    std::string symbol = "hourglass";
    QString text = QStringLiteral("Looking…");
    if (isAskedOnReturn(*intent_)) {
      symbol = "return";
      text = busy_ ? QStringLiteral("Asking…") : qs(intent_->disclosure(provider()));
    }
    if (symbol != w.promptSymbol) {
      w.promptSymbol = symbol;
      w.promptIcon->setPixmap(diagnostics::symbolPixmap(symbol, StateColor::secondary, 14));
    }
    setLabel(w.promptText, text);
    return;
  }
  const QuickAnswer& a = *answer_;
  if (w.titleTone != a.tone) {
    w.titleTone = a.tone;
    w.titleIcon->setPixmap(diagnostics::symbolPixmap(toneSymbol(a.tone), toneColor(a.tone), 12));
    Theme::setForeground(w.title, Theme::color(toneColor(a.tone)));
  }
  setLabel(w.title, qs(a.title));
  QString hint;
  if (copied_) {
    hint = QStringLiteral("Copied");
  } else if (a.copyText) {
    hint = index_ == 0 ? QStringLiteral("↩ copy") : QStringLiteral("copy");
  }
  setLabel(w.hint, hint);
  w.headline->setFull(qs(a.headline));
  for (std::size_t i = 0; i < w.lines.size(); ++i) {
    const bool shown = i < a.lines.size();
    if (shown) w.lines[i]->set(a.lines[i]);
    setShown(w.lines[i], shown);
  }
  setShown(w.body, a.body.has_value());
  if (a.body && w.body->toPlainText() != qs(*a.body)) w.body->setPlainText(qs(*a.body));
  setShown(w.note, a.note.has_value());
  if (a.note) setLabel(w.note, qs(*a.note));
  const bool askAgain = isAskedOnReturn(*intent_);
  setShown(w.copy, a.copyText.has_value());
  setShown(w.followUp, a.followUp.has_value());
  if (a.followUp) {
    const QString title = qs(a.followUp->title);
    // "Services & Ports": a button reads a lone "&" as its keyboard mnemonic.
    w.followUp->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    w.followUp->setAccessibleName(title);
  }
  setShown(w.askAgain, askAgain);
  w.askAgain->setEnabled(!busy_);
  setShown(w.buttons, a.copyText || a.followUp || askAgain);
}

void QuickPanelView::renderGlance() {
  Widgets& w = *w_;
  const bool shown = !intent_ && query().isEmpty();
  setShown(w.glance, shown);
  if (!shown) return;
  for (std::size_t i = 0; i < w.glanceItems.size(); ++i) {
    const bool has = i < glance_.size();
    if (has) w.glanceItems[i]->set(glance_[i].first, glance_[i].second);
    setShown(w.glanceItems[i], has);
  }
  setShown(w.noInventory, !model_.snapshot().has_value());
  const int count = model_.availableUpdateCount();
  setShown(w.updates, count >= 1);
  if (count >= 1) {
    const QString text = QString::number(count) + QStringLiteral(" update") +
                         (count == 1 ? QString() : QStringLiteral("s")) +
                         QStringLiteral(" available");
    if (w.updates->text() != text) {
      w.updates->setText(text);
      w.updates->setAccessibleName(text);
    }
  }
  setShown(w.glanceCopied, copied_);
}

void QuickPanelView::renderActions() {
  Widgets& w = *w_;
  const int offset = intent_ ? 1 : 0;
  for (std::size_t i = 0; i < w.actionRows.size(); ++i) {
    const bool shown = i < actions_.size();
    if (shown) w.actionRows[i]->set(actions_[i], static_cast<int>(i) + offset == index_);
    setShown(w.actionRows[i], shown);
  }
  setShown(w.nothing, rowCount() == 0);
}

void QuickPanelView::renderFooter() {
  Widgets& w = *w_;
  if (!w.footer) return;
  w.refresh->setEnabled(!model_.isScanning());
  const auto& snapshot = model_.snapshot();
  setShown(w.tools, snapshot.has_value());
  if (snapshot) {
    setLabel(w.tools, QString::number(snapshot->toolCount()) + QStringLiteral(" tools · scanned ") +
                          qs(relativeDate(snapshot->capturedAt, model_.services().clock->now())));
  }
}

}  // namespace benchloft
