// Value editing and writes from the grids: the double-click handlers of the output-coil grid
// (gridData0) and the holding-register grid (gridData2), and the write-all buttons
// ("全写", btnWriteData and btnWriteData2).
//
// A double-click either toggles a coil at once or opens the edit dialog TDataChangeForm for
// the cell (the name and engineering-value columns of a loaded tag file ask for the tag's
// engineering value, written with the write its type needs); an accepted value is written to the
// slave at once (05H, 06H, 0FH, 10H) or, with the page's "自动写入" unchecked, only stored in the
// value table and marked as changed for a later write-all. Write-all sends the whole last-read
// range of the area chosen in CB_Function with one 0FH or 10H request, from the value table; a coil
// or register of the range that the table does not hold is never guessed: nothing is sent and the
// error pane says which address is unknown.
//
// Controls found under the window root by object name: CkbAutoChang, CkbWriteFlag0,
// CkbWriteFlag2 (check boxes; a missing one counts as checked), btnWriteData, btnWriteData2
// (buttons), edtModbusAddress, edtID (spin boxes: slave address and transaction identifier
// of every write; missing: 1 and 0) and RzStatusPane2 (label, the default error pane).
//
// Everything here runs on the window's thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace orvane {

class DataGrids;
class TDataChangeForm;
class TModbusMaster;

class TValueEditor : public QObject {
    Q_OBJECT

public:
    // Connects the grids' gridData0DblClick / gridData2DblClick signals and the clicks of
    // btnWriteData and btnWriteData2. `root` (the main window), `master` and `grids` must
    // outlive this object, or at least its last handler call.
    TValueEditor(QWidget* root, TModbusMaster& master, DataGrids& grids, QObject* parent = nullptr);
    ~TValueEditor() override;
    TValueEditor(const TValueEditor&) = delete;
    TValueEditor& operator=(const TValueEditor&) = delete;

    // ---- Handlers (connected by the constructor; callable directly) ----
    void gridData2DblClick(); // the selection record HoldingCell is up to date
    void gridData0DblClick(); // the selection record CoilCell is up to date
    void btnWriteDataClick(); // both "全写" buttons

    // ---- Hooks ----
    // A status line for RzStatusPane2 (text, error flag). The default writes the label
    // directly, red for errors; the window may route it through its StatusBarAdd.
    std::function<void(const std::string& text, bool error)> StatusBarAdd;
    // Runs a prepared dialog for one edit. The default places it at the mouse cursor and
    // shows it modally; the results are read after it returns.
    std::function<void(TDataChangeForm& dialog)> RunDialog;
    // Asks for a tag's engineering value (title, prompt with any error of the last entry,
    // the value shown now); nullopt when the user cancels. The default is a text input box.
    std::function<std::optional<QString>(const QString& title, const QString& prompt,
                                         const QString& initial)>
        AskTagValue;

    // The status texts of a write-all that sends nothing.
    static std::string UnknownValueText(const std::string& addressText);
    static std::string EmptyRangeText();

private:
    void RunEditDialog(TDataChangeForm& dialog);
    void EditHoldingFixedColumn();
    void EditHoldingFormatColumn(int code);
    void EditHoldingTag();
    void EditCoil();
    void EditCoilRow();
    void WriteAllCoils();
    void WriteAllRegisters();
    bool Checked(const QPointer<QCheckBox>& box) const;
    int SlaveAddr() const;
    int TransId() const;
    void Status(const std::string& text, bool error);
    void Repaint(int area) const;

    QPointer<QWidget> root_;
    TModbusMaster& master_;
    DataGrids& grids_;
    QPointer<QCheckBox> CkbAutoChang;
    QPointer<QCheckBox> CkbWriteFlag0;
    QPointer<QCheckBox> CkbWriteFlag2;
    QPointer<QSpinBox> edtModbusAddress;
    QPointer<QSpinBox> edtID;
    QPointer<QLabel> RzStatusPane2;
};

} // namespace orvane
