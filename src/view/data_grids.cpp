/*
 * Shows the registers and coils of four Modbus areas in four table grids and turns mouse actions
 * on them into edit records and format changes. ChangGridCell0 sizes and labels the selected
 * area's grid, then ResGrid fills it from the value tables of source_; ClearGrid blanks it, and
 * the tag columns are refilled at the end of each of these steps. Rows are skipped when a stored
 * key of their values and settings is unchanged, so code that writes cells by another route has to
 * call ForgetShownRows. Methods count rows from 1, with row 0 as the header, while Qt counts data
 * rows from 0. A right click on a format column remembers area and column, opens the shared menu,
 * and the chosen entry changes that column's type and redraws it.
 */
#include "view/data_grids.h"

#include "core/hash_table.h"
#include "core/hex.h"
#include "core/tag_convert.h"
#include "core/tag_file.h"
#include "view/core_text.h"
#include "view/grid_copy.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <string>

namespace orvane {

// Indexed by area number, which is also the index in CB_Function and the page index in PC_Show, so
// the order of the entries is fixed. The area number is not the number prefix: the third entry has
// code 4 and the fourth has code 3. Pass the code, not the area, to CalcShowAddrTxt.
const std::array<AreaTexts, kAreaCount> kAreaTexts = {{
    {"Output Coil (Addr: 0xxxx)", 0, "Output Coil", "Output Coil",
     QT_TRANSLATE_NOOP("DataGrids",
                       "线圈寄存器 功能码：\r\n读取-01H、\r\n写入-05H、多数据写入-0FH")},
    {"Input Relay (Addr: 1xxxx)", 1, "Input Coil", "Input Relay",
     QT_TRANSLATE_NOOP("DataGrids", "离散输入寄存器\r\n功能码：读取-02H")},
    {"Holding Register (Addr: 4xxxx)", 4, "Output Register", "Holding Register",
     QT_TRANSLATE_NOOP("DataGrids", "保持寄存器\r\n读取-03H\r\n写入-06H、多数据写入-10H")},
    {"Input Register (Addr: 3xxxx)", 3, "Input Register", "Input Register",
     QT_TRANSLATE_NOOP("DataGrids", "输入寄存器\r\n功能码：读取-04H")},
}};

namespace {

// Address, eight bit columns, a narrow spacer, the hex byte and the binary byte. Both column
// counts leave out the two tag columns, which SetTags appends behind them, so the count is also
// the logical index of the tag name column.
constexpr int kCoilColumns = 12;
constexpr int kRegisterColumns = 10;
// Columns 4 to 9 show the formats the user can choose. Column c uses element c - 3 of the area's
// ColTypeArray, so column 4 reads element 1 and column 9 element 6; element 0 belongs to no format
// column.
constexpr int kFirstFormatColumn = 4;
constexpr int kLastFormatColumn = 9;
constexpr int kRowHeight = 20;
constexpr int kRegisterHeaderHeight = 36;
constexpr int kDefaultColumnWidth = 70;
constexpr int kMaxDotLen = 100;
constexpr int kTagNameWidth = 120;
constexpr int kTagValueWidth = 110;
// More rows than any Modbus read can fill; keeps a bad range from sizing a grid absurdly.
constexpr std::int64_t kMaxGridValues = 65536;

const char* const kAreaSelectorHint =
    QT_TRANSLATE_NOOP("DataGrids", "选择不同寄存器，功能码不同\r\n具体见各寄存器表头标题提示");

bool IsArea(int area) {
    return area >= 0 && area < kAreaCount;
}
bool IsCoilArea(int area) {
    return area == kCoilArea || area == kInputRelayArea;
}
bool IsRegisterArea(int area) {
    return area == kHoldingArea || area == kInputRegisterArea;
}

// Brings a length into 0 to 65536, so -5 gives 0 and 70000 gives 65536. The results are later cast
// to int for row counts, which cannot overflow after this.
std::int64_t ClampLen(std::int64_t n) {
    return std::clamp<std::int64_t>(n, 0, kMaxGridValues);
}

// Data rows of a coil grid for n coils.
int CoilRows(std::int64_t n) {
    // Rounds up to whole rows of eight: 10 coils give (10 + 7) / 8 = 2 rows, 8 coils give 1, and 0
    // or a negative number gives none.
    return static_cast<int>((ClampLen(n) + 7) / 8);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
[[maybe_unused]] QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Sets a hint only when it changes (every read refreshes the write buttons' hints).
void SetHint(QWidget* w, const QString& hint) {
    // w may be null, because a control that FindIn did not find is passed on as it is.
    if (w != nullptr && w->toolTip() != hint) {
        w->setToolTip(hint);
    }
}

QString NoBlanks(QString s) {
    return s.remove(QLatin1Char(' '));
}

// Uses the fewest digits that still read back as the same double, so a scale of 0.1 shows as "0.1"
// and not with its binary rounding error.
QString ShortestNumber(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The hint of a tag's name cell: type (with its order), unit, scale and offset, description.
QString TagHint(const Tag& t) {
    // Builds one line per property and leaves out the lines that have nothing to say: no brackets
    // without a word order, no unit or description line when that text is empty, and no scale line
    // for bit tags.
    QString type = Q(std::string(TagTypeName(t.Type)));
    const std::string order = OrderName(t.Type, t.Order);
    if (!order.empty()) {
        type += QStringLiteral(" (") + Q(order) + QLatin1Char(')');
    }
    QStringList lines;
    lines << Q(t.Name);
    lines << QCoreApplication::translate("DataGrids", "类型: %1").arg(type);
    if (!t.Unit.empty()) {
        lines << QCoreApplication::translate("DataGrids", "单位: %1").arg(Q(t.Unit));
    }
    if (!t.IsBit()) {
        // The two-argument form of arg fills both places in one pass.
        lines << QCoreApplication::translate("DataGrids", "比例: %1  偏移: %2")
                     .arg(ShortestNumber(t.Scale), ShortestNumber(t.Offset));
    }
    if (!t.Description.empty()) {
        lines << QCoreApplication::translate("DataGrids", "说明: %1").arg(Q(t.Description));
    }
    return lines.join(QLatin1Char('\n'));
}

// Paints the cells as the string grids of the system did: the fixed address column in the
// button colour, text moved 3 pixels down, bold "True" and red edit marks.
class GridDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps a plain pointer to its DataGrids and asks it for the look of a cell at
    // every paint. The grid is its parent and can live longer than the owner, which is why the
    // destructor of DataGrids takes the delegate out again.
    GridDelegate(const DataGrids* owner, int area, QObject* parent)
        : QStyledItemDelegate(parent), owner_(owner), area_(area) {}

    // Draws in two steps: the style paints background, selection and focus of a cell without text,
    // then the text is painted here with the look from LookOfCell. The row is passed as
    // index.row() + 1 because LookOfCell counts the header as row 0.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const int col = index.column();
        const QString text = opt.text;
        const CellLook look = owner_->LookOfCell(area_, col, index.row() + 1, text);
        const bool selected = (opt.state & QStyle::State_Selected) != 0;

        // Without this the style would draw the text as well, at its own position, under the text
        // drawn below.
        opt.text.clear();
        if (col == 0 && !selected) {
            opt.backgroundBrush = opt.palette.button();
        }
        const QWidget* w = opt.widget;
        QStyle* style = w != nullptr ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        if (text.isEmpty()) {
            return;
        }

        // The text rectangle starts 3 pixels lower and leaves 2 pixels at each side. The address
        // column of a register grid is right aligned and gets a 5 pixel gap at its right edge
        // instead.
        QRect r = opt.rect.adjusted(2, 3, -2, 0);
        if (IsRegisterArea(area_) && col == 0) {
            r = opt.rect.adjusted(0, 3, -5, 0);
        }
        // The view uses the same painter for its other cells, so font and pen must be put back.
        painter->save();
        QFont f = opt.font;
        f.setBold(look.bold);
        painter->setFont(f);
        QColor pen = selected ? opt.palette.color(QPalette::HighlightedText)
                              : opt.palette.color(QPalette::Text);
        // The edit mark wins over the selection colour, so a marked cell stays red while it is
        // selected.
        if (look.red) {
            pen = Qt::red;
        }
        painter->setPen(pen);
        painter->drawText(r, static_cast<int>(look.alignment) | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    const DataGrids* owner_;
    int area_;
};

// One entry of the format menu. The name becomes the object name of the action, the caption is the
// translation key, and the tag is the display format code, with -1 for separators and for entries
// that only open a sub-menu.
struct MenuEntryDef {
    enum Kind { Radio, Separator, Sub, SubRadio } kind;
    const char* name;
    const char* caption;
    int tag;
};

// PopupMenu1: the format code of each entry is its tag; "Sub" entries open the sub-menu of
// the SubRadio entries that follow them.
const MenuEntryDef kMenuEntries[] = {
    {MenuEntryDef::Radio, "N5", QT_TRANSLATE_NOOP("DataGrids", "空"), 0},
    {MenuEntryDef::Separator, "N6", "-", -1},
    {MenuEntryDef::Radio, "Signed2ByteAB1",
     QT_TRANSLATE_NOOP("DataGrids", "Signed (2 Byte)有符号整数(AB)"), 1},
    {MenuEntryDef::Radio, "Signed2ByteBA1",
     QT_TRANSLATE_NOOP("DataGrids", "Signed (2 Byte)有符号整数(BA)"), 2},
    {MenuEntryDef::Separator, "N1", "-", -1},
    {MenuEntryDef::Radio, "UnSigned2ByteAB1",
     QT_TRANSLATE_NOOP("DataGrids", "UnSigned(2 Byte)无符号整数(AB)"), 3},
    {MenuEntryDef::Radio, "UnSigned2ByteBA1",
     QT_TRANSLATE_NOOP("DataGrids", "UnSigned(2 Byte)无符号整数(BA)"), 4},
    {MenuEntryDef::Separator, "N2", "-", -1},
    {MenuEntryDef::Sub, "Long4Word",
     QT_TRANSLATE_NOOP("DataGrids", "LongWord (4 Byte)无符号整数(AB CD)"), -1},
    {MenuEntryDef::SubRadio, "Long4ByteABCD2",
     QT_TRANSLATE_NOOP("DataGrids", "LongWord (4 Byte)无符号整数(AB CD)"), 5},
    {MenuEntryDef::SubRadio, "Long4ByteCDAB1",
     QT_TRANSLATE_NOOP("DataGrids", "LongWord (4 Byte)无符号整数(CD AB)"), 6},
    {MenuEntryDef::SubRadio, "Long4ByteBADC1",
     QT_TRANSLATE_NOOP("DataGrids", "LongWord (4 Byte)无符号整数(BA DC)"), 7},
    {MenuEntryDef::SubRadio, "Long4ByteDCBA1",
     QT_TRANSLATE_NOOP("DataGrids", "LongWord (4 Byte)无符号整数(DC BA)"), 8},
    {MenuEntryDef::Sub, "Long4Int",
     QT_TRANSLATE_NOOP("DataGrids", "LongInt (4 Byte)有符号整数(AB CD)"), -1},
    {MenuEntryDef::SubRadio, "LongInt4ByteABCD2",
     QT_TRANSLATE_NOOP("DataGrids", "LongInt (4 Byte)有符号整数(AB CD)"), 9},
    {MenuEntryDef::SubRadio, "LongInt4ByteCDAB1",
     QT_TRANSLATE_NOOP("DataGrids", "LongInt (4 Byte)有符号整数(CD AB)"), 10},
    {MenuEntryDef::SubRadio, "LongInt4ByteBADC1",
     QT_TRANSLATE_NOOP("DataGrids", "LongInt (4 Byte)有符号整数(BA DC)"), 11},
    {MenuEntryDef::SubRadio, "LongInt4ByteDCBA1",
     QT_TRANSLATE_NOOP("DataGrids", "LongInt (4 Byte)有符号整数(DC BA)"), 12},
    {MenuEntryDef::Separator, "N3", "-", -1},
    {MenuEntryDef::Sub, "Float4Byte",
     QT_TRANSLATE_NOOP("DataGrids", "Float(4 Byte)单精度浮点(AB CD)"), -1},
    {MenuEntryDef::SubRadio, "Float4ByteABCD1",
     QT_TRANSLATE_NOOP("DataGrids", "Float(4 Byte)单精度浮点(AB CD)"), 13},
    {MenuEntryDef::SubRadio, "Float4ByteCDAB1",
     QT_TRANSLATE_NOOP("DataGrids", "Float(4 Byte)单精度浮点(CD AB)"), 14},
    {MenuEntryDef::SubRadio, "Float4ByteBADC1",
     QT_TRANSLATE_NOOP("DataGrids", "Float(4 Byte)单精度浮点(BA DC)"), 15},
    {MenuEntryDef::SubRadio, "Float4ByteDCBA1",
     QT_TRANSLATE_NOOP("DataGrids", "Float(4 Byte)单精度浮点(DC BA)"), 16},
    {MenuEntryDef::Separator, "N4", "-", -1},
    {MenuEntryDef::Sub, "Double8byte",
     QT_TRANSLATE_NOOP("DataGrids", "Double(8 byte)双精度浮点(AB CD EF GH)"), -1},
    {MenuEntryDef::SubRadio, "Double8byteABCDEFGH1",
     QT_TRANSLATE_NOOP("DataGrids", "Double(8 byte)双精度浮点(AB CD EF GH)"), 17},
    {MenuEntryDef::SubRadio, "Double8byteGHEFCDAB1",
     QT_TRANSLATE_NOOP("DataGrids", "Double(8 byte)双精度浮点(GH EF CD AB)"), 18},
    {MenuEntryDef::SubRadio, "Double8byteBADCFEHG1",
     QT_TRANSLATE_NOOP("DataGrids", "Double(8 byte)双精度浮点(BA DC FE HG)"), 19},
    {MenuEntryDef::SubRadio, "Double8byteHGFEDCBA1",
     QT_TRANSLATE_NOOP("DataGrids", "Double(8 byte)双精度浮点(HG FE DC BA)"), 20},
    {MenuEntryDef::Separator, "N7", "-", -1},
    {MenuEntryDef::Radio, "StringAB1", QT_TRANSLATE_NOOP("DataGrids", "String 字符 (AB)"), 21},
};

} // namespace

// ---- Controls -------------------------------------------------------------------------------

GridControls GridControls::FindIn(const QObject* root) {
    // Looks the controls up by object name at any depth below root. A name that is absent, or that
    // belongs to a widget of another class, gives a null pointer, and DataGrids works without that
    // control. Renaming a widget in the form therefore switches its function off without any
    // error.
    GridControls c;
    if (root == nullptr) {
        return c;
    }
    for (int a = 0; a < kAreaCount; ++a) {
        c.gridData[static_cast<std::size_t>(a)] =
            root->findChild<QTableWidget*>(QStringLiteral("gridData%1").arg(a));
    }
    c.CB_Function = root->findChild<QComboBox*>(QStringLiteral("CB_Function"));
    // Looked up as a plain QWidget since CB_FunctionChange accepts a tab widget or a stacked
    // widget here.
    c.PC_Show = root->findChild<QWidget*>(QStringLiteral("PC_Show"));
    c.btnWriteData = root->findChild<QWidget*>(QStringLiteral("btnWriteData"));
    c.btnWriteData2 = root->findChild<QWidget*>(QStringLiteral("btnWriteData2"));
    c.edtBeginAddress = root->findChild<QSpinBox*>(QStringLiteral("edtBeginAddress"));
    c.edtAddressLen = root->findChild<QSpinBox*>(QStringLiteral("edtAddressLen"));
    c.RzLb_Addr = root->findChild<QLabel*>(QStringLiteral("RzLb_Addr"));
    c.SeDot2 = root->findChild<QSpinBox*>(QStringLiteral("SeDot2"));
    c.SeDot3 = root->findChild<QSpinBox*>(QStringLiteral("SeDot3"));
    c.PC_Data = root->findChild<QTabWidget*>(QStringLiteral("PC_Data"));
    c.Lb_Mode1 = root->findChild<QLabel*>(QStringLiteral("Lb_Mode1"));
    c.RzPanel9 = root->findChild<QWidget*>(QStringLiteral("RzPanel9"));
    c.RzPanel12 = root->findChild<QWidget*>(QStringLiteral("RzPanel12"));
    const char* const tcp[4] = {"lb1", "lb2", "LbIP", "LbPort"};
    const char* const udp[4] = {"lbUdp1", "lbUdp2", "LbUdpIP", "LbUdpPort"};
    for (std::size_t i = 0; i < 4; ++i) {
        c.RzPanel9Labels[i] = root->findChild<QWidget*>(QString::fromLatin1(tcp[i]));
        c.RzPanel12Labels[i] = root->findChild<QWidget*>(QString::fromLatin1(udp[i]));
    }
    return c;
}

// ---- Construction ---------------------------------------------------------------------------

DataGrids::DataGrids(const GridControls& controls, const GridDataSource& source,
                     const ColTypeArray& holdingColTypes, const ColTypeArray& inputColTypes,
                     QObject* parent)
    : QObject(parent), c_(controls), source_(source), colTypes_{holdingColTypes, inputColTypes},
      decimalSep_(QLocale().decimalPoint().toStdString()) {
    // The order in this constructor matters. The guarded grid pointers are set first because the
    // methods below work through them, the controls get their start values before ConnectControls,
    // and the handlers are then called once by hand, since no signal has announced the start
    // state. CB_FunctionChange already reads address and length from the source, so the source has
    // to be able to answer at this point.
    for (int a = 0; a < kAreaCount; ++a) {
        grids_[static_cast<std::size_t>(a)] = c_.gridData[static_cast<std::size_t>(a)];
    }
    panel9_ = c_.RzPanel9;
    panel12_ = c_.RzPanel12;
    if (c_.SeDot2 != nullptr) {
        // The range is set before the value is read, as setRange moves a value outside it to the
        // nearest limit. dotLen_ thus starts within 0 to 100.
        c_.SeDot2->setRange(0, kMaxDotLen);
        dotLen_[0] = c_.SeDot2->value();
    }
    if (c_.SeDot3 != nullptr) {
        c_.SeDot3->setRange(0, kMaxDotLen);
        dotLen_[1] = c_.SeDot3->value();
    }
    if (c_.CB_Function != nullptr) {
        // Qt line breaks are "\n" alone.
        c_.CB_Function->setToolTip(QCoreApplication::translate("DataGrids", kAreaSelectorHint)
                                       .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // A list already filled by the form is left as it is, including its selection. Otherwise
        // the four areas are added in table order, so that the item index equals the area number,
        // with the holding registers selected.
        if (c_.CB_Function->count() == 0) {
            const QSignalBlocker block(c_.CB_Function);
            for (const AreaTexts& t : kAreaTexts) {
                c_.CB_Function->addItem(QString::fromUtf8(t.itemText), QString::number(t.code));
            }
            c_.CB_Function->setCurrentIndex(kHoldingArea);
        }
    }
    SetUpGrids();
    BuildMenu();
    ConnectControls();
    CB_FunctionChange();
    if (c_.PC_Data != nullptr) {
        PC_DataPageChange(c_.PC_Data->currentIndex());
    }
    RzPanel9Resize();
    RzPanel12Resize();
}

DataGrids::~DataGrids() {
    // The grids may outlive this object: give them back their own delegates and filters.
    for (const QPointer<QTableWidget>& g : grids_) {
        if (g.isNull()) {
            continue;
        }
        g->viewport()->removeEventFilter(this);
        g->horizontalHeader()->removeEventFilter(this);
        QAbstractItemDelegate* mine = g->itemDelegate();
        // A view does not own the delegate it is given, so replacing it does not delete the old
        // one. The replacement goes in first, otherwise the grid would hold a pointer to a deleted
        // delegate. The new one has the grid as parent and goes away with it.
        g->setItemDelegate(new QStyledItemDelegate(g));
        delete mine;
    }
    // These are guarded copies of the panel pointers: a panel destroyed before this object reads
    // as null here, while the plain pointer in c_ would dangle.
    for (const QPointer<QWidget>& panel : {panel9_, panel12_}) {
        if (!panel.isNull()) {
            panel->removeEventFilter(this);
        }
    }
}

// Brings the grids to a known start state whatever the form had set. The general settings come
// first, then the columns of the kind of area.
void DataGrids::SetUpGrids() {
    for (int a = 0; a < kAreaCount; ++a) {
        QTableWidget* g = grids_[static_cast<std::size_t>(a)];
        if (g == nullptr) {
            continue;
        }
        g->clear();
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        InstallGridCopy(g); // block selection; Ctrl+C copies it with its headers
        g->setSelectionBehavior(QAbstractItemView::SelectItems);
        g->setSortingEnabled(false);
        g->setWordWrap(false);
        g->verticalHeader()->hide();
        // Qt does not let a section get smaller than the header's minimum size, which depends on
        // the style. Lowering it to 1 lets the 20 pixel rows, and below the 10 pixel spacer
        // column, have exactly their size.
        g->verticalHeader()->setMinimumSectionSize(1);
        g->verticalHeader()->setDefaultSectionSize(kRowHeight);
        g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        QHeaderView* h = g->horizontalHeader();
        h->setMinimumSectionSize(1);
        h->setDefaultSectionSize(kDefaultColumnWidth);
        QFont bold = h->font();
        bold.setBold(true);
        h->setFont(bold);
        h->setDefaultAlignment(Qt::AlignCenter);
        // Each grid has its own delegate because the area number is stored in it and decides
        // alignment and marks.
        g->setItemDelegate(new GridDelegate(this, a, g));
        if (IsCoilArea(a)) {
            SetUpCoilGrid(a);
        } else {
            SetUpRegisterGrid(a);
        }
        // A single blank row stands in the grid until ChangGridCell0 lays out the first range.
        g->setRowCount(1);
    }
    if (grids_[kCoilArea] != nullptr) {
        grids_[kCoilArea]->setToolTip(QCoreApplication::translate("DataGrids", "双击修改状态"));
    }
    if (grids_[kHoldingArea] != nullptr) {
        grids_[kHoldingArea]->setToolTip(QCoreApplication::translate("DataGrids", "双击修改数据"));
    }
}

// The bit columns run from high to low: column 1 is headed bits(.7) and column 8 bits(.0), so the
// row reads like the binary number in column 11. FillCoilGrid, LookOfCell and gridData0SelectCell
// all rely on this order.
void DataGrids::SetUpCoilGrid(int area) {
    QTableWidget* g = grids_[static_cast<std::size_t>(area)];
    g->setColumnCount(kCoilColumns);
    QStringList headers;
    headers << QString::fromUtf8(kAreaTexts[static_cast<std::size_t>(area)].cornerText);
    for (int c = 1; c <= 8; ++c) {
        headers << QStringLiteral("bits(.%1)").arg(8 - c);
    }
    // The empty header is column 9, the spacer; hex and binary byte follow as columns 10 and 11.
    headers << QString() << QStringLiteral("Hex(1 Byte)") << QStringLiteral("Bin(1 Byte)");
    g->setHorizontalHeaderLabels(headers);
    QHeaderView* h = g->horizontalHeader();
    h->setFixedHeight(kRowHeight);
    h->setSectionResizeMode(QHeaderView::Fixed);
    const int widths[kCoilColumns] = {110, 70, 70, 70, 70, 70, 70, 70, 70, 10, 80, 130};
    for (int c = 0; c < kCoilColumns; ++c) {
        h->resizeSection(c, widths[c]);
    }
}

void DataGrids::SetUpRegisterGrid(int area) {
    QTableWidget* g = grids_[static_cast<std::size_t>(area)];
    g->setColumnCount(kRegisterColumns);
    QStringList headers;
    headers << QString::fromUtf8(kAreaTexts[static_cast<std::size_t>(area)].cornerText)
            << QCoreApplication::translate("DataGrids", "Word(2)\n无符号整数")
            << QStringLiteral("Hex(2)") << QStringLiteral("Bin(2Byte)");
    // The empty labels are needed: they create the header items, and ApplyFormatHeader only
    // changes the text of an item that exists.
    for (int c = kFirstFormatColumn; c <= kLastFormatColumn; ++c) {
        headers << QString();
    }
    g->setHorizontalHeaderLabels(headers);
    QHeaderView* h = g->horizontalHeader();
    h->setFixedHeight(kRegisterHeaderHeight);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->resizeSection(0, 110);
    h->resizeSection(1, kDefaultColumnWidth);
    h->resizeSection(2, kDefaultColumnWidth);
    h->resizeSection(3, 130);
    ApplyFormatHeaders(area);
}

void DataGrids::ApplyFormatHeaders(int area) {
    for (int c = kFirstFormatColumn; c <= kLastFormatColumn; ++c) {
        ApplyFormatHeader(area, c);
    }
}

// Takes header text and width of one format column from its column type. col must be 4 to 9, since
// col - 3 is used as the array index without a check. The header text comes from the core layer
// and so passes through CoreText.
void DataGrids::ApplyFormatHeader(int area, int col) {
    QTableWidget* g = grids_[static_cast<std::size_t>(area)];
    if (g == nullptr) {
        return;
    }
    const DataType& t = ColTypesOf(area)[static_cast<std::size_t>(col - 3)];
    if (QTableWidgetItem* item = g->horizontalHeaderItem(col)) {
        item->setText(CoreText(FormatHeader(t.id)));
    }
    // A zero width would hide the column for good: the user could not drag it back.
    g->horizontalHeader()->resizeSection(col, t.ColWidths > 0 ? t.ColWidths : kFormatColumnWidth);
}

// Builds the one menu that both register grids share. Entries are created in table order, and each
// sub-menu entry goes into the sub-menu opened last, so moving a SubRadio line past another Sub
// line changes its parent, and one ahead of the first Sub would meet a null menu.
void DataGrids::BuildMenu() {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    topGroup_ = new QActionGroup(menu_.get());
    topGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    SubMenu sub{nullptr, nullptr};
    for (const MenuEntryDef& e : kMenuEntries) {
        const QString name = QString::fromLatin1(e.name);
        const QString caption = QCoreApplication::translate("DataGrids", e.caption);
        QAction* a = nullptr;
        switch (e.kind) {
        case MenuEntryDef::Separator:
            a = menu_->addSeparator();
            a->setObjectName(name);
            break;
        case MenuEntryDef::Sub: {
            QMenu* m = menu_->addMenu(caption);
            m->setObjectName(name);
            m->menuAction()->setObjectName(name);
            m->menuAction()->setCheckable(true);
            // The action that opens a sub-menu is in the same exclusive group as the plain
            // entries, so at the top level one tick replaces another, whether it is on a format or
            // on a sub-menu. Inside, every sub-menu has a group of its own.
            topGroup_->addAction(m->menuAction());
            auto* group = new QActionGroup(m);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            sub = {m, group};
            subMenus_.push_back(sub);
            break;
        }
        case MenuEntryDef::Radio:
        case MenuEntryDef::SubRadio: {
            QMenu* owner = e.kind == MenuEntryDef::Radio ? menu_.get() : sub.menu;
            a = owner->addAction(caption);
            a->setObjectName(name);
            a->setData(e.tag);
            a->setCheckable(true);
            (e.kind == MenuEntryDef::Radio ? topGroup_ : sub.group)->addAction(a);
            // triggered comes from a choice in the menu and not from setChecked, so
            // gridDataMouseDown can set the ticks without changing a format.
            connect(a, &QAction::triggered, this, [this, a] { GridPopupMenuClick(a); });
            break;
        }
        }
    }
    if (QAction* none = menu_->findChild<QAction*>(QStringLiteral("N5"))) {
        none->setChecked(true);
    }
}

// Connects the controls that exist. Qt reports data rows from 0, so the lambdas pass row + 1 to
// SelectCell.
void DataGrids::ConnectControls() {
    for (int a = 0; a < kAreaCount; ++a) {
        QTableWidget* g = grids_[static_cast<std::size_t>(a)];
        if (g == nullptr) {
            continue;
        }
        // A press re-selects even the current cell, so a record never describes texts that a
        // redraw has replaced since.
        connect(g, &QTableWidget::cellPressed, this,
                [this, a](int row, int col) { SelectCell(a, col, row + 1); });
        // Covers moves by keyboard as well. Qt reports -1 when there is no current cell any more,
        // for instance after the rows were removed, and the old record is kept then.
        connect(g, &QTableWidget::currentCellChanged, this, [this, a](int row, int col, int, int) {
            if (row >= 0 && col >= 0) {
                SelectCell(a, col, row + 1);
            }
        });
        // Only output coils and holding registers can be written, so only these two report a
        // double click. SelectCell runs before the signal, so that a receiver finds the record of
        // the cell just clicked.
        if (a == kCoilArea || a == kHoldingArea) {
            connect(g, &QTableWidget::cellDoubleClicked, this, [this, a](int row, int col) {
                SelectCell(a, col, row + 1);
                if (a == kCoilArea) {
                    emit gridData0DblClick();
                } else {
                    emit gridData2DblClick();
                }
            });
        }
        if (IsRegisterArea(a)) {
            g->viewport()->installEventFilter(this);
            g->horizontalHeader()->installEventFilter(this);
        }
    }
    if (c_.SeDot2 != nullptr) {
        connect(c_.SeDot2, &QSpinBox::valueChanged, this, &DataGrids::SeDot2Change);
    }
    if (c_.SeDot3 != nullptr) {
        connect(c_.SeDot3, &QSpinBox::valueChanged, this, &DataGrids::SeDot3Change);
    }
    if (c_.CB_Function != nullptr) {
        connect(c_.CB_Function, &QComboBox::currentIndexChanged, this,
                [this](int) { CB_FunctionChange(); });
    }
    if (c_.edtBeginAddress != nullptr) {
        connect(c_.edtBeginAddress, &QSpinBox::valueChanged, this,
                [this](int) { edtBeginAddressChange(); });
    }
    if (c_.PC_Data != nullptr) {
        connect(c_.PC_Data, &QTabWidget::currentChanged, this, &DataGrids::PC_DataPageChange);
    }
    for (QWidget* panel : {c_.RzPanel9, c_.RzPanel12}) {
        if (panel != nullptr) {
            panel->installEventFilter(this);
        }
    }
}

// Handles two kinds of event: a resized panel gets its labels centred again, and a right click on
// a register grid opens the format menu. Only when the menu was opened is the event held back; in
// the other cases false lets the widget handle it as usual.
bool DataGrids::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // A resize event arrives after the widget has its new geometry, so the handlers can use
        // the panel's height directly.
        if (watched == c_.RzPanel9) {
            RzPanel9Resize();
        } else if (watched == c_.RzPanel12) {
            RzPanel12Resize();
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress) {
        return false;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::RightButton) {
        return false;
    }
    for (int a : {kHoldingArea, kInputRegisterArea}) {
        QTableWidget* g = grids_[static_cast<std::size_t>(a)];
        if (g == nullptr) {
            continue;
        }
        const QPoint pos = me->position().toPoint();
        int column = -1;
        if (watched == g->viewport()) {
            const QModelIndex index = g->indexAt(pos);
            // A press below the last row or right of the last column hits no cell; -1 makes
            // gridDataMouseDown refuse it.
            column = index.isValid() ? index.column() : -1;
        } else if (watched == g->horizontalHeader()) {
            column = g->horizontalHeader()->logicalIndexAt(pos);
        } else {
            continue;
        }
        return gridDataMouseDown(a, column, me->globalPosition().toPoint());
    }
    return false;
}

// ---- State ----------------------------------------------------------------------------------

int DataGrids::SelectedArea() const {
    // The combo box is the one source of the selected area when it exists, and area_ counts only
    // without it. An empty selection or an index beyond the four areas gives -1, which the callers
    // take as nothing to do.
    const int a = c_.CB_Function != nullptr ? c_.CB_Function->currentIndex() : area_;
    return IsArea(a) ? a : -1;
}

// The signal is blocked and the handler called directly, so CB_FunctionChange runs exactly once
// from here, also when the index was the same before. An invalid area selects nothing.
void DataGrids::SetSelectedArea(int area) {
    if (c_.CB_Function != nullptr) {
        const QSignalBlocker block(c_.CB_Function);
        c_.CB_Function->setCurrentIndex(IsArea(area) ? area : -1);
    } else {
        area_ = IsArea(area) ? area : -1;
    }
    CB_FunctionChange();
}

// Changes formats, headers and widths, but not the cells: they keep their old texts until the next
// fill. Coil areas have no column types and are ignored.
void DataGrids::SetColTypes(int area, const ColTypeArray& types) {
    if (!IsRegisterArea(area)) {
        return;
    }
    ColTypesOf(area) = types;
    ForgetShownRows(area);
    ApplyFormatHeaders(area);
}

// Drops the keys that tell which values each row shows, so that the next fill writes every row it
// covers. Call it after writing or blanking value cells outside FillCoilGrid and FillRegisterGrid;
// otherwise an unchanged value would count as already shown and the cell would stay wrong.
void DataGrids::ForgetShownRows(int area) {
    if (IsRegisterArea(area)) {
        shownRows_[area == kHoldingArea ? 0 : 1].clear();
    } else if (IsCoilArea(area)) {
        shownCoilRows_[area == kCoilArea ? 0 : 1].clear();
    }
}

// Slot 0 belongs to the holding registers and slot 1 to the input registers. Other areas also get
// slot 1, so the result has a meaning for register areas only.
int DataGrids::DotLen(int area) const {
    return dotLen_[area == kHoldingArea ? 0 : 1];
}

// Null for an invalid area, for a grid that was never found and for one destroyed since, so
// callers test the result before use.
QTableWidget* DataGrids::Grid(int area) const {
    return IsArea(area) ? grids_[static_cast<std::size_t>(area)].data() : nullptr;
}

// Row 0 reads the header and row r the table row r - 1. A cell without an item, which is how
// SetCell leaves a cell that never had a text, reads as empty.
QString DataGrids::CellText(int area, int col, int row) const {
    const QTableWidget* g = Grid(area);
    if (g == nullptr || row < 0 || col < 0) {
        return {};
    }
    const QTableWidgetItem* item = row == 0 ? g->horizontalHeaderItem(col) : g->item(row - 1, col);
    return item != nullptr ? item->text() : QString();
}

// Counts the header row too: ten data rows give 11. 0 means that there is no grid.
int DataGrids::RowCount(int area) const {
    const QTableWidget* g = Grid(area);
    return g != nullptr ? g->rowCount() + 1 : 0;
}

// Chooses alignment, edit mark and bold from area, column and row alone, where row counts from 1
// for data. In a holding register row the mark colours every column but the address, the tag
// columns included; in a coil grid it belongs to a single bit cell.
CellLook DataGrids::LookOfCell(int area, int col, int row, const QString& text) const {
    CellLook look;
    if (IsRegisterArea(area)) {
        look.alignment =
            col == 0 ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignTop);
        look.red = area == kHoldingArea && col > 0 && source_.HoldingEditMark(row);
        // Without tags TagNameColumn is -1, which matches no column.
        if (col == TagNameColumn(area)) {
            look.alignment = Qt::AlignLeft | Qt::AlignTop;
        }
    } else {
        look.alignment = Qt::AlignHCenter | Qt::AlignTop;
        // Column c of row r shows the coil at offset 8r - c from the read's first coil.
        look.red = area == kCoilArea && row > 0 && col >= 1 && col <= 8 &&
                   source_.CoilEditMark(8 * row - col);
        look.bold = text == QLatin1String("True");
    }
    return look;
}

// Writes one data cell; row counts from 1 and must lie within the grid's row count. An item is
// created only for a text that is not empty, so blank cells cost nothing. An existing item gets
// the new text and keeps its flags and its hint.
void DataGrids::SetCell(QTableWidget* grid, int col, int row, const QString& text) {
    QTableWidgetItem* item = grid->item(row - 1, col);
    if (item == nullptr) {
        if (text.isEmpty()) {
            return;
        }
        item = new QTableWidgetItem(text);
        // The address column is fixed: it shows, but is not selected.
        item->setFlags(col == 0 ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        grid->setItem(row - 1, col, item);
        return;
    }
    item->setText(text);
}

// ---- Operations -----------------------------------------------------------------------------

void DataGrids::ChangGridCell0(std::int64_t iiAddressLen, std::int64_t iiBeginAddress) {
    // Lays out the selected grid for a range: row count and address labels, but no values. A
    // repeated call with the same range returns early. The tag columns follow the range held by
    // source_ and not these arguments, so source_ should already hold the same range.
    const int area = SelectedArea();
    QTableWidget* g = Grid(area);
    if (g == nullptr) {
        return;
    }
    const std::int64_t n = ClampLen(iiAddressLen);
    const std::int64_t s = iiBeginAddress;
    const int code = kAreaTexts[static_cast<std::size_t>(area)].code;
    // Every read lays out its grid; the same range as last time leaves it as it is.
    const std::array<std::int64_t, 3> range{n, s, g->rowCount()};
    std::array<std::int64_t, 3>& labelled = labelled_[static_cast<std::size_t>(area)];
    if (labelled == range) {
        return;
    }
    if (IsCoilArea(area)) {
        const int rows = CoilRows(n);
        g->setRowCount(rows);
        const std::string sep = area == kCoilArea ? "-" : " - ";
        for (int r = 1; r <= rows; ++r) {
            // The label spans eight numbers, also on a last row that the read ends inside.
            const std::int64_t first = s + 8LL * (r - 1);
            // With s = 1, row 1 is labelled with the numbers 8 and 1 and row 2 with 16 and 9. The
            // higher number stands first because the bit columns also run from high to low.
            SetCell(g, 0, r,
                    Q(CalcShowAddrTxt(first + 7, code) + sep + CalcShowAddrTxt(first, code)));
        }
    } else {
        g->setRowCount(static_cast<int>(n));
        for (int r = 1; r <= n; ++r) {
            SetCell(g, 0, r, Q(CalcShowAddrTxt(s + r - 1, code)));
        }
    }
    // The row count is read again here, as range still holds the one from before the resize.
    // Storing that would make the next call with the same range look like a change.
    labelled = {n, s, g->rowCount()};
    FillTagColumns(area, true);
}

// Puts the values last read into rows that already exist, so ChangGridCell0 has to come first when
// the range changed. RLen is the number of data bytes and limits how many coils are filled;
// register grids go by the source's length instead. The tag columns are refilled even when all
// value rows were skipped.
void DataGrids::ResGrid(int RLen) {
    const int area = SelectedArea();
    if (Grid(area) == nullptr) {
        return;
    }
    if (IsCoilArea(area)) {
        FillCoilGrid(area, RLen);
    } else {
        FillRegisterGrid(area);
    }
    FillTagColumns(area, true);
}

// Fills only the coils that are both asked for and covered by the reply: a length of 10 with RLen
// 2 gives min(10, 16) = 10, with RLen 1 it gives 8 and row 2 is not touched. A negative RLen
// counts as 0.
void DataGrids::FillCoilGrid(int area, int RLen) {
    QTableWidget* g = Grid(area);
    const THashTable& table = source_.ReadValueList(area);
    const std::int64_t s = source_.BeginAddress(area);
    const std::int64_t count =
        std::min<std::int64_t>(ClampLen(source_.AddressLen(area)), 8LL * std::max(RLen, 0));
    const int rows = g->rowCount();
    const QString trueText = QStringLiteral("True");
    const QString falseText = QStringLiteral("False");

    // The row byte is shown only when the slave reported every coil of the row that the read
    // covers; an unknown bit would make the whole byte a guess.
    auto writeRowByte = [&](int r, unsigned byte, bool known) {
        if (known) {
            // Only the digits are turned to upper case, before the prefix is joined on: 175
            // becomes "af", then "AF", then "0xAF", and 1 becomes "0x01".
            SetCell(g, 10, r,
                    QStringLiteral("0x") +
                        QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper());
            SetCell(g, 11, r, Q(IntToBinStr(byte, 8)));
        } else {
            SetCell(g, 10, r, {});
            SetCell(g, 11, r, {});
        }
    };

    // Row by row: a row whose coils are as they were when it was last filled is left alone
    // (automatic reading of coils that do not move).
    std::vector<CoilRowKey>& shown = shownCoilRows_[area == kCoilArea ? 0 : 1];
    const int lastRow = static_cast<int>((count + 7) / 8);
    // Keys of rows beyond this read are dropped, so such rows are written again when a later read
    // covers them.
    shown.resize(static_cast<std::size_t>(std::min(lastRow, rows)));
    for (int r = 1; r <= lastRow; ++r) {
        if (r > rows) {
            return;
        }
        const std::int64_t first = 8LL * (r - 1) + 1; // index i of the row's first coil
        // A last row can be partly used: with count 10, row 2 has first = 9 and inRow = 10 - 9 + 1
        // = 2. The number is part of the key, so a longer or shorter read rewrites the row even if
        // the values agree.
        const int inRow = static_cast<int>(std::min<std::int64_t>(8, count - first + 1));
        CoilRowKey key;
        key.valid = true;
        key.inRow = inRow;
        for (int b = 0; b < inRow; ++b) {
            // The table is keyed by the decimal text of the number. With s = 1, bit 1 of row 2 is
            // looked up as "10".
            key.values[static_cast<std::size_t>(b)] = table.Get(std::to_string(s + first - 1 + b));
        }
        CoilRowKey& last = shown[static_cast<std::size_t>(r - 1)];
        if (last == key) {
            continue;
        }
        last = key;
        unsigned byte = 0;
        bool known = true;
        for (int b = 0; b < inRow; ++b) {
            // The lowest number of the row is bit 0 and stands in column 8, the highest is bit 7
            // in column 1.
            const int c = 8 - b;
            const TVariant v = key.values[static_cast<std::size_t>(b)];
            if (v.IsMissing()) {
                SetCell(g, c, r, {});
                known = false;
            } else {
                const bool on = v.ToBool();
                SetCell(g, c, r, on ? trueText : falseText);
                if (on) {
                    byte |= 1u << b;
                }
            }
        }
        // Bits of a last row that belong to no coil of the read are empty; its byte has them 0.
        for (int c = 1; c <= 8 - inRow; ++c) {
            SetCell(g, c, r, {});
        }
        writeRowByte(r, byte, known);
    }
}

// Fills the rows that both the source's length and the grid have room for, and skips each row
// whose key is the same as at its last fill. Anything a cell text comes to depend on has to go
// into the key as well, otherwise the row stays outdated after a change.
void DataGrids::FillRegisterGrid(int area) {
    QTableWidget* g = Grid(area);
    const THashTable& table = source_.ReadValueList(area);
    const std::int64_t s = source_.BeginAddress(area);
    const std::int64_t n =
        std::min<std::int64_t>(ClampLen(source_.AddressLen(area)), g->rowCount());
    // Counts the header row, as GridCellText is given row numbers that start at 1 below a header.
    // It is also in the key, so a grid of another size is formatted anew.
    const int rowCount = g->rowCount() + 1;
    const ColTypeArray& types = ColTypesOf(area);
    const int dot = DotLen(area);
    std::vector<RegisterRowKey>& shown = shownRows_[area == kHoldingArea ? 0 : 1];
    shown.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    // Each register is looked up once, for its own row and the three before it.
    constexpr std::size_t kReach = std::tuple_size_v<decltype(RegisterRowKey::values)>;
    // The last row may look at registers behind the read, so the list is longer than n by kReach.
    // Those entries are looked up in the table like the others, and index r - 1 + i stays within
    // the list for every row.
    std::vector<TVariant> values(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)) + kReach);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = table.Get(std::to_string(s + static_cast<std::int64_t>(i)));
    }
    for (int r = 1; r <= n; ++r) {
        const std::int64_t k = s + r - 1;
        // A row's texts follow from the registers its formats read (at most four, from its
        // own on), its place in the read and the column settings. A redraw with the same
        // values, the common case of automatic reading, leaves the row as it is.
        RegisterRowKey key;
        key.valid = true;
        for (std::size_t i = 0; i < kReach; ++i) {
            key.values[i] = values[static_cast<std::size_t>(r - 1) + i];
        }
        key.rowCount = rowCount;
        key.dot = dot;
        for (std::size_t c = 0; c < key.codes.size(); ++c) {
            // Codes are taken from element 1 on, matching columns 4 to 9; element 0 is no format
            // column.
            key.codes[c] = types[c + 1].id;
        }
        RegisterRowKey& last = shown[static_cast<std::size_t>(r - 1)];
        if (last == key) {
            continue;
        }
        last = key;
        const RegisterRowTexts fixed = RegisterFixedTexts(table, k);
        SetCell(g, 1, r, Q(fixed.Dec));
        SetCell(g, 2, r, Q(fixed.Hex));
        SetCell(g, 3, r, Q(fixed.Bin));
        for (int c = kFirstFormatColumn; c <= kLastFormatColumn; ++c) {
            // GridCellText works in the core layer and gives UTF-8; GridCellShown translates its
            // mark for an invalid value and leaves values alone.
            SetCell(g, c, r,
                    GridCellShown(GridCellText(table, k, r, rowCount,
                                               types[static_cast<std::size_t>(c - 3)].id, dot,
                                               decimalSep_)));
        }
    }
}

// ---- Tags -----------------------------------------------------------------------------------

void DataGrids::SetTags(const TagFile* tags) {
    // Takes a list of tags to show, or null to remove the two tag columns. The pointer is kept,
    // not the tags, so the TagFile has to live until SetTags is called with another one or with
    // null. Calling it again with a list refreshes names and values without adding the columns
    // twice.
    const bool had = tags_ != nullptr;
    tags_ = tags;
    for (int a = 0; a < kAreaCount; ++a) {
        QTableWidget* g = Grid(a);
        if (g == nullptr) {
            continue;
        }
        const int base = IsCoilArea(a) ? kCoilColumns : kRegisterColumns;
        if (tags_ == nullptr) {
            // Cutting the count back to the base removes just the two columns appended behind it.
            g->setColumnCount(base);
            continue;
        }
        if (!had) {
            g->setColumnCount(base + 2);
            g->setHorizontalHeaderItem(
                base, new QTableWidgetItem(QCoreApplication::translate("DataGrids", "名称")));
            g->setHorizontalHeaderItem(
                base + 1, new QTableWidgetItem(QCoreApplication::translate("DataGrids", "工程值")));
            QHeaderView* h = g->horizontalHeader();
            // The columns are shown right after the address but keep their logical indexes, so the
            // cell code need not know of the move. In a coil grid, logical column 12 goes to place
            // 1, which leaves 13 at the end, and that one then goes to place 2. Repeating the step
            // is avoided by the test on had.
            h->moveSection(h->visualIndex(base), 1);
            h->moveSection(h->visualIndex(base + 1), 2);
            h->resizeSection(base, kTagNameWidth);
            h->resizeSection(base + 1, kTagValueWidth);
        }
        FillTagColumns(a, true);
    }
}

int DataGrids::TagNameColumn(int area) const {
    if (tags_ == nullptr || !IsArea(area)) {
        return -1;
    }
    return IsCoilArea(area) ? kCoilColumns : kRegisterColumns;
}

// The value column is always the one after the name column; -1 is passed on when there are no
// tags.
int DataGrids::TagValueColumn(int area) const {
    const int c = TagNameColumn(area);
    return c < 0 ? -1 : c + 1;
}

// Collects the tags that start in the row, from the lowest address up. A tag of several registers
// is found on its first row only, and one that starts ahead of the read on none. In a coil grid,
// row 2 covers indexes 8 to 15, so with s = 1 the addresses 8 to 15 are asked for.
std::vector<const Tag*> DataGrids::TagsOfRow(int area, int row) const {
    std::vector<const Tag*> out;
    if (tags_ == nullptr || !IsArea(area) || row < 1) {
        return out;
    }
    const std::int64_t s = source_.BeginAddress(area);
    const std::int64_t n = ClampLen(source_.AddressLen(area));
    const int perRow = IsCoilArea(area) ? 8 : 1;
    for (int b = 0; b < perRow; ++b) {
        const std::int64_t index = std::int64_t{perRow} * (row - 1) + b; // from the read's first
        if (index >= n) {
            break;
        }
        // Numbers count from 1, protocol addresses from 0.
        const std::int64_t address = s + index - 1;
        if (address < 0 || address >= kTagAddressCount) {
            continue;
        }
        if (const Tag* tag =
                tags_->StartingAt(static_cast<TagArea>(area), static_cast<int>(address))) {
            out.push_back(tag);
        }
    }
    return out;
}

// A register row stands for one address and so gives at most one tag here; a coil row can hold
// several, and null is returned for coil areas. The tag belongs to the list given to SetTags.
const Tag* DataGrids::TagOfRow(int area, int row) const {
    if (!IsRegisterArea(area)) {
        return nullptr;
    }
    const std::vector<const Tag*> tags = TagsOfRow(area, row);
    return tags.empty() ? nullptr : tags.front();
}

// Names and engineering values of the rows as the grid shows them now; `values` false blanks
// the values (a read that timed out).
void DataGrids::FillTagColumns(int area, bool values) {
    // Goes over all rows of the grid and joins the tags of each with commas. Names and hints are
    // written in either case, so after a timeout only the values disappear.
    QTableWidget* g = Grid(area);
    if (g == nullptr || tags_ == nullptr) {
        return;
    }
    const int nameCol = TagNameColumn(area);
    const THashTable& table = source_.ReadValueList(area);
    for (int r = 1; r <= g->rowCount(); ++r) {
        QStringList names;
        QStringList texts;
        QStringList hints;
        for (const Tag* tag : TagsOfRow(area, r)) {
            names << Q(tag->Name);
            hints << TagHint(*tag);
            std::optional<double> eng;
            if (values) {
                // A tag holds a protocol address from 0, the table uses numbers from 1. Without
                // the words or without a value from them, eng stays empty and the tag shows no
                // value.
                if (const auto words = TagWords(table, *tag, std::int64_t{tag->Address} + 1)) {
                    eng = TagEngineeringValue(*tag, *words);
                }
            }
            QString text;
            if (eng) {
                text = Q(EngineeringText(*tag, *eng));
                if (!tag->Unit.empty()) {
                    text += QLatin1Char(' ') + Q(tag->Unit);
                }
            }
            // An empty text is added too, so that values keep the order of the names: with the
            // second of three unknown, the cell reads like "1, , 0".
            texts << text;
        }
        const QString sep = QStringLiteral(", ");
        SetCell(g, nameCol, r, names.join(sep));
        SetCell(g, nameCol + 1, r, names.isEmpty() ? QString() : texts.join(sep));
        // A row that never had a name has no item and needs no hint. A row that has lost its tags
        // still has one, and its hint becomes empty here.
        if (QTableWidgetItem* item = g->item(r - 1, nameCol)) {
            const QString hint = hints.join(QStringLiteral("\n\n"));
            if (item->toolTip() != hint) {
                item->setToolTip(hint);
            }
        }
    }
}

void DataGrids::RefShowCol(std::int64_t iAddr, std::int64_t iLen, int ColNo) {
    const int area = SelectedArea();
    if (IsRegisterArea(area)) {
        RefreshColumn(area, iAddr, iLen, ColNo);
    }
}

// Rewrites one format column completely, without looking at the row keys. Coil grids must not get
// here, since the column types exist for register areas only; both callers see to that.
void DataGrids::RefreshColumn(int area, std::int64_t iAddr, std::int64_t iLen, int ColNo) {
    QTableWidget* g = Grid(area);
    if (g == nullptr || iLen <= 0 || ColNo < kFirstFormatColumn || ColNo > kLastFormatColumn) {
        return;
    }
    // The stored keys no longer tell the truth for a column written here, so the next fill writes
    // the rows in full.
    ForgetShownRows(area);
    const THashTable& table = source_.ReadValueList(area);
    const int rowCount = g->rowCount() + 1;
    const int code = ColTypesOf(area)[static_cast<std::size_t>(ColNo - 3)].id;
    const int dot = DotLen(area);
    const std::int64_t n = std::min<std::int64_t>(ClampLen(iLen), g->rowCount());
    for (int i = 1; i <= n; ++i) {
        const std::int64_t number = iAddr + i - 1;
        if (number < 0) {
            continue;
        }
        SetCell(g, ColNo, i,
                GridCellShown(GridCellText(table, number, i, rowCount, code, dot, decimalSep_)));
    }
}

// Sizes the grid for the length and replaces the values by placeholders or blanks. The address
// column is not written here, and the reset of labelled_ makes the next ChangGridCell0 label the
// rows again even for the same range.
void DataGrids::ClearGridCell(std::int64_t iiAddressLen, std::int64_t /*iiBeginAddress*/) {
    const int area = SelectedArea();
    QTableWidget* g = Grid(area);
    if (g == nullptr) {
        return;
    }
    const std::int64_t n = ClampLen(iiAddressLen);
    ForgetShownRows(area);
    labelled_[static_cast<std::size_t>(area)] = kNotLabelled; // rows may come and go here
    if (IsCoilArea(area)) {
        const int rows = CoilRows(n);
        g->setRowCount(rows);
        const QString dots = QStringLiteral("...");
        for (std::int64_t i = 1; i <= n; ++i) {
            // Coil i counts from 1: for i = 10 the column is 8 - 9 % 8 = 7 and the row (10 + 7) /
            // 8 = 2, the place where FillCoilGrid puts the same coil.
            SetCell(g, 8 - static_cast<int>((i - 1) % 8), static_cast<int>((i + 7) / 8), dots);
        }
        if (area == kCoilArea) {
            for (int r = 1; r <= rows; ++r) {
                SetCell(g, 10, r, QStringLiteral(".."));
                SetCell(g, 11, r, QStringLiteral(".."));
            }
        }
    } else {
        g->setRowCount(static_cast<int>(n));
        for (int r = 1; r <= n; ++r) {
            for (int c = 1; c < kRegisterColumns; ++c) {
                SetCell(g, c, r, {});
            }
        }
    }
    // False keeps the tag names and blanks their values, as the old ones no longer count.
    FillTagColumns(area, false);
}

// Blanks the selected grid only if the source's ReadOutTimeClear says so; otherwise the last
// values stay on the screen.
void DataGrids::ClearGrid() {
    const int area = SelectedArea();
    if (area < 0 || !source_.ReadOutTimeClear()) {
        return;
    }
    ClearGridCell(source_.AddressLen(area), source_.BeginAddress(area));
}

// ---- Handlers -------------------------------------------------------------------------------

void DataGrids::CB_FunctionChange() {
    // Brings the controls in line with the selected area: page, write button, hints, length limit
    // and address label. With no area selected only the address label is updated, and page and
    // limits stay as they were.
    const int area = SelectedArea();
    if (area < 0) {
        edtBeginAddressChange();
        return;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(c_.PC_Show)) {
        tabs->setCurrentIndex(area);
    } else if (auto* stack = qobject_cast<QStackedWidget*>(c_.PC_Show)) {
        stack->setCurrentIndex(area);
    }
    if (c_.btnWriteData != nullptr) {
        c_.btnWriteData->setEnabled(area == kCoilArea || area == kHoldingArea);
    }
    int maxLen = kMaxRegisterReadLen;
    switch (area) {
    case kCoilArea: {
        // The hint gives the length in bytes with eight coils each, rounded up: 10 coils give (10
        // + 7) / 8 = 2.
        const std::int64_t n = std::max<std::int64_t>(source_.AddressLen(kCoilArea), 0);
        SetHint(c_.btnWriteData,
                QCoreApplication::translate("DataGrids", "功能码0FH写入多数据:首地址") +
                    Q(CalcShowAddrTxt(source_.BeginAddress(kCoilArea), 0)) +
                    QCoreApplication::translate("DataGrids", "长度:") +
                    QString::number((n + 7) / 8) + QStringLiteral(" Byte"));
        maxLen = kMaxCoilReadLen;
        break;
    }
    case kInputRelayArea:
        maxLen = kMaxCoilReadLen;
        SetHint(c_.btnWriteData, {});
        break;
    case kHoldingArea:
        SetHint(c_.btnWriteData2,
                QCoreApplication::translate("DataGrids", "功能码10H写入多数据:首地址") +
                    Q(CalcShowAddrTxt(source_.BeginAddress(kHoldingArea), 4)) +
                    QCoreApplication::translate("DataGrids", "长度:") +
                    QString::number(source_.AddressLen(kHoldingArea)) + QStringLiteral(" Byte"));
        break;
    default:
        SetHint(c_.btnWriteData, {});
        break;
    }
    // Every read runs this: a spin box repaints on every setMaximum, even an unchanged one.
    if (c_.edtAddressLen != nullptr && c_.edtAddressLen->maximum() != maxLen) {
        // Lowering the limit makes the spin box cut a larger value down to it, so a length chosen
        // for coils can change when a register area is selected.
        c_.edtAddressLen->setMaximum(maxLen);
    }
    edtBeginAddressChange();
}

void DataGrids::edtBeginAddressChange() {
    if (c_.RzLb_Addr == nullptr) {
        return;
    }
    const int area = SelectedArea();
    const std::int64_t start = c_.edtBeginAddress != nullptr ? c_.edtBeginAddress->value() : 0;
    const int code = area >= 0 ? kAreaTexts[static_cast<std::size_t>(area)].code : -1;
    // The spin box counts from 0 and the shown number from 1, so a start of 0 is shown as number 1
    // of the area. Without an area the code passed is -1.
    c_.RzLb_Addr->setText(QCoreApplication::translate("DataGrids", "地址=") +
                          Q(CalcShowAddrTxt(start + 1, code)));
}

// Slot 0 is for the holding registers, but the redraw goes to the area selected at the moment. If
// that is another one, the holding rows follow at their next fill, because the number of decimals
// is part of the row key.
void DataGrids::SeDot2Change(int value) {
    dotLen_[0] = std::clamp(value, 0, kMaxDotLen);
    ResGrid(source_.RecLen());
}

void DataGrids::SeDot3Change(int value) {
    dotLen_[1] = std::clamp(value, 0, kMaxDotLen);
    ResGrid(source_.RecLen());
}

void DataGrids::SelectCell(int area, int col, int row) {
    if (area == kCoilArea) {
        gridData0SelectCell(col, row);
    } else if (area == kHoldingArea) {
        gridData2SelectCell(col, row);
    }
}

// Records the clicked holding register for a later edit. Column and row are stored even for the
// address column or the header; the other fields then keep the values of the cell before, so check
// Colnum and RowNum before using them.
void DataGrids::gridData2SelectCell(int col, int row) {
    gridData& cell = holdingCell_;
    cell.Colnum = col;
    cell.RowNum = row;
    if (col <= 0 || row <= 0) {
        return;
    }
    // Data rows count from 1, hence the - 1: with a first number of 1, row 3 is register 3.
    cell.Addr = static_cast<std::int32_t>(row + source_.BeginAddress(kHoldingArea) - 1);
    bool ok = false;
    // The decimal column decides whether the row holds a value, whichever column was clicked. The
    // hex text loses its two leading characters and keeps up to four digits.
    const int dec = CellText(kHoldingArea, 1, row).toInt(&ok);
    if (ok) {
        cell.Dec = dec;
        cell.Hex = CellText(kHoldingArea, 2, row).mid(2, 4).toStdString();
        cell.FlatInt = NoBlanks(CellText(kHoldingArea, col, row)).toStdString();
    } else {
        // Empty and placeholder rows.
        cell.Dec = 0;
        cell.Hex = "0000";
        cell.FlatInt.clear();
    }
}

// Records the clicked coil in the same way, and the address column or header again changes only
// Colnum and RowNum.
void DataGrids::gridData0SelectCell(int col, int row) {
    gridData& cell = coilCell_;
    cell.Colnum = col;
    cell.RowNum = row;
    if (col <= 0 || row <= 0) {
        return;
    }
    const std::int64_t s = source_.BeginAddress(kCoilArea);
    // With s = 1, row 2 and column 8 this gives 1 + 16 - 8 = 9, and column 1 gives 16. Addr names
    // a coil of the row only for columns 1 to 8; for the byte columns use BoolFirstAddr, the row's
    // lowest number, which is 9 here.
    cell.Addr = static_cast<std::int32_t>(s + 8LL * row - col);
    cell.BoolFirstAddr = static_cast<std::int32_t>(s + 8LL * row - 8);
    const QString text = CellText(kCoilArea, col, row);
    // An empty cell or a placeholder counts as false, so Flag alone does not tell that the coil
    // was read.
    cell.Flag = text.trimmed().toLower() == QLatin1String("true");
    if (col == 11) {
        cell.FlatInt = NoBlanks(text).toStdString();
    }
}

// Opens the format menu for a column from 4 to 9 and returns true; other columns and coil areas
// give false, and the press takes its normal way.
bool DataGrids::gridDataMouseDown(int area, int column, const QPoint& globalPos) {
    if (!IsRegisterArea(area) || column < kFirstFormatColumn || column > kLastFormatColumn ||
        menu_ == nullptr) {
        return false;
    }
    const int code = ColTypesOf(area)[static_cast<std::size_t>(column - 3)].id;
    for (QAction* a : menu_->actions()) {
        if (a->isSeparator()) {
            // A separator has no data, which would read as 0 and so match the code of the empty
            // format.
            continue;
        }
        if (QMenu* sub = a->menu()) {
            bool any = false;
            // Every entry is set, ticked or not, because the sub-menu groups know nothing of each
            // other and a tick from another column could remain. The opening entry is ticked when
            // one of its own entries matches.
            for (QAction* s : sub->actions()) {
                const bool match = s->data().toInt() == code;
                s->setChecked(match);
                any = any || match;
            }
            a->setChecked(any);
        } else {
            a->setChecked(a->data().toInt() == code);
        }
    }
    // Stored before the menu opens, as popup returns at once and the choice arrives later in
    // GridPopupMenuClick, which finds its target in these two members.
    popupColIndex_ = column - 3;
    popupTag_ = area;
    menu_->popup(globalPos);
    return true;
}

// Applies the chosen format to the column remembered by gridDataMouseDown: it changes the column
// type, then the header and its width, then the cells of that one column. An entry without a valid
// code, or a column index outside 1 to kColTypeCount - 1, changes no format.
void DataGrids::GridPopupMenuClick(QAction* entry) {
    if (entry == nullptr) {
        return;
    }
    // A sub-menu entry shows the order chosen last.
    for (const SubMenu& sub : subMenus_) {
        // Plain entries belong to the top group, so only an entry inside a sub-menu changes a
        // caption.
        if (entry->actionGroup() == sub.group) {
            sub.menu->menuAction()->setText(entry->text());
        }
    }
    bool ok = false;
    const int code = entry->data().toInt(&ok);
    if (!ok || !IsValidFormatCode(code) || popupColIndex_ < 1 || popupColIndex_ >= kColTypeCount) {
        return;
    }
    const int area = popupTag_ == kHoldingArea ? kHoldingArea : kInputRegisterArea;
    DataType& element = ColTypesOf(area)[static_cast<std::size_t>(popupColIndex_)];
    element.id = static_cast<std::int8_t>(code);
    ApplyFormatHeader(area, popupColIndex_ + 3);
    RefreshColumn(area, source_.BeginAddress(area), source_.AddressLen(area), popupColIndex_ + 3);
}

void DataGrids::PC_DataPageChange(int index) {
    if (c_.Lb_Mode1 != nullptr) {
        // The fourth page shows the work mode itself.
        c_.Lb_Mode1->setVisible(index != 3);
    }
}

// Moves each label to the vertical middle of the panel and keeps its horizontal place; missing
// labels are skipped.
void DataGrids::CenterLabelsVertically(QWidget* panel, const std::array<QWidget*, 4>& labels) {
    if (panel == nullptr) {
        return;
    }
    for (QWidget* label : labels) {
        if (label == nullptr) {
            continue;
        }
        // lrint rounds a half to the even neighbour in the default rounding mode.
        const long top = std::lrint((panel->height() - label->height()) / 2.0);
        label->move(label->x(), static_cast<int>(top));
    }
}

void DataGrids::RzPanel9Resize() {
    CenterLabelsVertically(c_.RzPanel9, c_.RzPanel9Labels);
}

void DataGrids::RzPanel12Resize() {
    CenterLabelsVertically(c_.RzPanel12, c_.RzPanel12Labels);
}

} // namespace orvane
