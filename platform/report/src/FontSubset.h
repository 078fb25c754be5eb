// Fonts cut down to the glyphs a document uses, for embedding in PDF files.
#pragma once

#include <QByteArray>
#include <QPainterPath>
#include <functional>
#include <vector>

typedef struct hb_face_t hb_face_t;

namespace report::detail {

// A font cut down to the glyphs a document uses, by HarfBuzz's subsetter: TrueType outlines stay a
// TrueType font file, CFF outlines stay a bare CFF font program (name-keyed: a glyph's CID is its id in
// the subset). Composite glyphs keep their components; glyphs are renumbered, .notdef first.
struct FontSubset {
    enum Kind { None, TrueType, Cff };
    Kind kind = None;
    QByteArray file;
    std::vector<quint32> newGlyph; // by position in the glyphs asked for: its id in the subset
};

// `table` gives the source font's tables by tag ("head", "glyf", "CFF ", ...; empty when absent). Kind
// None when the tables are neither kind of font (a Type 1 font, say) or too damaged to cut down.
FontSubset subsetFont(const std::function<QByteArray(const char* tag)>& table, const std::vector<quint32>& glyphs);

// A HarfBuzz face whose tables `table` gives (by tag, as above), each asked for once and kept while the
// face lives. The caller destroys it with hb_face_destroy.
hb_face_t* harfBuzzFace(std::function<QByteArray(const char* tag)> table);

struct OutlineGlyph {
    QPainterPath path; // font units, y downwards (as Qt gives outlines)
    double advance = 0; // font units
};

// A TrueType font made from outlines, for fonts whose own outlines are not TrueType (CFF, Type 1):
// glyph i is glyphs[i], cubic curves turned into quadratic ones. Empty when it cannot be made.
QByteArray trueTypeFromOutlines(const std::vector<OutlineGlyph>& glyphs, int unitsPerEm, int ascent, int descent);

} // namespace report::detail
