// The font subsetter on arbitrary font files (fonts are whatever a machine has installed, damaged
// ones included). The input is a font file: its table directory is read here, bounded, to hand the
// tables over by tag. Whatever comes out must be a font whose directory and glyph offsets stay inside
// it, with an id in it for every glyph asked for.
#include "FontSubset.h"

#include <QByteArray>
#include <QHash>
#include <cstdint>
#include <cstdlib>

namespace {

quint32 be(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

// Tables by tag; false when the directory itself runs past the end.
bool readTables(const QByteArray& font, QHash<QByteArray, QByteArray>& tables)
{
    if (font.size() < 12)
        return false;
    const quint32 count = be(font, 4, 2);
    if (12 + qsizetype(count) * 16 > font.size())
        return false;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype rec = 12 + qsizetype(i) * 16;
        const quint32 offset = be(font, rec + 8, 4), length = be(font, rec + 12, 4);
        if (qint64(offset) + length > font.size())
            return false;
        tables.insert(font.mid(rec, 4), font.mid(offset, length));
    }
    return true;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes pick the glyphs: a run of consecutive ids.
    const quint32 first = data[0], many = data[1] % 32;
    const QByteArray font(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    QHash<QByteArray, QByteArray> tables;
    if (!readTables(font, tables))
        return 0;
    std::vector<quint32> glyphs;
    for (quint32 g = first; g < first + many; ++g)
        glyphs.push_back(g);
    const auto table = [&tables](const char* tag) { return tables.value(QByteArray(tag, 4)); };
    const report::detail::FontSubset out = report::detail::subsetFont(table, glyphs);
    if (out.kind == report::detail::FontSubset::None) {
        check(out.file.isEmpty() && out.newGlyph.empty());
        return 0;
    }
    check(!out.file.isEmpty() && out.newGlyph.size() == glyphs.size());
    if (out.kind != report::detail::FontSubset::TrueType)
        return 0;
    // A TrueType subset is a font whose directory stays inside it and whose glyph offsets stay inside
    // its outlines; every glyph asked for has an id within it.
    QHash<QByteArray, QByteArray> kept;
    check(readTables(out.file, kept));
    const QByteArray head = kept.value("head"), maxp = kept.value("maxp"), loca = kept.value("loca"), glyf = kept.value("glyf");
    check(head.size() >= 54 && maxp.size() >= 6);
    const quint32 numGlyphs = be(maxp, 4, 2);
    const bool longLoca = be(head, 50, 2) == 1;
    check(loca.size() >= qsizetype(numGlyphs + 1) * (longLoca ? 4 : 2));
    quint32 previous = 0;
    for (quint32 g = 0; g <= numGlyphs; ++g) {
        const quint32 at = longLoca ? be(loca, qsizetype(g) * 4, 4) : be(loca, qsizetype(g) * 2, 2) * 2;
        check(at >= previous && at <= quint32(glyf.size()));
        previous = at;
    }
    for (quint32 g : out.newGlyph)
        check(g < numGlyphs);
    return 0;
}
