// ResGrid of the two largest reads the window allows: 120 holding registers (ten columns,
// six of them display formats) and 1920 output coils (240 rows), on shown grids.
//
// Every iteration redraws with values that differ from the previous ones, as a new response
// does, so each cell text really changes.
#include "core/hash_table.h"
#include "view/data_grids.h"

#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace orvane;

class BenchSource : public GridDataSource {
public:
    BenchSource() {
        for (auto& set : tables) {
            for (auto& t : set) {
                t = std::make_unique<THashTable>(1920);
            }
        }
        for (std::uint32_t n = 1; n <= 1920; ++n) {
            for (int s = 0; s < 2; ++s) {
                const bool on = ((n * 7 + static_cast<std::uint32_t>(s)) % 3) == 0;
                tables[s][kCoilArea]->PutNum(n, TVariant::FromBool(s == 0 ? on : !on));
            }
        }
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

struct Window {
    Window() {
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

void RunResGrid(benchmark::State& state, int area, std::int64_t count) {
    Window w;
    w.grids->SetSelectedArea(area);
    w.grids->ChangGridCell0(count, 1);
    w.grids->ResGrid(w.source.RecLen());
    QApplication::processEvents();
    for (auto _ : state) {
        w.source.current ^= 1;
        w.grids->ResGrid(w.source.RecLen());
        state.PauseTiming();
        QApplication::processEvents(); // the repaint the redraw asked for
        state.ResumeTiming();
    }
}

void BM_ResGridHolding120(benchmark::State& state) {
    RunResGrid(state, kHoldingArea, 120);
}
BENCHMARK(BM_ResGridHolding120)->Unit(benchmark::kMillisecond);

void BM_ResGridCoils1920(benchmark::State& state) {
    RunResGrid(state, kCoilArea, 1920);
}
BENCHMARK(BM_ResGridCoils1920)->Unit(benchmark::kMillisecond);

// A read into a grid that had fewer rows: ChangGridCell0 adds the rows, ResGrid creates
// every item.
void BM_FirstReadHolding120(benchmark::State& state) {
    Window w;
    w.grids->SetSelectedArea(kHoldingArea);
    for (auto _ : state) {
        state.PauseTiming();
        w.grids->ChangGridCell0(0, 1);
        QApplication::processEvents();
        state.ResumeTiming();
        w.grids->ChangGridCell0(120, 1);
        w.grids->ResGrid(w.source.RecLen());
    }
}
BENCHMARK(BM_FirstReadHolding120)->Unit(benchmark::kMillisecond);

void BM_FirstReadCoils1920(benchmark::State& state) {
    Window w;
    w.grids->SetSelectedArea(kCoilArea);
    for (auto _ : state) {
        state.PauseTiming();
        w.grids->ChangGridCell0(0, 1);
        QApplication::processEvents();
        state.ResumeTiming();
        w.grids->ChangGridCell0(1920, 1);
        w.grids->ResGrid(w.source.RecLen());
    }
}
BENCHMARK(BM_FirstReadCoils1920)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
