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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
