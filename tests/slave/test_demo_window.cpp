// The demo: the window with the demo's settings file reads the demo slave (orvane-slave with
// the demo map) with two clicks, and its cells show the map's values in their formats.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/slave_data.h"
#include "core/slave_map.h"
#include "master/master_fixture.h"
#include "slave_peer.h"
#include "ui_main_window.h"
#include "view/data_grids.h"

#include <QApplication>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#ifndef ORVANE_DEMO_DIR
#error "ORVANE_DEMO_DIR names scripts/demo"
#endif

using namespace orvane;
using namespace orvane::test;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The demo map's values at start, as the slave holds them.
SlaveData DemoStartValues() {
    SlaveMap map;
    std::string error;
    EXPECT_TRUE(ParseSlaveMap(ReadFile(ORVANE_DEMO_DIR "/demo_map.ini"), map, error)) << error;
    SlaveData data;
    ApplySlaveMap(map, data);
    return data;
}

TEST(DemoWindow, TwoClicksReadTheDemoValues) {
    const std::string map = ORVANE_DEMO_DIR "/demo_map.ini";
    ServerProcess slave({ORVANE_SLAVE_PROGRAM, "--mode", "tcp", "--listen", "127.0.0.1:0", "--map",
                         map, "--parent-death"});

    // The settings file as demo.sh writes it: the template with the slave's port.
    std::string ini = ReadFile(ORVANE_DEMO_DIR "/orvane.ini.in");
    ASSERT_NE(ini.find("@PORT@"), std::string::npos);
    for (std::size_t at = ini.find("@PORT@"); at != std::string::npos; at = ini.find("@PORT@")) {
        ini.replace(at, 6, std::to_string(slave.Port()));
    }
    // The test allows the answer more time than the demo does, so that a loaded machine
    // does not turn it into a timeout.
    ASSERT_NE(ini.find("Interval=1000"), std::string::npos);
    ini.replace(ini.find("Interval=1000"), 13, "Interval=5000");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
    std::ofstream(exe.string() + ".ini") << ini;

    TMainForm form;
    TMainController ctl(form, exe);
    form.show();
    Pump(20);
    Ui::TMainForm& ui = form.ui();

    ui.Bt_Open->click();
    ASSERT_TRUE(WaitUntil([&] { return ui.btnSendComm->isEnabled(); }))
        << ui.RzStatusPane1->text().toStdString();
    ui.btnSendComm->click();
    ASSERT_TRUE(WaitUntil([&] { return !ctl.Master().Waiting(); }, 4000));
    EXPECT_EQ(ui.RzStatusPane2->text().toStdString(),
              "03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回40001开始连续20位数据");

    const int area = 2;
    ASSERT_EQ(ctl.Grids().RowCount(area), 21);
    // The values that do not change, through the core's cell texts of the grid's columns.
    const SlaveData start = DemoStartValues();
    THashTable table(256);
    for (int a = 0; a < 20; ++a) {
        table.PutNum(static_cast<std::uint32_t>(a + 1), TVariant::FromInt(start.Get(2, a)));
    }
    const Settings& s = ctl.CurrentSettings();
    struct Cell {
        int row;
        int column; // 4..9: the format columns of GridData2 Row4..Row9
    };
    for (const Cell c :
         {Cell{2, 4}, Cell{2, 5}, Cell{7, 8}, Cell{9, 8}, Cell{10, 5}, Cell{17, 9}}) {
        const int code = s.GridData2Rows[static_cast<std::size_t>(c.column - 3)];
        EXPECT_EQ(ctl.Grids().CellText(area, c.column, c.row).toStdString(),
                  GridCellText(table, c.row, c.row, 21, code, s.GridData2Dot))
            << "row " << c.row << " column " << c.column;
    }
    EXPECT_EQ(ctl.Grids().CellText(area, 0, 1).toStdString(), "40001");
    EXPECT_EQ(ctl.Grids().CellText(area, 4, 2).toStdString(), "-1234");
    EXPECT_EQ(ctl.Grids().CellText(area, 8, 7).toStdString(), "Or");
    // The changing float (21.5 and up) and the clock ("HH:MM:SS" over rows 11-14).
    EXPECT_GE(ctl.Grids().CellText(area, 6, 3).toDouble(), 21.5);
    const std::string clock =
        (ctl.Grids().CellText(area, 8, 11) + ctl.Grids().CellText(area, 8, 12) +
         ctl.Grids().CellText(area, 8, 13) + ctl.Grids().CellText(area, 8, 14))
            .toStdString();
    EXPECT_EQ(clock.size(), 8U) << clock;
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');

    ui.Bt_Close->click();
    Pump(20);
    form.close();
    Pump(20);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
