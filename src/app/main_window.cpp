#include "app/main_window.h"

#include "ui_main_window.h"
#include "view/splitter_share.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>
#include <algorithm>

namespace orvane {

namespace {

// QSplitter sizes are relative until the splitter is laid out; a large base keeps the
// proportion exact.

constexpr int kGlyphSize = 16;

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

    QStatusBar* bar = u.RzStatusBar1;
    bar->setFont(StatusBarFont());
    bar->setSizeGripEnabled(false);
    bar->addWidget(u.RzGlyphStatus1);
    bar->addWidget(u.RzStatusPane1);
    bar->addWidget(u.RzStatusPane2, 1);
    bar->addPermanentWidget(u.RzVersionInfoStatus2);
    bar->addPermanentWidget(u.RzVersionInfoStatus1);
    u.RzVersionInfoStatus2->setText(ProductName());
    u.RzVersionInfoStatus1->setText(QStringLiteral("正式版 Ver:") + FileVersion());
    ShowLinkGlyph(kGlyphNoLink);

    u.Rb_Top->setIcon(Glyph(kGlyphNormalBand));
    connect(u.Rb_Top, &QToolButton::clicked, this, [this] { Rb_TopClick(); });

    for (QWidget* w : {static_cast<QWidget*>(u.pn4), static_cast<QWidget*>(u.LabAuthor),
                       static_cast<QWidget*>(u.LblAuthor1), static_cast<QWidget*>(u.LblAuthor),
                       static_cast<QWidget*>(u.WebUrl)}) {
        w->installEventFilter(this);
    }
    setWindowIcon(WindowIcon());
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

void TMainForm::ShowLinkGlyph(int image) {
    linkGlyph_ = image;
    ui_->RzGlyphStatus1->setPixmap(Glyph(image));
}

void TMainForm::Rb_TopClick() {
    stayOnTop_ = !stayOnTop_;
    const QRect place = geometry();
    const bool visible = isVisible();
    // Changing a window flag re-creates the native window, which hides it.
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop_);
    if (visible) {
        setGeometry(place);
        show();
    }
    ui_->Rb_Top->setIcon(Glyph(stayOnTop_ ? kGlyphOnTop : kGlyphNormalBand));
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_ || event->spontaneous()) {
        return;
    }
    shown_ = true;
    // Now that the splitters have their real extent, give them their proportions exactly.
    for (QSplitter* s : {ui_->RzSplitter2, ui_->RzSplitter1, ui_->SplitterTCP, ui_->SplitterUDP}) {
        ReapplySplitterPercent(s);
    }
    emit formShown();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    emit formCloseQuery();
    emit formClosed();
    event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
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
