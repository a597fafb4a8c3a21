// The eliding label keeps its last shortening; every change that alters what fits (the text,
// the width, the font) shortens anew, and the tooltip follows.
#include "view/elided_label.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

using orvane::TElideLabel;

TEST(ElideLabel, ShortensAnewWhenTextWidthOrFontChange) {
    TElideLabel label;
    const QString longText =
        QStringLiteral("Modbus 服务器返回数据长度不规范，请检查从站地址与功能码");
    label.setText(longText);
    label.resize(label.FullTextWidth() + 10, 20);
    label.show();
    EXPECT_FALSE(label.Elided());
    EXPECT_EQ(label.ShownText(), longText);

    label.resize(label.FullTextWidth() / 2, 20); // narrower: shortened, whole text as tip
    EXPECT_TRUE(label.Elided());
    EXPECT_TRUE(label.ShownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(label.toolTip(), longText);

    label.setText(QStringLiteral("读取成功")); // a short text fits again: its own tip
    EXPECT_FALSE(label.Elided());
    EXPECT_TRUE(label.toolTip().isEmpty());

    label.setText(longText);
    const QString atThisFont = label.ShownText();
    QFont big = label.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    label.setFont(big); // the same width holds less at a bigger font
    EXPECT_TRUE(label.Elided());
    EXPECT_LT(label.ShownText().size(), atThisFont.size());

    label.resize(label.FullTextWidth() + 10, 40);
    EXPECT_FALSE(label.Elided());
    EXPECT_EQ(label.ShownText(), longText);
}

// With shorter forms, the longest that fits is painted; the shortest is cut where none fits;
// the tooltip shows the whole text whenever it is not painted whole; setText drops the forms.
TEST(ElideLabel, ShowsTheLongestShorterFormThatFits) {
    TElideLabel label;
    const QString whole =
        QStringLiteral("请求 12  应答 11  异常 0  超时 1  错误 0  响应 0.430/0.512 ms");
    const QStringList shorter = {QStringLiteral("请求12 应答11 超时1 0.430ms"),
                                 QStringLiteral("11/12 0.430ms")};
    label.SetTexts(whole, shorter);
    label.show();
    const QFontMetrics m = label.fontMetrics();
    struct Case {
        int width;
        QString shown; // empty: the shortest form cut short
    };
    const Case cases[] = {
        {m.horizontalAdvance(whole) + 4, whole},
        {m.horizontalAdvance(whole) - 1, shorter[0]},
        {m.horizontalAdvance(shorter[0]), shorter[0]},
        {m.horizontalAdvance(shorter[0]) - 1, shorter[1]},
        {m.horizontalAdvance(shorter[1]) - 1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        label.resize(c.width + label.contentsMargins().left() + label.contentsMargins().right(),
                     20);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(label.ShownText().endsWith(QChar(0x2026)));
            EXPECT_TRUE(shorter[1].startsWith(label.ShownText().chopped(1)));
        } else {
            EXPECT_EQ(label.ShownText(), c.shown);
        }
        EXPECT_EQ(label.text(), whole);
        EXPECT_EQ(label.toolTip(), c.shown == whole ? QString() : whole);
    }
    label.setText(QStringLiteral("请求 13"));
    label.resize(2, 20);
    EXPECT_TRUE(label.ShorterForms().isEmpty());
    EXPECT_TRUE(label.ShownText().endsWith(QChar(0x2026)) || label.ShownText().isEmpty());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
