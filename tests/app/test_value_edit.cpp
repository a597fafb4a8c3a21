// Value editing and writes on the main window: the edit dialog driven as the user drives it
// (modal, with its error boxes), the double-click handlers of the coil and holding-register
// grids, the write-all buttons, and end to end against a pymodbus slave with a read back.
#include "app/main_window.h"
#include "core/value_edit.h"
#include "master/master_fixture.h"
#include "ops/value_edit.h"
#include "view/data_change_form.h"
#include "view/data_grids.h"
#include "view/grid_master_source.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::Pump;
using test::WaitUntil;

// Passes the length explicitly, since a string_view need not end in a null byte. The bytes are
// read as UTF-8, which the Chinese texts compared below depend on.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// What the error box shows of a message ("\r" is the system's line break).
QString Shown(std::string_view message) {
    return Q(message).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A recording view that also keeps the grids up to date, as the window does.
struct GridView : test::RecordingView {
    // Null while the fixture is being built, because the grids need the master and the master
    // needs this view. The fixture fills it in once all three exist, and both overrides test it
    // for that reason.
    DataGrids* grids = nullptr;
    // Lets the base record the call first, then refills the grids, so a test can check the
    // recorded calls and the cell texts after the same response.
    void ResGrid(int count) override {
        RecordingView::ResGrid(count);
        if (grids != nullptr) {
            grids->ResGrid(count);
        }
    }
    // Selects the area before laying out its rows, the same order LoadHolding and LoadCoils use.
    // The rows are filled later, when ResGrid arrives with the response.
    void ReadPrepared(int area, int length, int beginAddr) override {
        if (grids != nullptr) {
            grids->SetSelectedArea(area);
            grids->ChangGridCell0(length, beginAddr);
        }
    }
};

// Queues the click for the next turn of the event loop, so the step returns to Poll before the
// dialog closes or opens its error box. A direct click would run the error box's own event loop
// inside the step. With the button as context object, the click is dropped if the button is
// destroyed first.
void ClickLater(QAbstractButton* b) {
    QTimer::singleShot(0, b, &QAbstractButton::click);
}

// Acts on the modal widgets as they appear: step k runs on the k-th new active modal widget
// (a dialog that becomes active again after its error box counts as new). A modal widget
// beyond the steps is closed and counted, so a test never hangs.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    // Polling starts with construction, so the script has to exist before the double-click: the
    // double-click does not return until the dialog closes, and the steps run from this timer
    // inside the dialog's event loop.
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(5);
    }
    // Turns true when the last step has been started, not when its checks have passed. A failed
    // ASSERT inside a step leaves only that step's lambda and is reported by the test framework
    // separately.
    bool Finished() const { return next_ == steps_.size(); }
    int Unexpected() const { return unexpected_; }

private:
    // Runs at most one step per appearance of a widget. With a dialog D and its error box B, the
    // active widget goes D, B, D; each change differs from last_, so three steps run although
    // there are only two widgets.
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || w == last_.data()) {
            return;
        }
        // Remembered before the step runs, because the widget stays active until the queued click
        // is handled and later ticks must not run another step on it.
        last_ = w;
        if (next_ < steps_.size()) {
            // The index moves on before the step is called, so a nested tick would already see the
            // following step.
            steps_[next_++](w);
        } else {
            ++unexpected_;
            QTimer::singleShot(0, w, &QWidget::close);
        }
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int unexpected_ = 0;
    // A QPointer goes null when its widget is destroyed, so a new dialog that happens to be
    // allocated at the old address still counts as new.
    QPointer<QWidget> last_;
    QTimer timer_;
};

// Uses EXPECT because ASSERT needs a function returning void. The caller gets null on a wrong
// widget and has to test for it.
TDataChangeForm* AsDialog(QWidget* w) {
    auto* d = qobject_cast<TDataChangeForm*>(w);
    EXPECT_NE(d, nullptr) << "expected the edit dialog";
    return d;
}

// Finds the child by object name at any depth and gives null if there is none. Callers use the
// result unchecked, so a renamed widget shows up as a crash here, not as a failed check.
QLineEdit* Edit(QWidget* d, const char* name) {
    return d->findChild<QLineEdit*>(QLatin1String(name));
}

QAbstractButton* Button(QWidget* d, const char* name) {
    return d->findChild<QAbstractButton*>(QLatin1String(name));
}

// Steps: the dialog shows `panel`, gets `text` in `edit` and OK.
ModalScript::Step TypeAndOk(TDataChangeForm::Panel panel, const char* edit, QString text) {
    // Captures by value, since the step runs long after this function has returned. `edit` is kept
    // as a bare pointer and so has to be a string literal or something that lives as long.
    return [=](QWidget* w) {
        TDataChangeForm* d = AsDialog(w);
        if (d == nullptr) {
            return;
        }
        // A non-fatal check: on the wrong panel the step still goes on to press OK, so the
        // double-click can return.
        EXPECT_EQ(d->VisiblePanel(), panel);
        Edit(d, edit)->setText(text);
        ClickLater(Button(d, "Button1"));
    };
}

ModalScript::Step PressCancel() {
    return [](QWidget* w) {
        if (TDataChangeForm* d = AsDialog(w)) {
            ClickLater(Button(d, "Button2"));
        }
    };
}

// The error box: the message and a single "Yes" button.
ModalScript::Step ExpectErrorBox(std::string_view message) {
    // Converted here to an owned QString, so the step does not hold on to the string_view.
    const QString shown = Shown(message);
    return [shown](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << "expected an error box";
        EXPECT_EQ(box->text(), shown);
        EXPECT_EQ(box->buttons().size(), 1);
        ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
        ClickLater(box->button(QMessageBox::Yes));
    };
}

// Fixture with real window widgets, master, grids and editor but a closed port. Requests can be
// checked as logged frames, and since no answer ever comes, whatever a test sees in the value
// tables was put there by the load helpers or by the edit itself.
class ValueEditTest : public ::testing::Test {
protected:
    ValueEditTest() {
        // Only now are all members built; from here on the view passes refreshes to the grids.
        view.grids = &grids;
        // RTU with the port closed: every request is framed and logged, nothing leaves.
        master.Config.WorkMode = 2;
        // This slave address is the leading 01 of each request body compared below.
        form.findChild<QSpinBox*>("edtModbusAddress")->setValue(1);
        form.findChild<QSpinBox*>("edtID")->setValue(0);
    }

    QCheckBox* Check(const char* name) { return form.findChild<QCheckBox*>(name); }
    QTableWidget* Grid(int area) { return grids.Grid(area); }

    // As after a read of the holding registers from number `start`.
    void LoadHolding(int start, const std::vector<int>& values) {
        // `start` is a register number counted from 1, while frames carry the address counted from
        // 0: number 1 goes out as address 0000.
        const int n = static_cast<int>(values.size());
        master.LblBeginAddress[kHoldingArea] = start;
        master.LblAddressLen[kHoldingArea] = n;
        // Without this, entries of an earlier load would survive where the new one leaves a gap.
        master.ReadValueList[kHoldingArea]->Clear();
        for (int i = 0; i < n; ++i) {
            // A negative value stands for a register that was not reported: it gets no table entry
            // at all, which is different from an entry of 0.
            if (values[static_cast<std::size_t>(i)] >= 0) {
                master.ReadValueList[kHoldingArea]->PutNum(
                    start + i, TVariant::FromInt(values[static_cast<std::size_t>(i)]));
            }
        }
        // Counted in registers here, but in bytes for coils in LoadCoils.
        master.RecLen = n;
        grids.SetSelectedArea(kHoldingArea);
        grids.ChangGridCell0(n, start);
        grids.ResGrid(n);
    }

    // As after a read of `states.size()` coils from number `start` (the response's bytes
    // carry whole bytes of coils).
    void LoadCoils(int start, const std::vector<bool>& states) {
        const int n = static_cast<int>(states.size());
        master.LblBeginAddress[kCoilArea] = start;
        master.LblAddressLen[kCoilArea] = n;
        master.ReadValueList[kCoilArea]->Clear();
        // Rounds up to whole bytes: 10 coils give (10 + 7) / 8 = 2 bytes, so 16 entries go into
        // the table.
        const int bytes = (n + 7) / 8;
        for (int i = 0; i < bytes * 8; ++i) {
            // The padding coils past the read are stored as False. The test on `i` comes first so
            // that `states` is not indexed beyond its end.
            const bool on = i < n && states[static_cast<std::size_t>(i)];
            master.ReadValueList[kCoilArea]->PutNum(start + i, TVariant::FromBool(on));
        }
        master.RecLen = bytes;
        master.CoilByteRatio = 1;
        grids.SetSelectedArea(kCoilArea);
        grids.ChangGridCell0(n, start);
        grids.ResGrid(bytes);
    }

    // A double-click on grid cell (col, row), rows counted with the header as row 0.
    void DoubleClick(int area, int col, int row) {
        // The signal takes the row first and counts it without the header, so (col 8, row 1) is
        // emitted as (0, 8). The handler runs inside the emit, so when this returns any dialog has
        // been closed and any frame logged.
        emit Grid(area)->cellDoubleClicked(row - 1, col);
    }

    int Frames() const { return view.CountTraffic(TPane::SendOut); }
    // Address and PDU of the last request (the RTU frame without its CRC).
    std::string LastBody() const {
        // Gives an empty string when nothing was sent, so a comparison fails instead of reading
        // past the log. The text is hex digits, so the two CRC bytes are the last four characters.
        if (view.traffic.empty()) {
            return {};
        }
        const std::string& f = view.traffic.back().text;
        return f.substr(0, f.size() - 4);
    }
    TVariant Holding(int n) const { return master.ReadValueList[kHoldingArea]->GetNum(n); }
    TVariant Coil(int n) const { return master.ReadValueList[kCoilArea]->GetNum(n); }

    // Declaration order is construction order: each of these members takes references to ones
    // above it, and destruction runs the other way round. Do not reorder them.
    TMainForm form;
    GridView view;
    TModbusMaster master{view};
    MasterGridSource<TModbusMaster> source{master};
    DataGrids grids{GridControls::FindIn(&form), source};
    TValueEditor editor{&form, master, grids};
};

// ---- Cells that open nothing --------------------------------------------------------------

TEST_F(ValueEditTest, EmptyInvalidHeaderAndAddressCellsDoNothing) {
    int dialogs = 0;
    // Replaces the modal run with a counter, so a cell that wrongly opened the dialog would be
    // counted and the test would not block.
    editor.RunDialog = [&](TDataChangeForm&) { ++dialogs; };
    // Register 3 was not reported (empty row); five registers leave the Float pair of row 5
    // cut off ("无效").
    LoadHolding(1, {10, 20, -1, 40, 50});
    // A Float takes two registers, so row 5 would need register 6, which lies beyond the read of
    // five.
    ASSERT_EQ(grids.CellText(kHoldingArea, 8, 5), Q(kInvalidCellText));
    ASSERT_TRUE(grids.CellText(kHoldingArea, 1, 3).isEmpty());
    DoubleClick(kHoldingArea, 1, 3); // empty
    DoubleClick(kHoldingArea, 8, 5); // 无效
    DoubleClick(kHoldingArea, 8, 2); // second row of a pair: empty
    DoubleClick(kHoldingArea, 0, 1); // address column
    // The header has no table row to emit a signal for, so the selection and the double-click
    // handler are called directly.
    grids.gridData2SelectCell(1, 0); // header row
    editor.gridData2DblClick();
    EXPECT_EQ(dialogs, 0);
    // A coil bit cell of the partial last row belongs to no coil of the read.
    LoadCoils(1, std::vector<bool>(10, true));
    // Bit columns run from the highest coil to the lowest: coil = start + (row - 1) * 8 + (8 -
    // column). Column 1 of row 2 is therefore coil 16, which has a padding entry in the table but
    // lies outside the read of 10.
    ASSERT_TRUE(grids.CellText(kCoilArea, 1, 2).isEmpty());
    // With this box checked, a double-click on a bit cell toggles the coil without opening the
    // dialog.
    Check("CkbAutoChang")->setChecked(true);
    DoubleClick(kCoilArea, 1, 2);
    DoubleClick(kCoilArea, 0, 1);
    DoubleClick(kCoilArea, 9, 1); // spacer
    grids.gridData0SelectCell(3, 0);
    editor.gridData0DblClick();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(Frames(), 0);
}

// ---- Coils --------------------------------------------------------------------------------

TEST_F(ValueEditTest, CoilToggleSends05HAndWaitsForTheEcho) {
    LoadCoils(1, {true, false, true, false, false, false, false, false, true, true});
    // The two boxes are independent: this one skips the dialog, the next decides between sending
    // at once and only storing the edit.
    Check("CkbAutoChang")->setChecked(true);
    Check("CkbWriteFlag0")->setChecked(true);
    ASSERT_EQ(grids.CellText(kCoilArea, 8, 1), "True"); // coil 1
    DoubleClick(kCoilArea, 8, 1);
    EXPECT_EQ(Frames(), 1);
    EXPECT_EQ(LastBody(), "010500000000"); // coil address 0 off
    // With 05H the table changes only when the echo arrives. The port is closed, so the coil keeps
    // its old value and gets no edit mark.
    EXPECT_EQ(Coil(1), TVariant::FromBool(true));
    EXPECT_FALSE(master.CoilEditMarks[0]);
    EXPECT_EQ(grids.CellText(kCoilArea, 8, 1), "True");
    // Coil 10 (row 2, column 7) shows True: switched off.
    DoubleClick(kCoilArea, 7, 2);
    EXPECT_EQ(LastBody(), "010500090000");
    // A False coil is switched on.
    DoubleClick(kCoilArea, 7, 1);
    // Column 7 of row 1 is coil 2, sent as address 1. FF00 is the Modbus value for on, 0000 for
    // off.
    EXPECT_EQ(LastBody(), "01050001FF00");
}

TEST_F(ValueEditTest, CoilsEditedLocallyAreMarkedAndWrittenAllAtOnce) {
    LoadCoils(1, {true, false, true, false, false, false, false, false, true, false});
    Check("CkbAutoChang")->setChecked(true);
    Check("CkbWriteFlag0")->setChecked(false);
    DoubleClick(kCoilArea, 8, 1); // coil 1 True -> False
    DoubleClick(kCoilArea, 7, 2); // coil 10 False -> True
    EXPECT_EQ(Frames(), 0);
    EXPECT_EQ(Coil(1), TVariant::FromBool(false));
    EXPECT_EQ(Coil(10), TVariant::FromBool(true));
    // Coil marks are indexed from 0, so coil 1 is entry 0 and coil 10 entry 9. The marks of
    // holding registers are indexed from 1.
    EXPECT_TRUE(master.CoilEditMarks[0]);
    EXPECT_TRUE(master.CoilEditMarks[9]);
    EXPECT_EQ(grids.CellText(kCoilArea, 8, 1), "False");
    EXPECT_TRUE(grids.LookOfCell(kCoilArea, 8, 1, "False").red);
    EXPECT_TRUE(grids.LookOfCell(kCoilArea, 7, 2, "True").red);

    // Set beforehand so that the check after the click proves the write cleared it.
    master.ReadOutTimeClear = true;
    auto* all = form.findChild<QPushButton*>("btnWriteData");
    // click() does nothing on a disabled button, so it is enabled by hand.
    all->setEnabled(true);
    all->click();
    EXPECT_FALSE(master.ReadOutTimeClear);
    ASSERT_EQ(Frames(), 1);
    // 10 coils from address 0, two data bytes: coils 1..8 (only coil 3 on) and coils 9, 10
    // in bits 0 and 1.
    EXPECT_EQ(LastBody(), "010F0000000A020403");
    // The marks go as soon as the request is sent; no answer has come, as the port is closed.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(master.CoilEditMarks[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_FALSE(grids.LookOfCell(kCoilArea, 8, 1, "False").red);
}

TEST_F(ValueEditTest, CoilStateFromTheTrueFalsePanel) {
    LoadCoils(1, std::vector<bool>(8, false));
    Check("CkbAutoChang")->setChecked(false);
    Check("CkbWriteFlag0")->setChecked(true);
    {
        // The script sits in its own block so that its timer is gone before the next one starts.
        // Two live scripts would both poll the same dialog, and the finished one would close it as
        // unexpected.
        ModalScript script({[](QWidget* w) {
            TDataChangeForm* d = AsDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->VisiblePanel(), TDataChangeForm::Panel::Bin);
            EXPECT_EQ(d->windowTitle(), "数据修改");
            EXPECT_EQ(d->findChild<QLabel*>("lblTitle")->text(), "Relay:");
            EXPECT_EQ(d->findChild<QLabel*>("lblAddr")->text(), "00003");
            EXPECT_TRUE(d->findChild<QRadioButton*>("rbFalse")->isChecked());
            d->findChild<QRadioButton*>("rbTrue")->setChecked(true);
            ClickLater(Button(d, "Button1"));
        }});
        DoubleClick(kCoilArea, 6, 1); // coil 3
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(LastBody(), "01050002FF00");
        EXPECT_TRUE(grids.CoilCell().NewFlag);
    }
    // Cancel writes nothing.
    ModalScript cancel({PressCancel()});
    DoubleClick(kCoilArea, 6, 1);
    EXPECT_TRUE(cancel.Finished());
    // Still the one frame from the first dialog.
    EXPECT_EQ(Frames(), 1);
}

TEST_F(ValueEditTest, PartialLastRowByteWritesOnlyTheCoilsOfTheRead) {
    // 19 coils from number 1: row 3 holds coils 17, 18, 19.
    LoadCoils(1, std::vector<bool>(19, false));
    Check("CkbWriteFlag0")->setChecked(true);
    ModalScript script({[](QWidget* w) {
        TDataChangeForm* d = AsDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->VisiblePanel(), TDataChangeForm::Panel::Hex);
        EXPECT_EQ(d->findChild<QLabel*>("lblTitle")->text(), "Output Coil:");
        // The label names the whole byte, highest coil first, even though the read ends at coil
        // 19.
        EXPECT_EQ(d->findChild<QLabel*>("lblAddr")->text(), "00024-00017");
        EXPECT_EQ(Edit(d, "edHex")->text(), "00");
        EXPECT_EQ(Edit(d, "edHex")->maxLength(), 2);
        // FF asks for eight coils on, but only 19 - 16 = 3 coils of this row belong to the read,
        // so the byte is cut down to 07.
        Edit(d, "edHex")->setText("FF");
        ClickLater(Button(d, "Button1"));
    }});
    DoubleClick(kCoilArea, 10, 3);
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(Frames(), 1);
    EXPECT_EQ(LastBody(), "010F0010000301"
                          "07"); // address 16, quantity 3, one byte 07H
    // Unlike 05H, a row write stores the new states when it is sent, without waiting for an
    // answer, and leaves no edit marks.
    for (int n = 17; n <= 19; ++n) {
        EXPECT_EQ(Coil(n), TVariant::FromBool(true)) << n;
        EXPECT_FALSE(master.CoilEditMarks[static_cast<std::size_t>(n - 1)]);
    }
    EXPECT_EQ(Coil(20), TVariant::FromBool(false)); // outside the read: untouched
}

TEST_F(ValueEditTest, RowBinaryEditedLocallyMarksTheRow) {
    LoadCoils(1, std::vector<bool>(16, false));
    Check("CkbWriteFlag0")->setChecked(false);
    ModalScript script({[](QWidget* w) {
        TDataChangeForm* d = AsDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->VisiblePanel(), TDataChangeForm::Panel::BBin);
        // The current value is shown in groups of four, while the entry below has no blank and is
        // accepted as well. The leftmost digit is the highest coil: 10000001 sets coils 16 and 9.
        EXPECT_EQ(Edit(d, "edBinInt")->text(), "0000 0000");
        Edit(d, "edBinInt")->setText("10000001");
        ClickLater(Button(d, "Button1"));
    }});
    DoubleClick(kCoilArea, 11, 2); // coils 9..16
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Frames(), 0);
    EXPECT_EQ(Coil(9), TVariant::FromBool(true));
    EXPECT_EQ(Coil(16), TVariant::FromBool(true));
    EXPECT_EQ(Coil(12), TVariant::FromBool(false));
    // The whole row is marked, including coils such as 12 whose state did not change.
    for (int off = 8; off < 16; ++off) {
        EXPECT_TRUE(master.CoilEditMarks[static_cast<std::size_t>(off)]) << off;
    }
    EXPECT_EQ(grids.CellText(kCoilArea, 10, 2), "0x81");
}

// ---- Holding registers, columns 1 to 3 ----------------------------------------------------

TEST_F(ValueEditTest, FixedColumnsWriteOneRegisterWith06H) {
    LoadHolding(1, {1000, 1001, 1002});
    Check("CkbWriteFlag2")->setChecked(true);
    // One script serves the three double-clicks further down; its steps are used up in the order
    // the dialogs open.
    ModalScript script({
        [](QWidget* w) {
            TDataChangeForm* d = AsDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->VisiblePanel(), TDataChangeForm::Panel::Dec);
            EXPECT_EQ(d->findChild<QLabel*>("lblTitle")->text(), "Output Register:");
            EXPECT_EQ(d->findChild<QLabel*>("lblAddr")->text(), "40001");
            EXPECT_EQ(Edit(d, "edWord")->text(), "1000");
            Edit(d, "edWord")->setText("1234");
            ClickLater(Button(d, "Button1"));
        },
        [](QWidget* w) {
            TDataChangeForm* d = AsDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->VisiblePanel(), TDataChangeForm::Panel::Hex);
            EXPECT_EQ(Edit(d, "edHex")->text(), "03E9");
            // Four digits for a register, against two for the byte of a coil row.
            EXPECT_EQ(Edit(d, "edHex")->maxLength(), 4);
            Edit(d, "edHex")->setText("abcd");
            ClickLater(Button(d, "Button1"));
        },
        [](QWidget* w) {
            TDataChangeForm* d = AsDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->VisiblePanel(), TDataChangeForm::Panel::BBin);
            // 1002 is 03EAH. The entry below ends in 1010, which is 000AH.
            EXPECT_EQ(Edit(d, "edBinInt")->text(), "0000 0011 1110 1010");
            Edit(d, "edBinInt")->setText("0000000000001010");
            ClickLater(Button(d, "Button1"));
        },
    });
    DoubleClick(kHoldingArea, 1, 1);
    // Function 06, address 0 for register 1, and 1234 as 04D2H.
    EXPECT_EQ(LastBody(), "0106000004D2");
    DoubleClick(kHoldingArea, 2, 2);
    EXPECT_EQ(LastBody(), "01060001ABCD");
    DoubleClick(kHoldingArea, 3, 3);
    EXPECT_EQ(LastBody(), "01060002000A");
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Frames(), 3);
    // The value table follows the echo.
    EXPECT_EQ(Holding(1), TVariant::FromInt(1000));
}

TEST_F(ValueEditTest, FixedColumnEditedLocallyIsMarkedThenWrittenAll) {
    LoadHolding(1, {1000, 1001, 1002});
    Check("CkbWriteFlag2")->setChecked(false);
    ModalScript script({TypeAndOk(TDataChangeForm::Panel::Dec, "edWord", "7")});
    DoubleClick(kHoldingArea, 1, 2);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Frames(), 0);
    EXPECT_EQ(Holding(2), TVariant::FromInt(7));
    // Indexed from 1, so register 2 is entry 2.
    EXPECT_TRUE(master.HoldingEditMarks[2]);
    EXPECT_EQ(grids.CellText(kHoldingArea, 1, 2), "7");
    EXPECT_TRUE(grids.LookOfCell(kHoldingArea, 1, 2, "7").red);

    auto* all = form.findChild<QPushButton*>("btnWriteData2");
    all->setEnabled(true);
    all->click();
    ASSERT_EQ(Frames(), 1);
    // All three registers go out, not just the marked one: address 0, quantity 3, 6 bytes, then
    // 03E8 (1000), 0007 and 03EA (1002).
    EXPECT_EQ(LastBody(), "0110000000030603E8000703EA");
    EXPECT_FALSE(master.HoldingEditMarks[2]);
}

TEST_F(ValueEditTest, DecimalAboveAWordIsRefusedAndTheDialogStaysOpen) {
    LoadHolding(1, {1000});
    // Three steps for two widgets: once the error box closes, the edit dialog is active again and
    // counts as new.
    ModalScript script({
        TypeAndOk(TDataChangeForm::Panel::Dec, "edWord", "65536"),
        ExpectErrorBox(kMsgWordRange),
        [](QWidget* w) {
            TDataChangeForm* d = AsDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(Edit(d, "edWord")->text(), "65536"); // the user's text is kept
            EXPECT_FALSE(d->ChangXg);
            // The refused entry leaves the dialog open, so the step has to cancel it or the
            // double-click would not return.
            ClickLater(Button(d, "Button2"));
        },
    });
    DoubleClick(kHoldingArea, 1, 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(script.Unexpected(), 0);
    EXPECT_EQ(Frames(), 0);
    EXPECT_EQ(Holding(1), TVariant::FromInt(1000));
}

TEST_F(ValueEditTest, UnparsableDecimalAndHexCloseSilently) {
    LoadHolding(1, {1000});
    // An error box after the first OK would take the second step and fail its dialog check; one
    // after the second OK would be counted as unexpected. Both entries therefore have to close the
    // dialog without a message.
    ModalScript script({TypeAndOk(TDataChangeForm::Panel::Dec, "edWord", ""),
                        TypeAndOk(TDataChangeForm::Panel::Hex, "edHex", "XYZ")});
    DoubleClick(kHoldingArea, 1, 1);
    DoubleClick(kHoldingArea, 2, 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(script.Unexpected(), 0);
    EXPECT_EQ(Frames(), 0);
}

TEST_F(ValueEditTest, BadBinaryIsRefused) {
    LoadHolding(1, {0});
    TDataChangeForm d;
    QString shown;
    // Records the message in place of a modal box, which would block here because no script is
    // running.
    d.ErrorBox = [&](const QString& m) { shown = m; };
    d.ShowPanel(TDataChangeForm::Panel::BBin);
    d.SetBinary("0000000000000000", 16);
    // The mask takes any digit; the key filter keeps to 0 and 1, but pasted text passes it.
    Edit(&d, "edBinInt")->setText("2");
    // Calls the OK handler directly; the dialog is never shown.
    d.Button1Click();
    EXPECT_EQ(shown, Q(kMsgBinWrong));
    EXPECT_FALSE(d.ChangXg);
}

// ---- Holding registers, format columns ----------------------------------------------------

TEST_F(ValueEditTest, FloatEntryWritesTwoRegistersWithOne10H) {
    LoadHolding(1, {0, 0, 0, 0});
    Check("CkbWriteFlag2")->setChecked(true);
    // Column 8 shows Float (AB CD) by default.
    ASSERT_EQ(grids.HoldingColTypes()[5].id, 13);
    ModalScript script({[](QWidget* w) {
        TDataChangeForm* d = AsDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->VisiblePanel(), TDataChangeForm::Panel::FlatInt);
        EXPECT_EQ(d->findChild<QLabel*>("lblFlatInt")->text(), "Float 单精度浮点(AB CD)");
        // The type id of the clicked column. The type array starts at column 3, so column 8 takes
        // entry 5 and column 4 takes entry 1.
        EXPECT_EQ(d->FlatIntIndex, 13);
        EXPECT_EQ(d->Addr, 3);
        EXPECT_EQ(d->StartAddr, 1);
        EXPECT_EQ(d->Len, 4);
        // 1.5 as a single is 3FC00000H. In AB CD order register 3 gets 3FC0 and register 4 gets
        // 0000, sent as address 2, quantity 2, 4 bytes.
        Edit(d, "edFlatInt")->setText("1.5");
        ClickLater(Button(d, "Button1"));
    }});
    DoubleClick(kHoldingArea, 8, 3);
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(Frames(), 1);
    EXPECT_EQ(LastBody(), "01100002000204"
                          "3FC00000");
    // Stored at once, before the slave answers.
    EXPECT_EQ(Holding(3), TVariant::FromInt(0x3FC0));
    EXPECT_EQ(Holding(4), TVariant::FromInt(0));
    // No marks, since the values have already been sent.
    EXPECT_FALSE(master.HoldingEditMarks[3]);
    EXPECT_FALSE(master.HoldingEditMarks[4]);
}

TEST_F(ValueEditTest, FormatEditWithoutAutoWriteStoresAndMarks) {
    LoadHolding(1, {0, 0, 0, 0, 0, 0});
    Check("CkbWriteFlag2")->setChecked(false);
    // Column 9: Double (AB CD EF GH), rows 1..4.
    ModalScript script({TypeAndOk(TDataChangeForm::Panel::FlatInt, "edFlatInt", "1")});
    DoubleClick(kHoldingArea, 9, 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Frames(), 0);
    // 1.0 as a double is 3FF0000000000000H, so the first register holds 3FF0 and the other three
    // stay 0.
    EXPECT_EQ(Holding(1), TVariant::FromInt(0x3FF0));
    // All four registers of the value are marked, even those whose content is the same as before.
    for (int row = 1; row <= 4; ++row) {
        EXPECT_TRUE(master.HoldingEditMarks[static_cast<std::size_t>(row)]) << row;
    }
    EXPECT_FALSE(master.HoldingEditMarks[5]);
    EXPECT_EQ(grids.CellText(kHoldingArea, 9, 1), "1.0");
}

TEST_F(ValueEditTest, FloatAboveTheLimitIsRefusedThenCancelWritesNothing) {
    LoadHolding(1, {0, 0});
    // 3.40282E38 is slightly below the largest single, about 3.4028235E38, and is still refused:
    // the dialog's limit is tighter than the type's own.
    ModalScript script({
        TypeAndOk(TDataChangeForm::Panel::FlatInt, "edFlatInt", "3.40282E38"),
        ExpectErrorBox(kMsgFloatRange),
        [](QWidget* w) {
            TDataChangeForm* d = AsDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(Edit(d, "edFlatInt")->text(), "3.40282E38");
            ClickLater(Button(d, "Button2"));
        },
    });
    DoubleClick(kHoldingArea, 8, 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(script.Unexpected(), 0);
    EXPECT_EQ(Frames(), 0);
    EXPECT_EQ(Holding(1), TVariant::FromInt(0));
    EXPECT_FALSE(master.HoldingEditMarks[1]);
}

TEST_F(ValueEditTest, RefusedEntryCorrectedInTheSameDialog) {
    LoadHolding(1, {0});
    // 40000 would fit an unsigned register but exceeds 32767, the top of the signed range.
    Check("CkbWriteFlag2")->setChecked(true);
    // Column 4: Signed (AB).
    ModalScript script({
        TypeAndOk(TDataChangeForm::Panel::FlatInt, "edFlatInt", "40000"),
        ExpectErrorBox(kMsgSmallIntRange),
        TypeAndOk(TDataChangeForm::Panel::FlatInt, "edFlatInt", "-2"),
    });
    DoubleClick(kHoldingArea, 4, 1);
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(Frames(), 1);
    // A format column uses 10H even for a single register, where columns 1 to 3 use 06H. -2
    // becomes FFFE.
    EXPECT_EQ(LastBody(), "01100000000102FFFE");
}

TEST_F(ValueEditTest, StringColumnTakesTheColumnsTextAndFillsWholeRegisters) {
    // "He", "ll", "o!" in registers 1..3 of a read of 4; column 4 shows characters.
    LoadHolding(1, {0x4865, 0x6C6C, 0x6F21, 0x2020});
    ColTypeArray types = grids.HoldingColTypes();
    // Entry 1 belongs to column 4; id 21 makes it show characters.
    types[1].id = 21;
    grids.SetColTypes(kHoldingArea, types);
    // Refills the cells so that column 4 is drawn with the new type before it is clicked.
    grids.ResGrid(master.RecLen);
    Check("CkbWriteFlag2")->setChecked(true);
    ModalScript script({[](QWidget* w) {
        TDataChangeForm* d = AsDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->findChild<QLabel*>("lblFlatInt")->text(), "字符(AB)");
        // From the selected row (2) to the end of the read.
        EXPECT_EQ(Edit(d, "edFlatInt")->text(), "llo!  ");
        // Five characters need a sixth byte to fill whole registers. A blank (20H) is added, and
        // the six bytes exactly fit registers 2 to 4.
        Edit(d, "edFlatInt")->setText("ABCDE");
        ClickLater(Button(d, "Button1"));
    }});
    DoubleClick(kHoldingArea, 4, 2);
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(Frames(), 1);
    // Five characters and a blank: three registers from number 2.
    EXPECT_EQ(LastBody(), "01100001000306"
                          "414243444520");
    EXPECT_EQ(grids.HoldingCell().NewFlatInt, "ABCDE ");
    // The last register holds "E" (45H) and the added blank (20H).
    EXPECT_EQ(Holding(4), TVariant::FromInt(0x4520));
}

TEST_F(ValueEditTest, StringInTheCodePageOfTheSystem) {
    // The auto-write box is left as the form sets it. This test needs it to start checked, because
    // otherwise the edit would only be stored and no frame would be logged.
    LoadHolding(1, {0x4142, 0x4142});
    ColTypeArray types = grids.HoldingColTypes();
    types[1].id = 21;
    grids.SetColTypes(kHoldingArea, types);
    grids.ResGrid(master.RecLen);
    // Each character takes two bytes in GB18030, so the text exactly fills the two registers of
    // the read. The byte count matters here, not the character count.
    ModalScript script({TypeAndOk(TDataChangeForm::Panel::FlatInt, "edFlatInt", "中文")});
    DoubleClick(kHoldingArea, 4, 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(LastBody(), "01100000000204"
                          "D6D0CEC4"); // GB18030
}

TEST_F(ValueEditTest, TooLongStringIsRefusedThenCancelWritesNothing) {
    LoadHolding(1, std::vector<int>(10, 0x4142));
    ColTypeArray types = grids.HoldingColTypes();
    types[1].id = 21;
    grids.SetColTypes(kHoldingArea, types);
    grids.ResGrid(master.RecLen);
    // Row 9: registers 9 and 10 are left, four bytes.
    ModalScript script({
        TypeAndOk(TDataChangeForm::Panel::FlatInt, "edFlatInt", "ABCDE"),
        ExpectErrorBox(kMsgStringTooLong),
        PressCancel(),
    });
    // "ABCDE" would need three registers where only two are left.
    DoubleClick(kHoldingArea, 4, 9);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(script.Unexpected(), 0);
    EXPECT_EQ(Frames(), 0);
    EXPECT_EQ(Holding(9), TVariant::FromInt(0x4142));
}

// ---- Write all: values the program does not know ------------------------------------------

TEST_F(ValueEditTest, WriteAllNeverSendsUnknownRegisters) {
    LoadHolding(1, {5, 6, -1, 8});
    // Marked by hand to show that a refused write keeps the marks.
    master.HoldingEditMarks[1] = true;
    auto* all = form.findChild<QPushButton*>("btnWriteData2");
    all->setEnabled(true);
    all->click();
    // One unknown register stops the whole request: it is neither split around the gap nor filled
    // up with 0.
    EXPECT_EQ(Frames(), 0);
    auto* pane = form.findChild<QLabel*>("RzStatusPane2");
    EXPECT_EQ(pane->text(), Q(TValueEditor::UnknownValueText("40003")));
    EXPECT_TRUE(pane->text().contains("40003"));
    EXPECT_TRUE(master.HoldingEditMarks[1]); // still not written
}

TEST_F(ValueEditTest, WriteAllNeverSendsUnknownCoils) {
    // 12 coils in the labels, but the table lost coils 9 onwards (a shorter response).
    LoadCoils(1, std::vector<bool>(12, true));
    // A reference to the master's own table, so the loss is made behind the labels: they still say
    // 12 coils while only 8 have values.
    THashTable& t = *master.ReadValueList[kCoilArea];
    t.Clear();
    for (int n = 1; n <= 8; ++n) {
        t.PutNum(n, TVariant::FromBool(true));
    }
    std::string status;
    // Takes the place of the status bar output, so that both the text and the error flag can be
    // checked.
    editor.StatusBarAdd = [&](const std::string& text, bool error) {
        status = text;
        EXPECT_TRUE(error);
    };
    auto* all = form.findChild<QPushButton*>("btnWriteData");
    all->setEnabled(true);
    all->click();
    EXPECT_EQ(Frames(), 0);
    // Names the first unknown coil, 9, although 10 to 12 are missing too.
    EXPECT_EQ(status, TValueEditor::UnknownValueText("00009"));
}

TEST_F(ValueEditTest, WriteAllFollowsTheSelectedArea) {
    // Each area has its own table and labels, so loading the coils afterwards leaves the registers
    // in place for the second write.
    LoadHolding(1, {1, 2});
    LoadCoils(1, std::vector<bool>(3, true));
    // Input registers are read-only in Modbus, so the click has to send nothing.
    grids.SetSelectedArea(kInputRegisterArea);
    editor.btnWriteDataClick();
    EXPECT_EQ(Frames(), 0);
    grids.SetSelectedArea(kHoldingArea);
    editor.btnWriteDataClick(); // "全写" of either page writes the area shown
    EXPECT_EQ(LastBody(), "011000000002040001"
                          "0002");
    grids.SetSelectedArea(kCoilArea);
    editor.btnWriteDataClick();
    EXPECT_EQ(LastBody(), "010F0000000301"
                          "07");
}

// ---- Character filters ----------------------------------------------------------------------

TEST(DataChangeForm, KeyFiltersDiscardRefusedCharacters) {
    // One typed text and what remains of it. `code` is the number format and counts only for
    // edFlatInt. With code 13, "-1.5e3E2x" keeps "-1.53E2": the small e and the x are dropped
    // while the capital E passes. With code 5 the minus sign is dropped, with code 1 it is kept.
    struct Case {
        const char* edit;
        int code;
        const char* typed;
        const char* kept;
    } cases[] = {
        {"edWord", 0, "12a-3", "123"},
        {"edFlatInt", 1, "-1a2.", "-12"},
        {"edFlatInt", 5, "-12.", "12"},
        {"edFlatInt", 13, "-1.5e3E2x", "-1.53E2"},
        {"edFlatInt", 21, "a-.中", "a-.中"},
        {"edFlatInt", 0, "1021", "101"},
        {"edHex", 0, "1f", "1F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        TDataChangeForm d;
        // The format has to be set before typing, because the key filter of this edit depends on
        // it.
        if (std::string(c.edit) == "edFlatInt") {
            d.SetFlatInt(c.code, QString());
        }
        QLineEdit* e = Edit(&d, c.edit);
        // Goes by code point, so a Chinese character arrives as one key press.
        for (const char32_t ch : QString::fromUtf8(c.typed).toUcs4()) {
            const QString text = QString::fromUcs4(&ch, 1);
            // Key code 0 leaves only the text for the filter to judge. sendEvent delivers at once
            // and needs neither focus nor a visible window.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QApplication::sendEvent(e, &press);
        }
        EXPECT_EQ(e->text(), QString::fromUtf8(c.kept));
    }
    // Backspace is always accepted.
    TDataChangeForm d;
    d.SetWord("12");
    QLineEdit* e = Edit(&d, "edWord");
    // Puts the cursor behind the last digit, so that Backspace removes the 2.
    e->setCursorPosition(2);
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b");
    QApplication::sendEvent(e, &back);
    EXPECT_EQ(e->text(), "1");
    // The binary panel of a coil row takes "0" and "1" only.
    d.SetBinary("", 8);
    QLineEdit* b = Edit(&d, "edBinInt");
    b->setCursorPosition(0);
    for (const char* t : {"1", "2", "0", "1"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, t);
        QApplication::sendEvent(b, &press);
    }
    // The blanks of the grouped display are taken out before comparing; the typed "2" is gone.
    EXPECT_EQ(QString(b->text()).remove(' '), "101");
}

TEST(DataChangeForm, ShapeAndDefaults) {
    TDataChangeForm d;
    EXPECT_FALSE(d.ChangXg);
    EXPECT_EQ(d.size(), QSize(296, 217));
    EXPECT_EQ(d.windowTitle(), "数据修改");
    EXPECT_EQ(Button(&d, "Button1")->text(), "OK");
    EXPECT_TRUE(qobject_cast<QPushButton*>(Button(&d, "Button1"))->isDefault());
    EXPECT_EQ(Button(&d, "Button2")->text(), "Cancel");
    EXPECT_EQ(d.findChild<QLabel*>("lblTitle")->text(), "Output Register:");
    EXPECT_EQ(d.findChild<QLabel*>("lbBinInt")->text(), "二进制 Bin");
    // 16 digits and the 3 blanks between the groups of four.
    EXPECT_EQ(Edit(&d, "edBinInt")->maxLength(), 19);
    // Exactly one panel at a time.
    d.ShowPanel(TDataChangeForm::Panel::FlatInt);
    int shown = 0;
    for (const char* p : {"plHex", "plDec", "plBin", "plFlatInt", "plBBin"}) {
        // The dialog is never shown, so isVisible() would be false for each panel; isHidden()
        // reflects what ShowPanel set.
        shown += d.findChild<QWidget*>(p)->isHidden() ? 0 : 1;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(d.findChild<QWidget*>("plFlatInt")->isHidden());
}

// ---- End to end ---------------------------------------------------------------------------

class ValueEditEndToEnd : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        view.grids = &grids;
        // The test parameter is a work mode. The matching case starts the slave and is handed the
        // master's configuration, so this has to come before Open().
        for (const test::ModeCase& c : test::kModeCases) {
            if (c.mode == GetParam()) {
                peer.Start(c, master.Config);
            }
        }
        form.findChild<QSpinBox*>("edtModbusAddress")->setValue(1);
        form.findChild<QSpinBox*>("edtID")->setValue(7);
        master.Open();
        // The link may come up only after Open() has returned, so the test waits for it.
        ASSERT_TRUE(WaitUntil([&] { return master.LinkOpen(); }));
        // The edits are typed by the dialog runner; the modal behaviour has its own tests.
        editor.RunDialog = [this](TDataChangeForm& d) {
            ASSERT_TRUE(fill);
            fill(d);
            d.Button1Click();
        };
    }
    // Closes the link while the slave is still running: `peer` is declared after `master` and so
    // is destroyed before it.
    void TearDown() override { master.Close(); }

    // Waits for the answer to the request just sent; answers whether it was not an error.
    bool Answered() {
        const bool done = WaitUntil([&] { return !master.Waiting(); }, 5000);
        // Waiting also ends after an error answer, so the reported outcome is checked as well. A
        // timeout after 5000 ms gives false.
        return done && view.ToldOutcome() == TRequestOutcome::Accepted;
    }
    // `begin` is an address from 0, while the tables use numbers from 1: Read(area, 0, 12) fills
    // numbers 1 to 12. The ASSERTs leave only this helper, not the calling test.
    void Read(int area, int begin, int len) {
        ASSERT_TRUE(master.ReadRequest(area, 1, 7, begin, len).Accepted);
        ASSERT_TRUE(Answered());
    }
    void Type(const char* edit, QString text) {
        // Stays in force until the next call, so each dialog edit has to set its own text first.
        fill = [=](TDataChangeForm& d) { Edit(&d, edit)->setText(text); };
    }
    int Holding(int n) const { return master.ReadValueList[kHoldingArea]->GetNum(n).ToInt(); }
    TVariant Coil(int n) const { return master.ReadValueList[kCoilArea]->GetNum(n); }

    TMainForm form;
    GridView view;
    TModbusMaster master{view};
    MasterGridSource<TModbusMaster> source{master};
    DataGrids grids{GridControls::FindIn(&form), source};
    TValueEditor editor{&form, master, grids};
    test::ModePeer peer;
    std::function<void(TDataChangeForm&)> fill;
};

TEST_P(ValueEditEndToEnd, EveryEditPathIsWrittenAndReadBack) {
    auto* write2 = form.findChild<QCheckBox*>("CkbWriteFlag2");
    auto* write0 = form.findChild<QCheckBox*>("CkbWriteFlag0");
    auto* autoChang = form.findChild<QCheckBox*>("CkbAutoChang");
    auto dbl = [&](int area, int col, int row) {
        emit grids.Grid(area)->cellDoubleClicked(row - 1, col);
    };

    // Holding registers 1..12 (1000 + address); column 4 shows characters.
    ColTypeArray types = grids.HoldingColTypes();
    // Set before the read, so the response is already drawn with characters in column 4.
    types[1].id = 21;
    grids.SetColTypes(kHoldingArea, types);
    Read(kHoldingArea, 0, 12);
    ASSERT_EQ(grids.CellText(kHoldingArea, 1, 1), "1000");
    write2->setChecked(true);

    // Each edit waits for its own answer before the next, so the outcome checked belongs to that
    // edit.
    Type("edWord", "4321"); // 06H from the decimal column
    dbl(kHoldingArea, 1, 1);
    EXPECT_TRUE(Answered());
    Type("edHex", "ABCD"); // 06H from the hex column
    dbl(kHoldingArea, 2, 2);
    EXPECT_TRUE(Answered());
    Type("edBinInt", "1000000000000001"); // 06H from the binary column
    dbl(kHoldingArea, 3, 3);
    EXPECT_TRUE(Answered());
    Type("edFlatInt", "1.5"); // Float (AB CD), 10H of two registers
    dbl(kHoldingArea, 8, 5);
    EXPECT_TRUE(Answered());
    // Padded to "Hi! ", which is 4869H and 2120H in registers 7 and 8.
    Type("edFlatInt", "Hi!"); // string, 10H of two registers
    dbl(kHoldingArea, 4, 7);
    EXPECT_TRUE(Answered());
    // -2 is FFFFFFFEH, so register 9 gets FFFF and register 10 gets FFFE.
    Type("edFlatInt", "-2"); // LongInt (AB CD), rows 9 and 10
    dbl(kHoldingArea, 7, 9);
    EXPECT_TRUE(Answered());
    // Kept locally, then written with everything else.
    write2->setChecked(false);
    Type("edWord", "7");
    dbl(kHoldingArea, 1, 12);
    EXPECT_EQ(Holding(12), 7);
    EXPECT_TRUE(master.HoldingEditMarks[12]);
    // Sends all 12 registers from the table, so this also depends on the table having followed the
    // earlier edits: if register 1 still held 1000 there, the write would undo the 4321 on the
    // slave.
    editor.btnWriteDataClick();
    EXPECT_TRUE(Answered());
    EXPECT_FALSE(master.HoldingEditMarks[12]);

    Read(kHoldingArea, 0, 12);
    EXPECT_EQ(Holding(1), 4321);
    EXPECT_EQ(Holding(2), 0xABCD);
    EXPECT_EQ(Holding(3), 0x8001);
    // Not edited, so it still has the slave's starting value, 1000 + address 3.
    EXPECT_EQ(Holding(4), 1003);
    EXPECT_EQ(Holding(5), 0x3FC0);
    EXPECT_EQ(Holding(6), 0);
    EXPECT_EQ(Holding(7), 0x4869);
    EXPECT_EQ(Holding(8), 0x2120);
    EXPECT_EQ(Holding(9), 0xFFFF);
    EXPECT_EQ(Holding(10), 0xFFFE);
    EXPECT_EQ(Holding(11), 1010);
    EXPECT_EQ(Holding(12), 7);
    EXPECT_EQ(grids.CellText(kHoldingArea, 8, 5), "1.5");
    EXPECT_EQ(grids.CellText(kHoldingArea, 7, 9), "-2");

    // Coils 1..19: on where the address is a multiple of 3 (numbers 1, 4, 7, ...).
    Read(kCoilArea, 0, 19);
    ASSERT_EQ(grids.CellText(kCoilArea, 8, 1), "True");
    autoChang->setChecked(true);
    write0->setChecked(true);
    dbl(kCoilArea, 8, 1); // coil 1 off with 05H
    EXPECT_TRUE(Answered());
    EXPECT_EQ(Coil(1), TVariant::FromBool(false)); // from the echo
    Type("edHex", "FF");                           // last row: coils 17..19 on with 0FH of 3 coils
    dbl(kCoilArea, 10, 3);
    EXPECT_TRUE(Answered());
    autoChang->setChecked(false);
    // The True/False panel has radio buttons and no edit field, so Type() does not serve here.
    fill = [](TDataChangeForm& d) { d.findChild<QRadioButton*>("rbTrue")->setChecked(true); };
    dbl(kCoilArea, 7, 1); // coil 2 on from the True/False panel
    EXPECT_TRUE(Answered());
    // Kept locally, then written with everything else.
    write0->setChecked(false);
    autoChang->setChecked(true);
    // Toggled directly, without the dialog, so the current `fill` is not used.
    dbl(kCoilArea, 1, 1); // coil 8 (address 7, off) on
    // The rightmost digit is the lowest coil, so 00001111 switches on 9 to 12.
    Type("edBinInt", "00001111");
    dbl(kCoilArea, 11, 2); // coils 9..16: 9..12 on, 13..16 off
    EXPECT_TRUE(master.CoilEditMarks[7]);
    EXPECT_TRUE(master.CoilEditMarks[15]);
    editor.btnWriteDataClick();
    EXPECT_TRUE(Answered());
    EXPECT_FALSE(master.CoilEditMarks[15]);

    // Reads five coils more than were written. Numbers 20 to 24 have to keep the starting pattern,
    // in which only 22 (address 21) is on; a write that spilled over the last byte would change
    // them.
    Read(kCoilArea, 0, 24);
    const bool expected[24] = {false, true, false, true,  false, false, true,  true,  // 1..8
                               true,  true, true,  true,  false, false, false, false, // 9..16
                               true,  true, true,  false, false, true,  false, false};
    for (int n = 1; n <= 24; ++n) {
        EXPECT_EQ(Coil(n), TVariant::FromBool(expected[n - 1])) << "coil " << n;
    }
}

// The values are work modes, TCP and RTU; the function below turns them into the test name
// suffixes.
INSTANTIATE_TEST_SUITE_P(Modes, ValueEditEndToEnd, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("ModbusTcp")
                                                    : std::string("ModbusRtu");
                         });

} // namespace
} // namespace orvane

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller has chosen one. It has to be set before
    // QApplication is built, since the platform plugin is loaded there.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    // The pymodbus peer sits beside this file's directory when the runner does not say.
    if (qEnvironmentVariableIsEmpty("ORVANE_PEERS_DIR")) {
        // Two steps up from this source file: tests/app/test_value_edit.cpp leads to tests/peers.
        qputenv(
            "ORVANE_PEERS_DIR",
            QByteArray::fromStdString(
                (std::filesystem::path(__FILE__).parent_path().parent_path() / "peers").string()));
    }
    // Has to exist before a test creates its first widget, and it outlives the whole run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
