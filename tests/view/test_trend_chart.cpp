// The trend chart window on the offscreen platform: points and gaps from read outcomes, the
// value axis fitted or fixed, the time axes, pause, a million points drawn through the
// decimation, the picture (a gap stays empty on screen), and the CSV export read back by
// Python's csv module.
#include "core/formats.h"
#include "core/hash_table.h"
#include "history/python_csv.h"
#include "view/trend_chart.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtCharts/QChartView>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace orvane;
using history::ReadRange;
using history::SeriesKey;

namespace {

// Each pass handles the events pending at that moment. Several passes let work posted by one
// handler, such as a repaint after a resize, run too, since no test enters the application's event
// loop.
void Pump() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// Puts the values at consecutive addresses from begin, so Holding(1, {7, 8}) fills registers 1 and
// 2 and leaves the rest unset. The caller owns the table and hands the chart only a raw pointer.
std::unique_ptr<THashTable> Holding(int begin, std::initializer_list<int> values) {
    auto t = std::make_unique<THashTable>(120);
    int n = begin;
    for (int v : values) {
        t->PutNum(static_cast<std::uint32_t>(n++), TVariant::FromInt(v));
    }
    return t;
}

const auto kDots = [](int) { return 2; };

TEST(TrendChart, ReadsGivePointsAndGapsPerSeries) {
    TTrendChart chart;
    ASSERT_EQ(chart.AddSeries({2, 1, 0}), TTrendChart::AddResult::Added);
    ASSERT_EQ(chart.AddSeries({2, 2, 14}), TTrendChart::AddResult::Added); // Float CD AB
    ASSERT_EQ(chart.AddSeries({0, 5, 13}), TTrendChart::AddResult::Added); // coil: code dropped
    // Differs from the key above only in its code, 13 against 0. With the code dropped for area 0,
    // both name the same series.
    EXPECT_EQ(chart.AddSeries({0, 5, 0}), TTrendChart::AddResult::Duplicate);
    EXPECT_EQ(chart.AddSeries({2, 1, 21}), TTrendChart::AddResult::NotChartable);
    // Titles go by index in the order of adding; the two refused keys took no index.
    EXPECT_EQ(chart.Title(1).toStdString(), "40002 Float (CD AB)");
    EXPECT_EQ(chart.Title(2).toStdString(), "00005 (0/1)");

    // Area 2, three registers from address 1, which covers both the single word and the two
    // registers of the float.
    const ReadRange holding{0, 1, 2, 1, 3};
    // 1.5 as Float CD AB in registers 2, 3: 0000 3FC0.
    auto t1 = Holding(1, {7, 0x0000, 0x3FC0});
    chart.AddRead(1000, t1.get(), holding, kDots);
    chart.AddRead(2000, nullptr, holding, kDots); // a timeout
    auto shortAnswer = Holding(1, {8});           // only the first register came back
    // Register 1 gives the word series its 8, while the float lacks registers 2 and 3 and stays in
    // the gap that the timeout opened.
    chart.AddRead(3000, shortAnswer.get(), holding, kDots);
    THashTable coils(1920);
    coils.PutNum(5, TVariant::FromBool(true));
    chart.AddRead(4000, &coils, ReadRange{0, 1, 0, 1, 8}, kDots);

    const auto& raw = chart.Series(0);
    ASSERT_EQ(raw.Size(), 4u);
    EXPECT_EQ(raw.ValueAt(0), 7);
    EXPECT_TRUE(history::TrendSeries::IsGap(raw.ValueAt(1)));
    EXPECT_EQ(raw.ValueAt(2), 8);
    EXPECT_TRUE(history::TrendSeries::IsGap(raw.ValueAt(3))); // a read of another area
    const auto& f = chart.Series(1);
    ASSERT_EQ(f.Size(), 2u); // 1.5, then one gap for the three reads without it
    EXPECT_EQ(f.ValueAt(0), 1.5);
    EXPECT_TRUE(history::TrendSeries::IsGap(f.ValueAt(1)));
    const auto& c = chart.Series(2);
    ASSERT_EQ(c.Size(), 1u); // nothing before its first value
    EXPECT_EQ(c.ValueAt(0), 1);
}

TEST(TrendChart, EightSeriesAtMost) {
    TTrendChart chart;
    for (int i = 0; i < TTrendChart::kMaxSeries; ++i) {
        ASSERT_EQ(chart.AddSeries({3, i + 1, 0}), TTrendChart::AddResult::Added);
    }
    // Address 100 is not among those added, so the refusal comes from the limit and not from a
    // duplicate.
    EXPECT_EQ(chart.AddSeries({3, 100, 0}), TTrendChart::AddResult::Full);
    chart.RemoveAllSeries();
    EXPECT_EQ(chart.SeriesCount(), 0);
    EXPECT_EQ(chart.AddSeries({3, 100, 0}), TTrendChart::AddResult::Added);
}

TEST(TrendChart, ValueAxisFitsOrStaysFixedAndTimeAxisSwitches) {
    TTrendChart chart;
    chart.resize(800, 400);
    chart.show();
    Pump();
    chart.AddSeries({3, 1, 1});
    const ReadRange r{0, 1, 3, 1, 1};
    for (int i = 0; i < 50; ++i) {
        // The values run from -50 at i = 0 to 149 at i = 27, where 27 * 37 = 999 and 999 % 200 =
        // 199. The mask stores a negative as its 16-bit pattern, -50 as 65486, which the signed
        // format turns back.
        auto t = Holding(1, {((i * 37) % 200 - 50) & 0xFFFF}); // Signed (AB)
        chart.AddRead(1'700'000'000'000 + i * 100, t.get(), r, kDots);
    }
    chart.Refresh();
    EXPECT_LE(chart.ValueMin(), -50);
    EXPECT_GE(chart.ValueMax(), 149);
    EXPECT_GT(chart.ValueMin(), -200); // rounded outwards, within the span once more
    EXPECT_LT(chart.ValueMax(), 300);
    EXPECT_EQ(chart.TimeMin(), 1'700'000'000'000.0);
    EXPECT_EQ(chart.TimeMax(), 1'700'000'004'900.0);
    // The limits are given in reverse order and must come out sorted.
    chart.SetValueRange(true, 1000, -1000);
    EXPECT_EQ(chart.ValueMin(), -1000);
    EXPECT_EQ(chart.ValueMax(), 1000);
    chart.SetValueRange(false, 0, 0);
    EXPECT_LE(chart.ValueMin(), -50);
    // The window is in seconds and counts back from the newest point: 4900 ms less 2000 ms leaves
    // a start of 2900 ms.
    chart.SetTimeWindow(2);
    EXPECT_EQ(chart.TimeMin(), 1'700'000'002'900.0);
    chart.SetTimeAxis(TTrendChart::TimeAxis::Clock);
    EXPECT_EQ(chart.CurrentTimeAxis(), TTrendChart::TimeAxis::Clock);
}

TEST(TrendChart, PauseFreezesThePictureAndResumeCatchesUp) {
    TTrendChart chart;
    chart.AddSeries({3, 1, 0});
    const ReadRange r{0, 1, 3, 1, 1};
    auto a = Holding(1, {10});
    chart.AddRead(1000, a.get(), r, kDots);
    chart.Refresh();
    const double before = chart.TimeMax();
    chart.SetPaused(true);
    auto b = Holding(1, {20});
    chart.AddRead(9000, b.get(), r, kDots);
    // Gives a queued redraw the chance to run, so a picture that moved during the pause would show
    // in the next check.
    Pump();
    EXPECT_EQ(chart.TimeMax(), before);
    EXPECT_EQ(chart.Series(0).Size(), 2u); // the points keep coming
    // No Refresh follows, so resuming must itself bring the time axis up to the point at 9000.
    chart.SetPaused(false);
    EXPECT_EQ(chart.TimeMax(), 9000);
}

// The colour of series 0 appears left and right of a gap on the line y = 50, never inside it.
TEST(TrendChart, PictureLeavesTheGapEmptyAndAMillionPointsDraw) {
    TTrendChart chart;
    chart.resize(900, 500);
    chart.show();
    Pump();
    chart.AddSeries({3, 1, 0});
    // With a fixed range the flat line at 50 lies at mid-height, in a pixel row of its own away
    // from the frame.
    chart.SetValueRange(true, 0, 100);
    auto& s = chart.MutableSeries(0);
    const std::int64_t n = 1'000'000;
    for (std::int64_t i = 0; i < n; ++i) {
        // One gap mark at 333333 stands for the whole middle third; nothing more is added until
        // 666666. Without the mark the line would join the two halves at the same height and
        // colour the gap.
        if (i == n / 3) {
            s.AppendGap(i);
        } else if (i < n / 3 || i >= 2 * n / 3) {
            s.Append(i, 50);
        }
    }
    chart.Refresh();
    Pump();
    QTemporaryDir dir;
    const QString png = dir.filePath("chart.png");
    ASSERT_TRUE(chart.SavePng(png));
    QImage img(png);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), chart.View()->size() * chart.View()->devicePixelRatio());
    const QColor series = QColor(0x1f, 0x77, 0xb4);
    // Find the row that carries the line: the one with the most pixels of its colour.
    auto near = [&](QRgb p) {
        // The tolerance per channel also accepts pixels that antialiasing has blended slightly
        // with the background.
        return std::abs(qRed(p) - series.red()) < 40 && std::abs(qGreen(p) - series.green()) < 40 &&
               std::abs(qBlue(p) - series.blue()) < 40;
    };
    int bestRow = -1, bestCount = 0;
    for (int y = 0; y < img.height(); ++y) {
        int count = 0;
        for (int x = 0; x < img.width(); ++x) {
            count += near(img.pixel(x, y)) ? 1 : 0;
        }
        if (count > bestCount) {
            bestCount = count;
            bestRow = y;
        }
    }
    // Also guarantees that bestRow is a real row before it is used below, as it stays -1 when no
    // pixel matches.
    ASSERT_GT(bestCount, img.width() / 3);
    int first = img.width(), last = -1;
    std::vector<bool> lit(std::size_t(img.width()), false);
    for (int x = 0; x < img.width(); ++x) {
        lit[std::size_t(x)] = near(img.pixel(x, bestRow));
        if (lit[std::size_t(x)]) {
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    // The middle third of the drawn span is the gap.
    const int span = last - first;
    int litInGap = 0;
    // Checks only the middle fifth of the span, clear of the gap's edges. For a span of 600 pixels
    // the gap runs from about 200 to 400, and the loop looks at 240 to 359.
    for (int x = first + span * 2 / 5; x < first + span * 3 / 5; ++x) {
        litInGap += lit[std::size_t(x)] ? 1 : 0;
    }
    EXPECT_EQ(litInGap, 0);
}

TEST(TrendChart, ExportHoldsEveryPointWithGapsEmpty) {
    TTrendChart chart;
    chart.AddSeries({2, 1, 0});
    chart.AddSeries({2, 2, 3});
    const ReadRange r{0, 1, 2, 1, 2};
    auto a = Holding(1, {1, 2});
    auto b = Holding(1, {3});
    chart.AddRead(1'700'000'000'000, a.get(), r, kDots);
    chart.AddRead(1'700'000'000'500, b.get(), r, kDots);
    // Equal times must not merge: the file needs three data rows under its header.
    chart.AddRead(1'700'000'000'500, a.get(), r, kDots); // two reads within one millisecond
    QTemporaryDir dir;
    const QString path = dir.filePath("series.csv");
    QString why;
    ASSERT_TRUE(chart.ExportCsv(path, &why)) << why.toStdString();
    const auto csv = test::ReadWithPythonCsv(path.toStdString());
    ASSERT_TRUE(csv.ok);
    EXPECT_TRUE(csv.bom);
    ASSERT_EQ(csv.rows.size(), 4u);
    EXPECT_EQ(csv.rows[0],
              (std::vector<std::string>{"时间", "秒", "40001 Word", "40002 UnSigned (AB)"}));
    // The second column counts seconds from the first point, so the reads 500 ms later show 0.500.
    EXPECT_EQ(csv.rows[1][1], "0.000");
    EXPECT_EQ((std::vector<std::string>(csv.rows[1].begin() + 2, csv.rows[1].end())),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(csv.rows[2][1], "0.500");
    EXPECT_EQ((std::vector<std::string>(csv.rows[2].begin() + 2, csv.rows[2].end())),
              (std::vector<std::string>{"3", ""}));
    EXPECT_EQ((std::vector<std::string>(csv.rows[3].begin() + 2, csv.rows[3].end())),
              (std::vector<std::string>{"1", "2"}));
    // Only the length of the time text is compared, which keeps the test independent of the
    // machine's time zone.
    EXPECT_EQ(csv.rows[1][0].size(), std::string("2023-11-14 22:13:20.000").size());
    // A directory that cannot be created under /proc makes the export fail, and the failure must
    // come with a reason.
    EXPECT_FALSE(chart.ExportCsv("/proc/no-such-dir/x.csv", &why));
    EXPECT_FALSE(why.isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    // Widgets need a live QApplication, so it is built before any test runs and outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
