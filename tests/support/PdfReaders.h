// Running the outside readers a test checks our files with (qpdf, mupdf, poppler, pypdf).
#pragma once

#include <QString>
#include <QStringList>

struct Ran {
    int status = -1; // the exit status; -1 when the program crashed or did not finish in two minutes
    QString out, err;
};

Ran runAll(const QString& program, const QStringList& args);

// Readers we did not write open the PDF without a word of complaint: qpdf checks its structure and
// streams, mupdf draws every page with its fonts. Failures are reported to the running test.
void expectReadersAccept(const QString& path);
