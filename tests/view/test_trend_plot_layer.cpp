// The trend chart's picture of its lines, painted only where it changed: after every refresh
// the picture must be exactly the one a full paint of the same paths gives, while history
// grows with the whole of it in view, while a time window moves on, with gaps, lone values,
// 0/1 steps and eight overlapping lines, at one and two device pixels a pixel. And the
// refreshes of a long history paint a few columns, not the plot.
#include "view/trend_plot_layer.h"

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace orvane;
using history::TrendSeries;

namespace {

constexpr int kLines = 8;

struct Case {
    const char* name;
    double windowMs; // 0: every point in view
    qreal dpr;
    std::int64_t prefill; // points before the refreshes start
};

class Feed {
public:
    Feed() {
        for (int s = 0; s < kLines; ++s) {
            series_.push_back(std::make_unique<TrendSeries>());
            lines_.push_back({series_.back().get(), QColor::fromHsv(s * 40, 200, 200), s == 7});
        }
    }
    // One read at 1 ms steps: a sine per line, a gap now and then, a lone value between two
    // gaps, and line 7 a coil's 0/1.
    void Read() {
        const std::int64_t i = t_++;
        for (int s = 0; s < kLines; ++s) {
            TrendSeries& ser = *series_[std::size_t(s)];
            if (i % 997 == 500 || i % 997 == 502) {
                ser.AppendGap(i);
            } else if (s == 7) {
                ser.Append(i, (i / 700) % 2);
            } else {
                ser.Append(i, 10 * s + 8 * std::sin(double(i) / (400.0 + 90 * s)));
            }
        }
    }
    const std::vector<TTrendPlotLayer::Line>& Lines() const { return lines_; }
    std::int64_t Last() const { return t_ - 1; }

private:
    std::vector<std::unique_ptr<TrendSeries>> series_;
    std::vector<TTrendPlotLayer::Line> lines_;
    std::int64_t t_ = 1'000'000;
};

class PlotLayer : public ::testing::TestWithParam<Case> {};

TEST_P(PlotLayer, EveryRefreshEqualsAFullPaint) {
    const Case c = GetParam();
    Feed feed;
    for (std::int64_t i = 0; i < c.prefill; ++i) {
        feed.Read();
    }
    TTrendPlotLayer layer;
    int partial = 0, full = 0, unchanged = 0;
    for (int step = 0; step < 150; ++step) {
        for (int k = 0; k < 40; ++k) { // 40 ms of reads between refreshes
            feed.Read();
        }
        const double last = double(feed.Last());
        const double first = c.windowMs > 0 ? last - c.windowMs : 1'000'000.0;
        layer.Decimate(feed.Lines(), first, last, 777.5, 301.25, c.dpr);
        // A value range that widens twice on the way, as the fitted axis would.
        const double hi = step < 50 ? 80 : step < 100 ? 90 : 100;
        layer.Paint(-10, hi);
        const QImage painted = layer.Image().copy();
        switch (layer.LastPaintKind()) {
        case 0:
            ++unchanged;
            break;
        case 1:
            ++partial;
            break;
        default:
            ++full;
            break;
        }
        layer.Invalidate();
        layer.Paint(-10, hi);
        ASSERT_EQ(layer.LastPaintKind(), 2);
        ASSERT_EQ(painted, layer.Image()) << c.name << ": refresh " << step << " painted "
                                          << "another picture than a full paint";
    }
    EXPECT_EQ(layer.Columns(), 777);
    EXPECT_EQ(layer.Image().width(), int(std::ceil(777 * c.dpr)));
    // Partial paints (or none) carry the refreshes once the history is long enough to keep
    // the columns: a full paint for the two widenings of the value range and now and then.
    EXPECT_LT(full, 150 / 4) << c.name << ": " << partial << " partial, " << unchanged
                             << " unchanged";
    EXPECT_GT(partial, 150 / 3) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Views, PlotLayer,
                         ::testing::Values(Case{"every point, long history", 0, 1, 500'000},
                                           Case{"every point, long history, dpr 2", 0, 2, 300'000},
                                           Case{"last 300 s moving on", 300'000, 1, 500'000},
                                           Case{"last 200 s moving on, dpr 2", 200'000, 2,
                                                300'000}),
                         [](const auto& info) {
                             return std::string(info.index == 0   ? "Whole"
                                                : info.index == 1 ? "WholeDpr2"
                                                : info.index == 2 ? "Window"
                                                                  : "WindowDpr2");
                         });

TEST(PlotLayerCost, ARefreshOfALongHistoryPaintsItsNewestColumns) {
    Feed feed;
    for (int i = 0; i < 1'000'000; ++i) {
        feed.Read();
    }
    TTrendPlotLayer layer;
    layer.Decimate(feed.Lines(), 1'000'000.0, double(feed.Last()), 1000, 500, 1);
    layer.Paint(-10, 100);
    EXPECT_EQ(layer.LastPaintKind(), 2);
    for (int k = 0; k < 40; ++k) {
        feed.Read();
    }
    layer.Decimate(feed.Lines(), 1'000'000.0, double(feed.Last()), 1000, 500, 1);
    layer.Paint(-10, 100);
    EXPECT_EQ(layer.LastPaintKind(), 1);
    EXPECT_LE(layer.LastPaintColumns(), 8);
    // Nothing new: nothing painted.
    layer.Decimate(feed.Lines(), 1'000'000.0, double(feed.Last()), 1000, 500, 1);
    layer.Paint(-10, 100);
    EXPECT_EQ(layer.LastPaintKind(), 0);
    // Another size paints everything.
    layer.Decimate(feed.Lines(), 1'000'000.0, double(feed.Last()), 900, 500, 1);
    layer.Paint(-10, 100);
    EXPECT_EQ(layer.LastPaintKind(), 2);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
