// A report design as data: page setup, groups, bands and their named elements, with positions and
// sizes in millimetres. Designs are JSON files (or Qt resources) read by loadDesign; the file format is
// described in platform/report/DESIGN-FORMAT.md.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

namespace report {

struct TFontSpec {
    QString family = QStringLiteral("Arial");
    double size = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;

    bool operator==(const TFontSpec& o) const
    {
        return family == o.family && size == o.size && bold == o.bold && italic == o.italic && underline == o.underline && color == o.color;
    }
};

enum class TElementKind { Label, DBText, Memo, DBMemo, Calc, SystemVariable, Image, Line };
enum class TTextAlign { Left, Center, Right };
enum class TSystemVariable { PageNo, PrintDateTime, Date, Time };
enum class TCalcFunction { Sum, Count };
enum class TLinePosition { Top, Bottom, Left, Right };

struct TElementDesign {
    QString name;
    TElementKind kind = TElementKind::Label;
    double x = 0, y = 0, w = 0, h = 0; // mm, from the printable area's left and the band's top
    TFontSpec font;
    TTextAlign align = TTextAlign::Left;
    QColor background; // invalid: transparent
    bool visible = true;
    bool autoSize = false; // single-line texts: the box takes the text's width
    bool wordWrap = false; // memos always wrap
    bool stretch = false; // memos: grow downwards with their lines
    QString caption; // labels, memos
    QString field; // data texts, data memos, calcs
    QString format; // display format of numbers and dates
    TCalcFunction function = TCalcFunction::Sum;
    QString resetGroup; // calcs: group whose start resets them; empty: never (report)
    TSystemVariable variable = TSystemVariable::PageNo;
    QString picture; // images: file or resource path, optional
    bool keepAspect = false; // images: fit inside the box instead of filling it
    double weight = 0.75; // lines: pen width in points
    TLinePosition linePosition = TLinePosition::Top;
    QColor lineColor = Qt::black;
};

enum class TBandKind { PageHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

struct TBandDesign {
    QString name;
    TBandKind kind = TBandKind::Detail;
    QString group; // group headers and footers
    double height = 0;
    bool visible = true;
    std::vector<TElementDesign> elements;
};

struct TGroupDesign {
    QString name;
    QString field; // the group breaks when this field's value changes
    bool keepTogether = false; // a group that does not fit in the rest of a page starts on the next
};

struct TPageSetup {
    QString paper = QStringLiteral("A4"); // A3, A4, A5, Letter, Legal, or Custom with width/height
    bool landscape = false;
    double width = 210, height = 297; // mm, paper as oriented
    double marginLeft = 6.35, marginTop = 6.35, marginRight = 6.35, marginBottom = 6.35;

    double printableWidth() const { return width - marginLeft - marginRight; }
    double printableHeight() const { return height - marginTop - marginBottom; }
};

struct TReportDesign {
    QString name;
    QString documentName = QStringLiteral("Report");
    TPageSetup page;
    std::vector<TGroupDesign> groups; // outermost first
    std::vector<TBandDesign> bands;
};

// Reads a design from a file or a Qt resource path (":/..."). Throws sys::Exception naming the file
// and the fault when it cannot be read or is not a valid design.
TReportDesign loadDesign(const QString& path);
// The same from JSON text; `source` names it in error messages.
TReportDesign parseDesign(const QByteArray& json, const QString& source);

} // namespace report
