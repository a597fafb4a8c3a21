// The value edit dialog TDataChangeForm ("数据修改").
//
// The caller creates it for one edit, fills the title and address labels, shows exactly one
// of the five panels and its initial text, places it at the mouse cursor and runs it
// modally; then it reads ChangXg and the result field of the panel:
//   plDec      edWord     decimal register value             -> NewValue
//   plHex      edHex      hexadecimal (4 or 2 digits)        -> NewValue
//   plBin      rbTrue / rbFalse                              -> NewBoolean
//   plBBin     edBinInt   binary pattern (16 or 8 digits)    -> NewValue
//   plFlatInt  edFlatInt  a value in display format FlatIntIndex -> NewFlatInt
// OK checks the visible panel (core/value_edit.h): a refused entry shows an error box with
// the single button "Yes" and keeps the dialog open with the user's text; the decimal and
// hexadecimal panels close without a change when their text does not parse. Cancel and the
// window's close button report no change.
//
// Everything here runs on the window's thread.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QLineEdit;

namespace Ui {
class TDataChangeForm;
} // namespace Ui

namespace orvane {

enum class EditFilter;

class TDataChangeForm : public QDialog {
    Q_OBJECT

public:
    enum class Panel { Dec, Hex, Bin, BBin, FlatInt };

    // FormCreate: ChangXg false, the plDec panel shown.
    explicit TDataChangeForm(QWidget* parent = nullptr);
    ~TDataChangeForm() override;
    TDataChangeForm(const TDataChangeForm&) = delete;
    TDataChangeForm& operator=(const TDataChangeForm&) = delete;

    // ---- Results and the format panel's context ----
    bool ChangXg = false;          // the user confirmed a valid change
    std::int32_t NewValue = 0;     // plDec, plHex, plBBin
    bool NewBoolean = false;       // plBin
    QString NewFlatInt;            // plFlatInt, as typed (trimmed for code 0, padded for 21)
    std::int32_t FlatIntIndex = 0; // display format code of plFlatInt
    std::int32_t Addr = 0;         // register number being edited (plFlatInt)
    std::int32_t Len = 0;          // length of the last holding-register read (plFlatInt)
    std::int32_t StartAddr = 0;    // first register number of that read (plFlatInt)
    // Decimal separator of floating-point text ("." is accepted as well); the user's locale
    // by default.
    QString DecimalSeparator;

    Ui::TDataChangeForm& ui() { return *ui_; }

    // ---- Set-up by the caller ----
    void SetTitle(const QString& title, const QString& addr); // lblTitle, lblAddr
    // Shows exactly this panel.
    void ShowPanel(Panel panel);
    Panel VisiblePanel() const { return panel_; }
    void SetWord(const QString& text);               // plDec
    void SetHex(const QString& text, int maxLength); // plHex, upper case
    void SetBoolean(bool state);                     // plBin
    // plBBin: mask of `digits` (16 or 8) binary digits in groups of four.
    void SetBinary(const QString& digits, int digitCount);
    // plFlatInt: format name of `code` in lblFlatInt, no mask and no length limit, the
    // character filter of the code.
    void SetFlatInt(int code, const QString& text);

    // Top-left corner where a dialog opened from `mainWindow` appears when the mouse
    // cursor is at `cursor` (screen coordinates): the cursor taken through the main window's
    // client-to-screen mapping, minus the main window's frame position.
    static QPoint CursorPlacement(const QWidget* mainWindow, const QPoint& cursor);
    // Moves the dialog there (kept on the screen).
    void PlaceAtCursor(const QWidget* mainWindow);

    // ---- Handlers ----
    void Button1Click(); // OK
    void Button2Click(); // Cancel

    // The error box (single button "Yes"); the default shows a modal message box. Text as
    // the system words it, "\r" being its line break.
    std::function<void(const QString&)> ErrorBox;
    // Text of the last refused entry ("" before any).
    QString LastError() const { return lastError_; }

    // Whether the character filter of `edit` lets `ch` through.
    bool FilterAccepts(const QLineEdit* edit, char32_t ch) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refuse(const QString& message);
    void Confirm();

    std::unique_ptr<Ui::TDataChangeForm> ui_;
    Panel panel_ = Panel::Dec;
    int binDigits_ = 16;
    QString lastError_;
};

} // namespace orvane
