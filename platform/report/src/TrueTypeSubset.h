// TrueType fonts cut down to the glyphs a document uses, for embedding in PDF files.
#pragma once

#include <QByteArray>
#include <QPainterPath>
#include <functional>
#include <vector>

namespace report::detail {

// Builds a TrueType font file that keeps the outlines of `glyphs` (and of the glyphs their composites
// are made of) and nothing else; glyph ids stay as they are, so a PDF can address them directly.
// `table` gives the source font's tables by tag ("head", "glyf", ...; empty when absent). Returns an
// empty array when the tables are not a TrueType font with outlines (a CFF font, say) or are damaged.
QByteArray subsetTrueType(const std::function<QByteArray(const char* tag)>& table, const std::vector<quint32>& glyphs);

struct OutlineGlyph {
    QPainterPath path; // font units, y downwards (as Qt gives outlines)
    double advance = 0; // font units
};

// A TrueType font made from outlines, for fonts whose own outlines are not TrueType (CFF, Type 1):
// glyph i is glyphs[i], cubic curves turned into quadratic ones. Empty when it cannot be made.
QByteArray trueTypeFromOutlines(const std::vector<OutlineGlyph>& glyphs, int unitsPerEm, int ascent, int descent);

} // namespace report::detail
