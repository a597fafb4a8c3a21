// The command composer on the main window's page "功能码操作": composition into the labels and
// the command field, the function layout, the hex input filter and regrouping, the checks of
// a typed command with their messages, the preparation of the grid, and end to end against
// pymodbus slaves in each framing family.
#include "app/main_window.h"
#include "app/outcome_text.h"
#include "core/composer.h"
#include "core/hex.h"
#include "master/master_fixture.h"
#include "ops/composer.h"
#include "ui_main_window.h"
#include "view/data_grids.h"
#include "view/elided_label.h"
#include "view/grid_master_source.h"
#include "view/number_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace orvane;
using namespace orvane::test;

namespace {

// Runs the composer on a real form that is fed through its widgets and read back through labels,
// recorded messages and grid cells. For each test the fixture builds form, master, grid source,
// grids and composer in that order, and the recording view passes row counts on to the grids. A
// command travels from the input fields to the command field, then through the check, which
// updates the master's request state and the grid of the function's area. The peer tests add a
// slave process and an open link, and wait for each answer before they look at the result.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The master's view, with the grid redraws the window would make.
struct GridView : RecordingView {
    // Null until SetUp has built the grids and again once TearDown starts to take things apart,
    // because the view outlives them.
    DataGrids* grids = nullptr;
    void ResGrid(int count) override {
        RecordingView::ResGrid(count);
        if (grids != nullptr) {
            grids->ResGrid(count);
        }
    }
};

// Counts how often a widget is shown.
struct ShowCounter : QObject {
    int shows = 0;
    // Returning false lets the event go on to the widget, so watching it does not change how it is
    // shown.
    bool eventFilter(QObject*, QEvent* e) override {
        shows += e->type() == QEvent::Show ? 1 : 0;
        return false;
    }
};

class ComposerTest : public ::testing::Test {
protected:
    // Each object is built on references to earlier ones, so the order is fixed. The view gets its
    // grids before the composer exists, so a row count reported from then on reaches them.
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        master = std::make_unique<TModbusMaster>(view);
        source = std::make_unique<MasterGridSource<TModbusMaster>>(*master);
        grids = std::make_unique<DataGrids>(GridControls::FindIn(form.get()), *source);
        view.grids = grids.get();
        composer = std::make_unique<TCommandComposer>(form.get(), *master, *grids, view);
    }
    // The recorded frames and messages are printed only for a failed test. The messages compared
    // here end in their own line break, so their format string adds none.
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& l : view.traffic) {
                std::printf("%s %s\n", l.pane == TPane::SendOut ? "TX" : "RX", l.text.c_str());
            }
            for (const auto& l : view.shown) {
                std::printf("-- %s", l.text.c_str());
            }
        }
        master->Close();
        Pump(20);
        // Cleared before the grids are destroyed, so a ResGrid call during the resets below finds
        // null instead of a deleted object. The resets then run from the composer back to the form
        // it works on.
        view.grids = nullptr;
        composer.reset();
        grids.reset();
        master.reset();
        form.reset();
    }

    Ui::TMainForm& ui() { return form->ui(); }

    // Writing the mode into the configuration does not tell the composer about it, so the two
    // steps belong together.
    void SetMode(int mode) {
        master->Config.WorkMode = mode;
        composer->WorkModeChanged();
    }
    // Chooses a function by its code in CB_ComFun.
    void SetFunction(int code) {
        const int i = ui().CB_ComFun->findData(code);
        // findData returns -1 for a code without an entry. The assertion leaves only this helper;
        // the calling test runs on with the failure recorded.
        ASSERT_GE(i, 0) << code;
        ui().CB_ComFun->setCurrentIndex(i);
    }
    // The function comes first because it can change the limit of the length field: after function
    // 3 it is 120, after function 1 it is 1920. A length set before it could be cut to the new
    // limit.
    void Fields(int function, int begin, int length, const char* data = "") {
        SetFunction(function);
        ui().Re_BeginAddr->setValue(begin);
        ui().RE_CommLen->setValue(length);
        ui().RE_CommData->setText(QString::fromLatin1(data));
    }
    QString Generate() {
        ui().btn_CreatCommand->click();
        return ui().re_Hex_Command->text();
    }
    // sendEvent delivers straight to the edit and returns when the event is handled, so neither
    // focus nor a shown window is needed. It takes no ownership, which allows events on the stack.
    void Key(QLineEdit* edit, int key, const QString& text = {},
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
    void Type(QLineEdit* edit, const char* chars) {
        for (const char* c = chars; *c != '\0'; ++c) {
            // Qt's codes for letter keys are those of the capitals, so 'd' goes out as key D with
            // the text "d". Digits and punctuation are unchanged by toUpper.
            Key(edit, QChar(*c).toUpper().unicode(), QString(QChar(*c)));
        }
    }
    // Calls the handler itself, so the state of the send button plays no part. The field regroups
    // the text first, and the command is taken from there.
    void Send(const char* command) {
        ui().re_Hex_Command->setText(QString::fromLatin1(command));
        composer->btn_Modbus_CommandClick();
    }
    // Built from what the field holds now, so it has to be called before the field is changed
    // again.
    std::string WrongLine() const {
        return WrongCommandText(form->ui().re_Hex_Command->text().toStdString());
    }
    // Also checks pane and colour of every message, so it suits only tests that expect nothing but
    // errors. EXPECT is used because ASSERT cannot leave a function that returns a value.
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& l : view.shown) {
            EXPECT_EQ(l.pane, TPane::RecInOut);
            EXPECT_EQ(l.color, TLogColor::Err);
            out.push_back(l.text);
        }
        return out;
    }
    // The column comes before the row. Row 0 is not a data row: the first address or value stands
    // in row 1.
    QString Cell(int area, int col, int row) const { return grids->CellText(area, col, row); }

    std::unique_ptr<TMainForm> form;
    GridView view;
    std::unique_ptr<TModbusMaster> master;
    std::unique_ptr<GridDataSource> source;
    std::unique_ptr<DataGrids> grids;
    std::unique_ptr<TCommandComposer> composer;
};

TEST_F(ComposerTest, GeneratedCommands) {
    struct Case {
        const char* what;
        int mode, id, function, begin, length;
        const char* data;
        const char* command; // re_Hex_Command after "生成指令"
    };
    // 05H turns data 1 into FF 00 and 00 into 00 00. For 10H, 2 registers need 4 bytes, so 000A is
    // filled up with 00 00 and the FF of 000A0102FF is dropped. For 0FH, 10 coils need 2 bytes, so
    // the single digit C becomes C0 00 and the EE of CD01EE is dropped.
    const Case cases[] = {
        {"TCP, Re_ID 1, 03H", 0, 1, 3, 0, 10, "", "00 01 00 00 00 06 01 03 00 00 00 0A "},
        {"RTU 05H data 1", 2, 0, 5, 1, 10, "1", "01 05 00 01 FF 00 DD FA "},
        {"RTU 05H data 00", 2, 0, 5, 1, 10, "00", "01 05 00 01 00 00 9C 0A "},
        {"RTU 03H", 2, 0, 3, 0, 10, "", "01 03 00 00 00 0A C5 CD "},
        {"ASCII 03H", 3, 0, 3, 0, 10, "", "3A 30 31 30 33 30 30 30 30 30 30 30 41 46 32 0D 0A "},
        {"RTU 10H", 2, 0, 16, 0, 2, "000A0102", "01 10 00 00 00 02 04 00 0A 01 02 53 FC "},
        {"RTU 10H padded", 2, 0, 16, 0, 2, "000A", "01 10 00 00 00 02 04 00 0A 00 00 " /* + CRC */},
        {"RTU 10H cut", 2, 0, 16, 0, 2, "000A0102FF", "01 10 00 00 00 02 04 00 0A 01 02 53 FC "},
        {"TCP 0FH", 0, 0, 15, 0, 10, "C", "00 00 00 00 00 09 01 0F 00 00 00 0A 02 C0 00 "},
        {"TCP 0FH cut", 0, 0, 15, 0, 10, "CD01EE", "00 00 00 00 00 09 01 0F 00 00 00 0A 02 CD 01 "},
    };
    for (const Case& c : cases) {
        SetMode(c.mode);
        ui().Re_ID->setValue(c.id);
        Fields(c.function, c.begin, c.length, c.data);
        const QString command = Generate();
        // Compared as a prefix because the padded 10H row stops before its CRC; the other rows
        // spell out the whole command.
        EXPECT_TRUE(command.startsWith(QString::fromLatin1(c.command)))
            << c.what << ": " << command.toStdString();
    }
    // The padded 10H command carries its own CRC.
    SetMode(2);
    Fields(16, 0, 2, "000A");
    // The body is unit 01, function 10, start 0000, count 0002, byte count 04 and data 000A0000.
    // The last blank is added by hand because the field ends in one and GroupHexPairs does not
    // write it.
    EXPECT_EQ(Generate(), QString::fromStdString(GroupHexPairs(FrameHex(WorkMode::ModbusRtu,
                                                                        "0110000000020400"
                                                                        "0A0000",
                                                                        0),
                                                               " ") +
                                                 " "));
}

TEST_F(ComposerTest, PreviewLabelsAndCheckField) {
    SetMode(0);
    ui().Re_ID->setValue(1);
    Fields(3, 0, 10);
    // The last two bytes are the length of what follows: unit, function, start and quantity make 1
    // + 1 + 2 + 2 = 6.
    EXPECT_EQ(ui().Lb_MBAP->text(), "00 01 00 00 00 06");
    EXPECT_EQ(ui().Lb_MAddr->text(), "01");
    EXPECT_EQ(ui().Lb_CommFun->text(), "03");
    EXPECT_EQ(ui().Lb_BeginAddr->text(), "00 00");
    EXPECT_EQ(ui().Lb_CommLen->text(), "00 0A");
    EXPECT_FALSE(ui().Rp_MBAP->isHidden());
    EXPECT_TRUE(ui().Rp_CommCRC->isHidden());

    SetMode(2);
    EXPECT_TRUE(ui().Rp_MBAP->isHidden());
    EXPECT_FALSE(ui().Rp_CommCRC->isHidden());
    EXPECT_EQ(ui().Lb_MBAP->text(), "00 01 00 00 00 06") << "left as it was";
    // The edit field regroups its content and so ends in a blank, while the label has none.
    EXPECT_EQ(ui().RE_CommCRC->text(), "C5 CD ");
    EXPECT_EQ(ui().Lb_CommCRC->text(), "C5 CD");

    SetMode(3);
    // In ASCII framing the label shows the characters as sent and the edit the value itself. The
    // check byte is the negated sum: 01 + 03 + 0A = 0E, and 100 - 0E = F2, sent as the characters
    // 46 32.
    EXPECT_EQ(ui().Lb_CommCRC->text(), "46 32");
    EXPECT_EQ(ui().RE_CommCRC->text(), "F2 ");
    EXPECT_EQ(ui().Lb_MAddr->text(), "30 31");

    // Changing a field refreshes the labels only; the command field waits for the button.
    ui().re_Hex_Command->setText("01");
    ui().Re_Maddr->setValue(2);
    EXPECT_EQ(ui().Lb_MAddr->text(), "30 32");
    EXPECT_EQ(ui().re_Hex_Command->text(), "01 ");
    // Without the button as sender the handler leaves the command field alone; the next call, with
    // it, writes the command there.
    composer->btn_CreatCommandClick(nullptr);
    EXPECT_EQ(ui().re_Hex_Command->text(), "01 ");
    composer->btn_CreatCommandClick(ui().btn_CreatCommand);
    EXPECT_TRUE(ui().re_Hex_Command->text().startsWith("3A 30 32 30 33"));

    // Typing into the data field composes again.
    SetMode(2);
    SetFunction(6);
    ui().RE_CommData->clear();
    // The field keeps the letters in the case typed, while the preview shows capitals.
    Type(ui().RE_CommData, "04d2");
    EXPECT_EQ(ui().RE_CommData->text(), "04 d2 ");
    EXPECT_EQ(ui().Lb_CommData->text(), "04 D2");
    // The 02 at the front is the slave address set further up in this test, so the expected CRC
    // depends on that step.
    EXPECT_EQ(ui().Lb_CommCRC->text(),
              QString::fromStdString(GroupHexPairs(HexCRC16("0206000004D2"), " ")));
}

TEST_F(ComposerTest, FunctionChoiceLaysOutThePanels) {
    struct Case {
        int function;
        bool lengthShown, dataShown;
        int max;
    };
    // Gives the first row a known limit even if function 1 is already chosen, since a combo box
    // signals no change when its index stays the same.
    ui().RE_CommLen->setMaximum(1920);
    // The order of the rows matters. Functions 5 and 6 hide the length and are expected to keep
    // the limit of the row before them: 120 after function 3, 1920 after function 15.
    const Case cases[] = {{1, true, false, 1920}, {3, true, false, 120},  {5, false, true, 120},
                          {15, true, true, 1920}, {6, false, true, 1920}, {16, true, true, 120},
                          {2, true, false, 1920}, {4, true, false, 120}};
    for (const Case& c : cases) {
        SetFunction(c.function);
        // The form is not shown in this test, so isVisible would be false for every panel;
        // isHidden tells whether the panel itself was hidden.
        EXPECT_EQ(!ui().Rp_CommLen->isHidden(), c.lengthShown) << c.function;
        EXPECT_EQ(!ui().Rp_CommData->isHidden(), c.dataShown) << c.function;
        EXPECT_EQ(ui().RE_CommLen->maximum(), c.max) << c.function;
    }
    // A quantity above the new limit is cut to it and composed with it.
    SetFunction(1);
    // 500 fits the 1920 of function 1. Function 3 then cuts it to 120, which is 00 78 in the
    // preview.
    ui().RE_CommLen->setValue(500);
    SetFunction(3);
    EXPECT_EQ(ui().RE_CommLen->value(), 120);
    EXPECT_EQ(ui().Lb_CommLen->text(), "00 78");
}

TEST_F(ComposerTest, TypingRegroupsAndBackspaceTakesTheDigit) {
    form->show(); // the overlay is only painted in a shown window, on the shown page
    ui().PC_Data->setCurrentIndex(1);
    QLineEdit* edit = ui().re_Hex_Command;
    ShowCounter overlay;
    // The overlay is hidden again by the time typing returns, so its final state cannot prove that
    // it appeared; the filter counts the show events instead.
    ui().Rp_Hex_convprocess->installEventFilter(&overlay);

    Type(edit, "0103");
    EXPECT_EQ(edit->text(), "01 03 ");
    EXPECT_GE(overlay.shows, 1) << "the overlay covers the edit while it converts";
    EXPECT_TRUE(ui().Rp_Hex_convprocess->isHidden());
    EXPECT_EQ(ui().Rp_Hex_convprocess->width(), edit->width() - 4);
    EXPECT_EQ(qobject_cast<QLabel*>(ui().Rp_Hex_convprocess)->text(), U("正在转换数据..."));

    edit->setCursorPosition(3); // just behind the first blank
    // The key removes the blank in "01 03 ", and the digit 1 before it has to go as well, or
    // regrouping would put the blank straight back. The digits 0, 0, 3 are left, hence "00 3".
    Key(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "00 3");

    // Keys that are no hex digits are discarded.
    edit->clear();
    Type(edit, "0g1-x:A");
    EXPECT_EQ(edit->text(), "01 A");
    // Return carries the text "\r", which must not end up in the field.
    Key(edit, Qt::Key_Return, "\r");
    EXPECT_EQ(edit->text(), "01 A");

    // Pasted text keeps hex digits and blanks.
    edit->clear();
    // insert sends no key events, so here the filtering has to happen on the changed text rather
    // than on the keys.
    edit->insert(U("01,03；zz 0A\t中"));
    EXPECT_EQ(edit->text(), "01 03 0A ");
    ui().RE_CommData->clear();
    ui().RE_CommData->insert("12-34");
    EXPECT_EQ(ui().RE_CommData->text(), "12 34 ");

    // A Backspace counts for its own change only: one that deleted nothing does not take a
    // digit from a text put in later.
    edit->clear();
    Key(edit, Qt::Key_Backspace);
    edit->setText("01030000000AC5");
    EXPECT_EQ(edit->text(), "01 03 00 00 00 0A C5 ");
    Key(edit, Qt::Key_Backspace); // removes the last blank, and so the 5 before it
    EXPECT_EQ(edit->text(), "01 03 00 00 00 0A C");
    edit->setText("01030000000AC5");
    EXPECT_EQ(edit->text(), "01 03 00 00 00 0A C5 ");
}

// Every fixed field's preview shows its whole text in every framing (the ASCII previews are
// twice as long); the data preview, of any length, shows what the page has room for and its
// whole text as tooltip, without widening the window.
TEST_F(ComposerTest, PreviewsShowTheirWholeText) {
    form->show();
    ui().PC_Data->setCurrentIndex(1);
    // Taken before anything long is composed, as the measure for the check after the loop.
    const int windowWidth = form->width();
    for (int mode : {0, 1, 2, 3, 6}) {
        SCOPED_TRACE(mode);
        SetMode(mode);
        // 120 registers are 240 data bytes; two are given and the rest is filled up, which makes
        // the data preview far longer than its place.
        Fields(16, 0x41, 120, "0102");
        // Gives the layout time to settle before widths are measured.
        Pump(20);
        std::vector<TElideLabel*> fixed = {ui().Lb_MAddr, ui().Lb_CommFun, ui().Lb_BeginAddr,
                                           ui().Lb_CommLen};
        // Only one of the two is on the page in each mode: the header in modes 0 and 1, the check
        // field in the others listed.
        fixed.push_back(mode <= 1 ? ui().Lb_MBAP : ui().Lb_CommCRC);
        for (TElideLabel* l : fixed) {
            EXPECT_FALSE(l->Elided())
                << l->objectName().toStdString() << " " << l->text().toStdString();
            EXPECT_GE(l->width(), l->FullTextWidth()) << l->objectName().toStdString();
        }
    }
    // These values belong to the last mode of the loop, 6, which previews in ASCII: 0x41 is
    // "0041", so 30 30 34 31, and 120 is "0078", so 30 30 37 38. Mode 6 therefore has to stay last
    // in the list.
    EXPECT_EQ(ui().Lb_BeginAddr->text(), "30 30 34 31");
    EXPECT_EQ(ui().Lb_CommLen->text(), "30 30 37 38");
    EXPECT_TRUE(ui().Lb_CommData->Elided()) << "240 data bytes as ASCII";
    EXPECT_EQ(ui().Lb_CommData->toolTip(), ui().Lb_CommData->text());
    EXPECT_EQ(form->width(), windowWidth);
    // A short data preview fits whole again.
    Fields(6, 0, 1, "12");
    Pump(20);
    EXPECT_FALSE(ui().Lb_CommData->Elided());
    EXPECT_TRUE(ui().Lb_CommData->toolTip().isEmpty());
}

// A quantity typed beyond the limit is composed as typed, and sending it gets the quantity
// message; a field whose number the wire cannot hold reports its own message.
TEST_F(ComposerTest, TypedQuantityBeyondTheLimitGetsTheQuantityMessage) {
    form->show();
    form->activateWindow();
    // Focus changes and the key clicks below depend on an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ui().PC_Data->setCurrentIndex(1);
    SetMode(0);
    Fields(3, 0, 10);
    QSignalSpy limits(ui().RE_CommLen, &TNumberEdit::limitExceeded);
    ui().RE_CommLen->setFocus();
    ui().RE_CommLen->selectAll();
    // 121 is one above the limit of function 3. The field must keep it as typed, and the preview
    // shows it as 00 79.
    QTest::keyClicks(ui().RE_CommLen, "121");
    EXPECT_EQ(ui().RE_CommLen->cleanText(), "121");
    EXPECT_EQ(ui().Lb_CommLen->text(), "00 79");
    Generate();
    ui().RE_CommLen->setFocus();
    QTest::keyClick(ui().RE_CommLen, Qt::Key_Return); // reported, and the page sends
    ASSERT_EQ(limits.count(), 1);
    EXPECT_EQ(limits.front().front().toString(), U("长度超限,不能大于 120"));
    // The reason comes first, then the general line with the command as the field shows it.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Modbus命令中数据长度 (0079)超出数据范围！\r\n",
                                                 WrongLine()}));
    EXPECT_TRUE(view.traffic.empty());

    QSignalSpy addressLimits(ui().Re_Maddr, &TNumberEdit::limitExceeded);
    ui().Re_Maddr->setFocus();
    ui().Re_Maddr->selectAll();
    QTest::keyClicks(ui().Re_Maddr, "300");
    // No Return is pressed here: once the focus has moved on, the field must have reported exactly
    // once, with 300 still in it.
    ui().Re_BeginAddr->setFocus();
    EXPECT_EQ(ui().Re_Maddr->cleanText(), "300");
    ASSERT_EQ(addressLimits.count(), 1);
    EXPECT_EQ(addressLimits.front().front().toString(), U("Modbus地址超限,不能大于 255"));
}

TEST_F(ComposerTest, RefusedCommandsAreReportedAndNotSent) {
    SetMode(2);
    // The right CRC of this command ends in CD, so only the last byte is wrong.
    Send("01 03 00 00 00 0A C5 CE");
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{"Modbus命令中校验位(C5CE)数据错误！\r\n",
                                        "Modbus命令(01 03 00 00 00 0A C5 CE )是错误命令\r\n"}));
    EXPECT_TRUE(view.traffic.empty());
    EXPECT_FALSE(master->Waiting());

    view.shown.clear();
    SetMode(0);
    Send("00 00 00 00 00 06 01 03 00 00 00 79");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Modbus命令中数据长度 (0079)超出数据范围！\r\n",
                                                 WrongLine()}));
    EXPECT_EQ(master->Req.ReqLength, 121) << "the request state keeps its new values";
    EXPECT_TRUE(view.traffic.empty());

    // An empty command gives the general line alone, without a reason before it, in each mode.
    for (int mode = 0; mode < kWorkModeCount; ++mode) {
        view.shown.clear();
        SetMode(mode);
        Send("");
        EXPECT_EQ(Shown(), std::vector<std::string>{"Modbus命令()是错误命令\r\n"}) << mode;
    }
    EXPECT_TRUE(view.traffic.empty());
}

TEST_F(ComposerTest, CheckedCommandsRetargetTheirGrid) {
    SetMode(2);
    // 120 registers is the limit, accepted: the input-register grid shows 30011 ... 30130.
    Fields(4, 10, 120);
    // Calling the check directly sends nothing and needs no link, yet it sets the master's request
    // state and prepares the grid.
    ASSERT_TRUE(composer->CRCModbusCommand(CommandFromEditText(Generate().toStdString())));
    EXPECT_TRUE(view.shown.empty());
    EXPECT_EQ(ui().CB_Function->currentIndex(), 3);
    // The command carries the start 10 counted from 0, while labels and grid count from 1. The
    // first row is thus 30000 + 11, and the 120th is 30130.
    EXPECT_EQ(master->LblBeginAddress[3], 11);
    EXPECT_EQ(master->LblAddressLen[3], 120);
    EXPECT_EQ(ui().LblBeginAddress3->text(), "11");
    EXPECT_EQ(ui().LblAddressLen3->text(), "120");
    // One header row and 120 data rows.
    EXPECT_EQ(grids->RowCount(3), 121);
    EXPECT_EQ(Cell(3, 0, 1), "30011");
    EXPECT_EQ(Cell(3, 0, 120), "30130");

    // A checked 10H command stores the written registers and shows them at once.
    master->HoldingEditMarks[1] = master->HoldingEditMarks[2] = true;
    Fields(16, 4, 2, "0007 FFFF");
    ASSERT_TRUE(composer->CRCModbusCommand(CommandFromEditText(Generate().toStdString())));
    EXPECT_EQ(ui().CB_Function->currentIndex(), 2);
    EXPECT_EQ(grids->RowCount(2), 3);
    EXPECT_EQ(Cell(2, 0, 1), "40005");
    // Registers are shown as unsigned decimals, so FFFF reads 65535 and not -1.
    EXPECT_EQ(Cell(2, 1, 1), "7");
    EXPECT_EQ(Cell(2, 1, 2), "65535");
    EXPECT_FALSE(master->HoldingEditMarks[1] || master->HoldingEditMarks[2]);

    // 0FH: coils 9 ... 18 from the data bytes, on the coil grid.
    Fields(15, 8, 10, "0501");
    ASSERT_TRUE(composer->CRCModbusCommand(CommandFromEditText(Generate().toStdString())));
    EXPECT_EQ(ui().CB_Function->currentIndex(), 0);
    // Bits count from the lowest: 05 is 0000 0101, which sets coils 9 and 11 and leaves 10 off,
    // and the lowest bit of the second byte, 01, is coil 17. GetNum takes the number counted from
    // 1.
    EXPECT_EQ(master->ReadValueList[0]->GetNum(9), TVariant::FromBool(true));
    EXPECT_EQ(master->ReadValueList[0]->GetNum(10), TVariant::FromBool(false));
    EXPECT_EQ(master->ReadValueList[0]->GetNum(11), TVariant::FromBool(true));
    EXPECT_EQ(master->ReadValueList[0]->GetNum(17), TVariant::FromBool(true));
    // The eight value columns of a coil row run from high to low, so column 8 holds the first
    // coil, 9, and column 7 holds coil 10.
    EXPECT_EQ(Cell(0, 8, 1), "True");
    EXPECT_EQ(Cell(0, 7, 1), "False");

    // A function outside the table touches no grid.
    ui().CB_Function->setCurrentIndex(1);
    grids->CB_FunctionChange();
    ASSERT_TRUE(composer->CRCModbusCommand(FrameHex(WorkMode::ModbusRtu, "01080000ABCD", 0)));
    EXPECT_EQ(ui().CB_Function->currentIndex(), 1);
    EXPECT_EQ(master->Req.ReqSlaveAddr, 1);
}

// ---- End to end against pymodbus slaves ----

class ComposerPeerTest : public ComposerTest {
protected:
    // The peer is started with the master's configuration in hand, so the composer is told of the
    // mode and the link opened only after that. The wait covers both the link and the view's
    // buttons, which the view learns of separately.
    void Open(int mode) {
        const ModeCase& c = kModeCases[mode];
        peer.Start(c, master->Config);
        composer->WorkModeChanged();
        master->Open();
        ASSERT_TRUE(WaitUntil([&] { return master->LinkOpen() && view.linkOpenButtons; }))
            << view.linkFailures.size();
        view.shown.clear(); // the link notice
    }
    void Finish() {
        ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 4000));
        ASSERT_TRUE(view.sendEnabled);
    }
    // A refused command leaves a message at once, so the test stops there and prints it instead of
    // waiting for an answer. The message is read only if the assertion fails, when the list is not
    // empty.
    void SendComposed() {
        Generate();
        composer->btn_Modbus_CommandClick();
        ASSERT_TRUE(view.shown.empty()) << view.shown.front().text;
        Finish();
    }
    // Destroyed after TearDown has closed the master, so the slave outlives the link to it.
    ModePeer peer;
};

struct FamilyCase {
    int mode;
    int function; // read of this function code
    // The grid index, one less than the function code in each case: functions 1 to 4 read areas 0
    // to 3.
    int area;
    int begin;
    int col;               // a value column of the area's grid
    const char* firstCell; // that column of row 1
};

class ComposerFamilies : public ComposerPeerTest,
                         public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(ComposerFamilies, ComposedReadFillsTheGridOfItsArea) {
    const FamilyCase& c = GetParam();
    Open(c.mode);
    Fields(c.function, c.begin, 10);
    SendComposed();
    EXPECT_EQ(ui().CB_Function->currentIndex(), c.area);
    EXPECT_EQ(view.ToldOutcome(), TRequestOutcome::Accepted);
    EXPECT_EQ(Cell(c.area, c.col, 1), c.firstCell);
    EXPECT_EQ(master->ReadOutTimeClear, true);
    // Exactly one frame goes out, and it is the command of the field with the blanks taken out.
    ASSERT_EQ(view.CountTraffic(TPane::SendOut), 1);
    EXPECT_EQ(view.traffic.front().text,
              CommandFromEditText(ui().re_Hex_Command->text().toStdString()));
}

// The slave's holding registers hold 1000 plus their address and its input registers 2000 plus it,
// so a read from 20 starts with 1020 and one from 7 with 2007. Tests are named after their mode
// and names must be unique, so a mode can stand here only once.
INSTANTIATE_TEST_SUITE_P(
    Framings, ComposerFamilies,
    ::testing::Values(FamilyCase{0, 3, 2, 5, 1, "1005"}, FamilyCase{1, 4, 3, 0, 1, "2000"},
                      FamilyCase{2, 3, 2, 20, 1, "1020"}, FamilyCase{5, 4, 3, 7, 1, "2007"},
                      FamilyCase{3, 3, 2, 9, 1, "1009"}, FamilyCase{6, 1, 0, 0, 8, "True"},
                      FamilyCase{7, 2, 1, 1, 8, "False"}),
    [](const auto& info) { return std::string(kModeCases[info.param.mode].name); });

TEST_F(ComposerPeerTest, WrittenRegistersShowAtOnceAndAreReadBack) {
    Open(4); // RTU over TCP
    Fields(16, 30, 3, "0102 0304 0506");
    Generate();
    ui().btn_Modbus_Command->click();
    // Before any answer: the grid shows what the command writes.
    EXPECT_EQ(Cell(2, 0, 1), "40031");
    // 0102 is 1 * 256 + 2 = 258 and 0506 is 5 * 256 + 6 = 1286.
    EXPECT_EQ(Cell(2, 1, 1), "258");
    EXPECT_EQ(Cell(2, 1, 3), "1286");
    Finish();
    EXPECT_EQ(AnswerStatus(view.ToldNote()),
              (TStatusText{
                  "10H功能码写多个保持寄存器(Holding Register)(4xxxx)，写入40031开始的连续3个数据 ",
                  false}));

    // Reads one register more on each side of the three written. Rows 1 and 5 must still hold the
    // slave's own 1029 and 1033, which shows that the write hit addresses 30 to 32 and nothing
    // beside them.
    Fields(3, 29, 5);
    SendComposed();
    EXPECT_EQ(Cell(2, 1, 1), "1029");
    EXPECT_EQ(Cell(2, 1, 2), "258");
    EXPECT_EQ(Cell(2, 1, 4), "1286");
    EXPECT_EQ(Cell(2, 1, 5), "1033");
}

TEST_F(ComposerPeerTest, TypedDiagnosticsCommandIsSentAndAnswered) {
    Open(0);
    // Chosen so that the check after the answer can tell that the grid was left alone.
    ui().CB_Function->setCurrentIndex(2);
    // 08H, sub-function 0000 (return query data) with the data 1234.
    Send("00 07 00 00 00 06 01 08 00 00 12 34");
    ASSERT_TRUE(view.shown.empty()) << view.shown.front().text;
    Finish();
    ASSERT_GE(view.traffic.size(), 2U);
    EXPECT_EQ(view.traffic[0].pane, TPane::SendOut);
    // The typed transaction number 0007 goes out unchanged, and the answer carries it back.
    EXPECT_EQ(view.traffic[0].text, "000700000006010800001234");
    EXPECT_EQ(view.traffic[1].pane, TPane::RecInOut);
    EXPECT_EQ(view.traffic[1].text, "000700000006010800001234"); // the echo
    EXPECT_EQ(view.clearGrid, 0) << "answered, no timeout";
    EXPECT_EQ(ui().CB_Function->currentIndex(), 2) << "no grid prepared";

    // The same in RTU framing over the line, with its CRC typed.
    view.traffic.clear();
    const std::string rtu = FrameHex(WorkMode::ModbusRtu, "010800001234", 0);
    // The master lets go of the link before the old slave is replaced, so the end of that process
    // does not reach an open link.
    master->Close();
    Pump(20);
    peer = ModePeer();
    Open(4);
    // The temporary string lives until the end of the statement, so the pointer stays valid
    // throughout Send.
    Send(GroupHexPairs(rtu, " ").c_str());
    ASSERT_TRUE(view.shown.empty()) << view.shown.front().text;
    Finish();
    ASSERT_GE(view.traffic.size(), 2U);
    EXPECT_EQ(view.traffic[1].text, rtu);
}

} // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so this has to come first. A value
    // already set wins, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The peers beside this file's folder, when the runner did not say where they are.
    if (qEnvironmentVariableIsEmpty("ORVANE_PEERS_DIR")) {
        const std::string here = __FILE__;
        // Cuts the path before the last "/app/", so ".../tests/app/test_composer.cpp" gives
        // ".../tests". The path the compiler was given must contain that part.
        const std::string tests = here.substr(0, here.rfind("/app/"));
        qputenv("ORVANE_PEERS_DIR", QByteArray::fromStdString(tests + "/peers"));
    }
    // Widgets need the application object, so it is built before the first test and lives until
    // the last has ended.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
