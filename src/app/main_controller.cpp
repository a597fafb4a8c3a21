#include "app/main_controller.h"

#include "app/about_form.h"
#include "app/capture_controller.h"
#include "app/data_folder_notice.h"
#include "app/diag_controller.h"
#include "app/history_controller.h"
#include "app/main_window.h"
#include "app/outcome_text.h"
#include "app/select_protocol.h"
#include "app/tag_controller.h"
#include "app/tls_texts.h"
#include "core/formats.h"
#include "core/hex.h"
#include "core/interval_text.h"
#include "log/time_format.h"
#include "log/traffic_line.h"
#include "ops/composer.h"
#include "ops/value_edit.h"
#include "ui_main_window.h"
#include "view/core_text.h"
#include "view/data_grids.h"
#include "view/elided_label.h"
#include "view/frame_pacer.h"
#include "view/grid_master_source.h"
#include "view/log_panes.h"
#include "view/number_edit.h"

#include <QKeyEvent>
#include <QLocale>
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
    : TMainController(form, LocateSettings(executable, UserFolders::FromEnvironment()), parent) {}

TMainController::TMainController(TMainForm& form, const SettingsLocation& location, QObject* parent)
    : QObject(parent), form_(form), location_(location) {
    Ui::TMainForm& ui = form_.ui();
    read_.interval = ui.Re_AutoReadInterval;
    read_.intervalLabel = ui.Lb_AutoReadInterval;
    read_.countFlag = ui.CB_OutNumFlag;
    read_.count = ui.NE_OutNum;
    read_.countLabel = ui.LB_OutNum;
    read_.autoRadio = ui.Rb_AutoRead;
    read_.sendButton = ui.btnSendComm;
    read_.otherPanel = ui.Rp_Modbus_Command;
    read_.countCaption = tr("自动读取次数");
    read_.send = [this] { btnSendCommClick(); };
    command_.interval = ui.Re_AutoCommandInterval;
    command_.intervalLabel = ui.Lb_AutoCommandInterval;
    command_.countFlag = ui.CB_OutCommandNumFlag;
    command_.count = ui.NE_OutCommandNum;
    command_.countLabel = ui.LB_OutCommandNum;
    command_.autoRadio = ui.Rb_AutoCommand;
    command_.sendButton = ui.btn_Modbus_Command;
    command_.otherPanel = ui.Rp_SendComm;
    command_.countCaption = tr("自动发送次数");
    command_.send = [this] { composer_->btn_Modbus_CommandClick(); };
    sendEnabled_ = ui.btnSendComm->isEnabled();
    // FormCreate
    startTick_ = TickCount();
    SettingsFileReport iniReport;
    settings_ = ReadAllSettings(location_.StartFileName, &iniReport);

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
    if (const QString why =
            location_.AutoSaveAvailable ? QString() : DataFolderNotice(location_.LogFolder);
        !why.isEmpty()) {
        StatusBarAdd(TStatusPane::Error, S(why), true);
        RichEditShow(TPane::RecInOut, TLogColor::Err, S(why) + "\r\n", true);
    }
    editor_ = std::make_unique<TValueEditor>(&form_, *master_, *grids_, this);
    editor_->StatusBarAdd = [this](const std::string& text, bool error) {
        StatusBarAdd(TStatusPane::Error, text, error);
    };
    composer_ = std::make_unique<TCommandComposer>(&form_, *master_, *grids_, *this, this);
    history_ = std::make_unique<THistoryController>(
        form_, *master_, *grids_, RecordingFolder(location_.LogFolder, location_.DefaultDataPath),
        this);
    history_->FormatColumnsBox()->setChecked(settings_.RecordFormats);
    history_->RotateBox()->setValue(settings_.RecordRotateKb);
    new TTagController(form_, *grids_, *history_, settings_.TagsFile, this);
    diag_ = std::make_unique<TDiagController>(
        form_, *master_, [this] { return read_.timer.isActive() || command_.timer.isActive(); },
        this);
    new TCaptureController(form_, *master_, *diag_,
                           RecordingFolder(location_.LogFolder, location_.DefaultDataPath), this);
    // The composed command is regrouped by the composer as its text is set.
    ui.re_Hex_Command->setText(Q(settings_.Command));
    SetLinkGlyph(0);

    ErrorBox = [this](const QString& text) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Yes,
                        &form_);
        box.exec();
    };
    ConnectControls();
    ReportSettingsFile(iniReport);
    // Grids, log panes and buttons change with every answer; the window paints once a frame.
    new FramePacer(&form_, this);
}

TMainController::~TMainController() {
    // The operations go first, then the master (its receive loop and links stop before the
    // views they feed), then the views.
    diag_.reset();
    history_.reset();
    composer_.reset();
    editor_.reset();
    master_.reset();
}

// ---------------------------------------------------------------- settings

// What the start found in the settings file, in RzStatusPane2: a file that could not be read
// whole (and where its copy is), or one that will not be written.
void TMainController::ReportSettingsFile(const SettingsFileReport& r) {
    const QString file = QString::fromStdString(location_.IniFileName.string());
    QString text;
    if (!r.Readable) {
        text = QCoreApplication::translate("TMainController", "设置文件 %1 无法读取，设置不会保存")
                   .arg(file);
    } else if (!r.Whole && !r.SavedAside.empty()) {
        text = QCoreApplication::translate("TMainController",
                                           "设置文件 %1 有无法读取的内容，原文件已另存为 %2")
                   .arg(file, QString::fromStdString(r.SavedAside.string()));
    } else if (!r.Whole) {
        text = QCoreApplication::translate("TMainController",
                                           "设置文件 %1 有无法读取的内容，且无法另存，设置不会保存")
                   .arg(file);
    } else if (r.ReadOnly) {
        text = QCoreApplication::translate("TMainController", "设置文件 %1 为只读，设置不会保存")
                   .arg(file);
    }
    if (!text.isEmpty()) {
        StatusBarAdd(TStatusPane::Error, S(text), true);
    }
}

void TMainController::ApplyLinkSettingsToMaster() {
    TLinkConfig& c = master_->Config;
    c.WorkMode = settings_.WorkMode;
    c.TcpSettings = settings_.TcpSettings;
    c.UdpSettings = settings_.UdpSettings;
    c.RtuSettings = settings_.RtuSettings;
    c.AsciiSettings = settings_.AsciiSettings;
    c.RequestTimeout = settings_.RequestTimeout;
    c.TCPConnectTimeout = settings_.TCPConnectTimeout;
    c.Tls = settings_.Tls;
    master_->Timer1().setInterval(settings_.RequestTimeout);
}

void TMainController::ApplySettingsToControls() {
    Ui::TMainForm& ui = form_.ui();
    const Settings& s = settings_;
    ui.edtID->setValue(s.ID);
    ui.edtModbusAddress->setValue(s.ModbusAddress);
    ui.edtBeginAddress->setValue(s.BeginAddress);
    if (ui.CB_Function->count() > 0) {
        ui.CB_Function->setCurrentIndex(s.Function);
    }
    // The length's limit belongs to the area (1920 coils or inputs, 120 registers); it is set
    // before the length so a stored 1000 coils is not cut to the registers' 120.
    ui.edtAddressLen->setMaximum(s.Function <= 1 ? kCoilLengthRange.Last
                                                 : kRegisterLengthRange.Last);
    ui.edtAddressLen->setValue(s.AddressLen);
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
    ui.CbB_Language->setCurrentIndex(s.Language == UiLanguage::English ? 1 : 0);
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
    // A file without the key keeps none until another language is picked.
    const std::optional<UiLanguage> picked =
        ParseUiLanguage(S(ui.CbB_Language->currentData().toString()));
    if (s.Language || picked != UiLanguage::Chinese) {
        s.Language = picked;
    }
    // Without a log folder the box is off for this run only; the stored choice stays.
    if (location_.AutoSaveAvailable) {
        s.AutoSave = ui.CB_AutoSave->isChecked();
    }
    s.LogKeepMB = logs_->KeepLimit().MegaBytes;
    s.LogKeepDays = logs_->KeepLimit().Days;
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
    s.RecordFormats = history_->FormatColumnsBox()->isChecked();
    s.RecordRotateKb = history_->RotateBox()->value();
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
    connect(&read_.timer, &TickTimer::timeout, this, &TMainController::Timer2Timer);
    connect(&command_.timer, &TickTimer::timeout, this, &TMainController::Timer3Timer);
    // The modes follow the radio buttons' state, however it changes: a click, the arrow keys
    // of the group, an assistive tool's toggle or a shortcut.
    auto onChecked = [this](QRadioButton* radio, auto action) {
        connect(radio, &QRadioButton::toggled, this, [action](bool checked) {
            if (checked) {
                action();
            }
        });
    };
    onChecked(ui.Rb_AutoRead, [this] { ReadModeChang(true); });
    onChecked(ui.Rb_ManualRead, [this] { ReadModeChang(false); });
    onChecked(ui.Rb_AutoCommand, [this] { CommandModeChang(true); });
    onChecked(ui.Rb_ManualCommand, [this] { CommandModeChang(false); });
    connect(ui.CB_OutNumFlag, &QCheckBox::toggled, this, &TMainController::CB_OutNumFlagClick);
    connect(ui.CB_OutCommandNumFlag, &QCheckBox::toggled, this,
            &TMainController::CB_OutCommandNumFlagClick);
    connect(ui.Re_AutoReadInterval, &QLineEdit::textChanged, this,
            &TMainController::Re_AutoReadIntervalChange);
    connect(ui.Re_AutoCommandInterval, &QLineEdit::textChanged, this,
            &TMainController::Re_AutoCommandIntervalChange);
    connect(ui.cbID, &QCheckBox::toggled, this, [this](bool on) { master_->cbID = on; });
    connect(ui.cbModbusAddress, &QCheckBox::toggled, this,
            [this](bool on) { master_->cbModbusAddress = on; });
    InstallIntervalFilter();
    // A number typed beyond a field's limit: the field's message in the error pane.
    for (TNumberEdit* edit : form_.findChildren<TNumberEdit*>()) {
        connect(edit, &TNumberEdit::limitExceeded, this, [this](const QString& message) {
            StatusBarAdd(TStatusPane::Error, S(message), true);
        });
    }
}

void TMainController::InstallIntervalFilter() {
    Ui::TMainForm& ui = form_.ui();
    ui.Re_AutoReadInterval->installEventFilter(this);
    ui.Re_AutoCommandInterval->installEventFilter(this);
    for (TAutoRepeat* r : {&read_, &command_}) {
        QSpinBox* box = r->count;
        box->installEventFilter(this);
        box->findChild<QLineEdit*>()->installEventFilter(this);
        // A count that has run out shows "剩余 0 次", so the edit's range starts at 0.
        box->setMinimum(0);
        connect(box, &QSpinBox::valueChanged, this, [r] {
            if (!r->showing) {
                r->edited = true;
            }
        });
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
    // Enter or leaving the edit takes it. Leaving an edit the user did not change takes
    // nothing: the count went on while the edit stood still, so its number is out of date.
    TAutoRepeat* which = nullptr;
    for (TAutoRepeat* r : {&read_, &command_}) {
        if (watched == r->count || watched->parent() == r->count) {
            which = r;
        }
    }
    if (which != nullptr) {
        TAutoRepeat& r = *which;
        QSpinBox* box = r.count;
        const auto* numberEdit = qobject_cast<const TNumberEdit*>(box);
        const bool overLimit = numberEdit != nullptr && numberEdit->OverLimit();
        auto take = [this, &r, box] {
            box->interpretText();
            r.left = box->value();
            r.sync = true;
            r.edited = false;
            PaintCount(r, false);
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            PaintCount(r, true);
            r.sync = false;
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            PaintCount(r, true);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (!overLimit) { // an over-limit number is reported by the edit, not taken
                    take();
                }
            } else {
                r.sync = false;
            }
            break;
        }
        case QEvent::FocusOut:
            if (watched == box) {
                if (overLimit) {
                    r.sync = false; // the typed digits stay for the user to mend
                } else if (r.edited) {
                    take();
                } else {
                    r.sync = true;
                    ShowCount(r);
                    PaintCount(r, false);
                }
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
    // Unmerging gives the send log 50 %, but the window opens with its designed 51 %.
    if (!ui.CB_InOutAll->isChecked()) {
        TMainForm::SetSplitterPercent(ui.RzSplitter1, TMainForm::kSendLogPercent);
    }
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
    const SettingsWriteResult written = WriteWindowSettings(location_.IniFileName, settings_);
    if (!written) {
        // The window is going away: only the error output can still carry the reason. A file
        // that stays read-only or unreadable is reported again at the next start.
        qWarning("Orvane: settings not saved to %s %s", location_.IniFileName.c_str(),
                 written.Error.c_str());
    }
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
    // A number typed beyond a field's limit is refused with that field's message; the length
    // goes to the read's own check, which has the message for it.
    for (TNumberEdit* edit : {ui.edtModbusAddress, ui.edtBeginAddress, ui.edtID}) {
        if (edit->OverLimit()) {
            if (ErrorBox) {
                ErrorBox(edit->LimitMessage());
            }
            return;
        }
    }
    const int length = static_cast<int>(std::min<qint64>(NumberOf(ui.edtAddressLen), 0x7FFFFFFF));
    TReadCheck check = master_->ReadRequest(area, ui.edtModbusAddress->value(), ui.edtID->value(),
                                            ui.edtBeginAddress->value(), length);
    if (!check.Accepted) {
        if (check.Limit > 0 && ErrorBox) {
            ErrorBox(tr("数据长度超限,不能大于 ") + QString::number(check.Limit));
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
        const QString tip = tr("功能码10H写入多数据:首地址") + Q(CalcShowAddrTxt(beginAddr, 4)) +
                            tr("长度:") + QString::number(length) + QStringLiteral(" Byte");
        // Automatic reading repeats one range: the same tip again would only notify the button.
        if (ui.btnWriteData2->toolTip() != tip) {
            ui.btnWriteData2->setToolTip(tip);
        }
    }
    grids_->CB_FunctionChange();
    grids_->ChangGridCell0(length, beginAddr);
    history_->ReadSent(area, length, beginAddr);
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
    // The state the send button has, or takes when it is shown again (SendButtonsEnabled).
    if (!sendEnabled_) {
        // A network link the slave dropped: one reconnect per tick, off this thread.
        master_->Reconnect();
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
        ShowCount(r);
    }
}

void TMainController::ShowCount(TAutoRepeat& r) {
    r.showing = true;
    r.count->setValue(r.left);
    r.showing = false;
}

// Blue while the user types a new number; a blue that reads on the edit's own base, light or
// dark. Otherwise the text colour of the palette, whatever it is.
void TMainController::PaintCount(TAutoRepeat& r, bool typing) {
    QSpinBox* box = r.count;
    if (!typing) {
        box->setPalette(QPalette());
        return;
    }
    QPalette p = box->palette();
    const bool dark = p.color(QPalette::Base).lightness() < 128;
    p.setColor(QPalette::Text, dark ? QColor(0x7A, 0xB4, 0xFF) : QColor(Qt::blue));
    box->setPalette(p);
}

void TMainController::RepeatModeChang(TAutoRepeat& r, bool flag) {
    r.interval->setVisible(flag);
    r.intervalLabel->setVisible(flag);
    r.countFlag->setVisible(flag);
    r.sendButton->setVisible(!flag);
    r.otherPanel->setVisible(!flag);
    ApplySendButtons(); // a send button shown again takes its state
    RepeatCountFlagClick(r);
    if (flag && !r.never) {
        r.timer.start();
    } else {
        r.timer.stop();
    }
}

void TMainController::RepeatCountFlagClick(TAutoRepeat& r) {
    if (r.countFlag->isChecked()) {
        r.countFlag->setText(tr("剩余"));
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
    // Exact decimal milliseconds, halves to even; "inf", "nan" or 1e300 (pasted, or stored in
    // the settings file) are no numbers and no endless or overflowing interval.
    const IntervalText parsed = ParseIntervalSeconds(S(text), S(QLocale().decimalPoint()));
    if (parsed.kind == IntervalText::Kind::Empty || parsed.kind == IntervalText::Kind::Zero) {
        return;
    }
    if (parsed.kind == IntervalText::Kind::Invalid) {
        std::string message = "'";
        message += S(text);
        message += "' is not a valid floating point value";
        StatusBarAdd(TStatusPane::Error, message, true);
        return;
    }
    const int ms = parsed.Milliseconds;
    // An interval that rounds to 0 ms never fires (a zero-interval timer would fire on every
    // turn of the event loop).
    r.never = ms <= 0;
    bool running = r.timer.isActive();
    r.timer.setInterval(ms);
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

// A frame sent goes to the send pane, bytes received to the receive pane, each as its hex
// digits and its "(NByte)" count.
void TMainController::Traffic(const TTraffic& traffic) {
    const bool sent = traffic.Direction == TTrafficDirection::Sent;
    logs_->RichEditAddTxt(sent ? LogPane::SendOut : LogPane::RecInOut,
                          ColorOf(sent ? TLogColor::SendOut : TLogColor::RecIn),
                          BytesToHex(traffic.Bytes), ByteCountText(traffic.Bytes.size()));
}

void TMainController::RichEditShow(TPane pane, TLogColor color, const std::string& text,
                                   bool scroll) {
    logs_->RichEditShow(PaneOf(pane), ColorOf(color), CoreTextUtf8(text), scroll);
}

void TMainController::StatusBarAdd(TStatusPane pane, const std::string& text, bool error) {
    Ui::TMainForm& ui = form_.ui();
    TElideLabel* label = pane == TStatusPane::Link ? ui.RzStatusPane1 : ui.RzStatusPane2;
    // Every answer of an automatic read reports the same text: a label that still shows the
    // very string given it last time (nobody else has set a text since) is left alone;
    // setting it again measures and elides the text anew.
    TShownStatus& last = statusShown_[pane == TStatusPane::Link ? 0 : 1];
    if (last.valid && last.error == error && last.text == text &&
        label->text().constData() == last.shown.constData()) {
        return;
    }
    const QString shown = CoreText(text);
    if (error) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        label->setPalette(p);
    } else {
        label->setPalette(QPalette()); // the window's text colour, also after a palette change
    }
    label->setText(shown);
    last = {true, error, text, label->text()};
}

// The master's values in the window's words (app/outcome_text.h).
void TMainController::LinkChanged(const TLinkState& state) {
    SetLinkGlyph(state.Open ? 1 : 0);
    const TStatusText text = LinkStateText(state);
    StatusBarAdd(TStatusPane::Link, text.Text, text.Error);
    BtnStatChang(state.Open);
}

void TMainController::RequestEnded(const TRequestEnd& end) {
    if (const std::optional<TStatusText> status = RequestEndStatus(end)) {
        StatusBarAdd(TStatusPane::Error, status->Text, status->Error);
    }
}

void TMainController::LinkFailed(const TLinkFailure& failure) {
    const TLinkFailureText text = LinkFailureTexts(failure);
    if (!text.ReceiveLine.empty()) {
        RichEditShow(TPane::RecInOut, TLogColor::Err, text.ReceiveLine, true);
    }
    if (!text.LinkPane.empty()) {
        StatusBarAdd(TStatusPane::Link, text.LinkPane, true);
    }
    if (!text.ErrorPane.empty()) {
        StatusBarAdd(TStatusPane::Error, text.ErrorPane, true);
    }
    if (!failure.WhileSending && !failure.WhileReceiving && !failure.Lost) {
        SetLinkGlyph(0); // the link could not be opened
    }
}

void TMainController::LinkNoticed(const TLinkNotice& notice) {
    const TNoticeLine line = LinkNoticeLine(notice);
    RichEditShow(TPane::RecInOut, line.Hint ? TLogColor::Hint : TLogColor::Err, line.Text, true);
}

void TMainController::FrameDropped(TDropReason reason) {
    if (const std::string line = DroppedFrameLine(reason); !line.empty()) {
        RichEditShow(TPane::RecInOut, TLogColor::Hint, line, true);
    }
}

void TMainController::RequestRefused() {
    StatusBarAdd(TStatusPane::Error, RequestRefusedText(), true);
}

void TMainController::SerialLineError(quint32 eventMask) {
    if (const std::optional<std::string> text = SerialLineErrorText(eventMask)) {
        StatusBarAdd(TStatusPane::Error, *text, true);
    }
}

void TMainController::SetLinkGlyph(int image) {
    form_.ShowLinkGlyph(image);
}

void TMainController::BtnStatChang(bool flag) {
    Ui::TMainForm& ui = form_.ui();
    ui.Bt_Open->setEnabled(!flag);
    ui.Bt_ProtocolChang->setEnabled(!flag);
    ui.Bt_Close->setEnabled(flag);
    sendEnabled_ = flag;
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

// Automatic reading changes this twice a read, while the read cycle's mode hides both send
// buttons (the read's own button, the command panel). A hidden button cannot be pressed, by
// mouse or key, and enabling a widget notifies it and its accessibility each time: a hidden
// send button takes its state when its mode shows it again (RepeatModeChang).
void TMainController::SendButtonsEnabled(bool enabled) {
    sendEnabled_ = enabled;
    ApplySendButtons();
}

bool TMainController::HiddenByRepeatMode(const QWidget* button) const {
    for (const QWidget* w = button; w != nullptr && w != &form_; w = w->parentWidget()) {
        if (w->isHidden() && (w == read_.sendButton || w == command_.sendButton ||
                              w == read_.otherPanel || w == command_.otherPanel)) {
            return true;
        }
    }
    return false;
}

void TMainController::ApplySendButtons() {
    for (QPushButton* button : {read_.sendButton, command_.sendButton}) {
        // setEnabled with the state the button has returns at once.
        if (button != nullptr && !HiddenByRepeatMode(button)) {
            button->setEnabled(sendEnabled_);
        }
    }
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

void TMainController::LinkSecured(const TlsNegotiated& session) {
    TShownStatus& link = statusShown_[0];
    if (!link.valid || link.error || session.version.empty()) {
        return; // the pane tells of something after the connect by now
    }
    TElideLabel* label = form_.ui().RzStatusPane1;
    const QString suffix =
        QStringLiteral(" (") + TlsVersionText(session.version) + QLatin1Char(')');
    label->setText(CoreText(link.text) + suffix);
    link = {true, false, link.text + S(suffix), label->text()};
}

void TMainController::ResGrid(int count) {
    grids_->ResGrid(count);
    history_->ReadAnswered();
}

void TMainController::ClearGridCell(int area, int length, int beginAddr) {
    (void)area;
    grids_->ClearGridCell(length, beginAddr);
    history_->ReadFailed();
}

void TMainController::ClearGrid() {
    grids_->ClearGrid();
    history_->ReadFailed();
}

} // namespace orvane
