// The main window TMainForm: the surface of the whole program.
//
// The form itself (every control, its object name, caption, hint, items, limits and design
// value) lives in main_window.ui; this class loads it, applies what a .ui file cannot say
// (hidden page tabs, splitter proportions, the mode label beside the tabs, the status bar
// panes, fonts, glyphs) and owns the stay-on-top button. The work behind the controls is wired
// from outside through ui() and the hook signals below; this class does none of it.
//
// Code of the program reaches the controls with `#include "ui_main_window.h"` and ui().
// Keyboard: Enter on the data page reads and on the composer page sends (the fields pass the
// key on); F5 does the same from anywhere, F6 switches the page's mode between 手动 and 自动,
// Escape ends automatic reading and commanding, Ctrl+Return presses 建立连接 or 断开连接
// (whichever is enabled) and Ctrl+E 通讯参数变更. Each presses the button or radio button, so
// the work wired to it runs; a hidden or disabled button is not pressed.
//
// The window never sizes itself by its texts: status panes and previews elide. At first show
// it fits the screen's available area, and the top panel's pages scroll sideways when the
// screen is narrower than they are.
//
// Everything here runs on the window's thread.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <memory>

class QApplication;
class QSplitter;

namespace Ui {
class TMainForm;
} // namespace Ui

namespace orvane {

class TStatusBarLayout;

// Product name and file version, as the version panes and the about box show them.
QString ProductName();
QString FileVersion();

// The program's picture: a teal tile with a white "M", drawn at the size it is shown.
QPixmap ProgramPicture(int size);

// Font of the window and its dialogs: Tahoma 12 px where it exists, otherwise a face that
// covers the Chinese texts.
QFont WindowFont();
// Font of the status bar: 微软雅黑 12 px or its stand-in.
QFont StatusBarFont();

// Program start-up: application title "Orvane", version, window font.
void InitApplication(QApplication& app);

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // Glyphs of ImageList1, by index: 0 no link, 1 link open (RzGlyphStatus1); 3 the window
    // stays on top, 4 the normal band (Rb_Top). Other indexes give an empty pixmap.
    static constexpr int kGlyphNoLink = 0;
    static constexpr int kGlyphLinkOpen = 1;
    static constexpr int kGlyphOnTop = 3;
    static constexpr int kGlyphNormalBand = 4;
    static QPixmap Glyph(int index);

    // Upper part of RzSplitter2 (the logs above the grids), in per cent of the splitter.
    static constexpr int kLogsPercent = 35;
    static constexpr int kLogsMaxPercent = 60;
    // Send log's share of RzSplitter1.
    static constexpr int kSendLogPercent = 51;
    // Client area as designed.
    static constexpr int kDesignedWidth = 962;
    static constexpr int kDesignedHeight = 650;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The generated form with every control by its object name.
    Ui::TMainForm& ui() { return *ui_; }
    const Ui::TMainForm& ui() const { return *ui_; }

    // Share of the first pane of a two-pane splitter in per cent (0 to 100), as the settings
    // file stores it; before the splitter has a size, the share last asked for.
    static int SplitterPercent(const QSplitter* splitter);
    // Gives the first pane `percent` (clamped to 0..100) of the splitter; 0 collapses it.
    static void SetSplitterPercent(QSplitter* splitter, int percent);

    // Adds a pane to the right end of the status bar: one that keeps its width (a button), or
    // with `yields` one that takes what is left once the result and the link state are shown
    // (it elides, or shows a shorter form of its text, view/elided_label.h).
    void AddStatusPane(QWidget* pane, bool yields = false);
    // The width the link state keeps while a long result is shown (its whole text where
    // that is narrower).
    static constexpr int kLinkPaneReserve = 170;

    // RzGlyphStatus1 shows glyph `image` (kGlyphNoLink or kGlyphLinkOpen).
    void ShowLinkGlyph(int image);
    int LinkGlyph() const { return linkGlyph_; }

    // Rb_Top: toggles StayOnTop; position and size are kept, and the window stays shown
    // where the platform can change the band of a shown window. Not saved.
    void Rb_TopClick();
    bool StayOnTop() const { return stayOnTop_; }

    // The size the window opens with on `available` (a screen's available area): the designed
    // client area where it fits, else as much as fits, never below the window's minimum.
    QSize StartSize(const QRect& available) const;

    // The shortcuts' actions, as the keys run them.
    void ReadOrSendKey();     // F5 and Enter: 发送 指令 on the composer page, else 读取数据
    void SwitchModeKey();     // F6
    void StopAutomaticKey();  // Escape
    void OpenOrCloseKey();    // Ctrl+Return
    void ProtocolChangeKey(); // Ctrl+E

signals:
    // Hook points of the window's life cycle, in this order: formShown once, when the window
    // is first shown (FormShow); formCloseQuery when the user closes it (stop the receive
    // loop, close the link, save the logs; closing is always allowed); formClosed right after
    // (FormClose: write the window keys).
    void formShown();
    void formCloseQuery();
    void formClosed();
    // A click on the banner pn4 or a sponsor label (LabAuthor, LblAuthor1, LblAuthor):
    // LabAuthorClick opens the about box. A click on WebUrl: WebUrlClick opens its caption.
    void labAuthorClicked();
    void webUrlClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyLayout();
    void ApplyColours();
    void InstallKeys();
    void FitToScreen();
    void UpdateTopPanelHeight();
    void KeepLogsWithinLimit();

    std::unique_ptr<Ui::TMainForm> ui_;
    TStatusBarLayout* statusRow_ = nullptr;
    bool shown_ = false;
    bool stayOnTop_ = false;
    int linkGlyph_ = kGlyphNoLink;
};

} // namespace orvane
