// The start every benchmark of the real window shares: Qt's chatter of the offscreen platform
// kept off stderr, that platform unless another is named, and the length of its runs from
// --seconds=S and --runs=N.
#pragma once

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::bench {

inline void QuietQtMessage(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg || msg.contains(QLatin1String("propagateSize")) ||
        msg.contains(QLatin1String("XDG_RUNTIME_DIR"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

struct RunLength {
    int Seconds = 3;
    int Runs = 4;
};

// Call before the QApplication is made. `length` holds the defaults; the arguments change them.
inline RunLength StartWindowBench(int argc, char** argv, RunLength length) {
    qInstallMessageHandler(QuietQtMessage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) {
            length.Seconds = std::max(1, std::atoi(a.c_str() + 10));
        } else if (a.rfind("--runs=", 0) == 0) {
            length.Runs = std::max(1, std::atoi(a.c_str() + 7));
        }
    }
    return length;
}

} // namespace orvane::bench
