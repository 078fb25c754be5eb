#include "report/Document.h"

#include <QFont>
#include <QFontDatabase>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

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

QFont makeFont(const TFontSpec& spec, double pointSize)
{
    registerStandIns();
    QFont f(spec.family);
    f.setPointSizeF(pointSize);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    // Unhinted outlines keep text widths the same on screen, printer and PDF, so right-aligned
    // numbers line up alike everywhere.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

TppPageRenderer::TppPageRenderer(QPainter& painter, const TppDocument& doc, double pxPerMm, QPointF origin)
    : painter_(painter), doc_(doc), scale_(pxPerMm), origin_(origin)
{
}

TppPageRenderer::~TppPageRenderer() = default;

const QFont& TppPageRenderer::font(int index)
{
    if (size_t(index) >= fonts_.size())
        fonts_.resize(doc_.fonts.size());
    auto& slot = fonts_[size_t(index)];
    if (!slot) {
        // Point sizes are relative to the device's resolution; the page is drawn at scale_ pixels
        // per millimetre, which need not be the device's own resolution (the viewer's zoom).
        const int dpi = painter_.device() ? painter_.device()->logicalDpiY() : 96;
        const TFontSpec& spec = doc_.fonts[size_t(index)];
        slot = std::make_unique<QFont>(makeFont(spec, spec.size * scale_ * 25.4 / dpi));
    }
    return *slot;
}

void TppPageRenderer::paint(const TppPage& page)
{
    const double s = scale_;
    const double ox = origin_.x(), oy = origin_.y();
    int currentFont = -1;
    QRgb currentPen = 0;
    bool penSet = false;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TppPageItem& it : page.items) {
        switch (it.kind) {
        case TppPageItem::Text: {
            if (it.font != currentFont) {
                painter_.setFont(font(it.font));
                currentFont = it.font;
            }
            if (!penSet || currentPen != it.color) {
                painter_.setPen(QColor::fromRgba(it.color));
                currentPen = it.color;
                penSet = true;
            }
            painter_.drawText(QPointF(ox + it.x * s, oy + it.y * s), QString::fromRawData(page.text.constData() + it.start, qsizetype(it.length)));
            break;
        }
        case TppPageItem::Line: {
            QPen pen(QColor::fromRgba(it.color));
            pen.setWidthF(std::max(it.weight * 25.4 / 72.0 * s, 1.0 / 1.5));
            pen.setCapStyle(Qt::FlatCap);
            painter_.setPen(pen);
            penSet = false;
            painter_.drawLine(QPointF(ox + it.x * s, oy + it.y * s), QPointF(ox + (it.x + it.w) * s, oy + (it.y + it.h) * s));
            break;
        }
        case TppPageItem::Fill:
            painter_.fillRect(QRectF(ox + it.x * s, oy + it.y * s, it.w * s, it.h * s), QColor::fromRgba(it.color));
            break;
        case TppPageItem::Image:
            if (it.start < page.images.size())
                painter_.drawImage(QRectF(ox + it.x * s, oy + it.y * s, it.w * s, it.h * s), page.images[it.start]);
            break;
        }
    }
    painter_.restore();
}

} // namespace report
