// report-archive: opens a report archive (.raf) in the module's preview window, or turns it into a PDF,
// without a database: the pages come from the archive as they were laid out.
#include "forms/U_Preview.h"

#include "report/Archive.h"
#include "report/Report.h"
#include "vcl/Application.h"
#include "vcl/PlatformNotices.h"

#include <QApplication>
#include <QString>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage: report-archive ARCHIVE.raf [--pdf FILE.pdf]\n"
                 "  without --pdf, shows the archive in the preview window\n";
    return 2;
}

// A window needs a display; Qt aborts when it has none to connect to, so that is looked at first.
bool haveDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is read before Qt starts: a wrong one gets its usage whatever the display.
    QString archive, pdf;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--pdf")) {
            if (i + 1 >= argc || !pdf.isNull())
                return usage();
            pdf = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith(QLatin1Char('-')) || !archive.isNull()) {
            return usage();
        } else {
            archive = arg;
        }
    }
    if (archive.isEmpty() || (!pdf.isNull() && pdf.isEmpty()))
        return usage();
    if (pdf.isNull() && !haveDisplay()) {
        std::cerr << "report-archive: there is no display to show the preview on (DISPLAY, WAYLAND_DISPLAY); "
                     "write a PDF with --pdf FILE.pdf\n";
        return 1;
    }
    // Writing a PDF needs fonts but no screen: it also runs where there is no display.
    if (!pdf.isNull() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vcl::dropHeadlessPlatformNotices();
    QApplication app(argc, argv);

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
