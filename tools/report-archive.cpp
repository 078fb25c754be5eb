// report-archive: opens a report archive (.raf) in the module's preview window, or turns it into a PDF,
// without a database: the pages come from the archive as they were laid out.
#include "forms/U_Preview.h"

#include "report/Archive.h"
#include "report/Report.h"
#include "vcl/Application.h"

#include <QApplication>
#include <QStringList>
#include <cstring>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage: report-archive ARCHIVE.raf [--pdf FILE.pdf]\n"
                 "  without --pdf, shows the archive in the preview window\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Writing a PDF needs fonts but no screen: it also runs where there is no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--pdf") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString archive, pdf;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pdf")) {
            if (i + 1 >= args.size() || !pdf.isNull())
                return usage();
            pdf = args[++i];
        } else if (args[i].startsWith(QLatin1Char('-')) || !archive.isNull()) {
            return usage();
        } else {
            archive = args[i];
        }
    }
    if (archive.isEmpty() || (!pdf.isNull() && pdf.isEmpty()))
        return usage();

    try {
        const std::shared_ptr<const report::TppDocument> doc = report::readArchive(archive);
        if (!pdf.isNull()) {
            report::writePdf(*doc, pdf);
            return 0;
        }
        report::TppReport rep;
        rep.setArchivedDocument(doc);
        TF_Preview preview;
        preview.Execute(&rep);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "report-archive: " << sys::exceptionMessage(e).toStdString() << "\n";
        return 1;
    }
}
