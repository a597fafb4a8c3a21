/*
 * Works in frame coordinates, title bar included, and turns back to the client size only when
 * resizing. ExpectedFrame gives the frame to plan with, FitInside shrinks and shifts it, and
 * PlaceInside applies the result to the widget. PlaceBeside only picks a wanted corner and the
 * event filter only decides whether to act; both then go through PlaceInside. The filter keeps no
 * list of windows: the mark of a first show is a property on the window itself.
 */
#include "view/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace orvane {

namespace {

constexpr int kGap = 8;
// Set on a window once it was fitted at its first show.
constexpr const char* kPlacedProperty = "orvane_placed";

// Without any screen the result is an empty rectangle, which FitInside takes as no limit.
QRect AvailableOf(const QWidget* anchor) {
    const QScreen* s = anchor != nullptr ? anchor->screen() : nullptr;
    if (s == nullptr) {
        s = QGuiApplication::primaryScreen();
    }
    return s != nullptr ? s->availableGeometry() : QRect();
}

QMargins FrameMargins(const QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The whole frame must lie in one screen's area, so a frame straddling two screens counts as
// outside.
bool InsideSomeScreen(const QRect& frame) {
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s->availableGeometry().contains(frame)) {
            return true;
        }
    }
    return false;
}

// `w` belongs to `anchor`: its parent, or its parent's parent, and so on, is `anchor`.
bool OwnedBy(const QWidget* w, const QWidget* anchor) {
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (p == anchor) {
            return true;
        }
    }
    return false;
}

} // namespace

QRect FitInside(const QRect& frame, const QRect& available) {
    if (available.isEmpty() || available.contains(frame)) {
        return frame;
    }
    QRect r = frame;
    // Shrinking comes first: it keeps the upper bounds below from falling under the lower ones,
    // which std::clamp requires.
    r.setWidth(std::min(r.width(), available.width()));
    r.setHeight(std::min(r.height(), available.height()));
    // QRect::right() is left + width - 1, hence the + 1. In an area from 0 to 1919, a frame 600
    // wide at 1500 moves to 1320 and ends at 1919.
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() + 1 - r.height()));
    return r;
}

QRect ExpectedFrame(const QWidget* window, const QWidget* anchor) {
    QMargins m = FrameMargins(window);
    if (m.isNull() && anchor != nullptr && !window->testAttribute(Qt::WA_WState_Created)) {
        m = FrameMargins(anchor->window());
    }
    const QRect g = window->geometry();
    return g.marginsAdded(m);
}

void PlaceInside(QWidget* window, const QWidget* anchor, const QPoint& wanted) {
    const QRect available = AvailableOf(anchor);
    QRect frame = ExpectedFrame(window, anchor);
    // Taken before the frame moves, while it still surrounds the window's current geometry.
    const QMargins m(
        window->geometry().left() - frame.left(), window->geometry().top() - frame.top(),
        frame.right() - window->geometry().right(), frame.bottom() - window->geometry().bottom());
    frame.moveTopLeft(wanted);
    const QRect fitted = FitInside(frame, available);
    const QRect inner = fitted.marginsRemoved(m);
    if (inner.size() != window->size()) {
        window->resize(inner.size().expandedTo(window->minimumSize()));
    }
    // A top-level window is moved by its frame's corner.
    window->move(fitted.topLeft());
}

void PlaceBeside(QWidget* window, const QWidget* anchor) {
    const QWidget* main = anchor->window();
    const QRect available = AvailableOf(main);
    const QRect beside = main->frameGeometry();
    const QSize size = ExpectedFrame(window, main).size();
    QPoint at(beside.right() + 1 + kGap, beside.top());
    // With an area from 0 to 1919, an anchor at 100 that is 1200 wide and a window 700 wide: right
    // gives 1308 + 700 > 1920, left gives -608, so it lands at 1220.
    if (at.x() + size.width() > available.right() + 1) {
        at.setX(beside.left() - kGap - size.width());
        if (at.x() < available.left()) {
            at.setX(available.right() + 1 - size.width());
        }
    }
    PlaceInside(window, main, at);
}

TKeepOnScreen::TKeepOnScreen(QWidget* anchor) : QObject(anchor), anchor_(anchor) {
    qApp->installEventFilter(this);
}

TKeepOnScreen::~TKeepOnScreen() {
    qApp->removeEventFilter(this);
}

bool TKeepOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType() || anchor_ == nullptr) {
        return false;
    }
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow() || w == anchor_ || !OwnedBy(w, anchor_) ||
        (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip ||
         w->windowType() == Qt::SplashScreen)) {
        return false;
    }
    const QRect frame = ExpectedFrame(w, anchor_);
    const bool first = !w->property(kPlacedProperty).toBool();
    w->setProperty(kPlacedProperty, true);
    // The first show must fit the anchor's screen; later shows accept any screen.
    if (first ? !AvailableOf(anchor_).contains(frame) : !InsideSomeScreen(frame)) {
        PlaceInside(w, anchor_, frame.topLeft());
    }
    return false;
}

} // namespace orvane
