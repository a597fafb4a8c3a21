// The page "功能码操作" of the main window: composing a request field by field, typing or
// pasting one as hex text, checking it and sending it.
//
// TCommandComposer finds the page's controls by object name under the window root and wires
// them itself: the four numeric edits and CB_ComFun recompose the preview labels, the three
// hex edits (re_Hex_Command, RE_CommData, RE_CommCRC) filter their keys and regroup their
// text as the user types, btn_CreatCommand puts the composed frame into re_Hex_Command and
// btn_Modbus_Command sends it. A missing control switches off what concerns it.
//
// A checked command overwrites the master's request state, re-targets the grid of its area to
// its start and quantity, and for write commands stores the written values at once; it is then
// logged and handed over by the master (TModbusMaster::SendComposedFrame), whose answer is
// interpreted as that of any request. A command whose function code is none of 01H-06H, 0FH
// and 10H is checked for its check digits only and sent without preparing a grid.
//
// Everything here runs on the window's thread, the automatic sending included.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <string>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace orvane {

class DataGrids;
class TMasterView;
class TModbusMaster;

class TCommandComposer : public QObject {
    Q_OBJECT

public:
    // `master`, `grids` and `view` (where the master's messages go; the receive pane's
    // messages of a refused command go there too) must outlive this object. Lays out the
    // panels for the chosen function and composes the labels once.
    TCommandComposer(QWidget* root, TModbusMaster& master, DataGrids& grids, TMasterView& view,
                     QObject* parent = nullptr);
    ~TCommandComposer() override;
    TCommandComposer(const TCommandComposer&) = delete;
    TCommandComposer& operator=(const TCommandComposer&) = delete;

    // Shows the length and data panels the chosen function uses and sets the quantity limit
    // (1920 for coils, 120 for registers), then composes (labels only).
    void CB_ComFunChange();
    // Composes the command from the fields into the preview labels and RE_CommCRC; only when
    // `sender` is the button btn_CreatCommand also into re_Hex_Command.
    void btn_CreatCommandClick(QObject* sender = nullptr);
    // Checks, prepares and sends the command in re_Hex_Command. Called by btn_Modbus_Command
    // and by the automatic sending. A refused command is reported in the receive pane.
    void btn_Modbus_CommandClick();
    // Takes a command (hex text without blanks) apart for the work mode and prepares the
    // response context; true when it may be sent. Messages go to the receive pane.
    bool CRCModbusCommand(const std::string& CmdStr);
    // The work mode changed: Rp_MBAP only in Modbus TCP/UDP, Rp_CommCRC in the other modes,
    // and the labels composed again.
    void WorkModeChanged();

    // Value of CB_ComFun (1, 2, 3, 4, 5, 6, 15 or 16).
    int Function() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class LastKey { None, Backspace, Other };

    void ConnectControls();
    // re_Hex_CommandChange for one of the three hex edits.
    void HexEditChange(QLineEdit* edit);
    LastKey& LastKeyOf(QLineEdit* edit);
    void ShowOverlay(QLineEdit* edit);
    void HideOverlay();

    TModbusMaster& master_;
    DataGrids& grids_;
    TMasterView& view_;

    QPointer<QSpinBox> Re_ID;
    QPointer<QSpinBox> Re_Maddr;
    QPointer<QSpinBox> Re_BeginAddr;
    QPointer<QSpinBox> RE_CommLen;
    QPointer<QComboBox> CB_ComFun;
    QPointer<QLineEdit> RE_CommData;
    QPointer<QLineEdit> RE_CommCRC;
    QPointer<QLineEdit> re_Hex_Command;
    QPointer<QWidget> Rp_MBAP;
    QPointer<QWidget> Rp_CommLen;
    QPointer<QWidget> Rp_CommData;
    QPointer<QWidget> Rp_CommCRC;
    QPointer<QWidget> Rp_Hex_convprocess;
    QPointer<QLabel> Lb_MBAP;
    QPointer<QLabel> Lb_MAddr;
    QPointer<QLabel> Lb_CommFun;
    QPointer<QLabel> Lb_BeginAddr;
    QPointer<QLabel> Lb_CommLen;
    QPointer<QLabel> Lb_CommData;
    QPointer<QLabel> Lb_CommCRC;
    QPointer<QAbstractButton> btn_CreatCommand;
    QPointer<QAbstractButton> btn_Modbus_Command;
    std::array<QPointer<QLabel>, 4> LblBeginAddress;
    std::array<QPointer<QLabel>, 4> LblAddressLen;

    // The last accepted key of each hex edit, used by (and consumed with) its next change.
    std::array<LastKey, 3> lastKey_{LastKey::None, LastKey::None, LastKey::None};
    QLineEdit* reformatting_ = nullptr; // the edit whose own regrouping is being put in
};

} // namespace orvane
