/*
 * Turns a double-click on a coil or register cell, or a click on a write-all button, into a Modbus
 * write or a locally kept change. The selection record in DataGrids names the cell, a dialog or
 * hook supplies the value, and the page's check box picks between sending through TModbusMaster
 * and storing in its value table with an edit mark. Tables are keyed by the address as decimal
 * text; holding marks are indexed by grid row from 1, coil marks by offset from the start address
 * from 0. Write-all packs its range from the same tables, so it picks up locally stored edits.
 */
#include "ops/value_edit.h"

#include "core/codepage.h"
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/tag_convert.h"
#include "core/tag_groups.h"
#include "core/value_edit.h"
#include "master/master.h"
#include "view/data_change_form.h"
#include "view/data_grids.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>

namespace orvane {

namespace {

// Area codes for the address text of CalcShowAddrTxt. They are separate from kCoilArea and
// kHoldingArea, which index the master's tables and ranges, and must not be swapped with them.
constexpr int kCoilAreaCode = 0;
constexpr int kHoldingAreaCode = 4;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// A null root leaves the control pointers null, and the accessors below then fall back to their
// defaults. The three hooks get their default actions here and can be replaced afterwards.
TValueEditor::TValueEditor(QWidget* root, TModbusMaster& master, DataGrids& grids, QObject* parent)
    : QObject(parent), root_(root), master_(master), grids_(grids) {
    if (root != nullptr) {
        CkbAutoChang = root->findChild<QCheckBox*>(QStringLiteral("CkbAutoChang"));
        CkbWriteFlag0 = root->findChild<QCheckBox*>(QStringLiteral("CkbWriteFlag0"));
        CkbWriteFlag2 = root->findChild<QCheckBox*>(QStringLiteral("CkbWriteFlag2"));
        edtModbusAddress = root->findChild<QSpinBox*>(QStringLiteral("edtModbusAddress"));
        edtID = root->findChild<QSpinBox*>(QStringLiteral("edtID"));
        RzStatusPane2 = root->findChild<QLabel*>(QStringLiteral("RzStatusPane2"));
        // Both buttons share one handler; the area to write comes from the grids' selection at the
        // time of the click, not from the button pressed.
        for (const char* name : {"btnWriteData", "btnWriteData2"}) {
            if (auto* b = root->findChild<QAbstractButton*>(QLatin1String(name))) {
                connect(b, &QAbstractButton::clicked, this, &TValueEditor::btnWriteDataClick);
            }
        }
    }
    connect(&grids_, &DataGrids::gridData0DblClick, this, &TValueEditor::gridData0DblClick);
    connect(&grids_, &DataGrids::gridData2DblClick, this, &TValueEditor::gridData2DblClick);

    StatusBarAdd = [this](const std::string& text, bool error) {
        // The QPointer turns null when the label is destroyed, so it is tested at each call and
        // not once at construction.
        if (RzStatusPane2.isNull()) {
            return;
        }
        QPalette p = RzStatusPane2->palette();
        // Black is set explicitly, because the palette read back from the label may still hold the
        // red of an earlier error.
        p.setColor(QPalette::WindowText, error ? QColor(Qt::red) : QColor(Qt::black));
        RzStatusPane2->setPalette(p);
        RzStatusPane2->setText(Q(text));
    };
    RunDialog = [this](TDataChangeForm& dialog) {
        dialog.PlaceAtCursor(root_);
        dialog.exec();
    };
    AskTagValue = [this](const QString& title, const QString& prompt,
                         const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(root_, title, prompt, QLineEdit::Normal, initial, &ok);
        // The ok flag separates a cancelled box from an accepted empty entry: the first gives
        // nullopt, the second an empty string that goes on to the parser.
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
}

TValueEditor::~TValueEditor() = default;

std::string TValueEditor::UnknownValueText(const std::string& addressText) {
    return tr("全写未发送：地址 %1 的数值未知，请先读取数据")
        .arg(QString::fromStdString(addressText))
        .toStdString();
}

std::string TValueEditor::EmptyRangeText() {
    return tr("全写未发送：还没有读取过该区域的数据").toStdString();
}

bool TValueEditor::Checked(const QPointer<QCheckBox>& box) const {
    return box.isNull() || box->isChecked();
}

int TValueEditor::SlaveAddr() const {
    return edtModbusAddress.isNull() ? 1 : edtModbusAddress->value();
}

int TValueEditor::TransId() const {
    return edtID.isNull() ? 0 : edtID->value();
}

void TValueEditor::Status(const std::string& text, bool error) {
    // Calling an empty std::function throws, so a hook that was cleared just drops the message.
    if (StatusBarAdd) {
        StatusBarAdd(text, error);
    }
}

void TValueEditor::Repaint(int area) const {
    if (QTableWidget* g = grids_.Grid(area)) {
        // The cells of a table widget are painted on its viewport, so that is what gets the
        // update. This schedules a paint and changes no cell text, which is enough after a change
        // of marks alone.
        g->viewport()->update();
    }
}

void TValueEditor::RunEditDialog(TDataChangeForm& dialog) {
    if (RunDialog) {
        RunDialog(dialog);
    }
}

// ---- Holding registers ----------------------------------------------------------------------

void TValueEditor::gridData2DblClick() {
    const gridData& cell = grids_.HoldingCell();
    // The tag columns are tested before the cell text, because a tag can be given a value even
    // where the cell shows none or an invalid one.
    if (cell.RowNum > 0 && cell.Colnum > 0 &&
        (cell.Colnum == grids_.TagNameColumn(kHoldingArea) ||
         cell.Colnum == grids_.TagValueColumn(kHoldingArea))) {
        EditHoldingTag();
        return;
    }
    // A register cell without a valid value offers nothing to start an edit from, so the click is
    // ignored.
    if (cell.FlatInt.empty() || cell.FlatInt == kInvalidCellText || cell.FlatInt == "invalid") {
        return;
    }
    if (cell.RowNum <= 0) {
        return;
    }
    if (cell.Colnum >= 1 && cell.Colnum <= 3) {
        EditHoldingFixedColumn();
    } else if (cell.Colnum >= 4 && cell.Colnum <= 9) {
        // Column 4 uses entry 1 of the column types and column 9 entry 6. The id found there is
        // the display format; one outside 0 to 21 opens no dialog.
        const int code = grids_.HoldingColTypes()[static_cast<std::size_t>(cell.Colnum - 3)].id;
        if (code >= 0 && code <= 21) {
            EditHoldingFormatColumn(code);
        }
    }
}

// Columns 1 to 3: one register as decimal, hexadecimal or binary; written with 06H.
void TValueEditor::EditHoldingFixedColumn() {
    gridData& cell = grids_.HoldingCell();
    TDataChangeForm dialog(root_);
    dialog.SetTitle(QStringLiteral("Output Register:"),
                    Q(CalcShowAddrTxt(cell.Addr, kHoldingAreaCode)));
    switch (cell.Colnum) {
    case 1:
        dialog.ShowPanel(TDataChangeForm::Panel::Dec);
        dialog.SetWord(QString::number(cell.Dec));
        break;
    case 2:
        dialog.ShowPanel(TDataChangeForm::Panel::Hex);
        dialog.SetHex(Q(cell.Hex), 4);
        break;
    // This is column 3, since the caller lets only columns 1 to 3 through; its FlatInt text fills
    // the 16-digit binary panel.
    default:
        dialog.ShowPanel(TDataChangeForm::Panel::BBin);
        dialog.SetBinary(Q(cell.FlatInt), 16);
        break;
    }
    RunEditDialog(dialog);
    // Without ChangXg no value was accepted, so the return comes before the record, the table, the
    // marks or the slave is touched.
    if (!dialog.ChangXg) {
        return;
    }
    cell.NewValue = dialog.NewValue;
    if (Checked(CkbWriteFlag2)) {
        // This branch puts nothing in the value table itself, unlike the format and tag edits,
        // which store first and then send. The master is given the grid row along with the value.
        master_.Write2ByteRegister(cell.Addr, cell.NewValue, SlaveAddr(), TransId(), cell.RowNum);
        return;
    }
    master_.ReadValueList[kHoldingArea]->Put(std::to_string(cell.Addr),
                                             TVariant::FromInt(cell.NewValue));
    // The mark is indexed by grid row, not by address. A row beyond the mark list still has its
    // value stored but gets no mark.
    if (cell.RowNum < static_cast<int>(master_.HoldingEditMarks.size())) {
        master_.HoldingEditMarks[static_cast<std::size_t>(cell.RowNum)] = true;
    }
    grids_.ResGrid(master_.RecLen);
}

// Columns 4 to 9: a value in the column's display format, written with one 10H request of as
// many registers as the format (or the string) takes.
void TValueEditor::EditHoldingFormatColumn(int code) {
    gridData& cell = grids_.HoldingCell();
    const int start = master_.LblBeginAddress[kHoldingArea];
    const int len = master_.LblAddressLen[kHoldingArea];

    TDataChangeForm dialog(root_);
    dialog.SetTitle(QStringLiteral("Output Register:"),
                    Q(CalcShowAddrTxt(cell.Addr, kHoldingAreaCode)));
    dialog.Addr = cell.Addr;
    dialog.StartAddr = start;
    dialog.Len = len;
    dialog.ShowPanel(TDataChangeForm::Panel::FlatInt);
    QString initial;
    // Format 21 is the string format. Rows count from 1, so with start 100, length 10 and register
    // 102 selected the loop begins at row 3 and joins the cells of rows 3 to 10.
    if (code == 21) {
        // The string from the selected register to the end of the read.
        for (int row = cell.Addr - start + 1; row <= len; ++row) {
            initial += grids_.CellText(kHoldingArea, cell.Colnum, row);
        }
    } else {
        initial = Q(cell.FlatInt);
    }
    dialog.SetFlatInt(code, initial);
    RunEditDialog(dialog);
    if (!dialog.ChangXg) {
        return;
    }
    const std::string text = dialog.NewFlatInt.toStdString();
    cell.NewFlatInt = TextToAnsiBytes(text).bytes;
    const std::string bytes = FlatIntBytes(code, text, dialog.DecimalSeparator.toStdString());
    // The count comes from the converted bytes, so the loop below stores and marks exactly the
    // registers that these bytes cover, whatever the format.
    const std::size_t registers = RegisterCountOf(bytes);
    if (registers == 0) {
        return; // an empty string: no register to write
    }
    const bool writeNow = Checked(CkbWriteFlag2);
    THashTable& table = *master_.ReadValueList[kHoldingArea];
    for (std::size_t i = 0; i < registers; ++i) {
        // Each register gets its own key: two registers from address 40 in row 3 are stored under
        // 40 and 41 and use the marks of rows 3 and 4. The sum is made in 64 bits so that it
        // cannot overflow int.
        table.Put(std::to_string(static_cast<std::int64_t>(cell.Addr) + static_cast<int>(i)),
                  TVariant::FromInt(RegisterValueAt(bytes, i)));
        const std::size_t row = static_cast<std::size_t>(cell.RowNum) + i;
        if (row < master_.HoldingEditMarks.size()) {
            // Sending also clears a mark left by an earlier local edit, since the register is no
            // longer waiting for a write-all.
            master_.HoldingEditMarks[row] = !writeNow;
        }
    }
    if (writeNow) {
        // The function code is passed as hex text, so "10" means 10H. The quantity argument is 0
        // here, while write-all passes the length of its range.
        master_.WriteToRegister(cell.Addr, 0, bytes, "10", SlaveAddr(), TransId());
    } else {
        grids_.ResGrid(master_.RecLen);
    }
}

// The name or engineering-value column of a tag: the tag's engineering value, written with
// 06H for a 16-bit type and one 10H request for the longer ones (so no reader meets half a
// value).
void TValueEditor::EditHoldingTag() {
    const gridData& cell = grids_.HoldingCell();
    const Tag* found = grids_.TagOfRow(kHoldingArea, cell.RowNum);
    if (found == nullptr) {
        return;
    }
    const Tag tag = *found; // a copy: the file may be replaced while the box is open
    // The table's keys lie one above the tag's address: a tag at address 0 is looked up and stored
    // under 1. The write below uses the same number.
    const std::int64_t number = std::int64_t{tag.Address} + 1;
    THashTable& table = *master_.ReadValueList[kHoldingArea];
    QString initial;
    // If the words are not in the table or give no engineering value, the box opens empty, so a
    // tag can be written without having been read.
    if (const auto words = TagWords(table, tag, number)) {
        if (const auto v = TagEngineeringValue(tag, *words)) {
            initial = Q(EngineeringText(tag, *v));
        }
    }
    QString type = Q(std::string(TagTypeName(tag.Type)));
    if (!tag.Unit.empty()) {
        type = Q(tag.Unit) + QStringLiteral(", ") + type;
    }
    const QString title = tr("标签 %1").arg(Q(tag.Name));
    const QString prompt = tr("%1 的工程值 (%2):").arg(Q(tag.Name), type);
    QString error;
    std::optional<TagWrite> write;
    // Asks again until the entry can be encoded or the user cancels. A rejected text comes back as
    // the initial value with the reason above the prompt, so it can be corrected rather than
    // retyped.
    while (!write) {
        // A cleared hook counts as a cancel; otherwise the loop would have no way to end.
        const std::optional<QString> text =
            AskTagValue
                ? AskTagValue(title, error.isEmpty() ? prompt : error + "\n" + prompt, initial)
                : std::nullopt;
        if (!text) {
            return;
        }
        initial = *text;
        const std::optional<double> v = ParseEngineeringText(tag, text->toStdString());
        if (!v) {
            error = tr("不是数值: %1").arg(*text);
            continue;
        }
        TagWriteError why = TagWriteError::None;
        // Encoding can fail even for a proper number, for example one too large for the tag's
        // type; write then stays empty and the loop goes round again with a matching message.
        write = TagWriteOf(tag, *v, false, &why);
        if (!write) {
            error =
                why == TagWriteError::OutOfRange
                    ? tr("数值 %1 超出 %2 的范围").arg(*text, Q(std::string(TagTypeName(tag.Type))))
                    : tr("数值无效: %1").arg(*text);
        }
    }
    const bool writeNow = Checked(CkbWriteFlag2);
    std::string bytes;
    for (std::size_t i = 0; i < write->Words.size(); ++i) {
        const std::uint16_t w = write->Words[i];
        // The high byte goes first, as Modbus sends registers: the word 0x1234 is appended as 12
        // and then 34. The order of the words themselves is the one TagWriteOf delivered.
        bytes += static_cast<char>(w >> 8);
        bytes += static_cast<char>(w & 0xFF);
        table.Put(std::to_string(number + static_cast<std::int64_t>(i)), TVariant::FromInt(w));
        const std::size_t row = static_cast<std::size_t>(cell.RowNum) + i;
        if (row < master_.HoldingEditMarks.size()) {
            master_.HoldingEditMarks[row] = !writeNow;
        }
    }
    if (!writeNow) {
        grids_.ResGrid(master_.RecLen);
    } else if (write->Function == 6) {
        // Function 6 carries a single register, so the first word is the whole value and the byte
        // string is not used.
        master_.Write2ByteRegister(static_cast<int>(number), write->Words.front(), SlaveAddr(),
                                   TransId(), cell.RowNum);
    } else {
        master_.WriteToRegister(static_cast<int>(number), 0, bytes, "10", SlaveAddr(), TransId());
    }
}

// ---- Output coils -------------------------------------------------------------------------

void TValueEditor::gridData0DblClick() {
    const gridData& cell = grids_.CoilCell();
    if (cell.RowNum <= 0) {
        return;
    }
    // Columns 1 to 8 are the single coils of a row, 10 and 11 show the row as one byte. Column 0
    // and column 9 have no edit.
    if (cell.Colnum >= 1 && cell.Colnum <= 8) {
        EditCoil();
    } else if (cell.Colnum == 10 || cell.Colnum == 11) {
        EditCoilRow();
    }
}

// One coil: toggled at once, or chosen in the True/False panel; written with 05H.
void TValueEditor::EditCoil() {
    gridData& cell = grids_.CoilCell();
    // A bit cell without a state is no coil of the read (the partial last row) or one the
    // slave did not report: there is nothing to invert.
    const QString shown = grids_.CellText(kCoilArea, cell.Colnum, cell.RowNum).trimmed();
    if (shown != QLatin1String("True") && shown != QLatin1String("False")) {
        return;
    }
    bool state = false;
    if (Checked(CkbAutoChang)) {
        // The new state is the opposite of the one in the selection record, which is why cells
        // showing neither True nor False were turned away above.
        state = !cell.Flag;
    } else {
        TDataChangeForm dialog(root_);
        dialog.SetTitle(QStringLiteral("Relay:"), Q(CalcShowAddrTxt(cell.Addr, kCoilAreaCode)));
        dialog.SetBoolean(cell.Flag);
        dialog.ShowPanel(TDataChangeForm::Panel::Bin);
        RunEditDialog(dialog);
        if (!dialog.ChangXg) {
            return;
        }
        state = dialog.NewBoolean;
    }
    cell.NewFlag = state;
    if (Checked(CkbWriteFlag0)) {
        // The value table follows the slave's echo.
        master_.Write2ByteCoil(cell.Addr, state, SlaveAddr(), TransId());
        return;
    }
    master_.ReadValueList[kCoilArea]->Put(std::to_string(cell.Addr), TVariant::FromBool(state));
    // Coil marks count from 0 at the start of the read: with start 101, coil 105 has mark 4. The
    // test for a negative offset must come before the cast, which would turn it into a huge index.
    const std::int64_t mark =
        static_cast<std::int64_t>(cell.Addr) - master_.LblBeginAddress[kCoilArea];
    if (mark >= 0 && mark < static_cast<std::int64_t>(master_.CoilEditMarks.size())) {
        master_.CoilEditMarks[static_cast<std::size_t>(mark)] = true;
    }
    grids_.ResGrid(master_.RecLen);
}

// A row byte (column 10 hexadecimal, 11 binary): the row's coils of the read, with 0FH.
void TValueEditor::EditCoilRow() {
    gridData& cell = grids_.CoilCell();
    TDataChangeForm dialog(root_);
    dialog.SetTitle(QStringLiteral("Output Coil:"), grids_.CellText(kCoilArea, 0, cell.RowNum));
    if (cell.Colnum == 10) {
        dialog.ShowPanel(TDataChangeForm::Panel::Hex);
        // Skips the two characters before the digits, so a cell text of the form 0x3A fills the
        // two-digit panel with 3A.
        dialog.SetHex(grids_.CellText(kCoilArea, 10, cell.RowNum).mid(2, 2), 2);
    } else {
        dialog.ShowPanel(TDataChangeForm::Panel::BBin);
        dialog.SetBinary(Q(cell.FlatInt), 8);
    }
    RunEditDialog(dialog);
    if (!dialog.ChangXg) {
        return;
    }
    cell.NewValue = dialog.NewValue;
    const std::int64_t start = master_.LblBeginAddress[kCoilArea];
    const std::int64_t len = master_.LblAddressLen[kCoilArea];
    // Cuts the byte down to the coils of this row that lie within the read. Nothing is sent or
    // stored when none are left.
    const CoilRowWrite w = CoilRowBits(cell.BoolFirstAddr, start, len, cell.NewValue);
    if (w.quantity <= 0) {
        return;
    }
    const bool writeNow = Checked(CkbWriteFlag0);
    if (writeNow) {
        // A row holds at most eight coils, so the data is a single byte; the quantity tells how
        // many of its bits count.
        master_.WriteToRegister(cell.BoolFirstAddr, w.quantity,
                                std::string(1, static_cast<char>(w.bits)), "0F", SlaveAddr(),
                                TransId());
    }
    THashTable& table = *master_.ReadValueList[kCoilArea];
    for (int e = 0; e < w.quantity; ++e) {
        const std::int64_t number = static_cast<std::int64_t>(cell.BoolFirstAddr) + e;
        // The lowest bit belongs to the row's first coil. Bits 0x05 with quantity 3 and first
        // address 9 store 9 as true, 10 as false and 11 as true. This happens after sending as
        // well, unlike the single-coil edit.
        table.Put(std::to_string(number), TVariant::FromBool(((w.bits >> e) & 1U) != 0));
        const std::int64_t mark = number - start;
        if (mark >= 0 && mark < static_cast<std::int64_t>(master_.CoilEditMarks.size())) {
            master_.CoilEditMarks[static_cast<std::size_t>(mark)] = !writeNow;
        }
    }
    if (!writeNow) {
        grids_.ResGrid(master_.RecLen);
    }
}

// ---- Write all ----------------------------------------------------------------------------

void TValueEditor::btnWriteDataClick() {
    // A later response timeout leaves the grid cells in place.
    master_.ReadOutTimeClear = false;
    switch (grids_.SelectedArea()) {
    case kCoilArea:
        WriteAllCoils();
        break;
    case kHoldingArea:
        WriteAllRegisters();
        break;
    // The other areas send nothing, although the timeout flag above has been cleared by then.
    default:
        break;
    }
}

void TValueEditor::WriteAllCoils() {
    const std::int64_t start = master_.LblBeginAddress[kCoilArea];
    const std::int64_t len = master_.LblAddressLen[kCoilArea];
    // A length of zero means there is no range to send. Leaving here also keeps the later cast of
    // the length to an unsigned size from seeing a negative number.
    if (len <= 0) {
        Status(EmptyRangeText(), true);
        return;
    }
    const WriteAllData data = PackCoils(*master_.ReadValueList[kCoilArea], start, len);
    // One coil without a value stops the whole request. The return comes before the marks are
    // cleared, so pending edits stay marked for the next try.
    if (data.missing) {
        Status(UnknownValueText(CalcShowAddrTxt(*data.missing, kCoilAreaCode)), true);
        return;
    }
    // Coil marks start at index 0, so the first len entries belong to the range; the minimum keeps
    // the fill inside a mark list that is shorter than the read.
    const auto marks =
        std::min<std::size_t>(static_cast<std::size_t>(len), master_.CoilEditMarks.size());
    std::fill_n(master_.CoilEditMarks.begin(), marks, false);
    Repaint(kCoilArea);
    master_.WriteToRegister(static_cast<int>(start), static_cast<int>(len), data.bytes, "0F",
                            SlaveAddr(), TransId());
}

void TValueEditor::WriteAllRegisters() {
    const std::int64_t start = master_.LblBeginAddress[kHoldingArea];
    const std::int64_t len = master_.LblAddressLen[kHoldingArea];
    if (len <= 0) {
        Status(EmptyRangeText(), true);
        return;
    }
    const WriteAllData data = PackRegisters(*master_.ReadValueList[kHoldingArea], start, len);
    // As for coils, a gap in the table ends the write-all with the marks still in place.
    if (data.missing) {
        Status(UnknownValueText(CalcShowAddrTxt(*data.missing, kHoldingAreaCode)), true);
        return;
    }
    // Holding marks go by grid row, so a range of 10 registers clears entries 1 to 10 and leaves
    // entry 0 alone. The test inside stops at the end of a shorter list.
    for (std::int64_t row = 1; row <= len; ++row) {
        if (row < static_cast<std::int64_t>(master_.HoldingEditMarks.size())) {
            master_.HoldingEditMarks[static_cast<std::size_t>(row)] = false;
        }
    }
    Repaint(kHoldingArea);
    master_.WriteToRegister(static_cast<int>(start), static_cast<int>(len), data.bytes, "10",
                            SlaveAddr(), TransId());
}

} // namespace orvane
