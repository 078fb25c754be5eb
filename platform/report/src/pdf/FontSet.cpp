/*
 * Turns the fonts of a design into PDF font resources and writes them as embedded subsets.
 * makeDesignFont() finds a face for a design font, and resourceFor() lets designs that come to the
 * same face share one resource. Each resource holds its face at a pixel size of one em, so
 * advances, kerning and underline measures are in font units. Text refers to glyphs by codes from
 * 1 up, and the tables indexed by code say which glyph and text each stands for. write() must come
 * after the last drawing, because writeFont() embeds just the glyphs that have a code by then.
 */
#include "FontSet.h"

#include "FontSubset.h"
#include "ObjectWriter.h"
#include "ReferenceDevice.h"
#include "Syntax.h"

#include <QCryptographicHash>

#include <hb.h>

#include <algorithm>
#include <map>

namespace report::detail::pdf {

namespace {

// Reads a big-endian 16-bit value; a position outside the table gives 0, so a missing or short
// table reads as zeros instead of past its end.
quint32 be16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint32(uchar(b[at])) << 8 | uchar(b[at + 1]);
}

// The same value as a signed number: 0xFFFE is -2.
qint32 sbe16(const QByteArray& b, qsizetype at) { return qint16(quint16(be16(b, at))); }

// The font's PostScript name (name table, id 6), empty when it has none.
QString postScriptName(const QByteArray& name)
{
    // The table starts with a 6-byte header, its record count at 2 and the start of its strings at
    // 4; records of 12 bytes follow.
    const quint32 count = be16(name, 2), strings = be16(name, 4);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype rec = 6 + qsizetype(i) * 12;
        if (rec + 12 > name.size())
            break;
        const quint32 platform = be16(name, rec), id = be16(name, rec + 6), length = be16(name, rec + 8), offset = be16(name, rec + 10);
        const qsizetype at = qsizetype(strings) + offset;
        // A record whose string would run past the table is passed over, and a later one may still
        // supply the name.
        if (id != 6 || at + length > name.size())
            continue;
        // Platform 1 stores one byte a character, platforms 0 and 3 big-endian UTF-16. The first
        // usable record of these wins.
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
    // fsSelection is at byte 62, hence the 64 bytes; its bit 0 means italic. In head's macStyle,
    // read below, italic is bit 1.
    if (os2.size() >= 64 && be16(os2, 0) != 0xffff)
        return (be16(os2, 62) & 1) != 0;
    const QByteArray head = raw.fontTable("head");
    return head.size() >= 46 && (be16(head, 44) & 2) != 0;
}

// Entries of a CMap's `begin<kind>` sections, at most a hundred a section as CMaps want them.
void appendCMapEntries(QByteArray& cmap, const char* kind, const std::vector<std::pair<quint32, QByteArray>>& entries)
{
    // 250 entries give sections of 100, 100 and 50. The second part of an entry is written as it
    // is, so the caller brings it in the form its section wants.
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

} // namespace

// Moves the fields one by one, so a field added to the type must be added here too.
FontResource& FontResource::operator=(FontResource&& o) noexcept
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
    // Swapped and not copied: each HarfBuzz font keeps exactly one owner, and the one held here
    // before is destroyed with `o`.
    std::swap(harfBuzz_, o.harfBuzz_);
    return *this;
}

FontResource::~FontResource() { hb_font_destroy(harfBuzz_); }

// Finds a character that the face draws with glyph `g`, or 0 when there is none. The first call
// asks the face about the whole 16-bit range and turns the answer round into a map from glyph to
// character.
char16_t FontResource::characterFor(quint32 g)
{
    if (characterOf.empty()) {
        // Character c sits at index c - 1, so U+0041 is at 0x40 and i + 1 below gives it back. A
        // surrogate pair would yield one glyph for two entries and shift all that follow, so
        // surrogates are replaced by null characters.
        std::vector<QChar> all(0xffff);
        for (char16_t c = 1; c < 0xffff; ++c)
            all[c - 1] = QChar::isSurrogate(c) ? QChar(0) : QChar(c); // one glyph for each
        std::vector<quint32> glyphs(all.size());
        int n = int(glyphs.size());
        raw.glyphIndexesForChars(all.data(), int(all.size()), glyphs.data(), &n);
        for (int i = 0; i < n; ++i) // the highest character wins, as Qt's writer chose
            if (glyphs[size_t(i)] != 0)
                characterOf[glyphs[size_t(i)]] = char16_t(i + 1);
        // The entry for glyph 0 also keeps the map from staying empty, which would repeat the
        // whole scan on each call for a face without characters.
        characterOf.emplace(0, char16_t(0)); // looked up: never again
    }
    const auto found = characterOf.find(g);
    return found == characterOf.end() ? char16_t(0) : found->second;
}

// Made on first use and kept until the resource is destroyed; the caller must not destroy it.
hb_font_t* FontResource::harfBuzz()
{
    if (!harfBuzz_) {
        // The function holds its own copy of the raw font, so it does not depend on this resource
        // staying where it is.
        hb_face_t* face = harfBuzzFace([r = raw](const char* tag) { return r.fontTable(tag); });
        harfBuzz_ = hb_font_create(face);
        // The font holds its own reference to the face, so this gives up only the one taken here.
        hb_face_destroy(face);
    }
    return harfBuzz_;
}

// The result is in font units, since resourceFor() sets the raw font's pixel size to its units per
// em.
float FontResource::lookUpAdvance(quint32 g) const
{
    QPointF a;
    raw.advancesForGlyphIndexes(&g, &a, 1, QRawFont::UseDesignMetrics);
    return float(a.x());
}

// Looks a face up first by its names, weight and style, then by the bytes of its head and name
// tables. The second step catches one face reached under two descriptions, which would otherwise
// be embedded twice. Pixel size is in neither key, so all sizes share a resource.
int FontSet::resourceFor(const QRawFont& source)
{
    const QString key = source.familyName() + QLatin1Char('\n') + source.styleName() + QLatin1Char('\n') + QString::number(source.weight()) + QLatin1Char('\n')
        + QString::number(int(source.style()));
    const auto found = fontByKey_.constFind(key);
    if (found != fontByKey_.constEnd())
        return *found;
    QByteArray face = source.fontTable("head") + source.fontTable("name");
    if (face.isEmpty())
        face = key.toUtf8();
    const auto same = fontByFace_.constFind(face);
    if (same != fontByFace_.constEnd()) {
        fontByKey_.insert(key, *same);
        return *same;
    }
    FontResource f;
    f.raw = source;
    // Later scaling divides by this number, so a face that reports none gets 1000.
    f.unitsPerEm = source.unitsPerEm() > 0 ? source.unitsPerEm() : 1000;
    f.raw.setPixelSize(f.unitsPerEm);
    f.italicFace = faceIsItalic(source);
    f.trueTypeOutlines = !source.fontTable("glyf").isEmpty() && !source.fontTable("loca").isEmpty();
    // The object number is taken now and its content written by write(), so pages can refer to the
    // font before its subset is known.
    f.object = objects_.reserve();
    // The name comes from the count before the font is added, so it matches the index: the first
    // font is /F0 at index 0.
    f.resource = "/F" + QByteArray::number(qsizetype(fonts_.size()));
    fonts_.push_back(std::move(f));
    fontByKey_.insert(key, int(fonts_.size() - 1));
    fontByFace_.insert(face, int(fonts_.size() - 1));
    return int(fonts_.size() - 1);
}

// Fills the entry for one of the document's fonts; `index` must be valid in doc_.fonts.
DesignFont& FontSet::makeDesignFont(int index)
{
    if (size_t(index) >= designFonts_.size())
        designFonts_.resize(std::max(size_t(index) + 1, doc_.fonts.size()));
    DesignFont& df = designFonts_[size_t(index)];
    const TFontSpec& design = doc_.fonts[size_t(index)];
    // Points to device pixels: 72 points make kReferenceDpi pixels. The lower limit of 1 keeps a
    // tiny size from rounding to no font at all.
    df.pixels = std::max(1, int(std::lround(design.size * kReferenceDpi / 72)));
    df.underline = design.underline;
    df.italic = design.italic;
    df.shapingFont = makeFont(design, design.size);
    df.shapingFont.setPixelSize(df.pixels);
    QRawFont raw = QRawFont::fromFont(df.shapingFont);
    if (!raw.isValid() || raw.pixelSize() <= 0) // no face at all for the design's family: the default one
        raw = QRawFont::fromFont(QFont());
    df.resource = resourceFor(raw);
    // Taken only after resourceFor(), which may have just added this resource to fonts_.
    const FontResource& f = fonts_[size_t(df.resource)];
    df.underlinePosition = float(f.raw.underlinePosition());
    df.underlineThickness = float(f.raw.lineThickness());
    df.glyphOf.assign(0x2100, 0);
    return df;
}

// Asks the face for the glyph of a single UTF-16 unit; 0 means it has none. Nothing is stored
// here, unlike in lookUpKerning().
quint32 FontSet::lookUpGlyph(DesignFont& df, char16_t c)
{
    const QChar ch(c);
    quint32 g = 0;
    int n = 1;
    fonts_[size_t(df.resource)].raw.glyphIndexesForChars(&ch, 1, &g, &n);
    return g;
}

// The kerning of a pair is the first glyph's advance with kerning less its advance alone: 1214
// against 1366 gives -152 font units.
float FontSet::lookUpKerning(DesignFont& df, quint32 a, quint32 b)
{
    // Both glyph ids share one key, so `b` must fit in 16 bits: glyphs 36 and 57 give 0x00240039.
    const quint32 key = a << 16 | b;
    FontResource& f = fonts_[size_t(df.resource)];
    const quint32 pair[2] = {a, b};
    QPointF adv[2];
    f.raw.advancesForGlyphIndexes(pair, adv, 2, QRawFont::UseDesignMetrics | QRawFont::KernedAdvances);
    const float k = float(adv[0].x()) - f.advance(a);
    // A result of 0 is stored as well.
    df.kerning.emplace(key, k);
    return k;
}

// Settles every object number that resourceFor() reserved, so no reference to a font is left
// without an object.
void FontSet::write()
{
    // A face whose glyphs were all drawn as shapes is not written (its object stays null).
    for (FontResource& f : fonts_)
        if (!f.used())
            objects_.writeObject(f.object, "null");
        else
            writeFont(f);
}

// Writes one face: the embedded program, the font and its descendant, the descriptor, and the maps
// from codes to glyphs and to text.
void FontSet::writeFont(FontResource& f)
{
    // Entry 0 counts here but stands for no drawn glyph, which is why the loops over codes start
    // at 1.
    const size_t codes = f.glyphOfCode.size();
    // The glyphs used, each once, ascending; HarfBuzz cuts the face down to them.
    std::vector<quint32> glyphs(f.glyphOfCode.begin() + 1, f.glyphOfCode.end());
    // The binary search below needs this order, and newGlyph runs parallel to the list. With
    // glyphs 40, 12, 40 for codes 1 to 3 the list is 12, 40, and codes 1 and 3 both take
    // newGlyph[1].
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
        // Qt counts the descent as positive, TrueType as negative. If this yields no file either,
        // the kind stays None and the font is written without a program or a code map.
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
    // The code table counts too, so subsets that differ only in their codes get different tags.
    for (quint32 g : f.glyphOfCode)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&g), sizeof g));
    const QByteArray digest = hash.result();
    QByteArray base;
    // A digest byte of 200 gives 200 % 26 = 18, the letter S. The tag and its plus sign take 7
    // characters, which the encoding's name further down relies on.
    for (int i = 0; i < 6; ++i)
        base += char('A' + uchar(digest[i]) % 26);
    base += '+' + nameOf(ps);

    // PDF measures fonts in thousandths of an em: with 2048 units per em, an ascent of 1900
    // becomes about 927.7.
    const double k = 1000.0 / f.unitsPerEm;
    const QByteArray head = f.raw.fontTable("head"), hhea = f.raw.fontTable("hhea"), os2 = f.raw.fontTable("OS/2"), post = f.raw.fontTable("post");
    // Fonts without the tables (Type 1) take the font's own measures.
    const int ascent = hhea.size() >= 8 ? sbe16(hhea, 4) : qRound(f.raw.ascent());
    const int descent = hhea.size() >= 8 ? sbe16(hhea, 6) : -qRound(f.raw.descent());
    // The cap height exists from version 2 of the OS/2 table on; a missing table reads as version
    // 0 and the ascent stands in.
    const int capHeight = be16(os2, 0) >= 2 && os2.size() >= 90 ? sbe16(os2, 88) : ascent;
    // The angle is a signed 16.16 fixed-point number: 0xFFF40000 is -12 degrees.
    const double italicAngle = post.size() >= 8 ? qint32(be16(post, 4) << 16 | be16(post, 6)) / 65536.0 : 0;

    // All numbers are reserved first, because the dictionaries refer to objects written after
    // them.
    const int cidFont = objects_.reserve(), descriptor = objects_.reserve(), toUnicode = objects_.reserve();
    const int fontFile = file.isEmpty() ? 0 : objects_.reserve();
    // A TrueType program's glyphs are found through a map from code to glyph; a CFF program's CID is
    // its glyph id, so an encoding CMap takes each code to it.
    const int codeMap = cff || !file.isEmpty() ? objects_.reserve() : 0;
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
    objects_.writeObject(f.object, b);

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
    // Widths go by CID: the embedded glyph id for CFF, the code itself for TrueType. Two codes of
    // one CFF glyph share a CID, and the first width is kept.
    for (size_t code = 1; code < codes; ++code)
        widths.emplace(cff ? embedded[code] : quint32(code), f.codeWidth(quint32(code)));
    // CIDs 1, 2, 3 and 7 become `1 [a b c]` and `7 [d]`. The inner loop moves the iterator, and it
    // takes at least one entry each time.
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
    objects_.writeObject(cidFont, b);

    // Flag 32 marks a nonsymbolic font and 64 an italic one.
    b = "<< /Type /FontDescriptor /FontName /" + base + " /Flags " + QByteArray::number(32 + (italicAngle != 0 ? 64 : 0)) + " /FontBBox [";
    // Without a full head table the box is made up from the em, ascent and descent.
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
    objects_.writeObject(descriptor, b);

    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<quint32, QByteArray>> entries;
    for (size_t code = 1; code < codes; ++code) {
        // A glyph that stands for no text of its own (a cluster of more glyphs than characters)
        // maps to nothing, so that no reader makes up a character for it.
        QByteArray text = "<";
        // A code may stand for several characters: a ligature of f and i is written <00660069>.
        for (QChar c : f.textOfCode[code])
            appendHex4(text, c.unicode());
        entries.emplace_back(quint32(code), text + '>');
    }
    appendCMapEntries(cmap, "bfchar", entries);
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    objects_.writeStream(toUnicode, QByteArray(), cmap);

    if (cff) {
        // ABCDEF+Name gives Name-ABCDEF-Codes.
        const QByteArray name = base.mid(7) + "-" + base.left(6) + "-Codes";
        QByteArray encoding = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                              "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n/CMapName /"
            + name + " def\n/CMapType 1 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        entries.clear();
        // Code 5 drawn by embedded glyph 3 becomes `<0005> 3`.
        for (size_t code = 1; code < codes; ++code)
            entries.emplace_back(quint32(code), QByteArray::number(embedded[code]));
        appendCMapEntries(encoding, "cidchar", entries);
        encoding += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        objects_.writeStream(
            codeMap, "/Type /CMap /CMapName /" + name + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>", encoding);
    } else if (codeMap) {
        QByteArray map;
        map.reserve(qsizetype(codes) * 2);
        // Two bytes a code, high byte first, and starting from code 0 because a reader finds a
        // code's glyph at twice its value: code 5 is at bytes 10 and 11.
        for (size_t code = 0; code < codes; ++code) {
            map += char(embedded[code] >> 8);
            map += char(embedded[code]);
        }
        objects_.writeStream(codeMap, QByteArray(), map);
    }
    if (fontFile)
        objects_.writeStream(fontFile, cff ? QByteArray("/Subtype /CIDFontType0C") : "/Length1 " + QByteArray::number(file.size()), file);
}

} // namespace report::detail::pdf
