#include "ops/composer.h"

#include "core/composer.h"
#include "core/hash_table.h"
#include "master/master.h"
#include "view/data_grids.h"
#include "view/elided_label.h"
#include "view/number_edit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>
#include <algorithm>

namespace orvane {

namespace {

const char* const kConvertingText = QT_TRANSLATE_NOOP("TCommandComposer", "正在转换数据...");

template <class T> T* Find(QWidget* root, const char* name) {
    return root != nullptr ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// One character per UTF-16 unit, so positions stay those of the edit; a unit outside ASCII
// becomes a character that is no hex digit and no blank.
std::string Narrow(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        out += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\x01';
    }
    return out;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Width a label needs for the whole of `text`.
int TextWidth(const QLabel* label, const QString& text) {
    const QMargins m = label->contentsMargins();
    return label->fontMetrics().horizontalAdvance(text) + m.left() + m.right() +
           2 * label->margin() + 2;
}

// Puts a preview text in and widens its field panel to show all of it; a panel never gets
// narrower than designed. The data preview (any length) widens up to its whole text where the
// page has room and is elided with its whole text as tooltip where it has not.
void SetLabel(QLabel* label, const std::string& text, bool anyLength = false) {
    if (label == nullptr) {
        return;
    }
    const QString t = Q(text);
    if (auto* elide = qobject_cast<TElideLabel*>(label)) {
        elide->setText(t);
    } else {
        label->setText(t);
    }
    QWidget* panel = label->parentWidget();
    if (panel == nullptr) {
        return;
    }
    bool ok = false;
    int designed = panel->property("designedWidth").toInt(&ok);
    if (!ok) {
        designed = panel->minimumWidth();
        panel->setProperty("designedWidth", designed);
    }
    const QMargins pm = panel->contentsMargins();
    const int needed = TextWidth(label, t) + pm.left() + pm.right();
    const int width = std::max(designed, needed);
    if (anyLength) {
        panel->setMinimumWidth(designed);
        panel->setMaximumWidth(width);
        panel->setSizePolicy(QSizePolicy::Expanding, panel->sizePolicy().verticalPolicy());
    } else {
        panel->setFixedWidth(width);
    }
}

// The number of a field as typed, also one beyond its limit (so that a quantity of 121 is
// composed as 0079 and refused with the quantity message when sent), cut to what the field's
// digits on the wire can hold; the edit itself reports the limit.
int Value(const QSpinBox* box, int fallback, qint64 wireMax) {
    return box != nullptr ? static_cast<int>(std::clamp<qint64>(NumberOf(box), 0, wireMax))
                          : fallback;
}

} // namespace

TCommandComposer::TCommandComposer(QWidget* root, TModbusMaster& master, DataGrids& grids,
                                   TMasterView& view, QObject* parent)
    : QObject(parent), master_(master), grids_(grids), view_(view) {
    Re_ID = Find<QSpinBox>(root, "Re_ID");
    Re_Maddr = Find<QSpinBox>(root, "Re_Maddr");
    Re_BeginAddr = Find<QSpinBox>(root, "Re_BeginAddr");
    RE_CommLen = Find<QSpinBox>(root, "RE_CommLen");
    CB_ComFun = Find<QComboBox>(root, "CB_ComFun");
    RE_CommData = Find<QLineEdit>(root, "RE_CommData");
    RE_CommCRC = Find<QLineEdit>(root, "RE_CommCRC");
    re_Hex_Command = Find<QLineEdit>(root, "re_Hex_Command");
    Rp_MBAP = Find<QWidget>(root, "Rp_MBAP");
    Rp_CommLen = Find<QWidget>(root, "Rp_CommLen");
    Rp_CommData = Find<QWidget>(root, "Rp_CommData");
    Rp_CommCRC = Find<QWidget>(root, "Rp_CommCRC");
    Rp_Hex_convprocess = Find<QWidget>(root, "Rp_Hex_convprocess");
    Lb_MBAP = Find<QLabel>(root, "Lb_MBAP");
    Lb_MAddr = Find<QLabel>(root, "Lb_MAddr");
    Lb_CommFun = Find<QLabel>(root, "Lb_CommFun");
    Lb_BeginAddr = Find<QLabel>(root, "Lb_BeginAddr");
    Lb_CommLen = Find<QLabel>(root, "Lb_CommLen");
    Lb_CommData = Find<QLabel>(root, "Lb_CommData");
    Lb_CommCRC = Find<QLabel>(root, "Lb_CommCRC");
    btn_CreatCommand = Find<QAbstractButton>(root, "btn_CreatCommand");
    btn_Modbus_Command = Find<QAbstractButton>(root, "btn_Modbus_Command");
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        LblBeginAddress[static_cast<std::size_t>(i)] =
            Find<QLabel>(root, ("LblBeginAddress" + n).c_str());
        LblAddressLen[static_cast<std::size_t>(i)] =
            Find<QLabel>(root, ("LblAddressLen" + n).c_str());
    }
    if (CB_ComFun != nullptr) {
        // The item values are the function codes; items without one get theirs by position.
        for (int i = 0; i < CB_ComFun->count() && i < static_cast<int>(kComposerFunctions.size());
             ++i) {
            if (!CB_ComFun->itemData(i).isValid()) {
                CB_ComFun->setItemData(i, kComposerFunctions[static_cast<std::size_t>(i)]);
            }
        }
    }
    ConnectControls();
    CB_ComFunChange();
}

TCommandComposer::~TCommandComposer() = default;

void TCommandComposer::ConnectControls() {
    for (QSpinBox* box : {Re_ID.data(), Re_Maddr.data(), Re_BeginAddr.data(), RE_CommLen.data()}) {
        if (box != nullptr) {
            connect(box, &QSpinBox::valueChanged, this, [this] { btn_CreatCommandClick(nullptr); });
            // The text as well: a number typed beyond the limit composes too (the spin box
            // reports only values within its limits).
            if (auto* text = box->findChild<QLineEdit*>()) {
                connect(text, &QLineEdit::textChanged, this,
                        [this] { btn_CreatCommandClick(nullptr); });
            }
        }
    }
    if (CB_ComFun != nullptr) {
        connect(CB_ComFun, &QComboBox::currentIndexChanged, this, [this] { CB_ComFunChange(); });
    }
    for (QLineEdit* edit : {re_Hex_Command.data(), RE_CommData.data(), RE_CommCRC.data()}) {
        if (edit != nullptr) {
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::textChanged, this, [this, edit] { HexEditChange(edit); });
        }
    }
    if (btn_CreatCommand != nullptr) {
        QAbstractButton* button = btn_CreatCommand;
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { btn_CreatCommandClick(button); });
    }
    if (btn_Modbus_Command != nullptr) {
        connect(btn_Modbus_Command, &QAbstractButton::clicked, this,
                [this] { btn_Modbus_CommandClick(); });
    }
}

int TCommandComposer::Function() const {
    if (CB_ComFun == nullptr || CB_ComFun->currentIndex() < 0) {
        return kComposerFunctions[0];
    }
    bool ok = false;
    const int f = CB_ComFun->currentData().toInt(&ok);
    if (ok) {
        return f;
    }
    const auto i = static_cast<std::size_t>(CB_ComFun->currentIndex());
    return i < kComposerFunctions.size() ? kComposerFunctions[i] : kComposerFunctions[0];
}

void TCommandComposer::CB_ComFunChange() {
    const ComFunLayout layout = ComFunLayoutOf(Function());
    if (Rp_CommLen != nullptr) {
        Rp_CommLen->setVisible(layout.LengthShown);
    }
    if (Rp_CommData != nullptr) {
        Rp_CommData->setVisible(layout.DataShown);
    }
    if (layout.MaxLen && RE_CommLen != nullptr) {
        // A value above the new limit is cut to it; the one composition below covers that.
        const QSignalBlocker block(RE_CommLen);
        RE_CommLen->setMaximum(*layout.MaxLen);
    }
    btn_CreatCommandClick(nullptr);
}

void TCommandComposer::WorkModeChanged() {
    const bool mbap = EnvelopeOf(master_.Mode()) == Envelope::Mbap;
    if (Rp_MBAP != nullptr) {
        Rp_MBAP->setVisible(mbap);
    }
    if (Rp_CommCRC != nullptr) {
        Rp_CommCRC->setVisible(!mbap);
    }
    btn_CreatCommandClick(nullptr);
}

void TCommandComposer::btn_CreatCommandClick(QObject* sender) {
    ComposeInput in;
    in.Mode = master_.Mode();
    in.TransId = Value(Re_ID, 0, 0xFFFF);
    in.SlaveAddr = Value(Re_Maddr, 1, 0xFF);
    in.Function = Function();
    in.BeginAddr = Value(Re_BeginAddr, 0, 0xFFFF);
    in.Length = Value(RE_CommLen, 10, 0xFFFF);
    in.Data = RE_CommData != nullptr ? Narrow(RE_CommData->text()) : std::string();
    const ComposedCommand cmd = ComposeCommand(in);
    const ComposerLabels l = PreviewLabels(in.Mode, cmd);

    if (l.Lb_MBAP) {
        SetLabel(Lb_MBAP, *l.Lb_MBAP);
    }
    SetLabel(Lb_MAddr, l.Lb_MAddr);
    SetLabel(Lb_CommFun, l.Lb_CommFun);
    SetLabel(Lb_BeginAddr, l.Lb_BeginAddr);
    SetLabel(Lb_CommLen, l.Lb_CommLen);
    SetLabel(Lb_CommData, l.Lb_CommData, true);
    if (l.Lb_CommCRC) {
        SetLabel(Lb_CommCRC, *l.Lb_CommCRC);
    }
    if (l.RE_CommCRC && RE_CommCRC != nullptr) {
        RE_CommCRC->setText(Q(*l.RE_CommCRC)); // regrouped by its change handler
    }
    const bool fromButton =
        sender != nullptr && sender->objectName() == QLatin1String("btn_CreatCommand");
    if (fromButton && re_Hex_Command != nullptr) {
        re_Hex_Command->setText(Q(cmd.Frame));
    }
}

TCommandComposer::LastKey& TCommandComposer::LastKeyOf(QLineEdit* edit) {
    if (edit == re_Hex_Command) {
        return lastKey_[0];
    }
    return edit == RE_CommData ? lastKey_[1] : lastKey_[2];
}

bool TCommandComposer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || edit == nullptr ||
        (edit != re_Hex_Command && edit != RE_CommData && edit != RE_CommCRC)) {
        return QObject::eventFilter(watched, event);
    }
    if (type == QEvent::KeyRelease) {
        // A key that changed nothing (Backspace at the start) must not count for a later
        // change, such as a text put in by the program.
        LastKeyOf(edit) = LastKey::None;
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    LastKey& last = LastKeyOf(edit);
    if (key->key() == Qt::Key_Backspace) {
        last = LastKey::Backspace;
        return false;
    }
    if (key->matches(QKeySequence::Paste)) {
        last = LastKey::Other;
        return false;
    }
    // Keys that type no character (caret movement, Delete, focus change) and the copy and
    // select-all shortcuts leave the text to the edit.
    switch (key->key()) {
    case Qt::Key_Return: // Enter sends the command: the page takes the key
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
        return false;
    }
    const QString text = key->text();
    if (text.isEmpty()) {
        return false;
    }
    if (text.size() == 1 && IsHexInputChar(text.at(0).unicode())) {
        last = LastKey::Other;
        return false;
    }
    return true; // every other key is discarded
}

void TCommandComposer::ShowOverlay(QLineEdit* edit) {
    QWidget* overlay = Rp_Hex_convprocess;
    if (overlay == nullptr) {
        return;
    }
    QWidget* parent = overlay->parentWidget();
    const QPoint at = parent != nullptr ? edit->mapTo(parent, QPoint(0, 0)) : edit->pos();
    overlay->setGeometry(at.x(), at.y(), std::max(edit->width() - 4, 0), edit->height());
    if (auto* label = qobject_cast<QLabel*>(overlay)) {
        label->setText(QCoreApplication::translate("TCommandComposer", kConvertingText));
    }
    overlay->raise();
    overlay->show();
    overlay->repaint();
}

void TCommandComposer::HideOverlay() {
    if (Rp_Hex_convprocess != nullptr) {
        Rp_Hex_convprocess->hide();
    }
}

void TCommandComposer::HexEditChange(QLineEdit* edit) {
    if (edit == reformatting_) {
        return; // the regrouped text being put in
    }
    LastKey& last = LastKeyOf(edit);
    const bool afterBackspace = last == LastKey::Backspace;
    last = LastKey::None; // a key counts for its own change only

    const QString text = edit->text();
    if (!text.isEmpty()) {
        const bool overlay = edit == re_Hex_Command;
        if (overlay) {
            ShowOverlay(edit);
        }
        const HexEditResult r =
            RegroupHexInput(Narrow(text), edit->cursorPosition(), afterBackspace);
        if (r.Changed) {
            reformatting_ = edit;
            edit->setText(QString::fromLatin1(r.Text));
            reformatting_ = nullptr;
            edit->setCursorPosition(r.Caret);
        }
        if (overlay) {
            HideOverlay();
        }
    }
    // An emptied data field changes the composition as well.
    if (edit == RE_CommData) {
        btn_CreatCommandClick(nullptr);
    }
}

void TCommandComposer::btn_Modbus_CommandClick() {
    const QString editText = re_Hex_Command != nullptr ? re_Hex_Command->text() : QString();
    const std::string cmd = CommandFromEditText(Narrow(editText));
    if (!CRCModbusCommand(cmd)) {
        view_.RichEditShow(TPane::RecInOut, TLogColor::Err,
                           WrongCommandText(editText.toStdString()), true);
        return;
    }
    // The serial hand-over empties ReadString itself before it queues the bytes.
    master_.ReadOutTimeClear = true;
    master_.SendComposedFrame(cmd);
}

bool TCommandComposer::CRCModbusCommand(const std::string& CmdStr) {
    const CommandCheck check = orvane::CRCModbusCommand(CmdStr, master_.Mode(), master_.Req);
    for (const std::string& message : check.Messages) {
        view_.RichEditShow(TPane::RecInOut, TLogColor::Err, message, true);
    }
    if (!check.Accepted) {
        return false;
    }
    const CommandPreparation& p = check.Prep;
    if (p.Area < 0 || p.Area >= kAreaCount) {
        return true; // a function without an area: its answer goes to the receive log only
    }
    const auto area = static_cast<std::size_t>(p.Area);
    THashTable* table = master_.ReadValueList[area].get();
    if (table != nullptr) {
        if (p.ClearTable) {
            table->Clear();
        }
        for (const auto& [number, value] : p.Stores) {
            table->Put(std::to_string(number), value);
        }
    }
    for (int i : p.CoilMarksCleared) {
        master_.CoilEditMarks[static_cast<std::size_t>(i)] = false;
    }
    for (int i : p.HoldingMarksCleared) {
        master_.HoldingEditMarks[static_cast<std::size_t>(i)] = false;
    }

    const RequestState& req = master_.Req;
    master_.LblBeginAddress[area] = req.ReqBeginAddr;
    master_.LblAddressLen[area] = req.ReqLength;
    if (LblBeginAddress[area] != nullptr) {
        LblBeginAddress[area]->setText(QString::number(req.ReqBeginAddr));
    }
    if (LblAddressLen[area] != nullptr) {
        LblAddressLen[area]->setText(QString::number(req.ReqLength));
    }
    grids_.SetSelectedArea(p.Area);
    grids_.ChangGridCell0(req.ReqLength, req.ReqBeginAddr);
    if (p.RedrawCount) {
        grids_.ResGrid(*p.RedrawCount); // the values the command writes show at once
    }
    return true;
}

} // namespace orvane
