// The main window's form: the controls the rest of the program finds by object name, with
// their captions, hints, items, limits and design values, and the window-level behaviour of
// TMainForm (page tabs, splitters, status bar, stay on top, life-cycle hooks).
//
// On the offscreen platform the tests run with several screens (a desktop, a 1024x768 laptop,
// 1920x1080 at 200 %, 1280x800 at 150 %, 3840x2160 at 200 %) described in a platform config
// file that main() writes; the primary screen is the desktop.
//
// Set ORVANE_WINDOW_PNG to a file name to have the bare window saved there as a picture, and
// ORVANE_DOCS_DIR to a folder to have the pictures of the README written there
// (window-dark.png, window-1024x768.png).
#include "app/main_window.h"
#include "app/offscreen_screens.h"
#include "ui_main_window.h"
#include "view/data_grids.h"
#include "view/elided_label.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using orvane::TElideLabel;
using orvane::TMainForm;

// Each test gets a fresh fixture, and SetUp builds a new form in it, so a mode or size changed in
// one test cannot reach the next. The form is constructed but not shown. Tests that look at real
// geometry, focus or native windows call show() and run the event loop themselves.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { form = std::make_unique<TMainForm>(); }

    // findChild searches the whole tree below the form and matches both the object name and the
    // class T. The result is therefore null for a wrong name as well as for a right name on
    // another class, and a null check on Find<QSpinBox> also proves the type. Asking for QWidget
    // leaves the class open.
    template <class T> T* Find(const char* name) const {
        return form->findChild<T*>(QString::fromUtf8(name));
    }

    std::unique_ptr<TMainForm> form;
};

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The items come back in index order, so one comparison with a list covers their number, their
// texts and their order.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

// tabText() answers for a page whether or not the tab bar is hidden, which is why this also serves
// tab widgets whose pages are changed without their tabs.
QStringList TabTitles(const QTabWidget* tabs) {
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) {
        titles << tabs->tabText(i);
    }
    return titles;
}

// Sends one left press and release straight to the widget, without any hit test, so a label is
// reached even when its page is not in front. The release carries NoButton in its button state
// because the left button is already up by then. sendEvent() delivers at once and does not take
// ownership, which is why both events can live on the stack.
void Click(QWidget* w) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

TEST_F(MainWindowTest, WindowCaptionAndClientArea) {
    EXPECT_EQ(form->windowTitle(), U("Modbus 通讯测试 4合1(主站)"));
    EXPECT_EQ(form->size(), QSize(962, 650));
    // The check is for membership in the family list, not equality, so further fallback families
    // may stand beside this one.
    EXPECT_TRUE(form->font().families().contains(U("Noto Sans CJK SC")));
    EXPECT_EQ(form->font().pixelSize(), 12);
}

// Buttons, check boxes, radio buttons and labels: class, caption and hint where one is given.
TEST_F(MainWindowTest, CaptionsAndHints) {
    struct Case {
        const char* name;
        const char* caption; // nullptr: not checked
        const char* hint;    // nullptr: not checked
    };
    const std::vector<Case> buttons = {
        {"Bt_ProtocolChang", "通讯参数变更", nullptr},
        {"Bt_Open", "建立连接", nullptr},
        {"Bt_Close", "断开连接", nullptr},
        {"btnSendComm", "读取数据", nullptr},
        {"btn_Modbus_Command", "发送 指令", nullptr},
        {"btn_CreatCommand", "生成指令", nullptr},
        {"btnWriteData", "全写", nullptr},
        {"btnWriteData2", "全写", nullptr},
        {"Rb_Top", nullptr, "置于顶层"},
        {"Rb_ManualRead", "手动", nullptr},
        {"Rb_AutoRead", "自动", nullptr},
        {"Rb_ManualCommand", "手动", nullptr},
        {"Rb_AutoCommand", "自动", nullptr},
        {"CB_OutNumFlag", "自动读取次数", nullptr},
        {"CB_OutCommandNumFlag", "自动发送次数", nullptr},
        {"CB_ShowTime", "接收、发送数据时间", nullptr},
        {"CB_DataLen", "数据长度", nullptr},
        {"CB_InOutAll", "合并显示收发数据", nullptr},
        {"CB_AutoSave", "自动保存收发日志", nullptr},
        {"CkbWriteFlag0", "自动写入", "修改后自动写入"},
        {"CkbWriteFlag2", "自动写入", "修改后自动写入"},
        {"CkbAutoChang", "双击取反", nullptr},
        {"ckb_CTS", "CTS", nullptr},
        {"CkB_DSR", "DSR", "DSR输出硬件流量控制"},
        {"ckb_CTS2", "CTS", nullptr},
        {"CkB_DSR2", "DSR", "DSR输出硬件流量控制"},
        {"cbModbusAddress", "Modbus地址", nullptr},
        {"cbID", "传输标志号", nullptr},
    };
    for (const Case& c : buttons) {
        SCOPED_TRACE(c.name);
        auto* b = Find<QAbstractButton>(c.name);
        // ASSERT leaves the test at once on a missing control, where EXPECT would run on into a
        // null pointer on the next lines. SCOPED_TRACE adds the control's name to any failure
        // message.
        ASSERT_NE(b, nullptr);
        if (c.caption != nullptr) {
            EXPECT_EQ(b->text(), U(c.caption));
        }
        if (c.hint != nullptr) {
            EXPECT_EQ(b->toolTip(), U(c.hint));
        }
    }
    const std::vector<Case> labels = {
        {"Lb_AutoReadInterval", "秒读取一次", nullptr},
        {"Lb_AutoCommandInterval", "秒读取一次", nullptr},
        {"LB_OutNum", "次", nullptr},
        {"LB_OutCommandNum", "次", nullptr},
        {"LblDot2", "小数点位数:", nullptr},
        {"LblDot3", "小数点位数:", nullptr},
        {"lb1", "远程参数 IP", nullptr},
        {"lb2", "端口", nullptr},
        {"lbUdp1", "远程参数 IP", nullptr},
        {"lbUdp2", "端口", nullptr},
        {"lbRI", "RI:", nullptr},
        {"LbWorkMode", "工作模式", nullptr},
        {"LbBanner", "Orvane 4 in 1 Utility Program", nullptr},
        {"Rp_Hex_convprocess", "正在转换数据...", nullptr},
        {"Lb_Hex_Command", "Modbus 指令", nullptr},
        {"LbTitle0", "Output Coil", "线圈寄存器 功能码：\n读取-01H、\n写入-05H、多数据写入-0FH"},
        {"LbTitle1", "Input Coil", "离散输入寄存器\n功能码：读取-02H"},
        {"LbTitle2", "Output Register", "保持寄存器\n读取-03H\n写入-06H、多数据写入-10H"},
        {"LbTitle3", "Input Register", "输入寄存器\n功能码：读取-04H"},
    };
    for (const Case& c : labels) {
        SCOPED_TRACE(c.name);
        auto* l = Find<QLabel>(c.name);
        ASSERT_NE(l, nullptr);
        // Unlike in the button loop, the caption is compared without a null check, so each row of
        // the label table must give one.
        EXPECT_EQ(l->text(), U(c.caption));
        if (c.hint != nullptr) {
            EXPECT_EQ(l->toolTip(), U(c.hint));
        }
    }
    // These labels must exist and be QLabels; their texts are not compared.
    for (const char* name :
         {"WebUrl", "LabAuthor", "LblAuthor1", "LblAuthor", "Lb_Mode", "Lb_Mode1", "RzLb_Addr"}) {
        EXPECT_NE(Find<QLabel>(name), nullptr) << name;
    }
}

// The composer's field panels: caption above, input, preview label below.
TEST_F(MainWindowTest, ComposerFieldPanels) {
    struct Case {
        const char* panel;
        const char* caption;
        const char* input;
        const char* preview;
    };
    const std::vector<Case> cases = {
        {"Rp_MBAP", "MBAP报文头", "Re_ID", "Lb_MBAP"},
        {"Rp_MAddr", "Modbus地址", "Re_Maddr", "Lb_MAddr"},
        {"Rp_CommFunc", "功能码", "CB_ComFun", "Lb_CommFun"},
        {"Rp_BeginAddr", "起始地址", "Re_BeginAddr", "Lb_BeginAddr"},
        {"Rp_CommLen", "长度", "RE_CommLen", "Lb_CommLen"},
        {"Rp_CommData", "数据(Hex格式)", "RE_CommData", "Lb_CommData"},
        {"Rp_CommCRC", "校验", "RE_CommCRC", "Lb_CommCRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        auto* panel = Find<QWidget>(c.panel);
        ASSERT_NE(panel, nullptr);
        QStringList captions;
        // The caption labels are looked up by text among all labels inside the panel, at any
        // depth, not by object name. The preview label's own text lands in the same list and does
        // no harm, since only the presence of the caption is asked for.
        for (const QLabel* l : panel->findChildren<QLabel*>()) {
            captions << l->text();
        }
        EXPECT_TRUE(captions.contains(U(c.caption))) << captions.join('|').toStdString();
        auto* input = Find<QWidget>(c.input);
        ASSERT_NE(input, nullptr);
        EXPECT_TRUE(panel->isAncestorOf(input));
        auto* preview = Find<QLabel>(c.preview);
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(panel->isAncestorOf(preview));
    }
    EXPECT_EQ(Find<QWidget>("Re_Maddr")->toolTip(), U("Modbus 地址"));
    EXPECT_EQ(Find<QLineEdit>("RE_CommData")->toolTip(), U("Modbus指令（HEX格式）"));
    EXPECT_FALSE(Find<QLineEdit>("RE_CommCRC")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("re_Hex_Command")->toolTip(), U("Modbus指令（HEX格式）"));
    // The form is not shown in this test, so isVisible() would be false for all its controls and
    // prove nothing. isHidden() tells the widget's own state, independent of its ancestors.
    EXPECT_TRUE(Find<QWidget>("Rp_Hex_convprocess")->isHidden());
}

TEST_F(MainWindowTest, ComboBoxItems) {
    struct Case {
        const char* name;
        QStringList items;
        int index;
    };
    const std::vector<Case> cases = {
        {"CB_Function",
         {U("Output Coil (Addr: 0xxxx)"), U("Input Relay (Addr: 1xxxx)"),
          U("Holding Register (Addr: 4xxxx)"), U("Input Register (Addr: 3xxxx)")},
         2},
        {"CB_ComFun", {"01H", "02H", "03H", "04H", "05H", "06H", "0FH", "10H"}, 0},
        {"CbB_TimeStyle",
         {U("毫秒数"), "YYYY-MM-DD HH:NN:SS:ZZZ ", "NN:SS:ZZZ", "HH:NN:SS:ZZZ ", "Y-M-D H:N:S:Z ",
          "H:N:S:Z ", "MM-DD HH:NN:SS:ZZZ ", "YYYY/MM/DD HH:NN:SS:ZZZ ", "MM/DD/YYYY H:N:S:Z "},
         2},
        {"CB_ByteSize", {"5", "6", "7", "8"}, 3},
        {"CB_Parity", {"None", "Odd", "Even", "Mark", "Space"}, 0},
        {"CB_StopBits", {"1", "1.5", "2"}, 0},
        {"CB_ByteSize2", {"5", "6", "7", "8"}, 3},
        {"CB_Parity2", {"None", "Odd", "Even", "Mark", "Space"}, 0},
        {"CB_StopBits2", {"1", "1.5", "2"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = Find<QComboBox>(c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isEditable());
        // The comparison is exact, trailing spaces included: in CbB_TimeStyle the item "NN:SS:ZZZ"
        // ends without a space while "HH:NN:SS:ZZZ " ends with one.
        EXPECT_EQ(Items(box), c.items);
        EXPECT_EQ(box->currentIndex(), c.index);
    }
    // Each item also carries a register-area digit as data, and this digit is not the item's
    // index: index 2, Holding Register, carries "4", and index 3, Input Register, carries "3".
    // Code that needs the area has to read the data, and reordering items means moving their data
    // along.
    auto* area = Find<QComboBox>("CB_Function");
    QStringList areaCodes;
    for (int i = 0; i < area->count(); ++i) {
        areaCodes << area->itemData(i).toString();
    }
    EXPECT_EQ(areaCodes, QStringList({"0", "1", "4", "3"}));
    // The captions are hexadecimal while the data are plain integers, so the two look different
    // from index 6 on: "0FH" carries 15 and "10H" carries 16. Below that, index and code differ by
    // one, as with index 0 for "01H", and after 06H the codes skip to 15.
    auto* function = Find<QComboBox>("CB_ComFun");
    QList<int> functionCodes;
    for (int i = 0; i < function->count(); ++i) {
        functionCodes << function->itemData(i).toInt();
    }
    EXPECT_EQ(functionCodes, QList<int>({1, 2, 3, 4, 5, 6, 15, 16}));
    EXPECT_EQ(Find<QComboBox>("CB_Function")->toolTip(),
              U("选择不同寄存器，功能码不同\n具体见各寄存器表头标题提示"));
    EXPECT_EQ(Find<QComboBox>("CB_ComFun")->toolTip(), U("选择功能码"));
}

// Reads the limits and the starting values from a new form, before anything was selected or typed.
// Both length fields depend on a combo box selection, so their upper limits hold for the initial
// choice: 120 for edtAddressLen and 1920 for RE_CommLen.
TEST_F(MainWindowTest, NumericEditLimitsAndDesignValues) {
    struct Case {
        const char* name;
        int min, max, value;
    };
    const std::vector<Case> cases = {
        {"edtModbusAddress", 1, 255, 1},
        {"edtID", 0, 65535, 0},
        {"edtBeginAddress", 0, 65534, 0},
        {"edtAddressLen", 1, 120, 10}, // the holding-register area is selected at design
        {"NE_OutNum", 1, 120, 100},
        {"NE_OutCommandNum", 1, 120, 100},
        {"Re_ID", 0, 65535, 0},
        {"Re_Maddr", 1, 255, 1},
        {"Re_BeginAddr", 0, 65534, 0},
        {"RE_CommLen", 1, 1920, 10}, // 01H is selected at design
        {"SeDot2", 0, 100, 1},
        {"SeDot3", 0, 100, 1},
        {"edt_RI", 1, 65535, 100},
        {"Edt_RI2", 1, 65535, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* spin = Find<QSpinBox>(c.name);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), c.min);
        EXPECT_EQ(spin->maximum(), c.max);
        EXPECT_EQ(spin->value(), c.value);
    }
    EXPECT_EQ(Find<QWidget>("edt_RI")->toolTip(), U("ReadIntervalTimeout(毫秒)"));
    // The interval is a line edit holding text, not a spin box, so it has no numeric limits to
    // compare and its value is checked as the string "0.5".
    auto* interval = Find<QLineEdit>("Re_AutoReadInterval");
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->text(), "0.5");
    // alignment() is a set of flags that may also hold a vertical part, so the horizontal flag is
    // masked out rather than compared with the whole value.
    EXPECT_TRUE(interval->alignment() & Qt::AlignHCenter);
    EXPECT_NE(Find<QLineEdit>("Re_AutoCommandInterval"), nullptr);
}

TEST_F(MainWindowTest, DesignStates) {
    struct Case {
        const char* name;
        bool checked;
    };
    for (const Case& c : std::vector<Case>{{"Rb_ManualRead", true},
                                           {"Rb_AutoRead", false},
                                           {"Rb_ManualCommand", true},
                                           {"Rb_AutoCommand", false},
                                           {"CB_OutNumFlag", false},
                                           {"CB_OutCommandNumFlag", false},
                                           {"CB_ShowTime", false},
                                           {"CB_DataLen", true},
                                           {"CB_InOutAll", false},
                                           {"CB_AutoSave", true},
                                           {"CkbWriteFlag0", true},
                                           {"CkbWriteFlag2", true},
                                           {"CkbAutoChang", true},
                                           {"cbModbusAddress", false},
                                           {"cbID", false}}) {
        EXPECT_EQ(Find<QAbstractButton>(c.name)->isChecked(), c.checked) << c.name;
    }
    // Choosing automatic reading must not switch the command mode: separate radio groups.
    Find<QRadioButton>("Rb_AutoRead")->setChecked(true);
    // Checking Rb_AutoRead must uncheck Rb_ManualRead, its partner in the same group, and leave
    // the command pair as it was. With all four buttons in a single exclusive group,
    // Rb_ManualCommand would have lost its check here.
    EXPECT_TRUE(Find<QRadioButton>("Rb_ManualCommand")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("Rb_ManualRead")->isChecked());

    EXPECT_TRUE(Find<QPushButton>("btnSendComm")->isDefault());
    // The form starts in the unconnected state: only opening is offered, and the page widget pcMod
    // is disabled as a whole.
    EXPECT_FALSE(Find<QWidget>("Bt_Close")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("Bt_Open")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("pcMod")->isEnabled());
    for (int a = 0; a < 4; ++a) {
        // The names run from LblBeginAddress0 to LblBeginAddress3, one for each grid page. The
        // byte array from toUtf8() is a temporary that lives to the end of the full expression,
        // long enough for the lookup; its pointer must not be kept in a variable beyond that.
        EXPECT_EQ(Find<QLabel>(QStringLiteral("LblBeginAddress%1").arg(a).toUtf8())->text(), "0");
        EXPECT_EQ(Find<QLabel>(QStringLiteral("LblAddressLen%1").arg(a).toUtf8())->text(), "0");
    }
}

TEST_F(MainWindowTest, PagesAndHiddenTabs) {
    auto* data = Find<QTabWidget>("PC_Data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(TabTitles(data),
              QStringList({U("数据区域"), U("功能码操作"), U("显示设置"), U("通讯参数")}));
    // Object names do not follow the page index: the page at index 3 is TabSheet5. Code that
    // switches pages by number relies on the order checked here.
    EXPECT_EQ(data->widget(3)->objectName(), "TabSheet5");
    EXPECT_FALSE(data->tabBar()->isHidden());
    EXPECT_EQ(data->cornerWidget(Qt::TopRightCorner), Find<QLabel>("Lb_Mode1"));

    auto* show = Find<QTabWidget>("PC_Show");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(TabTitles(show),
              QStringList({"Output Coil", "Input Coil", "Output Register", "Input Register"}));
    // PC_Show and pcMod have titles but no visible tabs, so the user cannot change their pages by
    // clicking a tab; the program has to set the current index.
    EXPECT_TRUE(show->tabBar()->isHidden());

    auto* mod = Find<QTabWidget>("pcMod");
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(TabTitles(mod), QStringList({"TCP", "UDP", "RTU", "ASCII"}));
    EXPECT_TRUE(mod->tabBar()->isHidden());

    // The controls of each page sit on their page.
    const std::vector<std::pair<const char*, std::vector<const char*>>> owners = {
        {"TabSheet1",
         {"CB_Function", "edtBeginAddress", "edtAddressLen", "edtModbusAddress", "cbModbusAddress",
          "cbID", "edtID", "RzLb_Addr", "Rp_SendComm", "btnSendComm", "LblAuthor1"}},
        {"TabSheet2",
         {"Rp_MBAP", "re_Hex_Command", "Rp_Modbus_Command", "btn_Modbus_Command", "LblAuthor"}},
        {"TabSheet3", {"CB_ShowTime", "CbB_TimeStyle", "CB_InOutAll", "CB_AutoSave", "CB_DataLen"}},
        {"TabSheet5", {"RzPanel15", "Lb_Mode", "pcMod"}},
        {"TabTCP",
         {"SplitterTCP", "RzPanel10", "RzPanel9", "LbBoundIP", "LbBoundPort", "LbIP", "LbPort"}},
        {"TabUDP",
         {"SplitterUDP", "RzPanel11", "RzPanel12", "LbUdpBoundIP", "LbUdpBoundPort", "LbUdpIP",
          "LbUdpPort"}},
        {"TabRTU",
         {"Lb_Comm", "LB_BaudRate", "CB_ByteSize", "CB_Parity", "CB_StopBits", "ckb_CTS", "CkB_DSR",
          "edt_RI"}},
        {"TabASCII",
         {"LB_Comm2", "LB_BaudRate2", "CB_ByteSize2", "CB_Parity2", "CB_StopBits2", "ckb_CTS2",
          "CkB_DSR2", "Edt_RI2"}},
        {"TabShow0",
         {"gridData0", "CkbWriteFlag0", "CkbAutoChang", "btnWriteData", "LblBeginAddress0",
          "LblAddressLen0"}},
        {"TabShow1", {"gridData1", "LblBeginAddress1", "LblAddressLen1"}},
        {"TabShow2",
         {"gridData2", "LblDot2", "SeDot2", "CkbWriteFlag2", "btnWriteData2", "LblBeginAddress2",
          "LblAddressLen2"}},
        {"TabShow3", {"gridData3", "LblDot3", "SeDot3", "LblBeginAddress3", "LblAddressLen3"}},
        {"RzPanel14", {"Bt_ProtocolChang", "Bt_Open", "Bt_Close"}},
        {"pn4", {"WebUrl", "LabAuthor", "Rb_Top"}},
    };
    // isAncestorOf() accepts any depth, so controls may be regrouped inside panels of a page
    // without touching this table, but moving one to another page fails. Both the page and the
    // control must exist, or the test stops with the missing name.
    for (const auto& [page, names] : owners) {
        auto* p = Find<QWidget>(page);
        ASSERT_NE(p, nullptr) << page;
        for (const char* n : names) {
            auto* w = Find<QWidget>(n);
            ASSERT_NE(w, nullptr) << n;
            EXPECT_TRUE(p->isAncestorOf(w)) << n << " not on " << page;
        }
    }
    // The read and command panels belong to different pages, so that each mode can hide
    // the other's panel.
    EXPECT_TRUE(Find<QWidget>("Rp_Modbus_Command")->isAncestorOf(Find<QWidget>("Rb_AutoCommand")));
    EXPECT_TRUE(Find<QWidget>("Rp_SendComm")->isAncestorOf(Find<QWidget>("NE_OutNum")));
    // The hidden range panels of the grid pages.
    for (int a = 0; a < 4; ++a) {
        EXPECT_TRUE(Find<QWidget>(QStringLiteral("PnRange%1").arg(a).toUtf8())->isHidden());
    }
}

TEST_F(MainWindowTest, GridsAndLogPanes) {
    struct Case {
        const char* name;
        int columns;
        const char* corner;
        const char* hint;
    };
    for (const Case& c : std::vector<Case>{{"gridData0", 12, "Output Coil", "双击修改状态"},
                                           {"gridData1", 12, "Input Relay", ""},
                                           {"gridData2", 10, "Holding Register", "双击修改数据"},
                                           {"gridData3", 10, "Input Register", ""}}) {
        SCOPED_TRACE(c.name);
        auto* g = Find<QTableWidget>(c.name);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->columnCount(), c.columns);
        // Column 0 holds the row captions' side of the grid, and its header item carries the name
        // of the register area.
        EXPECT_EQ(g->horizontalHeaderItem(0)->text(), U(c.corner));
        EXPECT_EQ(g->toolTip(), U(c.hint));
        // With no edit triggers the table never opens its own cell editor on a user's click or
        // key. The double click that the hints of gridData0 and gridData2 speak of therefore needs
        // separate handling.
        EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    auto* coils = Find<QTableWidget>("gridData0");
    // Columns 1 to 8 hold one bit each, highest first, so column c stands for bit 8 - c: column 1
    // is bit 7 and column 8 is bit 0. The check takes the two ends of that run and then column 11,
    // the last of the 12.
    EXPECT_EQ(coils->horizontalHeaderItem(1)->text(), "bits(.7)");
    EXPECT_EQ(coils->horizontalHeaderItem(8)->text(), "bits(.0)");
    EXPECT_EQ(coils->horizontalHeaderItem(11)->text(), "Bin(1 Byte)");
    auto* holding = Find<QTableWidget>("gridData2");
    EXPECT_EQ(holding->horizontalHeaderItem(1)->text(), U("Word(2)\n无符号整数"));
    EXPECT_EQ(holding->horizontalHeaderItem(3)->text(), "Bin(2Byte)");

    for (const auto& [box, pane, title] :
         std::vector<std::tuple<const char*, const char*, const char*>>{
             {"GB_SendOut", "RE_SendOut", "发送日志"},
             {"GB_RecInOut", "RE_RecInOut", "接收日志"}}) {
        auto* g = Find<QGroupBox>(box);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->title(), U(title));
        auto* t = Find<QPlainTextEdit>(pane);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(g->isAncestorOf(t));
        // A scroll bar that is always there keeps the text width constant. Together with wrapping
        // at the widget's width, the line breaks do not shift when the log grows past the pane's
        // height.
        EXPECT_EQ(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_FALSE(t->isReadOnly());
        EXPECT_EQ(t->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
}

// The grid controller finds its controls on this form by name and class.
TEST_F(MainWindowTest, CarriesTheControlsOfTheGridController) {
    const orvane::GridControls c = orvane::GridControls::FindIn(form.get());
    for (std::size_t a = 0; a < c.gridData.size(); ++a) {
        EXPECT_NE(c.gridData[a], nullptr) << a;
    }
    // The controls have different classes, so they are stored as const void pointers next to their
    // names; only whether each one was found matters here.
    const std::vector<std::pair<const char*, const void*>> found = {
        {"CB_Function", c.CB_Function},
        {"PC_Show", c.PC_Show},
        {"btnWriteData", c.btnWriteData},
        {"btnWriteData2", c.btnWriteData2},
        {"edtBeginAddress", c.edtBeginAddress},
        {"edtAddressLen", c.edtAddressLen},
        {"RzLb_Addr", c.RzLb_Addr},
        {"SeDot2", c.SeDot2},
        {"SeDot3", c.SeDot3},
        {"PC_Data", c.PC_Data},
        {"Lb_Mode1", c.Lb_Mode1},
        {"RzPanel9", c.RzPanel9},
        {"RzPanel12", c.RzPanel12},
    };
    for (const auto& [name, control] : found) {
        EXPECT_NE(control, nullptr) << name;
    }
    // The four labels of each panel are asserted rather than expected, because the parent checks
    // below dereference them.
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_NE(c.RzPanel9Labels[i], nullptr) << i;
        ASSERT_NE(c.RzPanel12Labels[i], nullptr) << i;
        // Placed by hand, so that they can be centred when the panel's height changes.
        EXPECT_EQ(c.RzPanel9Labels[i]->parentWidget(), c.RzPanel9);
        EXPECT_EQ(c.RzPanel12Labels[i]->parentWidget(), c.RzPanel12);
    }
    // A layout on either panel would place the labels again at each resize and undo positions set
    // by hand, so both panels must stay without one.
    EXPECT_EQ(c.RzPanel9->layout(), nullptr);
    EXPECT_EQ(c.RzPanel12->layout(), nullptr);
}

// The splitters are nested: the first pane of the outer one is the inner one with the two log
// boxes, and its second pane is PC_Show. The percentages here are the share of the first pane, so
// the outer figure is the room of both logs together and the inner one that of the send log.
TEST_F(MainWindowTest, SplittersKeepTheirProportions) {
    auto* outer = Find<QSplitter>("RzSplitter2");
    auto* logs = Find<QSplitter>("RzSplitter1");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(outer->widget(0), logs);
    EXPECT_EQ(outer->widget(1), Find<QWidget>("PC_Show"));
    EXPECT_EQ(logs->widget(0), Find<QWidget>("GB_SendOut"));
    EXPECT_EQ(logs->widget(1), Find<QWidget>("GB_RecInOut"));
    EXPECT_EQ(logs->handleWidth(), 7);

    form->show();
    QApplication::processEvents();
    // The sizes mean something only after the window was shown and laid out. Pane sizes are whole
    // pixels, so a percentage may come back one off, which the tolerance of 1 allows for.
    EXPECT_NEAR(TMainForm::SplitterPercent(outer), TMainForm::kLogsPercent, 1);
    EXPECT_NEAR(TMainForm::SplitterPercent(logs), TMainForm::kSendLogPercent, 1);

    // A drag may give the logs at most 60 % (the splitter reports each drag).
    TMainForm::SetSplitterPercent(outer, 80);
    // QSplitter reports splitterMoved for moves of the handle, not for sizes set by code, so the
    // signal is emitted by hand to stand for a drag. The form answers it by limiting the share: 80
    // is brought down to kLogsMaxPercent.
    emit outer->splitterMoved(outer->sizes().front(), 1);
    EXPECT_NEAR(TMainForm::SplitterPercent(outer), TMainForm::kLogsMaxPercent, 1);
    TMainForm::SetSplitterPercent(outer, 30);
    emit outer->splitterMoved(outer->sizes().front(), 1);
    // A share of 30 lies under the limit, so the same signal must leave it alone; the limit is a
    // ceiling and not a fixed position.
    EXPECT_NEAR(TMainForm::SplitterPercent(outer), 30, 1);

    // Merged logs give the send side nothing, and 50 % brings it back.
    TMainForm::SetSplitterPercent(logs, 0);
    EXPECT_EQ(logs->sizes().front(), 0);
    EXPECT_EQ(TMainForm::SplitterPercent(logs), 0);
    TMainForm::SetSplitterPercent(logs, 50);
    EXPECT_NEAR(TMainForm::SplitterPercent(logs), 50, 1);
    // Percentages above the range are clamped: asking for 150 gives the whole length to the first
    // pane, read back as 100.
    TMainForm::SetSplitterPercent(logs, 150);
    EXPECT_EQ(TMainForm::SplitterPercent(logs), 100);
}

TEST_F(MainWindowTest, StatusBarPanes) {
    auto* bar = Find<QStatusBar>("RzStatusBar1");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(form->statusBar(), bar);
    EXPECT_EQ(bar->height(), 19);
    EXPECT_TRUE(bar->font().families().contains(U("Noto Sans CJK SC")));
    struct Case {
        const char* name;
        QString text;
    };
    // RzStatusPane2 must start empty, while the version text is put together with ORVANE_VERSION,
    // so a new version number needs no change here.
    for (const Case& c :
         std::vector<Case>{{"RzStatusPane1", U("Modbus 未连接")},
                           {"RzStatusPane2", QString()},
                           {"RzVersionInfoStatus2", "Orvane"},
                           {"RzVersionInfoStatus1", U("正式版 Ver:") + ORVANE_VERSION}}) {
        auto* pane = Find<QLabel>(c.name);
        ASSERT_NE(pane, nullptr) << c.name;
        EXPECT_EQ(pane->text(), c.text) << c.name;
        EXPECT_TRUE(bar->isAncestorOf(pane)) << c.name;
    }
    form->show();
    QApplication::processEvents();
    // isVisible() is true only when the ancestors are shown too, so this check has to follow
    // show().
    for (const char* name : {"RzGlyphStatus1", "RzStatusPane1", "RzVersionInfoStatus1"}) {
        EXPECT_TRUE(Find<QWidget>(name)->isVisible()) << name;
    }
    // The glyph shown is kept as a readable state, which lets the test follow it from no link to
    // open link without comparing pictures. The pixmap check adds that the label really holds an
    // image.
    EXPECT_EQ(form->LinkGlyph(), TMainForm::kGlyphNoLink);
    EXPECT_FALSE(Find<QLabel>("RzGlyphStatus1")->pixmap().isNull());
    form->ShowLinkGlyph(TMainForm::kGlyphLinkOpen);
    EXPECT_EQ(form->LinkGlyph(), TMainForm::kGlyphLinkOpen);
}

TEST_F(MainWindowTest, StayOnTopTogglesAndKeepsThePlace) {
    form->show();
    QApplication::processEvents();
    const QRect place = form->geometry();
    auto* top = Find<QToolButton>("Rb_Top");
    ASSERT_NE(top, nullptr);
    // cacheKey() identifies a pixmap's contents, so a different key after the click means another
    // picture. pixmap(16) asks for the normal, unchecked image, so the button must have been given
    // another icon; a mere checked variant inside the same icon would not change the key.
    const qint64 normalIcon = top->icon().pixmap(16).cacheKey();

    top->click();
    EXPECT_TRUE(form->StayOnTop());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->geometry().size(), place.size());
    EXPECT_NE(top->icon().pixmap(16).cacheKey(), normalIcon);

    top->click();
    EXPECT_FALSE(form->StayOnTop());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->geometry().size(), place.size());
}

// Hiding is not closing, and the second show() must not report again: show, hide, show gives a
// single "show". close() then asks first and reports the closing afterwards, and returns true
// because nothing refused the question. Startup work tied to formShown thus runs once per form.
TEST_F(MainWindowTest, LifeCycleHooksInOrder) {
    QStringList seen;
    QObject::connect(form.get(), &TMainForm::formShown, [&] { seen << "show"; });
    QObject::connect(form.get(), &TMainForm::formCloseQuery, [&] { seen << "closeQuery"; });
    QObject::connect(form.get(), &TMainForm::formClosed, [&] { seen << "close"; });
    form->show();
    form->hide();
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(seen, QStringList({"show", "closeQuery", "close"}));
}

TEST_F(MainWindowTest, BannerAndSponsorLabelsReportClicks) {
    int about = 0;
    int web = 0;
    QObject::connect(form.get(), &TMainForm::labAuthorClicked, [&] { ++about; });
    QObject::connect(form.get(), &TMainForm::webUrlClicked, [&] { ++web; });
    form->show();
    QApplication::processEvents();
    for (const char* name : {"pn4", "LabAuthor", "LblAuthor1", "LblAuthor"}) {
        const int before = about;
        Click(Find<QWidget>(name));
        // LabAuthor lies on pn4, and a mouse event that a child does not accept travels on to its
        // parent. Expecting exactly one more therefore also catches a click counted twice, once
        // for the label and once for the banner below it.
        EXPECT_EQ(about, before + 1) << name;
    }
    Click(Find<QWidget>("WebUrl"));
    EXPECT_EQ(web, 1);
    // WebUrl lies on pn4 as well, yet its click must not reach the banner: the count stays at the
    // 4 from the loop above.
    EXPECT_EQ(about, 4);
}

// ---- Palettes, screens, texts that must not size the window, keys ----

QScreen* ScreenNamed(const char* name) {
    // Null means that the running platform has no screen of this name, as on a real desktop.
    // Callers must check for it and fall back to the primary screen.
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == QLatin1String(name)) {
            return s;
        }
    }
    return nullptr;
}

// Handling an event can post new ones, for example a layout request after a resize, so one pass
// may leave work waiting. Five passes let such chains run out, and the fixed number keeps the wait
// bounded.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

// Shows the window on a named screen of the offscreen configuration.
void ShowOn(TMainForm& form, QScreen* screen) {
    // The screen is chosen before show(), so the window starts with that screen's size and scale.
    // The position is given in the coordinates of the whole desktop, so the screen's own top left
    // corner has to be used; (0, 0) might lie on another screen.
    form.setScreen(screen);
    form.move(screen->availableGeometry().topLeft());
    form.show();
    Settle();
}

// Relative luminance as WCAG defines it: each channel is scaled to 0..1, its sRGB gamma is undone,
// and the three are weighted. The weights add up to 1, so black gives 0, white gives 1, and a grey
// gives the value of its single channel: 0x80 is 0.502 before and about 0.216 after the gamma
// step.
double Luminance(const QColor& c) {
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The lighter colour is swapped to the top, so the order of the arguments does not matter and the
// result is at least 1. White and black give 1.05 / 0.05 = 21, the largest ratio; equal colours
// give 1.
double Contrast(const QColor& a, const QColor& b) {
    double la = Luminance(a);
    double lb = Luminance(b);
    if (la < lb) {
        std::swap(la, lb);
    }
    return (la + 0.05) / (lb + 0.05);
}

// The colour a widget's text is painted on: that of the nearest widget that fills its
// background, the window at the latest.
QColor BackgroundOf(const QWidget* w) {
    // The walk starts at the widget itself and ends at its window at the latest, since a widget
    // without a parent is a window. The invalid colour after the loop is returned only for a null
    // widget.
    for (const QWidget* p = w; p != nullptr; p = p->parentWidget()) {
        if (p->autoFillBackground() || p->isWindow()) {
            return p->palette().color(p->backgroundRole());
        }
    }
    return {};
}

// The text grey 0xE6 on the window grey 0x2B has luminances of about 0.791 and 0.024, which makes
// a contrast of about 11.3 to 1. That leaves plenty of room above the 4.5 the palette test asks
// for, so a failure there points to a widget with colours of its own.
QPalette DarkPalette() {
    QPalette p;
    const QColor text(0xE6, 0xE6, 0xE6);
    p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6A, 0xB0, 0xFF));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, Qt::black);
    // This must come after the calls above: setColor() without a group writes the active, inactive
    // and disabled groups alike and would overwrite these greys. 0x80 on the window colour reaches
    // only about 3.6 to 1, which the palette test accepts because it skips disabled widgets.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    return p;
}

// Applies a palette to the application for one test and restores the previous one.
struct PaletteScope {
    // The old palette is copied in the initializer, before setPalette() replaces it. Restoring in
    // the destructor also covers a test that leaves early on a failed assertion.
    explicit PaletteScope(const QPalette& p) : saved(QApplication::palette()) {
        QApplication::setPalette(p);
    }
    ~PaletteScope() { QApplication::setPalette(saved); }
    QPalette saved;
};

// Every enabled text of every page, top and bottom, on a light and a dark palette: at least
// the contrast of ordinary text (4.5 : 1) against what it is painted on.
TEST(MainWindowPalette, EveryTextIsReadableOnLightAndDark) {
    struct Case {
        const char* name;
        QPalette palette;
    };
    const Case cases[] = {{"light", QApplication::style()->standardPalette()},
                          {"dark", DarkPalette()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scope is declared before the form, so the form is built under the new palette and
        // can derive colours from it, and it is destroyed before the old palette comes back.
        PaletteScope scope(c.palette);
        TMainForm form;
        form.show();
        Settle();
        Ui::TMainForm& u = form.ui();
        int checked = 0;
        for (int top = 0; top < u.PC_Data->count(); ++top) {
            for (int bottom = 0; bottom < u.PC_Show->count(); ++bottom) {
                // Only the current pages are visible, so all 4 x 4 combinations of top and bottom
                // pages are visited, and the event loop runs before visibility is read.
                u.PC_Data->setCurrentIndex(top);
                u.PC_Show->setCurrentIndex(bottom);
                Settle();
                QList<QWidget*> texts;
                for (QLabel* l : form.findChildren<QLabel*>()) {
                    if (!l->text().isEmpty()) {
                        texts << l;
                    }
                }
                // Among the buttons only check boxes and radio buttons are taken. Their captions
                // lie on the surface behind them, which BackgroundOf() can find, while a push
                // button's caption lies on a face that the style paints.
                for (QAbstractButton* b : form.findChildren<QAbstractButton*>()) {
                    if ((qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) &&
                        !b->text().isEmpty()) {
                        texts << b;
                    }
                }
                for (QWidget* w : texts) {
                    // A text on a page that is not in front is skipped now and checked when its
                    // page comes up.
                    if (!w->isVisible() || !w->isEnabled()) {
                        continue;
                    }
                    // foregroundRole() gives the palette role the widget really uses for its text,
                    // which need not be WindowText, so a widget with another role or a palette of
                    // its own is measured by its own colour.
                    const QColor fg = w->palette().color(w->foregroundRole());
                    const QColor bg = BackgroundOf(w);
                    EXPECT_GE(Contrast(fg, bg), 4.5)
                        << w->objectName().toStdString() << " " << fg.name().toStdString() << " on "
                        << bg.name().toStdString();
                    ++checked;
                }
            }
        }
        // Guards against a test that passes because it looked at nothing: over 16 page
        // combinations, more than 100 checks means at least six visible texts on average.
        EXPECT_GT(checked, 100);
        // The strip above the grid stands out from the window in both palettes.
        EXPECT_NE(BackgroundOf(u.LbTitle2), form.palette().color(QPalette::Window));
    }
}

// At start the window fits the screen's available area; where the designed size fits, it
// keeps it. The top panel's pages scroll sideways on narrow screens, so that the connection
// buttons stay in the window.
TEST(MainWindowScreens, OpensWithinTheAvailableArea) {
    struct Case {
        const char* screen;
        bool designedFits;
    };
    // designedFits follows from the logical size, which is the pixel size divided by the scale.
    // The designed 962 x 650 fits in 1024 x 768 and in 3840 x 2160 at 200 %, which is 1920 x 1080.
    // It does not fit in 1920 x 1080 at 200 %, which is 960 x 540, nor in 1280 x 800 at 150 %,
    // about 853 x 533.
    const Case cases[] = {
        {"laptop", true}, {"fhd200", false}, {"wxga150", false}, {"uhd200", true}};
    // The height the data page's fields have on a wide screen.
    int fieldsHeight = 0;
    {
        TMainForm wide;
        wide.show();
        wide.resize(1400, 700); // wider than any page, whatever the screen
        Settle();
        // A maximum of 0 means there is nothing to scroll, so the height read next is that of a
        // page without a scroll bar. Without this certainty the reference for the narrow screens
        // below could itself be too small.
        ASSERT_EQ(wide.ui().SbTab1->horizontalScrollBar()->maximum(), 0);
        fieldsHeight = wide.ui().SbTab1->viewport()->height();
    }
    // On another platform (xvfb-run with QT_SCALE_FACTOR, a desktop) the primary screen only.
    std::vector<std::pair<QScreen*, Case>> screens;
    for (const Case& c : cases) {
        if (QScreen* s = ScreenNamed(c.screen)) {
            screens.emplace_back(s, c);
        }
    }
    if (screens.empty()) {
        // The size of this screen is unknown, so designedFits is false, which here only leaves out
        // the check for the exact size. The other checks hold on any screen.
        screens.emplace_back(QGuiApplication::primaryScreen(), Case{"primary", false});
    }
    for (const auto& [screen, c] : screens) {
        SCOPED_TRACE(c.screen);
        TMainForm form;
        ShowOn(form, screen);
        const QRect available = screen->availableGeometry();
        // frameGeometry() includes the title bar and borders, so the whole window has to fit, not
        // just its client area.
        EXPECT_TRUE(available.contains(form.frameGeometry()))
            << form.frameGeometry().width() << "x" << form.frameGeometry().height() << " on "
            << available.width() << "x" << available.height();
        if (c.designedFits) {
            EXPECT_EQ(form.size(), QSize(TMainForm::kDesignedWidth, TMainForm::kDesignedHeight));
        }
        Ui::TMainForm& u = form.ui();
        // The casts give the initializer list a single element type, as the buttons may be of
        // different classes.
        for (QWidget* w :
             {static_cast<QWidget*>(u.Bt_Open), static_cast<QWidget*>(u.Bt_Close),
              static_cast<QWidget*>(u.Bt_ProtocolChang), static_cast<QWidget*>(u.btnWriteData2)}) {
            // mapTo() turns the button's corner into the form's coordinates, through all panels
            // between them. contains() then demands the whole rectangle, so a button cut off at
            // the edge fails too.
            const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
            EXPECT_TRUE(form.rect().contains(r)) << w->objectName().toStdString();
        }
        // The data page scrolls where it is wider than its room, and the panel grows by the
        // scroll bar so that nothing of the page is covered.
        QScrollBar* bar = u.SbTab1->horizontalScrollBar();
        // A positive maximum means the page is wider than its room. With a scroll bar 15 high, for
        // example, the panel must be 115 instead of 100, so the viewport keeps the height measured
        // on the wide window.
        if (bar->maximum() > 0) {
            EXPECT_EQ(u.Pn6->height(), 100 + bar->sizeHint().height());
            EXPECT_EQ(u.SbTab1->viewport()->height(), fieldsHeight);
        } else {
            EXPECT_EQ(u.Pn6->height(), 100);
        }
    }
}

// No text widens the window: the panes elide and show the whole text as their tooltip.
TEST(MainWindowTexts, LongestStatusTextsLeaveTheWidthAlone) {
    QScreen* screen = ScreenNamed("laptop");
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    TMainForm form;
    ShowOn(form, screen);
    form.showMaximized();
    Settle();
    Ui::TMainForm& u = form.ui();
    const int width = form.width();
    // A maximized window can keep its width while its minimum silently grows, which would show
    // only once it is restored or made smaller. Both widths are therefore noted before any text is
    // set and compared after each one.
    const int minimum = form.minimumSizeHint().width();
    // 400 digits make a text that has to be elided whatever the screen, so the elided branch below
    // runs at least once; for the shorter texts it depends on the room.
    const QString interval = QStringLiteral("'") + QString(400, QLatin1Char('9')) +
                             QStringLiteral("..5' is not a valid floating point value");
    struct Case {
        TElideLabel* pane;
        QString text;
    };
    const Case cases[] = {
        {u.RzStatusPane2, U("03H功能码读取保持寄存器(Holding Register)(4xxxx)，返回465535开始连续"
                            "120位数据")},
        {u.RzStatusPane2, U("Socket Error # 10061\nConnection refused.").replace('\n', ' ')},
        {u.RzStatusPane2, interval},
        {u.RzStatusPane1, U("[fe80::1234:5678:9abc:def0%enp0s31f6]:65535 连接成功！")},
        {u.Lb_Mode1, U("Modbus ASCII Over UDP_IP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        c.pane->setText(c.text);
        Settle();
        EXPECT_EQ(form.width(), width);
        EXPECT_EQ(form.minimumSizeHint().width(), minimum);
        // text() must go on returning the whole string while ShownText() is the shortened form
        // ending in U+2026, the ellipsis. Code that reads a pane's text back thus never receives a
        // cut version.
        EXPECT_EQ(c.pane->text(), c.text);
        if (c.pane->Elided()) {
            EXPECT_EQ(c.pane->toolTip(), c.text);
            EXPECT_TRUE(c.pane->ShownText().endsWith(QChar(0x2026)));
        } else {
            // A tooltip would only repeat what can be read in full, so it has to be empty whenever
            // the text fits.
            EXPECT_TRUE(c.pane->toolTip().isEmpty());
        }
    }
    EXPECT_TRUE(u.RzStatusPane2->Elided()) << "the interval text is longer than any screen";
    const QRect close(u.Bt_Close->mapTo(&form, QPoint(0, 0)), u.Bt_Close->size());
    EXPECT_TRUE(form.rect().contains(close));
    // A short text again: whole, and no tooltip left over.
    u.RzStatusPane2->setText(U("确认"));
    Settle();
    EXPECT_FALSE(u.RzStatusPane2->Elided());
    EXPECT_TRUE(u.RzStatusPane2->toolTip().isEmpty());
}

// Adds a visible, active window and a record of button presses to the base fixture. KeyIn() sends
// a key the way a user would, and pressed then holds the object names of the buttons that reported
// clicked, in order. The record grows over the whole test, so a test clears it between its cases.
class MainWindowKeys : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        form->show();
        form->activateWindow();
        // Keyboard focus exists only in an active window; before activation
        // QApplication::focusWidget() can be null and KeyIn() would have no target.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        Ui::TMainForm& u = form->ui();
        for (QAbstractButton* b :
             {static_cast<QAbstractButton*>(u.btnSendComm),
              static_cast<QAbstractButton*>(u.btn_Modbus_Command),
              static_cast<QAbstractButton*>(u.Bt_Open), static_cast<QAbstractButton*>(u.Bt_Close),
              static_cast<QAbstractButton*>(u.Bt_ProtocolChang)}) {
            // Listening to clicked rather than to any effect of the buttons keeps the tests
            // independent of a connection: no link has to be opened to see which button a key
            // chose.
            QObject::connect(b, &QAbstractButton::clicked,
                             [this, b] { pressed << b->objectName(); });
        }
    }
    // Gives `name` the focus on `page` and types `key` there.
    void KeyIn(int page, const char* name, int key, Qt::KeyboardModifiers mods) {
        // The page must come to the front first, since a widget on a covered page does not get the
        // keyboard focus.
        form->ui().PC_Data->setCurrentIndex(page);
        Settle();
        auto* w = Find<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        w->setFocus();
        Settle();
        // The key goes to the widget that holds the focus, which need not be w: a focus proxy
        // passes it on, and a disabled widget such as pcMod in a new form does not take it at all.
        // Shortcuts of the window must work from there too.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
        Settle();
    }
    QStringList pressed;
};

TEST_F(MainWindowKeys, EnterAndF5ReadOnTheDataPageAndSendOnTheComposerPage) {
    struct Case {
        int page;
        const char* focus;
        int key;
        Qt::KeyboardModifiers mods;
        const char* button; // nullptr: none
    };
    // Return on the main keyboard and Enter on the keypad are different keys in Qt, and the keypad
    // one arrives with KeypadModifier, so both appear here. On page 2 F5 still reads while plain
    // Return presses nothing, and Ctrl+Return and Ctrl+E act on the connection from whatever page
    // is in front.
    const Case cases[] = {
        {0, "edtBeginAddress", Qt::Key_Return, Qt::NoModifier, "btnSendComm"},
        {0, "edtAddressLen", Qt::Key_Enter, Qt::KeypadModifier, "btnSendComm"},
        {0, "CB_Function", Qt::Key_Return, Qt::NoModifier, "btnSendComm"},
        {0, "cbID", Qt::Key_Return, Qt::NoModifier, "btnSendComm"},
        {1, "re_Hex_Command", Qt::Key_Return, Qt::NoModifier, "btn_Modbus_Command"},
        {1, "Re_BeginAddr", Qt::Key_Enter, Qt::KeypadModifier, "btn_Modbus_Command"},
        {1, "RE_CommData", Qt::Key_F5, Qt::NoModifier, "btn_Modbus_Command"},
        {0, "edtModbusAddress", Qt::Key_F5, Qt::NoModifier, "btnSendComm"},
        {2, "CB_ShowTime", Qt::Key_F5, Qt::NoModifier, "btnSendComm"},
        {0, "edtID", Qt::Key_Return, Qt::ControlModifier, "Bt_Open"},
        {3, "pcMod", Qt::Key_E, Qt::ControlModifier, "Bt_ProtocolChang"},
        {2, "CB_DataLen", Qt::Key_Return, Qt::NoModifier, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(c.key));
        pressed.clear();
        KeyIn(c.page, c.focus, c.key, c.mods);
        // The whole list is compared, so a key that pressed the right button twice, or a second
        // button besides it, fails as well.
        EXPECT_EQ(pressed, c.button != nullptr ? QStringList{c.button} : QStringList{});
    }
    // A button the user could not press is not pressed by a key either.
    Ui::TMainForm& u = form->ui();
    pressed.clear();
    u.btnSendComm->setEnabled(false);
    KeyIn(0, "edtBeginAddress", Qt::Key_Return, Qt::NoModifier);
    u.btnSendComm->setEnabled(true);
    u.btnSendComm->hide(); // automatic reading hides it, and the command panel
    u.Rp_Modbus_Command->hide();
    // The button is hidden itself here. That differs from the F5 case on page 2 above, where it is
    // merely covered with its page and the key must still press it. A plain isVisible() test in
    // the key handling would mix up the two.
    KeyIn(0, "edtBeginAddress", Qt::Key_F5, Qt::NoModifier);
    KeyIn(1, "re_Hex_Command", Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(pressed.isEmpty()) << pressed.join(',').toStdString();
    u.btnSendComm->show();
    u.Rp_Modbus_Command->show();
    // With the link open, Ctrl+Return closes it.
    u.Bt_Open->setEnabled(false);
    // The states of an open link are set by hand. Ctrl+Return belongs to both connection buttons,
    // and the one that is enabled decides which is pressed.
    u.Bt_Close->setEnabled(true);
    KeyIn(0, "edtBeginAddress", Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pressed, QStringList{"Bt_Close"});
}

// F6 acts on the mode of the page in front: on page 0 it toggles reading, on page 1 sending of
// commands, and neither touches the other pair. Escape returns to manual, and the last step shows
// that it works from page 2 as well, for automatic reading that was started on page 0.
TEST_F(MainWindowKeys, F6SwitchesTheModeAndEscapeStopsIt) {
    Ui::TMainForm& u = form->ui();
    KeyIn(0, "edtBeginAddress", Qt::Key_F6, Qt::NoModifier);
    EXPECT_TRUE(u.Rb_AutoRead->isChecked());
    KeyIn(0, "edtBeginAddress", Qt::Key_F6, Qt::NoModifier);
    EXPECT_TRUE(u.Rb_ManualRead->isChecked());
    KeyIn(1, "re_Hex_Command", Qt::Key_F6, Qt::NoModifier);
    EXPECT_TRUE(u.Rb_AutoCommand->isChecked());
    EXPECT_TRUE(u.Rb_ManualRead->isChecked());
    KeyIn(1, "re_Hex_Command", Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(u.Rb_ManualCommand->isChecked());
    KeyIn(0, "edtAddressLen", Qt::Key_F6, Qt::NoModifier);
    KeyIn(2, "CB_ShowTime", Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(u.Rb_ManualRead->isChecked());
}

TEST_F(MainWindowKeys, TooltipsNameTheKeys) {
    Ui::TMainForm& u = form->ui();
    struct Case {
        QWidget* w;
        const char* key;
    };
    const Case cases[] = {{u.btnSendComm, "F5"},         {u.btn_Modbus_Command, "F5"},
                          {u.Rb_AutoRead, "F6"},         {u.Rb_ManualCommand, "Esc"},
                          {u.Bt_Open, "Ctrl+Return"},    {u.Bt_Close, "Ctrl+Return"},
                          {u.Bt_ProtocolChang, "Ctrl+E"}};
    for (const Case& c : cases) {
        // Only the key's name has to occur somewhere in the tooltip, so the wording around it is
        // free, but a changed shortcut must be changed in the text as well.
        EXPECT_TRUE(c.w->toolTip().contains(QLatin1String(c.key)))
            << c.w->objectName().toStdString() << ": " << c.w->toolTip().toStdString();
    }
}

// Tab walks every control of each page of the top panel, register-type combo included, then
// on through the connection buttons, the logs and the grid; Shift+Tab walks back. The log
// panes take the focus but no tab character, and nothing stops the walk.
TEST_F(MainWindowKeys, TabReachesEveryControlOfEachPageAndLeavesTheLogs) {
    Ui::TMainForm& u = form->ui();
    u.RE_SendOut->setPlainText(QStringLiteral("TX:(8Byte) 01 03 00 00 00 0A C5 CD"));
    u.RE_RecInOut->setPlainText(QStringLiteral("RX:(25Byte) 01 03 14"));
    // The reference is read back from the panes instead of reusing the literals, so any change
    // QPlainTextEdit makes on setting the text does not count as typing.
    const QString send = u.RE_SendOut->toPlainText();
    const QString receive = u.RE_RecInOut->toPlainText();
    // Every control the user could reach on a page: shown, enabled, taking focus by Tab.
    auto reachable = [](QWidget* page) {
        QList<QWidget*> out;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // An exclusive group of radio buttons is one stop: its checked button.
            if (auto* radio = qobject_cast<QRadioButton*>(w);
                radio != nullptr && radio->autoExclusive() && !radio->isChecked()) {
                continue;
            }
            // Left out are widgets that hand their focus to a proxy, scroll bars and scroll areas,
            // and the line edit inside a spin box, which Qt names qt_spinbox_lineedit. The spin
            // box itself stands for that line edit, matching what focused() returns.
            if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                w->focusProxy() == nullptr && qobject_cast<QScrollBar*>(w) == nullptr &&
                qobject_cast<QScrollArea*>(w) == nullptr &&
                w->objectName() != "qt_spinbox_lineedit") {
                out << w;
            }
        }
        return out;
    };
    // The focus widget as the user sees it: a spin box, not its line edit.
    auto focused = [] {
        QWidget* w = QApplication::focusWidget();
        // The cast yields null for a null parent, so a focus widget without a parent passes
        // through unchanged.
        if (w != nullptr && qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr) {
            w = w->parentWidget();
        }
        return w;
    };
    for (int page = 0; page < u.PC_Data->count(); ++page) {
        u.PC_Data->setCurrentIndex(page);
        Settle();
        QWidget* sheet = u.PC_Data->widget(page);
        const QList<QWidget*> controls = reachable(sheet);
        SCOPED_TRACE(sheet->objectName().toStdString());
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
            // The tab bar is the fixed mark of the walk: it starts here, and coming back here
            // means the whole window was passed once.
            u.PC_Data->tabBar()->setFocus(Qt::TabFocusReason);
            Settle();
            QList<QWidget*> seen;
            bool sendLog = false;
            bool receiveLog = false;
            bool round = false;
            // The bound ends a walk that circles without meeting the tab bar again; round then
            // stays false and the test fails instead of hanging.
            for (int i = 0; i < 200; ++i) {
                // Qt delivers Shift+Tab as its own key, Key_Backtab, together with the Shift
                // modifier, so the backward walk has to send both.
                QTest::keyClick(QApplication::focusWidget(), key,
                                key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* now = focused();
                ASSERT_NE(now, nullptr);
                sendLog = sendLog || now == u.RE_SendOut;
                receiveLog = receiveLog || now == u.RE_RecInOut;
                if (now == u.PC_Data->tabBar()) {
                    round = true;
                    break; // round the window once
                }
                // The same widget twice in a row means it kept the key for itself, as a text pane
                // does when Tab types a character.
                EXPECT_TRUE(seen.isEmpty() || seen.back() != now)
                    << "stuck in " << now->objectName().toStdString();
                seen << now;
            }
            EXPECT_TRUE(round);
            QStringList order;
            for (QWidget* w : seen) {
                order << w->objectName();
            }
            // Only the controls of the current page are required, but the walk passes through the
            // rest of the window as well. On a failure the order visited is printed, which shows
            // where the chain leaves out a control.
            for (QWidget* w : controls) {
                EXPECT_TRUE(seen.contains(w)) << "not reached: " << w->objectName().toStdString()
                                              << " in " << order.join(' ').toStdString();
            }
            EXPECT_TRUE(sendLog);
            EXPECT_TRUE(receiveLog);
        }
    }
    // After all walks, forward and back over each page, both logs must hold the text they had.
    // This catches a pane that inserted a tab and still let the focus go on.
    EXPECT_EQ(u.RE_SendOut->toPlainText(), send);
    EXPECT_EQ(u.RE_RecInOut->toPlainText(), receive);
    // Forward from the register area: the start address, the length and on.
    u.PC_Data->setCurrentIndex(0);
    Settle();
    u.CB_Function->setFocus(Qt::TabFocusReason);
    QTest::keyClick(u.CB_Function, Qt::Key_Tab);
    EXPECT_EQ(focused(), u.edtBeginAddress);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), u.edtAddressLen);
}

// Toggling the band does not hide and re-show the window.
TEST_F(MainWindowTest, StayOnTopWithoutBlinking) {
    form->show();
    Settle();
    // Counts the hide events the form receives. Returning false lets each event go on to the form,
    // so the filter only watches.
    struct Counter : QObject {
        int hides = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            hides += e->type() == QEvent::Hide ? 1 : 0;
            return false;
        }
    } counter;
    form->installEventFilter(&counter);
    // The native window exists only once the form was shown, so the handle is taken after that.
    // QWidget::setWindowFlags() hides a visible window, which is the blinking this test rules out:
    // the flag has to change on this same QWindow, with no hide event in between.
    QWindow* native = form->windowHandle();
    ASSERT_NE(native, nullptr);
    form->ui().Rb_Top->click();
    Settle();
    EXPECT_TRUE(native->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->windowHandle(), native) << "the same native window";
    form->ui().Rb_Top->click();
    Settle();
    EXPECT_FALSE(native->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(counter.hides, 0);
    // The counter is a local that dies at the end of the test, while the form, a member of the
    // fixture, lives on and still gets events when it is destroyed.
    form->removeEventFilter(&counter);
}

// An assistive tool's toggle checks the radio button the same as a click: the state is what
// the program listens to.
TEST_F(MainWindowTest, AccessibleToggleChecksTheRadioButton) {
    form->show();
    Settle();
    QRadioButton* automatic = form->ui().Rb_AutoRead;
    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(automatic);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    QSignalSpy toggled(automatic, &QRadioButton::toggled);
    // This is the action an assistive tool triggers, without any mouse or key event. Code
    // listening only to clicks might miss it, whereas toggled reports the change of state once,
    // whatever caused it.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_EQ(toggled.count(), 1);
}

TEST(MainWindowPicture, SavedWhenAsked) {
    const QString file = qEnvironmentVariable("ORVANE_WINDOW_PNG");
    if (file.isEmpty()) {
        GTEST_SKIP() << "ORVANE_WINDOW_PNG not set";
    }
    TMainForm form;
    form.show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    // The picture format follows from the suffix of the file name, so a name without a known
    // suffix makes save() return false and the test fail.
    ASSERT_TRUE(form.grab().save(file));
}

} // namespace

#if defined(__SANITIZE_THREAD__)
// Painting a tall window spreads the raster fills over Qt's own thread pool, whose locks live
// in the uninstrumented Qt libraries; ThreadSanitizer cannot see them and reports the pool's
// allocations as races. This test starts no thread of its own.
extern "C" const char* __tsan_default_suppressions() {
    // One suppression per line in the form kind:pattern. A race report is dropped when its stack
    // matches one of the two libraries, so races within the program's own code are still reported.
    // The function needs C linkage because the ThreadSanitizer runtime looks it up by this name.
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n";
}
#endif

int main(int argc, char** argv) {
    // The screens must be set up before QApplication is constructed, because the platform plugin
    // reads its configuration at that moment. Standing outside the inner block, this object also
    // outlives the application.
    const orvane::test::OffscreenScreens screens;
    int result = 0;
    {
        // QApplication takes its own options out of argc and argv first, and InitGoogleTest then
        // parses what is left. InitApplication has to run before the tests, as they construct the
        // form without any further setup.
        QApplication app(argc, argv);
        orvane::InitApplication(app);
        ::testing::InitGoogleTest(&argc, argv);
        // The result is kept in a variable of the outer scope so that the application is destroyed
        // at the closing brace, before the screens object goes and main returns.
        result = RUN_ALL_TESTS();
    }
    return result;
}
