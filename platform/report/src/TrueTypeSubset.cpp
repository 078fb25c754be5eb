#include "TrueTypeSubset.h"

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

    struct Table {
        const char* tag;
        QByteArray data;
    };
    // Sorted by tag, as the table directory must be. The hinting programs go along: the outlines are
    // the font's own, so a renderer that hints gets what the font intends.
    std::vector<Table> tables = {{"cvt ", table("cvt ")}, {"fpgm", table("fpgm")}, {"glyf", newGlyf}, {"head", newHead}, {"hhea", hhea},
        {"hmtx", hmtx}, {"loca", newLoca}, {"maxp", maxp}, {"prep", table("prep")}};
    std::erase_if(tables, [](const Table& t) { return t.data.isEmpty(); });

    const quint32 count = quint32(tables.size());
    quint32 entrySelector = 0;
    while ((2u << entrySelector) <= count)
        ++entrySelector;
    const quint32 searchRange = (1u << entrySelector) * 16;
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, count);
    put16(out, searchRange);
    put16(out, entrySelector);
    put16(out, count * 16 - searchRange);
    quint32 at = 12 + 16 * count;
    qsizetype headAt = 0;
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
    set32(out, headAt + 8, 0xB1B0AFBAu - checksum(out.constData(), out.size()));
    return out;
}

} // namespace report::detail
