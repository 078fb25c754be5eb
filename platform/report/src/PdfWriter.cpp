#include "PdfWriter.h"

#include "TrueTypeSubset.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <unordered_map>
#include <zlib.h>

namespace report::detail {

namespace {

// Characters the writer places through the font's own tables rather than Qt's shaping: their glyphs,
// advances and kerning from the tables are exactly what Qt's shaping gives.
bool fastPathChar(char16_t c)
{
    // Checked against Qt's shaping for every pair of these characters in each style of the report's
    // font (the soft hyphen, which shaping hides, is not among them).
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x250 && c != 0xad))
        return true;
    switch (c) {
    case 0x2013: // – —
    case 0x2014:
    case 0x2018: // ‘ ’ “ ”
    case 0x2019:
    case 0x201c:
    case 0x201d:
    case 0x2022: // •
    case 0x2026: // …
    case 0x20ac: // €
        return true;
    default:
        return false;
    }
}

// Text is placed as the printer's 1200 dpi device placed it (so that the PDF is the one the painter
// wrote before): font sizes in whole device pixels, advances in 64ths of a pixel, and glyph widths
// in the font's width table in whole thousandths of an em.
constexpr double kDeviceDpi = 1200;
constexpr double kPxPerMm = kDeviceDpi / 25.4;
// Page contents are written as soon as a page is done; deflate's fastest level keeps up with the
// layout and still shrinks them about sixfold.
constexpr int kContentCompression = Z_BEST_SPEED;

// Numbers as content streams want them: fixed point, at most three decimals, no trailing zeros.
void appendNum(QByteArray& out, double v)
{
    long long m = std::llround(v * 1000);
    char buf[32];
    int n = 0;
    if (m < 0) {
        buf[n++] = '-';
        m = -m;
    }
    long long ip = m / 1000;
    const int fp = int(m % 1000);
    char digits[24];
    int t = 0;
    do {
        digits[t++] = char('0' + ip % 10);
        ip /= 10;
    } while (ip);
    while (t)
        buf[n++] = digits[--t];
    if (fp) {
        buf[n++] = '.';
        buf[n++] = char('0' + fp / 100);
        buf[n++] = char('0' + fp / 10 % 10);
        buf[n++] = char('0' + fp % 10);
        while (buf[n - 1] == '0')
            --n;
    }
    out.append(buf, n);
}

void appendInt(QByteArray& out, long long v) { appendNum(out, double(v)); }

void appendHex4(QByteArray& out, quint32 v)
{
    static const char hex[] = "0123456789ABCDEF";
    const char b[4] = {hex[(v >> 12) & 15], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
    out.append(b, 4);
}

void appendColor(QByteArray& out, QRgb c, const char* op)
{
    appendNum(out, qRed(c) / 255.0);
    out += ' ';
    appendNum(out, qGreen(c) / 255.0);
    out += ' ';
    appendNum(out, qBlue(c) / 255.0);
    out += ' ';
    out += op;
    out += '\n';
}

// A text string in a PDF dictionary: UTF-16BE with its byte order mark, in hex.
QByteArray textString(const QString& s)
{
    QByteArray out = "<FEFF";
    for (QChar c : s)
        appendHex4(out, c.unicode());
    out += '>';
    return out;
}

// A PDF name from arbitrary text: letters and digits only.
QByteArray nameOf(const QString& s)
{
    QByteArray out;
    for (QChar c : s)
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('-')))
            out += char(c.unicode());
    return out.isEmpty() ? QByteArray("Font") : out;
}

quint32 be16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint32(uchar(b[at])) << 8 | uchar(b[at + 1]);
}

qint32 sbe16(const QByteArray& b, qsizetype at) { return qint16(quint16(be16(b, at))); }

// The font's PostScript name (name table, id 6), empty when it has none.
QString postScriptName(const QByteArray& name)
{
    const quint32 count = be16(name, 2), strings = be16(name, 4);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype rec = 6 + qsizetype(i) * 12;
        if (rec + 12 > name.size())
            break;
        const quint32 platform = be16(name, rec), id = be16(name, rec + 6), length = be16(name, rec + 8), offset = be16(name, rec + 10);
        const qsizetype at = qsizetype(strings) + offset;
        if (id != 6 || at + length > name.size())
            continue;
        if (platform == 1)
            return QString::fromLatin1(name.constData() + at, length);
        if (platform == 3 || platform == 0) {
            QString s;
            for (quint32 k = 0; k + 1 < length; k += 2)
                s += QChar(char16_t(be16(name, at + k)));
            return s;
        }
    }
    return {};
}

// A font as the document embeds it.
struct FontResource {
    QRawFont raw; // at a pixel size of its units per em: advances come in font units
    double unitsPerEm = 1000;
    int object = 0; // the Type0 font
    QByteArray resource; // /F0, /F1, ...
    std::vector<float> advances; // by glyph, font units; NaN until asked
    std::map<quint32, QString> used; // code -> the text it stands for (may be empty)
    // A TrueType font goes in as a subset and its glyph ids are the codes; any other font goes in as
    // a TrueType font made from its outlines, its glyphs numbered as they are first used.
    bool trueType = true;
    std::vector<quint32> glyphOfCode{0}; // made fonts: code -> the font's glyph (code 0: .notdef)
    std::unordered_map<quint32, quint32> codeOfGlyph;

    quint32 code(quint32 glyph)
    {
        if (trueType)
            return glyph;
        auto [it, added] = codeOfGlyph.try_emplace(glyph, quint32(glyphOfCode.size()));
        if (added)
            glyphOfCode.push_back(glyph);
        return it->second;
    }
    quint32 glyph(quint32 code) const { return trueType ? code : glyphOfCode[code]; }
    std::unordered_map<quint32, char16_t> characterOf; // glyph -> a character the font maps to it

    // A character of the font's character map that gives glyph g, 0 when none does. Shaping picks
    // glyphs a string's characters do not name (contextual forms); the map names most of them.
    char16_t characterFor(quint32 g)
    {
        if (characterOf.empty()) {
            std::vector<QChar> all(0xffff);
            for (char16_t c = 1; c < 0xffff; ++c)
                all[c - 1] = QChar::isSurrogate(c) ? QChar(0) : QChar(c); // one glyph for each
            std::vector<quint32> glyphs(all.size());
            int n = int(glyphs.size());
            raw.glyphIndexesForChars(all.data(), int(all.size()), glyphs.data(), &n);
            for (int i = 0; i < n; ++i) // the highest character wins, as Qt's writer chose
                if (glyphs[size_t(i)] != 0)
                    characterOf[glyphs[size_t(i)]] = char16_t(i + 1);
            characterOf.emplace(0, char16_t(0)); // looked up: never again
        }
        const auto found = characterOf.find(g);
        return found == characterOf.end() ? char16_t(0) : found->second;
    }

    // The width table's entry: whole thousandths of an em.
    double width(quint32 g) { return std::round(advance(g) * 1000 / unitsPerEm); }

    float advance(quint32 g)
    {
        if (g >= advances.size())
            advances.resize(std::max<size_t>(g + 1, advances.size() * 2), NAN);
        if (std::isnan(advances[g])) {
            QPointF a;
            quint32 gi = g;
            raw.advancesForGlyphIndexes(&gi, &a, 1, QRawFont::UseDesignMetrics);
            advances[g] = float(a.x());
        }
        return advances[g];
    }
};

// A design font (one entry of the document's font list) as the writer uses it.
struct DesignFont {
    int resource = -1;
    int pixels = 0; // device pixels per em
    bool underline = false;
    QFont shapingFont;
    std::vector<quint32> glyphOf; // by UTF-16 unit below 0x2100: glyph + 1, 0 not looked up yet
    std::unordered_map<quint32, float> kerning; // first glyph << 16 | second glyph -> font units
    float underlinePosition = 0, underlineThickness = 0; // font units
};

} // namespace

struct PdfWriter::Private : TppCanvas {
    QIODevice& out;
    const TppDocument& doc;
    QSizeF pageSize;
    QString title;

    QByteArray buffer; // bytes not yet handed to the device
    qint64 written = 0; // bytes handed to the device
    bool failed = false;
    std::vector<qint64> offsets{0}; // by object number; 0 unused
    int catalog = 0, pagesRoot = 0, info = 0, resources = 0;
    std::vector<int> pages;

    std::vector<FontResource> fonts;
    std::vector<DesignFont> designFonts;
    QHash<QString, int> fontByKey; // family, style, weight -> index into fonts
    std::map<qint64, std::pair<int, QByteArray>> images; // cache key -> object, resource name
    std::map<int, QByteArray> alphaStates; // alpha 0..255 -> resource name

    QByteArray content, compressed;

    // Page state while a content stream is written.
    bool inText = false;
    int textFont = -1;
    int textSize = -1;
    QRgb fillColor = 0, strokeColor = 0;
    bool fillSet = false, strokeSet = false;
    double lineWidth = -1;

    Private(QIODevice& o, const TppDocument& d, QSizeF size, const QString& t) : out(o), doc(d), pageSize(size), title(t) { }

    // --- file structure

    qint64 position() const { return written + buffer.size(); }

    void flush()
    {
        if (!buffer.isEmpty() && !failed && out.write(buffer) != buffer.size())
            failed = true; // the device keeps the failure and reports it
        written += buffer.size();
        buffer.resize(0);
    }

    void put(const QByteArray& b)
    {
        buffer += b;
        if (buffer.size() >= (1 << 18))
            flush();
    }

    int reserve()
    {
        offsets.push_back(0);
        return int(offsets.size() - 1);
    }

    void beginObject(int id)
    {
        offsets[size_t(id)] = position();
        QByteArray b;
        appendInt(b, id);
        b += " 0 obj\n";
        put(b);
    }

    void writeObject(int id, const QByteArray& body)
    {
        beginObject(id);
        put(body);
        put("\nendobj\n");
    }

    // A stream object, its data deflated at `level`.
    void writeStream(int id, const QByteArray& dict, const char* data, qsizetype size, int level = Z_DEFAULT_COMPRESSION)
    {
        uLongf length = compressBound(uLong(size));
        if (compressed.size() < qsizetype(length))
            compressed.resize(qsizetype(length));
        if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(data), uLong(size), level) != Z_OK)
            throw std::bad_alloc(); // deflate fails only for want of memory
        beginObject(id);
        QByteArray head = "<< ";
        head += dict;
        head += " /Filter /FlateDecode /Length ";
        appendInt(head, qint64(length));
        head += " >>\nstream\n";
        put(head);
        put(QByteArray::fromRawData(compressed.constData(), qsizetype(length)));
        put("\nendstream\nendobj\n");
    }

    // --- fonts

    int resourceFor(const QRawFont& source)
    {
        const QString key = source.familyName() + QLatin1Char('\n') + source.styleName() + QLatin1Char('\n') + QString::number(source.weight())
            + QLatin1Char('\n') + QString::number(int(source.style()));
        const auto found = fontByKey.constFind(key);
        if (found != fontByKey.constEnd())
            return *found;
        FontResource f;
        f.raw = source;
        f.unitsPerEm = source.unitsPerEm() > 0 ? source.unitsPerEm() : 1000;
        f.raw.setPixelSize(f.unitsPerEm);
        f.object = reserve();
        f.resource = "/F" + QByteArray::number(qsizetype(fonts.size()));
        f.trueType = !source.fontTable("glyf").isEmpty() && !source.fontTable("loca").isEmpty();
        fonts.push_back(std::move(f));
        fontByKey.insert(key, int(fonts.size() - 1));
        return int(fonts.size() - 1);
    }

    DesignFont& designFont(int index)
    {
        if (size_t(index) >= designFonts.size())
            designFonts.resize(std::max(size_t(index) + 1, doc.fonts.size()));
        DesignFont& df = designFonts[size_t(index)];
        if (df.resource < 0) {
            const TFontSpec& design = doc.fonts[size_t(index)];
            df.pixels = std::max(1, int(std::lround(design.size * kDeviceDpi / 72)));
            df.underline = design.underline;
            df.shapingFont = makeFont(design, design.size);
            df.shapingFont.setPixelSize(df.pixels);
            df.resource = resourceFor(QRawFont::fromFont(df.shapingFont));
            const FontResource& f = fonts[size_t(df.resource)];
            df.underlinePosition = float(f.raw.underlinePosition());
            df.underlineThickness = float(f.raw.lineThickness());
            df.glyphOf.assign(0x2100, 0);
        }
        return df;
    }

    // The glyph of a fast-path character in the design font's own font, 0 when it has none.
    quint32 glyphOf(DesignFont& df, char16_t c)
    {
        quint32& slot = df.glyphOf[c];
        if (slot == 0) {
            const QChar ch(c);
            quint32 g = 0;
            int n = 1;
            fonts[size_t(df.resource)].raw.glyphIndexesForChars(&ch, 1, &g, &n);
            slot = g + 1;
        }
        return slot - 1;
    }

    float kern(DesignFont& df, quint32 a, quint32 b)
    {
        const quint32 key = a << 16 | b;
        const auto found = df.kerning.find(key);
        if (found != df.kerning.end())
            return found->second;
        FontResource& f = fonts[size_t(df.resource)];
        const quint32 pair[2] = {a, b};
        QPointF adv[2];
        f.raw.advancesForGlyphIndexes(pair, adv, 2, QRawFont::UseDesignMetrics | QRawFont::KernedAdvances);
        const float k = float(adv[0].x()) - f.advance(a);
        df.kerning.emplace(key, k);
        return k;
    }

    void use(FontResource& f, quint32 glyph, QStringView text)
    {
        auto [it, added] = f.used.try_emplace(glyph);
        if (added || (it->second.isEmpty() && !text.isEmpty()))
            it->second = text.toString();
    }

    // --- content

    void endText()
    {
        if (inText) {
            content += "ET\n";
            inText = false;
        }
    }

    void setFill(QRgb c)
    {
        if (!fillSet || (fillColor & 0xffffff) != (c & 0xffffff)) {
            appendColor(content, c, "rg");
            fillColor = c;
            fillSet = true;
        }
    }

    // Runs `draw` with the color's opacity when it is not opaque. A transparent color is still drawn
    // (text in it can be found and copied), as the painter does.
    template <class Draw> void withAlpha(QRgb c, Draw draw)
    {
        const int a = qAlpha(c);
        if (a == 255) {
            draw();
            return;
        }
        endText();
        auto& name = alphaStates[a];
        if (name.isEmpty())
            name = "/GA" + QByteArray::number(a);
        // Inside q/Q the colors and font set here are forgotten afterwards: the tracked state says so.
        const bool fs = fillSet, ss = strokeSet;
        const QRgb fc = fillColor, sc = strokeColor;
        const int tf = textFont, ts = textSize;
        const double lw = lineWidth;
        content += "q " + name + " gs\n";
        draw();
        endText();
        content += "Q\n";
        fillSet = fs;
        strokeSet = ss;
        fillColor = fc;
        strokeColor = sc;
        textFont = tf;
        textSize = ts;
        lineWidth = lw;
    }

    // Page contents are in device pixels from the paper's top-left corner, y downwards; text starts
    // at positions in 64ths of a pixel.
    static double snapped(double px) { return std::round(px * 64) / 64; }

    void beginText(int resource, int size)
    {
        if (!inText) {
            content += "BT\n";
            inText = true;
        }
        if (textFont != resource || textSize != size) {
            content += fonts[size_t(resource)].resource;
            content += ' ';
            appendInt(content, size);
            content += " Tf\n";
            textFont = resource;
            textSize = size;
        }
    }

    void moveTo(double x, double y)
    {
        content += "1 0 0 -1 ";
        appendNum(content, x);
        content += ' ';
        appendNum(content, y);
        content += " Tm\n";
    }

    void text(int font, QRgb color, QPointF at, QStringView s) override
    {
        if (s.isEmpty() || font < 0 || size_t(font) >= doc.fonts.size())
            return;
        DesignFont& df = designFont(font);
        bool fast = fonts[size_t(df.resource)].trueType;
        for (QChar c : s)
            if (!fastPathChar(c.unicode()) || glyphOf(df, c.unicode()) == 0) {
                fast = false;
                break;
            }
        withAlpha(color, [&] {
            setFill(color);
            // Underlined as far as the glyphs go, as the painter does.
            const double advance = fast ? fastText(df, s, at) : shapedText(df, s, at);
            if (df.underline)
                underline(df, color, at, advance);
        });
    }

    // One string in one font: glyphs from the font's character map, kerning from its tables. Each
    // glyph advances by its kerned advance in 64ths of a device pixel (the advance as FreeType scales it,
    // 16.16 rounded and cut to 64ths; the kerning as the shaper scales it, rounded); where that differs
    // from its width in the table, the array says by how much. Returns the advance in device pixels.
    double fastText(DesignFont& df, QStringView s, QPointF at)
    {
        FontResource& f = fonts[size_t(df.resource)];
        beginText(df.resource, df.pixels);
        moveTo(snapped(at.x()), snapped(at.y()));
        content += "[<";
        const qint64 scale = ((qint64(df.pixels) * 64 << 16) + qint64(f.unitsPerEm) / 2) / qint64(f.unitsPerEm);
        const qint64 kernScale = (qint64(df.pixels) * 64 << 16) / qint64(f.unitsPerEm);
        const double toThousandths = 1000.0 / 64 / df.pixels; // 64ths of a pixel -> thousandths of the font size
        qint64 total = 0; // 64ths of a pixel
        quint32 g = glyphOf(df, s[0].unicode());
        for (qsizetype i = 0; i < s.size(); ++i) {
            const quint32 next = i + 1 < s.size() ? glyphOf(df, s[i + 1].unicode()) : 0;
            appendHex4(content, g);
            use(f, g, s.mid(i, 1));
            qint64 advance = ((qint64(f.advance(g)) * scale + 32) >> 6) >> 10;
            if (i + 1 < s.size()) {
                if (const qint64 k = qint64(std::lround(kern(df, g, next))))
                    advance += (k * kernScale + 32768) >> 16;
                const double adjust = f.width(g) - double(advance) * toThousandths;
                if (std::abs(adjust) >= 0.0005) {
                    content += '>';
                    appendNum(content, adjust);
                    content += '<';
                }
            }
            total += advance;
            g = next;
        }
        content += ">] TJ\n";
        return double(total) / 64;
    }

    // Any other text: Qt's shaping (fallback fonts, marks, scripts beyond Latin) at the device's pixel
    // size, each glyph where it puts it.
    double shapedText(DesignFont& df, QStringView s, QPointF at)
    {
        QString str = s.toString();
        str.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // Characters that are never drawn and never change their neighbours' shapes stay out: the
        // painter draws nothing for them either.
        str.removeIf([](QChar c) { return c == QChar(0xad) || c == QChar(0x200b) || c == QChar(0x2060) || c == QChar(0xfeff); });
        QTextLayout layout(str, df.shapingFont);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid())
            return 0;
        const double x0 = snapped(at.x()), y0 = snapped(at.y());
        const double baseline = line.ascent();
        // The glyphs go out in the string's order, a stretch of one font at a time, as the painter
        // sends them (readers build words from that order).
        QList<QGlyphRun> runs;
        for (qsizetype from = 0; from < str.size();) {
            const QList<QGlyphRun> first = layout.glyphRuns(int(from), 1);
            qsizetype to = from + 1;
            while (to < str.size()) {
                const QList<QGlyphRun> next = layout.glyphRuns(int(to), 1);
                if (next.size() != 1 || first.size() != 1 || !(next[0].rawFont() == first[0].rawFont()))
                    break;
                ++to;
            }
            runs += layout.glyphRuns(int(from), int(to - from));
            from = to;
        }
        for (const QGlyphRun& run : runs) {
            const int r = resourceFor(run.rawFont());
            FontResource& f = fonts[size_t(r)];
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            // The text each glyph stands for: the string's own characters first, then the font's map.
            QHash<quint32, QString> textOf;
            for (qsizetype i = 0; i < str.size(); ++i) {
                const bool pair = str[i].isHighSurrogate() && i + 1 < str.size();
                const QString cp = str.mid(i, pair ? 2 : 1);
                const QList<quint32> g = run.rawFont().glyphIndexesForString(cp);
                if (g.size() == 1 && g[0] != 0 && !textOf.contains(g[0]))
                    textOf.insert(g[0], cp);
                if (pair)
                    ++i;
            }
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
                const quint32 g = glyphs[i];
                const double gx = x0 + positions[i].x(), gy = y0 + positions[i].y() - baseline;
                if (f.glyphOfCode.size() > 0xfffe && !f.codeOfGlyph.contains(g))
                    continue; // a made font holds at most 65,535 glyphs
                beginText(r, df.pixels);
                moveTo(gx, gy);
                content += '<';
                const quint32 code = f.code(g);
                appendHex4(content, code);
                content += "> Tj\n";
                QString text = textOf.value(g);
                if (text.isEmpty())
                    if (const char16_t c = f.characterFor(g))
                        text = QString(QChar(c));
                use(f, code, text);
            }
        }
        return line.naturalTextWidth();
    }

    void underline(const DesignFont& df, QRgb color, QPointF at, double width)
    {
        endText();
        const double k = df.pixels / fonts[size_t(df.resource)].unitsPerEm;
        const double thickness = std::max(df.underlineThickness * k, 1.0);
        setFill(color);
        rect(QRectF(at.x(), at.y() + df.underlinePosition * k - thickness / 2, width, thickness));
        content += "re f\n";
    }

    void rect(const QRectF& r)
    {
        appendNum(content, r.x());
        content += ' ';
        appendNum(content, r.y());
        content += ' ';
        appendNum(content, r.width());
        content += ' ';
        appendNum(content, r.height());
        content += ' ';
    }

    void line(QRgb color, double penWidth, QPointF from, QPointF to) override
    {
        withAlpha(color, [&] {
            endText();
            if (penWidth != lineWidth) {
                appendNum(content, penWidth);
                content += " w\n";
                lineWidth = penWidth;
            }
            if (!strokeSet || (strokeColor & 0xffffff) != (color & 0xffffff)) {
                appendColor(content, color, "RG");
                strokeColor = color;
                strokeSet = true;
            }
            appendNum(content, from.x());
            content += ' ';
            appendNum(content, from.y());
            content += " m ";
            appendNum(content, to.x());
            content += ' ';
            appendNum(content, to.y());
            content += " l S\n";
        });
    }

    void fill(QRgb color, const QRectF& r) override
    {
        withAlpha(color, [&] {
            endText();
            setFill(color);
            rect(r);
            content += "re f\n";
        });
    }

    void image(const QImage& img, const QRectF& r) override
    {
        if (img.isNull())
            return;
        const QByteArray& name = imageResource(img);
        endText();
        // The picture's unit square, upright on the page whose y runs downwards.
        content += "q ";
        appendNum(content, r.width());
        content += " 0 0 ";
        appendNum(content, -r.height());
        content += ' ';
        appendNum(content, r.x());
        content += ' ';
        appendNum(content, r.bottom());
        content += " cm " + name + " Do Q\n";
    }

    const QByteArray& imageResource(const QImage& source)
    {
        auto& slot = images[source.cacheKey()];
        if (!slot.second.isEmpty())
            return slot.second;
        const bool alpha = source.hasAlphaChannel();
        const QImage img = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        const int w = img.width(), h = img.height();
        QByteArray rgb, mask;
        rgb.reserve(qsizetype(w) * h * 3);
        bool translucent = false;
        if (alpha)
            mask.reserve(qsizetype(w) * h);
        for (int yy = 0; yy < h; ++yy) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(yy));
            for (int xx = 0; xx < w; ++xx) {
                const QRgb p = row[xx];
                rgb += char(qRed(p));
                rgb += char(qGreen(p));
                rgb += char(qBlue(p));
                if (alpha) {
                    mask += char(qAlpha(p));
                    translucent |= qAlpha(p) != 255;
                }
            }
        }
        QByteArray dict = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h)
            + " /BitsPerComponent 8 /Interpolate true";
        if (alpha && translucent) {
            const int smask = reserve();
            writeStream(smask, dict + " /ColorSpace /DeviceGray", mask.constData(), mask.size());
            dict += " /SMask " + QByteArray::number(smask) + " 0 R";
        }
        const int id = reserve();
        writeStream(id, dict + " /ColorSpace /DeviceRGB", rgb.constData(), rgb.size());
        slot = {id, "/Im" + QByteArray::number(qsizetype(images.size() - 1))};
        return slot.second;
    }

    void endPage() override { endText(); }

    void resetPageState()
    {
        inText = false;
        textFont = -1;
        textSize = -1;
        fillSet = strokeSet = false;
        lineWidth = -1;
        content.resize(0);
        // Device pixels to points, y downwards from the paper's top.
        appendNum(content, 72 / kDeviceDpi);
        content += " 0 0 ";
        appendNum(content, -72 / kDeviceDpi);
        content += " 0 ";
        appendNum(content, pageSize.height());
        content += " cm\n";
    }

    void writePage()
    {
        endText();
        const int contents = reserve(), page = reserve();
        writeStream(contents, QByteArray(), content.constData(), content.size(), kContentCompression);
        QByteArray b = "<< /Type /Page /Parent ";
        appendInt(b, pagesRoot);
        b += " 0 R /MediaBox [0 0 ";
        appendNum(b, pageSize.width());
        b += ' ';
        appendNum(b, pageSize.height());
        b += "] /Resources ";
        appendInt(b, resources);
        b += " 0 R /Contents ";
        appendInt(b, contents);
        b += " 0 R >>";
        writeObject(page, b);
        pages.push_back(page);
    }

    // --- the end of the document

    void writeFont(FontResource& f)
    {
        std::vector<quint32> glyphs; // the codes used: glyph ids, or a made font's own numbers
        glyphs.reserve(f.used.size());
        for (const auto& [g, text] : f.used)
            glyphs.push_back(g);
        QByteArray file;
        if (f.trueType) {
            file = subsetTrueType([&f](const char* tag) { return f.raw.fontTable(tag); }, glyphs);
        } else {
            std::vector<OutlineGlyph> outlines(f.glyphOfCode.size());
            for (size_t code = 1; code < outlines.size(); ++code) {
                outlines[code].path = f.raw.pathForGlyph(f.glyphOfCode[code]);
                outlines[code].advance = f.advance(f.glyphOfCode[code]);
            }
            file = trueTypeFromOutlines(outlines, int(f.unitsPerEm), qRound(f.raw.ascent()), -qRound(f.raw.descent()));
        }

        // The subset's tag: six capitals that change with the glyphs it keeps.
        QCryptographicHash hash(QCryptographicHash::Md5);
        for (quint32 g : glyphs)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(&g), sizeof g));
        const QByteArray digest = hash.result();
        QByteArray base;
        for (int i = 0; i < 6; ++i)
            base += char('A' + uchar(digest[i]) % 26);
        QString ps = postScriptName(f.raw.fontTable("name"));
        if (ps.isEmpty())
            ps = f.raw.familyName() + QLatin1Char('-') + f.raw.styleName();
        base += '+' + nameOf(ps);

        const double k = 1000.0 / f.unitsPerEm;
        const QByteArray head = f.raw.fontTable("head"), hhea = f.raw.fontTable("hhea"), os2 = f.raw.fontTable("OS/2"), post = f.raw.fontTable("post");
        // Fonts without the tables (Type 1) take the font's own measures.
        const int ascent = hhea.size() >= 8 ? sbe16(hhea, 4) : qRound(f.raw.ascent());
        const int descent = hhea.size() >= 8 ? sbe16(hhea, 6) : -qRound(f.raw.descent());
        const int capHeight = be16(os2, 0) >= 2 && os2.size() >= 90 ? sbe16(os2, 88) : ascent;
        const double italicAngle = post.size() >= 8 ? qint32(be16(post, 4) << 16 | be16(post, 6)) / 65536.0 : 0;

        const int cidFont = reserve(), descriptor = reserve(), toUnicode = reserve();
        const int fontFile = file.isEmpty() ? 0 : reserve();
        QByteArray b = "<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding /Identity-H /DescendantFonts [";
        appendInt(b, cidFont);
        b += " 0 R] /ToUnicode ";
        appendInt(b, toUnicode);
        b += " 0 R >>";
        writeObject(f.object, b);

        b = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + base
            + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /FontDescriptor ";
        appendInt(b, descriptor);
        b += " 0 R /W [";
        // Runs of consecutive glyphs share one array.
        for (size_t i = 0; i < glyphs.size();) {
            size_t j = i + 1;
            while (j < glyphs.size() && glyphs[j] == glyphs[j - 1] + 1)
                ++j;
            appendInt(b, glyphs[i]);
            b += " [";
            for (size_t m = i; m < j; ++m) {
                if (m > i)
                    b += ' ';
                appendNum(b, f.width(f.glyph(glyphs[m])));
            }
            b += "]\n";
            i = j;
        }
        b += "] >>";
        writeObject(cidFont, b);

        b = "<< /Type /FontDescriptor /FontName /" + base + " /Flags " + QByteArray::number(32 + (italicAngle != 0 ? 64 : 0)) + " /FontBBox [";
        const bool box = head.size() >= 54;
        appendNum(b, (box ? sbe16(head, 36) : 0) * k);
        b += ' ';
        appendNum(b, (box ? sbe16(head, 38) : descent) * k);
        b += ' ';
        appendNum(b, (box ? sbe16(head, 40) : f.unitsPerEm) * k);
        b += ' ';
        appendNum(b, (box ? sbe16(head, 42) : ascent) * k);
        b += "] /ItalicAngle ";
        appendNum(b, italicAngle);
        b += " /Ascent ";
        appendNum(b, ascent * k);
        b += " /Descent ";
        appendNum(b, descent * k);
        b += " /CapHeight ";
        appendNum(b, capHeight * k);
        b += " /StemV 80";
        if (fontFile) {
            b += " /FontFile2 ";
            appendInt(b, fontFile);
            b += " 0 R";
        }
        b += " >>";
        writeObject(descriptor, b);

        QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                          "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                          "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<quint32, QString>> mapped;
        for (const auto& [g, text] : f.used)
            if (!text.isEmpty())
                mapped.emplace_back(g, text);
        for (size_t i = 0; i < mapped.size(); i += 100) {
            const size_t n = std::min<size_t>(100, mapped.size() - i);
            appendInt(cmap, qint64(n));
            cmap += " beginbfchar\n";
            for (size_t m = i; m < i + n; ++m) {
                cmap += '<';
                appendHex4(cmap, mapped[m].first);
                cmap += "> <";
                for (QChar c : mapped[m].second)
                    appendHex4(cmap, c.unicode());
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        writeStream(toUnicode, QByteArray(), cmap.constData(), cmap.size());
        if (fontFile)
            writeStream(fontFile, "/Length1 " + QByteArray::number(file.size()), file.constData(), file.size());
    }

    void finish()
    {
        if (pages.empty()) {
            resetPageState();
            writePage();
        }
        // A font whose glyphs were all drawn as shapes is not written (its object stays null).
        for (FontResource& f : fonts)
            if (f.used.empty())
                writeObject(f.object, "null");
            else
                writeFont(f);

        QByteArray b = "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<";
        for (const FontResource& f : fonts)
            if (!f.used.empty())
                b += ' ' + f.resource + ' ' + QByteArray::number(f.object) + " 0 R";
        b += " >> /XObject <<";
        for (const auto& [key, image] : images)
            b += ' ' + image.second + ' ' + QByteArray::number(image.first) + " 0 R";
        b += " >> /ExtGState <<";
        for (const auto& [alpha, name] : alphaStates) {
            b += ' ' + name + " << /ca ";
            appendNum(b, alpha / 255.0);
            b += " /CA ";
            appendNum(b, alpha / 255.0);
            b += " >>";
        }
        b += " >> >>";
        writeObject(resources, b);

        b = "<< /Type /Pages /Count " + QByteArray::number(qsizetype(pages.size())) + " /Kids [";
        for (size_t i = 0; i < pages.size(); ++i) {
            b += i % 10 == 0 ? '\n' : ' ';
            appendInt(b, pages[i]);
            b += " 0 R";
        }
        b += "] >>";
        writeObject(pagesRoot, b);
        writeObject(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pagesRoot) + " 0 R >>");

        const QDateTime now = QDateTime::currentDateTime();
        const int offset = now.offsetFromUtc() / 60;
        QByteArray date = "D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        date += offset < 0 ? '-' : '+';
        date += QStringLiteral("%1'%2'").arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0')).arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0')).toLatin1();
        writeObject(info,
            "<< /Title " + textString(title) + " /Creator " + textString(QStringLiteral("report")) + " /Producer " + textString(QStringLiteral("report"))
                + " /CreationDate (" + date + ") >>");

        const qint64 xref = position();
        QByteArray x = "xref\n0 " + QByteArray::number(qsizetype(offsets.size())) + "\n0000000000 65535 f \n";
        for (size_t i = 1; i < offsets.size(); ++i)
            x += QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n";
        const QByteArray id = QCryptographicHash::hash(title.toUtf8() + date + QByteArray::number(xref), QCryptographicHash::Md5).toHex();
        x += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size())) + " /Root " + QByteArray::number(catalog) + " 0 R /Info "
            + QByteArray::number(info) + " 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        put(x);
        flush();
    }
};

PdfWriter::PdfWriter(QIODevice& out, const TppDocument& doc, QSizeF pageSize, const QString& title)
    : d(std::make_unique<Private>(out, doc, pageSize, title))
{
    d->buffer.reserve(1 << 19);
    d->content.reserve(1 << 16);
    d->put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    d->catalog = d->reserve();
    d->pagesRoot = d->reserve();
    d->info = d->reserve();
    d->resources = d->reserve();
}

PdfWriter::~PdfWriter() = default;

void PdfWriter::addPage(const TppPage& page)
{
    d->resetPageState();
    TppPageRenderer(*d, kPxPerMm).paint(page);
    d->writePage();
}

void PdfWriter::finish() { d->finish(); }

} // namespace report::detail
