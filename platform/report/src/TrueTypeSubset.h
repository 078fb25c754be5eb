// TrueType fonts cut down to the glyphs a document uses, for embedding in PDF files.
#pragma once

#include <QByteArray>
#include <functional>
#include <vector>

namespace report::detail {

// Builds a TrueType font file that keeps the outlines of `glyphs` (and of the glyphs their composites
// are made of) and nothing else; glyph ids stay as they are, so a PDF can address them directly.
// `table` gives the source font's tables by tag ("head", "glyf", ...; empty when absent). Returns an
// empty array when the tables are not a TrueType font with outlines (a CFF font, say) or are damaged.
QByteArray subsetTrueType(const std::function<QByteArray(const char* tag)>& table, const std::vector<quint32>& glyphs);

} // namespace report::detail
