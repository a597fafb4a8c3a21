#include "app/main_window.h"

#include "ui_main_window.h"
#include "view/number_edit.h"
#include "view/splitter_share.h"
#include "view/status_bar_layout.h"
#include "view/window_placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// QSplitter sizes are relative until the splitter is laid out; a large base keeps the
// proportion exact.

constexpr int kGlyphSize = 16;

// Pages of PC_Data by index.
constexpr int kPageData = 0;
constexpr int kPageCommand = 1;

// Height of the top panel Pn6; a page that scrolls sideways adds its scroll bar to it.
constexpr int kTopPanelHeight = 100;

// The banner's teal and white.
const QColor kBannerColour(0x00, 0x80, 0x80);

// A button pressed by a key: only when the user could press it, that is when it is enabled
// and neither it nor a panel around it is hidden (automatic reading hides the read button and
// the command panel). Its page need not be the one shown.
void Press(QAbstractButton* button, const QWidget* page = nullptr) {
    if (button == nullptr || !button->isEnabled()) {
        return;
    }
    for (const QWidget* w = button; w != nullptr && w != page; w = w->parentWidget()) {
        if (w->isHidden()) {
            return;
        }
        if (w->isWindow()) {
            break;
        }
    }
    button->click();
}

double Luminance(const QColor& c) {
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

// `colour` as it may stand on `background`: moved towards the text colour until it reads like
// ordinary text (a contrast of 4.5 : 1), so an accent works on light and dark palettes.
QColor Readable(QColor colour, const QColor& background, const QColor& text) {
    for (int i = 0; i < 8 && Contrast(colour, background) < 4.5; ++i) {
        colour = Mix(colour, text, 0.3);
    }
    return Contrast(colour, background) < 4.5 ? text : colour;
}

void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

QString KeyText(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

QPixmap NewGlyph() {
    QPixmap p(kGlyphSize, kGlyphSize);
    p.fill(Qt::transparent);
    return p;
}

// A round lamp: grey with a red cross for no link, green for an open link.
QPixmap LinkLamp(bool open) {
    QPixmap p = NewGlyph();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor body = open ? QColor(0x1E, 0xA0, 0x32) : QColor(0x9A, 0x9A, 0x9A);
    g.setPen(QPen(body.darker(150), 1));
    g.setBrush(body);
    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    if (open) {
        g.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.2)}));
    } else {
        g.setPen(QPen(QColor(0xD0, 0x10, 0x10), 2, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(5, 5), QPointF(11, 11));
        g.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    return p;
}

// A drawing pin: upright and red when the window is pinned on top, tilted and grey otherwise.
QPixmap Pin(bool pinned) {
    QPixmap p = NewGlyph();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.translate(8, 8);
    if (!pinned) {
        g.rotate(45);
    }
    const QColor head = pinned ? QColor(0xD0, 0x20, 0x20) : QColor(0x70, 0x70, 0x70);
    g.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.4, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(QPointF(0, 1), QPointF(0, 7.5));
    g.setPen(QPen(head.darker(140), 1));
    g.setBrush(head);
    g.drawRect(QRectF(-5, 0, 10, 1.8));
    g.drawRect(QRectF(-2.5, -6.5, 5, 6.5));
    g.drawRect(QRectF(-4, -7.5, 8, 1.8));
    return p;
}

QIcon WindowIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(ProgramPicture(size));
    }
    return icon;
}

} // namespace

QPixmap ProgramPicture(int size) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x00, 0x80, 0x80));
    g.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    QFont f = WindowFont();
    f.setBold(true);
    f.setPixelSize(size * 7 / 10);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("M"));
    return p;
}

QString ProductName() {
    return QStringLiteral("Orvane");
}

QString FileVersion() {
    return QStringLiteral(ORVANE_VERSION);
}

QFont WindowFont() {
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(12);
    return f;
}

QFont StatusBarFont() {
    QFont f;
    f.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(12);
    return f;
}

void InitApplication(QApplication& app) {
    // The application title; a display name would be appended to every window caption.
    QApplication::setApplicationName(ProductName());
    QApplication::setApplicationVersion(FileVersion());
    app.setFont(WindowFont());
    app.setWindowIcon(WindowIcon());
}

QPixmap TMainForm::Glyph(int index) {
    switch (index) {
    case kGlyphNoLink:
        return LinkLamp(false);
    case kGlyphLinkOpen:
        return LinkLamp(true);
    case kGlyphOnTop:
        return Pin(true);
    case kGlyphNormalBand:
        return Pin(false);
    default:
        return {};
    }
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), ui_(new Ui::TMainForm) {
    setFont(WindowFont());
    ui_->setupUi(this);
    ApplyLayout();
    // Every window and dialog of the window opens inside its screen's available area.
    new TKeepOnScreen(this);
}

TMainForm::~TMainForm() = default;

void TMainForm::ApplyLayout() {
    Ui::TMainForm& u = *ui_;

    // The mode label stands beside the tabs of the top page control.
    u.Lb_Mode1->setContentsMargins(0, 0, 8, 0);
    u.PC_Data->setCornerWidget(u.Lb_Mode1, Qt::TopRightCorner);
    u.Lb_Mode1->show();

    // Pages switched by the program, not by the user: the work mode's settings and the grid
    // of the selected register area.
    u.pcMod->tabBar()->hide();
    u.PC_Show->tabBar()->hide();
    // Neither they nor the scroll areas of the top panel's pages are a stop of Tab: a page
    // control whose tabs are hidden would take the focus and give it to no one, and Tab
    // would go no further.
    for (QTabWidget* pages : {u.pcMod, u.PC_Show}) {
        pages->setFocusPolicy(Qt::NoFocus);
        pages->tabBar()->setFocusPolicy(Qt::NoFocus);
    }
    for (QScrollArea* area : {u.SbTab1, u.SbTab2, u.SbTab3, u.SbTab5}) {
        area->setFocusPolicy(Qt::NoFocus);
    }

    // Item values: the area code of each register area (as its address texts show it) and the
    // function code of each composer item.
    const char* const areaCodes[] = {"0", "1", "4", "3"};
    for (int i = 0; i < u.CB_Function->count() && i < 4; ++i) {
        u.CB_Function->setItemData(i, QString::fromLatin1(areaCodes[i]));
    }
    const int functionCodes[] = {1, 2, 3, 4, 5, 6, 15, 16};
    for (int i = 0; i < u.CB_ComFun->count() && i < 8; ++i) {
        u.CB_ComFun->setItemData(i, functionCodes[i]);
    }

    SetSplitterPercent(u.RzSplitter2, kLogsPercent);
    u.RzSplitter2->setStretchFactor(0, kLogsPercent);
    u.RzSplitter2->setStretchFactor(1, 100 - kLogsPercent);
    connect(u.RzSplitter2, &QSplitter::splitterMoved, this, [this] { KeepLogsWithinLimit(); });
    SetSplitterPercent(u.RzSplitter1, kSendLogPercent);
    SetSplitterPercent(u.SplitterTCP, 50);
    SetSplitterPercent(u.SplitterUDP, 50);

    // Each language under its own name, so that a reader of either finds theirs; the item's
    // data is the code stored under Language.
    u.CbB_Language->addItem(QStringLiteral("中文"), QStringLiteral("zh"));
    u.CbB_Language->addItem(QStringLiteral("English"), QStringLiteral("en"));

    // The status bar's panes share one row by rank (view/status_bar_layout.h): the result of
    // a request gets its whole text first, then the link state; the versions keep their
    // width, and what other parts add comes after them.
    QStatusBar* bar = u.RzStatusBar1;
    bar->setFont(StatusBarFont());
    bar->setSizeGripEnabled(false);
    auto* row = new QWidget(bar);
    row->setObjectName(QStringLiteral("RzStatusRow"));
    statusRow_ = new TStatusBarLayout(row);
    statusRow_->AddWidget(u.RzGlyphStatus1, TStatusBarLayout::Share::Fixed);
    statusRow_->AddWidget(u.RzStatusPane1, TStatusBarLayout::Share::Second, kLinkPaneReserve);
    statusRow_->AddWidget(u.RzStatusPane2, TStatusBarLayout::Share::First);
    statusRow_->AddWidget(u.RzVersionInfoStatus2, TStatusBarLayout::Share::Fixed);
    statusRow_->AddWidget(u.RzVersionInfoStatus1, TStatusBarLayout::Share::Fixed);
    bar->addWidget(row, 1);
    u.RzVersionInfoStatus2->setText(ProductName());
    u.RzVersionInfoStatus1->setText(tr("正式版 Ver:") + FileVersion());
    ShowLinkGlyph(kGlyphNoLink);

    u.Rb_Top->setIcon(Glyph(kGlyphNormalBand));
    connect(u.Rb_Top, &QToolButton::clicked, this, [this] { Rb_TopClick(); });

    for (QWidget* w : {static_cast<QWidget*>(u.pn4), static_cast<QWidget*>(u.LabAuthor),
                       static_cast<QWidget*>(u.LblAuthor1), static_cast<QWidget*>(u.LblAuthor),
                       static_cast<QWidget*>(u.WebUrl)}) {
        w->installEventFilter(this);
    }
    setWindowIcon(WindowIcon());

    // The pages of the top panel scroll sideways on a screen narrower than they are; the
    // panel then grows by the scroll bar, so that no field is covered.
    for (QScrollArea* area : {u.SbTab1, u.SbTab2, u.SbTab3, u.SbTab5}) {
        connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
                [this] { UpdateTopPanelHeight(); });
    }
    connect(u.PC_Data, &QTabWidget::currentChanged, this, [this] { UpdateTopPanelHeight(); });

    // The captions of the numeric edits' messages for a number typed beyond the limit.
    const std::pair<TNumberEdit*, QString> captions[] = {{u.edtModbusAddress, tr("Modbus地址")},
                                                         {u.edtID, tr("传输标志号")},
                                                         {u.edtBeginAddress, tr("起始地址")},
                                                         {u.edtAddressLen, tr("数据长度")},
                                                         {u.NE_OutNum, tr("自动读取次数")},
                                                         {u.NE_OutCommandNum, tr("自动发送次数")},
                                                         {u.Re_ID, tr("传输标志号")},
                                                         {u.Re_Maddr, tr("Modbus地址")},
                                                         {u.Re_BeginAddr, tr("起始地址")},
                                                         {u.RE_CommLen, tr("长度")},
                                                         {u.SeDot2, tr("小数点位数")},
                                                         {u.SeDot3, tr("小数点位数")}};
    for (const auto& [edit, caption] : captions) {
        edit->SetLimitCaption(caption);
    }

    ApplyColours();
    InstallKeys();
}

void TMainForm::ApplyColours() {
    Ui::TMainForm& u = *ui_;
    QPalette banner = u.pn4->palette();
    banner.setColor(QPalette::Window, kBannerColour);
    banner.setColor(QPalette::WindowText, Qt::white);
    u.pn4->setPalette(banner);
    u.pn4->setAutoFillBackground(true);

    // The strip above each grid stands out a little from the window, in the palette's own
    // direction, so its texts keep the window text colour's contrast on light and dark desktops.
    const QColor window = palette().color(QPalette::Window);
    const QColor strip = window.lightness() < 128 ? window.lighter(135) : window.darker(108);
    for (QWidget* head : {u.PnHead0, u.PnHead1, u.PnHead2, u.PnHead3}) {
        QPalette p = head->palette();
        p.setColor(QPalette::Window, strip);
        head->setPalette(p);
        head->setAutoFillBackground(true);
    }

    // Blue previews and sponsor labels, the grey address label and the red error pane, each
    // in a shade that reads on the window's background.
    const QColor text = palette().color(QPalette::WindowText);
    const QColor accent = Readable(palette().color(QPalette::Link), window, text);
    for (QWidget* w : {static_cast<QWidget*>(u.Lb_MBAP), static_cast<QWidget*>(u.Lb_MAddr),
                       static_cast<QWidget*>(u.Lb_CommFun), static_cast<QWidget*>(u.Lb_BeginAddr),
                       static_cast<QWidget*>(u.Lb_CommLen), static_cast<QWidget*>(u.Lb_CommData),
                       static_cast<QWidget*>(u.Lb_CommCRC), static_cast<QWidget*>(u.LblAuthor1),
                       static_cast<QWidget*>(u.LblAuthor)}) {
        SetTextColour(w, accent);
    }
    SetTextColour(u.RzLb_Addr, Readable(Mix(text, window, 0.5), window, text));
    if (u.RzStatusPane2->text().isEmpty()) {
        SetTextColour(u.RzStatusPane2, Qt::red);
    }
}

void TMainForm::InstallKeys() {
    Ui::TMainForm& u = *ui_;
    const QKeySequence read(Qt::Key_F5);
    const QKeySequence mode(Qt::Key_F6);
    const QKeySequence stop(Qt::Key_Escape);
    const QKeySequence link(Qt::CTRL | Qt::Key_Return);
    const QKeySequence params(Qt::CTRL | Qt::Key_E);
    auto add = [this](const QKeySequence& keys, void (TMainForm::*action)()) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(read, &TMainForm::ReadOrSendKey);
    add(mode, &TMainForm::SwitchModeKey);
    add(stop, &TMainForm::StopAutomaticKey);
    add(link, &TMainForm::OpenOrCloseKey);
    add(QKeySequence(Qt::CTRL | Qt::Key_Enter), &TMainForm::OpenOrCloseKey);
    add(params, &TMainForm::ProtocolChangeKey);

    // Enter in a field of the data or composer page: the fields let the key through.
    u.SbTab1Body->installEventFilter(this);
    u.SbTab2Body->installEventFilter(this);

    const QString enter = tr("回车");
    u.btnSendComm->setToolTip(tr("快捷键: %1 或 %2").arg(KeyText(read), enter));
    u.btn_Modbus_Command->setToolTip(tr("快捷键: %1 或 %2").arg(KeyText(read), enter));
    const QString modeTip = tr("%1 切换手动/自动, %2 停止自动").arg(KeyText(mode), KeyText(stop));
    for (QWidget* w :
         {static_cast<QWidget*>(u.Rb_ManualRead), static_cast<QWidget*>(u.Rb_AutoRead),
          static_cast<QWidget*>(u.Rb_ManualCommand), static_cast<QWidget*>(u.Rb_AutoCommand)}) {
        w->setToolTip(modeTip);
    }
    u.Bt_Open->setToolTip(tr("快捷键: %1").arg(KeyText(link)));
    u.Bt_Close->setToolTip(tr("快捷键: %1").arg(KeyText(link)));
    u.Bt_ProtocolChang->setToolTip(tr("快捷键: %1").arg(KeyText(params)));
}

void TMainForm::ReadOrSendKey() {
    Ui::TMainForm& u = *ui_;
    if (u.PC_Data->currentIndex() == kPageCommand) {
        Press(u.btn_Modbus_Command, u.TabSheet2);
    } else {
        Press(u.btnSendComm, u.TabSheet1);
    }
}

// Automatic reading hides the command panel and the other way round, so the mode that runs is
// the one to switch off; with none running, the page's own mode is switched on.
void TMainForm::SwitchModeKey() {
    Ui::TMainForm& u = *ui_;
    if (u.Rb_AutoRead->isChecked()) {
        u.Rb_ManualRead->click();
    } else if (u.Rb_AutoCommand->isChecked()) {
        u.Rb_ManualCommand->click();
    } else if (u.PC_Data->currentIndex() == kPageCommand) {
        u.Rb_AutoCommand->click();
    } else {
        u.Rb_AutoRead->click();
    }
}

void TMainForm::StopAutomaticKey() {
    Ui::TMainForm& u = *ui_;
    if (u.Rb_AutoRead->isChecked()) {
        u.Rb_ManualRead->click();
    }
    if (u.Rb_AutoCommand->isChecked()) {
        u.Rb_ManualCommand->click();
    }
}

void TMainForm::OpenOrCloseKey() {
    Ui::TMainForm& u = *ui_;
    if (u.Bt_Open->isEnabled()) {
        Press(u.Bt_Open);
    } else {
        Press(u.Bt_Close);
    }
}

void TMainForm::ProtocolChangeKey() {
    Press(ui_->Bt_ProtocolChang);
}

QSize TMainForm::StartSize(const QRect& available) const {
    // The window system's frame, where it is known already; before the first show a titled
    // frame is assumed except on the offscreen platform, which draws none.
    QMargins frame;
    if (const QWindow* w = windowHandle(); w != nullptr) {
        frame = w->frameMargins();
    }
    if (frame.isNull() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        frame = QMargins(2, title + 2, 2, 2);
    }
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    const QSize designed(kDesignedWidth, kDesignedHeight);
    return designed.boundedTo(room).expandedTo(minimumSizeHint()).expandedTo(minimumSize());
}

void TMainForm::FitToScreen() {
    const QScreen* s = screen();
    if (s == nullptr || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return; // the window system gives a maximised window its size
    }
    const QRect available = s->availableGeometry();
    resize(StartSize(available));
    // A place given by the program is kept on the screen.
    if (testAttribute(Qt::WA_Moved)) {
        QRect place(pos(), size());
        if (!available.contains(place)) {
            place.moveLeft(std::clamp(place.left(), available.left(),
                                      std::max(available.left(), available.right() - width())));
            place.moveTop(std::clamp(place.top(), available.top(),
                                     std::max(available.top(), available.bottom() - height())));
            move(place.topLeft());
        }
    }
    if (layout() != nullptr) {
        layout()->activate();
    }
}

void TMainForm::UpdateTopPanelHeight() {
    Ui::TMainForm& u = *ui_;
    QWidget* page = u.PC_Data->currentWidget();
    const QScrollArea* area =
        page != nullptr ? page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)
                        : nullptr;
    int extra = 0;
    if (area != nullptr && area->horizontalScrollBar()->maximum() > 0) {
        extra = area->horizontalScrollBar()->sizeHint().height();
    }
    u.Pn6->setFixedHeight(kTopPanelHeight + extra);
}

int TMainForm::SplitterPercent(const QSplitter* splitter) {
    return orvane::SplitterPercent(splitter);
}

void TMainForm::SetSplitterPercent(QSplitter* splitter, int percent) {
    orvane::SetSplitterPercent(splitter, percent);
}

void TMainForm::KeepLogsWithinLimit() {
    if (SplitterPercent(ui_->RzSplitter2) > kLogsMaxPercent) {
        SetSplitterPercent(ui_->RzSplitter2, kLogsMaxPercent);
    }
}

void TMainForm::AddStatusPane(QWidget* pane, bool yields) {
    statusRow_->AddWidget(pane,
                          yields ? TStatusBarLayout::Share::Last : TStatusBarLayout::Share::Fixed);
}

void TMainForm::ShowLinkGlyph(int image) {
    linkGlyph_ = image;
    ui_->RzGlyphStatus1->setPixmap(Glyph(image));
}

void TMainForm::Rb_TopClick() {
    stayOnTop_ = !stayOnTop_;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, stayOnTop_);
    QWindow* native = windowHandle();
    if (native != nullptr && isVisible()) {
        // Setting the widget's flags would re-create the native window, which hides it and
        // shows it again (a blink). The shown window is told directly, and the widget only
        // records the flags.
        overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        setWindowFlags(flags); // applies when the window is shown
    }
    ui_->Rb_Top->setIcon(Glyph(stayOnTop_ ? kGlyphOnTop : kGlyphNormalBand));
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_ || event->spontaneous()) {
        return;
    }
    shown_ = true;
    FitToScreen();
    UpdateTopPanelHeight();
    // Now that the splitters have their real extent, give them their proportions exactly.
    for (QSplitter* s : {ui_->RzSplitter2, ui_->RzSplitter1, ui_->SplitterTCP, ui_->SplitterUDP}) {
        ReapplySplitterPercent(s);
    }
    emit formShown();
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        ApplyColours();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    emit formCloseQuery();
    emit formClosed();
    event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == ui_->SbTab1Body || watched == ui_->SbTab2Body)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier) {
            ReadOrSendKey();
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return QMainWindow::eventFilter(watched, event);
    }
    // A click is a press and a release over the same control; the press is taken so that
    // the release comes here too.
    if (press) {
        return true;
    }
    if (!widget->rect().contains(mouse->position().toPoint())) {
        return true;
    }
    if (widget == ui_->WebUrl) {
        emit webUrlClicked();
    } else {
        emit labAuthorClicked();
    }
    return true;
}

} // namespace orvane
