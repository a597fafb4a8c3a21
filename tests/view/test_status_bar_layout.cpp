// The status bar's row shared by rank: fixed panes keep their hint, the first rank gets its
// whole text while the later ranks keep their reserve, the second rank then, the last what is
// left; spare room goes to the first rank; the row's minimum does not follow the texts; a
// hidden pane takes no room.
#include "view/elided_label.h"
#include "view/status_bar_layout.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

using orvane::TElideLabel;
using orvane::TStatusBarLayout;
using Share = TStatusBarLayout::Share;

namespace {

struct Row {
    Row() {
        layout = new TStatusBarLayout(&row);
        fixed = new QLabel(QStringLiteral("Orvane"));
        first = new TElideLabel;
        second = new TElideLabel;
        last = new TElideLabel;
        layout->AddWidget(second, Share::Second, kReserve);
        layout->AddWidget(first, Share::First);
        layout->AddWidget(fixed, Share::Fixed);
        layout->AddWidget(last, Share::Last);
        row.show();
    }
    void Lay(int width) {
        row.resize(width, 20);
        layout->activate();
        layout->setGeometry(QRect(0, 0, width, 20));
    }
    // The width of the row the flexible panes share.
    int Room(int width) const { return width - fixed->sizeHint().width() - 3 * layout->spacing(); }
    static constexpr int kReserve = 80;
    QWidget row;
    TStatusBarLayout* layout = nullptr;
    QLabel* fixed = nullptr;
    TElideLabel* first = nullptr;
    TElideLabel* second = nullptr;
    TElideLabel* last = nullptr;
};

TEST(StatusBarLayout, ServesTheRanksInTurn) {
    Row r;
    r.first->setText(QStringLiteral(
        "03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回40001开始连续10位数据"));
    r.second->setText(QStringLiteral("127.0.0.1:502 连接成功！"));
    r.last->setText(QStringLiteral("请求 1  应答 1  异常 0  超时 0  错误 0  响应 0.430/0.430 ms"));
    const int a = r.first->sizeHint().width();
    const int b = r.second->sizeHint().width();
    const int c = r.last->sizeHint().width();
    const int lastMin = r.last->minimumSizeHint().width();
    ASSERT_GT(b, Row::kReserve);
    struct Case {
        const char* name;
        int room;
        int first, second, last;
    };
    const Case cases[] = {
        {"all whole, spare to the first", a + b + c + 40, a + 40, b, c},
        {"all whole", a + b + c, a, b, c},
        {"the last gets what is left", a + b + 30, a, b, 30},
        {"the second gives way to its reserve", a + Row::kReserve + lastMin + 5, a,
         Row::kReserve + 5, lastMin},
        {"the first is cut only past the reserves", a - 20 + Row::kReserve + lastMin, a - 20,
         Row::kReserve, lastMin},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int width = k.room + r.fixed->sizeHint().width() + 3 * r.layout->spacing();
        r.Lay(width);
        EXPECT_EQ(r.first->width(), k.first);
        EXPECT_EQ(r.second->width(), k.second);
        EXPECT_EQ(r.last->width(), k.last);
        EXPECT_EQ(r.fixed->width(), r.fixed->sizeHint().width());
        // In the order added, each after the one before.
        EXPECT_LT(r.second->x(), r.first->x());
        EXPECT_LT(r.first->x(), r.fixed->x());
        EXPECT_LT(r.fixed->x(), r.last->x());
        EXPECT_LE(r.last->geometry().right(), width - 1);
    }
}

TEST(StatusBarLayout, MinimumDoesNotFollowTheTextsAndHiddenPanesTakeNoRoom) {
    Row r;
    r.first->setText(QStringLiteral("短"));
    r.second->setText(QStringLiteral("短"));
    const int before = r.layout->minimumSize().width();
    r.first->setText(QString(300, QLatin1Char('x')));
    r.second->setText(QString(300, QLatin1Char('y')));
    r.last->setText(QString(300, QLatin1Char('z')));
    EXPECT_EQ(r.layout->minimumSize().width(), before);

    r.last->hide();
    r.Lay(400);
    const int room = 400 - r.fixed->sizeHint().width() - 2 * r.layout->spacing();
    EXPECT_EQ(r.first->width() + r.second->width(), room);
    EXPECT_EQ(r.second->width(), Row::kReserve);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
