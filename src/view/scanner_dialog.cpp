/*
 * Builds the slave scanner's dialog and turns its controls into scan options, then turns the
 * scan's reports back into a progress bar, a state text and a results table. Start only emits a
 * request with the current options; the scan state changes when the owner calls ScanStarted, then
 * ShowProgress and AddResult for the probes, and ScanEnded last. The flag set between ScanStarted
 * and ScanEnded also holds back new timeout offers and makes closing the dialog request a cancel.
 * Answers are kept twice, as table rows for the eye and as plain records for the CSV file, and
 * both are filled and cleared together.
 */
#include "view/scanner_dialog.h"

#include "history/csv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The 8 data bits are fixed text, so 9600 baud, parity N and one stop bit give "9600 8N1". No line
// settings give "-". The parity is wrapped in a QChar so that it appears as its letter.
QString LineText(const std::optional<TLineSetting>& line) {
    if (!line) {
        return QStringLiteral("-");
    }
    return QStringLiteral("%1 8%2%3").arg(line->Baud).arg(QChar(line->Parity)).arg(line->StopBits);
}

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The hex text of bytes with a blank between them, as the traffic log shows them.
QString Spaced(const std::string& hex) {
    QString out;
    // Takes two digits a step, so "010302" becomes "01 03 02"; a single digit left at the end is
    // dropped, and empty text stays empty.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (!out.isEmpty()) {
            out += QLatin1Char(' ');
        }
        out += QString::fromLatin1(hex.data() + i, 2);
    }
    return out;
}

} // namespace

TScannerDialog::TScannerDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ScannerDialog");
    setWindowTitle(tr("从站扫描"));

    from_ = new QSpinBox(this);
    from_->setObjectName("SeScanFrom");
    from_->setRange(1, 247);
    from_->setValue(1);
    to_ = new QSpinBox(this);
    to_->setObjectName("SeScanTo");
    to_->setRange(1, 247);
    to_->setValue(247);
    function_ = new QComboBox(this);
    function_->setObjectName("CbScanFunction");
    // The item's data carries the function code that Options() reads back, so the texts can be
    // translated freely.
    function_->addItem(tr("01H 读线圈"), 1);
    function_->addItem(tr("02H 读离散输入"), 2);
    function_->addItem(tr("03H 读保持寄存器"), 3);
    function_->addItem(tr("04H 读输入寄存器"), 4);
    function_->setCurrentIndex(2);
    start_ = new QSpinBox(this);
    start_->setObjectName("SeScanStart");
    start_->setRange(0, 65535);
    timeout_ = new QSpinBox(this);
    timeout_->setObjectName("SeScanTimeout");
    timeout_->setRange(kMinProbeTimeoutMs, 60000);
    timeout_->setSuffix(QStringLiteral(" ms"));
    timeout_->setValue(1000);
    // Connected after the initial setValue(1000), which therefore does not count as typed.
    // valueChanged also fires for values set by code, so offeringTimeout_ tells an offer from the
    // user's own change.
    connect(timeout_, &QSpinBox::valueChanged, this, [this] {
        if (!offeringTimeout_) {
            timeoutTyped_ = true;
        }
    });

    auto* probe = new QGridLayout();
    probe->addWidget(new QLabel(tr("从站地址:"), this), 0, 0);
    auto* range = new QHBoxLayout();
    range->addWidget(from_);
    range->addWidget(new QLabel(tr("至"), this));
    range->addWidget(to_);
    probe->addLayout(range, 0, 1);
    probe->addWidget(new QLabel(tr("探测超时:"), this), 0, 2);
    probe->addWidget(timeout_, 0, 3);
    probe->addWidget(new QLabel(tr("探测功能码:"), this), 1, 0);
    probe->addWidget(function_, 1, 1);
    probe->addWidget(new QLabel(tr("起始地址:"), this), 1, 2);
    probe->addWidget(start_, 1, 3);

    line_ = new QCheckBox(tr("同时扫描通讯参数(重新打开串口)"), this);
    line_->setObjectName("CkbScanLine");
    linePanel_ = new QWidget(this);
    auto* lineLay = new QGridLayout(linePanel_);
    lineLay->setContentsMargins(18, 0, 0, 0);
    lineLay->addWidget(new QLabel(tr("波特率:"), linePanel_), 0, 0);
    int col = 1;
    // The boxes go into bauds_ in the order of kScanBauds; OfferTimeout() and Options() pair the
    // two by index, so the order must stay the same. Four boxes fill a row: the fifth has col 5
    // and lands in row 1, column 1.
    for (int baud : kScanBauds) {
        auto* b = new QCheckBox(QString::number(baud), linePanel_);
        b->setObjectName(QStringLiteral("CkbBaud%1").arg(baud));
        b->setChecked(baud == 9600 || baud == 19200);
        bauds_.push_back(b);
        lineLay->addWidget(b, col <= 4 ? 0 : 1, 1 + (col - 1) % 4);
        ++col;
    }
    lineLay->addWidget(new QLabel(tr("校验位:"), linePanel_), 2, 0);
    const std::pair<char, QString> parities[] = {{'N', tr("无")}, {'E', tr("偶")}, {'O', tr("奇")}};
    col = 1;
    for (const auto& [p, text] : parities) {
        auto* b = new QCheckBox(text, linePanel_);
        b->setObjectName(QStringLiteral("CkbParity%1").arg(QChar(p)));
        // The property holds the parity letter for Options(), independent of the translated
        // caption.
        b->setProperty("parity", QChar(p));
        b->setChecked(true);
        parities_.push_back(b);
        lineLay->addWidget(b, 2, col++);
    }
    lineLay->addWidget(new QLabel(tr("停止位:"), linePanel_), 3, 0);
    for (int s : {1, 2}) {
        auto* b = new QCheckBox(QString::number(s), linePanel_);
        b->setObjectName(QStringLiteral("CkbStop%1").arg(s));
        b->setProperty("stop", s);
        b->setChecked(s == 1);
        stops_.push_back(b);
        lineLay->addWidget(b, 3, s);
    }
    // The panel starts disabled to match the unticked box; from then on the toggled signal keeps
    // both in step.
    linePanel_->setEnabled(false);
    connect(line_, &QCheckBox::toggled, linePanel_, &QWidget::setEnabled);
    // The slowest rate to try sets the probe timeout offered.
    connect(line_, &QCheckBox::toggled, this, [this] { OfferTimeout(); });
    for (QCheckBox* b : bauds_) {
        connect(b, &QCheckBox::toggled, this, [this] { OfferTimeout(); });
    }

    progress_ = new QProgressBar(this);
    progress_->setObjectName("PbScan");
    // Not 0 to 0, which QProgressBar shows as a busy indicator.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    state_ = new QLabel(tr("未开始"), this);
    state_->setObjectName("LblScanState");
    startButton_ = new QPushButton(tr("开始扫描"), this);
    startButton_->setObjectName("BtnScanStart");
    cancelButton_ = new QPushButton(tr("取消"), this);
    cancelButton_->setObjectName("BtnScanCancel");
    cancelButton_->setEnabled(false);
    useButton_ = new QPushButton(tr("使用此地址"), this);
    useButton_->setObjectName("BtnScanUse");
    useButton_->setToolTip(tr("把选中的地址填入从站地址"));
    useButton_->setEnabled(false);
    saveButton_ = new QPushButton(tr("保存结果"), this);
    saveButton_->setObjectName("BtnScanSave");
    saveButton_->setToolTip(tr("把扫描结果保存为 CSV 文件"));
    saveButton_->setEnabled(false);
    // A replaceable function, so that a name can be supplied without opening the modal file
    // dialog.
    AskSaveFile = [this] {
        return QFileDialog::getSaveFileName(this, tr("保存结果"), QString(),
                                            tr("CSV 文件 (*.csv)"));
    };

    table_ = new QTableWidget(0, 5, this);
    table_->setObjectName("TblScanResults");
    table_->setHorizontalHeaderLabels(
        {tr("地址"), tr("结果"), tr("通讯参数"), tr("响应时间(ms)"), tr("应答(前16字节)")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(startButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    buttons->addWidget(saveButton_);
    buttons->addWidget(useButton_);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(probe);
    lay->addWidget(line_);
    lay->addWidget(linePanel_);
    lay->addWidget(progress_);
    lay->addWidget(state_);
    lay->addLayout(buttons);
    lay->addWidget(table_, 1);
    FitColumns();
    resize(std::max(560, sizeHint().width()), 520);

    // The options are read at the click, so the request carries what the controls show at that
    // moment.
    connect(startButton_, &QPushButton::clicked, this, [this] { emit startRequested(Options()); });
    connect(cancelButton_, &QPushButton::clicked, this, &TScannerDialog::cancelRequested);
    connect(useButton_, &QPushButton::clicked, this, &TScannerDialog::UseSelected);
    connect(saveButton_, &QPushButton::clicked, this, &TScannerDialog::OnSave);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { UseSelected(); });
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { useButton_->setEnabled(!table_->selectedItems().isEmpty()); });
}

// Each column as wide as its heading and the widest text it shows (the answer's bytes take
// the rest), and the table as wide as its columns.
void TScannerDialog::FitColumns() {
    const QFontMetrics m = table_->fontMetrics();
    const int pad =
        2 * table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 12;
    auto widest = [&](const QStringList& texts) {
        int w = 0;
        for (const QString& t : texts) {
            w = std::max(w, m.horizontalAdvance(t) + pad);
        }
        return w;
    };
    // Sample results give the outcome column its widest texts in the current language; Absent is
    // left out because AddResult() makes no row for it.
    TProbeResult exception;
    exception.Outcome = TProbeOutcome::Exception;
    exception.ExceptionCode = 0x0B;
    TProbeResult present;
    present.Outcome = TProbeOutcome::Present;
    TProbeResult garbled;
    garbled.Outcome = TProbeOutcome::Garbled;
    // Indexed by column, 0 to 3, so the order must follow the table's headings.
    const QStringList contents[] = {
        {QStringLiteral("247")},
        {OutcomeText(present), OutcomeText(exception), OutcomeText(garbled)},
        {LineText(TLineSetting{115200, 'N', 2})},
        {QStringLiteral("60000.000")},
    };
    QHeaderView* header = table_->horizontalHeader();
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        const int w = std::max(header->sectionSizeHint(c), widest(contents[c]));
        table_->setColumnWidth(c, w);
        total += w;
    }
    // The last column stretches, so it gets no width of its own; room for eight bytes only counts
    // towards the table's minimum width, and longer answers are cut until the dialog is widened.
    const int answer =
        std::max(header->sectionSizeHint(4), widest({QStringLiteral("01 03 02 03 E8 B8 FA 00")}));
    table_->setMinimumWidth(total + answer + 2 * table_->frameWidth() +
                            table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// For RTU at 9600 baud with 10 bits a character, 64 characters take 66.7 ms, rounded up to 70,
// which gives 220 ms; in ASCII framing 128 characters take 133.3 ms, rounded up to 140, which
// gives 290 ms. A rate of 0 or less adds no line time and leaves 150 ms, instead of dividing by
// zero.
int TScannerDialog::FittingProbeTimeoutMs(const TProbeLink& link, int baud) {
    int fitting = kNetProbeTimeoutMs;
    if (link.Mode == WorkMode::ModbusRtu || link.Mode == WorkMode::ModbusAscii) {
        const double characters = link.Mode == WorkMode::ModbusAscii ? 128 : 64;
        const double lineMs = baud > 0 ? characters * link.BitsPerCharacter * 1000.0 / baud : 0;
        fitting = 150 + static_cast<int>(std::ceil(lineMs / 10.0)) * 10;
    }
    // The lower bound is applied last, so kMinProbeTimeoutMs wins even over a shorter response
    // timeout.
    return std::max(kMinProbeTimeoutMs, std::min(fitting, link.RequestTimeoutMs));
}

// The leading 1 is the start bit. Indexes 3, 0, 0 mean 8 data bits, no parity and one stop bit: 1
// + 8 + 0 + 1 = 10. Any parity index other than 0 adds one bit, and a data size index outside 0 to
// 3 is clamped to the nearest size.
double TScannerDialog::BitsPerCharacter(int byteSizeIndex, int parityIndex, int stopBitsIndex) {
    const double data = 5 + std::clamp(byteSizeIndex, 0, 3);
    const double parity = parityIndex == 0 ? 0 : 1;
    const double stop = stopBitsIndex == 1 ? 1.5 : stopBitsIndex == 2 ? 2 : 1;
    return 1 + data + parity + stop;
}

// The link is stored first because unticking line_ below emits toggled, which runs OfferTimeout()
// at once and must already find the new link.
void TScannerDialog::Prepare(const TProbeLink& link) {
    link_ = link;
    const bool serial = link.Mode == WorkMode::ModbusRtu || link.Mode == WorkMode::ModbusAscii;
    line_->setEnabled(serial);
    if (!serial) {
        line_->setChecked(false);
    }
    OfferTimeout();
}

// Leaves the timeout alone during a scan and once the user has changed it; timeoutTyped_ is never
// reset, so that choice lasts as long as the dialog object.
void TScannerDialog::OfferTimeout() {
    if (running_ || timeoutTyped_) {
        return;
    }
    // The link's own rate takes part in the minimum, so ticked rates can only lower it: a link at
    // 115200 with 9600 and 19200 ticked is offered the timeout for 9600.
    int baud = link_.Baud;
    if (line_->isEnabled() && line_->isChecked()) {
        for (std::size_t i = 0; i < bauds_.size(); ++i) {
            if (bauds_[i]->isChecked()) {
                baud = std::min(baud, kScanBauds[i]);
            }
        }
    }
    // setValue() emits valueChanged before it returns, so the flag has to surround the call;
    // without it the first offer would count as typed and block later ones.
    offeringTimeout_ = true;
    timeout_->setValue(FittingProbeTimeoutMs(link_, baud));
    offeringTimeout_ = false;
}

// The rates, parities and stop bits are filled in from their ticks even when LineSettings is
// false, so that flag decides whether they apply.
TScanOptions TScannerDialog::Options() const {
    TScanOptions o;
    o.From = from_->value();
    o.To = to_->value();
    o.FunctionCode = function_->currentData().toInt();
    o.StartAddress = start_->value();
    o.ProbeTimeoutMs = timeout_->value();
    o.LineSettings = line_->isEnabled() && line_->isChecked();
    for (std::size_t i = 0; i < bauds_.size(); ++i) {
        if (bauds_[i]->isChecked()) {
            o.Bauds.push_back(kScanBauds[i]);
        }
    }
    for (QCheckBox* b : parities_) {
        if (b->isChecked()) {
            o.Parities.push_back(static_cast<char>(b->property("parity").toChar().toLatin1()));
        }
    }
    for (QCheckBox* b : stops_) {
        if (b->isChecked()) {
            o.StopBitCounts.push_back(b->property("stop").toInt());
        }
    }
    return o;
}

void TScannerDialog::ScanStarted() {
    running_ = true;
    // The table and rows_ are emptied together; otherwise a saved file would mix the results of
    // two scans.
    table_->setRowCount(0);
    rows_.clear();
    saveButton_->setEnabled(false);
    progress_->setValue(0);
    startButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    state_->setText(tr("扫描中..."));
}

// Done counts the probes already finished, so the one under way is Done + 1: with 4 of 247 done
// the text reads (5/247). The maximum is kept at 1 or more because a range of 0 to 0 would show a
// busy indicator.
void TScannerDialog::ShowProgress(const TScanProgress& p) {
    progress_->setRange(0, std::max(1, p.Total));
    progress_->setValue(p.Done);
    QString text = tr("正在探测地址 %1 (%2/%3)").arg(p.Address).arg(p.Done + 1).arg(p.Total);
    if (p.Line) {
        text += QStringLiteral("  ") + LineText(p.Line);
    }
    state_->setText(text);
}

// The exception code is padded to two hex digits, so code 2 reads 02H and code 11 reads 0BH.
QString TScannerDialog::OutcomeText(const TProbeResult& r) {
    switch (r.Outcome) {
    case TProbeOutcome::Present:
        return tr("在线");
    case TProbeOutcome::Exception:
        // Only the code in capitals: the words of a translation stay as they are.
        return tr("在线(异常码%1H)")
            .arg(QStringLiteral("%1").arg(r.ExceptionCode, 2, 16, QLatin1Char('0')).toUpper());
    case TProbeOutcome::Garbled:
        return tr("数据乱码");
    case TProbeOutcome::Absent:
        break;
    }
    return tr("无应答");
}

void TScannerDialog::AddResult(const TProbeResult& r) {
    // Counts silent addresses too, before the early return, so the bar moves on with every result
    // although only answers get a row.
    progress_->setValue(progress_->value() + 1);
    if (r.Outcome == TProbeOutcome::Absent) {
        return;
    }
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* a = new QTableWidgetItem(QString::number(r.Address));
    // UseSelected() reads the address from this role instead of parsing the cell's text.
    a->setData(Qt::UserRole, r.Address);
    table_->setItem(row, 0, a);
    table_->setItem(row, 1, new QTableWidgetItem(OutcomeText(r)));
    table_->setItem(row, 2, new QTableWidgetItem(LineText(r.Line)));
    table_->setItem(row, 3,
                    new QTableWidgetItem(QString::number(r.ResponseMicros / 1000.0, 'f', 3)));
    table_->setItem(row, 4, new QTableWidgetItem(Spaced(r.FirstBytes)));
    // The same values as in the table, except that missing line settings are stored as empty text,
    // where the table shows "-". 12345 microseconds become 12.345 ms in both.
    rows_.push_back({r.Address, OutcomeText(r), r.Line ? LineText(r.Line) : QString(),
                     r.ResponseMicros / 1000.0, Spaced(r.FirstBytes)});
    saveButton_->setEnabled(true);
}

bool TScannerDialog::SaveCsv(const QString& path, QString* error) const {
    // Our own texts and numbers, none a formula: the writer quotes what needs it.
    std::string out(history::kUtf8Bom);
    std::vector<std::string> header;
    // The header record takes the table's headings, so the fields written below must keep the
    // order of the columns.
    for (int c = 0; c < table_->columnCount(); ++c) {
        header.push_back(Utf8(table_->horizontalHeaderItem(c)->text()));
    }
    out += history::CsvRecord(header);
    for (const Row& r : rows_) {
        out += history::CsvRecord({std::to_string(r.Address), Utf8(r.Outcome), Utf8(r.Line),
                                   QString::number(r.ResponseMs, 'f', 3).toStdString(),
                                   Utf8(r.Answer)});
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed
    // open, a short write or a failed commit therefore leaves an existing file at this path as it
    // was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(out.data(), static_cast<qint64>(out.size())) !=
            static_cast<qint64>(out.size()) ||
        !file.commit()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

void TScannerDialog::OnSave() {
    // An empty path means that the user cancelled, or that no function is set, and nothing is
    // saved or reported.
    QString path = AskSaveFile ? AskSaveFile() : QString();
    if (path.isEmpty()) {
        return;
    }
    // The suffix is checked without regard to case: "scan.CSV" stays, while "scan.txt" becomes
    // "scan.txt.csv".
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".csv");
    }
    QString why;
    if (SaveCsv(path, &why)) {
        state_->setText(tr("扫描结果已保存到 %1").arg(path));
    } else {
        state_->setText(tr("扫描结果保存失败: %1").arg(why));
    }
}

// Ends the running state for all three outcomes. Clearing running_ lets OfferTimeout() act again,
// but no new offer is made here; that waits for the next Prepare() or tick.
void TScannerDialog::ScanEnded(TScanEnd end) {
    running_ = false;
    startButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    // Counts the table's rows, so exception and garbled answers are included as well as normal
    // ones.
    const int found = table_->rowCount();
    switch (end) {
    case TScanEnd::Completed:
        // Only a completed scan fills the bar; after a cancel or a lost link it stays where the
        // scan stopped.
        progress_->setValue(progress_->maximum());
        state_->setText(tr("扫描完成，找到 %1 个从站").arg(found));
        break;
    case TScanEnd::Cancelled:
        state_->setText(tr("扫描已取消，找到 %1 个从站").arg(found));
        break;
    case TScanEnd::LinkClosed:
        state_->setText(tr("连接已断开，扫描停止，找到 %1 个从站").arg(found));
        break;
    }
}

// Changes only the state text; the buttons and running_ are left to ScanStarted() and ScanEnded().
void TScannerDialog::ShowError(const QString& text) {
    state_->setText(text);
}

void TScannerDialog::UseSelected() {
    const auto items = table_->selectedItems();
    if (items.isEmpty()) {
        return;
    }
    // The first selected item may belong to another column, so the address is taken from column 0
    // of its row.
    if (QTableWidgetItem* a = table_->item(items.front()->row(), 0)) {
        emit addressChosen(a->data(Qt::UserRole).toInt());
    }
}

// QDialog's accept, reject and window close all come through here. Only the request is emitted:
// running_ stays set until ScanEnded() is called, and the table and rows_ are not touched.
void TScannerDialog::done(int r) {
    if (running_) {
        emit cancelRequested();
    }
    QDialog::done(r);
}

} // namespace orvane
