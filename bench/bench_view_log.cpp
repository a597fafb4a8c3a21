// The log panes on shown widgets: 20,000 traffic lines (a read request and its answer of ten
// holding registers, alternately) with time stamps and counts, merged into the receive pane,
// at the default limit of 100 x 1024 characters with automatic saving as rich text.
//
// Prints the median cost of one line while the pane is in each quarter of its limit (flat
// figures: the cost does not grow with the pane), the cost of the lines that cut the pane
// (save of the whole pane as .Rtf, emptying, scroll), and for comparison what copying the
// pane's whole text once costs when the pane is nearly full. The event loop runs between
// lines, as in the program, so layout and painting happen; they are not counted in a line.
#include "view/log_panes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int kLines = 20000;
constexpr std::size_t kLimitChars = 100 * 1024;
const char* const kRequest = "01030000000AC5CD";
const char* const kAnswer = "010314000100020003000400050006000700080009000A1234";

struct Form {
    QWidget root;
    QTextEdit* recInOut = nullptr;

    Form() {
        auto* layout = new QVBoxLayout(&root);
        auto box = [&](const char* name, bool checked) {
            auto* b = new QCheckBox(&root);
            b->setObjectName(QString::fromLatin1(name));
            b->setChecked(checked);
            layout->addWidget(b);
        };
        box("CB_ShowTime", true);
        box("CB_DataLen", true);
        box("CB_InOutAll", true);
        box("CB_AutoSave", true);
        auto* style = new QComboBox(&root);
        style->setObjectName(QStringLiteral("CbB_TimeStyle"));
        for (const std::string_view item : TimeStyleTexts) {
            style->addItem(QString::fromUtf8(item.data(), qsizetype(item.size())));
        }
        style->setCurrentIndex(1);
        layout->addWidget(style);
        auto* splitter = new QSplitter(Qt::Vertical, &root);
        splitter->setObjectName(QStringLiteral("RzSplitter1"));
        for (const char* name : {"RE_SendOut", "RE_RecInOut"}) {
            auto* g = new QGroupBox;
            g->setObjectName(QString::fromLatin1(name[3] == 'S' ? "GB_SendOut" : "GB_RecInOut"));
            auto* v = new QVBoxLayout(g);
            auto* edit = new QTextEdit(g);
            edit->setObjectName(QString::fromLatin1(name));
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setLineWrapMode(QTextEdit::WidgetWidth);
            v->addWidget(edit);
            splitter->addWidget(g);
            if (name[3] == 'R') {
                recInOut = edit;
            }
        }
        layout->addWidget(splitter, 1);
        root.resize(962, 420);
        root.show();
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc > 1) {
        kLines = std::max(1, std::atoi(argv[1]));
    }
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("orvane-bench-panes-" + std::to_string(rd()));
    fs::create_directories(dir);

    Form form;
    QApplication::processEvents();
    LogPanesOptions options; // default colours and limits, .Rtf
    options.DefaultDataPath = dir.string() + "/";
    options.StartTick = TickCount();
    TLogPanes panes(&form.root, options);
    panes.CB_InOutAllClick();

    std::array<std::vector<double>, 4> quarters;
    std::vector<double> cuts;
    double worstPlain = 0;
    double nearlyFullCopy = 0;
    const auto begin = Clock::now();
    for (int i = 0; i < kLines; ++i) {
        const bool sent = (i % 2) == 0;
        const std::size_t fill = panes.Document(LogPane::RecInOut).CharacterCount();
        const auto start = Clock::now();
        panes.RichEditAddTxt(sent ? LogPane::SendOut : LogPane::RecInOut,
                             sent ? panes.SendOutColor() : panes.RecInColor(),
                             sent ? kRequest : kAnswer, ByteCountText(sent ? 8 : 25));
        const double us = Micros(Clock::now() - start);
        const std::size_t after = panes.Document(LogPane::RecInOut).CharacterCount();
        if (after < fill) {
            cuts.push_back(us);
        } else {
            const std::size_t q = std::min<std::size_t>(3, fill * 4 / kLimitChars);
            quarters[q].push_back(us);
            worstPlain = std::max(worstPlain, us);
        }
        if (nearlyFullCopy == 0 && fill > kLimitChars - 200) {
            const auto c0 = Clock::now();
            const qsizetype n = form.recInOut->toPlainText().size();
            nearlyFullCopy = Micros(Clock::now() - c0);
            (void)n;
        }
        QApplication::processEvents();
    }
    const double totalMs = Micros(Clock::now() - begin) / 1000.0;

    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    std::printf("bench_view_log: %d lines, limit %zu characters, merged, time style 1, .Rtf\n",
                kLines, kLimitChars);
    for (std::size_t q = 0; q < quarters.size(); ++q) {
        std::printf("  median line, pane %3zu-%3zu%% full: %7.2f us  (%zu lines)\n", q * 25,
                    q * 25 + 25, Median(quarters[q]), quarters[q].size());
    }
    std::printf("  worst line without a cut:          %7.2f us\n", worstPlain);
    if (!cuts.empty()) {
        std::printf("  line with a cut and save: median %7.2f ms, worst %7.2f ms  (%zu cuts, "
                    "%zu files)\n",
                    Median(cuts) / 1000.0, *std::max_element(cuts.begin(), cuts.end()) / 1000.0,
                    cuts.size(), files);
    }
    std::printf("  one copy of the whole text at %zu characters: %7.2f us\n", kLimitChars - 200,
                nearlyFullCopy);
    std::printf("  total with event processing: %.0f ms\n", totalMs);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
