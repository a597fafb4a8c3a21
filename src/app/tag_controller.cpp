/*
 * Reads a tag file whole, parses it, and only then swaps it in as tags_, to which the grids hold a
 * raw pointer. The constructor builds the controls, hangs lambdas on the history (and through
 * ChartMade on its chart), then queues the load of a stored path. Those lambdas look at tags_ on
 * each call, so a load or unload takes effect without hooking again. Load and Unload keep one
 * order: the grids get their new pointer, tags_ changes, then chart titles and controls are
 * refreshed. The destructor withdraws the pointer and the lambdas from whichever of grids and
 * history still exists.
 */
#include "app/tag_controller.h"

#include "app/history_controller.h"
#include "app/main_window.h"
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/tag_convert.h"
#include "history/csv.h"
#include "view/data_grids.h"
#include "view/elided_label.h"
#include "view/trend_chart.h"

#include <QAction>
#include <QBoxLayout>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvane {

namespace {

// A register list is a few hundred lines; anything this large is no tag file.
constexpr std::size_t kMaxTagFileBytes = 16u << 20;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The tag that starts at a number (counted from 1, as the grids and the history count).
const Tag* StartingAtNumber(const TagFile* tags, int area, std::int64_t number) {
    // The range is checked while the number is still 64 bits wide, so neither cast below can cut a
    // bad value into a plausible one. Number 1 is address 0.
    if (tags == nullptr || area < 0 || area > 3 || number < 1 || number > kTagAddressCount) {
        return nullptr;
    }
    return tags->StartingAt(static_cast<TagArea>(area), static_cast<int>(number - 1));
}

// The tag's engineering value in a read, when the read reported all its registers.
std::optional<double> ValueInRead(const Tag& tag, const THashTable& table,
                                  const history::ReadRange& range) {
    // Tag addresses count from 0, reads from 1. A two-register tag at address 9 has number 10: a
    // read with Begin 10 and Length 2 covers it (10 + 2 is not above 12), one with Length 1 does
    // not (12 is above 11). The sums are 64-bit so that they cannot overflow.
    const std::int64_t number = std::int64_t{tag.Address} + 1;
    if (range.Area != static_cast<int>(tag.Area) || number < range.Begin ||
        number + tag.Count() > std::int64_t{range.Begin} + range.Length) {
        return std::nullopt;
    }
    const auto words = TagWords(table, tag, number);
    if (!words) {
        return std::nullopt;
    }
    const std::optional<double> v = TagEngineeringValue(tag, *words);
    // NaN and infinity count as no value, so the chart hook answers nothing and the CSV field
    // stays empty.
    if (!v || !std::isfinite(*v)) {
        return std::nullopt;
    }
    return v;
}

QString NameWithUnit(const Tag& tag) {
    QString s = Q(tag.Name);
    if (!tag.Unit.empty()) {
        s += QStringLiteral(" (") + Q(tag.Unit) + QLatin1Char(')');
    }
    return s;
}

} // namespace

TTagController::TTagController(TMainForm& form, DataGrids& grids, THistoryController& history,
                               std::optional<std::string>& storedPath, QObject* parent)
    : QObject(parent), form_(form), grids_(&grids), history_(&history), stored_(storedPath) {
    AskOpenFile = [this] {
        // The dialog opens in the loaded file's folder; with no file loaded the folder is left to
        // Qt.
        const QString dir = path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
        return QFileDialog::getOpenFileName(&form_, tr("加载标签文件"), dir,
                                            tr("CSV 文件 (*.csv);;所有文件 (*)"));
    };
    Notice = [this](const QString& text) {
        // Not modal: reading goes on while the message is shown.
        auto* box = new QMessageBox(QMessageBox::Warning, form_.windowTitle(), text,
                                    QMessageBox::Ok, &form_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    BuildControls();
    HookHistory();
    ShowState();
    if (stored_ && !stored_->empty()) {
        // After the window's start, so that the message (if any) comes over a shown window.
        const QString path = Q(*stored_);
        // The path is captured by value, so a later change of the stored setting does not alter
        // this load. With `this` as context object, Qt drops the queued call if the controller is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this, path] { Load(path); }, Qt::QueuedConnection);
    }
}

TTagController::~TTagController() {
    // The QPointer is null when the grids went first. Otherwise they must let go of the tags here,
    // before the member tags_ is destroyed.
    if (!grids_.isNull()) {
        grids_->SetTags(nullptr);
    }
    if (!history_.isNull()) {
        // These functions captured `this`, so they must not outlive the controller in a history
        // that does.
        history_->SeriesOfCell = nullptr;
        history_->MoreCsvColumns = nullptr;
        history_->ChartMade = nullptr;
        // ChartIfMade() may answer null when there is no chart yet. The two functions are cleared
        // before the retitling, so that titles are no longer taken from this object's tags.
        if (TTrendChart* chart = history_->ChartIfMade()) {
            chart->ValueOf = nullptr;
            chart->TitleOf = nullptr;
            chart->RetitleSeries();
        }
    }
}

// ---------------------------------------------------------------- controls

void TTagController::BuildControls() {
    // Without a strip the controls are still made, as children of the window but in no layout, so
    // the pointers used by ShowState are valid either way.
    auto* strip = form_.findChild<QWidget*>(QStringLiteral("HistoryStrip"));
    QWidget* owner = strip != nullptr ? strip : &form_;
    button_ = new QPushButton(tr("标签文件"), owner);
    button_->setObjectName("BtnTagFile");
    button_->setToolTip(tr("加载设备的寄存器表 (CSV)，表格显示名称和工程值"));
    auto* menu = new QMenu(button_);
    menu->setObjectName("TagFileMenu");
    load_ = menu->addAction(tr("加载标签文件..."));
    load_->setObjectName("ActLoadTags");
    unload_ = menu->addAction(tr("卸载标签文件"));
    unload_->setObjectName("ActUnloadTags");
    button_->setMenu(menu);
    label_ = new TElideLabel(owner);
    label_->setObjectName("LblTagFile");
    if (strip != nullptr) {
        if (auto* lay = qobject_cast<QBoxLayout*>(strip->layout())) {
            // Before the stretching file label of the recording.
            int at = lay->count();
            // With the recording label at index 3, the button goes to 3, the tag label to 4 and
            // the recording label moves on to 5. Without that label both are appended.
            if (auto* rec = strip->findChild<QLabel*>(QStringLiteral("LblRecordFile"))) {
                at = lay->indexOf(rec);
            }
            lay->insertWidget(at, button_);
            lay->insertWidget(at + 1, label_);
        }
    }
    connect(load_, &QAction::triggered, this, [this] {
        // AskOpenFile is read at the click, so a function put in its place later is the one used.
        // An empty path means the dialog was cancelled, and the loaded tags stay.
        const QString path = AskOpenFile ? AskOpenFile() : QString();
        if (!path.isEmpty()) {
            Load(path);
        }
    });
    connect(unload_, &QAction::triggered, this, &TTagController::Unload);
}

// Defined here because the conversion to QLabel* needs the full TElideLabel, which the header
// merely declares.
QLabel* TTagController::FileLabel() const {
    return label_;
}

void TTagController::ShowState() {
    // A stored path whose load failed also enables the entry, so the user can clear it from the
    // settings though no tags are loaded.
    unload_->setEnabled(tags_ != nullptr || (stored_ && !stored_->empty()));
    if (tags_ == nullptr) {
        label_->clear();
        label_->setToolTip(QString());
        return;
    }
    label_->setText(QFileInfo(path_).fileName());
    label_->setToolTip(path_ + QLatin1Char('\n') +
                       tr("%1 个标签").arg(static_cast<qlonglong>(tags_->Tags().size())));
}

// ---------------------------------------------------------------- loading

QString TTagController::ErrorText(const TagError& e) {
    const QString t = Q(e.Text);
    QString why;
    // There is no default case, which lets the compiler point out a kind added to the enum but not
    // worded here.
    switch (e.Kind) {
    case TagErrorKind::UnclosedQuote:
        why = tr("引号没有结束");
        break;
    case TagErrorKind::StrayQuote:
        why = tr("字段中间有引号");
        break;
    case TagErrorKind::TextAfterQuote:
        why = tr("引号后面还有文字");
        break;
    case TagErrorKind::NotUtf8:
        why = tr("不是 UTF-8 文字");
        break;
    case TagErrorKind::MissingColumn:
        why = tr("缺少列 %1").arg(t);
        break;
    case TagErrorKind::DuplicateColumn:
        why = tr("列 %1 重复").arg(t);
        break;
    case TagErrorKind::ExtraFields:
        why = tr("字段比表头的列多");
        break;
    case TagErrorKind::MissingField:
        why = tr("%1 为空").arg(t);
        break;
    case TagErrorKind::UnknownArea:
        why = tr("未知的区域 %1").arg(t);
        break;
    case TagErrorKind::BadAddress:
        why = tr("地址无效 %1").arg(t);
        break;
    case TagErrorKind::AddressRange:
        why = tr("地址 %1 超出区域的范围").arg(t);
        break;
    case TagErrorKind::UnknownType:
        why = tr("未知的类型 %1").arg(t);
        break;
    case TagErrorKind::TypeForArea:
        why = tr("类型 %1 不能用于该区域").arg(t);
        break;
    case TagErrorKind::UnknownOrder:
        why = tr("字节顺序无效 %1").arg(t);
        break;
    case TagErrorKind::BadScale:
        why = tr("比例无效 %1").arg(t);
        break;
    case TagErrorKind::BadOffset:
        why = tr("偏移无效 %1").arg(t);
        break;
    case TagErrorKind::ScaleOnBool:
        why = tr("bool 类型不能有比例和偏移");
        break;
    case TagErrorKind::DuplicateName:
        why = tr("名称 %1 重复 (第 %2 行已用)").arg(t).arg(e.OtherLine);
        break;
    case TagErrorKind::Overlap:
        // arg() fills the lowest-numbered marker first, not the leftmost one: the text goes to %1
        // and the other line's number to %2, although %2 stands first in the sentence.
        why = tr("地址与第 %2 行的 %1 重叠").arg(t).arg(e.OtherLine);
        break;
    case TagErrorKind::BadValue:
        why = tr("数值无效 %1").arg(t);
        break;
    case TagErrorKind::ValueRange:
        why = tr("数值 %1 超出类型的范围").arg(t);
        break;
    }
    return tr("第 %1 行: %2").arg(e.Line).arg(why);
}

bool TTagController::Load(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Cleared so that a stale code is not reported, and copied right after fopen, before other
    // calls can overwrite it. When no code was set, EIO stands in for it.
    errno = 0;
    std::FILE* f = std::fopen(name.constData(), "rb");
    std::string text;
    bool ok = f != nullptr;
    int err = errno;
    if (ok) {
        char buf[65536];
        std::size_t got = 0;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, got);
            // The limit is tested after each block, so at most one block beyond 16 MiB is held in
            // memory. A file of exactly 16 MiB passes; the same comparison after the loop tells
            // the two outcomes apart.
            if (text.size() > kMaxTagFileBytes) {
                break;
            }
        }
        if (std::ferror(f) != 0) {
            ok = false;
            err = errno != 0 ? errno : EIO;
        }
        std::fclose(f);
    }
    if (!ok) {
        Notice(tr("无法读取标签文件 %1\n%2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(err != 0 ? err : EIO))));
        return false;
    }
    if (text.size() > kMaxTagFileBytes) {
        Notice(tr("标签文件 %1 太大，不是寄存器表").arg(path));
        return false;
    }
    // Up to the swap below nothing of the controller has changed, so each early return leaves
    // tags, path and stored setting as they were.
    std::vector<TagError> errors;
    std::optional<TagFile> parsed = ParseTagFile(text, errors);
    if (!parsed) {
        QStringList lines;
        lines << tr("标签文件 %1 有错误，没有加载:").arg(path);
        for (const TagError& e : errors) {
            lines << ErrorText(e);
        }
        Notice(lines.join(QLatin1Char('\n')));
        return false;
    }
    if (parsed->Empty()) {
        Notice(tr("标签文件 %1 中没有标签").arg(path));
        return false;
    }
    // The tags live on the heap, so the pointer given to the grids stays valid when the unique_ptr
    // is moved into tags_.
    auto next = std::make_unique<TagFile>(std::move(*parsed));
    if (!grids_.isNull()) {
        grids_->SetTags(next.get());
    }
    tags_ = std::move(next); // the grids hold the new file before the old one goes
    path_ = path;
    stored_ = path.toStdString();
    // Comes after tags_ is replaced, because the title function reads the tags from there.
    RetitleChart();
    ShowState();
    return true;
}

void TTagController::Unload() {
    if (!grids_.isNull()) {
        grids_->SetTags(nullptr);
    }
    tags_.reset();
    path_.clear();
    // A setting that was present becomes an empty text, which the constructor does not load; one
    // that was absent stays absent.
    if (stored_) {
        stored_ = std::string();
    }
    RetitleChart();
    ShowState();
}

void TTagController::RetitleChart() {
    // The legend names the series by the tags of the file now loaded (or by their addresses).
    if (!history_.isNull()) {
        if (TTrendChart* chart = history_->ChartIfMade()) {
            chart->RetitleSeries();
        }
    }
}

// ---------------------------------------------------------------- chart and recording

void TTagController::HookHistory() {
    THistoryController& h = *history_;
    h.SeriesOfCell = [this](int area, int col,
                            int row) -> std::optional<std::vector<history::SeriesKey>> {
        // No value means the cell is not one of the tag columns. A tag column whose row has no
        // tags answers an empty list instead, which is a different result for the caller.
        if (tags_ == nullptr || grids_.isNull() ||
            (col != grids_->TagNameColumn(area) && col != grids_->TagValueColumn(area))) {
            return std::nullopt;
        }
        std::vector<history::SeriesKey> keys;
        for (const Tag* tag : grids_->TagsOfRow(area, row)) {
            history::SeriesKey key;
            key.Area = area;
            key.Number = tag->Address + 1;
            // A coil or discrete input is followed as its 0/1 steps.
            key.Code = tag->IsBit() ? 0 : TTrendChart::kHookedCode;
            keys.push_back(key);
        }
        return keys;
    };
    h.MoreCsvColumns = [this](const THashTable& table, const history::ReadRange& range,
                              std::vector<std::string>& header, std::vector<std::string>& fields) {
        if (tags_ == nullptr) {
            return;
        }
        for (int i = 0; i < range.Length; ++i) {
            // A tag is met at its first register, so it gives one column however many registers it
            // spans. In a read of 4, a two-register tag at i = 3 is skipped, as 3 + 2 exceeds 4.
            const Tag* tag =
                StartingAtNumber(tags_.get(), range.Area, std::int64_t{range.Begin} + i);
            if (tag == nullptr || i + tag->Count() > range.Length) {
                continue;
            }
            header.push_back(history::CsvText(NameWithUnit(*tag).toStdString()));
            const std::optional<double> v = ValueInRead(*tag, table, range);
            // A tag without a value still adds an empty field, which keeps header and fields the
            // same length.
            fields.push_back(v ? EngineeringText(*tag, *v) : std::string());
        }
    };
    h.ChartMade = [this](TTrendChart& chart) { HookChart(chart); };
}

void TTagController::HookChart(TTrendChart& chart) {
    chart.ValueOf = [this](const THashTable& table, const history::ReadRange& range,
                           const history::SeriesKey& key) -> std::optional<double> {
        // Number and area are looked up anew for each value, so after an unload the series yields
        // no value.
        const Tag* tag = StartingAtNumber(tags_.get(), key.Area, key.Number);
        return tag != nullptr ? ValueInRead(*tag, table, range) : std::nullopt;
    };
    chart.TitleOf = [this](const history::SeriesKey& key, const QString& title) {
        const Tag* tag = StartingAtNumber(tags_.get(), key.Area, key.Number);
        if (tag == nullptr) {
            // A tag's series after its file went: its address.
            return key.Code == TTrendChart::kHookedCode
                       ? Q(CalcShowAddrTxt(key.Number, history::AddressCodeOfArea(key.Area)))
                       : title;
        }
        // A tag "Flow" with unit "l/s" titles its engineering series "Flow (l/s)". Another series
        // of the same register, titled "X", becomes "Flow: X", without the unit because it does
        // not show the engineering value.
        if (key.Code == TTrendChart::kHookedCode || tag->IsBit()) {
            return NameWithUnit(*tag);
        }
        return Q(tag->Name) + QStringLiteral(": ") + title;
    };
}

} // namespace orvane
