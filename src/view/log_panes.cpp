#include "view/log_panes.h"

#include "view/core_text.h"
#include "view/splitter_share.h"

#include <QAbstractButton>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QMetaObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPoint>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextOption>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

namespace orvane {
namespace {

template <class T> T* Find(QWidget* root, const char* name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == QLatin1String(name)) {
        if (auto* self = qobject_cast<T*>(root)) {
            return self;
        }
    }
    return root->findChild<T*>(QString::fromLatin1(name));
}

// The text as the pane stores it, in UTF-8: every line break ("\r\n", a lone "\r" or "\n", the
// paragraph separator) becomes "\r\n", and malformed UTF-8 becomes U+FFFD, so the document
// counts exactly what a rebuild from the pane would count.
QString PaneText(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Traffic lines and notices hold no break but the "\r\n" that ends them: kept as it is.
    bool plain = true;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size && plain; ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') {
            ++i;
        } else if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
            plain = false;
        }
    }
    if (plain) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

// Sets a flag for the lifetime of the guard.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), old_(std::exchange(flag, true)) {}
    ~FlagGuard() { flag_ = old_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
    bool old_;
};

// The colour of a run as its char format keeps it, beside the colour shown: the document, the
// files and a rebuild from the pane take the colour given, whatever the palette made of it.
constexpr int kGivenColour = QTextFormat::UserProperty + 1;

double Luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor LogColourOn(std::uint32_t bgr, const QPalette& palette) {
    const QColor given = ColorFromBgr(bgr);
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // A light pane shows the colours as given; only light text on a dark pane asks for more.
    if (Luminance(base) >= Luminance(text)) {
        return given;
    }
    // The contrast the colour has on the white pane it was chosen for, at least that of
    // ordinary text, at most that of the palette's text: the bytes stand out from the grey
    // headers on a dark pane as they do on a light one.
    const double target = std::max(
        kLogMinContrast, std::min(ContrastRatio(given, Qt::white), ContrastRatio(text, base)));
    if (ContrastRatio(given, base) >= target) {
        return given;
    }
    // The same hue and saturation, lighter, until it stands at the target (measured on the
    // 8-bit colour that is painted).
    float h = 0;
    float sat = 0;
    float l = 0;
    given.getHslF(&h, &sat, &l);
    QColor c = given;
    for (int step = 1; step <= 100 && ContrastRatio(c, base) < target; ++step) {
        const float lighter = std::min(1.0F, l + (1.0F - l) * static_cast<float>(step) / 100);
        c = QColor(QColor::fromHslF(h, sat, lighter).rgb());
    }
    return c;
}

QColor ColorFromBgr(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

std::uint32_t BgrFromColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return static_cast<std::uint32_t>(rgb.red()) | (static_cast<std::uint32_t>(rgb.green()) << 8) |
           (static_cast<std::uint32_t>(rgb.blue()) << 16);
}

namespace {

QString KeepText(const LogKeepLimit& k) {
    auto tr = [](const char* text) { return QCoreApplication::translate("TLogPanes", text); };
    if (k.MegaBytes > 0 && k.Days > 0) {
        return tr("日志保留 %1 MB / %2 天").arg(k.MegaBytes).arg(k.Days);
    }
    if (k.MegaBytes > 0) {
        return k.MegaBytes % 1024 == 0 ? tr("日志保留 %1 GB").arg(k.MegaBytes / 1024)
                                       : tr("日志保留 %1 MB").arg(k.MegaBytes);
    }
    return k.Days > 0 ? tr("日志保留 %1 天").arg(k.Days) : tr("日志全部保留");
}

// A few sizes and ages, and the stored limit when it is none of them; the stored one chosen.
void FillKeepChoices(QComboBox* box, const LogKeepLimit& stored) {
    const LogKeepLimit choices[] = {{0, 0}, {100, 0}, {1024, 0}, {10240, 0},
                                    {0, 1}, {0, 7},   {0, 30}};
    box->clear();
    int chosen = -1;
    for (const LogKeepLimit& k : choices) {
        if (k.MegaBytes == stored.MegaBytes && k.Days == stored.Days) {
            chosen = box->count();
        }
        box->addItem(KeepText(k), QPoint(k.MegaBytes, k.Days));
    }
    if (chosen < 0) {
        chosen = box->count();
        box->addItem(KeepText(stored), QPoint(stored.MegaBytes, stored.Days));
    }
    box->setCurrentIndex(chosen);
}

} // namespace

TLogPanes::TLogPanes(QWidget* root, LogPanesOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    state(LogPane::SendOut).edit = Find<QPlainTextEdit>(root, "RE_SendOut");
    state(LogPane::RecInOut).edit = Find<QPlainTextEdit>(root, "RE_RecInOut");
    gbSendOut_ = Find<QGroupBox>(root, "GB_SendOut");
    gbRecInOut_ = Find<QGroupBox>(root, "GB_RecInOut");
    splitter_ = Find<QSplitter>(root, "RzSplitter1");
    showTime_ = Find<QAbstractButton>(root, "CB_ShowTime");
    timeStyle_ = Find<QComboBox>(root, "CbB_TimeStyle");
    dataLen_ = Find<QAbstractButton>(root, "CB_DataLen");
    inOutAll_ = Find<QAbstractButton>(root, "CB_InOutAll");
    autoSave_ = Find<QAbstractButton>(root, "CB_AutoSave");
    keep_ = Find<QComboBox>(root, "CbB_LogKeep");
    if (keep_ != nullptr) {
        FillKeepChoices(keep_, options_.KeepLimit);
    }

    clock_.start();
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, [this] {
        for (const LogPane pane : {LogPane::SendOut, LogPane::RecInOut}) {
            const PaneState& s = state(pane);
            if (s.edit != nullptr && s.edit->isVisible()) {
                ShowNow(pane);
            }
        }
    });
    AttachPane(LogPane::SendOut);
    AttachPane(LogPane::RecInOut);
    // toggled rather than clicked: a check state set by the program (settings read at start)
    // re-applies the layout as well.
    for (QAbstractButton* box : {inOutAll_.data(), autoSave_.data(), dataLen_.data()}) {
        if (box != nullptr) {
            connect(box, &QAbstractButton::toggled, this, [this] { CB_InOutAllClick(); });
        }
    }
    ApplyAutoSaveAvailable();
}

TLogPanes::~TLogPanes() = default;

void TLogPanes::AttachPane(LogPane pane) {
    QPlainTextEdit* edit = state(pane).edit;
    if (edit == nullptr) {
        return;
    }
    // Hex pairs and Chinese texts need no typographic shaping: a font that only names this
    // keeps the family and size the pane inherits, and lays a traffic line out several times
    // faster.
    QFont strategy;
    strategy.setStyleStrategy(QFont::PreferNoShaping);
    edit->setFont(strategy);
    // The scroll bar changes with every line. Painted on a background of its own, it does not
    // make the window repaint the group box, the splitters and the form beneath it each time.
    if (QWidget* bar = edit->verticalScrollBar(); bar != nullptr && bar->parentWidget() != edit) {
        bar->parentWidget()->setAutoFillBackground(true);
    }
    // The panes take focus for reading and copying; Tab and Shift+Tab move on to the next
    // control and never write a tab into a log.
    edit->setTabChangesFocus(true);
    QTextDocument* doc = edit->document();
    // A log grows without end; an undo stack would keep every line a second time.
    doc->setUndoRedoEnabled(false);
    // Hex pairs and Chinese texts run left to right: a stated direction spares the layout the
    // search for the first strong character of every line each time it looks at a line.
    QTextOption option = doc->defaultTextOption();
    if (option.textDirection() == Qt::LayoutDirectionAuto) {
        option.setTextDirection(Qt::LeftToRight);
        doc->setDefaultTextOption(option);
    }
    // The pane may already hold text (a window re-attached): start in step with it.
    state(pane).stale = !doc->isEmpty();
    // A hidden pane lays nothing out; it catches up when it is shown.
    edit->installEventFilter(this);
    edit->viewport()->installEventFilter(this);
    state(pane).editObject = edit;
    state(pane).viewportObject = edit->viewport();
    connect(doc, &QTextDocument::contentsChange, this, [this, pane](int, int, int) {
        if (!ownEdit_) {
            ForeignChange(pane);
        }
    });
}

void TLogPanes::ForeignChange(LogPane pane) {
    PaneState& s = state(pane);
    s.stale = true;
    if (s.checkQueued) {
        return;
    }
    s.checkQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, pane] {
            state(pane).checkQueued = false;
            if (pane == LogPane::SendOut) {
                RE_SendOutChange();
            } else {
                RE_RecInOutChange();
            }
        },
        Qt::QueuedConnection);
}

void TLogPanes::Sync(LogPane pane) {
    PaneState& s = state(pane);
    if (!s.stale) {
        return;
    }
    s.stale = false;
    s.document.Clear();
    if (s.edit == nullptr) {
        return;
    }
    // Text without a colour of its own (typed into an empty pane) shows in the pane's text
    // colour.
    const std::uint32_t plain = BgrFromColor(s.edit->palette().color(QPalette::Text));
    std::uint32_t last = plain;
    const QTextDocument* doc = s.edit->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin()) {
            // The line break joins the run before it, as it was appended.
            s.document.Append("\r\n", last);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(kGivenColour)) {
                last = static_cast<std::uint32_t>(format.property(kGivenColour).toULongLong());
            } else if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                last = BgrFromColor(format.foreground().color());
            } else {
                last = plain;
            }
            // A line break typed with Shift+Enter is a line separator inside the block; the
            // files and the count take it as the line break it shows.
            QString text = fragment.text();
            text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
            s.document.Append(text.toStdString(), last);
        }
    }
    // What the widget has not been shown yet follows the edited text.
    for (const Run& run : s.waiting) {
        s.document.Append(run.text.toStdString(), run.color);
    }
}

bool TLogPanes::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // What the user types, pastes or drops goes into the text the user sees: everything logged
    // before it is shown first, so the pane and its document keep one order. A shown pane
    // catches up at once.
    if (type == QEvent::PaletteChange) {
        for (const LogPane pane : {LogPane::SendOut, LogPane::RecInOut}) {
            if (watched == state(pane).editObject) {
                Recolour(pane);
            }
        }
        return QObject::eventFilter(watched, event);
    }
    const bool input = type == QEvent::KeyPress || type == QEvent::InputMethod ||
                       type == QEvent::MouseButtonPress || type == QEvent::Drop;
    if (!input && type != QEvent::Show) {
        // Nothing else is looked at: a widget being destroyed still sends events here.
        return QObject::eventFilter(watched, event);
    }
    for (const LogPane pane : {LogPane::SendOut, LogPane::RecInOut}) {
        const PaneState& s = state(pane);
        if ((watched != s.editObject && watched != s.viewportObject) || s.waiting.empty()) {
            continue;
        }
        if (input) {
            ShowNow(pane);
        } else {
            frame_.start(0);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Text appended to a pane goes to the widget at once when the previous showing is a frame ago,
// else with the rest of the frame when it ends; a pane that is not visible waits for its Show.
void TLogPanes::Show(LogPane pane, bool scroll) {
    PaneState& s = state(pane);
    s.scroll = s.scroll || scroll;
    if (s.edit == nullptr || s.waiting.empty() || !s.edit->isVisible()) {
        return;
    }
    const qint64 since = s.shownAt < 0 ? kLogBatchMs : clock_.elapsed() - s.shownAt;
    // A line after a quiet spell shows at once, as a read made by hand expects.
    if (since >= kLogBatchMs && s.waiting.size() <= kLogAtOnceRuns) {
        ShowNow(pane);
        return;
    }
    // A batch that is due, or long, waits only for the event loop: the caller (a read being
    // sent, an answer being taken) finishes first, and the pane lays its lines out in the pause
    // after; laying out a hundred lines in one go would hold the window up for milliseconds.
    const int wait = s.waiting.size() >= kLogBatchRuns
                         ? 0
                         : static_cast<int>(std::max<qint64>(kLogBatchMs - since, 0));
    if (!frame_.isActive() || frame_.remainingTime() > wait) {
        frame_.start(wait);
    }
}

void TLogPanes::ShowNow(LogPane pane) {
    PaneState& s = state(pane);
    if (s.edit == nullptr) {
        return;
    }
    if (!s.waiting.empty()) {
        const FlagGuard guard(ownEdit_);
        QTextCursor cursor(s.edit->document());
        cursor.movePosition(QTextCursor::End);
        // One edit: the pane lays the batch out once.
        cursor.beginEditBlock();
        QTextCharFormat format;
        const QPalette palette = s.edit->palette();
        for (const Run& run : s.waiting) {
            format.setForeground(ShownColour(run.color, palette));
            format.setProperty(kGivenColour, static_cast<qulonglong>(run.color));
            cursor.insertText(run.text, format);
        }
        cursor.endEditBlock();
        s.waiting.clear();
        s.shownAt = clock_.elapsed();
    }
    if (s.scroll) {
        s.scroll = false;
        ScrollNow(pane);
    }
}

QColor TLogPanes::ShownColour(std::uint32_t bgr, const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    if (shownFor_.first != base || shownFor_.second != text) {
        shownFor_ = {base, text};
        shown_.clear();
    }
    for (const auto& [given, colour] : shown_) {
        if (given == bgr) {
            return colour;
        }
    }
    const QColor colour = LogColourOn(bgr, palette);
    shown_.emplace_back(bgr, colour);
    return colour;
}

// A new palette: every run the pane shows takes its colour anew from the colour it was given.
void TLogPanes::Recolour(LogPane pane) {
    PaneState& s = state(pane);
    if (s.edit == nullptr) {
        return;
    }
    const QPalette palette = s.edit->palette();
    const FlagGuard guard(ownEdit_);
    QTextDocument* doc = s.edit->document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().hasProperty(kGivenColour)) {
                continue;
            }
            const auto given = static_cast<std::uint32_t>(
                fragment.charFormat().property(kGivenColour).toULongLong());
            const QColor colour = ShownColour(given, palette);
            if (fragment.charFormat().foreground().color() == colour) {
                continue;
            }
            QTextCharFormat format;
            format.setForeground(colour);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

void TLogPanes::Flush() {
    ShowNow(LogPane::SendOut);
    ShowNow(LogPane::RecInOut);
}

const LogDocument& TLogPanes::Document(LogPane pane) {
    Sync(pane);
    return state(pane).document;
}

QPlainTextEdit* TLogPanes::Pane(LogPane pane) {
    ShowNow(pane);
    return state(pane).edit;
}

bool TLogPanes::Checked(const QPointer<QAbstractButton>& box) const {
    return box != nullptr && box->isChecked();
}

bool TLogPanes::AutoSaveOn() const {
    return options_.AutoSaveAvailable && Checked(autoSave_);
}

LocalTime TLogPanes::Now() const {
    return options_.Now ? options_.Now() : LocalTimeNow();
}

LogSaveOptions TLogPanes::SaveOptions() const {
    LogSaveOptions o;
    o.AutoSave = AutoSaveOn();
    o.SaveType = options_.SaveType;
    o.DefaultDataPath = options_.DefaultDataPath;
    o.WorkMode = options_.WorkMode ? options_.WorkMode() : 0;
    return o;
}

void TLogPanes::ApplyAutoSaveAvailable() {
    if (!options_.AutoSaveAvailable && autoSave_ != nullptr) {
        autoSave_->setChecked(false);
        autoSave_->setEnabled(false);
    }
}

void TLogPanes::SetOptions(LogPanesOptions options) {
    options_ = std::move(options);
    ApplyAutoSaveAvailable();
}

void TLogPanes::RichEditAddTxt(LogPane memo, std::uint32_t showColor, std::string_view hexText,
                               std::string_view countText) {
    TrafficLineOptions o;
    o.ShowTime = Checked(showTime_);
    o.TimeStyle = timeStyle_ != nullptr ? timeStyle_->currentIndex() : kDefaultTimeStyle;
    o.ShowDataLen = Checked(dataLen_);
    o.InOutAll = Checked(inOutAll_);
    const std::uint32_t tick = options_.Tick ? options_.Tick() : TickCount();
    const LocalTime now = o.ShowTime ? Now() : LocalTime{};
    const TrafficLine line = MakeTrafficLine(o, memo, showColor, options_.HintColor, hexText,
                                             countText, tick, options_.StartTick, now);
    const LogPane target = line.Target;
    QPlainTextEdit* edit = state(target).edit;
    if (edit == nullptr) {
        return;
    }
    Sync(target);
    // The limit is checked once the whole frame is in: a cut never parts a frame's header
    // from its bytes, so each log file holds whole frames and a search of one finds them.
    Insert(target, line.Header.Color, PaneText(CoreTextUtf8(line.Header.Text)));
    Insert(target, line.Data.Color, PaneText(line.Data.Text));
    CutIfOver(target);
    Show(target, true);
}

void TLogPanes::RichEditShow(LogPane pane, std::uint32_t showColor, std::string_view text,
                             bool scroll) {
    if (state(pane).edit == nullptr) {
        return;
    }
    // Edits of the user come first, so the runs stay in the pane's order.
    Sync(pane);
    Insert(pane, showColor, PaneText(text));
    CheckLimit(pane);
    Show(pane, scroll);
}

void TLogPanes::Insert(LogPane pane, std::uint32_t color, const QString& text) {
    PaneState& s = state(pane);
    if (s.edit == nullptr || text.isEmpty()) {
        return;
    }
    s.document.Append(text.toStdString(), color);
    if (!s.waiting.empty() && s.waiting.back().color == color) {
        s.waiting.back().text += text;
    } else {
        s.waiting.push_back({text, color});
    }
}

void TLogPanes::REScroll(LogPane pane) {
    state(pane).scroll = false;
    ShowNow(pane);
    ScrollNow(pane);
}

void TLogPanes::ScrollNow(LogPane pane) {
    QPlainTextEdit* edit = state(pane).edit;
    if (edit == nullptr) {
        return;
    }
    QTextDocument* doc = edit->document();
    const QTextCursor caret = edit->textCursor();
    // A caret at the end stays there as lines are appended: the pane only scrolls. Its scroll
    // bar counts lines, so going to its end lays out nothing but the last page, where placing
    // the caret would lay out the caret's line first.
    if (caret.hasSelection() || caret.position() != doc->characterCount() - 1) {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        edit->setTextCursor(cursor);
    }
    if (QScrollBar* bar = edit->verticalScrollBar(); bar != nullptr) {
        bar->setValue(bar->maximum());
    }
}

bool TLogPanes::RichEditSaveFile(LogPane pane, std::string_view fileName) {
    try {
        return orvane::RichEditSaveFile(Document(pane), fileName, options_.SaveType);
    } catch (...) {
        return false;
    }
}

void TLogPanes::RE_SendOutChange() {
    CheckLimit(LogPane::SendOut);
}

void TLogPanes::RE_RecInOutChange() {
    CheckLimit(LogPane::RecInOut);
}

void TLogPanes::CheckLimit(LogPane pane) {
    if (CutIfOver(pane)) {
        Show(pane, true);
    }
}

bool TLogPanes::CutIfOver(LogPane pane) {
    PaneState& s = state(pane);
    if (s.edit == nullptr) {
        return false;
    }
    Sync(pane);
    const std::int64_t limit = pane == LogPane::SendOut ? options_.AutoDelOut : options_.AutoDelIn;
    if (!ExceedsLimit(s.document, limit)) {
        return false;
    }
    // CutAtLimit saves (when on) and empties the runs; the pane follows. A failed save keeps
    // them, and the pane its text.
    const LogCut cut =
        CutAtLimit(s.document, limit, pane, Checked(inOutAll_), SaveOptions(), Now(), &s.retry);
    if (cut.Cut || cut.Save.Tried) {
        s.lastCut = cut;
    }
    if (cut.Save.Tried && !cut.Save.Written) {
        ReportSaveFailure(cut.Save, cut.Dropped);
    }
    if (cut.Save.Written) {
        // The folder is kept to its limit; the file just written always stays.
        const LogKeepLimit keep = KeepLimit();
        if (keep.On()) {
            lastPrune_ = PruneLogFolder(std::filesystem::path(options_.DefaultDataPath), keep,
                                        {std::filesystem::path(cut.Save.FileName)});
        }
    }
    if (!cut.Cut) {
        return false;
    }
    EmptyPane(pane);
    return true;
}

LogKeepLimit TLogPanes::KeepLimit() const {
    if (keep_ == nullptr || keep_->currentIndex() < 0) {
        return options_.KeepLimit;
    }
    const QPoint p = keep_->currentData().toPoint();
    return {p.x(), p.y()};
}

void TLogPanes::ReportSaveFailure(const LogSaveResult& save, bool emptied) {
    if (!options_.StatusBarAdd) {
        return;
    }
    QString reason;
    switch (save.Error) {
    case ENOSPC:
    case EDQUOT:
        reason = QCoreApplication::translate("TLogPanes", "磁盘已满");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        reason = QCoreApplication::translate("TLogPanes", "没有写入权限");
        break;
    case ENOENT:
    case ENOTDIR:
        reason = QCoreApplication::translate("TLogPanes", "文件夹不存在");
        break;
    default:
        reason = QString::fromLocal8Bit(std::strerror(save.Error));
        break;
    }
    const QString name = QString::fromStdString(save.FileName);
    options_.StatusBarAdd(
        emptied
            ? QCoreApplication::translate("TLogPanes", "日志未能保存到 %1（%2），窗格已清空")
                  .arg(name, reason)
            : QCoreApplication::translate("TLogPanes", "日志未能保存到 %1（%2），内容仍在窗格中")
                  .arg(name, reason));
}

void TLogPanes::EmptyPane(LogPane pane) {
    PaneState& s = state(pane);
    s.document.Clear();
    s.waiting.clear();
    s.stale = false;
    if (s.edit == nullptr) {
        return;
    }
    const FlagGuard guard(ownEdit_);
    // Removing the text keeps the document's settings and font, which clear() would reset.
    QTextCursor cursor(s.edit->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
}

void TLogPanes::SetSplitter(int percent) {
    if (splitter_ == nullptr) {
        return;
    }
    if (options_.SetSplitterPercent) {
        options_.SetSplitterPercent(splitter_, percent);
    } else {
        orvane::SetSplitterPercent(splitter_, percent);
    }
}

void TLogPanes::CB_InOutAllClick() {
    const bool merged = Checked(inOutAll_);
    if (gbRecInOut_ != nullptr) {
        gbRecInOut_->setTitle(
            QCoreApplication::translate("TLogPanes", merged ? kMergedCaption : kRecInOutCaption));
    }
    if (merged) {
        SetSplitter(0);
        if (gbSendOut_ != nullptr) {
            gbSendOut_->hide();
        }
    } else {
        if (gbSendOut_ != nullptr) {
            gbSendOut_->show();
        }
        SetSplitter(50);
    }
}

TLogPanes::CloseSave TLogPanes::SaveLogsOnClose() {
    CloseSave result;
    const LogSaveOptions o = SaveOptions();
    if (!o.AutoSave) {
        return result;
    }
    const LocalTime now = Now();
    const bool merged = Checked(inOutAll_);
    if (state(LogPane::SendOut).edit != nullptr) {
        result.SendOut = SavePaneLog(Document(LogPane::SendOut), LogPane::SendOut, merged, o, now);
    }
    if (state(LogPane::RecInOut).edit != nullptr) {
        result.RecInOut =
            SavePaneLog(Document(LogPane::RecInOut), LogPane::RecInOut, merged, o, now);
    }
    for (const LogSaveResult* r : {&result.SendOut, &result.RecInOut}) {
        if (r->Tried && !r->Written) {
            ReportSaveFailure(*r, false);
        }
    }
    return result;
}

} // namespace orvane
