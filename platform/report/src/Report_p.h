// Internals of TppReport shared by the report, the layout and the devices.
#pragma once

#include "Steps.h"
#include "report/Report.h"
#include "report/Viewer.h"
#include "vcl/Busy.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class QPrintDialog;
class QPrinter;

namespace report {

struct TppReport::Private {
    TReportDesign design;
    std::vector<std::unique_ptr<TppComponent>> components;
    std::vector<TppBand*> bands; // children of the report
    QPointer<TppDBPipeline> pipeline;
    vcl::TNotifyEvent beforePrint;

    QString deviceType = QStringLiteral("Screen");
    QString textFileName;
    QString archiveFileName = QStringLiteral("($MyDocuments)/ReportArchive.raf");
    std::shared_ptr<const TppDocument> archived;
    std::optional<sys::TFormatSettings> formatSettings; // handed over by the report's owner
    sys::TFormatSettings runSettings; // those of the run in progress
    bool showPrintDialog = true;

    int pageNo = 0;
    sys::TDateTime printDateTime = 0;
    bool generating = false;
    bool cancel = false;
    bool interactive = false; // generating onto a viewer: user input is processed while it runs
    std::unique_ptr<vcl::TBusyScope> busy; // while pages go to a printer or a file
    // The longest slice of a generation: the event loop waits no longer (a window repaints, Esc is seen).
    static constexpr qint64 kSliceMs = 50;
    static constexpr qint64 kFirstSliceMs = 10;
    std::vector<QPointer<TppViewer>> viewers;

    // Runs a generation's steps to their end in slices from the event loop, which turns between them.
    void runInSlices(detail::Steps& steps);
};

namespace detail {

// Lays out the report's rows into pages and hands each finished page to the sink, in steps.
Steps layout(TppReport& report, TppReport::Private& rp, TppDocument& doc, TppPageSink& sink);

// Hands an archived document's pages to the sink, in steps, until `cancel` turns true.
Steps replay(const TppDocument& from, TppDocument& doc, TppPageSink& sink, const bool& cancel);

} // namespace detail

// The print dialog's "print to file" path starts as defaultPrintFileName() unless the printer already
// names a file.
void presetPrintToFile(QPrintDialog& dialog, const QPrinter& printer);

} // namespace report
