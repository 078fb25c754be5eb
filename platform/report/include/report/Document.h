// Laid-out pages: what the layout produces and the one paint path draws on every device (viewer,
// printer, PDF file). Items are compact because a long report keeps thousands of pages for the viewer.
#pragma once

#include "report/Design.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

class QPainter;
class QFont;

namespace report {

// One drawing operation on a page. Positions are millimetres from the paper's top-left corner.
struct TppPageItem {
    enum Kind : quint8 { Text, Line, Fill, Image };
    Kind kind = Text;
    quint8 flags = 0;
    quint16 font = 0; // Text: index into TppDocument::fonts
    float x = 0, y = 0; // Text: pen position on the baseline; others: top-left / start point
    float w = 0, h = 0; // Text: advance width and line height; Line: extent to the end point; Fill/Image: size
    QRgb color = 0xff000000;
    float weight = 0; // Line: pen width in points
    quint32 start = 0; // Text: range in TppPage::text; Image: index into TppPage::images
    quint32 length = 0;
};

class TppPage {
public:
    int pageNo = 0;
    std::vector<TppPageItem> items;
    QString text; // the characters of every text item, back to back
    std::vector<QImage> images; // shared with the report's pictures, not copied

    QStringView textOf(const TppPageItem& item) const { return QStringView(text).mid(item.start, item.length); }
    // The texts in drawing order (tests and searches).
    QStringList texts() const;
    // The first text item whose text equals `s`; null when there is none.
    const TppPageItem* findText(const QString& s) const;
};

// One entry of the report's outline, in the order the pages present them. The tree follows `level`:
// a node's parent is the nearest earlier node of a smaller level. Pages sit at level 0; a group value
// sits under the page where it starts, one level deeper per group nesting (outermost group at 1).
struct TppOutlineNode {
    enum Kind : quint8 { Page, Group };
    Kind kind = Page;
    quint8 level = 0;
    int page = 1; // absolute page number (1-based) where the node starts
    QString text; // the page's title, or the group value as its header prints it
};

// A produced report: page size, the fonts its texts use and (unless streamed to a device) its pages.
class TppDocument {
public:
    TPageSetup page;
    QString title;
    std::vector<TFontSpec> fonts;
    std::vector<TppPage> pages;
    std::vector<TppOutlineNode> outline; // grows with the pages
    bool complete = false; // false while the pages are still being generated
};

// What laid-out pages are drawn on: a painter (viewer, printer) or a PDF document. Positions and
// sizes are device pixels from the paper's top-left corner, y downwards.
class TppCanvas {
public:
    virtual ~TppCanvas();
    virtual void beginPage() { }
    virtual void endPage() { }
    // `font` indexes TppDocument::fonts; `baseline` is the pen position.
    virtual void text(int font, QRgb color, QPointF baseline, QStringView text) = 0;
    virtual void line(QRgb color, double penWidth, QPointF from, QPointF to) = 0;
    virtual void fill(QRgb color, const QRectF& rect) = 0;
    virtual void image(const QImage& image, const QRectF& rect) = 0;
};

// Draws laid-out pages: the one paint path of every device. `pxPerMm` is the device scale; `origin`
// is where the paper's top-left corner falls, in device pixels. On a painter, fonts are prepared
// once per renderer.
class TppPageRenderer {
public:
    TppPageRenderer(QPainter& painter, const TppDocument& doc, double pxPerMm, QPointF origin = {});
    TppPageRenderer(TppCanvas& canvas, double pxPerMm, QPointF origin = {});
    ~TppPageRenderer();
    void paint(const TppPage& page);
    void setOrigin(QPointF origin) { origin_ = origin; }

private:
    std::unique_ptr<TppCanvas> own_; // the painter's canvas
    TppCanvas& canvas_;
    double scale_;
    QPointF origin_;
};

// Tab stops inside a text, from where the text starts: a fixed distance on the paper, so that the
// viewer at any zoom, the printer and a PDF file expand a tab alike (80 pixels of a 96 dpi screen).
constexpr double kTabStopMm = 80.0 / 96.0 * 25.4;

// The QFont of a design font, with the Arial stand-in registered. `pointSize` overrides the size.
QFont makeFont(const TFontSpec& spec, double pointSize);

} // namespace report
