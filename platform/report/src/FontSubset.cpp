#include "FontSubset.h"

#include <hb-subset.h>

#include <QHash>

#include <QPainterPath>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <utility>
#include <cstring>

namespace report::detail {

namespace {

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

// Whether a CFF font program is CID-keyed (its Top DICT starts with the ROS operator, 12 30): such a
// font selects glyphs by CID through its charset, which a PDF cannot address by glyph id.
bool cidKeyed(const QByteArray& cff)
{
    const auto byte = [&cff](qsizetype at) -> quint32 { return at >= 0 && at < cff.size() ? uchar(cff[at]) : 0; };
    const auto offset = [&](qsizetype at, quint32 size) {
        quint32 v = 0;
        for (quint32 i = 0; i < size; ++i)
            v = v << 8 | byte(at + qsizetype(i));
        return qsizetype(v);
    };
    // Past an INDEX starting at `at`; `first` gets its first item's data range.
    const auto skipIndex = [&](qsizetype at, qsizetype* first, qsizetype* firstEnd) -> qsizetype {
        const quint32 count = byte(at) << 8 | byte(at + 1);
        if (count == 0)
            return at + 2;
        const quint32 size = byte(at + 2);
        if (size < 1 || size > 4)
            return -1;
        const qsizetype offsets = at + 3, data = offsets + qsizetype(count + 1) * size - 1;
        if (first) {
            *first = data + offset(offsets, size);
            *firstEnd = data + offset(offsets + size, size);
        }
        return data + offset(offsets + qsizetype(count) * size, size);
    };
    const qsizetype names = byte(2); // header size
    const qsizetype topIndex = skipIndex(names, nullptr, nullptr);
    qsizetype top = 0, topEnd = 0;
    if (topIndex < 0 || skipIndex(topIndex, &top, &topEnd) < 0)
        return false;
    // The first operator of the Top DICT, past its operands.
    for (qsizetype at = top; at < topEnd && at < cff.size();) {
        const quint32 b0 = byte(at);
        if (b0 == 12)
            return byte(at + 1) == 30;
        if (b0 <= 21)
            return false;
        at += b0 == 28 ? 3 : b0 == 29 ? 5 : b0 == 30 ? 1 : b0 >= 247 && b0 <= 254 ? 2 : 1;
        if (b0 == 30) // a real number: nibbles up to the end marker 0xf
            while (at < topEnd && (byte(at) & 0x0f) != 0x0f && (byte(at) >> 4) != 0x0f)
                ++at;
        if (b0 == 30)
            ++at;
    }
    return false;
}

} // namespace

hb_face_t* harfBuzzFace(std::function<QByteArray(const char* tag)> table)
{
    // Each table is fetched once and kept until the face goes: HarfBuzz holds on to pointers into the
    // tables it was given for as long as the face lives.
    struct Source {
        std::function<QByteArray(const char*)> table;
        QHash<hb_tag_t, QByteArray> kept;
    };
    return hb_face_create_for_tables(
        [](hb_face_t*, hb_tag_t tag, void* data) -> hb_blob_t* {
            auto* source = static_cast<Source*>(data);
            auto found = source->kept.constFind(tag);
            if (found == source->kept.constEnd()) {
                char name[5];
                hb_tag_to_string(tag, name);
                name[4] = 0;
                found = source->kept.insert(tag, tag ? source->table(name) : QByteArray());
            }
            if (found->isEmpty())
                return nullptr;
            return hb_blob_create(found->constData(), unsigned(found->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        },
        new Source{std::move(table), {}}, [](void* data) { delete static_cast<Source*>(data); });
}

FontSubset subsetFont(const std::function<QByteArray(const char*)>& table, const std::vector<quint32>& glyphs)
{
    FontSubset out;
    const bool trueType = !table("glyf").isEmpty() && !table("loca").isEmpty();
    const bool cff = !trueType && !table("CFF ").isEmpty();
    if (!trueType && !cff)
        return out;
    hb_face_t* face = harfBuzzFace(table);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    hb_subset_plan_t* plan = nullptr;
    hb_face_t* result = nullptr;
    if (input) {
        hb_set_t* keep = hb_subset_input_glyph_set(input);
        hb_set_add(keep, 0);
        for (quint32 g : glyphs)
            hb_set_add(keep, g);
        // A PDF reader needs the outlines, their metrics and the hinting programs; no shaping, no names
        // beyond what identifies the font.
        hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char* tag :
            {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "mort", "feat", "DSIG", "hdmx", "LTSH", "VDMX", "vhea", "vmtx", "VORG", "gasp",
                "PCLT", "COLR", "CPAL", "SVG ", "CBDT", "CBLC", "sbix", "EBDT", "EBLC", "EBSC", "meta", "STAT", "fvar", "gvar", "avar", "HVAR", "MVAR", "cvar"})
            hb_set_add(drop, hb_tag_from_string(tag, 4));
        plan = hb_subset_plan_create_or_fail(face, input);
    }
    if (plan)
        result = hb_subset_plan_execute_or_fail(plan);
    // A subset of a damaged source may lack what a PDF reader needs: then there is none.
    const auto has = [&result](const char* tag) {
        hb_blob_t* t = hb_face_reference_table(result, hb_tag_from_string(tag, 4));
        const bool found = hb_blob_get_length(t) > 0;
        hb_blob_destroy(t);
        return found;
    };
    if (result && (hb_face_get_glyph_count(result) == 0 || !has("head") || !has("maxp") || (trueType && (!has("glyf") || !has("loca") || !has("hmtx")))))
        hb_face_destroy(std::exchange(result, nullptr));
    if (result) {
        const hb_map_t* map = hb_subset_plan_old_to_new_glyph_mapping(plan);
        out.newGlyph.reserve(glyphs.size());
        for (quint32 g : glyphs) {
            const hb_codepoint_t n = hb_map_get(map, g);
            // past the font's glyphs: .notdef
            out.newGlyph.push_back(n == HB_MAP_VALUE_INVALID || n >= hb_face_get_glyph_count(result) ? 0 : quint32(n));
        }
        hb_blob_t* blob = cff ? hb_face_reference_table(result, HB_TAG('C', 'F', 'F', ' ')) : hb_face_reference_blob(result);
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        if (length > 0 && !(cff && cidKeyed(QByteArray::fromRawData(data, qsizetype(length))))) {
            out.file = QByteArray(data, qsizetype(length));
            out.kind = cff ? FontSubset::Cff : FontSubset::TrueType;
        } else {
            out.newGlyph.clear();
        }
        hb_blob_destroy(blob);
    }
    hb_face_destroy(result);
    hb_subset_plan_destroy(plan);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    return out;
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
    if (all.isNull())
        all = QRect(0, 0, 0, 0).adjusted(0, 0, 1, 1); // no outlines: an empty box at the origin, not an inverted one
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
