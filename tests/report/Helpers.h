// Shared by the report engine tests: designs from JSON text, in-memory rows, and reading a PDF back
// through poppler's pdftotext.
#pragma once

#include "PdfReaders.h"
#include "report/Report.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testutil {

// A point is 1/72 inch and an inch 25.4 mm, so 10 mm is about 28.35 points. Multiply a layout
// position by this before comparing it with a PdfWord.
inline constexpr double kPtPerMm = 72.0 / 25.4;

inline report::TReportDesign design(const char* json) { return report::parseDesign(QByteArray(json), QStringLiteral("test")); }

struct PdfWord {
    double xMin, yMin, xMax, yMax; // points
    QString text;
};
struct PdfPage {
    double width = 0, height = 0;
    std::vector<PdfWord> words;
    // Matches one whole word exactly, case and accents included, and returns the first in
    // pdftotext's order. The pointer is into words, so it holds only while the page lives and
    // words is unchanged.
    const PdfWord* find(const QString& text) const
    {
        for (const auto& w : words)
            if (w.text == text)
                return &w;
        return nullptr;
    }
    QStringList texts() const
    {
        QStringList l;
        for (const auto& w : words)
            l << w.text;
        return l;
    }
};

// Keeps the output alone; a test that needs the exit status or error text calls runAll itself.
inline QString run(const QString& program, const QStringList& args) { return runAll(program, args).out; }

// Word boxes of every page, read with pdftotext -bbox.
inline std::vector<PdfPage> readPdf(const QString& path)
{
    // The final "-" sends the result to standard output instead of a file.
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    std::vector<PdfPage> pages;
    static const QRegularExpression pageRe(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
    static const QRegularExpression wordRe(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    // Works line by line: a page tag opens a new page, and the words after it go to that page
    // until the next tag.
    for (const QString& line : html.split(QLatin1Char('\n'))) {
        const auto pm = pageRe.match(line);
        if (pm.hasMatch()) {
            pages.push_back({pm.captured(1).toDouble(), pm.captured(2).toDouble(), {}});
            continue;
        }
        const auto wm = wordRe.match(line);
        // The empty check keeps back() from being called before a page has been read.
        if (wm.hasMatch() && !pages.empty()) {
            QString t = wm.captured(5);
            t.replace(QLatin1String("&amp;"), QLatin1String("&"))
                .replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&quot;"), QLatin1String("\""));
            pages.back().words.push_back({wm.captured(1).toDouble(), wm.captured(2).toDouble(), wm.captured(3).toDouble(), wm.captured(4).toDouble(), t});
        }
    }
    return pages;
}

inline QString pdfInfo(const QString& path) { return run(QStringLiteral("pdfinfo"), {path}); }

// The format settings of the module in Brazil: comma decimals, dot thousands.
inline void brazilianSettings()
{
    // A reference, so the shared settings themselves change and nothing here puts them back. Call
    // this before laying out: 1234.5 in "#,##0.00" then prints as 1.234,50.
    auto& fs = vcl::FormatSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    fs.DateSeparator = QLatin1Char('/');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
}

} // namespace testutil
