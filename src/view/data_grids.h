// The four data grids of the main window: output coils (gridData0), discrete inputs
// (gridData1), holding registers (gridData2) and input registers (gridData3).
//
// DataGrids attaches to QTableWidgets that the window's form creates and drives them: it sets
// their columns, headers and widths, writes address columns and value texts, paints marked
// cells red, opens the display-format menu of the register grids and keeps the selection
// records HoldingCell and CoilCell. The texts come from the core (core/formats.h, core/hex.h);
// the values, edit marks and last-read ranges come from a GridDataSource that the master
// object provides. The grids are display only: no cell is edited in place.
//
// Rows and columns are counted as the grids show them: row 0 is the header row (a Qt header
// that stays in view while the rows scroll), column 0 the address column; data row r is Qt
// row r - 1. A register grid row r shows register s + r - 1, a coil grid row r the coils
// s + 8(r - 1) ... s + 8(r - 1) + 7 (column 8 the first, column 1 the eighth), s being the
// first number of the last read of the area.
//
// Values the slave did not report (missing from the value table) are shown as empty cells in
// every column, coils included; a coil row byte is shown only when every coil of the row that
// the read covers was reported.
//
// Everything here runs on the window's thread.
#pragma once

#include "core/formats.h"
#include "core/hash_table.h"
#include "core/response.h" // kAreaCount, edit mark counts
#include "view/grid_cell.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace orvane {

class THashTable;
class TagFile;
struct Tag;

// Item index of the area selector CB_Function, index of the value tables and of the grids.
inline constexpr int kCoilArea = 0;
inline constexpr int kInputRelayArea = 1;
inline constexpr int kHoldingArea = 2;
inline constexpr int kInputRegisterArea = 3;

// Texts of one data area, in the order of CB_Function's items.
struct AreaTexts {
    const char* itemText;    // item of CB_Function
    int code;                // area code of the address texts (CalcShowAddrTxt)
    const char* pageCaption; // page of PC_Show and its bold title label
    const char* cornerText;  // header of the grid's address column
    const char* pageHint;    // hint of the page title: read and write function codes
};
extern const std::array<AreaTexts, kAreaCount> kAreaTexts;

inline constexpr int kMaxRegisterReadLen = kMaxReadRegisters;
inline constexpr int kMaxCoilReadLen = kMaxReadBits;

// What the grids read from the master object. All answers are of the moment of the call.
class GridDataSource {
public:
    virtual ~GridDataSource() = default;
    // Value table of area 0..3 (coils and inputs hold Booleans, registers 0..65535).
    virtual const THashTable& ReadValueList(int area) const = 0;
    // First number and count of the last read or composed command of the area (the values
    // of LblBeginAddressN and LblAddressLenN; 0 before the first one).
    virtual std::int64_t BeginAddress(int area) const = 0;
    virtual std::int64_t AddressLen(int area) const = 0;
    // Changed but not yet written: holding register of grid row `row`, coil at `offset` from
    // the first coil of the last read. Out-of-range indexes answer false.
    virtual bool HoldingEditMark(int row) const = 0;
    virtual bool CoilEditMark(int offset) const = 0;
    // Data count of the last interpreted response, for redraws after a local change.
    virtual int RecLen() const = 0;
    // A response timeout blanks the cells of the last read only while this is true.
    virtual bool ReadOutTimeClear() const = 0;
};

// The window's controls the grids touch. Only gridData is required; a missing control
// switches off what concerns it. FindIn looks them up by object name under `root`.
struct GridControls {
    std::array<QTableWidget*, kAreaCount> gridData{}; // gridData0 ... gridData3
    QComboBox* CB_Function = nullptr;                 // area selector
    QWidget* PC_Show = nullptr;                       // QTabWidget or QStackedWidget of the grids
    QWidget* btnWriteData = nullptr;                  // "全写" of the coil page
    QWidget* btnWriteData2 = nullptr;                 // "全写" of the holding-register page
    QSpinBox* edtBeginAddress = nullptr;              // protocol start address 0..65534
    QSpinBox* edtAddressLen = nullptr;                // read length
    QLabel* RzLb_Addr = nullptr;                      // "地址=" + address text of the start
    QSpinBox* SeDot2 = nullptr;                       // decimal places of gridData2
    QSpinBox* SeDot3 = nullptr;                       // decimal places of gridData3
    QTabWidget* PC_Data = nullptr;                    // top page control
    QLabel* Lb_Mode1 = nullptr;                       // mode label beside PC_Data's tabs
    // Remote-address rows of the TCP and UDP pages: the panel and its four labels
    // (lb1, lb2, LbIP, LbPort / lbUdp1, lbUdp2, LbUdpIP, LbUdpPort), placed without a layout.
    QWidget* RzPanel9 = nullptr;
    std::array<QWidget*, 4> RzPanel9Labels{};
    QWidget* RzPanel12 = nullptr;
    std::array<QWidget*, 4> RzPanel12Labels{};

    static GridControls FindIn(const QObject* root);
};

// How a data cell is painted.
struct CellLook {
    bool bold = false;
    bool red = false;
    Qt::Alignment alignment;
};

class DataGrids : public QObject {
    Q_OBJECT

public:
    // Attaches to the controls and prepares the grids (columns, widths, headers, hints),
    // builds PopupMenu1 and runs CB_FunctionChange once. Connects: the grids' selection,
    // right-click and double-click, SeDot2/SeDot3 value changes, CB_Function index changes,
    // edtBeginAddress value changes, PC_Data page changes and the resizes of the two panels.
    // `source` must outlive this object. An empty CB_Function gets the four area items
    // (item data = area code) and index 2.
    DataGrids(const GridControls& controls, const GridDataSource& source,
              const ColTypeArray& holdingColTypes = DefaultHoldingColTypes(),
              const ColTypeArray& inputColTypes = DefaultInputColTypes(),
              QObject* parent = nullptr);
    ~DataGrids() override;
    DataGrids(const DataGrids&) = delete;
    DataGrids& operator=(const DataGrids&) = delete;

    // ---- Operations on the grid of the selected area (none selected: nothing happens) ----

    // Sizes the grid for a read of iiAddressLen values from number iiBeginAddress and writes
    // its address column; value cells keep their texts.
    void ChangGridCell0(std::int64_t iiAddressLen, std::int64_t iiBeginAddress);
    // Fills the grid from the value table with the source's range. Coils: at most 8 * RLen
    // coils (RLen = data bytes of the response); register grids ignore RLen.
    void ResGrid(int RLen);
    // Recomputes format column ColNo (4..9) of the selected register grid for iLen rows from
    // register number iAddr.
    void RefShowCol(std::int64_t iAddr, std::int64_t iLen, int ColNo);
    // Sizes the grid and puts placeholders in: "..." in coil cells (".." in the row byte
    // columns of gridData0), empty register cells.
    void ClearGridCell(std::int64_t iiAddressLen, std::int64_t iiBeginAddress);
    // ClearGridCell over the source's range, only while the source's ReadOutTimeClear holds.
    void ClearGrid();

    // ---- Handlers (connected by the constructor; callable directly) ----

    // Page, write button state and hints, length limit, then edtBeginAddressChange.
    void CB_FunctionChange();
    // RzLb_Addr = "地址=" + address text of edtBeginAddress + 1 in the selected area.
    void edtBeginAddressChange();
    void SeDot2Change(int value); // decimal places of gridData2 (0..100), then ResGrid(RecLen)
    void SeDot3Change(int value); // the same for gridData3
    void gridData0SelectCell(int col, int row);
    void gridData2SelectCell(int col, int row);
    // Right button on register grid `area` (2 or 3) at grid column `column` (-1 outside the
    // cells): sets the menu's checks and PopupColIndex and shows PopupMenu1 at globalPos.
    // Returns whether the menu was shown (columns below 4 open nothing).
    bool gridDataMouseDown(int area, int column, const QPoint& globalPos);
    // A format entry of PopupMenu1 was chosen.
    void GridPopupMenuClick(QAction* entry);
    // Lb_Mode1 is visible unless PC_Data shows its fourth page ("通讯参数").
    void PC_DataPageChange(int index);
    // Centre the four labels of the TCP / UDP remote-address row vertically in their panel.
    void RzPanel9Resize();
    void RzPanel12Resize();

    // ---- State ----

    // Item index of CB_Function (internal value without a combo box), -1 for none.
    int SelectedArea() const;
    // Selects an area (also in CB_Function) and runs CB_FunctionChange once.
    void SetSelectedArea(int area);

    const ColTypeArray& HoldingColTypes() const { return colTypes_[0]; }
    const ColTypeArray& InputColTypes() const { return colTypes_[1]; }
    // Replaces the column formats of register grid `area` (2 or 3) and re-applies its format
    // headers and widths (cell texts change with the next ResGrid).
    void SetColTypes(int area, const ColTypeArray& types);
    // Decimal places of register grid `area` (2 or 3).
    int DotLen(int area) const;

    // ---- Tags ----
    // While a tag file is set, every grid has two more columns, shown right after the address
    // column: "名称", the tag that starts at the row's address (its hint: type, unit, scale,
    // description), and "工程值", its engineering value with the unit. A coil grid row names
    // the tags of its eight bits. They are the last columns of the model, so every other
    // column keeps its index. nullptr takes them away; the file must outlive its use here.
    void SetTags(const TagFile* tags);
    const TagFile* Tags() const { return tags_; }
    // Model columns of the two, -1 without a tag file.
    int TagNameColumn(int area) const;
    int TagValueColumn(int area) const;
    // The tags that start in a grid row (data rows from 1): in a register grid at most one,
    // in a coil grid those of the row's coils that the last read covers, by address.
    std::vector<const Tag*> TagsOfRow(int area, int row) const;
    // The tag that starts at a register grid row, or nullptr.
    const Tag* TagOfRow(int area, int row) const;

    gridData& HoldingCell() { return holdingCell_; }
    const gridData& HoldingCell() const { return holdingCell_; }
    gridData& CoilCell() { return coilCell_; }
    const gridData& CoilCell() const { return coilCell_; }

    QMenu* PopupMenu1() const { return menu_.get(); }
    int PopupColIndex() const { return popupColIndex_; } // column the menu was opened on - 3
    int PopupTag() const { return popupTag_; }           // 2 gridData2, 3 gridData3

    QTableWidget* Grid(int area) const;
    // Text of a cell as the grid shows it; row 0 is the header.
    QString CellText(int area, int col, int row) const;
    // Rows of the grid, header row included.
    int RowCount(int area) const;
    // How cell (col, row >= 1) of grid `area` is painted, given its text.
    CellLook LookOfCell(int area, int col, int row, const QString& text) const;

    // Centres each label vertically in `panel`: top = (panel height - label height) / 2,
    // a half rounded to the even neighbour.
    static void CenterLabelsVertically(QWidget* panel, const std::array<QWidget*, 4>& labels);

signals:
    // A cell of gridData0 / gridData2 was double-clicked; the selection record is up to date.
    void gridData0DblClick();
    void gridData2DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SubMenu {
        QMenu* menu;
        QActionGroup* group;
    };
    // What a register grid row was last filled from (see FillRegisterGrid).
    struct RegisterRowKey {
        bool valid = false;
        std::array<TVariant, 4> values{};
        int rowCount = 0;
        int dot = 0;
        std::array<int, 6> codes{};
        bool operator==(const RegisterRowKey&) const = default;
    };
    // What a coil grid row was last filled from (see FillCoilGrid).
    struct CoilRowKey {
        bool valid = false;
        int inRow = 0; // coils of the read in this row
        std::array<TVariant, 8> values{};
        bool operator==(const CoilRowKey&) const = default;
    };
    void ForgetShownRows(int area);

    void SetUpGrids();
    void SetUpCoilGrid(int area);
    void SetUpRegisterGrid(int area);
    void ApplyFormatHeaders(int area);
    void ApplyFormatHeader(int area, int col);
    void BuildMenu();
    void ConnectControls();
    void FillCoilGrid(int area, int RLen);
    void FillRegisterGrid(int area);
    void RefreshColumn(int area, std::int64_t iAddr, std::int64_t iLen, int ColNo);
    void SelectCell(int area, int col, int row);
    void SetCell(QTableWidget* grid, int col, int row, const QString& text);
    void FillTagColumns(int area, bool values);
    ColTypeArray& ColTypesOf(int area) { return colTypes_[area == kHoldingArea ? 0 : 1]; }
    const ColTypeArray& ColTypesOf(int area) const {
        return colTypes_[area == kHoldingArea ? 0 : 1];
    }

    GridControls c_;
    std::array<QPointer<QTableWidget>, kAreaCount> grids_;
    // The window may destroy its widgets before this object.
    QPointer<QWidget> panel9_;
    QPointer<QWidget> panel12_;
    const GridDataSource& source_;
    std::array<ColTypeArray, 2> colTypes_;                 // holding, input
    std::array<int, 2> dotLen_{1, 1};                      // holding, input
    std::array<std::vector<RegisterRowKey>, 2> shownRows_; // holding, input
    std::array<std::vector<CoilRowKey>, 2> shownCoilRows_; // coils, discrete inputs
    // Count, first number and row count of each grid's address column as last written.
    static constexpr std::array<std::int64_t, 3> kNotLabelled{-1, -1, -1};
    std::array<std::array<std::int64_t, 3>, kAreaCount> labelled_{
        {kNotLabelled, kNotLabelled, kNotLabelled, kNotLabelled}};
    int area_ = kHoldingArea; // selected area without a combo box
    const TagFile* tags_ = nullptr;
    std::string decimalSep_;

    gridData holdingCell_;
    gridData coilCell_;

    std::unique_ptr<QMenu> menu_;
    QActionGroup* topGroup_ = nullptr;
    std::vector<SubMenu> subMenus_;
    int popupColIndex_ = 0;
    int popupTag_ = 0;
};

} // namespace orvane
