// A traffic line in the log panes including its layout and paint, next to a plain QTextEdit
// in the same run, interleaved line by line (ours, plain, plain, ours, ...), on shown panes of
// the window's size, with the default limit of 100 x 1024 characters, time stamps (style 1)
// and byte counts, the lines a read request and its answer of ten registers in turn.
//
// One line of ours: RichEditAddTxt, the pane brought up to date (Pane()), its viewport painted
// at once (repaint()). One line of the plain pane: its header and bytes inserted at the end
// with their colours, the caret moved behind them and scrolled into view, the same repaint;
// the plain pane is emptied where ours is cut, so both are as full. Figures by the fill of the
// pane (quarters of the limit) show whether a line costs more in a fuller pane.
//
// Then the same in batches, as the panes work while reading fast: 32 lines (about what a
// thousand reads a second bring within one batch), then one update and paint; the cost per
// line.
//
// Prints medians and p99 in microseconds and the ratios ours / plain.
// Argument: --lines=N per pane (default 6000).
#include "bench_util.h"
#include "view/log_panes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace orvane::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLimitChars = 100 * 1024;
const char* const kRequest = "01030000000AC5CD";
const char* const kAnswer = "010314000100020003000400050006000700080009000A1234";

struct Form {
    QWidget root;
    QPlainTextEdit* recInOut = nullptr;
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
            auto* edit = new QPlainTextEdit(g);
            edit->setObjectName(QString::fromLatin1(name));
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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

// The plain pane: a QTextEdit the same size, lines appended as a program would do it.
struct Plain {
    QWidget root;
    QTextEdit* edit = nullptr;
    std::size_t chars = 0;
    Plain() {
        auto* layout = new QVBoxLayout(&root);
        edit = new QTextEdit(&root);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->document()->setUndoRedoEnabled(false);
        layout->addWidget(edit);
        root.resize(962, 420);
        root.show();
    }
    void Add(const QString& header, const QString& bytes, const QColor& color) {
        if (chars + header.size() + bytes.size() > kLimitChars) {
            edit->clear();
            chars = 0;
        }
        QTextCursor c(edit->document());
        c.movePosition(QTextCursor::End);
        QTextCharFormat f;
        f.setForeground(QColor(128, 128, 128));
        c.insertText(header, f);
        f.setForeground(color);
        c.insertText(bytes, f);
        chars += static_cast<std::size_t>(header.size() + bytes.size());
        edit->setTextCursor(c);
        edit->ensureCursorVisible();
    }
};

double Us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

QString Spaced(const char* hex) {
    QString s;
    for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2) {
        s += QLatin1Char(p[0]);
        s += QLatin1Char(p[1]);
        s += QLatin1Char(p[2] != 0 ? ' ' : '\r');
    }
    return s + QLatin1Char('\n');
}

void Line(TLogPanes& panes, int i) {
    const bool sent = i % 2 == 0;
    panes.RichEditAddTxt(sent ? LogPane::SendOut : LogPane::RecInOut,
                         sent ? panes.SendOutColor() : panes.RecInColor(),
                         sent ? kRequest : kAnswer, ByteCountText(sent ? 8 : 25));
}

void PlainLine(Plain& plain, int i) {
    const bool sent = i % 2 == 0;
    plain.Add(sent ? QStringLiteral("TX:2022-08-30 09:05:07:045 (8Byte) ")
                   : QStringLiteral("RX:2022-08-30 09:05:07:045 (25Byte) "),
              Spaced(sent ? kRequest : kAnswer), sent ? QColor(0, 128, 0) : QColor(0, 0, 0));
}

void Print(const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    std::printf("  %-34s ours median %7.1f p99 %7.1f us | plain median %7.1f p99 %7.1f us | "
                "ratio %.2f\n",
                what, Median(a), Percentile(a, 0.99), Median(b), Percentile(b, 0.99),
                Median(a) / std::max(Median(b), 1e-9));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int lines = 6000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--lines=", 0) == 0) {
            lines = std::max(100, std::atoi(argv[i] + 8));
        }
    }
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("orvane-bench-log-" + std::to_string(rd()));
    fs::create_directories(dir);
    {
        Form form;
        Plain plain;
        QApplication::processEvents();
        LogPanesOptions options; // default colours and limits, .Rtf
        options.DefaultDataPath = dir.string() + "/";
        options.StartTick = TickCount();
        TLogPanes panes(&form.root, options);
        panes.CB_InOutAllClick();
        QApplication::processEvents();

        std::array<std::vector<double>, 4> ours, peer;
        std::vector<double> oursCut;
        auto oursOnce = [&](int i) {
            const std::size_t fill = panes.Document(LogPane::RecInOut).CharacterCount();
            const auto t0 = Clock::now();
            Line(panes, i);
            panes.Pane(LogPane::RecInOut)->viewport()->repaint();
            panes.Pane(LogPane::RecInOut)->verticalScrollBar()->repaint();
            const double us = Us(Clock::now() - t0);
            if (panes.Document(LogPane::RecInOut).CharacterCount() < fill) {
                oursCut.push_back(us);
            } else {
                ours[std::min<std::size_t>(3, fill * 4 / kLimitChars)].push_back(us);
            }
        };
        auto plainOnce = [&](int i) {
            const std::size_t fill = plain.chars;
            const auto t0 = Clock::now();
            PlainLine(plain, i);
            plain.edit->viewport()->repaint();
            plain.edit->verticalScrollBar()->repaint();
            peer[std::min<std::size_t>(3, fill * 4 / kLimitChars)].push_back(Us(Clock::now() - t0));
        };
        for (int i = 0; i < lines; ++i) {
            if (i % 2 == 0) {
                oursOnce(i);
                plainOnce(i);
            } else {
                plainOnce(i);
                oursOnce(i);
            }
            QApplication::processEvents();
        }
        std::printf("bench_view_log: one traffic line including layout and paint, %d lines each, "
                    "merged pane, limit %zu characters, .Rtf saving\n",
                    lines, kLimitChars);
        for (std::size_t q = 0; q < 4; ++q) {
            char what[64];
            std::snprintf(what, sizeof what, "pane %3zu-%3zu%% full", q * 25, q * 25 + 25);
            Print(what, ours[q], peer[q]);
        }
        if (!oursCut.empty()) {
            std::printf("  lines that cut and saved the pane: median %.2f ms (%zu cuts)\n",
                        Median(oursCut) / 1000, oursCut.size());
        }

        // Batches of 32 lines, then one update and paint.
        constexpr int kBatch = 32;
        std::vector<double> a, b;
        for (int round = 0; round < lines / kBatch; ++round) {
            auto oursBatch = [&] {
                const auto t0 = Clock::now();
                for (int k = 0; k < kBatch; ++k) {
                    Line(panes, round * kBatch + k);
                }
                panes.Pane(LogPane::RecInOut)->viewport()->repaint();
                panes.Pane(LogPane::RecInOut)->verticalScrollBar()->repaint();
                a.push_back(Us(Clock::now() - t0) / kBatch);
            };
            auto plainBatch = [&] {
                const auto t0 = Clock::now();
                for (int k = 0; k < kBatch; ++k) {
                    PlainLine(plain, round * kBatch + k);
                }
                plain.edit->viewport()->repaint();
                plain.edit->verticalScrollBar()->repaint();
                b.push_back(Us(Clock::now() - t0) / kBatch);
            };
            if (round % 2 == 0) {
                oursBatch();
                plainBatch();
            } else {
                plainBatch();
                oursBatch();
            }
            QApplication::processEvents();
        }
        std::printf("batches of %d lines, then one paint; cost per line:\n", kBatch);
        Print("per line in a batch", a, b);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
