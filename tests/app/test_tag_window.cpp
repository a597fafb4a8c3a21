// The tag file on the real window (offscreen), over Modbus TCP on loopback against two slaves
// that hold the same raw registers: orvane-slave --tags serving the file's start values, and
// a pymodbus slave given the registers worked out by hand. Both give the same names and
// engineering values in the grids' tag columns, which match Python's struct decoding of what
// pymodbus reads; the chart's legend and the recording's header carry the tag names and the
// engineering values; an engineering value typed for a tag reaches the slave as the registers
// the conversion gives (read back by pymodbus); load errors are shown with their lines; and
// without a tag file the grids have no extra column.
#include "app/history_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "app/tag_controller.h"
#include "app/translation_loader.h"
#include "core/tag_convert.h"
#include "history/python_csv.h"
#include "master/master_fixture.h"
#include "ops/value_edit.h"
#include "slave/slave_peer.h"
#include "ui_main_window.h"
#include "view/data_grids.h"
#include "view/grid_copy.h"
#include "view/trend_chart.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtCharts/QChartView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#ifndef ORVANE_TAGS_FIXTURE
#error "ORVANE_TAGS_FIXTURE names the tag file with every type and order"
#endif
#ifndef ORVANE_TAG_VALUES_SCRIPT
#error "ORVANE_TAG_VALUES_SCRIPT names tag_values.py"
#endif
#ifndef ORVANE_TAG_RAW_SLAVE
#error "ORVANE_TAG_RAW_SLAVE names tag_raw_slave.py"
#endif
#ifndef ORVANE_PROGRAM_DIR
#error "ORVANE_PROGRAM_DIR names the folder of the built program (its translations)"
#endif

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

// The fixture's start values as registers, from each value's big-endian bytes laid out by
// hand: 230.5 / 0.1 = 2305, 0x12345678 = 305419896, -2 = FFFE / FFFFFFFE,
// -40.125f = C2208000, pi = 400921FB54442D18, 50.0f = 42480000.
const char* const kRawHolding = "2305,0x3412,0xFFFE,0xFEFF,"
                                "0x1234,0x5678,0x5678,0x1234,0x3412,0x7856,0x7856,0x3412,"
                                "0xFFFF,0xFFFE,0xFFFE,0xFFFF,0xFFFF,0xFEFF,0xFEFF,0xFFFF,"
                                "0xC220,0x8000,0x8000,0xC220,0x20C2,0x0080,0x0080,0x20C2,"
                                "0x4009,0x21FB,0x5444,0x2D18,0x2D18,0x5444,0x21FB,0x4009,"
                                "0x0940,0xFB21,0x4454,0x182D,0x182D,0x4454,0xFB21,0x0940";
const char* const kRawInput = "1234,0x0000,0x4248,0";

const SlaveModeCase& Tcp() {
    return kSlaveModes[0];
}

std::unique_ptr<ServerProcess> StartPeer(const std::string& which) {
    if (which == "orvane-slave") {
        return StartOurSlave(Tcp(), {"--tags", ORVANE_TAGS_FIXTURE});
    }
    return std::make_unique<ServerProcess>(std::vector<std::string>{
        "/usr/bin/python3", ORVANE_TAG_RAW_SLAVE, "--holding", kRawHolding, "--input", kRawInput,
        "--coils", "0=1,1=0,5=1", "--discrete", "0=1,3=0"});
}

TagFile Fixture() {
    std::ifstream in(ORVANE_TAGS_FIXTURE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TagError> errors;
    std::optional<TagFile> f = ParseTagFile(text.str(), errors);
    if (!f) {
        throw std::runtime_error("fixture: " + TagErrorMessage(errors.at(0)));
    }
    return *f;
}

std::string OrderCode(TagOrder o) {
    switch (o) {
    case TagOrder::ABCD:
        return "ABCD";
    case TagOrder::CDAB:
        return "CDAB";
    case TagOrder::BADC:
        return "BADC";
    default:
        return "DCBA";
    }
}

// Each tag's engineering value as pymodbus reads it and Python's struct decodes it.
std::vector<double> PythonValues(const ServerProcess& slave, const std::vector<Tag>& tags) {
    std::vector<std::string> args{"/usr/bin/python3", ORVANE_TAG_VALUES_SCRIPT, "--port",
                                  std::to_string(slave.Port())};
    for (const Tag& t : tags) {
        std::ostringstream spec;
        spec.precision(17);
        spec << TagAreaName(t.Area) << ':' << t.Address << ':' << TagTypeName(t.Type) << ':'
             << OrderCode(t.Order) << ':' << t.Scale << ':' << t.Offset;
        args.push_back(spec.str());
    }
    const ProgramResult r = RunProgram(args);
    std::vector<double> out;
    std::istringstream lines(r.Out);
    std::string line;
    while (std::getline(lines, line)) {
        out.push_back(line.rfind("error", 0) == 0 ? std::nan("") : std::stod(line));
    }
    if (out.size() != tags.size()) {
        throw std::runtime_error("tag_values.py: " + r.Out + r.Err);
    }
    return out;
}

// The grid's text of a value: the engineering text and the unit.
std::string Shown(const Tag& t, double v) {
    std::string s = EngineeringText(t, v);
    return t.Unit.empty() ? s : s + " " + t.Unit;
}

class TagWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void Build(const std::string& ini) {
        exe = fs::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini") << ini;
        Start();
    }
    // A window over the settings file as it is now.
    void Start() {
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [this](const QString& t) { notices.push_back(t.toStdString()); };
        ctl->History().Notice = [this](const QString& t) { notices.push_back(t.toStdString()); };
        Tags().Notice = ctl->History().Notice;
        form->show();
        Pump(20);
    }
    void Stop() {
        form->close();
        Pump(20);
        ctl.reset();
        form.reset();
    }
    void TearDown() override {
        if (form) {
            Stop();
        }
    }
    static std::string TcpIni(int port) {
        return "[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(port) +
               "\nBoundIP=127.0.0.1\nBoundPort=0\n[System]\nMd_type=0\n";
    }
    std::string IniText() const {
        std::ifstream in(exe.string() + ".ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Ui::TMainForm& ui() { return form->ui(); }
    TTagController& Tags() { return *ctl->findChild<TTagController*>(); }
    DataGrids& Grids() { return ctl->Grids(); }
    void Open() {
        ui().Bt_Open->click();
        ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Close->isEnabled(); }))
            << ui().RzStatusPane1->text().toStdString();
    }
    void Read(int area, int begin, int length) {
        ui().CB_Function->setCurrentIndex(area);
        ui().edtBeginAddress->setValue(begin);
        ui().edtAddressLen->setValue(length);
        ASSERT_TRUE(WaitUntil([&] { return ui().btnSendComm->isEnabled(); }));
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
        Pump(5);
    }
    std::string Cell(int area, int col, int row) {
        return Grids().CellText(area, col, row).toStdString();
    }
    std::string NameCell(int area, int row) { return Cell(area, Grids().TagNameColumn(area), row); }
    std::string ValueCell(int area, int row) {
        return Cell(area, Grids().TagValueColumn(area), row);
    }
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = (fs::path(dir.path().toStdString()) / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    QTemporaryDir dir;
    fs::path exe;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
    std::vector<std::string> notices;
};

class BothSlaves : public TagWindow, public ::testing::WithParamInterface<std::string> {};

TEST_P(BothSlaves, GridColumnsShowTheNamesAndTheValuesPythonDecodes) {
    auto slave = StartPeer(GetParam());
    const TagFile file = Fixture();
    const std::vector<double> py = PythonValues(*slave, file.Tags());
    Build(TcpIni(slave->Port()) + "[Tags]\nFile=" ORVANE_TAGS_FIXTURE "\n");
    ASSERT_NE(Tags().Tags(), nullptr) << (notices.empty() ? "" : notices[0]);
    EXPECT_EQ(Tags().FileLabel()->text().toStdString(), "tags_all_types.csv");
    Open();
    // The tag columns come right after the address column.
    QHeaderView* h = Grids().Grid(kHoldingArea)->horizontalHeader();
    EXPECT_EQ(h->logicalIndex(1), Grids().TagNameColumn(kHoldingArea));
    EXPECT_EQ(h->logicalIndex(2), Grids().TagValueColumn(kHoldingArea));
    EXPECT_EQ(Cell(kHoldingArea, Grids().TagNameColumn(kHoldingArea), 0), "名称");
    EXPECT_EQ(Cell(kHoldingArea, Grids().TagValueColumn(kHoldingArea), 0), "工程值");

    Read(kHoldingArea, 0, 44);
    for (std::size_t i = 0; i < file.Tags().size(); ++i) {
        const Tag& t = file.Tags()[i];
        if (t.Area != TagArea::Holding) {
            continue;
        }
        const int row = t.Address + 1;
        EXPECT_EQ(NameCell(kHoldingArea, row), t.Name);
        EXPECT_EQ(ValueCell(kHoldingArea, row), Shown(t, py[i])) << t.Name;
        // Rows inside a longer tag carry no name.
        for (int k = 1; k < t.Count(); ++k) {
            EXPECT_EQ(NameCell(kHoldingArea, row + k), "") << t.Name;
        }
    }
    // Spot checks of the texts themselves.
    EXPECT_EQ(ValueCell(kHoldingArea, 1), "230.5 V");
    EXPECT_EQ(ValueCell(kHoldingArea, 3), "-41.0 °C");
    EXPECT_EQ(ValueCell(kHoldingArea, 5), "3054198.96 kWh");
    EXPECT_EQ(ValueCell(kHoldingArea, 25), "-70.25");
    EXPECT_EQ(ValueCell(kHoldingArea, 29), "3.141592653589793");
    // The name's hint: type with order, unit, scale and offset, description.
    const QTableWidgetItem* energy =
        Grids().Grid(kHoldingArea)->item(4, Grids().TagNameColumn(kHoldingArea));
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->toolTip().toStdString(),
              "Energy\n类型: u32 (AB CD)\n单位: kWh\n比例: 0.01  偏移: 0");
    const QTableWidgetItem* temp =
        Grids().Grid(kHoldingArea)->item(2, Grids().TagNameColumn(kHoldingArea));
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->toolTip().toStdString(),
              "Temperature\n类型: i16 (AB)\n单位: °C\n比例: 0.5  偏移: -40\n说明: Sensor \"T1\"");

    // Copy and export take the columns in the order shown.
    QTableWidget* g = Grids().Grid(kHoldingArea);
    g->clearSelection();
    for (int col : {Grids().TagNameColumn(kHoldingArea), Grids().TagValueColumn(kHoldingArea), 1}) {
        g->selectionModel()->select(g->model()->index(0, col), QItemSelectionModel::Select);
    }
    EXPECT_EQ(SelectedCellsText(*g).toStdString(),
              "名称\t工程值\tWord(2) 无符号整数\nVoltage L1\t230.5 V\t2305\n");
    const std::string exported = (fs::path(dir.path().toStdString()) / "grid.csv").string();
    ASSERT_TRUE(ctl->History().ExportGrid(kHoldingArea, QString::fromStdString(exported), nullptr));
    const PythonCsv csv = ReadWithPythonCsv(exported);
    ASSERT_TRUE(csv.ok);
    ASSERT_GE(csv.rows.size(), 2u);
    ASSERT_GE(csv.rows[0].size(), 4u);
    EXPECT_EQ(csv.rows[0][0], "Holding Register");
    EXPECT_EQ(csv.rows[0][1], "名称");
    EXPECT_EQ(csv.rows[0][2], "工程值");
    EXPECT_EQ(csv.rows[1][1], "Voltage L1");
    EXPECT_EQ(csv.rows[1][2], "230.5 V");
    EXPECT_EQ(csv.rows[1][3], "2305");

    Read(kInputRegisterArea, 0, 4);
    EXPECT_EQ(NameCell(kInputRegisterArea, 1), "Current");
    EXPECT_EQ(ValueCell(kInputRegisterArea, 1), "12.34 A");
    EXPECT_EQ(NameCell(kInputRegisterArea, 2), "Frequency");
    EXPECT_EQ(ValueCell(kInputRegisterArea, 2), "50 Hz");
    EXPECT_EQ(ValueCell(kInputRegisterArea, 4), "0");

    // orvane-slave serves the tagged addresses only: the coil reads keep to them.
    Read(kCoilArea, 0, 2);
    EXPECT_EQ(NameCell(kCoilArea, 1), "Pump, Valve");
    EXPECT_EQ(ValueCell(kCoilArea, 1), "1, 0");
    Read(kCoilArea, 5, 1);
    EXPECT_EQ(NameCell(kCoilArea, 1), "Alarm");
    EXPECT_EQ(ValueCell(kCoilArea, 1), "1");
    Read(kInputRelayArea, 3, 1);
    EXPECT_EQ(NameCell(kInputRelayArea, 1), "Limit");
    EXPECT_EQ(ValueCell(kInputRelayArea, 1), "0");
    Read(kInputRelayArea, 0, 1);
    EXPECT_EQ(NameCell(kInputRelayArea, 1), "Door");
    EXPECT_EQ(ValueCell(kInputRelayArea, 1), "1");
    EXPECT_TRUE(notices.empty()) << notices[0];
}

TEST_P(BothSlaves, ChartLegendAndRecordingCarryNamesAndEngineeringValues) {
    auto slave = StartPeer(GetParam());
    const TagFile file = Fixture();
    const std::vector<double> py = PythonValues(*slave, file.Tags());
    Build(TcpIni(slave->Port()));
    ASSERT_TRUE(Tags().Load(ORVANE_TAGS_FIXTURE));
    Open();
    Read(kHoldingArea, 0, 44);

    // Value cells of four tags, and the raw word of the first: the first four follow the
    // engineering values under the tags' names, the word keeps its column under the name.
    QTableWidget* g = Grids().Grid(kHoldingArea);
    g->clearSelection();
    const int valueCol = Grids().TagValueColumn(kHoldingArea);
    for (int row : {1, 5, 21, 29}) {
        g->selectionModel()->select(g->model()->index(row - 1, valueCol),
                                    QItemSelectionModel::Select);
    }
    g->selectionModel()->select(g->model()->index(0, 1), QItemSelectionModel::Select);
    THistoryController& history = ctl->History();
    ASSERT_EQ(history.AddSelectionToChart(kHoldingArea), 5);
    TTrendChart& chart = history.Chart();
    ASSERT_EQ(chart.SeriesCount(), 5);
    EXPECT_EQ(chart.Title(0).toStdString(), "Voltage L1: 40001 Word");
    EXPECT_EQ(chart.Title(1).toStdString(), "Voltage L1 (V)");
    EXPECT_EQ(chart.Title(2).toStdString(), "Energy (kWh)");
    EXPECT_EQ(chart.Title(3).toStdString(), "Flow (m³/h)");
    EXPECT_EQ(chart.Title(4).toStdString(), "Pi");

    ASSERT_TRUE(history.StartRecording());
    Read(kHoldingArea, 0, 44);
    history.StopRecording();
    auto last = [&](int i) {
        const history::TrendSeries& s = chart.Series(i);
        return s.Size() > 0 ? s.ValueAt(s.Size() - 1) : std::nan("");
    };
    const std::size_t voltage = 0, energy = 4, flow = 12, pi = 16; // indices in the file
    ASSERT_EQ(file.Tags()[voltage].Name, "Voltage L1");
    ASSERT_EQ(file.Tags()[pi].Name, "Pi");
    EXPECT_EQ(last(0), 2305);
    EXPECT_DOUBLE_EQ(last(1), py[voltage]);
    EXPECT_DOUBLE_EQ(last(2), py[energy]);
    EXPECT_DOUBLE_EQ(last(3), py[flow]);
    EXPECT_DOUBLE_EQ(last(4), py[pi]);

    ASSERT_EQ(history.Recorder().Files().size(), 1u);
    const PythonCsv csv = ReadWithPythonCsv(history.Recorder().Files()[0].string());
    ASSERT_TRUE(csv.ok);
    ASSERT_EQ(csv.rows.size(), 2u);
    const std::vector<std::string>& header = csv.rows[0];
    const std::vector<std::string>& row = csv.rows[1];
    ASSERT_EQ(header.size(), row.size());
    // Time, mode, slave, function, the 44 registers, then one column per tag of the read.
    EXPECT_EQ(header[4], "40001");
    std::size_t at = 4 + 44;
    for (std::size_t i = 0; i < file.Tags().size(); ++i) {
        const Tag& t = file.Tags()[i];
        if (t.Area != TagArea::Holding) {
            continue;
        }
        ASSERT_LT(at, header.size());
        EXPECT_EQ(header[at], t.Unit.empty() ? t.Name : t.Name + " (" + t.Unit + ")");
        EXPECT_EQ(row[at], EngineeringText(t, py[i])) << t.Name;
        ++at;
    }
    EXPECT_EQ(at, header.size());
    EXPECT_EQ(row[4 + 44], "230.5");

    // Tagged coils picked in their row's name cell: one 0/1 series each, under the tag's name.
    Read(kCoilArea, 0, 2);
    QTableWidget* coils = Grids().Grid(kCoilArea);
    coils->clearSelection();
    coils->selectionModel()->select(coils->model()->index(0, Grids().TagNameColumn(kCoilArea)),
                                    QItemSelectionModel::Select);
    ASSERT_EQ(history.AddSelectionToChart(kCoilArea), 2);
    EXPECT_EQ(chart.Title(5).toStdString(), "Pump");
    EXPECT_EQ(chart.Title(6).toStdString(), "Valve");
    Read(kCoilArea, 0, 2);
    EXPECT_EQ(last(5), 1);
    EXPECT_EQ(last(6), 0);
    EXPECT_TRUE(std::isnan(last(1))); // a read of another area is a gap for the others
    // Without the file a tag's series keeps its points and goes by its address.
    const auto legendNames = [&] {
        std::vector<std::string> names;
        for (const QAbstractSeries* s : chart.findChild<QChartView*>()->chart()->series()) {
            names.push_back(s->name().toStdString());
        }
        return names;
    };
    const std::vector<std::string> loaded = legendNames();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "Energy (kWh)"), loaded.end());
    Tags().Unload();
    EXPECT_EQ(chart.Title(2).toStdString(), "40005");
    EXPECT_EQ(chart.Title(0).toStdString(), "40001 Word");
    // The legend says so too.
    const std::vector<std::string> names = legendNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "Energy (kWh)"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "40005"), names.end());
    Read(kHoldingArea, 0, 44);
    EXPECT_TRUE(std::isnan(last(2)));
    EXPECT_EQ(last(0), 2305);
}

// An engineering value typed into a tag's cell reaches the slave as the registers the
// conversion gives, read back by pymodbus.
TEST_P(BothSlaves, EngineeringValuesAreWrittenAsTheirRegisters) {
    auto slave = StartPeer(GetParam());
    Build(TcpIni(slave->Port()));
    ASSERT_TRUE(Tags().Load(ORVANE_TAGS_FIXTURE));
    Open();
    Read(kHoldingArea, 0, 44);
    TValueEditor& editor = ctl->Editor();
    std::vector<QString> answers;
    std::vector<std::string> prompts;
    editor.AskTagValue = [&](const QString& title, const QString& prompt,
                             const QString& initial) -> std::optional<QString> {
        prompts.push_back(title.toStdString() + "|" + prompt.toStdString() + "|" +
                          initial.toStdString());
        if (answers.empty()) {
            return std::nullopt;
        }
        const QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    struct Case {
        int address;
        const char* typed;
        std::vector<std::uint16_t> registers; // worked out by hand
    } cases[] = {
        {0, "231.7", {2317}},                          // u16 × 0.1: 06H
        {2, "-45.5", {0xFFF5}},                        // i16 × 0.5 − 40: raw −11
        {4, "1234.56", {0x0001, 0xE240}},              // u32 × 0.01: 123456
        {22, "1.5", {0x0000, 0x3FC0}},                 // f32 CD AB of 3FC00000
        {40, "2.5", {0x0000, 0x0000, 0x0000, 0x0440}}, // f64 HG FE DC BA of 4004000000000000
        {12, "-7", {0x0000, 0x0007}},                  // i32 × −1: raw 7
    };
    ASSERT_TRUE(ui().CkbWriteFlag2->isChecked());
    const TagFile* tags = Tags().Tags();
    for (const Case& c : cases) {
        const Tag* t = tags->StartingAt(TagArea::Holding, c.address);
        ASSERT_NE(t, nullptr);
        const auto conv = TagRegisters(*t, std::stod(c.typed));
        ASSERT_TRUE(conv);
        EXPECT_EQ(*conv, c.registers) << t->Name; // the conversion agrees with the hand
        answers = {QString::fromUtf8(c.typed)};
        prompts.clear();
        Grids().gridData2SelectCell(Grids().TagValueColumn(kHoldingArea), c.address + 1);
        editor.gridData2DblClick();
        ASSERT_EQ(prompts.size(), 1u) << t->Name;
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
        std::string expect = "ok";
        for (std::uint16_t r : c.registers) {
            expect += " " + std::to_string(r);
        }
        const std::string op =
            "read:holding:" + std::to_string(c.address) + ":" + std::to_string(c.registers.size());
        EXPECT_EQ(PymodbusOps(Tcp(), *slave, {op}), std::vector<std::string>{expect}) << t->Name;
    }
    // The shown value is offered; a text that is no number and a value beyond the type ask
    // again with the reason; cancelling writes nothing.
    Read(kHoldingArea, 0, 44);
    answers = {"abc", "7000", "12.5"};
    prompts.clear();
    Grids().gridData2SelectCell(Grids().TagNameColumn(kHoldingArea), 1);
    editor.gridData2DblClick();
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0], "标签 Voltage L1|Voltage L1 的工程值 (V, u16):|231.7");
    EXPECT_EQ(prompts[1], "标签 Voltage L1|不是数值: abc\nVoltage L1 的工程值 (V, u16):|abc");
    EXPECT_EQ(prompts[2],
              "标签 Voltage L1|数值 7000 超出 u16 的范围\nVoltage L1 的工程值 (V, u16):|7000");
    ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    EXPECT_EQ(PymodbusOps(Tcp(), *slave, {"read:holding:0:1"}), std::vector<std::string>{"ok 125"});
    answers.clear();
    Grids().gridData2SelectCell(Grids().TagValueColumn(kHoldingArea), 1);
    editor.gridData2DblClick();
    Pump(50);
    EXPECT_EQ(PymodbusOps(Tcp(), *slave, {"read:holding:0:1"}), std::vector<std::string>{"ok 125"});
}

INSTANTIATE_TEST_SUITE_P(Slaves, BothSlaves, ::testing::Values("orvane-slave", "pymodbus"),
                         [](const auto& info) {
                             return info.param == "pymodbus" ? std::string("Pymodbus")
                                                             : std::string("OrvaneSlave");
                         });

// Without the automatic write the typed value waits in the table, marked, for the write-all.
TEST_F(TagWindow, EngineeringValueWithoutAutomaticWriteIsStoredAndMarked) {
    auto slave = StartPeer("pymodbus");
    Build(TcpIni(slave->Port()));
    ASSERT_TRUE(Tags().Load(ORVANE_TAGS_FIXTURE));
    Open();
    Read(kHoldingArea, 0, 44);
    ui().CkbWriteFlag2->setChecked(false);
    ctl->Editor().AskTagValue = [](const QString&, const QString&,
                                   const QString&) -> std::optional<QString> {
        return QStringLiteral("1234.56");
    };
    Grids().gridData2SelectCell(Grids().TagValueColumn(kHoldingArea), 5);
    ctl->Editor().gridData2DblClick();
    Pump(20);
    EXPECT_EQ(ValueCell(kHoldingArea, 5), "1234.56 kWh");
    EXPECT_EQ(Cell(kHoldingArea, 1, 5), "1");
    EXPECT_EQ(Cell(kHoldingArea, 1, 6), "57920");
    EXPECT_TRUE(ctl->Master().HoldingEditMarks.at(5));
    EXPECT_TRUE(ctl->Master().HoldingEditMarks.at(6));
    EXPECT_EQ(PymodbusOps(Tcp(), *slave, {"read:holding:4:2"}),
              std::vector<std::string>{"ok 4660 22136"});
}

// The default input box: offered the shown value, answered as a user would.
TEST_F(TagWindow, TheInputBoxAsksForTheValueAndItIsWritten) {
    auto slave = StartPeer("pymodbus");
    Build(TcpIni(slave->Port()));
    ASSERT_TRUE(Tags().Load(ORVANE_TAGS_FIXTURE));
    Open();
    Read(kHoldingArea, 0, 44);
    std::string offered;
    std::string label;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        offered = box->textValue().toStdString();
        label = box->labelText().toStdString();
        box->setTextValue(QStringLiteral("-40.5"));
        box->accept();
    });
    Grids().gridData2SelectCell(Grids().TagValueColumn(kHoldingArea), 21); // Flow, f32 AB CD
    ctl->Editor().gridData2DblClick();
    EXPECT_EQ(offered, "-40.125");
    EXPECT_EQ(label, "Flow 的工程值 (m³/h, f32):");
    ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    // -40.5f = C2220000
    EXPECT_EQ(PymodbusOps(Tcp(), *slave, {"read:holding:20:2"}),
              std::vector<std::string>{"ok 49698 0"});
}

// Every fault names its line and reason; the file loaded before stays in use.
TEST_F(TagWindow, LoadErrorsAreShownWithTheirLinesAndTheLoadedFileStays) {
    Build("");
    ASSERT_TRUE(Tags().Load(ORVANE_TAGS_FIXTURE));
    const TagFile* before = Tags().Tags();
    struct Case {
        const char* text;
        const char* shown; // the message's line for the error
    } cases[] = {
        {"area,address,name,type\nholding,0,A,u61\n", "第 2 行: 未知的类型 u61"},
        {"area,address,name\nholding,0,A\nholding,1,a\n", "第 3 行: 名称 a 重复 (第 2 行已用)"},
        {"area,address,name,type\nholding,0,A,u32\nholding,1,B\n",
         "第 3 行: 地址与第 2 行的 A 重叠"},
        {"area,address,name\nholding,0,\"A\n", "第 2 行: 引号没有结束"},
        {"address,name\n0,A\n", "第 1 行: 缺少列 area"},
        {"area,address,name\nboth,0,A\n", "第 2 行: 未知的区域 both"},
        {"area,address,name\nholding,70000,A\n", "第 2 行: 地址无效 70000"},
        {"area,address,name,type\ncoils,0,A,u16\n", "第 2 行: 类型 u16 不能用于该区域"},
        {"area,address,name,type,value\nholding,0,A,u16,70000\n",
         "第 2 行: 数值 70000 超出类型的范围"},
        // The README's example: every faulty line at once.
        {"area,address,name,type,value\nholding,0,Voltage L1,u16,\nholding,1,Current,u61,\n"
         "holding,0,Power,,\nholding,4,voltage l1,,\nholding,65535,Energy,f32,\n"
         "holding,3,Speed,u16,70000\n",
         "第 3 行: 未知的类型 u61\n第 4 行: 地址与第 2 行的 Voltage L1 重叠\n"
         "第 5 行: 名称 voltage l1 重复 (第 2 行已用)\n第 6 行: 地址 65535 超出区域的范围\n"
         "第 7 行: 数值 70000 超出类型的范围"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = WriteFile("bad" + std::to_string(k++) + ".csv", c.text);
        notices.clear();
        Tags().AskOpenFile = [&] { return QString::fromStdString(path); };
        Tags().LoadAction()->trigger();
        ASSERT_EQ(notices.size(), 1u) << c.text;
        EXPECT_EQ(notices[0], "标签文件 " + path + " 有错误，没有加载:\n" + c.shown);
        EXPECT_EQ(Tags().Tags(), before);
        EXPECT_EQ(Grids().TagNameColumn(kHoldingArea), 10);
    }
    // A file that cannot be read, and one without tags.
    notices.clear();
    const std::string empty = WriteFile("empty.csv", "area,address,name\n");
    EXPECT_FALSE(Tags().Load(QString::fromStdString(empty)));
    const std::string missing = (fs::path(dir.path().toStdString()) / "none.csv").string();
    EXPECT_FALSE(Tags().Load(QString::fromStdString(missing)));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], "标签文件 " + empty + " 中没有标签");
    EXPECT_EQ(notices[1], "无法读取标签文件 " + missing + "\nNo such file or directory");
    EXPECT_EQ(Tags().Tags(), before);
}

// The path is kept in [Tags] File=; a file gone or faulty at the next start gives a message, and
// the window reads without tags.
TEST_F(TagWindow, PathIsKeptAndAMissingOrFaultyFileAtStartOnlyGivesAMessage) {
    auto slave = StartPeer("pymodbus");
    const std::string copy =
        WriteFile("device.csv", "area,address,name,scale\nholding,1,Level,0.5\n");
    Build(TcpIni(slave->Port()));
    ASSERT_TRUE(Tags().Load(QString::fromStdString(copy)));
    Stop();
    EXPECT_NE(IniText().find("[Tags]\nFile=" + copy), std::string::npos) << IniText();

    Start();
    ASSERT_NE(Tags().Tags(), nullptr);
    EXPECT_EQ(Tags().Path().toStdString(), copy);
    Open();
    Read(kHoldingArea, 0, 3);
    EXPECT_EQ(NameCell(kHoldingArea, 2), "Level");
    EXPECT_EQ(ValueCell(kHoldingArea, 2), "6665.0"); // 0x3412 × 0.5, one place as the scale has
    Stop();

    fs::remove(copy);
    Start();
    EXPECT_EQ(Tags().Tags(), nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "无法读取标签文件 " + copy + "\nNo such file or directory");
    EXPECT_EQ(Grids().Grid(kHoldingArea)->columnCount(), 10);
    Open();
    Read(kHoldingArea, 0, 3);
    EXPECT_EQ(Cell(kHoldingArea, 1, 2), "13330");
    Stop();

    // A file with a fault at start: the message names the line, the window has no tags.
    WriteFile("device.csv", "area,address,name\nholding,1,Level\nholding,1,Other\n");
    notices.clear();
    Start();
    EXPECT_EQ(Tags().Tags(), nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "标签文件 " + copy + " 有错误，没有加载:\n第 3 行: 地址与第 2 行的 Level 重叠");
    EXPECT_EQ(Grids().Grid(kHoldingArea)->columnCount(), 10);
    Open();
    Read(kHoldingArea, 0, 3);
    EXPECT_EQ(Cell(kHoldingArea, 1, 2), "13330");
    // Unloading forgets the path.
    EXPECT_TRUE(Tags().UnloadAction()->isEnabled());
    Tags().UnloadAction()->trigger();
    Stop();
    EXPECT_NE(IniText().find("[Tags]\nFile=\n"), std::string::npos) << IniText();
    Start();
    EXPECT_TRUE(notices.size() == 1u);
    EXPECT_FALSE(Tags().UnloadAction()->isEnabled());
}

// Without a tag file the grids keep their own columns; unloading gives them back as they were.
TEST_F(TagWindow, WithoutATagFileNoExtraColumn) {
    Build("");
    const std::array<int, 4> columns{12, 12, 10, 10};
    auto same = [&] {
        for (int a = 0; a < 4; ++a) {
            QTableWidget* g = Grids().Grid(a);
            ASSERT_EQ(g->columnCount(), columns[std::size_t(a)]) << a;
            for (int c = 0; c < g->columnCount(); ++c) {
                EXPECT_EQ(g->horizontalHeader()->visualIndex(c), c) << a;
            }
            EXPECT_EQ(Grids().TagNameColumn(a), -1);
        }
    };
    same();
    EXPECT_EQ(Tags().FileLabel()->text(), QString());
    EXPECT_FALSE(Tags().UnloadAction()->isEnabled());
    EXPECT_EQ(Tags().TagButton()->text().toStdString(), "标签文件");
    // A window that never had a tag file writes no [Tags] section.
    Stop();
    EXPECT_EQ(IniText().find("[Tags]"), std::string::npos) << IniText();
    Start();
    ASSERT_TRUE(Tags().Load(ORVANE_TAGS_FIXTURE));
    EXPECT_EQ(Grids().Grid(kCoilArea)->columnCount(), 14);
    EXPECT_EQ(Grids().Grid(kHoldingArea)->columnCount(), 12);
    EXPECT_TRUE(Tags().UnloadAction()->isEnabled());
    Tags().UnloadAction()->trigger();
    same();
    EXPECT_EQ(Tags().FileLabel()->text(), QString());
}

// The new texts in English: the columns, the hint, a load error, the value's prompt.
TEST_F(TagWindow, InEnglish) {
    const UiTranslation english(UiLanguage::English, QStringLiteral(ORVANE_PROGRAM_DIR));
    ASSERT_TRUE(english.ProgramTextsLoaded());
    auto slave = StartPeer("pymodbus");
    Build(TcpIni(slave->Port()));
    EXPECT_EQ(Tags().TagButton()->text().toStdString(), "Tag file");
    EXPECT_EQ(Tags().LoadAction()->text().toStdString(), "Load tag file...");
    EXPECT_EQ(Tags().UnloadAction()->text().toStdString(), "Unload tag file");
    const std::string bad = WriteFile("bad.csv", "area,address,name,type\nholding,0,A,u61\n");
    EXPECT_FALSE(Tags().Load(QString::fromStdString(bad)));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "The tag file " + bad + " has errors and was not loaded:\nline 2: unknown type u61");
    ASSERT_TRUE(Tags().Load(ORVANE_TAGS_FIXTURE));
    EXPECT_EQ(Cell(kHoldingArea, Grids().TagNameColumn(kHoldingArea), 0), "Name");
    EXPECT_EQ(Cell(kHoldingArea, Grids().TagValueColumn(kHoldingArea), 0), "Eng. value");
    Open();
    Read(kHoldingArea, 0, 10);
    const QTableWidgetItem* energy =
        Grids().Grid(kHoldingArea)->item(4, Grids().TagNameColumn(kHoldingArea));
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->toolTip().toStdString(),
              "Energy\nType: u32 (AB CD)\nUnit: kWh\nScale: 0.01  Offset: 0");
    std::vector<std::string> prompts;
    ctl->Editor().AskTagValue = [&](const QString& title, const QString& prompt,
                                    const QString&) -> std::optional<QString> {
        prompts.push_back(title.toStdString() + "|" + prompt.toStdString());
        return prompts.size() == 1 ? std::optional<QString>(QStringLiteral("x")) : std::nullopt;
    };
    Grids().gridData2SelectCell(Grids().TagValueColumn(kHoldingArea), 5);
    ctl->Editor().gridData2DblClick();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], "Tag Energy|Engineering value of Energy (kWh, u32):");
    EXPECT_EQ(prompts[1], "Tag Energy|Not a number: x\nEngineering value of Energy (kWh, u32):");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
