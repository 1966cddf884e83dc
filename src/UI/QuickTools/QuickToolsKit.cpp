/*
 * Builds the small widgets and helpers shared by the Quick Tools cards: a segmented picker,
 * buttons styled like the other screens, a Return/Enter shortcut, a label with a coloured symbol,
 * an indeterminate busy bar and a byte-size formatter. SegmentedPicker keeps choices_ and buttons_
 * in the same order, so index i of one matches index i of the other in setCurrent, current and
 * button. Its setting_ flag marks changes made by setCurrent, so picked is emitted only for
 * changes the user makes.
 */
#include "UI/QuickTools/QuickToolsKit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

#include "UI/Kit/DiagnosticsKit.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft::quicktools {

namespace {

// HexArgb keeps the alpha channel ("#AARRGGBB"), so the translucent border and hover colours
// survive in a style sheet.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

// --- SegmentedPicker ---

SegmentedPicker::SegmentedPicker(const QString& label, const QString& prefix,
                                 std::vector<Choice> choices, int width, QWidget* parent)
    : QWidget(parent), choices_(std::move(choices)), group_(new QButtonGroup(this)) {
  setAccessibleName(label);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  group_->setExclusive(true);
  for (const auto& choice : choices_) {
    auto* button = new QToolButton(this);
    // The object name is the prefix plus the choice's id, so each segment can be found by name.
    button->setObjectName(prefix + qs(choice.id));
    button->setText(choice.title);
    button->setAccessibleName(choice.title);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!choice.symbol.empty()) {
      button->setIcon(IconProvider::icon(choice.symbol));
      button->setIconSize(QSize(14, 14));
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    group_->addButton(button);
    buttons_.push_back(button);
    row->addWidget(button);
    // The choice follows the button's state, however it was checked (pointer, keys, a screen
    // reader's toggle); setCurrent's own checking stays quiet.
    connect(button, &QToolButton::toggled, this, [this, id = choice.id](bool on) {
      // Switching choices also sends toggled(false) to the button losing its check; only the newly
      // checked one emits, so each change gives one picked.
      if (on && !setting_) emit picked(qs(id));
    });
  }
  // Segments read as one control: a shared frame, the chosen one filled with the accent.
  const QPalette p = QApplication::palette();
  QColor border = p.color(QPalette::WindowText);
  border.setAlphaF(0.22f);
  QColor hover = p.color(QPalette::WindowText);
  hover.setAlphaF(0.08f);
  // The fill is darkened more on a dark theme (150 against 135) so white text stays readable on
  // it.
  const QColor chosen = Theme::brand().darker(Theme::isDark() ? 150 : 135);
  setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 5px;"
                               " background: %2; color: %3; padding: 3px 4px; }"
                               "QToolButton:hover:!checked { background: %4; }"
                               "QToolButton:checked { background: %5; color: white;"
                               " border-color: %5; }"
                               "QToolButton:focus { border-color: %6; }")
                    .arg(css(border), css(Theme::cardBackground()),
                         css(p.color(QPalette::WindowText)), css(hover), css(chosen),
                         css(Theme::brand())));
  // At least the asked width, wider when the titles need it (fonts differ between systems).
  int needed = 0;
  for (QAbstractButton* button : buttons_) {
    // Polishing first applies the style sheet's padding and border, so sizeHint measures the
    // styled button.
    button->ensurePolished();
    button->setMinimumWidth(button->sizeHint().width());
    needed += button->sizeHint().width() + row->spacing();
  }
  // With three segments hinted at 60 pixels and spacing 2, needed is 186, which wins over an asked
  // width of 160.
  setFixedWidth(std::max(width, needed));
}

void SegmentedPicker::setCurrent(const std::string& id) {
  // An exclusive group keeps one button checked; a value outside the choices checks none.
  setting_ = true;
  group_->setExclusive(false);
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    buttons_[i]->setChecked(choices_[i].id == id);
  }
  group_->setExclusive(true);
  setting_ = false;
}

// Returns an empty id when no button is checked, as after setCurrent with an id outside the
// choices.
std::string SegmentedPicker::current() const {
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    if (buttons_[i]->isChecked()) return choices_[i].id;
  }
  return {};
}

// Returns null for an id that is not among the choices.
QAbstractButton* SegmentedPicker::button(const std::string& id) const {
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    if (choices_[i].id == id) return buttons_[i];
  }
  return nullptr;
}

// --- buttons ---

// The looks the other screens use for the same kinds of button.
QPushButton* prominentButton(const QString& text, QWidget* parent) {
  return diagnostics::prominentButton(text, "", parent);
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
  return diagnostics::linkButton(text, "", parent);
}

void makeDefaultAction(QPushButton* button, QWidget* scope) {
  // Both keys are bound, since the keypad Enter is a different key from Return.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(key, scope);
    // The shortcut fires only while focus is inside scope, so several cards can each have their
    // own default button.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
      // A disabled or hidden button ignores the key, matching what a pointer could do.
      if (button->isEnabled() && button->isVisible()) button->click();
    });
  }
}

// --- SymbolLabel ---

SymbolLabel::SymbolLabel(std::string_view symbol, const QString& text, StateColor color,
                         Theme::TextStyle style, QWidget* parent)
    : QWidget(parent), color_(color) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  icon_ = new QLabel(this);
  icon_->setFixedWidth(18);
  icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  row->addWidget(icon_, 0, Qt::AlignTop);
  text_ = makeText(QString(), style, false, this);
  text_->setTextInteractionFlags(Qt::NoTextInteraction);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  row->addWidget(text_, 1);
  setContent(symbol, text, color);
}

void SymbolLabel::setContent(std::string_view symbol, const QString& text, StateColor color,
                             bool primary) {
  symbol_ = std::string(symbol);
  color_ = color;
  primary_ = primary;
  // The icon side follows the text's font height, so the glyph is as tall as a line of the label.
  const int side = QFontMetrics(text_->font()).height();
  // A symbolic glyph takes the colour of its sentence; the primary colour is the theme's own.
  icon_->setPixmap(primary ? IconProvider::icon(symbol).pixmap(side, side)
                           : diagnostics::symbolPixmap(symbol, color, side));
  text_->setText(text);
  if (primary) {
    // An empty palette drops the foreground colour that an earlier non-primary call set.
    text_->setPalette(QPalette());
  } else {
    Theme::setForeground(text_, Theme::color(color));
  }
  setAccessibleName(text);
}

void SymbolLabel::setSelectable(bool selectable) {
  text_->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

QString SymbolLabel::text() const { return text_->text(); }

// --- busy indicator ---

QProgressBar* busyIndicator(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // A range of 0 to 0 makes the bar indeterminate, an endless busy animation.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(40, 10);
  bar->setAccessibleName(QStringLiteral("Working"));
  return bar;
}

// --- file sizes ---

QString fileSizeText(std::int64_t bytes) {
  // Counts below 1000 are shown exactly, with "byte" only for exactly 1.
  if (bytes < 1000) {
    return QString::number(bytes) +
           (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  }
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = -1;
  // Units are decimal, and unit stops at 5, so anything larger stays in EB. For example,
  // 2,500,000,000 divides down to 2.5 with unit 2 (GB).
  while (value >= 1000 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  // KB gets no decimals, MB one and larger units two. For example, 1,234 bytes gives "1 KB".
  const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Trailing zeros are trimmed only after a decimal point, so "2.50" becomes "2.5" while "10"
  // keeps its zero.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return qs(text) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}  // namespace benchloft::quicktools
