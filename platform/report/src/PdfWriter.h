// The report's own PDF writer: laid-out pages straight into PDF operators.
#pragma once

#include "report/Document.h"

#include <QDateTime>
#include <QSizeF>
#include <memory>

class QIODevice;

namespace report::detail {

// Writes the pages of `doc` as one PDF document on `out` as they come, keeping none of them: text as
// runs of glyphs placed as Qt places them (a string's glyphs and kerning from the font's own tables;
// scripts beyond Latin through Qt's shaping), fonts embedded as subsets with a ToUnicode map, each
// picture once, page contents compressed. `pageSize` is the paper in points, as oriented; `created` is the
// document's creation date (invalid: the one SOURCE_DATE_EPOCH gives, else the moment of writing).
// Write failures are the device's to report (the writer stops writing once the device refuses).
class PdfWriter {
public:
    PdfWriter(QIODevice& out, const TppDocument& doc, QSizeF pageSize, const QString& title, const QDateTime& created = QDateTime());
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    void addPage(const TppPage& page);
    // Writes the fonts, the page tree and the cross-reference table. A document without pages gets one
    // blank page, as a PDF reader expects at least one.
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace report::detail
