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
#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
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

// The fonts a document's texts use, an append-only table: an entry never changes once added, so a
// font's index holds for the document's life, and whoever copies the table goes on from the count it has.
class TppFontTable {
public:
    using const_iterator = std::vector<TFontSpec>::const_iterator;
    size_t size() const { return fonts_.size(); }
    bool empty() const { return fonts_.empty(); }
    const TFontSpec& operator[](size_t index) const { return fonts_[index]; }
    const_iterator begin() const { return fonts_.begin(); }
    const_iterator end() const { return fonts_.end(); }
    // The entries added after the first `from`.
    std::span<const TFontSpec> since(size_t from) const { return std::span<const TFontSpec>(fonts_).subspan(std::min(from, fonts_.size())); }
    void push_back(const TFontSpec& font) { fonts_.push_back(font); }
    friend bool operator==(const TppFontTable& a, const TppFontTable& b) { return a.fonts_ == b.fonts_; }

private:
    std::vector<TFontSpec> fonts_;
};

// The pages of a document, in order. A finished page is an immutable value that whoever keeps it (a
// viewer, a writer, a search) shares: it never changes or moves once added, so a page read stays valid
// while the list grows, and a page handed on is not copied.
class TppPageList {
public:
    using Ptr = std::shared_ptr<const TppPage>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TppPage;
        using difference_type = std::ptrdiff_t;
        using pointer = const TppPage*;
        using reference = const TppPage&;
        const_iterator() = default;
        explicit const_iterator(std::vector<Ptr>::const_iterator at) : at_(at) { }
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator+=(difference_type n)
        {
            at_ += n;
            return *this;
        }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        std::vector<Ptr>::const_iterator at_;
    };

    size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    const TppPage& operator[](size_t index) const { return *pages_[index]; }
    const TppPage& front() const { return *pages_.front(); }
    const TppPage& back() const { return *pages_.back(); }
    const_iterator begin() const { return const_iterator(pages_.begin()); }
    const_iterator end() const { return const_iterator(pages_.end()); }
    // The page itself, to keep or hand on.
    const Ptr& share(size_t index) const { return pages_[index]; }
    void push_back(Ptr page) { pages_.push_back(std::move(page)); }
    void push_back(TppPage&& page) { pages_.push_back(std::make_shared<const TppPage>(std::move(page))); }
    void push_back(const TppPage& page) { pages_.push_back(std::make_shared<const TppPage>(page)); }
    void clear() { pages_.clear(); }

private:
    std::vector<Ptr> pages_;
};

// A produced report: page size, the fonts its texts use and (unless streamed to a device) its pages.
// While a report is laid out its document is the layout's alone: sinks and viewers are handed each
// finished page, and keep what they need of it in documents of their own.
class TppDocument {
public:
    TPageSetup page;
    QString title;
    TppFontTable fonts;
    TppPageList pages;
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
    // `font` indexes TppDocument::fonts; `baseline` is the pen position; `box` the text's laid-out
    // advance and line height, device pixels.
    virtual void text(int font, QRgb color, QPointF baseline, QStringView text, QSizeF box) = 0;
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
QFont makeFont(const TFontSpec& font, double pointSize);

} // namespace report
