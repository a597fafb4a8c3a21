// Where the windows the program opens go: inside the available area of the main window's
// screen (the area the desktop leaves free of panels), whatever the screen's size and scale.
//
// FitInside is the rule itself; PlaceBeside puts a window next to the main window where the
// screen has room (the trend chart); TKeepOnScreen, installed once on the application by the
// main window, fits every window and dialog of the program when it is first shown, and again
// whenever it would show outside every screen (a dialog centred on a main window near the
// screen's edge, a window restored from a larger desktop). A window the user moved wholly onto
// another screen stays there.
//
// Everything here runs on the window's thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace orvane {

// `frame` (a window's frame, title bar included) moved, and where it is larger shrunk, so that
// it lies inside `available`. A frame inside already comes back as it is.
QRect FitInside(const QRect& frame, const QRect& available);

// The frame of `window` as it is or will be when shown: its frame where the window system has
// drawn one, else its geometry with the frame margins `anchor` has.
QRect ExpectedFrame(const QWidget* window, const QWidget* anchor);

// Moves (and where needed shrinks) `window` so that it lies inside the available area of
// `anchor`'s screen: `wanted` (a frame's top left) where the window fits there.
void PlaceInside(QWidget* window, const QWidget* anchor, const QPoint& wanted);

// Right of `anchor` with a gap of 8 px, tops level, where the screen has room; else left of
// it; else at the right edge of the screen over `anchor`.
void PlaceBeside(QWidget* window, const QWidget* anchor);

class TKeepOnScreen : public QObject {
public:
    // Fits the windows of the application that have `anchor` as their window or ancestor
    // (dialogs, tool windows); `anchor` itself sizes and places itself.
    explicit TKeepOnScreen(QWidget* anchor);
    ~TKeepOnScreen() override;
    TKeepOnScreen(const TKeepOnScreen&) = delete;
    TKeepOnScreen& operator=(const TKeepOnScreen&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> anchor_;
};

} // namespace orvane
