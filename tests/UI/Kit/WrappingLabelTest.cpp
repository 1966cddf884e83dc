#include <gtest/gtest.h>

#include <QLabel>
#include <functional>

#include "UI/Kit/ViewKit.h"

// A wrapping label remembers its heights per width; every change that moves its lines must be
// seen, or a card keeps the height of a text it no longer shows.

namespace benchloft::testing {
namespace {

const QString kShort = QStringLiteral("One line.");
const QString kLong = QStringLiteral(
    "A much longer text that wraps onto several lines at the width the layout asks about, "
    "and then some more words so that it surely takes more than two lines there.");

// The height a plain wrapping QLabel in the same state gives: the reference.
int freshHeight(const QLabel& like, int width) {
  QLabel reference(like.text());
  reference.setWordWrap(like.wordWrap());
  reference.setFont(like.font());
  reference.setContentsMargins(like.contentsMargins());
  reference.setIndent(like.indent());
  reference.setMargin(like.margin());
  return reference.heightForWidth(width);
}

TEST(WrappingLabel, HeightFollowsEveryChangeThatMovesTheLines) {
  struct Case {
    const char* name;
    QString start;
    std::function<void(QLabel&)> change;
  };
  const Case cases[] = {
      {"text", kShort, [](QLabel& label) { label.setText(kLong); }},
      {"font", kLong,
       [](QLabel& label) {
         QFont big = label.font();
         big.setPointSizeF(big.pointSizeF() * 2);
         label.setFont(big);
       }},
      {"contents margins", kLong, [](QLabel& label) { label.setContentsMargins(0, 30, 0, 30); }},
      {"indent", kLong, [](QLabel& label) { label.setIndent(120); }},
      {"margin", kLong, [](QLabel& label) { label.setMargin(25); }},
      {"no wrapping", kLong, [](QLabel& label) { label.setWordWrap(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WrappingLabel label(c.start);
    for (int width : {80, 200, 400}) (void)label.heightForWidth(width);
    const int before = label.heightForWidth(200);
    c.change(label);
    for (int width : {80, 200, 400}) {
      EXPECT_EQ(label.heightForWidth(width), freshHeight(label, width)) << "at " << width;
    }
    EXPECT_NE(label.heightForWidth(200), before);
  }
}

TEST(WrappingLabel, MoreWidthsThanItRemembersStillAnswerRight) {
  WrappingLabel label(kLong);
  for (int round = 0; round < 2; ++round) {
    for (int width = 60; width <= 600; width += 45) {
      EXPECT_EQ(label.heightForWidth(width), freshHeight(label, width)) << "at " << width;
    }
  }
}

}  // namespace
}  // namespace benchloft::testing
