#include "TrueTypeSubset.h"

#include <QPainterPath>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cstring>

namespace report::detail {

namespace {

quint32 u16(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) << 8 | p[1];
}

qint32 s16(const QByteArray& b, qsizetype at) { return qint16(quint16(u16(b, at))); }

quint32 u32(const QByteArray& b, qsizetype at) { return u16(b, at) << 16 | u16(b, at + 2); }

void put16(QByteArray& b, quint32 v)
{
    b.append(char(v >> 8));
    b.append(char(v));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, v >> 16);
    put16(b, v & 0xffff);
}

void set32(QByteArray& b, qsizetype at, quint32 v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

void pad4(QByteArray& b)
{
    while (b.size() % 4)
        b.append('\0');
}

// The sum of a table's big-endian 32-bit words, the table padded with zeros to a whole word.
quint32 checksum(const char* data, qsizetype size)
{
    quint32 sum = 0;
    const auto* p = reinterpret_cast<const uchar*>(data);
    for (qsizetype i = 0; i < size; i += 4) {
        quint32 w = 0;
        for (int k = 0; k < 4; ++k)
            w = w << 8 | (i + k < size ? p[i + k] : 0);
        sum += w;
    }
    return sum;
}

struct Table {
    const char* tag;
    QByteArray data;
};

// A font file of the tables given sorted by tag; empty ones are left out. The head table's
// checkSumAdjustment must be zero on entry.
QByteArray assemble(quint32 version, std::vector<Table> tables)
{
    std::erase_if(tables, [](const Table& t) { return t.data.isEmpty(); });
    const quint32 count = quint32(tables.size());
    quint32 entrySelector = 0;
    while ((2u << entrySelector) <= count)
        ++entrySelector;
    const quint32 searchRange = (1u << entrySelector) * 16;
    QByteArray out;
    put32(out, version);
    put16(out, count);
    put16(out, searchRange);
    put16(out, entrySelector);
    put16(out, count * 16 - searchRange);
    quint32 at = 12 + 16 * count;
    qsizetype headAt = -1;
    for (const Table& t : tables) {
        out.append(t.tag, 4);
        put32(out, checksum(t.data.constData(), t.data.size()));
        put32(out, at);
        put32(out, quint32(t.data.size()));
        if (std::strcmp(t.tag, "head") == 0)
            headAt = at;
        at += quint32((t.data.size() + 3) / 4 * 4);
    }
    for (const Table& t : tables) {
        out.append(t.data);
        pad4(out);
    }
    if (headAt >= 0)
        set32(out, headAt + 8, 0xB1B0AFBAu - checksum(out.constData(), out.size()));
    return out;
}

// Composite glyph flags.
constexpr quint32 kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020, kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080;

} // namespace

QByteArray subsetTrueType(const std::function<QByteArray(const char*)>& table, const std::vector<quint32>& glyphs)
{
    const QByteArray head = table("head"), hhea = table("hhea"), maxp = table("maxp"), loca = table("loca"), glyf = table("glyf"),
                     hmtx = table("hmtx");
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty() || hmtx.isEmpty())
        return {};
    const quint32 numGlyphs = u16(maxp, 4);
    const bool longLoca = s16(head, 50) == 1;
    if (numGlyphs == 0 || loca.size() < qsizetype(numGlyphs + 1) * (longLoca ? 4 : 2))
        return {};
    const auto offset = [&](quint32 g) -> quint32 { return longLoca ? u32(loca, g * 4) : u16(loca, g * 2) * 2; };
    // The bytes of glyph g in glyf, empty when it has no outline or the table is damaged.
    const auto extent = [&](quint32 g) -> std::pair<quint32, quint32> {
        const quint32 start = offset(g), end = offset(g + 1);
        if (end <= start || end > quint32(glyf.size()))
            return {0, 0};
        return {start, end};
    };

    // The glyphs asked for, .notdef, and every glyph a kept composite is made of.
    std::vector<char> keep(numGlyphs, 0);
    std::vector<quint32> pending;
    const auto want = [&](quint32 g) {
        if (g < numGlyphs && !keep[g]) {
            keep[g] = 1;
            pending.push_back(g);
        }
    };
    want(0);
    for (quint32 g : glyphs)
        want(g);
    while (!pending.empty()) {
        const quint32 g = pending.back();
        pending.pop_back();
        const auto [start, end] = extent(g);
        if (end - start < 10 || s16(glyf, start) >= 0)
            continue; // empty or a simple glyph
        quint32 at = start + 10;
        for (;;) {
            if (at + 4 > end)
                break;
            const quint32 flags = u16(glyf, at);
            want(u16(glyf, at + 2));
            at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
            if (flags & kHaveScale)
                at += 2;
            else if (flags & kHaveXYScale)
                at += 4;
            else if (flags & kHaveTwoByTwo)
                at += 8;
            if (!(flags & kMoreComponents))
                break;
        }
    }

    // Outlines of the kept glyphs at word boundaries; every other glyph is empty (two equal offsets).
    QByteArray newGlyf, newLoca;
    newLoca.reserve(qsizetype(numGlyphs + 1) * 4);
    for (quint32 g = 0; g < numGlyphs; ++g) {
        put32(newLoca, quint32(newGlyf.size()));
        if (!keep[g])
            continue;
        const auto [start, end] = extent(g);
        newGlyf.append(glyf.constData() + start, qsizetype(end - start));
        pad4(newGlyf);
    }
    put32(newLoca, quint32(newGlyf.size()));
    if (newGlyf.isEmpty())
        newGlyf.append(4, '\0'); // a table may not be empty

    QByteArray newHead = head;
    set32(newHead, 8, 0); // checkSumAdjustment, set once the file is whole
    newHead[50] = 0;
    newHead[51] = 1; // long offsets

    // Sorted by tag, as the table directory must be. The hinting programs go along: the outlines are
    // the font's own, so a renderer that hints gets what the font intends.
    return assemble(0x00010000,
        {{"cvt ", table("cvt ")}, {"fpgm", table("fpgm")}, {"glyf", newGlyf}, {"head", newHead}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", newLoca},
            {"maxp", maxp}, {"prep", table("prep")}});
}

namespace {

void put16s(QByteArray& b, qint32 v) { put16(b, quint32(quint16(qint16(v)))); }

// Quadratic splines for a cubic Bézier: four pieces, each a quadratic through the piece's ends whose
// control point is the mean of the cubic's two projected ones; well under a font unit off for the
// curves of letters.
void cubicToQuadratics(QPointF p0, QPointF c1, QPointF c2, QPointF p3, std::vector<std::pair<QPointF, bool>>& out)
{
    const auto at = [&](double t) {
        const double u = 1 - t;
        return p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t);
    };
    const auto slope = [&](double t) {
        const double u = 1 - t;
        return (c1 - p0) * (3 * u * u) + (c2 - c1) * (6 * u * t) + (p3 - c2) * (3 * t * t);
    };
    constexpr int kPieces = 4;
    for (int i = 0; i < kPieces; ++i) {
        const double t0 = double(i) / kPieces, t1 = double(i + 1) / kPieces, h = t1 - t0;
        const QPointF a = at(t0), d = at(t1);
        const QPointF b = a + slope(t0) * (h / 3), c = d - slope(t1) * (h / 3);
        out.emplace_back((3 * (b + c) - (a + d)) / 4, false);
        out.emplace_back(d, true);
    }
}

// A simple TrueType glyph of a path in font units (y downwards, as Qt gives outlines).
QByteArray glyphOf(const QPainterPath& path, QRect& box)
{
    std::vector<std::vector<std::pair<QPointF, bool>>> contours;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || contours.empty())
            contours.emplace_back();
        auto& c = contours.back();
        if (e.isMoveTo() || e.isLineTo()) {
            c.emplace_back(QPointF(e.x, e.y), true);
        } else if (e.isCurveTo() && i + 2 < path.elementCount() && !c.empty()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            cubicToQuadratics(c.back().first, QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y), c);
            i += 2;
        }
    }
    for (auto& c : contours)
        if (c.size() > 1 && c.front().second && c.back().second && c.front().first == c.back().first)
            c.pop_back(); // the closing point repeats the first
    std::erase_if(contours, [](const auto& c) { return c.size() < 2; });
    if (contours.empty())
        return {};
    std::vector<QPoint> points;
    std::vector<bool> onCurve;
    QByteArray ends;
    for (const auto& c : contours) {
        for (const auto& [p, on] : c) {
            points.emplace_back(qRound(p.x()), -qRound(p.y()));
            onCurve.push_back(on);
        }
        put16(ends, quint32(points.size() - 1));
    }
    box = QRect();
    for (const QPoint& p : points)
        box = box.isNull() ? QRect(p, QSize(1, 1)) : box.united(QRect(p, QSize(1, 1)));
    QByteArray g;
    put16(g, quint32(contours.size()));
    put16s(g, box.left());
    put16s(g, box.top());
    put16s(g, box.right());
    put16s(g, box.bottom());
    g += ends;
    put16(g, 0); // no instructions
    for (bool on : onCurve)
        g.append(char(on ? 1 : 0)); // coordinates as 16-bit deltas
    QPoint last;
    for (const QPoint& p : points) {
        put16s(g, p.x() - last.x());
        last.setX(p.x());
    }
    for (const QPoint& p : points) {
        put16s(g, p.y() - last.y());
        last.setY(p.y());
    }
    pad4(g);
    return g;
}

} // namespace

QByteArray trueTypeFromOutlines(const std::vector<OutlineGlyph>& glyphs, int unitsPerEm, int ascent, int descent)
{
    if (glyphs.empty() || glyphs.size() > 0xffff || unitsPerEm < 16 || unitsPerEm > 16384)
        return {};
    QByteArray glyf, loca, hmtx;
    QRect all;
    int widest = 0;
    for (const OutlineGlyph& og : glyphs) {
        put32(loca, quint32(glyf.size()));
        QRect box;
        glyf += glyphOf(og.path, box);
        if (!box.isNull())
            all = all.isNull() ? box : all.united(box);
        const int advance = std::clamp(qRound(og.advance), 0, 0xffff);
        widest = std::max(widest, advance);
        put16(hmtx, quint32(advance));
        put16s(hmtx, box.isNull() ? 0 : box.left());
    }
    put32(loca, quint32(glyf.size()));
    if (glyf.isEmpty())
        glyf.append(4, '\0');
    const quint32 count = quint32(glyphs.size());

    QByteArray head;
    put32(head, 0x00010000); // version
    put32(head, 0x00010000); // fontRevision
    put32(head, 0); // checkSumAdjustment
    put32(head, 0x5F0F3CF5); // magic
    put16(head, 0x000B); // baseline and left sidebearing at 0, integer scaling
    put16(head, quint32(unitsPerEm));
    head.append(16, '\0'); // created, modified
    put16s(head, all.left());
    put16s(head, all.top());
    put16s(head, all.right());
    put16s(head, all.bottom());
    put16(head, 0); // macStyle
    put16(head, 8); // lowestRecPPEM
    put16s(head, 2); // fontDirectionHint
    put16(head, 1); // long offsets
    put16(head, 0); // glyphDataFormat

    QByteArray hhea;
    put32(hhea, 0x00010000);
    put16s(hhea, ascent);
    put16s(hhea, descent);
    put16s(hhea, 0); // lineGap
    put16(hhea, quint32(widest));
    put16s(hhea, all.left()); // minLeftSideBearing
    put16s(hhea, 0); // minRightSideBearing
    put16s(hhea, all.right()); // xMaxExtent
    put16s(hhea, 1); // caretSlopeRise
    put16s(hhea, 0); // caretSlopeRun
    hhea.append(12, '\0'); // caretOffset, reserved, metricDataFormat
    put16(hhea, count); // numberOfHMetrics

    QByteArray maxp;
    put32(maxp, 0x00010000);
    put16(maxp, count);
    put16(maxp, 0xffff); // maxPoints
    put16(maxp, 0xffff); // maxContours
    put16(maxp, 0); // maxCompositePoints
    put16(maxp, 0); // maxCompositeContours
    put16(maxp, 2); // maxZones
    maxp.append(16, '\0'); // twilight points, storage, functions, instructions, stack, instruction size, components

    return assemble(0x00010000, {{"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}});
}

} // namespace report::detail
