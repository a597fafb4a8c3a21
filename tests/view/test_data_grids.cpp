// The four data grids against filled value tables, on real widgets (offscreen platform).
#include "core/hash_table.h"
#include "core/tag_file.h"
#include "view/data_grids.h"
#include "view/grid_master_source.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// Checks the data grids on real Qt widgets against a fake master whose value tables the tests fill
// by hand. Read() plays one answered request: it fills the table, selects the area, lets the grids
// prepare their rows and then draw them, and cell() reads the texts back. Cells are named column
// first, with row 0 as the header and data from row 1. Since the grids ask the master again at
// each redraw, tests also change its fields directly and call ResGrid(). The last tests cover the
// adapter to the master object, the order of destruction and the tag columns.
QT_BEGIN_NAMESPACE
// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace orvane {
namespace {

// A data source made of plain public fields, so a test can set any state directly between two
// redraws.
class FakeMaster : public GridDataSource {
public:
    FakeMaster() {
        for (auto& t : tables) {
            t = std::make_unique<THashTable>(1920);
        }
    }
    // at() throws on an area outside the array, so a wrong index from the grids fails the test
    // instead of reading past the end.
    const THashTable& ReadValueList(int area) const override { return *tables.at(area); }
    std::int64_t BeginAddress(int area) const override { return begin.at(area); }
    std::int64_t AddressLen(int area) const override { return len.at(area); }
    // The index is the grid row itself, so row 1 uses mark 1. Rows outside the array count as not
    // edited.
    bool HoldingEditMark(int row) const override {
        return row >= 0 && static_cast<std::size_t>(row) < kHoldingEditMarkCount &&
               holdingMarks[row];
    }
    // The offset counts from 0 at the first coil of the read, unlike the row used for holding
    // registers.
    bool CoilEditMark(int offset) const override {
        return offset >= 0 && static_cast<std::size_t>(offset) < kCoilEditMarkCount &&
               coilMarks[offset];
    }
    int RecLen() const override { return recLen; }
    bool ReadOutTimeClear() const override { return readOutTimeClear; }

    // Values lie under their 1-based number, not under their row; a number without an entry was
    // not reported.
    std::array<std::unique_ptr<THashTable>, kAreaCount> tables;
    std::array<std::int64_t, kAreaCount> begin{};
    std::array<std::int64_t, kAreaCount> len{};
    std::array<bool, kHoldingEditMarkCount> holdingMarks{};
    std::array<bool, kCoilEditMarkCount> coilMarks{};
    int recLen = 0;
    bool readOutTimeClear = false;
};

// A window with the controls the grids touch, under their object names.
class DataGridsView : public ::testing::Test {
protected:
    DataGridsView() {
        root.resize(1100, 700);
        auto* layout = new QVBoxLayout(&root);
        auto named = [](QObject* o, const char* name) { o->setObjectName(name); };

        // The page order matters: LayoutHandlers selects these pages by index.
        pcData = new QTabWidget;
        named(pcData, "PC_Data");
        for (const char* page : {"数据区域", "功能码操作", "显示设置", "通讯参数"}) {
            pcData->addTab(new QWidget, QString::fromUtf8(page));
        }
        layout->addWidget(pcData);
        auto add = [&](QWidget* w, const char* name) {
            named(w, name);
            layout->addWidget(w);
            return w;
        };
        combo = static_cast<QComboBox*>(add(new QComboBox, "CB_Function"));
        begin = static_cast<QSpinBox*>(add(new QSpinBox, "edtBeginAddress"));
        begin->setRange(0, 65534);
        length = static_cast<QSpinBox*>(add(new QSpinBox, "edtAddressLen"));
        length->setRange(1, 1920);
        addrLabel = static_cast<QLabel*>(add(new QLabel, "RzLb_Addr"));
        modeLabel = static_cast<QLabel*>(add(new QLabel("Modbus TCP"), "Lb_Mode1"));
        write0 = static_cast<QPushButton*>(add(new QPushButton("全写"), "btnWriteData"));
        write2 = static_cast<QPushButton*>(add(new QPushButton("全写"), "btnWriteData2"));
        dot2 = static_cast<QSpinBox*>(add(new QSpinBox, "SeDot2"));
        dot3 = static_cast<QSpinBox*>(add(new QSpinBox, "SeDot3"));
        // Set before the grids are built, so that both register grids start with one decimal
        // place.
        dot2->setValue(1);
        dot3->setValue(1);

        panel = add(new QWidget, "RzPanel9");
        // The labels below are placed by hand, without a layout, so that LayoutHandlers can see
        // the grids move them when the panel height changes.
        panel->setFixedHeight(25);
        for (const char* name : {"lb1", "lb2", "LbIP", "LbPort"}) {
            auto* l = new QLabel(QString::fromLatin1(name), panel);
            l->setObjectName(name);
            l->setGeometry(10, 0, 40, 16);
            panelLabels.push_back(l);
        }

        pcShow = new QTabWidget;
        named(pcShow, "PC_Show");
        // Pages are added in area order, which makes the page index equal to the area number.
        for (int a = 0; a < kAreaCount; ++a) {
            auto* g = new QTableWidget;
            g->setObjectName(QStringLiteral("gridData%1").arg(a));
            pcShow->addTab(g, QString::fromUtf8(kAreaTexts[a].pageCaption));
        }
        layout->addWidget(pcShow, 1);
        // Showing the window lets the layout give the widgets real sizes, on which the mouse
        // positions and the pixel checks depend.
        root.show();

        // FindIn gets nothing but the root, so all controls must exist and carry their object
        // names by now.
        grids = std::make_unique<DataGrids>(GridControls::FindIn(&root), master);
    }

    // Area numbers: 0 coils, 1 input relays, 2 holding registers, 3 input registers.
    QTableWidget* grid(int area) { return grids->Grid(area); }
    QString cell(int area, int col, int row) { return grids->CellText(area, col, row); }

    // A read of `area` answered with `values` (nullopt: the slave did not report it).
    void Read(int area, std::int64_t first, std::int64_t count,
              const std::vector<std::optional<int>>& values, int rlen = 0) {
        master.begin[area] = first;
        master.len[area] = count;
        // Without this, numbers from an earlier read would remain and look like reported values.
        master.tables[area]->Clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Skipping the entry is what makes a value unreported; storing 0 would show as False
            // or 0.
            if (!values[i]) {
                continue;
            }
            // With first 9999 the third value (i = 2) is stored under 10001.
            const auto number = static_cast<std::uint32_t>(first + static_cast<std::int64_t>(i));
            // The two areas below kHoldingArea hold single bits and store booleans; the register
            // areas store integers.
            master.tables[area]->PutNum(number, area < kHoldingArea
                                                    ? TVariant::FromBool(*values[i] != 0)
                                                    : TVariant::FromInt(*values[i]));
        }
        master.recLen = rlen;
        // The area comes first because the next two calls take none and work on the selected one.
        // ChangGridCell0 then sets up the rows that ResGrid fills. Note that it takes the count
        // before the first address.
        grids->SetSelectedArea(area);
        grids->ChangGridCell0(count, first);
        grids->ResGrid(rlen);
    }

    // Right mouse button on cell (col, row >= 1) of a register grid, or on its header (row 0).
    void RightClick(int area, int col, int row) {
        QTableWidget* g = grid(area);
        // The header is a widget of its own, so a click on row 0 has to go there and not to the
        // viewport.
        QWidget* target = row == 0 ? static_cast<QWidget*>(g->horizontalHeader()) : g->viewport();
        // Five pixels inside the cell avoid its border. QTableWidget counts rows from 0 without
        // the header, hence row - 1.
        const QPoint pos(g->columnViewportPosition(col) + 5,
                         row == 0 ? 5 : g->rowViewportPosition(row - 1) + 5);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), QPointF(target->mapToGlobal(pos)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        // sendEvent delivers at once, so the menu state can be checked right after the call.
        QApplication::sendEvent(target, &press);
    }

    // findChild also searches the sub-menus, so entries of both levels are found by name.
    QAction* entry(const char* name) {
        return grids->PopupMenu1()->findChild<QAction*>(QString::fromLatin1(name));
    }

    QWidget root;
    // The raw pointers below belong to root through Qt's parent chain and are not deleted here.
    QTabWidget* pcData = nullptr;
    QTabWidget* pcShow = nullptr;
    QComboBox* combo = nullptr;
    QSpinBox* begin = nullptr;
    QSpinBox* length = nullptr;
    QLabel* addrLabel = nullptr;
    QLabel* modeLabel = nullptr;
    QPushButton* write0 = nullptr;
    QPushButton* write2 = nullptr;
    QSpinBox* dot2 = nullptr;
    QSpinBox* dot3 = nullptr;
    QWidget* panel = nullptr;
    std::vector<QLabel*> panelLabels;
    FakeMaster master;
    // Declared last and so destroyed first, while the master and the widgets it works with still
    // exist.
    std::unique_ptr<DataGrids> grids;
};

// Registers 1..5 used by the register tests: 3F80 0000 is float 1.0, 42F6 E979 float
// 123.456 (shown 123.5 with one decimal), 000A decimal 10.
const std::vector<std::optional<int>> kRegs = {0x3F80, 0x0000, 0x42F6, 0xE979, 0x000A};

TEST_F(DataGridsView, SetUpGivesColumnsHeadersWidthsAndDefaults) {
    QTableWidget* coils = grid(kCoilArea);
    // The address, eight bit columns, a narrow gap and the row's byte in hex and binary make
    // twelve.
    ASSERT_EQ(coils->columnCount(), 12);
    EXPECT_EQ(cell(kCoilArea, 0, 0), "Output Coil");
    EXPECT_EQ(cell(kInputRelayArea, 0, 0), "Input Relay");
    // Bits run from high to low: column 1 is bit 7 and column 8 is bit 0, so the lowest coil of a
    // row stands on the right.
    EXPECT_EQ(cell(kCoilArea, 1, 0), "bits(.7)");
    EXPECT_EQ(cell(kCoilArea, 8, 0), "bits(.0)");
    EXPECT_EQ(cell(kCoilArea, 9, 0), "");
    EXPECT_EQ(cell(kCoilArea, 10, 0), "Hex(1 Byte)");
    EXPECT_EQ(cell(kCoilArea, 11, 0), "Bin(1 Byte)");
    const int coilWidths[12] = {110, 70, 70, 70, 70, 70, 70, 70, 70, 10, 80, 130};
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(coils->columnWidth(c), coilWidths[c]) << "column " << c;
    }
    EXPECT_EQ(coils->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

    QTableWidget* regs = grid(kHoldingArea);
    // The address, three fixed columns and six with a selectable format make ten.
    ASSERT_EQ(regs->columnCount(), 10);
    EXPECT_EQ(regs->horizontalHeader()->height(), 36);
    EXPECT_EQ(regs->horizontalHeader()->sectionResizeMode(4), QHeaderView::Interactive);
    const char* headers[10] = {"Holding Register",     "Word(2)\n无符号整数", "Hex(2)",
                               "Bin(2Byte)",           "Signed\n(AB)",        "UnSigned\n(AB)",
                               "LongWord\n(AB CD)",    "LongInt\n(AB CD)",    "Float\n(AB CD)",
                               "Double\n(AB CD EF GH)"};
    const int regWidths[10] = {110, 70, 70, 130, 90, 90, 90, 90, 90, 90};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(cell(kHoldingArea, c, 0), QString::fromUtf8(headers[c])) << "column " << c;
        EXPECT_EQ(regs->columnWidth(c), regWidths[c]) << "column " << c;
    }
    EXPECT_EQ(cell(kInputRegisterArea, 0, 0), "Input Register");
    EXPECT_TRUE(regs->horizontalHeader()->font().bold());
    EXPECT_EQ(regs->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int a = 0; a < kAreaCount; ++a) {
        // RowCount includes the header, so 2 means one blank data row.
        EXPECT_EQ(grids->RowCount(a), 2);
    }
    EXPECT_EQ(coils->toolTip(), "双击修改状态");
    EXPECT_EQ(regs->toolTip(), "双击修改数据");
    // The empty area selector got its items; the holding-register area is the default.
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(2), "Holding Register (Addr: 4xxxx)");
    EXPECT_EQ(combo->itemData(3).toString(), "3");
    EXPECT_EQ(grids->SelectedArea(), kHoldingArea);
    EXPECT_EQ(pcShow->currentIndex(), kHoldingArea);
}

TEST_F(DataGridsView, CoilReadFillsBitsRowByteAndLabels) {
    // Coils 1..10: True, False, True, five False, then True, True.
    Read(kCoilArea, 1, 10, {1, 0, 1, 0, 0, 0, 0, 0, 1, 1}, 2);
    // Ten coils need two rows of eight, plus the header row.
    ASSERT_EQ(grids->RowCount(kCoilArea), 3);
    // Row r covers the coils 8r - 7 to 8r, with the higher number first to match the bit order.
    EXPECT_EQ(cell(kCoilArea, 0, 1), "00008-00001");
    EXPECT_EQ(cell(kCoilArea, 0, 2), "00016-00009");
    EXPECT_EQ(cell(kCoilArea, 8, 1), "True");
    EXPECT_EQ(cell(kCoilArea, 7, 1), "False");
    EXPECT_EQ(cell(kCoilArea, 6, 1), "True");
    EXPECT_EQ(cell(kCoilArea, 1, 1), "False");
    // Coils 1 and 3 are on, which sets bits 0 and 2: 1 + 4 = 5.
    EXPECT_EQ(cell(kCoilArea, 10, 1), "0x05");
    EXPECT_EQ(cell(kCoilArea, 11, 1), " 0000 0101");
    // Row 2 holds coils 9 and 10 in columns 8 and 7; bits of no coil stay empty.
    EXPECT_EQ(cell(kCoilArea, 8, 2), "True");
    EXPECT_EQ(cell(kCoilArea, 7, 2), "True");
    for (int c = 1; c <= 6; ++c) {
        EXPECT_EQ(cell(kCoilArea, c, 2), "") << "column " << c;
    }
    // Coils 9 and 10 give 1 + 2 = 3. Bits beyond the requested range count as 0 here, whereas a
    // requested but unreported coil leaves the byte empty.
    EXPECT_EQ(cell(kCoilArea, 10, 2), "0x03");
    EXPECT_EQ(cell(kCoilArea, 11, 2), " 0000 0011");

    Read(kInputRelayArea, 1, 10, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 2);
    EXPECT_EQ(cell(kInputRelayArea, 0, 1), "10008 - 10001");
    EXPECT_EQ(cell(kInputRelayArea, 0, 2), "10016 - 10009");
    // Only coil 8 is on, which is bit 7 of row 1 and therefore column 1.
    EXPECT_EQ(cell(kInputRelayArea, 10, 1), "0x80");
    EXPECT_EQ(cell(kInputRelayArea, 1, 1), "True");
}

TEST_F(DataGridsView, ShortCoilResponseRedrawsOnlyItsBytes) {
    Read(kCoilArea, 1, 20, std::vector<std::optional<int>>(20, 0), 3);
    // Row 3 holds coils 17 to 20 in columns 8 down to 5, so column 5 is coil 20.
    EXPECT_EQ(cell(kCoilArea, 5, 3), "False");
    // The next answer carries two data bytes, all coils on: row 3 keeps what it showed.
    master.tables[kCoilArea]->Clear();
    for (std::uint32_t n = 1; n <= 20; ++n) {
        master.tables[kCoilArea]->PutNum(n, TVariant::FromBool(true));
    }
    // The table knows all 20 coils, so nothing but the length of 2 bytes keeps row 3 from being
    // redrawn.
    grids->ResGrid(2);
    EXPECT_EQ(cell(kCoilArea, 1, 2), "True");
    EXPECT_EQ(cell(kCoilArea, 10, 2), "0xFF");
    EXPECT_EQ(cell(kCoilArea, 5, 3), "False");
    EXPECT_EQ(cell(kCoilArea, 10, 3), "0x00");
}

TEST_F(DataGridsView, CoilsTheSlaveDidNotReportAreEmptyNotTrue) {
    // 16 coils asked, the table holds only the first 9.
    std::vector<std::optional<int>> values(16);
    for (int i = 0; i < 9; ++i) {
        values[static_cast<std::size_t>(i)] = 0;
    }
    // Coils 10 to 16 lie inside the requested range but have no entry in the table.
    Read(kCoilArea, 1, 16, values, 2);
    EXPECT_EQ(cell(kCoilArea, 8, 1), "False");
    EXPECT_EQ(cell(kCoilArea, 10, 1), "0x00");
    // Coil 9 was reported as off and must still read False, although its neighbours are empty.
    EXPECT_EQ(cell(kCoilArea, 8, 2), "False");
    for (int c = 1; c <= 7; ++c) {
        EXPECT_EQ(cell(kCoilArea, c, 2), "") << "column " << c;
    }
    // The row byte of a row with unknown coils would be a guess.
    EXPECT_EQ(cell(kCoilArea, 10, 2), "");
    EXPECT_EQ(cell(kCoilArea, 11, 2), "");

    // A redraw after the table was emptied for a new read shows nothing at all.
    master.tables[kCoilArea]->Clear();
    grids->ResGrid(2);
    for (int r = 1; r <= 2; ++r) {
        for (int c = 1; c <= 11; ++c) {
            EXPECT_EQ(cell(kCoilArea, c, r), "") << "column " << c << " row " << r;
        }
    }
}

TEST_F(DataGridsView, HoldingReadFillsFixedAndDefaultFormatColumns) {
    Read(kHoldingArea, 1, 5, kRegs);
    ASSERT_EQ(grids->RowCount(kHoldingArea), 6);
    // Columns 0..9 of rows 1..5; default formats Signed, UnSigned, LongWord, LongInt, Float,
    // Double. Two-register values sit on rows 1, 3, 5 (row 5 is cut off: 无效), the
    // four-register one on row 1 (row 5 again 无效).
    const char* expected[5][10] = {
        {"40001", "16256", "0x3F80", " 0011 1111 1000 0000", "16256", "16256", "1065353216",
         "1065353216", "1.0", "0.0"},
        {"40002", "0", "0x0000", " 0000 0000 0000 0000", "0", "0", "", "", "", ""},
        {"40003", "17142", "0x42F6", " 0100 0010 1111 0110", "17142", "17142", "1123477881",
         "1123477881", "123.5", ""},
        {"40004", "59769", "0xE979", " 1110 1001 0111 1001", "-5767", "59769", "", "", "", ""},
        {"40005", "10", "0x000A", " 0000 0000 0000 1010", "10", "10", "无效", "无效", "无效",
         "无效"},
    };
    // Row 1 shows 0x3F800000 = 1065353216 and row 3 0x42F6E979 = 1123477881. 0xE979 is 59769
    // unsigned and 59769 - 65536 = -5767 signed. The double on row 1 takes all of rows 1 to 4 and
    // is about 2 to the power of -7, or 0.0078, which one decimal place shows as 0.0.
    for (int r = 1; r <= 5; ++r) {
        for (int c = 0; c < 10; ++c) {
            EXPECT_EQ(cell(kHoldingArea, c, r), QString::fromUtf8(expected[r - 1][c]))
                << "column " << c << " row " << r;
        }
    }

    Read(kInputRegisterArea, 1, 5, kRegs);
    EXPECT_EQ(cell(kInputRegisterArea, 0, 1), "30001");
    EXPECT_EQ(cell(kInputRegisterArea, 8, 3), "123.5");
    EXPECT_EQ(cell(kInputRegisterArea, 9, 5), "无效");
}

TEST_F(DataGridsView, RegistersTheSlaveDidNotReportAreEmpty) {
    Read(kHoldingArea, 1, 5, {0x3F80, 0x0000, 0x42F6, std::nullopt, std::nullopt});
    EXPECT_EQ(cell(kHoldingArea, 8, 1), "1.0");
    // Row 3's pair needs register 4, which is missing.
    EXPECT_EQ(cell(kHoldingArea, 1, 3), "17142");
    // Empty here, not 无效: that text is for a value cut off by the end of the read, while register
    // 4 was asked for and not reported.
    EXPECT_EQ(cell(kHoldingArea, 6, 3), "");
    EXPECT_EQ(cell(kHoldingArea, 8, 3), "");
    for (int r = 4; r <= 5; ++r) {
        for (int c = 1; c <= 5; ++c) {
            EXPECT_EQ(cell(kHoldingArea, c, r), "") << "column " << c << " row " << r;
        }
    }
    // The address follows from the range of the read, not from the table, so it appears without a
    // value.
    EXPECT_EQ(cell(kHoldingArea, 0, 4), "40004");
}

TEST_F(DataGridsView, AddressColumnSwitchesToSixDigitsFrom10000) {
    Read(kHoldingArea, 9999, 3, {1, 2, 3});
    EXPECT_EQ(cell(kHoldingArea, 0, 1), "49999");
    // The area digit 4 stands before the number, which is padded to four digits: 9999 gives 49999
    // and 10000 gives 410000.
    EXPECT_EQ(cell(kHoldingArea, 0, 2), "410000");
    EXPECT_EQ(cell(kHoldingArea, 0, 3), "410001");
    Read(kCoilArea, 9993, 16, {}, 2);
    // The row covers coils 9993 to 10000. Both ends get the area digit 0 separately, so their
    // lengths differ. The labels appear although the table is empty.
    EXPECT_EQ(cell(kCoilArea, 0, 1), "010000-09993");
}

TEST_F(DataGridsView, FormatMenuOpensOnFormatColumnsWithTheCurrentFormatChecked) {
    Read(kHoldingArea, 1, 5, kRegs);
    QMenu* menu = grids->PopupMenu1();
    // The address, word, hex and binary columns have a fixed format and must not open the menu.
    for (int col = 0; col <= 3; ++col) {
        RightClick(kHoldingArea, col, 1);
        EXPECT_FALSE(menu->isVisible()) << "column " << col;
    }
    RightClick(kHoldingArea, 7, 2);
    EXPECT_TRUE(menu->isVisible());
    // Format columns are counted from 1, starting at grid column 4: 7 - 3 = 4.
    EXPECT_EQ(grids->PopupColIndex(), 4);
    // The tag is the area whose grid was clicked, 2 for holding registers.
    EXPECT_EQ(grids->PopupTag(), 2);
    // For a format with several byte orders both the sub-menu entry and the order inside it are
    // checked.
    EXPECT_TRUE(entry("Long4Int")->isChecked());
    EXPECT_TRUE(entry("LongInt4ByteABCD2")->isChecked());
    EXPECT_FALSE(entry("N5")->isChecked());
    EXPECT_FALSE(entry("Long4Word")->isChecked());
    EXPECT_FALSE(entry("Long4ByteABCD2")->isChecked());
    menu->hide();

    // The header row opens it too; the check moves to the column's own format.
    RightClick(kHoldingArea, 9, 0);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(entry("Double8byte")->isChecked());
    EXPECT_TRUE(entry("Double8byteABCDEFGH1")->isChecked());
    // Checks of the previous opening must be taken back, or two formats would look chosen.
    EXPECT_FALSE(entry("Long4Int")->isChecked());
    EXPECT_FALSE(entry("LongInt4ByteABCD2")->isChecked());
    menu->hide();

    // Separators and the entry texts as the menu shows them.
    EXPECT_TRUE(entry("N6")->isSeparator());
    EXPECT_EQ(entry("StringAB1")->text(), "String 字符 (AB)");
    // The entry's data is the format code that ends up in the column types.
    EXPECT_EQ(entry("StringAB1")->data().toInt(), 21);
    // Counts the top level alone, separators included; the byte orders lie in the sub-menus.
    EXPECT_EQ(menu->actions().size(), 16);
}

TEST_F(DataGridsView, FormatChangeRewritesOnlyItsColumnAndHeader) {
    Read(kHoldingArea, 1, 5, kRegs);
    grid(kHoldingArea)->setColumnWidth(7, 150); // dragged by the user
    // New values in the table that only a recomputed column can show.
    master.tables[kHoldingArea]->Clear();
    // The two floats come with their words swapped, so that they read correctly in the order CD AB
    // and in no other column.
    const int fresh[5] = {0x0000, 0x3FC0, 0xE979, 0x42F6, 0x0001};
    for (std::uint32_t i = 0; i < 5; ++i) {
        master.tables[kHoldingArea]->PutNum(i + 1, TVariant::FromInt(fresh[i]));
    }

    RightClick(kHoldingArea, 8, 1);
    // Triggering the action directly acts on the column remembered by the right click just before.
    entry("Float4ByteCDAB1")->trigger();
    grids->PopupMenu1()->hide();

    // Index 5 belongs to grid column 8, since the format index is the column minus 3. The code
    // changes from 13 (AB CD) to 14 (CD AB) here, while the input grid keeps its 13.
    EXPECT_EQ(grids->HoldingColTypes()[5].id, 14);
    EXPECT_EQ(grids->InputColTypes()[5].id, 13);
    EXPECT_EQ(cell(kHoldingArea, 8, 0), "Float\n(CD AB)");
    // The changed column goes to its standard width of 90, but the width the user dragged on
    // column 7 must survive.
    EXPECT_EQ(grid(kHoldingArea)->columnWidth(8), 90);
    EXPECT_EQ(grid(kHoldingArea)->columnWidth(7), 150);
    EXPECT_EQ(entry("Float4Byte")->text(), "Float(4 Byte)单精度浮点(CD AB)");
    // Column 8 from the new table: 0000 3FC0 in CD AB is 1.5, E979 42F6 is 123.456.
    EXPECT_EQ(cell(kHoldingArea, 8, 1), "1.5");
    // Row 2 is the second half of the pair that starts on row 1, so it stays empty in any order.
    EXPECT_EQ(cell(kHoldingArea, 8, 2), "");
    EXPECT_EQ(cell(kHoldingArea, 8, 3), "123.5");
    EXPECT_EQ(cell(kHoldingArea, 8, 5), "无效");
    // Every other column still shows the old read.
    EXPECT_EQ(cell(kHoldingArea, 1, 1), "16256");
    EXPECT_EQ(cell(kHoldingArea, 7, 1), "1065353216");
    EXPECT_EQ(cell(kHoldingArea, 9, 1), "0.0");

    // The next opening checks the new order in its sub-menu.
    RightClick(kHoldingArea, 8, 1);
    EXPECT_TRUE(entry("Float4Byte")->isChecked());
    EXPECT_TRUE(entry("Float4ByteCDAB1")->isChecked());
    EXPECT_FALSE(entry("Float4ByteABCD1")->isChecked());
    // A top-level choice on the input grid changes only the input grid's formats.
    grids->PopupMenu1()->hide();
    Read(kInputRegisterArea, 1, 5, kRegs);
    RightClick(kInputRegisterArea, 4, 1);
    EXPECT_EQ(grids->PopupTag(), 3);
    entry("Signed2ByteBA1")->trigger();
    grids->PopupMenu1()->hide();
    // Index 1 is grid column 4. Both grids start with code 1 there, and only the input grid may
    // change.
    EXPECT_EQ(grids->InputColTypes()[1].id, 2);
    EXPECT_EQ(grids->HoldingColTypes()[1].id, 1);
    EXPECT_EQ(cell(kInputRegisterArea, 4, 0), "Signed\n(BA)");
    // Swapping the bytes of 0x000A gives 0x0A00, which is 2560.
    EXPECT_EQ(cell(kInputRegisterArea, 4, 5), "2560"); // 000AH read BA
    EXPECT_EQ(cell(kHoldingArea, 4, 0), "Signed\n(AB)");

    // "空" empties the column.
    RightClick(kInputRegisterArea, 6, 1);
    entry("N5")->trigger();
    grids->PopupMenu1()->hide();
    // The header then invites the user to pick a format by right click.
    EXPECT_EQ(cell(kInputRegisterArea, 6, 0), "备用\n鼠标右键选择");
    EXPECT_EQ(cell(kInputRegisterArea, 6, 1), "");
}

TEST_F(DataGridsView, FormatCodesOutsideTheTableShowNothing) {
    ColTypeArray types = DefaultHoldingColTypes();
    types[2].id = 42; // hand-edited settings file
    // Index 2 is grid column 5. An unknown code is treated like the empty format: a spare header
    // and blank cells.
    grids->SetColTypes(kHoldingArea, types);
    Read(kHoldingArea, 1, 5, kRegs);
    EXPECT_EQ(cell(kHoldingArea, 5, 0), "备用\n鼠标右键选择");
    EXPECT_EQ(cell(kHoldingArea, 5, 1), "");
    RightClick(kHoldingArea, 5, 1);
    // An unknown code has no entry, so nothing may be checked, not even the entry for the empty
    // format.
    for (QAction* a : grids->PopupMenu1()->actions()) {
        EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
    }
    grids->PopupMenu1()->hide();
}

TEST_F(DataGridsView, DecimalPlacesRedrawTheirGrid) {
    Read(kHoldingArea, 1, 5, kRegs);
    // Changing the spin box is enough to redraw the grid; the test does not call ResGrid here.
    dot2->setValue(3);
    EXPECT_EQ(grids->DotLen(kHoldingArea), 3);
    EXPECT_EQ(cell(kHoldingArea, 8, 1), "1.000");
    EXPECT_EQ(cell(kHoldingArea, 8, 3), "123.456");
    dot2->setValue(0);
    // With no decimal places the point disappears as well.
    EXPECT_EQ(cell(kHoldingArea, 8, 1), "1");

    // The input grid keeps its own decimal places.
    Read(kInputRegisterArea, 1, 5, kRegs);
    // SeDot2 stands at 0 by now, so one decimal place here shows that the input grid uses SeDot3.
    EXPECT_EQ(cell(kInputRegisterArea, 8, 3), "123.5");
    dot3->setValue(2);
    EXPECT_EQ(cell(kInputRegisterArea, 8, 3), "123.46");
    EXPECT_EQ(grids->DotLen(kHoldingArea), 0);
}

TEST_F(DataGridsView, ClearGridCellPutsPlaceholders) {
    // 16 coils shown, then a 10-coil range blanked: row 2's columns 1..6 keep their texts.
    Read(kCoilArea, 1, 16, std::vector<std::optional<int>>(16, 1), 2);
    // Takes the count first and then the start address. Ten coils are the whole of row 1 and
    // columns 8 and 7 of row 2.
    grids->ClearGridCell(10, 1);
    for (int c = 1; c <= 8; ++c) {
        EXPECT_EQ(cell(kCoilArea, c, 1), "...") << "column " << c;
    }
    EXPECT_EQ(cell(kCoilArea, 8, 2), "...");
    EXPECT_EQ(cell(kCoilArea, 7, 2), "...");
    EXPECT_EQ(cell(kCoilArea, 6, 2), "True");
    for (int r = 1; r <= 2; ++r) {
        // The byte columns are blanked for each touched row, even where part of its bits keep
        // their texts.
        EXPECT_EQ(cell(kCoilArea, 10, r), "..");
        EXPECT_EQ(cell(kCoilArea, 11, r), "..");
    }
    EXPECT_EQ(cell(kCoilArea, 0, 1), "00008-00001");

    // The discrete-input grid blanks only its bit cells.
    Read(kInputRelayArea, 1, 8, std::vector<std::optional<int>>(8, 0), 1);
    grids->ClearGridCell(8, 1);
    EXPECT_EQ(cell(kInputRelayArea, 3, 1), "...");
    EXPECT_EQ(cell(kInputRelayArea, 10, 1), "0x00");

    Read(kHoldingArea, 1, 5, kRegs);
    grids->ClearGridCell(5, 1);
    for (int r = 1; r <= 5; ++r) {
        for (int c = 1; c <= 9; ++c) {
            // Register cells become empty rather than dotted, and the address column stays filled.
            EXPECT_EQ(cell(kHoldingArea, c, r), "") << "column " << c << " row " << r;
        }
        EXPECT_FALSE(cell(kHoldingArea, 0, r).isEmpty());
    }
}

// Automatic reading redraws the same values again and again; rows whose values did not move
// are left alone, so everything that changes the cells in between must still be redrawn.
TEST_F(DataGridsView, RepeatedRedrawsShowTheNewestValues) {
    Read(kHoldingArea, 1, 5, kRegs);
    // Column 7 is the LongInt column, so despite its name this holds the integer 1065353216, made
    // from registers 1 and 2.
    const QString float1 = cell(kHoldingArea, 7, 1);
    ASSERT_FALSE(float1.isEmpty());
    Read(kHoldingArea, 1, 5, kRegs); // the same answer again
    EXPECT_EQ(cell(kHoldingArea, 1, 5), "10");
    EXPECT_EQ(cell(kHoldingArea, 7, 1), float1);

    // A timeout blanks the rows; the next answer with the same values fills them again.
    grids->ClearGridCell(5, 1);
    // The values in the table did not move here, so a redraw that compares values alone would
    // leave these cells empty at the next read.
    EXPECT_EQ(cell(kHoldingArea, 1, 5), "");
    Read(kHoldingArea, 1, 5, kRegs);
    EXPECT_EQ(cell(kHoldingArea, 1, 5), "10");
    EXPECT_EQ(cell(kHoldingArea, 7, 1), float1);

    // One register changes: its row and the format cells that read it follow.
    std::vector<std::optional<int>> moved = kRegs;
    // Register 2 is the low word of the pair on row 1: the long integer goes from 0x3F800000 to
    // 0x3F800001, although row 1's own register did not change.
    moved[1] = 0x0001;
    Read(kHoldingArea, 1, 5, moved);
    EXPECT_EQ(cell(kHoldingArea, 1, 2), "1");
    EXPECT_NE(cell(kHoldingArea, 7, 1), float1);
    EXPECT_EQ(cell(kHoldingArea, 1, 5), "10");

    // Decimal places and a new format redraw too.
    dot2->setValue(3);
    EXPECT_NE(cell(kHoldingArea, 7, 1), float1);
    grids->RefShowCol(1, 5, 4);
    Read(kHoldingArea, 1, 5, kRegs);
    EXPECT_EQ(cell(kHoldingArea, 1, 2), "0");

    // The same values from another start address: the address column follows, values stay.
    Read(kHoldingArea, 11, 5, kRegs);
    // The number is padded to four digits behind the area digit, so 11 becomes 40011.
    EXPECT_EQ(cell(kHoldingArea, 0, 1), "40011");
    EXPECT_EQ(cell(kHoldingArea, 1, 5), "10");
    // Placeholders for a shorter range take rows away; the same read again brings back their
    // addresses and values.
    grids->ClearGridCell(2, 11);
    // Two registers and the header leave three rows, so rows 3 to 5 and their texts are gone.
    EXPECT_EQ(grids->RowCount(kHoldingArea), 3);
    Read(kHoldingArea, 11, 5, kRegs);
    EXPECT_EQ(cell(kHoldingArea, 0, 5), "40015");
    EXPECT_EQ(cell(kHoldingArea, 1, 5), "10");
    // Coils alike: the same answer twice, placeholders, the same answer again, one coil moved.
    const std::vector<std::optional<int>> coils = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    Read(kCoilArea, 1, 10, coils, 2);
    Read(kCoilArea, 1, 10, coils, 2);
    EXPECT_EQ(cell(kCoilArea, 10, 1), "0x05");
    grids->ClearGridCell(10, 1);
    EXPECT_EQ(cell(kCoilArea, 8, 1), "...");
    Read(kCoilArea, 1, 10, coils, 2);
    EXPECT_EQ(cell(kCoilArea, 8, 1), "True");
    EXPECT_EQ(cell(kCoilArea, 10, 1), "0x05");
    EXPECT_EQ(cell(kCoilArea, 10, 2), "0x03");
    std::vector<std::optional<int>> flipped = coils;
    // Index 9 is coil 10, shown on row 2 in column 7 as bit 1. The byte drops from 0x03 to 0x01
    // and row 1 keeps its 0x05.
    flipped[9] = 0;
    Read(kCoilArea, 1, 10, flipped, 2);
    EXPECT_EQ(cell(kCoilArea, 7, 2), "False");
    EXPECT_EQ(cell(kCoilArea, 10, 2), "0x01");
    EXPECT_EQ(cell(kCoilArea, 10, 1), "0x05");
}

TEST_F(DataGridsView, ClearGridActsOnlyWhileReadOutTimeClear) {
    Read(kHoldingArea, 1, 5, kRegs);
    // With the flag off, a clear request must leave the last values on screen.
    master.readOutTimeClear = false;
    grids->ClearGrid();
    EXPECT_EQ(cell(kHoldingArea, 1, 1), "16256");
    master.readOutTimeClear = true;
    grids->ClearGrid();
    EXPECT_EQ(cell(kHoldingArea, 1, 1), "");
    // Clearing blanks the texts but keeps the five data rows and the header.
    EXPECT_EQ(grids->RowCount(kHoldingArea), 6);
}

// Pixels of pure-ish red inside a cell, as the grid paints it.
int RedPixels(QTableWidget* g, int col, int row) {
    // Renders the viewport as a user would see it, so this checks the actual painting and not just
    // LookOfCell's answer.
    const QImage image = g->viewport()->grab().toImage();
    const QRect rect(g->columnViewportPosition(col), g->rowViewportPosition(row - 1),
                     g->columnWidth(col), g->rowHeight(row - 1));
    int red = 0;
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence <= in both
    // loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The limits accept slightly blended red at the edges of letters, but neither black
            // text nor a white background.
            if (p.red() > 180 && p.green() < 90 && p.blue() < 90) {
                ++red;
            }
        }
    }
    return red;
}

TEST_F(DataGridsView, EditMarksPaintRedAndTrueIsBold) {
    Read(kHoldingArea, 1, 5, kRegs);
    // Set after the read and without a redraw: the master is asked for marks when a cell's look is
    // needed, not when its text is written.
    master.holdingMarks[2] = true;
    struct Case {
        int area, col, row;
        bool red;
    };
    // A mark on row 2 colours its value columns, but not the address column, another row or the
    // input register grid.
    const Case holding[] = {{kHoldingArea, 1, 2, true},
                            {kHoldingArea, 9, 2, true},
                            {kHoldingArea, 0, 2, false},
                            {kHoldingArea, 1, 1, false},
                            {kInputRegisterArea, 1, 2, false}};
    for (const Case& c : holding) {
        // The text is passed in because the look may depend on it, as the bold True further down
        // shows.
        EXPECT_EQ(grids->LookOfCell(c.area, c.col, c.row, "0").red, c.red)
            << c.area << "/" << c.col << "/" << c.row;
    }
    EXPECT_GT(RedPixels(grid(kHoldingArea), 1, 2), 0);
    EXPECT_EQ(RedPixels(grid(kHoldingArea), 1, 3), 0);
    EXPECT_EQ(RedPixels(grid(kHoldingArea), 0, 2), 0);

    // Coil at offset 13 from the read's first coil: row 2, column 3 (8 * 2 - 3).
    Read(kCoilArea, 1, 16, std::vector<std::optional<int>>(16, 1), 2);
    master.coilMarks[13] = true;
    // One coil mark colours a single cell: not the same column a row higher, not the byte column
    // and not the input relay grid.
    const Case coils[] = {{kCoilArea, 3, 2, true},
                          {kCoilArea, 3, 1, false},
                          {kCoilArea, 10, 2, false},
                          {kInputRelayArea, 3, 2, false}};
    for (const Case& c : coils) {
        EXPECT_EQ(grids->LookOfCell(c.area, c.col, c.row, "True").red, c.red)
            << c.area << "/" << c.col << "/" << c.row;
    }
    EXPECT_GT(RedPixels(grid(kCoilArea), 3, 2), 0);
    EXPECT_EQ(RedPixels(grid(kCoilArea), 4, 2), 0);

    // Bold depends on the text and the kind of area: True is bold in a coil grid but not in a
    // register grid.
    EXPECT_TRUE(grids->LookOfCell(kCoilArea, 2, 1, "True").bold);
    EXPECT_FALSE(grids->LookOfCell(kCoilArea, 2, 1, "False").bold);
    EXPECT_FALSE(grids->LookOfCell(kHoldingArea, 2, 1, "True").bold);
    EXPECT_EQ(grids->LookOfCell(kHoldingArea, 0, 1, "").alignment,
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grids->LookOfCell(kCoilArea, 0, 1, "").alignment, Qt::AlignHCenter | Qt::AlignTop);
}

TEST_F(DataGridsView, SelectingCellsFillsTheRecords) {
    Read(kHoldingArea, 1, 5, kRegs);
    // Takes the column first and then the row, like the other cell calls.
    grids->gridData2SelectCell(3, 3);
    // A reference, so the checks after later selections read the updated record without fetching
    // it again.
    const gridData& h = grids->HoldingCell();
    EXPECT_EQ(h.Colnum, 3);
    EXPECT_EQ(h.RowNum, 3);
    EXPECT_EQ(h.Addr, 3);
    EXPECT_EQ(h.Dec, 17142);
    EXPECT_EQ(h.Hex, "42F6");
    // The binary cell's text is stored without its leading space and the gaps between groups.
    EXPECT_EQ(h.FlatInt, "0100001011110110");
    grids->gridData2SelectCell(5, 2);
    EXPECT_EQ(h.Addr, 2);
    // FlatInt follows the selected column: column 5 is the unsigned value, and register 2 holds 0.
    EXPECT_EQ(h.FlatInt, "0");

    // An empty row (read prepared, not yet answered) gives the fallback.
    grids->ChangGridCell0(8, 1);
    // Row 7 exists since the range was extended to eight registers, but no read has filled it.
    grids->gridData2SelectCell(5, 7);
    EXPECT_EQ(h.Addr, 7);
    EXPECT_EQ(h.Dec, 0);
    EXPECT_EQ(h.Hex, "0000");
    EXPECT_EQ(h.FlatInt, "");

    Read(kCoilArea, 1, 16, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0}, 2);
    grids->gridData0SelectCell(3, 2);
    const gridData& c = grids->CoilCell();
    // Column 3 of row 2 is offset 8 * 2 - 3 = 13, which is coil 14 when the read starts at 1.
    EXPECT_EQ(c.Addr, 14);
    // The first coil of the clicked row, which belongs to bit 0 of its byte.
    EXPECT_EQ(c.BoolFirstAddr, 9);
    EXPECT_TRUE(c.Flag);
    grids->gridData0SelectCell(11, 2);
    // Column 11 shows the whole byte and stands for no single coil, so the flag is off.
    EXPECT_FALSE(c.Flag);
    // Coils 9, 10 and 14 set bits 0, 1 and 5 of row 2: 1 + 2 + 32 = 0x23.
    EXPECT_EQ(c.FlatInt, "00100011");
}

TEST_F(DataGridsView, MousePressAndDoubleClickReachTheRecords) {
    Read(kHoldingArea, 1, 5, kRegs);
    int doubleClicks = 0;
    QObject::connect(grids.get(), &DataGrids::gridData2DblClick, [&] { ++doubleClicks; });
    QTableWidget* g = grid(kHoldingArea);
    // rowViewportPosition counts from 0, so 3 is grid row 4, which shows register 4.
    const QPoint pos(g->columnViewportPosition(2) + 5, g->rowViewportPosition(3) + 5);
    const QPointF global(g->viewport()->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &press);
    // The release ends the press, so the double click below does not start with the button still
    // held.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &release);
    EXPECT_EQ(grids->HoldingCell().RowNum, 4);
    EXPECT_EQ(grids->HoldingCell().Colnum, 2);
    EXPECT_EQ(grids->HoldingCell().Hex, "E979");

    // A redraw changes the cell under the selection; the double-click sees the new text.
    master.tables[kHoldingArea]->Clear();
    master.tables[kHoldingArea]->PutNum(4, TVariant::FromInt(0x1234));
    // No new selection happens here, so the record still holds E979 until the double click
    // refreshes it.
    grids->ResGrid(0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(pos), global, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &dbl);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(grids->HoldingCell().Hex, "1234");
}

TEST_F(DataGridsView, AreaSelectorSetsPageWriteButtonHintsAndLimits) {
    // The write button hints are built from the range of the last read in the master, not from the
    // spin boxes.
    master.begin[kCoilArea] = 1;
    master.len[kCoilArea] = 10;
    master.begin[kHoldingArea] = 1;
    master.len[kHoldingArea] = 5;
    // The start box counts from 0 while the labels count from 1, so 0 is shown as 10001, 00001 or
    // 40001 depending on the area.
    begin->setValue(0);

    combo->setCurrentIndex(kInputRelayArea);
    EXPECT_EQ(pcShow->currentIndex(), kInputRelayArea);
    // Input relays and input registers can only be read in Modbus, so writing is disabled for
    // them.
    EXPECT_FALSE(write0->isEnabled());
    EXPECT_EQ(write0->toolTip(), "");
    EXPECT_EQ(length->maximum(), 1920);
    EXPECT_EQ(addrLabel->text(), "地址=10001");

    combo->setCurrentIndex(kCoilArea);
    EXPECT_TRUE(write0->isEnabled());
    // Ten coils fill two bytes, which is the length shown.
    EXPECT_EQ(write0->toolTip(), "功能码0FH写入多数据:首地址00001长度:2 Byte");
    EXPECT_EQ(addrLabel->text(), "地址=00001");

    // Above the register limit on purpose, to show that changing the area cuts the value down.
    length->setValue(1000);
    combo->setCurrentIndex(kHoldingArea);
    EXPECT_TRUE(write0->isEnabled());
    EXPECT_EQ(write2->toolTip(), "功能码10H写入多数据:首地址40001长度:5 Byte");
    // Lowering a spin box's maximum clamps its value, so 1000 becomes 120.
    EXPECT_EQ(length->maximum(), 120);
    EXPECT_EQ(length->value(), 120);
    EXPECT_EQ(addrLabel->text(), "地址=40001");

    begin->setValue(9999);
    // The start 9999 is register 10000, which already needs the six-digit form.
    EXPECT_EQ(addrLabel->text(), "地址=410000");
    combo->setCurrentIndex(kInputRegisterArea);
    EXPECT_FALSE(write0->isEnabled());
    EXPECT_EQ(addrLabel->text(), "地址=310000");

    // With no area selected the grid operations leave the grids alone.
    combo->setCurrentIndex(-1);
    grids->ChangGridCell0(50, 1);
    grids->ResGrid(10);
    for (int a = 0; a < kAreaCount; ++a) {
        // No area was read in this test, so each grid still has its header and one blank row.
        EXPECT_EQ(grids->RowCount(a), 2);
    }
}

TEST_F(DataGridsView, LayoutHandlers) {
    pcData->setCurrentIndex(3);
    // isHidden() looks at the widget's own flag, so the result does not depend on whether its
    // parents are visible.
    EXPECT_TRUE(modeLabel->isHidden());
    pcData->setCurrentIndex(1);
    EXPECT_FALSE(modeLabel->isHidden());

    // Label height 16: (25 - 16) / 2 = 4.5 goes to 4, (27 - 16) / 2 = 5.5 to 6.
    struct Case {
        int panelHeight, top;
    };
    // Halves go to the even neighbour, which is why 4.5 and 5.5 end two pixels apart. The other
    // two are exact: (26 - 16) / 2 = 5 and (40 - 16) / 2 = 12.
    for (const Case c : {Case{25, 4}, Case{27, 6}, Case{26, 5}, Case{40, 12}}) {
        panel->setFixedHeight(c.panelHeight);
        // The new height takes effect through events, which have to run before the labels are
        // looked at.
        QApplication::processEvents();
        ASSERT_EQ(panel->height(), c.panelHeight);
        for (QLabel* l : panelLabels) {
            EXPECT_EQ(l->y(), c.top) << "panel " << c.panelHeight;
            // Centering is vertical only; the horizontal position set by the fixture must not
            // move.
            EXPECT_EQ(l->x(), 10);
        }
    }
}

// The fields of the master object, as the adapter reads them.
struct MasterFields {
    MasterFields() {
        for (auto& t : ReadValueList) {
            t = std::make_unique<THashTable>(1920);
        }
    }
    // MasterGridSource is a template over this type and reads the fields by name, so a renamed
    // field no longer compiles.
    std::array<std::unique_ptr<THashTable>, kAreaCount> ReadValueList;
    HoldingEditMarkArray HoldingEditMarks{};
    CoilEditMarkArray CoilEditMarks{};
    std::array<int, kAreaCount> LblBeginAddress{1, 1, 1, 1};
    std::array<int, kAreaCount> LblAddressLen{0, 0, 0, 0};
    int RecLen = 0;
    bool ReadOutTimeClear = false;
};

TEST(MasterGridSource, ReadsTheMasterStateAtEachCall) {
    MasterFields m;
    // Created before the fields are filled, so the checks below pass only if the source looks at
    // the object anew at each call.
    MasterGridSource<MasterFields> source(m);
    m.ReadValueList[kHoldingArea]->PutNum(40, TVariant::FromInt(7));
    m.LblBeginAddress[kHoldingArea] = 40;
    m.LblAddressLen[kHoldingArea] = 2;
    // 120 and 1920 are the last indexes that hold a mark; one step beyond them, and -1, must
    // answer false instead of reading outside the array.
    m.HoldingEditMarks[120] = true;
    m.CoilEditMarks[1920] = true;
    m.RecLen = 4;
    m.ReadOutTimeClear = true;
    EXPECT_EQ(source.ReadValueList(kHoldingArea).GetNum(40).ToInt(), 7);
    EXPECT_EQ(source.BeginAddress(kHoldingArea), 40);
    EXPECT_EQ(source.AddressLen(kHoldingArea), 2);
    EXPECT_TRUE(source.HoldingEditMark(120));
    EXPECT_FALSE(source.HoldingEditMark(121));
    EXPECT_FALSE(source.HoldingEditMark(-1));
    EXPECT_TRUE(source.CoilEditMark(1920));
    EXPECT_FALSE(source.CoilEditMark(1921));
    EXPECT_EQ(source.RecLen(), 4);
    EXPECT_TRUE(source.ReadOutTimeClear());
}

TEST(DataGridsLifetime, WindowMayDestroyItsWidgetsFirst) {
    // On the stack, so it outlives the window and the controller deleted with it.
    FakeMaster master;
    // As in a window whose form created the controls before the controller: children are
    // destroyed in creation order, so the grids and panels go before the controller.
    auto* window = new QWidget;
    auto* g = new QTableWidget(window);
    g->setObjectName("gridData2");
    auto* p = new QWidget(window);
    p->setObjectName("RzPanel9");
    // As the window's last child the controller is destroyed after the grid and the panel, so its
    // destructor must not touch them.
    auto* grids = new DataGrids(GridControls::FindIn(window), master, DefaultHoldingColTypes(),
                                DefaultInputColTypes(), window);
    // Shows that the controller really found the grid; otherwise the deletion below would prove
    // nothing.
    EXPECT_EQ(grids->Grid(kHoldingArea), g);
    delete window;

    // And the other way round: the grid keeps working with a delegate of its own.
    QWidget holder;
    auto* grid = new QTableWidget(&holder);
    grid->resize(400, 200);
    grid->setObjectName("gridData0");
    { DataGrids gone(GridControls::FindIn(&holder), master); }
    // The controller has ended with its block while the table lives on.
    grid->setRowCount(3);
    grid->setItem(0, 1, new QTableWidgetItem("True"));
    // Painting a cell with text would use a deleted delegate if the controller had left one
    // behind.
    EXPECT_FALSE(grid->viewport()->grab().isNull());
}

// Tag columns: after the address column, a name where a tag starts and its value from the
// registers (empty while one is missing), coil rows listing their tagged bits within the read,
// a cleared grid blanking the values but keeping the names, no format menu on them, and the
// grids as they were once the file is taken away.
TEST_F(DataGridsView, TagColumnsFollowTheReadAndGoAwayWithTheFile) {
    std::vector<TagError> errors;
    // Addresses in the file count from 0: Speed starts at register 1, Level is register 4 and Gone
    // register 5, while A, B, C and D are coils 1, 8, 10 and 13.
    const std::optional<TagFile> tags = ParseTagFile("area,address,name,type,scale,unit\n"
                                                     "holding,0,Speed,f32,,rpm\n"
                                                     "holding,3,Level,u16,0.5,m\n"
                                                     "holding,4,Gone,u16,,\n"
                                                     "coils,0,A,,,\ncoils,7,B,,,\n"
                                                     "coils,9,C,,,\ncoils,12,D,,,\n",
                                                     errors);
    ASSERT_TRUE(tags);
    Read(kHoldingArea, 1, 5, {0x3F80, 0x0000, 0x42F6, 0xE979, std::nullopt});
    // Taken before any tags exist, to compare with the grid once the file is gone.
    const std::vector<QString> before = {cell(kHoldingArea, 1, 1), cell(kHoldingArea, 4, 1)};
    grids->SetTags(&*tags);
    const int name = grids->TagNameColumn(kHoldingArea);
    // The ten ordinary columns are 0 to 9, so the tag columns are appended as 10 and 11.
    ASSERT_EQ(name, 10);
    EXPECT_EQ(grids->TagValueColumn(kHoldingArea), 11);
    EXPECT_EQ(grids->TagNameColumn(kCoilArea), 12);
    QHeaderView* h = grid(kHoldingArea)->horizontalHeader();
    // Only the display order changes: the tag columns move next to the address, while all columns
    // keep their logical numbers, so code that addresses cells by number still works.
    EXPECT_EQ(h->visualIndex(10), 1);
    EXPECT_EQ(h->visualIndex(11), 2);
    EXPECT_EQ(h->visualIndex(1), 3);
    EXPECT_EQ(cell(kHoldingArea, 10, 0), "名称");
    EXPECT_EQ(cell(kHoldingArea, 11, 0), "工程值");
    // The file's tags show at once, from the values already read.
    const std::vector<std::pair<QString, QString>> rows = {
        {"Speed", "1 rpm"}, {"", ""}, {"", ""}, {"Level", "29884.5 m"}, {"Gone", ""}};
    // Speed combines registers 1 and 2 to the float 1.0. Level is 59769 * 0.5 = 29884.5. Gone
    // keeps its name without a value because register 5 is missing.
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(cell(kHoldingArea, name, r), rows[r - 1].first) << r;
        EXPECT_EQ(cell(kHoldingArea, name + 1, r), rows[r - 1].second) << r;
    }
    EXPECT_EQ(grids->TagOfRow(kHoldingArea, 4)->Name, "Level");
    // Row 2 lies inside Speed, but a tag belongs only to the row where it starts.
    EXPECT_EQ(grids->TagOfRow(kHoldingArea, 2), nullptr);
    EXPECT_FALSE(grids->gridDataMouseDown(kHoldingArea, name, QPoint()));
    EXPECT_FALSE(grids->gridDataMouseDown(kHoldingArea, name + 1, QPoint()));
    // A read further on moves the names with the rows.
    Read(kHoldingArea, 4, 2, {100, 7});
    // The read starts at register 4, so Level moves to row 1, where 100 * 0.5 is shown as 50.0.
    EXPECT_EQ(cell(kHoldingArea, name, 1), "Level");
    EXPECT_EQ(cell(kHoldingArea, name + 1, 1), "50.0 m");
    EXPECT_EQ(cell(kHoldingArea, name, 2), "Gone");
    EXPECT_EQ(cell(kHoldingArea, name + 1, 2), "7");
    grids->ClearGridCell(2, 4);
    EXPECT_EQ(cell(kHoldingArea, name, 1), "Level");
    EXPECT_EQ(cell(kHoldingArea, name + 1, 1), "");

    // Ten coils from the first: row 1 holds A and B, row 2 C; D lies beyond the read.
    Read(kCoilArea, 1, 10, {1, 0, 0, 0, 0, 0, 0, 1, 1, 0}, 2);
    const int coilName = grids->TagNameColumn(kCoilArea);
    EXPECT_EQ(cell(kCoilArea, coilName, 1), "A, B");
    // One value for each tagged coil, in the order of the names: coils 1 and 8 are both on.
    EXPECT_EQ(cell(kCoilArea, coilName + 1, 1), "1, 1");
    EXPECT_EQ(cell(kCoilArea, coilName, 2), "C");
    // C is coil 10, which is off. Coil 9 on the same row is on but has no tag, so it does not
    // appear.
    EXPECT_EQ(cell(kCoilArea, coilName + 1, 2), "0");
    EXPECT_EQ(grids->TagsOfRow(kCoilArea, 2).size(), 1u);

    grids->SetTags(nullptr);
    // -1 says that the area has no tag columns, which is also the way to ask whether there are
    // any.
    EXPECT_EQ(grids->TagNameColumn(kHoldingArea), -1);
    for (int a = 0; a < kAreaCount; ++a) {
        QTableWidget* g = grid(a);
        ASSERT_EQ(g->columnCount(), a < kHoldingArea ? 12 : 10);
        for (int c = 0; c < g->columnCount(); ++c) {
            // With the tag columns gone, the display order must match the logical order again.
            EXPECT_EQ(g->horizontalHeader()->visualIndex(c), c) << a;
        }
    }
    Read(kHoldingArea, 1, 5, {0x3F80, 0x0000, 0x42F6, 0xE979, std::nullopt});
    EXPECT_EQ(cell(kHoldingArea, 1, 1), before[0]);
    EXPECT_EQ(cell(kHoldingArea, 4, 1), before[1]);
}

} // namespace
} // namespace orvane

namespace {
// The offscreen platform reports every window feature it lacks; those lines hide the results.
void QuietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    // Drops just the messages that start this way and lets all others reach stderr.
    if (msg.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    // A fatal message must still end the program, after its text has been printed.
    if (type == QtFatalMsg) {
        std::abort();
    }
}
} // namespace

int main(int argc, char** argv) {
    // Installed before the QApplication, so that messages from starting the platform pass through
    // it too.
    qInstallMessageHandler(QuietOffscreen);
    // A platform chosen by the user is kept. The variable must be set before the QApplication is
    // built, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets need an existing QApplication, so it is built before the tests run. GoogleTest has
    // already taken its own options out of argv.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
