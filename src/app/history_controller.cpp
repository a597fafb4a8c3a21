/*
 * Carries the values of each read to a trend chart and to CSV recordings, and saves the selected
 * grid as CSV on request. ReadSent notes the range asked for; ReadAnswered or ReadFailed closes it
 * through Finish, which feeds the chart if there is one and then the recorder while it records.
 * The record button's checked state is the switch for recording, for the user and for
 * StartRecording and StopRecording alike. A failure in the recorder's writer thread comes back as
 * a queued call.
 */
#include "app/history_controller.h"

#include "app/main_window.h"
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/work_mode.h"
#include "history/csv.h"
#include "master/master.h"
#include "ui_main_window.h"
#include "view/data_grids.h"
#include "view/trend_chart.h"
#include "view/window_placement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace orvane {

namespace {

constexpr int kDefaultRotateKb = 10 * 1024;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

THistoryController::THistoryController(TMainForm& form, TModbusMaster& master, DataGrids& grids,
                                       std::string logFolder, QObject* parent)
    : QObject(parent), form_(form), master_(master), grids_(grids),
      logFolder_(std::move(logFolder)) {
    // This first recorder is never started: OnRecordToggled makes a new one for each recording. It
    // is here so that recorder_ can be used without a null test from the beginning.
    history::RecorderOptions opt;
    opt.Folder = std::filesystem::path(logFolder_);
    recorder_ = std::make_unique<history::CsvRecorder>(opt);
    // The file dialog, the message box and the clock are reached through callables; these are
    // their usual settings.
    AskSaveFile = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(&form_, caption, Q(logFolder_), filter);
    };
    Notice = [this](const QString& text) {
        // Not modal: reading goes on while the message is shown.
        auto* box = new QMessageBox(QMessageBox::Warning, form_.windowTitle(), text,
                                    QMessageBox::Ok, &form_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    NowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    BuildStrip();
    HookGrids();
}

THistoryController::~THistoryController() {
    // Stopped first, while the members that its failure callback uses still exist.
    recorder_->Stop();
    delete chart_.data(); // a child of the form; it goes first so nothing paints a dead series
}

// ---------------------------------------------------------------- controls

void THistoryController::BuildStrip() {
    Ui::TMainForm& ui = form_.ui();
    auto* strip = new QWidget();
    strip->setObjectName("HistoryStrip");
    auto* lay = new QHBoxLayout(strip);
    lay->setContentsMargins(2, 2, 2, 2);
    chartButton_ = new QPushButton(tr("趋势图"), strip);
    chartButton_->setObjectName("BtnTrendChart");
    chartButton_->setToolTip(tr("在表格上点右键，把选中的数据加入趋势图"));
    record_ = new QPushButton(tr("开始记录"), strip);
    record_->setObjectName("BtnRecordCsv");
    record_->setCheckable(true);
    record_->setToolTip(tr("把每次读取的数据记录到日志目录下的 CSV 文件"));
    formats_ = new QCheckBox(tr("含格式列"), strip);
    formats_->setObjectName("CkbRecordFormats");
    formats_->setToolTip(tr("寄存器表格的格式列也写入记录"));
    auto* rotateLabel = new QLabel(tr("分段大小:"), strip);
    rotateKb_ = new QSpinBox(strip);
    rotateKb_->setObjectName("SeRecordRotate");
    rotateKb_->setRange(0, 4 * 1024 * 1024);
    rotateKb_->setValue(kDefaultRotateKb);
    rotateKb_->setSuffix(QStringLiteral(" KB"));
    // Qt shows this text in place of the range's minimum, which is 0 here.
    rotateKb_->setSpecialValueText(tr("不分段"));
    rotateKb_->setToolTip(tr("记录文件达到此大小时换新文件，0 不分段"));
    fileLabel_ = new QLabel(strip);
    fileLabel_->setObjectName("LblRecordFile");
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    export_ = new QPushButton(tr("导出表格"), strip);
    export_->setObjectName("BtnExportGrid");
    export_->setToolTip(tr("把当前表格的内容保存为 CSV 文件"));
    lay->addWidget(chartButton_);
    lay->addWidget(record_);
    lay->addWidget(formats_);
    lay->addWidget(rotateLabel);
    lay->addWidget(rotateKb_);
    lay->addWidget(fileLabel_, 1);
    lay->addWidget(export_);

    // The strip goes right above the grids' page control.
    QWidget* show = ui.PC_Show;
    // In a splitter the strip and the page control share one box that takes the page control's
    // place. Put in by itself, the strip would become a pane of its own with a handle to drag.
    if (auto* sp = qobject_cast<QSplitter*>(show->parentWidget())) {
        const int index = sp->indexOf(show);
        auto* box = new QWidget();
        box->setObjectName("HistoryGridsBox");
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        // Read before the swap and set again after it, so the split between the panes stays as it
        // was.
        const QList<int> sizes = sp->sizes();
        sp->replaceWidget(index, box);
        v->addWidget(strip);
        // replaceWidget left the page control without a parent; the layout gives it the box as its
        // new one.
        v->addWidget(show, 1);
        sp->setSizes(sizes);
    } else if (auto* bl = qobject_cast<QBoxLayout*>(show->parentWidget()->layout())) {
        bl->insertWidget(bl->indexOf(show), strip);
    } else {
        strip->setParent(show->parentWidget());
    }

    connect(chartButton_, &QPushButton::clicked, this, &THistoryController::ShowChart);
    connect(record_, &QPushButton::toggled, this, &THistoryController::OnRecordToggled);
    connect(export_, &QPushButton::clicked, this, &THistoryController::OnExport);
}

void THistoryController::HookGrids() {
    auto* add = new QAction(tr("加入趋势图"), this);
    add->setObjectName("ActAddToTrend");
    connect(add, &QAction::triggered, this, [this] {
        // The format menu tells its grid by its tag: 2 holding, 3 input registers.
        AddSelectionToChart(grids_.PopupTag() == kHoldingArea ? kHoldingArea : kInputRegisterArea);
    });
    if (QMenu* m = grids_.PopupMenu1()) {
        m->addSeparator();
        m->addAction(add);
    }
    for (int a = 0; a < 4; ++a) {
        QTableWidget* g = grids_.Grid(a);
        if (g == nullptr) {
            continue;
        }
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        // The mouse presses in an item view arrive at its viewport, not at the view itself, so the
        // filter has to sit there.
        g->viewport()->installEventFilter(this);
        connect(g, &QWidget::customContextMenuRequested, this,
                [this, a, g](const QPoint& pos) { ShowContextMenu(a, g->mapToGlobal(pos)); });
    }
}

bool THistoryController::eventFilter(QObject* watched, QEvent* event) {
    // A right click on a cell outside the selection makes that cell the selection, before the
    // grids open their format menu (which takes the press).
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            for (int a = 0; a < 4; ++a) {
                QTableWidget* g = grids_.Grid(a);
                if (g != nullptr && watched == g->viewport()) {
                    const QModelIndex i = g->indexAt(me->position().toPoint());
                    if (i.isValid() && !g->selectionModel()->isSelected(i)) {
                        g->setCurrentIndex(i);
                    }
                }
            }
        }
    }
    // The press is not consumed: after the selection is corrected, it goes on to the grid as
    // usual.
    return QObject::eventFilter(watched, event);
}

void THistoryController::ShowContextMenu(int area, const QPoint& globalPos) {
    QTableWidget* g = grids_.Grid(area);
    // Format columns of the register grids have the format menu, which carries the entry.
    const QPoint local = g->viewport()->mapFromGlobal(globalPos);
    const QModelIndex i = g->indexAt(local);
    if ((area == kHoldingArea || area == kInputRegisterArea) && i.isValid() && i.column() >= 4 &&
        i.column() <= 9) {
        return;
    }
    // popup() returns at once, unlike exec(), so the menu cannot live on the stack; it deletes
    // itself when it closes.
    auto* menu = new QMenu(g);
    menu->setObjectName("HistoryGridMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* add = menu->addAction(tr("加入趋势图"));
    connect(add, &QAction::triggered, this, [this, area] { AddSelectionToChart(area); });
    QAction* exp = menu->addAction(tr("导出表格..."));
    connect(exp, &QAction::triggered, this, &THistoryController::OnExport);
    menu->popup(globalPos);
}

TTrendChart& THistoryController::Chart() {
    // Made when first needed: most sessions never chart, and Qt Charts costs start-up time.
    if (!chart_) {
        chart_ = new TTrendChart(&form_);
        chart_->setObjectName("TrendChart");
        if (ChartMade) {
            ChartMade(*chart_);
        }
    }
    return *chart_;
}

void THistoryController::ShowChart() {
    // Called for its effect: chart_ is set from here on.
    Chart();
    // Beside the main window where its screen has room, else over it; on the screen always.
    if (!chart_->property("placed").toBool()) {
        PlaceBeside(chart_, &form_);
        // The mark is kept on the chart itself. A chart the user has moved stays where it is when
        // shown again, while a newly made one gets placed.
        chart_->setProperty("placed", true);
    }
    chart_->show();
    chart_->raise();
}

// Turns the selected cells into series keys and gives them to the chart. SeriesOfCell, if set, may
// claim a cell first; otherwise a coil cell stands for one bit, and a register cell for an address
// with a format code. The result counts only the series that the chart newly took, so it is 0 when
// all of them were there already.
int THistoryController::AddSelectionToChart(int area) {
    QTableWidget* g = grids_.Grid(area);
    if (g == nullptr) {
        return 0;
    }
    const std::int64_t s = master_.LblBeginAddress[std::size_t(area)];
    const std::int64_t n = master_.LblAddressLen[std::size_t(area)];
    const bool coils = history::IsCoilArea(area);
    const ColTypeArray& types =
        area == kHoldingArea ? grids_.HoldingColTypes() : grids_.InputColTypes();
    std::vector<history::SeriesKey> keys;
    QModelIndexList cells = g->selectionModel()->selectedIndexes();
    // The selection model promises no order. Sorting by row and then column adds the series in
    // reading order, and when the chart fills up it decides which ones are left out.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& x, const QModelIndex& y) {
        return x.row() != y.row() ? x.row() < y.row() : x.column() < y.column();
    });
    bool text = false;
    for (const QModelIndex& i : cells) {
        const int row = i.row() + 1; // grid row; row 0 is the header
        const int col = i.column();
        if (SeriesOfCell) {
            // An answer that holds an empty list still claims the cell: nothing is added for it,
            // and the mapping below is skipped.
            if (const auto own = SeriesOfCell(area, col, row)) {
                for (const history::SeriesKey& k : *own) {
                    if (std::find(keys.begin(), keys.end(), k) == keys.end()) {
                        keys.push_back(k);
                    }
                }
                continue;
            }
        }
        history::SeriesKey key;
        key.Area = area;
        if (coils) {
            if (col < 1 || col > 8) {
                continue;
            }
            // Columns 1 to 8 hold the eight bits of a row with the highest address on the left.
            // With s = 100, row 2 runs from 100 + 8 + 7 = 115 in column 1 down to 108 in column 8.
            key.Number = int(s + 8 * (row - 1) + (8 - col));
            // The last row may be used only in part: with s = 100 and n = 10, row 2 has just 108
            // and 109, and its columns 1 to 6 are passed over.
            if (key.Number >= s + n) {
                continue;
            }
        } else {
            // One row per register, so rows past n hold none. Column c from 4 on belongs to
            // types[c - 3], which makes types.size() + 2 the last column with a format.
            if (col < 1 || row > n || std::size_t(col) >= types.size() + 3) {
                continue;
            }
            key.Number = int(s + row - 1);
            // Columns 1 to 3 show the same register and all get code 0, so selecting the three of
            // them yields one series after the duplicate test below. Column 4 takes types[1];
            // entry 0 has no column of its own.
            key.Code = col <= 3 ? 0 : types[std::size_t(col - 3)].id;
            if (col >= 4) {
                if (key.Code == 0 || RowRule(key.Code, row, int(n) + 1) != RowShow::Value) {
                    continue; // an empty column, or a row that does not start a value
                }
                if (!history::IsChartableCode(key.Code)) {
                    text = true;
                    continue;
                }
            }
        }
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.push_back(key);
        }
    }
    int added = 0;
    bool full = false;
    for (const auto& k : keys) {
        // Chart() is called inside the loop, so a selection that gives no keys does not make a
        // chart.
        switch (Chart().AddSeries(k)) {
        case TTrendChart::AddResult::Added:
            ++added;
            break;
        case TTrendChart::AddResult::Full:
            full = true;
            break;
        default:
            break;
        }
    }
    // At most one message appears. Character columns in a mixed selection are passed over without
    // a word as long as some other series was added.
    if (full) {
        Notice(tr("趋势图最多 %1 条曲线").arg(TTrendChart::kMaxSeries));
    } else if (text && added == 0) {
        Notice(tr("字符格式不能画成曲线"));
    }
    if (added > 0) {
        ShowChart();
    }
    return added;
}

// ---------------------------------------------------------------- feeding

void THistoryController::ReadSent(int area, int length, int beginAddr) {
    if (pending_) {
        Finish(nullptr); // the previous read ended without values
    }
    history::ReadRange r;
    // Mode and slave are noted along with the request, since the settings may have changed by the
    // time the answer arrives.
    r.Mode = master_.Config.WorkMode;
    r.Slave = master_.Req.ReqSlaveAddr;
    r.Area = area;
    r.Begin = beginAddr;
    r.Length = length;
    pending_ = r;
}

void THistoryController::ReadAnswered() {
    if (!pending_) {
        return; // a write echo
    }
    Finish(master_.ReadValueList[std::size_t(pending_->Area)].get());
}

void THistoryController::ReadFailed() {
    if (pending_) {
        Finish(nullptr);
    }
}

// Closes the pending read; callers make sure that there is one. A null table means the read
// brought no values: the chart is still told, with the range, but nothing is recorded.
void THistoryController::Finish(const THashTable* table) {
    const history::ReadRange r = *pending_;
    // Cleared before the chart, the recorder and the hook run, so none of them finds a read still
    // pending.
    pending_.reset();
    if (chart_) { // without a chart there is no series to feed
        chart_->AddRead(NowMs(), table, r, [this](int area) { return DotLen(area); });
    }
    if (table == nullptr || !recorder_->Recording()) {
        return;
    }
    history::CsvRow row = history::BuildCsvRow(
        *table, r,
        formats_->isChecked() ? FormatColumns(r.Area) : std::vector<history::FormatColumn>{},
        history::LocalTimeText());
    std::vector<std::string> fields = std::move(row.Fields);
    // Starts at index 4: the first four fields stay as BuildCsvRow made them.
    for (std::size_t i = 4; i < fields.size(); ++i) {
        fields[i] = history::CsvText(fields[i]); // character columns come from the slave
    }
    if (MoreCsvColumns) {
        // Runs after the loop above, so fields added by the hook do not pass through CsvText here.
        // It gets the header and the fields together, before either reaches the recorder.
        MoreCsvColumns(*table, r, row.Header, fields);
    }
    const bool ok =
        recorder_->Record(std::string(ModeName(WorkModeFromInt(r.Mode))), row.Header, fields);
    if (ok) {
        // Only a new file changes the label: setting the same text lays it out again, at
        // every read.
        const QString name = Q(recorder_->CurrentFile().filename().string());
        if (fileLabel_->text() != name) {
            fileLabel_->setText(name);
            fileLabel_->setToolTip(Q(recorder_->CurrentFile().string()));
        }
        return;
    }
    RecordingFailed();
}

// Reached from Finish when Record returns false, and from the writer's queued call. Whichever
// comes first unchecks the button, so one broken recording is not reported twice.
void THistoryController::RecordingFailed() {
    if (!record_->isChecked()) {
        return; // shown already
    }
    const QString why = Q(recorder_->Error());
    {
        // With signals blocked, setChecked does not run OnRecordToggled(false), whose label for a
        // normal end would take the place of the failure's. The button's text and the spin box are
        // therefore set here by hand.
        const QSignalBlocker b(record_);
        record_->setChecked(false);
        record_->setText(tr("开始记录"));
    }
    rotateKb_->setEnabled(true);
    fileLabel_->setStyleSheet(QStringLiteral("color: red"));
    fileLabel_->setText(tr("记录已停止"));
    fileLabel_->setToolTip(
        Q(recorder_->CurrentFile().empty() ? logFolder_ : recorder_->CurrentFile().string()));
    Notice(tr("记录文件写入失败，记录已停止。\n") + why);
}

std::vector<history::FormatColumn> THistoryController::FormatColumns(int area) const {
    std::vector<history::FormatColumn> out;
    if (history::IsCoilArea(area)) {
        return out;
    }
    const ColTypeArray& types =
        area == kHoldingArea ? grids_.HoldingColTypes() : grids_.InputColTypes();
    // Starts at 1 to agree with the grid, where the first format column shows types[1].
    for (std::size_t k = 1; k < types.size(); ++k) {
        out.push_back({types[k].id, DotLen(area)});
    }
    return out;
}

// The grids are asked only for the two register areas; coils get 1.
int THistoryController::DotLen(int area) const {
    return area == kHoldingArea || area == kInputRegisterArea ? grids_.DotLen(area) : 1;
}

// ---------------------------------------------------------------- recording

bool THistoryController::StartRecording() {
    // The slot runs inside setChecked, so recorder_ is already the new one when its state is read
    // below. A call during a recording changes nothing and does not begin a new file.
    if (!record_->isChecked()) {
        record_->setChecked(true); // runs OnRecordToggled
    }
    return recorder_->Recording();
}

void THistoryController::StopRecording() {
    // toggled is only emitted on a change. After a failure the button is already unchecked, so
    // this leaves the red label as it is.
    record_->setChecked(false);
}

bool THistoryController::Recording() const {
    return recorder_->Recording();
}

void THistoryController::OnRecordToggled(bool on) {
    if (on) {
        history::RecorderOptions opt;
        opt.Folder = std::filesystem::path(logFolder_);
        // Widened before multiplying: the largest setting, 4194304 KB, is 4294967296 bytes and
        // would not fit in 32 bits. A setting of 0 stays 0.
        opt.RotateBytes = std::uint64_t(rotateKb_->value()) * 1024;
        // The writer thread's failure comes to this thread; one of an earlier recorder, or
        // one after the controller is gone, is dropped.
        const std::uint64_t which = ++recording_;
        // The number is captured by value. A failure queued by recording 1 that arrives when
        // recording_ is already 2 finds them unequal and does nothing. recording_ itself is read
        // only in the queued part, on this object's thread.
        opt.OnFailure = [this, which] {
            QMetaObject::invokeMethod(
                this,
                [this, which] {
                    if (which == recording_) {
                        RecordingFailed();
                    }
                },
                Qt::QueuedConnection);
        };
        recorder_ = std::make_unique<history::CsvRecorder>(opt);
        recorder_->Start();
        record_->setText(tr("停止记录"));
        // The segment size was copied into the options above, so a change now would have no effect
        // on this recording.
        rotateKb_->setEnabled(false);
        fileLabel_->setStyleSheet(QString());
        fileLabel_->setText(tr("等待数据..."));
        fileLabel_->setToolTip(Q(logFolder_)); // where the file will be made
        return;
    }
    recorder_->Stop();
    record_->setText(tr("开始记录"));
    rotateKb_->setEnabled(true);
    // A recording stopped before any file was made has no name to show.
    if (!recorder_->Files().empty()) {
        fileLabel_->setText(tr("已记录: ") + Q(recorder_->CurrentFile().filename().string()));
    } else {
        fileLabel_->clear();
    }
}

// ---------------------------------------------------------------- grid export

bool THistoryController::ExportGrid(int area, const QString& path, QString* error) const {
    // Builds the whole table in memory and writes it in one go. Row 0 holds the column captions,
    // so they become the first record after the byte order mark.
    QTableWidget* g = grids_.Grid(area);
    if (g == nullptr) {
        return false;
    }
    std::string out(history::kUtf8Bom);
    const int rows = grids_.RowCount(area);
    const int cols = g->columnCount();
    for (int r = 0; r < rows; ++r) {
        std::vector<std::string> fields;
        for (int v = 0; v < cols; ++v) {
            // The user may have moved columns: v counts the places on screen, and logicalIndex
            // gives the grid's own column for each.
            const int c = g->horizontalHeader()->logicalIndex(v); // in the order shown
            QString t = grids_.CellText(area, c, r);
            if (r == 0) {
                // Captions may be broken over several lines; a space keeps the heading on one line
                // of the file.
                t.replace(QLatin1Char('\n'), QLatin1Char(' '));
            }
            fields.push_back(history::CsvText(t.toStdString()));
        }
        out += history::CsvRecord(fields);
    }
    errno = 0;
    // Binary mode keeps the bytes as they were built. A file of that name is emptied and written
    // anew.
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    bool ok = f != nullptr && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    const int err = errno;
    // fclose writes out what is still buffered, so a full disk may show up only at this point; its
    // failure makes the export fail as well.
    if (f != nullptr && std::fclose(f) != 0) {
        ok = false;
    }
    if (!ok && error != nullptr) {
        *error = path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(err != 0 ? err : EIO));
    }
    return ok;
}

void THistoryController::OnExport() {
    const int area = grids_.SelectedArea();
    if (area < 0) {
        return;
    }
    QString path = AskSaveFile(tr("导出表格"), tr("CSV 文件 (*.csv)"));
    // A cancelled dialog gives an empty path; that is no failure and brings no message.
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".csv");
    }
    QString why;
    if (!ExportGrid(area, path, &why)) {
        Notice(tr("表格导出失败: ") + why);
    }
}

} // namespace orvane
