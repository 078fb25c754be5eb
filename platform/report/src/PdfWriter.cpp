#include "PdfWriter.h"

#include "FontSubset.h"
#include "ReferenceDevice.h"
#include "sysutils/LongWork.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <hb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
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
constexpr double kDeviceDpi = kReferenceDpi;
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

// A text string as short as it can be: a literal string where PDFDocEncoding has every character as
// Latin-1 does (printable ASCII, and 0xA1-0xFF but the soft hyphen), else UTF-16.
QByteArray shortTextString(const QString& s)
{
    QByteArray out = "(";
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '(' || u == ')' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else if (u >= 0xa1 && u <= 0xff && u != 0xad) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", unsigned(u));
            out += octal;
        } else {
            return textString(s);
        }
    }
    return out + ')';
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

// Whether a font's own tables say its face is italic (OS/2 fsSelection, else head macStyle), as
// FreeType decides before Qt slants a face that is not.
bool faceIsItalic(const QRawFont& raw)
{
    const QByteArray os2 = raw.fontTable("OS/2");
    if (os2.size() >= 64 && be16(os2, 0) != 0xffff)
        return (be16(os2, 62) & 1) != 0;
    const QByteArray head = raw.fontTable("head");
    return head.size() >= 46 && (be16(head, 44) & 2) != 0;
}

// HarfBuzz's view of a font whose tables Qt gives, for the clusters of shaped text.
hb_font_t* harfBuzzFont(const QRawFont& raw)
{
    hb_face_t* face = harfBuzzFace([raw](const char* tag) { return raw.fontTable(tag); });
    hb_font_t* font = hb_font_create(face);
    hb_face_destroy(face);
    return font;
}

// A font as the document embeds it. Text is written in two-byte codes numbered as they are first
// used; a code stands for one glyph and the text it prints, so that a glyph two characters share (a
// space and a no-break space) gets a code for each and a reader copies each as printed.
struct FontResource {
    QRawFont raw; // at a pixel size of its units per em: advances come in font units
    double unitsPerEm = 1000;
    bool italicFace = false;
    bool trueTypeOutlines = false; // the writer's own Latin shaping is checked on these only
    int object = 0; // the Type0 font
    QByteArray resource; // /F0, /F1, ...
    std::vector<float> advances; // by glyph, font units; NaN until asked
    std::vector<quint32> glyphOfCode{0}; // code -> glyph; code 0 is never used
    std::vector<QString> textOfCode{QString()}; // code -> the text it stands for (may be empty)
    std::vector<float> widthOfCode{NAN}; // code -> its width in thousandths of an em; NaN: its glyph's
    QHash<QString, quint32> codeOfKey; // glyph and text -> code
    std::vector<quint32> codeOfChar; // the writer's own Latin shaping: by UTF-16 unit, code + 1
    std::unordered_map<quint32, char16_t> characterOf; // glyph -> a character the font maps to it
    hb_font_t* harfBuzz = nullptr;

    FontResource() = default;
    FontResource(FontResource&& o) noexcept { *this = std::move(o); }
    FontResource& operator=(FontResource&& o) noexcept
    {
        raw = std::move(o.raw);
        unitsPerEm = o.unitsPerEm;
        italicFace = o.italicFace;
        trueTypeOutlines = o.trueTypeOutlines;
        object = o.object;
        resource = std::move(o.resource);
        advances = std::move(o.advances);
        glyphOfCode = std::move(o.glyphOfCode);
        textOfCode = std::move(o.textOfCode);
        widthOfCode = std::move(o.widthOfCode);
        codeOfKey = std::move(o.codeOfKey);
        codeOfChar = std::move(o.codeOfChar);
        characterOf = std::move(o.characterOf);
        std::swap(harfBuzz, o.harfBuzz);
        return *this;
    }
    ~FontResource() { hb_font_destroy(harfBuzz); }

    bool used() const { return glyphOfCode.size() > 1; }

    // The code of `glyph` printing `text`, `width` wide where that is not the glyph's own width; 0 once
    // the font has used every two-byte code.
    quint32 code(quint32 glyph, QStringView text, float width = NAN)
    {
        QString key;
        key.reserve(text.size() + 4);
        key += QChar(char16_t(glyph >> 16));
        key += QChar(char16_t(glyph));
        const quint32 bits = std::isnan(width) ? 0xffffffffu : std::bit_cast<quint32>(width);
        key += QChar(char16_t(bits >> 16));
        key += QChar(char16_t(bits));
        key += text;
        const auto found = codeOfKey.constFind(key);
        if (found != codeOfKey.constEnd())
            return *found;
        if (glyphOfCode.size() > 0xffff)
            return 0;
        const auto c = quint32(glyphOfCode.size());
        glyphOfCode.push_back(glyph);
        textOfCode.push_back(text.toString());
        widthOfCode.push_back(width);
        codeOfKey.insert(key, c);
        return c;
    }

    // The code of a character the writer shapes itself (one glyph, the character itself).
    quint32 charCode(char16_t c, quint32 glyph)
    {
        if (codeOfChar.empty())
            codeOfChar.assign(0x2100, 0);
        quint32& slot = codeOfChar[c];
        if (slot == 0)
            slot = code(glyph, QStringView(&c, 1)) + 1;
        return slot - 1;
    }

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

    // The width table's entry for a code: its own width, or its glyph's.
    double codeWidth(quint32 code) { return std::isnan(widthOfCode[code]) ? width(glyphOfCode[code]) : double(widthOfCode[code]); }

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
    bool italic = false; // the design asks for italics
    QFont shapingFont;
    std::vector<quint32> glyphOf; // by UTF-16 unit below 0x2100: glyph + 1, 0 not looked up yet
    std::unordered_map<quint32, float> kerning; // first glyph << 16 | second glyph -> font units
    float underlinePosition = 0, underlineThickness = 0; // font units
};

// The characters of `text` (a surrogate pair is one) shared out in order over `count` glyphs: glyph j
// takes characters [j * m / count, (j + 1) * m / count), the last one the rest. With more glyphs than
// characters, some glyphs take none.
std::vector<QString> sharedOut(QStringView text, size_t count)
{
    std::vector<QStringView> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        points.push_back(text.mid(i, n));
        i += n - 1;
    }
    std::vector<QString> out(count);
    const size_t m = points.size();
    for (size_t j = 0; j < count; ++j)
        for (size_t q = j * m / count, end = j + 1 == count ? m : (j + 1) * m / count; q < end; ++q)
            out[j] += points[q];
    return out;
}

// Invisible characters that join or order their neighbours (joiners, direction marks).
bool formatOnly(QStringView cluster)
{
    for (QChar c : cluster)
        if (c.category() != QChar::Other_Format)
            return false;
    return true;
}

// Characters that print nothing and take no glyph of their own in a PDF: line breaks and tabs inside
// a value (the painter lays them out on the one line, as space or as nothing), other controls.
bool unprinted(QStringView cluster)
{
    for (QChar c : cluster)
        if (c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            return false;
    return true;
}

} // namespace

struct PdfWriter::Private : TppCanvas {
    QIODevice& out;
    const TppDocument& doc;
    QSizeF pageSize;
    QString title;
    QDateTime created; // invalid: SOURCE_DATE_EPOCH's, else the moment of writing

    QByteArray buffer; // bytes not yet handed to the device
    qint64 written = 0; // bytes handed to the device
    bool failed = false;
    std::vector<qint64> offsets{0}; // by object number; 0 unused
    std::vector<std::pair<int, int>> packedIn; // by object number: the object stream holding it (0: none), its index there
    int catalog = 0, pagesRoot = 0, info = 0, resources = 0;
    std::vector<int> pages;
    std::map<int, int> pageObjectOf; // a laid-out page's number -> its page object (bookmarks)

    std::vector<FontResource> fonts;
    std::vector<DesignFont> designFonts;
    QHash<QString, int> fontByKey; // family, style, weight -> index into fonts
    QHash<QByteArray, int> fontByFace; // the face's own identity -> index into fonts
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

    Private(QIODevice& o, const TppDocument& d, QSizeF size, const QString& t, const QDateTime& c) : out(o), doc(d), pageSize(size), title(t), created(c) { }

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

    // Small objects written together, deflated, in one object stream.
    void writePacked(const std::vector<std::pair<int, QByteArray>>& objects)
    {
        if (objects.empty())
            return;
        const int stream = reserve();
        QByteArray head, body;
        for (size_t i = 0; i < objects.size(); ++i) {
            const auto [object, text] = objects[i];
            appendInt(head, object);
            head += ' ';
            appendInt(head, body.size());
            head += ' ';
            body += text;
            body += '\n';
            if (packedIn.size() <= size_t(object))
                packedIn.resize(size_t(object) + 1, {0, 0});
            packedIn[size_t(object)] = {stream, int(i)};
        }
        const QByteArray data = head + body;
        writeStream(stream, "/Type /ObjStm /N " + QByteArray::number(qsizetype(objects.size())) + " /First " + QByteArray::number(head.size()),
            data.constData(), data.size());
    }

    // --- fonts

    // The font resource of a face Qt chose. One face is embedded once, whatever style was asked for
    // (a fallback face that Qt slants for italics is the same program as the upright one).
    int resourceFor(const QRawFont& source)
    {
        const QString key = source.familyName() + QLatin1Char('\n') + source.styleName() + QLatin1Char('\n') + QString::number(source.weight())
            + QLatin1Char('\n') + QString::number(int(source.style()));
        const auto found = fontByKey.constFind(key);
        if (found != fontByKey.constEnd())
            return *found;
        QByteArray face = source.fontTable("head") + source.fontTable("name");
        if (face.isEmpty())
            face = key.toUtf8();
        const auto same = fontByFace.constFind(face);
        if (same != fontByFace.constEnd()) {
            fontByKey.insert(key, *same);
            return *same;
        }
        FontResource f;
        f.raw = source;
        f.unitsPerEm = source.unitsPerEm() > 0 ? source.unitsPerEm() : 1000;
        f.raw.setPixelSize(f.unitsPerEm);
        f.italicFace = faceIsItalic(source);
        f.trueTypeOutlines = !source.fontTable("glyf").isEmpty() && !source.fontTable("loca").isEmpty();
        f.object = reserve();
        f.resource = "/F" + QByteArray::number(qsizetype(fonts.size()));
        fonts.push_back(std::move(f));
        fontByKey.insert(key, int(fonts.size() - 1));
        fontByFace.insert(face, int(fonts.size() - 1));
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
            df.italic = design.italic;
            df.shapingFont = makeFont(design, design.size);
            df.shapingFont.setPixelSize(df.pixels);
            QRawFont raw = QRawFont::fromFont(df.shapingFont);
            if (!raw.isValid() || raw.pixelSize() <= 0) // no face at all for the design's family: the default one
                raw = QRawFont::fromFont(QFont());
            df.resource = resourceFor(raw);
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
    template <class Draw>
    void withAlpha(QRgb c, Draw draw)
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

    // Text space at (x, y), y downwards; `slanted` leans the glyphs as Qt slants a face that has no
    // italics of its own.
    void moveTo(double x, double y, bool slanted = false)
    {
        content += slanted ? "1 0 0.3 -1 " : "1 0 0 -1 ";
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
        bool fast = fonts[size_t(df.resource)].trueTypeOutlines;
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
        moveTo(snapped(at.x()), snapped(at.y()), df.italic && !f.italicFace);
        content += "[<";
        const qint64 scale = ((qint64(df.pixels) * 64 << 16) + qint64(f.unitsPerEm) / 2) / qint64(f.unitsPerEm);
        const qint64 kernScale = (qint64(df.pixels) * 64 << 16) / qint64(f.unitsPerEm);
        const double toThousandths = 1000.0 / 64 / df.pixels; // 64ths of a pixel -> thousandths of the font size
        qint64 total = 0; // 64ths of a pixel
        quint32 g = glyphOf(df, s[0].unicode());
        for (qsizetype i = 0; i < s.size(); ++i) {
            const quint32 next = i + 1 < s.size() ? glyphOf(df, s[i + 1].unicode()) : 0;
            appendHex4(content, f.charCode(s[i].unicode(), g));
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

    // Any other text: Qt's shaping (fallback fonts, marks, scripts beyond Latin, tabs) at the device's
    // pixel size, each glyph where it puts it.
    double shapedText(DesignFont& df, QStringView s, QPointF at)
    {
        QString str = s.toString();
        // The painter lays a line separator out as it lays out a line feed: on the same line, as nothing.
        str.replace(QChar::LineSeparator, QLatin1Char('\n'));
        // Characters that are never drawn and never change their neighbours' shapes stay out: the
        // painter draws nothing for them either.
        str.removeIf([](QChar c) { return c == QChar(0xad) || c == QChar(0x200b) || c == QChar(0x2060) || c == QChar(0xfeff); });
        QTextLayout layout(str, df.shapingFont);
        layout.setCacheEnabled(false);
        QTextOption option;
        option.setTabStopDistance(kTabStopMm * kPxPerMm);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid())
            return 0;
        const double x0 = snapped(at.x()), y0 = snapped(at.y()) - line.ascent();
        // The glyphs go out in the string's order, a stretch of one font at a time, as the painter
        // sends them (readers build words from that order).
        for (qsizetype from = 0; from < str.size();) {
            const QList<QGlyphRun> first = layout.glyphRuns(int(from), 1);
            qsizetype to = from + 1;
            while (to < str.size()) {
                const QList<QGlyphRun> next = layout.glyphRuns(int(to), 1);
                if (next.size() != 1 || first.size() != 1 || !(next[0].rawFont() == first[0].rawFont()))
                    break;
                ++to;
            }
            const QStringView part = QStringView(str).mid(from, to - from);
            if (first.isEmpty() && unprinted(part)) {
                // A line break or tab inside the value has no glyph: a blank where it is, so that readers
                // copy the words apart.
                blank(df, x0 + line.cursorToX(int(from)), y0 + line.ascent());
            }
            const QList<QGlyphRun> runs = layout.glyphRuns(int(from), int(to - from));
            for (qsizetype i = 0; i < runs.size(); ++i)
                placeRun(df, runs[i], part, x0, y0, to < str.size() || i + 1 < runs.size());
            from = to;
        }
        return line.naturalTextWidth();
    }

    // An invisible space that copies as one. It keeps the face's own width: readers that judge word
    // gaps by the width of a font's space (pypdf) would see a gap between every two letters if it had
    // none.
    void blank(DesignFont& df, double x, double y)
    {
        const quint32 space = glyphOf(df, u' ');
        const quint32 code = space ? fonts[size_t(df.resource)].code(space, u" ") : 0;
        if (code == 0)
            return;
        beginText(df.resource, df.pixels);
        moveTo(x, y);
        content += '<';
        appendHex4(content, code);
        content += "> Tj\n";
    }

    // `more`: other glyphs of the same text follow, in another font.
    void placeRun(DesignFont& df, const QGlyphRun& run, QStringView part, double x0, double y0, bool more)
    {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QRawFont raw = run.rawFont();
        // No installed face has these characters: the design font's .notdef box stands for each glyph
        // (the painter draws a box too), and copies as the character it stands for. Qt's stand-in for
        // such a face draws boxes of its own and has no family nor size: asking it for its family
        // crashes.
        const bool missing = !raw.isValid() || raw.pixelSize() <= 0;
        const int r = missing ? df.resource : resourceFor(raw);
        FontResource& f = fonts[size_t(r)];
        const bool slanted = df.italic && !f.italicFace;
        const std::vector<QString> texts = clusterTexts(f, missing, glyphs, part);
        // A box reaches as far as the next glyph (a mark's box sits on its base's), so that a reader
        // sees the characters side by side; the last one is as wide as Qt's box.
        const QList<QPointF> boxes = missing ? raw.advancesForGlyphIndexes(glyphs) : QList<QPointF>();
        const auto reach = [&](qsizetype i) {
            const double px = i + 1 < positions.size() ? positions[i + 1].x() - positions[i].x() : i < boxes.size() ? boxes[i].x() : 0;
            return float(std::round(std::max(px, 0.0) * 1000 / df.pixels));
        };
        // Where another font goes on with the word, the word's glyphs here are each placed on their own:
        // readers that take a move longer than a few spaces for a gap between words (pypdf) measure it
        // from the glyph placed before.
        qsizetype word = more ? glyphs.size() : std::numeric_limits<qsizetype>::max();
        while (more && word > 0 && !texts[size_t(word - 1)].endsWith(u' '))
            --word;
        std::vector<Placed> placed;
        placed.reserve(size_t(glyphs.size()));
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QString& text = texts[size_t(i)];
            quint32 code = 0;
            if (!text.isEmpty() && unprinted(text)) {
                showGlyphs(r, df.pixels, slanted, placed);
                placed.clear();
                blank(df, x0 + positions[i].x(), y0 + positions[i].y());
                continue;
            } else if (missing) {
                code = f.code(0, text, reach(i));
            } else if (!text.isEmpty() && formatOnly(text)) {
                code = f.code(glyphs[i], text, 0); // a joiner draws nothing and takes no room
            } else {
                code = f.code(glyphs[i], text);
            }
            if (code == 0)
                continue; // every code of the font is taken
            placed.push_back({code, x0 + positions[i].x(), y0 + positions[i].y(), i >= word});
        }
        showGlyphs(r, df.pixels, slanted, placed);
    }

    // A glyph as a run places it: its code and where its origin goes, in device pixels.
    struct Placed {
        quint32 code;
        double x, y;
        bool alone = false; // placed by itself, not after the glyph before
    };

    // Glyphs of one font, one TJ array for each stretch on one baseline: each glyph starts where the
    // one before it ends, or the array moves it there (thousandths of the font size). A move is
    // reckoned from where a reader puts the glyph before, as written, so that the moves' rounding does
    // not add up along the run. A glyph whose width is its own (a box, a joiner) ends the array where a
    // CFF font cannot give it that width: glyphs sharing an outline share a width there.
    void showGlyphs(int resource, int pixels, bool slanted, const std::vector<Placed>& glyphs)
    {
        if (glyphs.empty())
            return;
        FontResource& f = fonts[size_t(resource)];
        beginText(resource, pixels);
        const double toThousandths = 1000.0 / pixels;
        bool open = false;
        double penX = 0, penY = 0; // where the reader's pen is, device pixels
        for (const Placed& g : glyphs) {
            if (open && (g.y != penY || g.alone)) {
                content += ">] TJ\n";
                open = false;
            }
            if (!open) {
                moveTo(g.x, g.y, slanted);
                content += "[<";
                penX = std::llround(g.x * 1000) / 1000.0;
                penY = g.y;
                open = true;
            } else {
                const double adjust = std::llround((penX - g.x) * toThousandths * 1000) / 1000.0;
                if (adjust != 0) {
                    content += '>';
                    appendNum(content, adjust);
                    content += '<';
                    penX -= adjust / toThousandths;
                }
            }
            appendHex4(content, g.code);
            penX += f.codeWidth(g.code) / toThousandths;
            if (!std::isnan(f.widthOfCode[g.code]) && !f.trueTypeOutlines) {
                content += ">] TJ\n";
                open = false;
            }
        }
        if (open)
            content += ">] TJ\n";
    }

    // The text each glyph of a run stands for: its cluster's characters shared out over the cluster's
    // glyphs (a conjunct, an emoji sequence, a flag copy as the characters they print). The clusters come
    // from HarfBuzz shaping the same characters with the same face; where its glyphs are not Qt's, each
    // glyph takes a character of the string, or of the font's map, that gives it.
    std::vector<QString> clusterTexts(FontResource& f, bool missing, const QList<quint32>& glyphs, QStringView part)
    {
        std::vector<QString> out(size_t(glyphs.size()));
        if (out.empty())
            return out;
        if (missing) {
            // One box a character as a rule; Qt may draw more or fewer (a vowel in two parts).
            const std::vector<QString> shares = sharedOut(part, out.size());
            for (size_t j = 0; j < out.size(); ++j)
                out[j] = shares[j];
            return out;
        }
        if (!f.harfBuzz)
            f.harfBuzz = harfBuzzFont(f.raw);
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(part.utf16()), int(part.size()), 0, int(part.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(f.harfBuzz, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const size_t n = out.size();
        const auto matches = [&](bool reversed) {
            for (size_t i = 0; i < n; ++i)
                if (info[reversed ? n - 1 - i : i].codepoint != glyphs[qsizetype(i)])
                    return false;
            return true;
        };
        const bool forward = count == n && matches(false);
        const bool backward = !forward && count == n && matches(true);
        if (forward || backward) {
            std::vector<quint32> starts;
            for (size_t i = 0; i < n; ++i)
                starts.push_back(info[i].cluster);
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            // The characters of a cluster are shared out over its glyphs in the order they are written,
            // so that a reader that joins them in that order copies the cluster; a cluster of more glyphs
            // than characters leaves the last glyphs with none.
            std::vector<std::vector<size_t>> glyphsOf(starts.size());
            for (size_t i = 0; i < n; ++i) {
                const quint32 c = info[backward ? n - 1 - i : i].cluster;
                glyphsOf[size_t(std::lower_bound(starts.begin(), starts.end(), c) - starts.begin())].push_back(i);
            }
            for (size_t k = 0; k < starts.size(); ++k) {
                const qsizetype from = qsizetype(starts[k]), to = k + 1 < starts.size() ? qsizetype(starts[k + 1]) : part.size();
                const std::vector<size_t>& gs = glyphsOf[k];
                const std::vector<QString> shares = sharedOut(part.mid(from, to - from), gs.size());
                for (size_t j = 0; j < gs.size(); ++j)
                    out[gs[j]] = shares[j];
            }
        } else {
            QHash<quint32, QString> textOf;
            for (qsizetype i = 0; i < part.size(); ++i) {
                const bool pair = part[i].isHighSurrogate() && i + 1 < part.size();
                const QString cp = part.mid(i, pair ? 2 : 1).toString();
                const QList<quint32> g = f.raw.glyphIndexesForString(cp);
                if (g.size() == 1 && g[0] != 0 && !textOf.contains(g[0]))
                    textOf.insert(g[0], cp);
                if (pair)
                    ++i;
            }
            for (size_t i = 0; i < n; ++i) {
                out[i] = textOf.value(glyphs[qsizetype(i)]);
                if (out[i].isEmpty())
                    if (const char16_t c = f.characterFor(glyphs[qsizetype(i)]))
                        out[i] = QString(QChar(c));
            }
        }
        hb_buffer_destroy(buffer);
        return out;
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
        QByteArray dict
            = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h) + " /BitsPerComponent 8 /Interpolate true";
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

    // Entries of a CMap's `begin<kind>` sections, at most a hundred a section as CMaps want them.
    static void appendCMapEntries(QByteArray& cmap, const char* kind, const std::vector<std::pair<quint32, QByteArray>>& entries)
    {
        for (size_t i = 0; i < entries.size(); i += 100) {
            const size_t n = std::min<size_t>(100, entries.size() - i);
            appendInt(cmap, qint64(n));
            cmap += " begin";
            cmap += kind;
            cmap += '\n';
            for (size_t m = i; m < i + n; ++m) {
                cmap += '<';
                appendHex4(cmap, entries[m].first);
                cmap += "> ";
                cmap += entries[m].second;
                cmap += '\n';
            }
            cmap += "end";
            cmap += kind;
            cmap += '\n';
        }
    }

    void writeFont(FontResource& f)
    {
        const size_t codes = f.glyphOfCode.size();
        // The glyphs used, each once, ascending; HarfBuzz cuts the face down to them.
        std::vector<quint32> glyphs(f.glyphOfCode.begin() + 1, f.glyphOfCode.end());
        std::sort(glyphs.begin(), glyphs.end());
        glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
        FontSubset subset = subsetFont([&f](const char* tag) { return f.raw.fontTable(tag); }, glyphs);
        std::vector<quint32> embedded(codes, 0); // code -> the glyph's id in the embedded program
        if (subset.kind != FontSubset::None) {
            for (size_t code = 1; code < codes; ++code) {
                const auto at = std::lower_bound(glyphs.begin(), glyphs.end(), f.glyphOfCode[code]) - glyphs.begin();
                embedded[code] = subset.newGlyph[size_t(at)];
            }
        } else {
            // Outlines HarfBuzz cannot cut down (Type 1, CID-keyed CFF) go in as a TrueType font made
            // from them: glyph i draws code i.
            std::vector<OutlineGlyph> outlines(codes);
            for (size_t code = 1; code < codes; ++code) {
                outlines[code].path = f.raw.pathForGlyph(f.glyphOfCode[code]);
                outlines[code].advance = f.advance(f.glyphOfCode[code]);
                embedded[code] = quint32(code);
            }
            subset.file = trueTypeFromOutlines(outlines, int(f.unitsPerEm), qRound(f.raw.ascent()), -qRound(f.raw.descent()));
            if (!subset.file.isEmpty())
                subset.kind = FontSubset::TrueType;
        }
        const bool cff = subset.kind == FontSubset::Cff;
        const QByteArray& file = subset.file;

        // The subset's tag: six capitals that change with the program embedded.
        QString ps = postScriptName(f.raw.fontTable("name"));
        if (ps.isEmpty())
            ps = f.raw.familyName() + QLatin1Char('-') + f.raw.styleName();
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(ps.toUtf8());
        hash.addData(file);
        for (quint32 g : f.glyphOfCode)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(&g), sizeof g));
        const QByteArray digest = hash.result();
        QByteArray base;
        for (int i = 0; i < 6; ++i)
            base += char('A' + uchar(digest[i]) % 26);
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
        // A TrueType program's glyphs are found through a map from code to glyph; a CFF program's CID is
        // its glyph id, so an encoding CMap takes each code to it.
        const int codeMap = cff || !file.isEmpty() ? reserve() : 0;
        QByteArray b = "<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding ";
        if (cff) {
            appendInt(b, codeMap);
            b += " 0 R";
        } else {
            b += "/Identity-H";
        }
        b += " /DescendantFonts [";
        appendInt(b, cidFont);
        b += " 0 R] /ToUnicode ";
        appendInt(b, toUnicode);
        b += " 0 R >>";
        writeObject(f.object, b);

        b = "<< /Type /Font /Subtype /" + QByteArray(cff ? "CIDFontType0" : "CIDFontType2") + " /BaseFont /" + base
            + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
        appendInt(b, descriptor);
        b += " 0 R";
        if (!cff && codeMap) {
            b += " /CIDToGIDMap ";
            appendInt(b, codeMap);
            b += " 0 R";
        }
        b += " /W [";
        // CIDs and their widths; runs of consecutive CIDs share one array.
        std::map<quint32, double> widths;
        for (size_t code = 1; code < codes; ++code)
            widths.emplace(cff ? embedded[code] : quint32(code), f.codeWidth(quint32(code)));
        for (auto it = widths.begin(); it != widths.end();) {
            appendInt(b, it->first);
            b += " [";
            quint32 next = it->first;
            for (bool firstOne = true; it != widths.end() && it->first == next; ++it, ++next, firstOne = false) {
                if (!firstOne)
                    b += ' ';
                appendNum(b, it->second);
            }
            b += "]\n";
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
            b += cff ? " /FontFile3 " : " /FontFile2 ";
            appendInt(b, fontFile);
            b += " 0 R";
        }
        b += " >>";
        writeObject(descriptor, b);

        QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                          "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                          "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<quint32, QByteArray>> entries;
        for (size_t code = 1; code < codes; ++code) {
            // A glyph that stands for no text of its own (a cluster of more glyphs than characters)
            // maps to nothing, so that no reader makes up a character for it.
            QByteArray text = "<";
            for (QChar c : f.textOfCode[code])
                appendHex4(text, c.unicode());
            entries.emplace_back(quint32(code), text + '>');
        }
        appendCMapEntries(cmap, "bfchar", entries);
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        writeStream(toUnicode, QByteArray(), cmap.constData(), cmap.size());

        if (cff) {
            const QByteArray name = base.mid(7) + "-" + base.left(6) + "-Codes";
            QByteArray encoding = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n/CMapName /"
                + name + " def\n/CMapType 1 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
            entries.clear();
            for (size_t code = 1; code < codes; ++code)
                entries.emplace_back(quint32(code), QByteArray::number(embedded[code]));
            appendCMapEntries(encoding, "cidchar", entries);
            encoding += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
            writeStream(codeMap, "/Type /CMap /CMapName /" + name + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
                encoding.constData(), encoding.size());
        } else if (codeMap) {
            QByteArray map;
            map.reserve(qsizetype(codes) * 2);
            for (size_t code = 0; code < codes; ++code) {
                map += char(embedded[code] >> 8);
                map += char(embedded[code]);
            }
            writeStream(codeMap, QByteArray(), map.constData(), map.size());
        }
        if (fontFile)
            writeStream(fontFile, cff ? QByteArray("/Subtype /CIDFontType0C") : "/Length1 " + QByteArray::number(file.size()), file.constData(), file.size());
    }

    // The document's outline as the viewer shows it (pages, then the groups under the page where each
    // starts), closed; nodes of pages not in the file are left out. Returns the outline's root object,
    // 0 when there is none.
    int writeOutline()
    {
        struct Entry {
            int parent = -1, page = 0;
            const TppOutlineNode* node = nullptr;
            int first = -1, last = -1, prev = -1, next = -1, kids = 0; // indexes into entries
        };
        std::vector<Entry> entries(1); // the root
        std::vector<std::pair<int, int>> open; // level, entry: the current path from the root
        for (const TppOutlineNode& n : doc.outline) {
            const auto page = pageObjectOf.find(n.page);
            if (page == pageObjectOf.end())
                continue;
            while (!open.empty() && open.back().first >= n.level)
                open.pop_back();
            const int at = int(entries.size()), parent = open.empty() ? 0 : open.back().second;
            Entry e;
            e.parent = parent;
            e.page = page->second;
            e.node = &n;
            Entry& p = entries[size_t(parent)];
            e.prev = p.last;
            if (p.last >= 0)
                entries[size_t(p.last)].next = at;
            else
                p.first = at;
            p.last = at;
            ++p.kids;
            entries.push_back(e);
            open.emplace_back(n.level, at);
        }
        if (entries.size() == 1)
            return 0;
        const int base = reserve(); // the entries' objects are consecutive
        for (size_t i = 1; i < entries.size(); ++i)
            reserve();
        const auto ref = [base](int entry) { return QByteArray::number(base + entry) + " 0 R"; };
        // A statement's outline has an entry for every order: they go out in deflated object streams.
        constexpr size_t kPerStream = 500;
        std::vector<std::pair<int, QByteArray>> packed;
        packed.reserve(kPerStream);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            QByteArray b = "<< ";
            if (i == 0) {
                b += "/Type /Outlines";
            } else {
                b += "/Title " + shortTextString(e.node->text) + " /Parent " + ref(e.parent) + " /Dest [";
                appendInt(b, e.page);
                b += " 0 R /XYZ null null null]";
                if (e.prev >= 0)
                    b += " /Prev " + ref(e.prev);
                if (e.next >= 0)
                    b += " /Next " + ref(e.next);
            }
            if (e.kids > 0) {
                // The root counts the entries a reader shows at first; a closed entry, minus its children.
                b += " /First " + ref(e.first) + " /Last " + ref(e.last) + " /Count " + QByteArray::number(i == 0 ? e.kids : -e.kids);
            }
            packed.emplace_back(base + int(i), b + " >>");
            if (packed.size() == kPerStream || i + 1 == entries.size()) {
                writePacked(packed);
                packed.clear();
            }
        }
        return base;
    }

    void finish()
    {
        if (pages.empty()) {
            resetPageState();
            writePage();
        }
        // A font whose glyphs were all drawn as shapes is not written (its object stays null). Fonts are read
        // through Qt's font engines, which belong to the event loop's thread.
        for (FontResource& f : fonts)
            if (!f.used())
                writeObject(f.object, "null");
            else
                writeFont(f);
        // The rest is this writer's own data: the outline of a long statement (an entry per order) takes a
        // while, so it is written beside the event loop. A stop asked meanwhile comes too late to matter.
        sys::runBeside([this](const std::atomic<bool>&) { finishDocument(); }, sys::TranslatableText::of(QStringLiteral("Writing the file...")));
    }

    // The date given, else the one SOURCE_DATE_EPOCH gives (in UTC), else the moment of writing, so that
    // the same pages on the same date give the same bytes. A date past the four-digit years a PDF date
    // writes is the nearest one it can.
    QDateTime creationDate() const
    {
        QDateTime date = created;
        if (!date.isValid()) {
            bool fixed = false;
            // Seconds from 0001-01-01 to 9999-12-31 23:59:59.
            const qint64 epoch = std::clamp(qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&fixed), -62135596800LL, 253402300799LL);
            date = fixed ? QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC) : QDateTime::currentDateTime();
        }
        if (date.date().year() > 9999)
            return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
        if (date.date().year() < 1)
            return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        return date;
    }

    void finishDocument()
    {

        QByteArray b = "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<";
        for (const FontResource& f : fonts)
            if (f.used())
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
        const int outlines = writeOutline();
        b = "<< /Type /Catalog /Pages " + QByteArray::number(pagesRoot) + " 0 R";
        if (outlines)
            b += " /Outlines " + QByteArray::number(outlines) + " 0 R /PageMode /UseOutlines";
        writeObject(catalog, b + " >>");

        const QDateTime now = creationDate();
        const int offset = now.offsetFromUtc() / 60;
        QByteArray date = "D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        date += offset < 0 ? '-' : '+';
        date += QStringLiteral("%1'%2'").arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0')).arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0')).toLatin1();
        writeObject(info,
            "<< /Title " + textString(title) + " /Creator " + textString(QStringLiteral(FRETES_PRODUCT)) + " /Producer "
                + textString(QStringLiteral(FRETES_PRODUCT)) + " /CreationDate (" + date + ") >>");

        // The cross-reference stream: for each object its offset, or the object stream that holds it.
        const int xrefObject = reserve();
        const qint64 xref = position();
        offsets[size_t(xrefObject)] = xref;
        QByteArray rows;
        rows.reserve(qsizetype(offsets.size()) * 8);
        const auto row = [&rows](int type, qint64 field, int index) {
            rows += char(type);
            for (int shift = 32; shift >= 0; shift -= 8)
                rows += char(field >> shift);
            rows += char(index >> 8);
            rows += char(index);
        };
        row(0, 0, 0xffff);
        for (size_t i = 1; i < offsets.size(); ++i) {
            if (i < packedIn.size() && packedIn[i].first != 0)
                row(2, packedIn[i].first, packedIn[i].second);
            else
                row(1, offsets[i], 0);
        }
        const QByteArray id = QCryptographicHash::hash(title.toUtf8() + date + QByteArray::number(xref), QCryptographicHash::Md5).toHex();
        writeStream(xrefObject,
            "/Type /XRef /Size " + QByteArray::number(qsizetype(offsets.size())) + " /W [1 5 2] /Root " + QByteArray::number(catalog) + " 0 R /Info "
                + QByteArray::number(info) + " 0 R /ID [<" + id + "> <" + id + ">]",
            rows.constData(), rows.size());
        put("startxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
        flush();
    }
};

PdfWriter::PdfWriter(QIODevice& out, const TppDocument& doc, QSizeF pageSize, const QString& title, const QDateTime& created)
    : d(std::make_unique<Private>(out, doc, pageSize, title, created))
{
    d->buffer.reserve(1 << 19);
    d->content.reserve(1 << 16);
    d->put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"); // 1.5: object and cross-reference streams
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
    d->pageObjectOf.emplace(page.pageNo, d->pages.back());
}

void PdfWriter::finish() { d->finish(); }

} // namespace report::detail
