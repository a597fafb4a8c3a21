// A grid redraw including its paint, for the two largest reads the window allows: 120 holding
// registers (ten columns, six of them display formats) and 1920 output coils (240 rows), on a
// shown grid, next to a plain QTableWidget of the same shape in the same run, interleaved
// (ours, plain, plain, ours, ...).
//
// One redraw of ours: ResGrid from the value table (every text computed from the values), then
// the grid's viewport painted at once (repaint()). One redraw of the plain table: a text for
// every data cell from the same values (decimal, hex, binary and the decimal again in the six
// other columns of a register row; "True"/"False" and the row byte of a coil row), set with
// setText, then the same repaint. Every redraw alternates between two sets of values, so every
// cell text really changes, as with a slave whose values move; and for coils also with values
// that stay (automatic reading of coils that do not move), where a redraw is the 1920 look-ups
// of the values and the comparison with what is shown.
//
// Prints median and p99 in milliseconds and the ratio ours / plain.
// Argument: --rounds=N redraws of each (default 300).
#include "bench_util.h"
#include "core/hash_table.h"
#include "core/limits.h"
#include "view/data_grids.h"

#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace orvane;
using namespace orvane::bench;
using Clock = std::chrono::steady_clock;

class BenchSource : public GridDataSource {
public:
    BenchSource() {
        for (auto& set : tables) {
            for (auto& t : set) {
                t = std::make_unique<THashTable>(1920);
            }
        }
        // The coils as a read's answer stores them (packed, as they came).
        const auto on = [](std::size_t i) { return ((i + 1) * 7 % 3) == 0; };
        tables[0][kCoilArea]->PutBits(1, PackBits(1920, on), 1920);
        tables[1][kCoilArea]->PutBits(1, PackBits(1920, [&](std::size_t i) { return !on(i); }),
                                      1920);
        for (std::uint32_t n = 1; n <= 120; ++n) {
            tables[0][kHoldingArea]->PutNum(n,
                                            TVariant::FromInt(static_cast<int>(n * 997 % 65536)));
            tables[1][kHoldingArea]->PutNum(n,
                                            TVariant::FromInt(static_cast<int>(n * 4513 % 65536)));
        }
        begin = {1, 1, 1, 1};
        len = {1920, 0, 120, 0};
    }
    const THashTable& ReadValueList(int area) const override { return *tables[current][area]; }
    std::int64_t BeginAddress(int area) const override { return begin[area]; }
    std::int64_t AddressLen(int area) const override { return len[area]; }
    bool HoldingEditMark(int) const override { return false; }
    bool CoilEditMark(int) const override { return false; }
    int RecLen() const override { return 240; }
    bool ReadOutTimeClear() const override { return false; }

    std::array<std::array<std::unique_ptr<THashTable>, kAreaCount>, 2> tables;
    std::array<std::int64_t, kAreaCount> begin{};
    std::array<std::int64_t, kAreaCount> len{};
    int current = 0;
};

// Our grids in a page control, as in the window.
struct OurWindow {
    OurWindow() {
        root.resize(1000, 600);
        auto* layout = new QVBoxLayout(&root);
        auto* pages = new QTabWidget;
        pages->setObjectName("PC_Show");
        for (int a = 0; a < kAreaCount; ++a) {
            auto* g = new QTableWidget;
            g->setObjectName(QStringLiteral("gridData%1").arg(a));
            pages->addTab(g, QString::number(a));
        }
        layout->addWidget(pages);
        root.show();
        grids = std::make_unique<DataGrids>(GridControls::FindIn(&root), source);
        QApplication::processEvents();
    }
    QWidget root;
    BenchSource source;
    std::unique_ptr<DataGrids> grids;
};

// A plain table of the same shape beside it.
struct PlainWindow {
    PlainWindow(int rows, int cols) {
        root.resize(1000, 600);
        auto* layout = new QVBoxLayout(&root);
        table = new QTableWidget(rows, cols);
        table->horizontalHeader()->setDefaultSectionSize(70);
        table->verticalHeader()->setDefaultSectionSize(20);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                table->setItem(r, c, new QTableWidgetItem);
            }
        }
        layout->addWidget(table);
        root.show();
        QApplication::processEvents();
    }
    QWidget root;
    QTableWidget* table = nullptr;
};

void FillPlainRegisters(QTableWidget* t, const THashTable& values) {
    for (int r = 0; r < 120; ++r) {
        const int v = values.GetNum(static_cast<std::uint32_t>(r + 1)).ToInt();
        t->item(r, 0)->setText(QString::number(r + 40001));
        t->item(r, 1)->setText(QString::number(v));
        t->item(r, 2)->setText(QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper());
        t->item(r, 3)->setText(QString::number(v, 2).rightJustified(16, QLatin1Char('0')));
        for (int c = 4; c < 10; ++c) {
            t->item(r, c)->setText(QString::number(v));
        }
    }
}

void FillPlainCoils(QTableWidget* t, const THashTable& values) {
    for (int r = 0; r < 240; ++r) {
        unsigned byte = 0;
        for (int b = 0; b < 8; ++b) {
            const bool on = values.GetNum(static_cast<std::uint32_t>(r * 8 + b + 1)).ToBool();
            byte |= (on ? 1u : 0u) << b;
            t->item(r, 8 - b)->setText(on ? QStringLiteral("True") : QStringLiteral("False"));
        }
        t->item(r, 10)->setText(
            QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
        t->item(r, 11)->setText(QString::number(byte, 2).rightJustified(8, QLatin1Char('0')));
    }
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Run(const char* what, int area, std::int64_t count, int rows, int cols, int rounds,
         bool moving = true) {
    OurWindow ours;
    ours.grids->SetSelectedArea(area);
    ours.grids->ChangGridCell0(count, 1);
    ours.grids->ResGrid(ours.source.RecLen());
    PlainWindow plain(rows, cols);
    BenchSource values;
    QTableWidget* ourGrid = ours.grids->Grid(area);
    QApplication::processEvents();

    std::vector<double> a, b;
    int plainSet = 0;
    auto oursOnce = [&] {
        ours.source.current ^= moving ? 1 : 0;
        const auto t0 = Clock::now();
        ours.grids->ResGrid(ours.source.RecLen());
        ourGrid->viewport()->repaint();
        a.push_back(Ms(Clock::now() - t0));
    };
    auto plainOnce = [&] {
        plainSet ^= moving ? 1 : 0;
        const THashTable& t = *values.tables[plainSet][area];
        const auto t0 = Clock::now();
        if (area == kHoldingArea) {
            FillPlainRegisters(plain.table, t);
        } else {
            FillPlainCoils(plain.table, t);
        }
        plain.table->viewport()->repaint();
        b.push_back(Ms(Clock::now() - t0));
    };
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            oursOnce();
            plainOnce();
        } else {
            plainOnce();
            oursOnce();
        }
        QApplication::processEvents();
    }
    std::printf("%s (%d rounds)\n", what, rounds);
    std::printf("  %-24s median %7.3f ms  p99 %7.3f ms\n", "Orvane grid", Median(a),
                Percentile(a, 0.99));
    std::printf("  %-24s median %7.3f ms  p99 %7.3f ms\n", "plain QTableWidget", Median(b),
                Percentile(b, 0.99));
    std::printf("  ratio ours/plain: median %.2f, p99 %.2f\n",
                Median(a) / std::max(Median(b), 1e-9),
                Percentile(a, 0.99) / std::max(Percentile(b, 0.99), 1e-9));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int rounds = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) {
            rounds = std::max(10, std::atoi(argv[i] + 9));
        }
    }
    std::printf("bench_view_grids: one redraw including the paint of the grid's viewport\n");
    Run("120 holding registers, 10 columns", kHoldingArea, 120, 120, 10, rounds);
    Run("1920 output coils, 240 rows of 12 columns", kCoilArea, 1920, 240, 12, rounds);
    Run("1920 output coils, 240 rows of 12 columns, values unchanged", kCoilArea, 1920, 240, 12,
        rounds, false);
    return 0;
}
