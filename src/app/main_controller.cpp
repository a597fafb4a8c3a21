#include "app/main_controller.h"

#include "app/about_form.h"
#include "app/main_window.h"
#include "app/select_protocol.h"
#include "core/formats.h"
#include "log/time_format.h"
#include "ops/composer.h"
#include "ops/value_edit.h"
#include "ui_main_window.h"
#include "view/data_grids.h"
#include "view/frame_pacer.h"
#include "view/grid_master_source.h"
#include "view/log_panes.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>

namespace orvane {

namespace {

constexpr int kPageData = 0;
constexpr int kPageCommand = 1;
constexpr int kPageParams = 3;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

ColTypeArray ColTypesFrom(const FormatCodeRow& row, ColTypeArray types) {
    for (std::size_t k = 0; k < types.size(); ++k) {
        types[k].id = row[k];
        types[k].Txt = std::string(FormatHeader(row[k]));
    }
    return types;
}

FormatCodeRow RowFrom(const ColTypeArray& types) {
    FormatCodeRow row{};
    for (std::size_t k = 0; k < row.size(); ++k) {
        row[k] = types[k].id;
    }
    return row;
}

void FillCombo(QComboBox* box, const auto& texts, int index) {
    box->clear();
    for (std::string_view t : texts) {
        box->addItem(QString::fromUtf8(t.data(), static_cast<int>(t.size())));
    }
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

} // namespace

TMainController::TMainController(TMainForm& form, const std::filesystem::path& executable,
                                 QObject* parent)
    : QObject(parent), form_(form) {
    Ui::TMainForm& ui = form_.ui();
    read_.interval = ui.Re_AutoReadInterval;
    read_.intervalLabel = ui.Lb_AutoReadInterval;
    read_.countFlag = ui.CB_OutNumFlag;
    read_.count = ui.NE_OutNum;
    read_.countLabel = ui.LB_OutNum;
    read_.autoRadio = ui.Rb_AutoRead;
    read_.sendButton = ui.btnSendComm;
    read_.otherPanel = ui.Rp_Modbus_Command;
    read_.countCaption = QStringLiteral("自动读取次数");
    read_.send = [this] { btnSendCommClick(); };
    command_.interval = ui.Re_AutoCommandInterval;
    command_.intervalLabel = ui.Lb_AutoCommandInterval;
    command_.countFlag = ui.CB_OutCommandNumFlag;
    command_.count = ui.NE_OutCommandNum;
    command_.countLabel = ui.LB_OutCommandNum;
    command_.autoRadio = ui.Rb_AutoCommand;
    command_.sendButton = ui.btn_Modbus_Command;
    command_.otherPanel = ui.Rp_SendComm;
    command_.countCaption = QStringLiteral("自动发送次数");
    command_.send = [this] { composer_->btn_Modbus_CommandClick(); };
    // FormCreate
    startTick_ = TickCount();
    location_ = LocateSettings(executable, UserFolders::FromEnvironment());
    settings_ = ReadAllSettings(location_.IniFileName);

    master_ = std::make_unique<TModbusMaster>(*this, this);
    ApplyLinkSettingsToMaster();
    ApplySettingsToControls();
    if (!location_.AutoSaveAvailable) {
        ui.CB_AutoSave->setChecked(false);
        ui.CB_AutoSave->setEnabled(false);
    }

    gridSource_ = std::make_unique<MasterGridSource<TModbusMaster>>(*master_);
    grids_ = std::make_unique<DataGrids>(
        GridControls::FindIn(&form_), *gridSource_,
        ColTypesFrom(settings_.GridData2Rows, DefaultHoldingColTypes()),
        ColTypesFrom(settings_.GridData3Rows, DefaultInputColTypes()), this);
    LogPanesOptions logOptions = LogPanesOptions::FromSettings(settings_);
    logOptions.DefaultDataPath = location_.DefaultDataPath;
    logOptions.AutoSaveAvailable = location_.AutoSaveAvailable;
    logOptions.StartTick = startTick_;
    logOptions.WorkMode = [this] { return settings_.WorkMode; };
    logOptions.StatusBarAdd = [this](const QString& text) {
        StatusBarAdd(TStatusPane::Error, S(text), true);
    };
    logs_ = std::make_unique<TLogPanes>(&form_, logOptions, this);
    editor_ = std::make_unique<TValueEditor>(&form_, *master_, *grids_, this);
    editor_->StatusBarAdd = [this](const std::string& text, bool error) {
        StatusBarAdd(TStatusPane::Error, text, error);
    };
    composer_ = std::make_unique<TCommandComposer>(&form_, *master_, *grids_, *this, this);
    // The composed command is regrouped by the composer as its text is set.
    ui.re_Hex_Command->setText(Q(settings_.Command));
    SetLinkGlyph(0);

    ErrorBox = [this](const QString& text) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Yes,
                        &form_);
        box.exec();
    };
    ConnectControls();
    // Grids, log panes and buttons change with every answer; the window paints once a frame.
    new FramePacer(&form_, this);
}

TMainController::~TMainController() {
    // The operations go first, then the master (its receive loop and links stop before the
    // views they feed), then the views.
    composer_.reset();
    editor_.reset();
    master_.reset();
}

// ---------------------------------------------------------------- settings

void TMainController::ApplyLinkSettingsToMaster() {
    TLinkConfig& c = master_->Config;
    c.WorkMode = settings_.WorkMode;
    c.TcpSettings = settings_.TcpSettings;
    c.UdpSettings = settings_.UdpSettings;
    c.RtuSettings = settings_.RtuSettings;
    c.AsciiSettings = settings_.AsciiSettings;
    c.RequestTimeout = settings_.RequestTimeout;
    c.TCPConnectTimeout = settings_.TCPConnectTimeout;
    master_->Timer1().setInterval(settings_.RequestTimeout);
}

void TMainController::ApplySettingsToControls() {
    Ui::TMainForm& ui = form_.ui();
    const Settings& s = settings_;
    ui.edtID->setValue(s.ID);
    ui.edtModbusAddress->setValue(s.ModbusAddress);
    ui.edtBeginAddress->setValue(s.BeginAddress);
    ui.edtAddressLen->setValue(s.AddressLen);
    if (ui.CB_Function->count() > 0) {
        ui.CB_Function->setCurrentIndex(s.Function);
    }
    ui.cbID->setChecked(s.cbID);
    ui.cbModbusAddress->setChecked(s.cbModbusAddress);
    ui.SeDot2->setValue(s.GridData2Dot);
    ui.SeDot3->setValue(s.GridData3Dot);
    QString mode = QString::fromUtf8(ModeName(WorkModeFromInt(s.WorkMode)).data());
    ui.Lb_Mode->setText(mode);
    ui.Lb_Mode1->setText(mode);
    ui.CbB_TimeStyle->setCurrentIndex(s.TimeStyle);
    ui.CB_ShowTime->setChecked(s.ShowTime);
    ui.CB_InOutAll->setChecked(s.InOutAll);
    ui.CB_AutoSave->setChecked(s.AutoSave);
    ui.CB_DataLen->setChecked(s.ShowDataLen);
    ui.CkbAutoChang->setChecked(s.AutoChang);
    ui.Re_AutoReadInterval->setText(Q(s.AutoReadInterval));
    ui.NE_OutNum->setValue(s.OutNum);
    ui.CB_OutNumFlag->setChecked(s.OutNumFlag);
    ui.Re_AutoCommandInterval->setText(Q(s.AutoCommandInterval));
    ui.NE_OutCommandNum->setValue(s.OutCommandNum);
    ui.CB_OutCommandNumFlag->setChecked(s.OutCommandNumFlag);
    ui.Re_Maddr->setValue(s.Commaddr);
    ui.Re_BeginAddr->setValue(s.CommBeginAddr);
    ui.RE_CommLen->setValue(s.CommLen);
    ui.WebUrl->setText(MakerWebAddress());
    ui.WebUrl->setVisible(s.Url);
    read_.left = s.OutNum;
    read_.sync = s.OutNumFlag;
    command_.left = s.OutCommandNum;
    command_.sync = s.OutCommandNumFlag;
    master_->cbID = s.cbID;
    master_->cbModbusAddress = s.cbModbusAddress;
    SetIntervalFromText(read_);
    SetIntervalFromText(command_);
}

void TMainController::CollectWindowSettings() {
    Ui::TMainForm& ui = form_.ui();
    Settings& s = settings_;
    s.GridData2Rows = RowFrom(grids_->HoldingColTypes());
    s.GridData3Rows = RowFrom(grids_->InputColTypes());
    s.ID = ui.edtID->value();
    s.ModbusAddress = ui.edtModbusAddress->value();
    s.BeginAddress = ui.edtBeginAddress->value();
    s.AddressLen = ui.edtAddressLen->value();
    s.Function = ui.CB_Function->currentIndex();
    s.cbID = ui.cbID->isChecked();
    s.cbModbusAddress = ui.cbModbusAddress->isChecked();
    s.GridData2Dot = grids_->DotLen(2);
    s.GridData3Dot = grids_->DotLen(3);
    s.Splitter2 = TMainForm::SplitterPercent(ui.RzSplitter2);
    s.Splitter1 = TMainForm::SplitterPercent(ui.RzSplitter1);
    s.TimeStyle = ui.CbB_TimeStyle->currentIndex();
    s.ShowTime = ui.CB_ShowTime->isChecked();
    s.InOutAll = ui.CB_InOutAll->isChecked();
    s.ShowDataLen = ui.CB_DataLen->isChecked();
    s.AutoSave = ui.CB_AutoSave->isChecked();
    s.AutoChang = ui.CkbAutoChang->isChecked();
    s.AutoReadInterval = S(ui.Re_AutoReadInterval->text());
    s.OutNum = ui.NE_OutNum->value();
    s.OutNumFlag = ui.CB_OutNumFlag->isChecked();
    s.AutoCommandInterval = S(ui.Re_AutoCommandInterval->text());
    s.OutCommandNum = ui.NE_OutCommandNum->value();
    s.OutCommandNumFlag = ui.CB_OutCommandNumFlag->isChecked();
    s.Commaddr = ui.Re_Maddr->value();
    s.CommBeginAddr = ui.Re_BeginAddr->value();
    s.CommLen = ui.RE_CommLen->value();
    s.Command = S(ui.re_Hex_Command->text());
}

// ---------------------------------------------------------------- wiring

void TMainController::ConnectControls() {
    Ui::TMainForm& ui = form_.ui();
    connect(&form_, &TMainForm::formShown, this, &TMainController::FormShow);
    connect(&form_, &TMainForm::formCloseQuery, this, &TMainController::FormCloseQuery);
    connect(&form_, &TMainForm::formClosed, this, &TMainController::FormClose);
    connect(ui.Bt_ProtocolChang, &QPushButton::clicked, this,
            &TMainController::Bt_ProtocolChangClick);
    connect(ui.Bt_Open, &QPushButton::clicked, this, &TMainController::Bt_OpenClick);
    connect(&form_, &TMainForm::labAuthorClicked, this,
            [this] { TAboutForm::LabAuthorClick(&form_); });
    connect(&form_, &TMainForm::webUrlClicked, this,
            [this] { TAboutForm::WebUrlClick(form_.ui().WebUrl->text()); });
    connect(ui.Bt_Close, &QPushButton::clicked, this, &TMainController::Bt_CloseClick);
    connect(ui.btnSendComm, &QPushButton::clicked, this, &TMainController::btnSendCommClick);
    connect(&read_.timer, &QTimer::timeout, this, &TMainController::Timer2Timer);
    connect(&command_.timer, &QTimer::timeout, this, &TMainController::Timer3Timer);
    connect(ui.Rb_AutoRead, &QRadioButton::clicked, this, [this] { ReadModeChang(true); });
    connect(ui.Rb_ManualRead, &QRadioButton::clicked, this, [this] { ReadModeChang(false); });
    connect(ui.Rb_AutoCommand, &QRadioButton::clicked, this, [this] { CommandModeChang(true); });
    connect(ui.Rb_ManualCommand, &QRadioButton::clicked, this, [this] { CommandModeChang(false); });
    connect(ui.CB_OutNumFlag, &QCheckBox::clicked, this, &TMainController::CB_OutNumFlagClick);
    connect(ui.CB_OutCommandNumFlag, &QCheckBox::clicked, this,
            &TMainController::CB_OutCommandNumFlagClick);
    connect(ui.Re_AutoReadInterval, &QLineEdit::textChanged, this,
            &TMainController::Re_AutoReadIntervalChange);
    connect(ui.Re_AutoCommandInterval, &QLineEdit::textChanged, this,
            &TMainController::Re_AutoCommandIntervalChange);
    connect(ui.cbID, &QCheckBox::toggled, this, [this](bool on) { master_->cbID = on; });
    connect(ui.cbModbusAddress, &QCheckBox::toggled, this,
            [this](bool on) { master_->cbModbusAddress = on; });
    InstallIntervalFilter();
}

void TMainController::InstallIntervalFilter() {
    Ui::TMainForm& ui = form_.ui();
    ui.Re_AutoReadInterval->installEventFilter(this);
    ui.Re_AutoCommandInterval->installEventFilter(this);
    for (QSpinBox* box : {ui.NE_OutNum, ui.NE_OutCommandNum}) {
        box->installEventFilter(this);
        box->findChild<QLineEdit*>()->installEventFilter(this);
    }
}

bool TMainController::eventFilter(QObject* watched, QEvent* event) {
    Ui::TMainForm& ui = form_.ui();
    // Re_AutoReadIntervalKeyPress (both interval edits): digits, the full stop and
    // backspace; every other character is dropped. Keys without a character pass.
    if ((watched == ui.Re_AutoReadInterval || watched == ui.Re_AutoCommandInterval) &&
        event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QString t = key->text();
        if (!t.isEmpty() && key->key() != Qt::Key_Backspace) {
            QChar c = t.at(0);
            if (!(c.isDigit() && c.unicode() < 128) && c != u'.') {
                return true;
            }
        }
        return false;
    }
    // The count edits: a click or a key means the user is typing a new number (blue);
    // Enter or leaving the edit takes it.
    TAutoRepeat* which = nullptr;
    for (TAutoRepeat* r : {&read_, &command_}) {
        if (watched == r->count || watched->parent() == r->count) {
            which = r;
        }
    }
    if (which != nullptr) {
        QSpinBox* box = which->count;
        int& left = which->left;
        bool& sync = which->sync;
        auto paint = [box](bool blue) {
            QPalette p = box->palette();
            p.setColor(QPalette::Text, blue
                                           ? QColor(Qt::blue)
                                           : box->style()->standardPalette().color(QPalette::Text));
            box->setPalette(p);
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            paint(true);
            sync = false;
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            paint(true);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                box->interpretText();
                sync = true;
                left = box->value();
                paint(false);
            } else {
                sync = false;
            }
            break;
        }
        case QEvent::FocusOut:
            if (watched == box) {
                box->interpretText();
                sync = true;
                left = box->value();
                paint(false);
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- life cycle

void TMainController::FormShow() {
    Ui::TMainForm& ui = form_.ui();
    RefreshConnData();
    BtnStatChang(false);
    ReadModeChang(false);
    CommandModeChang(false);
    ui.PC_Show->setCurrentIndex(ui.CB_Function->currentIndex());
    logs_->CB_InOutAllClick();
    composer_->CB_ComFunChange();
}

void TMainController::FormCloseQuery() {
    if (closed_) {
        return;
    }
    closed_ = true;
    read_.timer.stop();
    command_.timer.stop();
    master_->Close();
    logs_->SaveLogsOnClose();
}

void TMainController::FormClose() {
    CollectWindowSettings();
    WriteWindowSettings(location_.IniFileName, settings_);
}

// ---------------------------------------------------------------- connection control

void TMainController::Bt_ProtocolChangClick() {
    if (TSelectProtocolForm::Execute(settings_, location_.IniFileName, &form_)) {
        ApplyLinkSettingsToMaster();
    }
    RefreshConnData();
}

void TMainController::Bt_OpenClick() {
    master_->Open();
}

void TMainController::Bt_CloseClick() {
    master_->Close();
}

void TMainController::RefreshConnData() {
    Ui::TMainForm& ui = form_.ui();
    const int mode = settings_.WorkMode;
    static constexpr int kPage[8] = {0, 1, 2, 3, 0, 1, 0, 1};
    if (mode >= 0 && mode < 8) {
        ui.pcMod->setCurrentIndex(kPage[mode]);
        ui.Rp_MBAP->setVisible(mode <= 1);
        ui.Rp_CommCRC->setVisible(mode >= 2);
    }
    const NetLinkSettings& tcp = settings_.TcpSettings;
    TMainForm::SetSplitterPercent(ui.SplitterTCP, tcp.BoundFlag ? 50 : 0);
    ui.LbIP->setText(Q(tcp.IP));
    ui.LbPort->setText(QString::number(tcp.Port));
    ui.LbBoundIP->setText(Q(tcp.BoundIP));
    ui.LbBoundPort->setText(QString::number(tcp.BoundPort));
    const NetLinkSettings& udp = settings_.UdpSettings;
    TMainForm::SetSplitterPercent(ui.SplitterUDP, udp.BoundFlag ? 50 : 0);
    ui.LbUdpIP->setText(Q(udp.IP));
    ui.LbUdpPort->setText(QString::number(udp.Port));
    ui.LbUdpBoundIP->setText(Q(udp.BoundIP));
    ui.LbUdpBoundPort->setText(QString::number(udp.BoundPort));
    auto serialPage = [](const SerialLinkSettings& s, QLabel* comm, QLabel* baud, QComboBox* stop,
                         QComboBox* size, QComboBox* parity, QCheckBox* cts, QCheckBox* dsr,
                         QSpinBox* ri) {
        comm->setText(Q(s.Comm));
        baud->setText(Q(s.BaudText));
        FillCombo(stop, StopBitsTexts, s.StopBits);
        FillCombo(size, ByteSizeTexts, s.ByteSize);
        FillCombo(parity, ParityTexts, s.Parity);
        cts->setChecked(s.Outx_CtsFlow);
        dsr->setChecked(s.Outx_DsrFlow);
        ri->setValue(s.RI);
    };
    serialPage(settings_.RtuSettings, ui.Lb_Comm, ui.LB_BaudRate, ui.CB_StopBits, ui.CB_ByteSize,
               ui.CB_Parity, ui.ckb_CTS, ui.CkB_DSR, ui.edt_RI);
    serialPage(settings_.AsciiSettings, ui.LB_Comm2, ui.LB_BaudRate2, ui.CB_StopBits2,
               ui.CB_ByteSize2, ui.CB_Parity2, ui.ckb_CTS2, ui.CkB_DSR2, ui.Edt_RI2);
    ui.cbID->setVisible(mode == 0 || mode == 1);
    ui.edtID->setVisible(mode == 0 || mode == 1);
    QString name = QString::fromUtf8(ModeName(WorkModeFromInt(mode)).data());
    ui.Lb_Mode->setText(name);
    ui.Lb_Mode1->setText(name);
    if (composer_) {
        composer_->WorkModeChanged();
    }
}

// ---------------------------------------------------------------- read cycle

void TMainController::btnSendCommClick() {
    Ui::TMainForm& ui = form_.ui();
    const int area = ui.CB_Function->currentIndex();
    TReadCheck check = master_->ReadRequest(area, ui.edtModbusAddress->value(), ui.edtID->value(),
                                            ui.edtBeginAddress->value(), ui.edtAddressLen->value());
    if (!check.Accepted) {
        if (check.Limit > 0 && ErrorBox) {
            ErrorBox(QStringLiteral("数据长度超限,不能大于 ") + QString::number(check.Limit));
        }
        return;
    }
}

void TMainController::ReadPrepared(int area, int length, int beginAddr) {
    Ui::TMainForm& ui = form_.ui();
    QLabel* begins[4] = {ui.LblBeginAddress0, ui.LblBeginAddress1, ui.LblBeginAddress2,
                         ui.LblBeginAddress3};
    QLabel* lens[4] = {ui.LblAddressLen0, ui.LblAddressLen1, ui.LblAddressLen2, ui.LblAddressLen3};
    if (area >= 0 && area < 4) {
        begins[area]->setText(QString::number(beginAddr));
        lens[area]->setText(QString::number(length));
    }
    if (area == 2) {
        ui.btnWriteData2->setToolTip(QStringLiteral("功能码10H写入多数据:首地址") +
                                     Q(CalcShowAddrTxt(beginAddr, 4)) + QStringLiteral("长度:") +
                                     QString::number(length) + QStringLiteral(" Byte"));
    }
    grids_->CB_FunctionChange();
    grids_->ChangGridCell0(length, beginAddr);
}

void TMainController::Timer2Timer() {
    RepeatTimer(read_);
}
void TMainController::Timer3Timer() {
    RepeatTimer(command_);
}
void TMainController::ReadModeChang(bool flag) {
    RepeatModeChang(read_, flag);
}
void TMainController::CommandModeChang(bool flag) {
    RepeatModeChang(command_, flag);
}
void TMainController::CB_OutNumFlagClick() {
    RepeatCountFlagClick(read_);
}
void TMainController::CB_OutCommandNumFlagClick() {
    RepeatCountFlagClick(command_);
}
void TMainController::Re_AutoReadIntervalChange() {
    RepeatIntervalChange(read_);
}
void TMainController::Re_AutoCommandIntervalChange() {
    RepeatIntervalChange(command_);
}

// One turn of the timer: nothing while a request is outstanding or no link is open (the send
// button is disabled then); with the count checked, the count goes down for every attempt.
void TMainController::RepeatTimer(TAutoRepeat& r) {
    if (!r.sendButton->isEnabled()) {
        return;
    }
    if (!r.countFlag->isChecked()) {
        r.send();
        return;
    }
    if (r.left <= 0) {
        return;
    }
    r.send();
    --r.left;
    if (r.sync) {
        r.count->setValue(r.left);
    }
}

void TMainController::RepeatModeChang(TAutoRepeat& r, bool flag) {
    r.interval->setVisible(flag);
    r.intervalLabel->setVisible(flag);
    r.countFlag->setVisible(flag);
    r.sendButton->setVisible(!flag);
    r.otherPanel->setVisible(!flag);
    RepeatCountFlagClick(r);
    if (flag && !r.never) {
        r.timer.start();
    } else {
        r.timer.stop();
    }
}

void TMainController::RepeatCountFlagClick(TAutoRepeat& r) {
    if (r.countFlag->isChecked()) {
        r.countFlag->setText(QStringLiteral("剩余"));
        const bool show = r.autoRadio->isChecked();
        r.count->setVisible(show);
        r.countLabel->setVisible(show);
    } else {
        r.countFlag->setText(r.countCaption);
        r.count->setVisible(false);
        r.countLabel->setVisible(false);
    }
}

// The interval text in seconds; 0 and empty text leave the interval as it was. A text that
// is not a number is reported and leaves it too.
void TMainController::SetIntervalFromText(TAutoRepeat& r) {
    const QString text = r.interval->text();
    if (text.isEmpty()) {
        return;
    }
    bool ok = false;
    double seconds = text.toDouble(&ok);
    if (!ok) {
        std::string message = "'";
        message += S(text);
        message += "' is not a valid floating point value";
        StatusBarAdd(TStatusPane::Error, message, true);
        return;
    }
    if (seconds == 0) {
        return;
    }
    long ms = std::lrint(seconds * 1000.0);
    // An interval that rounds to 0 ms never fires (a zero-interval timer would fire on every
    // turn of the event loop).
    r.never = ms <= 0;
    bool running = r.timer.isActive();
    r.timer.setInterval(static_cast<int>(std::min<long>(ms, 0x7FFFFFFF)));
    if (r.never) {
        r.timer.stop();
    } else if (running) {
        r.timer.start();
    }
}

void TMainController::RepeatIntervalChange(TAutoRepeat& r) {
    const bool wasRunning = r.timer.isActive() || (r.never && r.autoRadio->isChecked());
    SetIntervalFromText(r);
    if (wasRunning && !r.never && !r.timer.isActive()) {
        r.timer.start();
    }
}

// ---------------------------------------------------------------- TMasterView

std::uint32_t TMainController::ColorOf(TLogColor color) const {
    switch (color) {
    case TLogColor::SendOut:
        return settings_.SendOutColor;
    case TLogColor::RecIn:
        return settings_.RecInColor;
    case TLogColor::Hint:
        return settings_.HintColor;
    case TLogColor::Err:
        return settings_.ErrColor;
    }
    return 0;
}

static LogPane PaneOf(TPane pane) {
    return pane == TPane::SendOut ? LogPane::SendOut : LogPane::RecInOut;
}

void TMainController::RichEditAddTxt(TPane memo, TLogColor color, const std::string& hex,
                                     const std::string& countText) {
    logs_->RichEditAddTxt(PaneOf(memo), ColorOf(color), hex, countText);
}

void TMainController::RichEditShow(TPane pane, TLogColor color, const std::string& text,
                                   bool scroll) {
    logs_->RichEditShow(PaneOf(pane), ColorOf(color), text, scroll);
}

void TMainController::StatusBarAdd(TStatusPane pane, const std::string& text, bool error) {
    Ui::TMainForm& ui = form_.ui();
    QLabel* label = pane == TStatusPane::Link ? ui.RzStatusPane1 : ui.RzStatusPane2;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText,
               error ? QColor(Qt::red) : form_.palette().color(QPalette::WindowText));
    label->setPalette(p);
    label->setText(Q(text));
}

void TMainController::SetLinkGlyph(int image) {
    form_.ShowLinkGlyph(image);
}

void TMainController::BtnStatChang(bool flag) {
    Ui::TMainForm& ui = form_.ui();
    ui.Bt_Open->setEnabled(!flag);
    ui.Bt_ProtocolChang->setEnabled(!flag);
    ui.Bt_Close->setEnabled(flag);
    ui.btnSendComm->setEnabled(flag);
    ui.btn_Modbus_Command->setEnabled(flag);
    int page = ui.PC_Data->currentIndex();
    if (flag) {
        if (page != kPageData && page != kPageCommand) {
            ui.PC_Data->setCurrentIndex(kPageData);
        }
    } else if (page != kPageParams && page != kPageCommand) {
        ui.PC_Data->setCurrentIndex(kPageParams);
    }
    ui.btnWriteData->setEnabled(flag);
    ui.btnWriteData2->setEnabled(flag);
}

void TMainController::SendButtonsEnabled(bool enabled) {
    Ui::TMainForm& ui = form_.ui();
    ui.btnSendComm->setEnabled(enabled);
    ui.btn_Modbus_Command->setEnabled(enabled);
}

void TMainController::ConnectPending(bool pending) {
    Ui::TMainForm& ui = form_.ui();
    if (pending) {
        ui.Bt_Open->setEnabled(false);
        ui.Bt_ProtocolChang->setEnabled(false);
    } else if (!master_->LinkOpen()) {
        ui.Bt_Open->setEnabled(true);
        ui.Bt_ProtocolChang->setEnabled(true);
    }
}

void TMainController::ResGrid(int count) {
    grids_->ResGrid(count);
}

void TMainController::ClearGridCell(int area, int length, int beginAddr) {
    (void)area;
    grids_->ClearGridCell(length, beginAddr);
}

void TMainController::ClearGrid() {
    grids_->ClearGrid();
}

} // namespace orvane
