// Every window the program opens lies inside the available area of the main window's screen:
// the trend chart, the statistics and scanner dialogs, the about box and the settings dialog,
// on screens of 1024x768, 1920x1080 (at 100 % and 200 %), 1280x800 at 150 % and 3840x2160 at
// 200 % (offscreen, tests/app/offscreen_screens.h), with the main window at the screen's top
// left and at its bottom right, in Chinese and in English. The trend chart opens beside the main
// window where the screen has room.
#include "app/diag_controller.h"
#include "app/history_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "app/offscreen_screens.h"
#include "app/translation_loader.h"
#include "master/master_fixture.h"
#include "ui_main_window.h"
#include "view/trend_chart.h"
#include "view/window_placement.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

QScreen* ScreenNamed(const char* name) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == QLatin1String(name)) {
            return s;
        }
    }
    return nullptr;
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// The frame of the modal dialog a click opens, closed again at once.
QRect ModalFrame(const std::function<void()>& open, QString* name) {
    QRect frame;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w != nullptr && frame.isNull()) {
            frame = w->frameGeometry();
            *name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
            QTimer::singleShot(0, w, &QWidget::close);
        }
    });
    poll.start(10);
    open();
    return frame;
}

class WindowPlacement : public ::testing::Test {
protected:
    void Build() {
        ASSERT_TRUE(dir.isValid());
        exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << "[System]\nMd_type=0\n";
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
    }
    void TearDown() override {
        if (form) {
            form->close();
            Pump(20);
        }
        ctl.reset();
        form.reset();
    }
    QTemporaryDir dir;
    std::filesystem::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
};

struct Place {
    const char* screen;
    bool english;
};

void PrintTo(const Place& p, std::ostream* os) {
    *os << p.screen << (p.english ? " English" : " Chinese");
}

class EveryWindow : public WindowPlacement, public ::testing::WithParamInterface<Place> {};

TEST_P(EveryWindow, OpensInsideTheMainWindowsScreen) {
    const Place& p = GetParam();
    QScreen* screen = ScreenNamed(p.screen);
    if (screen == nullptr) {
        GTEST_SKIP() << "another platform than offscreen";
    }
    std::unique_ptr<UiTranslation> translation;
    if (p.english) {
        translation = std::make_unique<UiTranslation>(UiLanguage::English,
                                                      QStringLiteral(ORVANE_PROGRAM_DIR));
        ASSERT_TRUE(translation->ProgramTextsLoaded());
    }
    for (bool bottomRight : {false, true}) {
        SCOPED_TRACE(bottomRight ? "bottom right" : "top left");
        Build();
        const QRect available = screen->availableGeometry();
        form->setScreen(screen);
        form->move(available.topLeft());
        form->show();
        Pump(20);
        if (bottomRight) {
            form->move(available.right() + 1 - form->frameGeometry().width(),
                       available.bottom() + 1 - form->frameGeometry().height());
            Pump(20);
        }
        ASSERT_TRUE(available.contains(form->frameGeometry())) << Text(form->frameGeometry());

        ctl->History().ShowChart();
        ctl->Diag().ShowStatistics();
        ctl->Diag().ShowScanner();
        Pump(20);
        QWidget* windows[] = {&ctl->History().Chart(), ctl->Diag().StatisticsDialog(),
                              ctl->Diag().ScannerDialog()};
        for (QWidget* w : windows) {
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(available.contains(w->frameGeometry()))
                << w->metaObject()->className() << " at " << Text(w->frameGeometry()) << " on "
                << Text(available);
        }
        QString modal;
        for (const auto& open :
             std::vector<std::function<void()>>{[&] { emit form->labAuthorClicked(); },
                                                [&] { form->ui().Bt_ProtocolChang->click(); }}) {
            const QRect frame = ModalFrame(open, &modal);
            ASSERT_FALSE(frame.isNull()) << "no dialog opened";
            EXPECT_TRUE(available.contains(frame))
                << modal.toStdString() << " at " << Text(frame) << " on " << Text(available);
        }
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, EveryWindow,
                         ::testing::Values(Place{"laptop", false}, Place{"laptop", true},
                                           Place{"desk", false}, Place{"desk", true},
                                           Place{"fhd200", false}, Place{"fhd200", true},
                                           Place{"wxga150", false}, Place{"wxga150", true},
                                           Place{"uhd200", false}, Place{"uhd200", true}),
                         [](const auto& info) {
                             return std::string(info.param.screen) +
                                    (info.param.english ? "English" : "Chinese");
                         });

// The trend chart beside the main window where the screen has room for both, and within the
// screen where it has not; at 1024x768 the chart was a 55 px strip at the screen's edge.
TEST_F(WindowPlacement, TrendChartBesideTheMainWindowWhereThereIsRoom) {
    struct Case {
        const char* screen;
        bool beside;
    };
    for (const Case& c : {Case{"laptop", false}, Case{"desk", true}, Case{"uhd200", true}}) {
        QScreen* screen = ScreenNamed(c.screen);
        if (screen == nullptr) {
            continue;
        }
        SCOPED_TRACE(c.screen);
        Build();
        const QRect available = screen->availableGeometry();
        form->setScreen(screen);
        form->move(available.topLeft());
        form->show();
        Pump(20);
        ctl->History().ShowChart();
        Pump(20);
        const QRect chart = ctl->History().Chart().frameGeometry();
        EXPECT_TRUE(available.contains(chart)) << Text(chart);
        if (c.beside) {
            EXPECT_FALSE(chart.intersects(form->frameGeometry())) << Text(chart);
            EXPECT_EQ(chart.top(), form->frameGeometry().top());
        }
        TearDown();
    }
}

// The rule itself: a frame inside stays; one that sticks out is moved in; one larger than the
// area is shrunk to it.
TEST(FitInside, MovesAndShrinksIntoTheArea) {
    const QRect area(1920, 0, 1024, 768);
    struct Case {
        QRect frame;
        QRect fitted;
    };
    const Case cases[] = {
        {{2000, 100, 820, 480}, {2000, 100, 820, 480}},
        {{2890, 0, 820, 480}, {2124, 0, 820, 480}},   // beside a 962 px window: off the right
        {{1800, -30, 820, 480}, {1920, 0, 820, 480}}, // off the left and the top
        {{2900, 700, 820, 480}, {2124, 288, 820, 480}},
        {{1900, 10, 1200, 900}, {1920, 0, 1024, 768}}, // larger than the area
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitInside(c.frame, area), c.fitted) << Text(c.frame);
    }
}

} // namespace

int main(int argc, char** argv) {
    const OffscreenScreens screens;
    QApplication app(argc, argv);
    InitApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
