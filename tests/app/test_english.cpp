// The English user interface: every widget of the window (all pages), the settings dialog in
// every work mode, the about box, the value edit dialog in every format, the message boxes the
// program shows, and the status and log notices of a read, a timeout, an exception, a write,
// a lost link and a failed connect against a real pymodbus slave, walked with the English
// translation installed. Any text left with a Chinese character fails, but for the few that
// stay Chinese on purpose (kIntended). Qt's own texts (a line edit's context menu) follow the
// language as well.
#include "app/about_form.h"
#include "app/diag_controller.h"
#include "app/history_controller.h"
#include "app/outcome_text.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "app/offscreen_screens.h"
#include "app/select_protocol.h"
#include "app/translation_loader.h"
#include "core/composer.h"
#include "core/formats.h"
#include "core/response.h"
#include "core/value_edit.h"
#include "log/time_format.h"
#include "master/master_fixture.h"
#include "transport/loopback_peer.h"
#include "ui_about_form.h"
#include "ui_main_window.h"
#include "ui_select_protocol.h"
#include "view/core_text.h"
#include "view/data_change_form.h"
#include "view/data_grids.h"
#include "view/elided_label.h"
#include "view/scanner_dialog.h"
#include "view/statistics_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace {

// Texts that stay as they are in English: the language combo offers each language under its
// own name.
const std::set<std::pair<QString, QString>> kIntended = {
    {QStringLiteral("CbB_Language"), QStringLiteral("中文")},
};

// Works on UTF-16 units, so it finds characters of the basic plane only; a character beyond it
// arrives as two surrogates, which are in none of the ranges. Punctuation and full-width forms
// count as well: "failed！" with U+FF01 is reported although it holds no ideograph.
bool HasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x4DBF) ||
            (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
            (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// Every text a person can see on a widget tree, as "object: what = text" for the texts
// still in Chinese.
class Walker {
public:
    // findChildren goes down the whole tree but leaves out the root, so the root is visited by
    // itself. Hidden widgets are included, which is why the pages of a tab or stack need not be in
    // front to be checked. Findings add up over several calls.
    void Walk(QWidget* root) {
        Widget(root);
        for (QWidget* w : root->findChildren<QWidget*>()) {
            Widget(w);
        }
    }
    // The filter all checks go through: a text without Chinese costs nothing further, so callers
    // may pass empty strings and the empty result of a missing model role without asking first.
    void Text(const QObject* owner, const char* what, const QString& text) {
        if (!HasChinese(text)) {
            return;
        }
        // An intended text may also show in its widget's parts (a combo box's list).
        for (const QObject* o = owner; o != nullptr; o = o->parent()) {
            // Both the object name and the whole text must match. The list view inside
            // CbB_Language reports "中文" under its own name, and the climb through its parents
            // reaches the combo and lets it pass; the same word under another widget is still a
            // finding.
            if (kIntended.count({o->objectName(), text}) != 0) {
                return;
            }
        }
        // Widgets that Qt creates for itself often have no object name; the class name then at
        // least tells what kind of widget to look for.
        const QString name =
            owner->objectName().isEmpty() ? owner->metaObject()->className() : owner->objectName();
        left_.push_back(name.toStdString() + ": " + what + " = " + text.toStdString());
    }
    // What was left in Chinese, one line each.
    std::string Left() const {
        std::string out;
        for (const std::string& l : left_) {
            out += l + "\n";
        }
        return out;
    }
    bool Clean() const { return left_.empty(); }

private:
    // Descends into submenus from depths 0 to 3, so the recursion ends even if a menu should lead
    // back to itself. An action without a tool tip of its own answers with its text, so one
    // untranslated action can give two lines.
    void Actions(const QObject* owner, const QList<QAction*>& actions, int depth = 0) {
        for (QAction* a : actions) {
            Text(owner, "action", a->text());
            Text(owner, "action tip", a->toolTip());
            Text(owner, "action status tip", a->statusTip());
            if (a->menu() != nullptr && depth < 4) {
                Text(a->menu(), "menu title", a->menu()->title());
                Actions(a->menu(), a->menu()->actions(), depth + 1);
            }
        }
    }
    // Reads the model rather than the painted view, so cells scrolled out of sight and hidden
    // columns are covered. Only top-level rows are visited, which is enough for tables and lists;
    // children of a tree item would not be.
    void Model(const QObject* owner, const QAbstractItemModel* m) {
        if (m == nullptr) {
            return;
        }
        for (int c = 0; c < m->columnCount(); ++c) {
            Text(owner, "column header", m->headerData(c, Qt::Horizontal).toString());
            Text(owner, "column header tip",
                 m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString());
        }
        for (int r = 0; r < m->rowCount(); ++r) {
            Text(owner, "row header", m->headerData(r, Qt::Vertical).toString());
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                Text(owner, "cell", m->data(i).toString());
                Text(owner, "cell tip", m->data(i, Qt::ToolTipRole).toString());
            }
        }
    }
    // The casts are separate ifs, not an else chain, because one widget can match several of them:
    // a QSpinBox is also a QAbstractSpinBox, and a QMenu brings its entries through actions() and
    // its title through its own branch.
    void Widget(QWidget* w) {
        // A child widget may carry a window title that nobody sees, so the title counts for
        // top-level windows only.
        if (w->isWindow()) {
            Text(w, "window title", w->windowTitle());
        }
        Text(w, "tool tip", w->toolTip());
        Text(w, "status tip", w->statusTip());
        Text(w, "what's this", w->whatsThis());
        Text(w, "accessible name", w->accessibleName());
        Text(w, "accessible description", w->accessibleDescription());
        Actions(w, w->actions());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            Text(w, "text", b->text());
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            Text(w, "text", l->text());
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            Text(w, "text", e->text());
            Text(w, "placeholder", e->placeholderText());
        }
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            Text(w, "text", s->text());
            Text(w, "special value", s->specialValueText());
        }
        if (auto* s = qobject_cast<QSpinBox*>(w)) {
            Text(w, "prefix", s->prefix());
            Text(w, "suffix", s->suffix());
        }
        // The items are checked one by one because only the chosen one shows while the list is
        // closed. The current text is asked for too, since in an editable combo it can be
        // something typed that is not among the items.
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i) {
                Text(w, "item", c->itemText(i));
                Text(w, "item tip", c->itemData(i, Qt::ToolTipRole).toString());
            }
            Text(w, "current text", c->currentText());
        }
        if (auto* t = qobject_cast<QTextEdit*>(w)) {
            Text(w, "text", t->toPlainText());
        }
        // QPlainTextEdit does not derive from QTextEdit, so the branch above does not cover it.
        if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
            Text(w, "text", t->toPlainText());
        }
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                Text(w, "tab", t->tabText(i));
                Text(w, "tab tip", t->tabToolTip(i));
            }
        }
        if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                Text(w, "tab", t->tabText(i));
                Text(w, "tab tip", t->tabToolTip(i));
            }
        }
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            Text(w, "title", g->title());
        }
        if (auto* m = qobject_cast<QMenu*>(w)) {
            Text(w, "menu title", m->title());
        }
        // Also reached by header views, which are item views on their table's model; a header left
        // in Chinese can therefore be listed more than once.
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            Model(w, v->model());
        }
    }

    // In the order found, repeats kept. Empty means that the walk found nothing.
    std::vector<std::string> left_;
};

// ORVANE_ENGLISH_PNG=<folder>: a picture of a window, to look at its layout in English.
void Picture(QWidget* w, const QString& name) {
    // Without the variable this does nothing, so ordinary runs write no files. The picture's
    // format follows from the .png ending of the name.
    if (!qEnvironmentVariableIsEmpty("ORVANE_ENGLISH_PNG")) {
        w->grab().save(qEnvironmentVariable("ORVANE_ENGLISH_PNG") + QLatin1Char('/') + name +
                       QStringLiteral(".png"));
    }
}

// Takes a new Walker for each call, so a finding is charged to the state it was seen in. The check
// is not fatal: the test goes on, and one run lists the leftovers of all its steps.
void ExpectEnglish(QWidget* root) {
    Walker walker;
    walker.Walk(root);
    EXPECT_TRUE(walker.Clean()) << "left in Chinese:\n" << walker.Left();
}

// Walks each modal window that becomes active (a message box, or the dialog it stands on) and
// closes it again; keeps the text of each message box.
class ModalWalker : public QObject {
public:
    // Must exist before the box is opened. A modal box holds its caller in a nested event loop,
    // but timers still fire there, so Poll gets its turn while the test's own call is blocked.
    ModalWalker() {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(5);
    }
    std::string Left() const { return walker_.Left(); }
    QStringList Texts() const { return texts_; }

private:
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        // The close asked for below happens later, and the timer may fire again before it; last_
        // keeps the same window from being walked twice. As a QPointer it turns null when the
        // window is destroyed, so a new window at the same address is not taken for the old one.
        if (w == nullptr || w == last_.data()) {
            return;
        }
        last_ = w;
        walker_.Walk(w);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            texts_ << box->text();
        }
        // Closing is put off until Poll has returned, so the window is not closed in the middle of
        // its own walk. With w as the context object the call is dropped if the window is
        // destroyed first. The close ends the box's nested loop and lets the blocked test go on.
        QTimer::singleShot(0, w, &QWidget::close);
    }
    Walker walker_;
    QStringList texts_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

class English : public ::testing::Test {
public: // the steps of a table reach the window through the fixture
    // Starts the program afresh on the given settings text and may be called several times in one
    // test. It does not close an earlier window the way a user would, so a test that needs what
    // closing writes must call close() itself first.
    void Build(const std::string& ini) {
        // A failed ASSERT in a helper leaves the helper only, not the test that called it.
        ASSERT_TRUE(dir.isValid());
        exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
        // The stream is a temporary, closed at the end of this statement, so the settings are on
        // disk before the controller is built. The name is the program path with ".ini" added:
        // orvane.ini in the temporary folder.
        std::ofstream(exe.string() + ".ini") << ini;
        ctl.reset(); // a window built before goes first, its controller before it
        form.reset();
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        form->show();
        Pump(20);
    }
    void TearDown() override {
        // Tests that work on a dialog alone do not call Build, so there may be no window here.
        // Where there is one, it is closed and the event loop run while the controller still
        // exists.
        if (form) {
            form->close();
            Pump(20);
        }
        ctl.reset();
        form.reset();
    }
    Ui::TMainForm& ui() { return form->ui(); }
    // The result of a request or the system's reason for a failure is looked for here; whether the
    // link is up, down or failed is looked for in LinkStatus.
    QString Status() const { return form->ui().RzStatusPane2->text(); }
    QString LinkStatus() const { return form->ui().RzStatusPane1->text(); }
    QString Log() const { return form->ui().RE_RecInOut->toPlainText(); }
    // The connect runs on after the click; the Close button becoming enabled is taken as the sign
    // that the link is up. Not for connects that are meant to fail, as it would report those as
    // errors.
    void Open() {
        ui().Bt_Open->click();
        ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Close->isEnabled(); }))
            << LinkStatus().toStdString() << " " << Status().toStdString();
    }
    // Returns when the master no longer waits, whether an answer, an exception or a timeout ended
    // the request. The limit of 4000 ms leaves room for the 1 s timeout that one of the steps
    // provokes.
    void ReadOnce() {
        ASSERT_TRUE(ui().btnSendComm->isEnabled());
        ui().btnSendComm->click();
        ASSERT_TRUE(WaitUntil([&] { return !ctl->Master().Waiting(); }, 4000));
    }
    // Read from disk at each call, so it shows what the program has saved and not what its widgets
    // hold.
    std::string IniText() {
        std::ifstream in(exe.string() + ".ini");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    QTemporaryDir dir;
    std::filesystem::path exe;
    std::unique_ptr<TMainForm> form;
    // Members are destroyed in reverse order, so even without TearDown the controller goes before
    // the window it was built on, and the temporary folder goes last.
    std::unique_ptr<TMainController> ctl;
};

// The extra lines land at the end of [System]: "Function=2\n" becomes a key of that section. Keys
// for another section must bring their own heading.
std::string TcpIni(int port, const std::string& extra = "") {
    return "[TCP]\nIP=127.0.0.1\nPort=" + std::to_string(port) +
           "\n[System]\nMd_type=0\nInterval=1000\n" + extra;
}

// Each of the modes 0 to 7 gets a new window, because the mode is read from the settings file.
TEST_F(English, EveryPageOfTheWindowInEveryWorkMode) {
    for (int mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        // A spare column (format 0) on the holding registers, time stamps in milliseconds.
        Build("[System]\nMd_type=" + std::to_string(mode) +
              "\nShowTime=1\nTimeStyle=0\n[GridData2]\nRow3=0\n");
        // Every page is brought to the front once and given time to lay itself out before the
        // walk. The pictures are taken in mode 0 only.
        for (int page = 0; page < ui().PC_Data->count(); ++page) {
            ui().PC_Data->setCurrentIndex(page);
            Pump(5);
            if (mode == 0) {
                Picture(form.get(), QStringLiteral("english-page%1").arg(page));
            }
        }
        ExpectEnglish(form.get());
        // The menu and the chart are windows of their own and are walked explicitly instead of
        // relying on their being children of the form.
        ExpectEnglish(ctl->Grids().PopupMenu1()); // the display formats of a column
        ExpectEnglish(&ctl->History().Chart());   // the trend chart's window, as built
        // A check in the other direction: a window whose texts were merely empty would pass the
        // walk, but not this line.
        EXPECT_EQ(ui().Bt_Open->text(), QStringLiteral("Connect"));
        form->close();
        Pump(20);
        ctl.reset();
        form.reset();
    }
}

TEST_F(English, NoticesOfAReadATimeoutAnExceptionAWriteAndALostLink) {
    // Held by pointer so that the test can end the slave in the middle and watch the link break.
    auto slave = std::make_unique<SlaveProcess>("tcp", "socket");
    const int port = slave->Port();
    Build(TcpIni(port, "Function=2\nAddressLen=4\nModbusAddress=1\nShowTime=1\nTimeStyle=0\n"));
    Open();
    EXPECT_TRUE(LinkStatus().contains(QStringLiteral("connected!"))) << LinkStatus().toStdString();

    // A step acts through the fixture it is handed and captures nothing. Its expected text may
    // turn up in the status pane or in the log.
    struct Step {
        const char* name;
        std::function<void(English&)> act;
        QString expected; // a piece of the status or log text in English
    };
    const Step steps[] = {
        {"read", [](English& t) { t.ReadOnce(); }, QStringLiteral("read holding registers")},
        {"write",
         [](English& t) {
             // A whole Modbus TCP frame: after the header with length 6 and unit 1 comes function
             // 06, register address 0001 and value 002AH, which is 42.
             t.ui().re_Hex_Command->setText(QStringLiteral("00 09 00 00 00 06 01 06 00 01 00 2A"));
             t.ui().btn_Modbus_Command->click();
             ASSERT_TRUE(WaitUntil([&] { return !t.ctl->Master().Waiting(); }, 4000));
         },
         QStringLiteral("write single holding register")},
        {"wrong command",
         [](English& t) {
             // 79H registers: more than a read may ask for
             t.ui().re_Hex_Command->setText(QStringLiteral("00 00 00 00 00 06 01 03 00 00 00 79"));
             // No wait for the master here: the step expects the command to be refused. 0079H is
             // 121 registers.
             t.ui().btn_Modbus_Command->click();
         },
         QStringLiteral("is not a valid command")},
        {"exception",
         [](English& t) {
             // The slave is expected to reject this start address. The steps share one window, so
             // the next one has to put the address back to 0, or it would not be a plain timeout
             // test.
             t.ui().edtBeginAddress->setValue(250);
             t.ReadOnce();
         },
         QStringLiteral("Illegal data address")},
        {"timeout",
         [](English& t) {
             t.ui().edtBeginAddress->setValue(0);
             t.ui().edtModbusAddress->setValue(7); // the slave answers unit 1 only
             t.ReadOnce();
         },
         QStringLiteral("did not answer within 1 s")},
    };
    // The order matters: all steps use the same window and link, and the log keeps the texts of
    // earlier steps. Each expected text must therefore differ from what the steps before it have
    // logged, or a step could pass on an old line.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*this);
        // The log panes show what arrived once the event loop has run.
        EXPECT_TRUE(WaitUntil(
            [&] { return Status().contains(s.expected) || Log().contains(s.expected); }, 2000))
            << Status().toStdString() << "\n"
            << Log().toStdString();
        // Walked after each step, while its notice is still in the status bar and in the log.
        ExpectEnglish(form.get());
    }

    // The slave goes away: the link's end is told in English.
    slave.reset();
    // The Connect button is enabled again once the program has noticed the loss. Fatal if it does
    // not happen, since the click further down would then have no effect.
    ASSERT_TRUE(WaitUntil([&] { return ui().Bt_Open->isEnabled(); }));
    EXPECT_TRUE(LinkStatus().contains(QStringLiteral("disconnected!")))
        << LinkStatus().toStdString();
    ExpectEnglish(form.get());

    // Nothing listens there any more: the connect fails, in English.
    ui().Bt_Open->click();
    // Clicked directly and not through Open(), which waits for a link that cannot come up here.
    ASSERT_TRUE(WaitUntil([&] { return LinkStatus().contains(QStringLiteral("failed")); }))
        << LinkStatus().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("connection failed!"))) << Log().toStdString();
    ExpectEnglish(form.get());
}

// The English texts are whole at the window's designed size: no page of the top panel needs
// to scroll sideways, no label of a page or of the status bar is cut short (the sponsor
// labels, the previews, the mode label), in every work mode; the settings dialog's protocol
// list, the statistics dialog and the scanner's headings and result texts are whole too.
void ExpectWholeLabels(QWidget* root, const std::string& where) {
    // These labels shorten their text by themselves and can tell whether they did, so no width has
    // to be worked out.
    for (TElideLabel* l : root->findChildren<TElideLabel*>()) {
        if (l->isVisible() && !l->text().isEmpty()) {
            EXPECT_FALSE(l->Elided())
                << where << ": " << l->objectName().toStdString() << " \""
                << l->text().toStdString() << "\" shows \"" << l->ShownText().toStdString() << "\"";
        }
    }
    for (QLabel* l : root->findChildren<QLabel*>()) {
        // Elided labels were dealt with above. A wrapping label may use more lines instead of more
        // width, and labels with rich text or a picture are left out because the width rule is
        // meant for one line of plain text.
        if (qobject_cast<TElideLabel*>(l) == nullptr && l->isVisible() && !l->wordWrap() &&
            !l->text().isEmpty() && l->textFormat() != Qt::RichText && l->pixmap().isNull()) {
            EXPECT_GE(l->width(), l->minimumSizeHint().width())
                << where << ": " << l->objectName().toStdString() << " \""
                << l->text().toStdString() << "\"";
        }
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        // Invisible widgets may not have been laid out yet, so their widths mean nothing. The
        // caller must bring a page to the front before checking it.
        if (!b->isVisible() || b->text().isEmpty()) {
            continue;
        }
        // For these two the minimum size hint includes the text, so it can be compared directly.
        if (qobject_cast<QCheckBox*>(b) != nullptr || qobject_cast<QRadioButton*>(b) != nullptr) {
            EXPECT_GE(b->width(), b->minimumSizeHint().width())
                << where << ": " << b->objectName().toStdString() << " \""
                << b->text().toStdString() << "\"";
        } else {
            // A push button's least width is the style's, not its text's.
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
            // The text, the icon with a 4 px gap, and 6 px for the frame: a 50 px text beside a 16
            // px icon needs 50 + 20 + 6 = 76 px.
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + icon + 6)
                << where << ": " << b->objectName().toStdString() << " \""
                << b->text().toStdString() << "\"";
        }
    }
}

TEST_F(English, TextsAreWholeAtTheDesignedSize) {
    for (int mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        Build("[System]\nMd_type=" + std::to_string(mode) + "\nShowTime=1\n");
        // All widths below depend on this size. Fatal, because on a smaller desktop the window
        // could be shrunk and each later check would fail for that reason alone.
        ASSERT_EQ(form->size(), QSize(TMainForm::kDesignedWidth, TMainForm::kDesignedHeight));
        for (int page = 0; page < ui().PC_Data->count(); ++page) {
            ui().PC_Data->setCurrentIndex(page);
            Pump(5);
            QWidget* sheet = ui().PC_Data->widget(page);
            const std::string where = sheet->objectName().toStdString();
            auto* area = sheet->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            // A scroll bar with maximum 0 has nowhere to go, so the contents fit the visible
            // width.
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0)
                << where << " is " << area->widget()->minimumSizeHint().width() << " px wide in "
                << area->viewport()->width() << " px";
            ExpectWholeLabels(sheet, where);
            ExpectWholeLabels(ui().Pn6, where);
        }
        ExpectWholeLabels(ui().RzStatusBar1, "status bar");
    }

    // The settings dialog: each mode name whole in the protocol list, closed and open.
    Settings settings;
    // The dialog takes its values from the default Settings object; no file is written at this
    // path beforehand.
    TSelectProtocolForm dialog(settings, (dir.path() + QStringLiteral("/x.ini")).toStdString());
    dialog.show();
    Pump(5);
    QComboBox* box = dialog.findChild<QComboBox*>(QStringLiteral("cb_SelectProtocol"));
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < box->count(); ++i) {
        box->setCurrentIndex(i);
        // A style option filled by hand, as the combo's own is not public. initFrom brings size,
        // font and state, which is what the style needs to say where the text goes.
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                         QStyle::SC_ComboBoxEditField, box);
        // Two pixels of the field are held back as margin: a field of 150 px may hold a name of at
        // most 148 px.
        EXPECT_GE(field.width() - 2, box->fontMetrics().horizontalAdvance(box->itemText(i)))
            << box->itemText(i).toStdString();
        // Repeated after each choice, because only visible widgets are checked and a choice may
        // change which ones those are.
        ExpectWholeLabels(&dialog, "settings dialog");
    }

    // The statistics and the scanner dialog with results.
    ctl->Diag().ShowStatistics();
    // ctl is the controller of the loop's last round, mode 7; the loop leaves that window
    // standing.
    ctl->Diag().ShowScanner();
    Pump(5);
    ExpectWholeLabels(ctl->Diag().StatisticsDialog(), "statistics");
    TScannerDialog* scan = ctl->Diag().ScannerDialog();
    scan->ScanStarted();
    // Values that give long cell texts: a three-digit address, a six-digit baud rate, seven digits
    // of microseconds. They also fit together: in F7830B, F7H is address 247, 83H is function 03
    // with the exception bit set, and 0BH is the exception code.
    TProbeResult r;
    r.Address = 247;
    r.Outcome = TProbeOutcome::Exception;
    r.ExceptionCode = 0x0B;
    r.Line = TLineSetting{115200, 'N', 2};
    r.ResponseMicros = 1234567;
    r.FirstBytes = "F7830B";
    scan->AddResult(r);
    // The same result with another outcome makes the second row, so the wording of both outcomes
    // is measured.
    r.Outcome = TProbeOutcome::Garbled;
    scan->AddResult(r);
    scan->ScanEnded(TScanEnd::Completed);
    Pump(5);
    Picture(scan, QStringLiteral("english-scanner"));
    ExpectWholeLabels(scan, "scanner");
    QTableWidget* t = scan->Table();
    EXPECT_EQ(t->item(0, 1)->text(), QStringLiteral("Online (exception code 0BH)"));
    // A column must hold its heading as well as the text of each row plus 8 px of cell margin. The
    // fixed text checked above makes sure that the rows are really there and in English.
    for (int c = 0; c < t->columnCount(); ++c) {
        EXPECT_GE(t->columnWidth(c), t->horizontalHeader()->sectionSizeHint(c))
            << t->horizontalHeaderItem(c)->text().toStdString();
        for (int row = 0; row < t->rowCount(); ++row) {
            EXPECT_GE(t->columnWidth(c),
                      t->fontMetrics().horizontalAdvance(t->item(row, c)->text()) + 8)
                << t->item(row, c)->text().toStdString();
        }
    }
    // Columns wide enough for their texts would be no gain if the table then had to scroll;
    // together they must still fit the dialog.
    EXPECT_EQ(t->horizontalScrollBar()->maximum(), 0);
}

// A serial port that is not there: the open fails with the system's reason, in English.
TEST_F(English, ASerialPortThatCannotBeOpened) {
    // The folder exists but nothing is created in it, so the device name is sure to be missing on
    // any machine.
    QTemporaryDir folder;
    const std::string device = (folder.path() + QStringLiteral("/ttyNone")).toStdString();
    // The device is written to both the [RTU] and the [ASCII] section, so the same settings text
    // serves either mode.
    for (const char* mode : {"2", "3"}) {
        SCOPED_TRACE(mode);
        Build(std::string("[System]\nMd_type=") + mode + "\n[RTU]\nComm=" + device +
              "\n[ASCII]\nComm=" + device + "\n");
        ui().Bt_Open->click();
        ASSERT_TRUE(WaitUntil([&] {
            return Log().contains(QStringLiteral("could not be opened"));
        })) << LinkStatus().toStdString()
            << "\n"
            << Log().toStdString();
        EXPECT_TRUE(LinkStatus().contains(QStringLiteral("could not be opened")))
            << LinkStatus().toStdString();
        // The reason comes from the system and stands in the other pane than the outcome, hence
        // the separate check.
        EXPECT_TRUE(Status().contains(QStringLiteral("No such device"))) << Status().toStdString();
        ExpectEnglish(form.get());
    }
}

TEST_F(English, TheSettingsDialogInEveryWorkMode) {
    QTemporaryDir folder;
    const std::string ini = (folder.path() + QStringLiteral("/orvane.ini")).toStdString();
    for (int mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        Settings settings;
        // The mode is set on the object directly. No main window is built in this test, so the
        // dialog is checked by itself.
        settings.WorkMode = mode;
        TSelectProtocolForm dialog(settings, ini);
        dialog.show();
        Pump(5);
        ExpectEnglish(&dialog);
        Picture(&dialog, QStringLiteral("english-settings%1").arg(mode));
    }
}

TEST_F(English, TheAboutBox) {
    // The path does not exist, so the box shows what it has without an update file and the result
    // does not depend on the machine.
    TAboutForm box(nullptr, QStringLiteral("/nonexistent/UpDate.ini"));
    box.show();
    Pump(5);
    ExpectEnglish(&box);
    Picture(&box, QStringLiteral("english-about"));
    EXPECT_TRUE(box.ui().RichEdit1->toPlainText().contains(QStringLiteral("Modbus master")));
}

TEST_F(English, TheValueEditDialogInEveryFormat) {
    for (int code = 0; code <= 21; ++code) {
        SCOPED_TRACE(code);
        TDataChangeForm dialog;
        // The title is handed over in English by the test itself, so this says nothing about the
        // titles that the program's callers pass.
        dialog.SetTitle(QStringLiteral("Output Register:"), QStringLiteral("40001"));
        dialog.SetFlatInt(code, QStringLiteral("1"));
        dialog.ShowPanel(TDataChangeForm::Panel::FlatInt);
        dialog.show();
        Pump(5);
        ExpectEnglish(&dialog);
        Picture(&dialog, QStringLiteral("english-value%1").arg(code));
    }
    // The other panels are shown without a value, as only their fixed texts are of interest.
    for (TDataChangeForm::Panel panel :
         {TDataChangeForm::Panel::Dec, TDataChangeForm::Panel::Hex, TDataChangeForm::Panel::Bin,
          TDataChangeForm::Panel::BBin}) {
        TDataChangeForm dialog;
        dialog.ShowPanel(panel);
        dialog.show();
        Pump(5);
        ExpectEnglish(&dialog);
    }
}

// The message boxes, each as the program shows it, walked while open.
TEST_F(English, TheMessageBoxes) {
    // The show function runs until its box has been closed, so dialogs and slaves may be locals in
    // it. The ModalWalker must already be running when it is called.
    struct Box {
        const char* name;
        std::function<void(English&)> show;
        QString expected;
    };
    const Box boxes[] = {
        {"value out of range",
         [](English&) {
             // 99999999999 is far above 2147483647, the largest value of a signed 32-bit integer,
             // so accepting the dialog brings up the range message.
             TDataChangeForm dialog;
             dialog.SetFlatInt(9, QStringLiteral("99999999999"));
             dialog.ShowPanel(TDataChangeForm::Panel::FlatInt);
             dialog.show();
             dialog.Button1Click();
         },
         QStringLiteral("Invalid LongInt")},
        {"length beyond the limit",
         [](English& t) {
             // This case builds its own window and link. The slave ends with the lambda; the
             // window stays until the next Build or TearDown.
             SlaveProcess slave("tcp", "socket");
             t.Build(TcpIni(slave.Port(), "Function=2\n"));
             t.Open();
             t.ui().edtAddressLen->setMaximum(5000); // the spin limit normally keeps it at 120
             // One above the limit of 120, the smallest value that must be refused.
             t.ui().edtAddressLen->setValue(121);
             t.ui().btnSendComm->click();
         },
         QStringLiteral("cannot be more than 120")},
        {"bad baud rate in the settings dialog",
         [](English& t) {
             Settings settings;
             settings.WorkMode = 2;
             TSelectProtocolForm dialog(settings,
                                        (t.dir.path() + QStringLiteral("/d.ini")).toStdString());
             dialog.show();
             // Typed text and not an item of the list, which is how a user could enter something
             // that is no number.
             dialog.ui().CB_BaudRate->setEditText(QStringLiteral("fast"));
             dialog.RzBitBtn1Click();
         },
         QStringLiteral("not a valid whole number")},
        {"about box copy",
         [](English&) {
             TAboutForm about(nullptr, QStringLiteral("/nonexistent/UpDate.ini"));
             about.show();
             about.RichEdit1DblClick();
         },
         QStringLiteral("copied to the clipboard")},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        // New for each case, so that the texts counted below belong to this box alone.
        ModalWalker walker;
        b.show(*this);
        // Lets a close that is still queued run before the results are read.
        Pump(20);
        EXPECT_EQ(walker.Left(), "") << walker.Left();
        // Exactly one box: none would mean that the message did not come, two that it came twice
        // or brought another along. Fatal, because front() on an empty list is not allowed.
        ASSERT_EQ(walker.Texts().size(), 1);
        EXPECT_TRUE(walker.Texts().front().contains(b.expected))
            << walker.Texts().front().toStdString();
    }
}

TEST_F(English, TheLanguageIsChosenOnTheDisplayPageAndKeptInTheSettingsFile) {
    Build("[System]\nMd_type=0\n");
    // Chinese is the choice when the file names no language, even though this test program runs
    // with the English translation installed: the combo follows the settings file, not the
    // translator.
    EXPECT_EQ(ui().CbB_Language->currentText(), QStringLiteral("中文"));
    form->close();
    Pump(20);
    // The default leaves no key behind when the window is closed.
    EXPECT_EQ(IniText().find("Language"), std::string::npos) << IniText();

    Build("[System]\nMd_type=0\n");
    ui().CbB_Language->setCurrentIndex(ui().CbB_Language->findText(QStringLiteral("English")));
    form->close();
    Pump(20);
    EXPECT_NE(IniText().find("Language=en"), std::string::npos) << IniText();
    // The stored choice can be read from the file alone, without any window.
    EXPECT_EQ(ReadStoredLanguage(exe.string() + ".ini"), UiLanguage::English);

    // The argument is evaluated before Build starts, so the saved text is in memory before the
    // file is written anew.
    Build(IniText());
    EXPECT_EQ(ui().CbB_Language->currentText(), QStringLiteral("English"));
}

// The plain layers' texts at the boundary: fixed texts, patterns with their pieces, pieces
// translated in turn, line ends kept, and anything unknown left alone.
TEST(CoreTextInEnglish, FixedTextsAndPatterns) {
    // The "COM%2" case guards the pieces of a pattern: a percent sign and digit in a port name
    // must come through as they are and not be taken for a placeholder. The last two cases must
    // come back unchanged, one without Chinese and one unknown to the catalogue.
    const std::pair<const char*, const char*> cases[] = {
        {"Modbus 服务器在1秒内无应答", "Modbus server did not answer within 1 s"},
        {"03H功能码 读取多个保持寄存器 (4xxxx) 异常!--服务器不接受的数据地址(或长度超限)",
         "FC 03H read holding registers (4xxxx) exception!--Illegal data address or length"},
        {"2BH功能码 异常!--从站设备故障", "FC 2BH exception!--Slave device failure"},
        {"127.0.0.1:502 连接失败！Socket Error # 10061\r\nConnection refused.\r\n",
         "127.0.0.1:502 connection failed! Socket Error # 10061\r\nConnection refused.\r\n"},
        {"COM%2 断开连接!", "COM%2 disconnected!"},
        {"无效", "invalid"},
        {"4:奇偶检验错误。", "4:Parity error."},
        {"01020304", "01020304"},
        {"某个新的文字", "某个新的文字"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(CoreTextUtf8(in), out) << in;
    }
}

// Every text the core and the log make, from their own functions and constants, comes out
// in English.
TEST(CoreTextInEnglish, EveryTextOfTheCore) {
    // Besides the fixed constants, texts built with a value are included, because there the value
    // has to be taken out and put back around the translation.
    std::vector<std::string> texts = {
        std::string(kChecksumErrorText),
        std::string(kLengthErrorText),
        std::string(kInvalidCellText),
        WrongCommandText("01 03"),
        DataLengthErrorText("0800"),
        CheckDigitErrorText("FFFF"),
        "TX:" + TimeStamp(0, 1234, 0, LocalTime{}) + "(8Byte) ",
    };
    for (std::string_view m :
         {kMsgBinWrong, kMsgWordRange, kMsgSmallIntRange, kMsgSmallIntWrong, kMsgUnSignedRange,
          kMsgUnSignedWrong, kMsgLongWordWrong, kMsgLongIntWrong, kMsgFloatRange, kMsgFloatWrong,
          kMsgDoubleRange, kMsgDoubleWrong, kMsgStringTooLong}) {
        texts.emplace_back(m);
    }
    for (int code = 1; code <= 11; ++code) {
        texts.emplace_back(ExceptionText(code));
    }
    // The exception forms of the function codes, with the top bit set. Not each one has a title,
    // and those without are skipped. One reason text is enough here, as the loop above has tried
    // all eleven by themselves.
    for (int function = 0x81; function <= 0xFF; ++function) {
        const std::string_view title = ExceptionTitle(function);
        if (!title.empty()) {
            texts.push_back(std::string(title) + std::string(ExceptionText(4)));
        }
    }
    for (int code = 0; code < kFormatCodeCount; ++code) {
        texts.emplace_back(FormatHeader(code));
        texts.emplace_back(FormatName(code));
    }
    for (const std::string& t : texts) {
        EXPECT_FALSE(HasChinese(CoreText(t))) << t;
    }
}

// ---- The catalogue against the sources ----------------------------------------------------

std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The string literals of C++ source text, escapes resolved, comments left out.
std::vector<std::string> Literals(const std::string& code) {
    // A small scanner: each branch leaves i on the last character it has used, and the loop's own
    // step moves on from there. Literals that the compiler would join, "a" "b", come out as two
    // entries.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        // Comments are looked for before quotes, so a quotation mark or apostrophe inside a
        // comment does not open a literal.
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) {
                break;
            }
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i);
            if (i == std::string::npos) {
                break;
            }
        } else if (code[i] == '\'' && i + 2 < code.size()) {
            // Skipped so that '"' does not open a string. The search starts behind the content:
            // for 'a' at i + 2, for '\'' at i + 3, where it finds the closing quote and not the
            // escaped one.
            i = code.find('\'', i + (code[i + 1] == '\\' ? 3 : 2)); // a character literal
            if (i == std::string::npos) {
                break;
            }
        } else if (code[i] == '"') {
            std::string text;
            for (++i; i < code.size() && code[i] != '"'; ++i) {
                if (code[i] == '\\' && i + 1 < code.size()) {
                    const char e = code[++i];
                    // Any other escaped character stands for itself, which is right for \" and \\.
                    // The former is also kept from ending the literal, as it is consumed here.
                    text += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    text += code[i];
                }
            }
            out.push_back(text);
        }
    }
    return out;
}

// Every source text of the translation file (the byte entities of CR resolved).
std::vector<QString> TranslationSources(QStringList* untranslated) {
    // The list of untranslated texts is optional: pass null when only the sources are wanted.
    std::vector<QString> out;
    const QString ts = QString::fromStdString(
        FileText(std::filesystem::path(ORVANE_SOURCE_DIR) / "translations" / "orvane_en.ts"));
    // The groups are as short as possible, so a match stays within one message, and the dot also
    // matches line ends because a text may run over several lines. Static, so it is compiled once.
    static const QRegularExpression message(
        QStringLiteral("<source>(.*?)</source>\\s*<translation([^>]*)>(.*?)</translation>"),
        QRegularExpression::DotMatchesEverythingOption);
    auto decode = [](QString t) {
        t.replace(QStringLiteral("<byte value=\"xd\"/>"), QStringLiteral("\r"));
        t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        t.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        // Last on purpose: the escaped text "&amp;lt;" has to become "&lt;". Resolved first, it
        // would yield "&lt;", which the earlier line would then turn into "<".
        t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        return t;
    };
    for (auto m = message.globalMatch(ts); m.hasNext();) {
        const QRegularExpressionMatch hit = m.next();
        out.push_back(decode(hit.captured(1)));
        // A message counts as untranslated when it is marked unfinished, even if it has a text,
        // and also when its text is empty.
        if (untranslated != nullptr &&
            (hit.captured(2).contains(QStringLiteral("unfinished")) || hit.captured(3).isEmpty())) {
            *untranslated << out.back();
        }
    }
    return out;
}

// A Chinese text written by the core, the master, the log or the links (whole, or a piece of
// a composed text) that the catalogue does not list would stay Chinese in the English window.
TEST(Catalogue, ListsEveryChineseTextOfThePlainLayers) {
    const std::vector<QString> sources = TranslationSources(nullptr);
    // Without this an unreadable translation file would show up as a long list of missing texts
    // instead of one clear failure.
    ASSERT_FALSE(sources.empty());
    const std::filesystem::path src = std::filesystem::path(ORVANE_SOURCE_DIR) / "src";
    int checked = 0;
    for (const char* folder : {"core", "master", "log", "transport"}) {
        // Looks at the files directly in each folder; subfolders are not entered.
        for (const auto& entry : std::filesystem::directory_iterator(src / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") {
                continue;
            }
            for (const std::string& literal : Literals(FileText(entry.path()))) {
                QString text = QString::fromStdString(literal);
                // Literals has already turned \r and \n into real characters. They are cut off the
                // end because CoreText keeps line ends by itself, so the catalogue may list the
                // text without them.
                while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) {
                    text.chop(1);
                }
                if (!HasChinese(text)) {
                    continue;
                }
                ++checked;
                // Contained is enough, equal is not asked for: a message composed at run time
                // exists in the code only in pieces, while the catalogue lists the whole pattern.
                const bool listed = std::any_of(sources.begin(), sources.end(),
                                                [&](const QString& s) { return s.contains(text); });
                EXPECT_TRUE(listed) << entry.path().filename().string() << ": " << literal;
            }
        }
    }
    // If no Chinese text was met at all, the scan went wrong, and the test must not pass for lack
    // of work.
    EXPECT_GT(checked, 0);
}

TEST(Catalogue, EveryTextHasAnEnglishTranslation) {
    QStringList untranslated;
    // Called for the list it fills; the returned sources are not needed.
    TranslationSources(&untranslated);
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(QLatin1Char('\n')).toStdString();
}

// Qt's own texts: a line edit's context menu is English, and Chinese once the Chinese
// translation is put on top.
TEST(QtTexts, FollowTheLanguage) {
    QLineEdit edit;
    // The menu takes its texts when it is created, so the Chinese part below needs a new one; this
    // one would stay as it is.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    Walker english;
    english.Walk(menu.get());
    EXPECT_TRUE(english.Clean()) << english.Left();
    {
        // Lives for this block only, on top of the English translation that main installed.
        const UiTranslation chinese(UiLanguage::Chinese, QString());
        std::unique_ptr<QMenu> zh(edit.createStandardContextMenu());
        Walker walker;
        walker.Walk(zh.get());
        // Also proves that Walker does find Chinese in a menu, without which the check for English
        // above would be worth little.
        EXPECT_FALSE(walker.Clean()); // 撤销, 复制, 粘贴 ...
    }
}

} // namespace

int main(int argc, char** argv) {
    // Stands before QApplication, which reads its platform settings when it is constructed.
    const OffscreenScreens screens; // a desktop where the window has its designed size
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Installed after the application exists and before any test makes a widget, and kept as a
    // local of main so that it outlasts the whole run. This is why the tests have their own main.
    const UiTranslation english(UiLanguage::English, QStringLiteral(ORVANE_PROGRAM_DIR));
    // Without the program's translation nearly all tests would fail for one and the same reason,
    // so the run stops here with a message. Listing the tests needs no texts and is let through;
    // the flag is known because InitGoogleTest has read the arguments by now.
    if (!english.ProgramTextsLoaded() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "orvane_en.qm not found beside %s\n", ORVANE_PROGRAM_DIR);
        return 1;
    }
    return RUN_ALL_TESTS();
}
