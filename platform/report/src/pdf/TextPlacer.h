// Places text on a page's content stream as Qt places it on the printer's 1200 dpi device: a string
// of Latin characters from its design font's own tables (glyphs, advances, kerning), anything else
// through Qt's shaping, a run of one face at a time, each glyph given the code of the text it prints.
#pragma once

#include "FontSet.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QStringView>

#include <vector>

class QGlyphRun;

namespace report::detail::pdf {

class ContentStream;

class TextPlacer {
public:
    TextPlacer(FontSet& fonts, ContentStream& content);

    // `s` in the design font `df` in `color`, its pen starting at `at` (device pixels), underlined
    // where the design font says so. A transparent colour is still drawn (text in it can be found and
    // copied), as the painter does.
    void draw(DesignFont& df, QRgb color, QPointF at, QStringView s);

private:
    // A glyph as a run places it: its code and where its origin goes, in device pixels.
    struct Placed {
        quint32 code;
        double x, y;
        bool alone = false; // placed by itself, not after the glyph before
    };

    double fastText(DesignFont& df, QStringView s, QPointF at);
    const DesignFont::Placing& placing(DesignFont& df, FontResource& f, char16_t c);
    float kerning(DesignFont& df, char16_t a, char16_t b, quint32 ga, quint32 gb);
    double shapedText(DesignFont& df, QStringView s, QPointF at);
    void blank(DesignFont& df, double x, double y);
    void placeRun(DesignFont& df, const QGlyphRun& run, QStringView part, double x0, double y0, bool more);
    void showGlyphs(int resource, int pixels, bool slanted, const std::vector<Placed>& glyphs);
    std::vector<QString> clusterTexts(FontResource& f, bool missing, const QList<quint32>& glyphs, QStringView part);
    void underline(const DesignFont& df, QRgb color, QPointF at, double width);
    void beginText(int resource, int size);
    void moveTo(double x, double y, bool slanted = false);

    FontSet& fonts_;
    ContentStream& content_;
    QByteArray& out_; // the content stream's bytes
};

} // namespace report::detail::pdf
