#include "report/Document.h"

#include <QFont>
#include <QFontDatabase>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

namespace report {

QStringList TppPage::texts() const
{
    QStringList out;
    for (const TppPageItem& it : items)
        if (it.kind == TppPageItem::Text)
            out << textOf(it).toString();
    return out;
}

const TppPageItem* TppPage::findText(const QString& s) const
{
    for (const TppPageItem& it : items)
        if (it.kind == TppPageItem::Text && textOf(it) == s)
            return &it;
    return nullptr;
}

namespace {
// Designs name Arial; where it is not installed, Liberation Sans has the same metrics.
void registerStandIns()
{
    static const bool done = [] {
        if (!QFontDatabase::hasFamily(QStringLiteral("Arial")))
            QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    (void)done;
}
} // namespace

QFont makeFont(const TFontSpec& font, double pointSize)
{
    registerStandIns();
    QFont f(font.family);
    f.setPointSizeF(pointSize);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    // Unhinted outlines keep text widths the same on screen, printer and PDF, so right-aligned
    // numbers line up alike everywhere.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

TppCanvas::~TppCanvas() = default;

namespace {

// A painter as a canvas.
class PainterCanvas : public TppCanvas {
public:
    PainterCanvas(QPainter& painter, const TppDocument& doc, double pxPerMm) : painter_(painter), doc_(doc), scale_(pxPerMm) { }

    void beginPage() override
    {
        painter_.save();
        painter_.setRenderHint(QPainter::Antialiasing, true);
        painter_.setRenderHint(QPainter::TextAntialiasing, true);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        currentFont_ = -1;
        penSet_ = false;
    }

    void endPage() override { painter_.restore(); }

    void text(int font, QRgb color, QPointF baseline, QStringView text, QSizeF) override
    {
        if (font != currentFont_) {
            painter_.setFont(fontAt(font));
            currentFont_ = font;
        }
        if (!penSet_ || currentPen_ != color) {
            painter_.setPen(QColor::fromRgba(color));
            currentPen_ = color;
            penSet_ = true;
        }
        const QString s = QString::fromRawData(text.data(), text.size());
        if (!s.contains(QLatin1Char('\t'))) {
            painter_.drawText(baseline, s);
            return;
        }
        // Tabs stop at distances on the paper, not in the device's pixels. A layout on a device takes
        // the distance in pixels of a 96 dpi screen and scales it to the device's resolution.
        QTextLayout layout(s, fontAt(font), painter_.device());
        QTextOption option;
        const int dpi = painter_.device() ? painter_.device()->logicalDpiY() : 96;
        option.setTabStopDistance(kTabStopMm * scale_ * 96.0 / dpi);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.isValid())
            layout.draw(&painter_, baseline - QPointF(0, line.ascent()));
    }

    void line(QRgb color, double penWidth, QPointF from, QPointF to) override
    {
        QPen pen(QColor::fromRgba(color));
        pen.setWidthF(penWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter_.setPen(pen);
        penSet_ = false;
        painter_.drawLine(from, to);
    }

    void fill(QRgb color, const QRectF& rect) override { painter_.fillRect(rect, QColor::fromRgba(color)); }

    void image(const QImage& image, const QRectF& rect) override { painter_.drawImage(rect, image); }

private:
    const QFont& fontAt(int index)
    {
        if (size_t(index) >= fonts_.size())
            fonts_.resize(doc_.fonts.size());
        auto& slot = fonts_[size_t(index)];
        if (!slot) {
            // Point sizes are relative to the device's resolution; the page is drawn at scale_ pixels
            // per millimetre, which need not be the device's own resolution (the viewer's zoom).
            const int dpi = painter_.device() ? painter_.device()->logicalDpiY() : 96;
            const TFontSpec& design = doc_.fonts[size_t(index)];
            slot = std::make_unique<QFont>(makeFont(design, design.size * scale_ * 25.4 / dpi));
        }
        return *slot;
    }

    QPainter& painter_;
    const TppDocument& doc_;
    double scale_;
    std::vector<std::unique_ptr<QFont>> fonts_;
    int currentFont_ = -1;
    QRgb currentPen_ = 0;
    bool penSet_ = false;
};

} // namespace

TppPageRenderer::TppPageRenderer(QPainter& painter, const TppDocument& doc, double pxPerMm, QPointF origin)
    : own_(std::make_unique<PainterCanvas>(painter, doc, pxPerMm)), canvas_(*own_), scale_(pxPerMm), origin_(origin)
{
}

TppPageRenderer::TppPageRenderer(TppCanvas& canvas, double pxPerMm, QPointF origin) : canvas_(canvas), scale_(pxPerMm), origin_(origin) { }

TppPageRenderer::~TppPageRenderer() = default;

void TppPageRenderer::paint(const TppPage& page)
{
    const double s = scale_;
    const double ox = origin_.x(), oy = origin_.y();
    canvas_.beginPage();
    for (const TppPageItem& it : page.items) {
        switch (it.kind) {
        case TppPageItem::Text:
            if (size_t(it.start) + it.length <= size_t(page.text.size()))
                canvas_.text(it.font, it.color, QPointF(ox + it.x * s, oy + it.y * s), page.textOf(it), QSizeF(it.w * s, it.h * s));
            break;
        case TppPageItem::Line:
            // The design's width in points, never thinner than two thirds of a device pixel.
            canvas_.line(it.color, std::max(it.weight * 25.4 / 72.0 * s, 1.0 / 1.5), QPointF(ox + it.x * s, oy + it.y * s),
                QPointF(ox + (it.x + it.w) * s, oy + (it.y + it.h) * s));
            break;
        case TppPageItem::Fill:
            canvas_.fill(it.color, QRectF(ox + it.x * s, oy + it.y * s, it.w * s, it.h * s));
            break;
        case TppPageItem::Image:
            if (it.start < page.images.size())
                canvas_.image(page.images[it.start], QRectF(ox + it.x * s, oy + it.y * s, it.w * s, it.h * s));
            break;
        }
    }
    canvas_.endPage();
}

} // namespace report
