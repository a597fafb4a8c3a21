// The end of the program other than by the window's close button, in this process: a signal
// (raised here, caught by the self-pipe) while the window is idle and while a modal box is
// open, and a quit of the application from elsewhere. Each must run the window's close: the
// settings file on disk gets the window keys, and nothing hangs or crashes.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "app/shutdown_signals.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace orvane;

namespace {

enum class End { Signal, SignalDuringModalBox, Quit };

struct Case {
    const char* name;
    End end;
};

class Shutdown : public ::testing::TestWithParam<Case> {};

TEST_P(Shutdown, RunsTheWindowsClose) {
    ASSERT_TRUE(ShutdownSignals::Install());
    int argc = 1;
    char name[] = "orvane";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A settings file beside a pretend program in a writable folder: the portable layout.
    const std::filesystem::path exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
    std::ofstream(exe.string() + ".ini") << "[System]\nAddressLen=31\nAutoSave=0\n";

    TMainForm form;
    TMainController controller(form, exe);
    ASSERT_TRUE(controller.Location().Portable);
    ShutdownSignals shutdownSignals;
    shutdownSignals.CloseOnShutdown(form);
    form.show();

    bool boxEnded = false;
    QTimer::singleShot(0, &form, [&] {
        switch (GetParam().end) {
        case End::Signal:
            ::raise(SIGTERM);
            break;
        case End::SignalDuringModalBox: {
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("x"),
                            QMessageBox::Yes, &form);
            box.exec();
            boxEnded = true;
            break;
        }
        case End::Quit:
            QCoreApplication::quit();
            break;
        }
    });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(boxEnded, GetParam().end == End::SignalDuringModalBox);

    std::ifstream in(exe.string() + ".ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Splitter1="), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("AddressLen=31"), std::string::npos) << text.str();
    ASSERT_TRUE(ShutdownSignals::Install()); // the signal put the default action back
}

INSTANTIATE_TEST_SUITE_P(Ends, Shutdown,
                         ::testing::Values(Case{"Signal", End::Signal},
                                           Case{"SignalDuringModalBox", End::SignalDuringModalBox},
                                           Case{"QuitFromElsewhere", End::Quit}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
