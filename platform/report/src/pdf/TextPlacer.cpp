#include "TextPlacer.h"

#include "ContentStream.h"
#include "FontSet.h"
#include "ReferenceDevice.h"
#include "Syntax.h"

#include <QGlyphRun>
#include <QHash>
#include <QTextLayout>
#include <QTextOption>

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace report::detail::pdf {

namespace {

// Text is placed as the printer's 1200 dpi device placed it (so that the PDF is the one the painter
// wrote before): font sizes in whole device pixels, advances in 64ths of a pixel, and glyph widths
// in the font's width table in whole thousandths of an em.
constexpr double kPxPerMm = kReferenceDpi / 25.4;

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

// Text starts at positions in 64ths of a device pixel.
double snapped(double px) { return std::round(px * 64) / 64; }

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

// The runs of a stretch of text in the order it reads: Qt hands them in no fixed order (gathered in
// a hash keyed by font engine, whose order changes from one run of the program to the next), and the
// same text must give the same file. Left to right, or right to left for text that reads so; runs that
// start at the same place by their glyphs.
QList<QGlyphRun> inReadingOrder(QList<QGlyphRun> runs, bool rightToLeft)
{
    if (runs.size() < 2)
        return runs;
    struct Key {
        double x, y;
        QList<quint32> glyphs;
    };
    std::vector<std::pair<Key, QGlyphRun>> keyed;
    keyed.reserve(size_t(runs.size()));
    for (const QGlyphRun& run : runs) {
        const QList<QPointF> at = run.positions();
        double x = at.isEmpty() ? 0 : at[0].x(), y = at.isEmpty() ? 0 : at[0].y();
        for (const QPointF& p : at)
            x = rightToLeft ? std::max(x, p.x()) : std::min(x, p.x());
        keyed.push_back({{rightToLeft ? -x : x, y, run.glyphIndexes()}, run});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto& a, const auto& b) { return std::tie(a.first.x, a.first.y, a.first.glyphs) < std::tie(b.first.x, b.first.y, b.first.glyphs); });
    QList<QGlyphRun> out;
    out.reserve(runs.size());
    for (auto& [key, run] : keyed)
        out.push_back(std::move(run));
    return out;
}

} // namespace

TextPlacer::TextPlacer(FontSet& fonts, ContentStream& content) : fonts_(fonts), content_(content), out_(content.out()) { }

void TextPlacer::draw(DesignFont& df, QRgb color, QPointF at, QStringView s)
{
    bool fast = fonts_[df.resource].trueTypeOutlines;
    for (QChar c : s)
        if (!fastPathChar(c.unicode()) || fonts_.glyphOf(df, c.unicode()) == 0) {
            fast = false;
            break;
        }
    content_.withAlpha(color, [&] {
        content_.setFill(color);
        // Underlined as far as the glyphs go, as the painter does.
        const double advance = fast ? fastText(df, s, at) : shapedText(df, s, at);
        if (df.underline)
            underline(df, color, at, advance);
    });
}

void TextPlacer::beginText(int resource, int size) { content_.beginText(resource, fonts_[resource].resource, size); }

// Text space at (x, y), y downwards; `slanted` leans the glyphs as Qt slants a face that has no
// italics of its own.
void TextPlacer::moveTo(double x, double y, bool slanted)
{
    out_ += slanted ? "1 0 0.3 -1 " : "1 0 0 -1 ";
    appendNum(out_, x);
    out_ += ' ';
    appendNum(out_, y);
    out_ += " Tm\n";
}

// One string in one font: glyphs from the font's character map, kerning from its tables. Each
// glyph advances by its kerned advance in 64ths of a device pixel (the advance as FreeType scales it,
// 16.16 rounded and cut to 64ths; the kerning as the shaper scales it, rounded); where that differs
// from its width in the table, the array says by how much. Returns the advance in device pixels.
double TextPlacer::fastText(DesignFont& df, QStringView s, QPointF at)
{
    FontResource& f = fonts_[df.resource];
    beginText(df.resource, df.pixels);
    moveTo(snapped(at.x()), snapped(at.y()), df.italic && !f.italicFace);
    const qint64 kernScale = (qint64(df.pixels) * 64 << 16) / qint64(f.unitsPerEm);
    const double toThousandths = 1000.0 / 64 / df.pixels; // 64ths of a pixel -> thousandths of the font size
    // The array is put together here and handed to the stream in pieces: appending to the stream
    // a few bytes at a time cost more than placing the glyphs.
    char buf[1024];
    int n = 0;
    buf[n++] = '[';
    buf[n++] = '<';
    qint64 total = 0; // 64ths of a pixel
    const DesignFont::Placing* p = &placing(df, f, s[0].unicode());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (n > int(sizeof buf) - 64) {
            out_.append(buf, n);
            n = 0;
        }
        std::memcpy(buf + n, p->code, 4);
        n += 4;
        qint64 advance = p->advance;
        if (i + 1 < s.size()) {
            const DesignFont::Placing* next = &placing(df, f, s[i + 1].unicode());
            if (const qint64 k = qint64(std::lround(kerning(df, s[i].unicode(), s[i + 1].unicode(), p->glyph, next->glyph)))) {
                advance += (k * kernScale + 32768) >> 16;
                const double adjust = f.width(p->glyph) - double(advance) * toThousandths;
                if (std::abs(adjust) >= 0.0005) {
                    buf[n++] = '>';
                    n += formatNum(buf + n, adjust);
                    buf[n++] = '<';
                }
            } else {
                std::memcpy(buf + n, p->adjust, p->adjustLength);
                n += p->adjustLength;
            }
            p = next;
        }
        total += advance;
    }
    std::memcpy(buf + n, ">] TJ\n", 6);
    out_.append(buf, n + 6);
    return double(total) / 64;
}

// How the writer's own placing puts character `c` (one it places) in the design font.
const DesignFont::Placing& TextPlacer::placing(DesignFont& df, FontResource& f, char16_t c)
{
    if (df.placing.empty())
        df.placing.resize((0x2100 + 255) / 256);
    std::vector<DesignFont::Placing>& block = df.placing[c >> 8];
    if (block.empty())
        block.resize(256);
    DesignFont::Placing& p = block[c & 0xff];
    if (p.advance >= 0)
        return p;
    p.glyph = fonts_.glyphOf(df, c);
    formatHex4(p.code, f.charCode(c, p.glyph));
    const qint64 scale = ((qint64(df.pixels) * 64 << 16) + qint64(f.unitsPerEm) / 2) / qint64(f.unitsPerEm);
    p.advance = ((qint64(f.advance(p.glyph)) * scale + 32) >> 6) >> 10;
    const double adjust = f.width(p.glyph) - double(p.advance) * (1000.0 / 64 / df.pixels);
    p.adjustLength = 0;
    if (std::abs(adjust) >= 0.0005) {
        p.adjust[0] = '>';
        const int length = formatNum(p.adjust + 1, adjust);
        p.adjust[length + 1] = '<';
        p.adjustLength = quint8(length + 2);
    }
    return p;
}

// The kerning between two characters the writer places, font units.
float TextPlacer::kerning(DesignFont& df, char16_t a, char16_t b, quint32 ga, quint32 gb)
{
    if (a >= 0x100 || b >= 0x100)
        return fonts_.kern(df, ga, gb);
    if (df.latinKerning.empty())
        df.latinKerning.resize(256);
    std::vector<float>& row = df.latinKerning[a];
    if (row.empty())
        row.assign(256, NAN);
    float& k = row[b];
    if (std::isnan(k))
        k = fonts_.kern(df, ga, gb);
    return k;
}

// Any other text: Qt's shaping (fallback fonts, marks, scripts beyond Latin, tabs) at the device's
// pixel size, each glyph where it puts it.
double TextPlacer::shapedText(DesignFont& df, QStringView s, QPointF at)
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
        const QList<QGlyphRun> runs = inReadingOrder(layout.glyphRuns(int(from), int(to - from)), part.toString().isRightToLeft());
        for (qsizetype i = 0; i < runs.size(); ++i)
            placeRun(df, runs[i], part, x0, y0, to < str.size() || i + 1 < runs.size());
        from = to;
    }
    return line.naturalTextWidth();
}

// An invisible space that copies as one. It keeps the face's own width: readers that judge word
// gaps by the width of a font's space (pypdf) would see a gap between every two letters if it had
// none.
void TextPlacer::blank(DesignFont& df, double x, double y)
{
    const quint32 space = fonts_.glyphOf(df, u' ');
    const quint32 code = space ? fonts_[df.resource].code(space, u" ") : 0;
    if (code == 0)
        return;
    beginText(df.resource, df.pixels);
    moveTo(x, y);
    out_ += '<';
    appendHex4(out_, code);
    out_ += "> Tj\n";
}

// `more`: other glyphs of the same text follow, in another font.
void TextPlacer::placeRun(DesignFont& df, const QGlyphRun& run, QStringView part, double x0, double y0, bool more)
{
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const QRawFont raw = run.rawFont();
    // No installed face has these characters: the design font's .notdef box stands for each glyph
    // (the painter draws a box too), and copies as the character it stands for. Qt's stand-in for
    // such a face draws boxes of its own and has no family nor size: asking it for its family
    // crashes.
    const bool missing = !raw.isValid() || raw.pixelSize() <= 0;
    const int r = missing ? df.resource : fonts_.resourceFor(raw);
    FontResource& f = fonts_[r];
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

// Glyphs of one font, one TJ array for each stretch on one baseline: each glyph starts where the
// one before it ends, or the array moves it there (thousandths of the font size). A move is
// reckoned from where a reader puts the glyph before, as written, so that the moves' rounding does
// not add up along the run. A glyph whose width is its own (a box, a joiner) ends the array where a
// CFF font cannot give it that width: glyphs sharing an outline share a width there.
void TextPlacer::showGlyphs(int resource, int pixels, bool slanted, const std::vector<Placed>& glyphs)
{
    if (glyphs.empty())
        return;
    FontResource& f = fonts_[resource];
    beginText(resource, pixels);
    const double toThousandths = 1000.0 / pixels;
    bool open = false;
    double penX = 0, penY = 0; // where the reader's pen is, device pixels
    for (const Placed& g : glyphs) {
        if (open && (g.y != penY || g.alone)) {
            out_ += ">] TJ\n";
            open = false;
        }
        if (!open) {
            moveTo(g.x, g.y, slanted);
            out_ += "[<";
            penX = std::llround(g.x * 1000) / 1000.0;
            penY = g.y;
            open = true;
        } else {
            const double adjust = std::llround((penX - g.x) * toThousandths * 1000) / 1000.0;
            if (adjust != 0) {
                out_ += '>';
                appendNum(out_, adjust);
                out_ += '<';
                penX -= adjust / toThousandths;
            }
        }
        appendHex4(out_, g.code);
        penX += f.codeWidth(g.code) / toThousandths;
        if (!std::isnan(f.widthOfCode[g.code]) && !f.trueTypeOutlines) {
            out_ += ">] TJ\n";
            open = false;
        }
    }
    if (open)
        out_ += ">] TJ\n";
}

// The text each glyph of a run stands for: its cluster's characters shared out over the cluster's
// glyphs (a conjunct, an emoji sequence, a flag copy as the characters they print). The clusters come
// from HarfBuzz shaping the same characters with the same face; where its glyphs are not Qt's, each
// glyph takes a character of the string, or of the font's map, that gives it.
std::vector<QString> TextPlacer::clusterTexts(FontResource& f, bool missing, const QList<quint32>& glyphs, QStringView part)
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
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(part.utf16()), int(part.size()), 0, int(part.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(f.harfBuzz(), buffer, nullptr, 0);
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

void TextPlacer::underline(const DesignFont& df, QRgb color, QPointF at, double width)
{
    content_.endText();
    const double k = df.pixels / fonts_[df.resource].unitsPerEm;
    const double thickness = std::max(df.underlineThickness * k, 1.0);
    content_.setFill(color);
    content_.rect(QRectF(at.x(), at.y() + df.underlinePosition * k - thickness / 2, width, thickness));
    out_ += "re f\n";
}

} // namespace report::detail::pdf
