// Screens for widget tests on the offscreen platform: a desktop (primary, 1920x1080), a
// 1024x768 laptop, 1920x1080 at 200 %, 1280x800 at 150 % and 3840x2160 at 200 % (the scale
// comes from the logical DPI), described in a platform config file.
//
// Construct one at the top of main(), before the QApplication: it writes the file and points
// QT_QPA_PLATFORM at it when the tests run offscreen (the default), and removes the file when
// it goes. On another platform (xvfb-run, a desktop) it changes nothing.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace orvane::test {

inline const char* const kOffscreenScreens = R"({"screens": [
 {"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96,
  "logicalBaseDpi": 96, "dpr": 1},
 {"name": "laptop", "x": 1920, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96,
  "logicalBaseDpi": 96, "dpr": 1},
 {"name": "fhd200", "x": 2944, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 192,
  "logicalBaseDpi": 96, "dpr": 1},
 {"name": "wxga150", "x": 4864, "y": 0, "width": 1280, "height": 800, "logicalDpi": 144,
  "logicalBaseDpi": 96, "dpr": 1},
 {"name": "uhd200", "x": 6144, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 192,
  "logicalBaseDpi": 96, "dpr": 1}]})";

class OffscreenScreens {
public:
    OffscreenScreens() {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (!platform.isEmpty() && platform != "offscreen") {
            return;
        }
        config_ = QDir::temp().filePath(
            QStringLiteral("orvane-screens-%1.json").arg(static_cast<qint64>(::getpid())));
        QFile f(config_);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(kOffscreenScreens);
            f.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config_.toLocal8Bit());
        } else {
            config_.clear();
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    ~OffscreenScreens() {
        if (!config_.isEmpty()) {
            QFile::remove(config_);
        }
    }
    OffscreenScreens(const OffscreenScreens&) = delete;
    OffscreenScreens& operator=(const OffscreenScreens&) = delete;

private:
    QString config_;
};

} // namespace orvane::test
