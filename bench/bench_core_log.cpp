// Traffic log: appending lines to a pane's document at the default size limit, and the cut with
// saving when the limit is passed.
#include "log/log_document.h"
#include "log/log_file.h"
#include "log/traffic_line.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

constexpr std::int64_t kDefaultLimit = 100; // units of 1024 characters
constexpr int kLines = 20000;
constexpr std::uint32_t kGreen = 32768;
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kGrey = 8421504;

const LocalTime kNow{2022, 8, 30, 9, 5, 7, 45};

// A read request and its answer of ten holding registers, alternately.
const char* const kRequest = "01030000000AC5CD";
const char* const kAnswer = "010314000100020003000400050006000700080009000A1234";

fs::path BenchDir() {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("orvane-bench-log-" + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

TrafficLine LineAt(int i, std::uint32_t tick) {
    const bool sent = (i % 2) == 0;
    const TrafficLineOptions options{true, 2, true, true}; // time stamps, counts, merged
    return MakeTrafficLine(options, sent ? LogPane::SendOut : LogPane::RecInOut,
                           sent ? kGreen : kBlack, kGrey, sent ? kRequest : kAnswer,
                           ByteCountText(sent ? 8 : 25), tick, 0, kNow);
}

double Median(std::vector<double>& v) {
    if (v.empty()) {
        return 0;
    }
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// 20,000 lines into the receive pane (merged) with the default limit and automatic saving as
// rich text. Counters: the median cost of a line while the document is in each quarter of its
// limit (flat figures show the cost does not grow with the document), the worst line (a cut
// with its save), and the cuts made.
void BM_Append20000Lines(benchmark::State& state) {
    const fs::path dir = BenchDir();
    const LogSaveOptions save{true, true, dir.string() + "/", 0};
    constexpr std::int64_t kLimitChars = kDefaultLimit * 1024;
    std::array<std::vector<double>, 4> quarters;
    double worst = 0;
    int cuts = 0;
    for (auto _ : state) {
        LogDocument doc;
        cuts = 0;
        for (auto& q : quarters) {
            q.clear();
        }
        for (int i = 0; i < kLines; ++i) {
            const auto fill = static_cast<std::int64_t>(doc.CharacterCount());
            const auto start = std::chrono::steady_clock::now();
            const TrafficLine line = LineAt(i, static_cast<std::uint32_t>(i));
            for (const ColouredText* piece : {&line.Header, &line.Data}) {
                doc.Append(*piece);
                if (CutAtLimit(doc, kDefaultLimit, LogPane::RecInOut, true, save, kNow).Cut) {
                    ++cuts;
                }
            }
            const double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
            worst = std::max(worst, ns);
            const auto q =
                static_cast<std::size_t>(std::min<std::int64_t>(3, fill * 4 / kLimitChars));
            quarters[q].push_back(ns);
        }
        benchmark::DoNotOptimize(doc.CharacterCount());
    }
    state.counters["median_ns_q1"] = Median(quarters[0]);
    state.counters["median_ns_q2"] = Median(quarters[1]);
    state.counters["median_ns_q3"] = Median(quarters[2]);
    state.counters["median_ns_q4"] = Median(quarters[3]);
    state.counters["worst_line_ms"] = worst / 1e6;
    state.counters["cuts"] = cuts;
    state.SetItemsProcessed(state.iterations() * kLines);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Append20000Lines)->Unit(benchmark::kMillisecond)->Iterations(5);

// One line appended to a document already holding `fill` characters (below the limit).
void BM_AppendOneLineAtFill(benchmark::State& state) {
    const auto fill = static_cast<std::size_t>(state.range(0));
    LogDocument doc;
    int i = 0;
    while (doc.CharacterCount() < fill) {
        const TrafficLine line = LineAt(i++, 0);
        doc.Append(line.Header);
        doc.Append(line.Data);
    }
    const LogSaveOptions save{false, true, "", 0};
    const std::size_t reset = doc.CharacterCount();
    const std::vector<ColouredText> base = doc.Runs();
    for (auto _ : state) {
        const TrafficLine line = LineAt(i++, 0);
        doc.Append(line.Header);
        benchmark::DoNotOptimize(
            CutAtLimit(doc, kDefaultLimit * 4, LogPane::RecInOut, true, save, kNow));
        doc.Append(line.Data);
        benchmark::DoNotOptimize(
            CutAtLimit(doc, kDefaultLimit * 4, LogPane::RecInOut, true, save, kNow));
        if (doc.CharacterCount() > reset + 64 * 1024) {
            state.PauseTiming();
            doc.Clear();
            for (const auto& run : base) {
                doc.Append(run);
            }
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_AppendOneLineAtFill)->Arg(0)->Arg(25 * 1024)->Arg(50 * 1024)->Arg(100 * 1024);

// The cut of a full pane at the default limit: saved as rich text or plain text, then emptied.
void BM_CutWithSaving(benchmark::State& state) {
    const bool rtf = state.range(0) != 0;
    const fs::path dir = BenchDir();
    const LogSaveOptions save{true, rtf, dir.string() + "/", 2};
    LogDocument full;
    int i = 0;
    while (!ExceedsLimit(full, kDefaultLimit)) {
        const TrafficLine line = LineAt(i++, 0);
        full.Append(line.Header);
        full.Append(line.Data);
    }
    for (auto _ : state) {
        state.PauseTiming();
        LogDocument doc = full;
        state.ResumeTiming();
        const LogCut cut = CutAtLimit(doc, kDefaultLimit, LogPane::RecInOut, false, save, kNow);
        if (!cut.Cut || !cut.Save.Written) {
            state.SkipWithError("the cut did not save");
            break;
        }
    }
    state.counters["chars"] = static_cast<double>(full.CharacterCount());
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_CutWithSaving)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
