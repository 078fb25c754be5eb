// The banded report: a design (page setup, groups, bands, named elements) read from a file, a data
// pipeline, handlers that adjust elements before the report and before each band prints, and the
// output devices "Screen", "Printer" and "PDFFile".
#pragma once

#include "report/Dataset.h"
#include "report/Design.h"
#include "report/Document.h"
#include "sysutils/SysUtils.h"
#include "vcl/Application.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QPrinter;

namespace report {

class TppReport;
class TppViewer;

// A named element of a design, as the handlers see it while the report runs.
class TppComponent {
public:
    const QString& Name() const { return design_.name; }
    TElementKind Kind() const { return design_.kind; }
    const TElementDesign& Design() const { return design_; }

    QString Caption() const { return caption_; }
    void setCaption(const QString& caption) { caption_ = caption; }
    bool Visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    // Images: the picture drawn in the box; a null image empties it.
    QImage Picture() const { return picture_; }
    void setPicture(const QImage& picture) { picture_ = picture; }

private:
    friend class TppReport;
    explicit TppComponent(TElementDesign design);
    TElementDesign design_;
    QString caption_;
    bool visible_ = true;
    QImage picture_;
};

// A band of the design; its BeforePrint handler runs each time the band is about to print.
class TppBand : public QObject {
    Q_OBJECT
public:
    TBandKind Kind() const { return design_->kind; }
    const TBandDesign& Design() const { return *design_; }
    bool Visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    const vcl::TNotifyEvent& BeforePrint() const { return beforePrint_; }
    void setBeforePrint(vcl::TNotifyEvent handler) { beforePrint_ = std::move(handler); }
    // The band's elements, in drawing order.
    const std::vector<TppComponent*>& Components() const { return components_; }

private:
    friend class TppReport;
    TppBand(const TBandDesign* design, QObject* parent);
    const TBandDesign* design_;
    bool visible_ = true;
    vcl::TNotifyEvent beforePrint_;
    std::vector<TppComponent*> components_;
};

// Receives pages as the layout completes them, in order. `doc` is the layout's document as it stands:
// the sink reads it (its fonts cover those of every page handed over, its outline the nodes of those
// pages) but keeps nothing of it; a page handed over is the sink's to keep or share as it is.
class TppPageSink {
public:
    virtual ~TppPageSink();
    virtual void begin(const TppDocument& doc);
    // Returns false to stop generating (the viewer was closed).
    virtual bool addPage(const TppDocument& doc, std::shared_ptr<const TppPage> page) = 0;
    virtual void end(const TppDocument& doc);
};

class TppReport : public QObject {
    Q_OBJECT
public:
    explicit TppReport(QObject* parent = nullptr);
    ~TppReport() override;

    // Design. Loading replaces the elements, bands and their runtime state; handlers set on bands are
    // kept by band name.
    void loadDesign(const QString& path);
    void setDesign(const TReportDesign& design);
    const TReportDesign& Design() const;

    TppDBPipeline* DataPipeline() const;
    void setDataPipeline(TppDBPipeline* pipeline);

    // Elements and bands by name (case-insensitive); null when there is none.
    TppComponent* Component(const QString& name) const;
    TppBand* Band(const QString& name) const;
    // The band of a kind; group bands by group name.
    TppBand* Band(TBandKind kind, const QString& group = QString()) const;

    const vcl::TNotifyEvent& BeforePrint() const;
    void setBeforePrint(vcl::TNotifyEvent handler);

    // Output device: "Screen", "Printer", "PDFFile" (TextFileName names the file) or "ArchiveFile"
    // (ArchiveFileName names it). File names may start with "($MyDocuments)", the user's documents folder.
    QString DeviceType() const;
    void setDeviceType(const QString& device); // throws on an unknown device
    QString TextFileName() const;
    void setTextFileName(const QString& path);
    // "($MyDocuments)/ReportArchive.raf" unless set.
    QString ArchiveFileName() const;
    void setArchiveFileName(const QString& path);
    // The separators and date format that numbers and dates are written with. Unless set, those of the
    // application (vcl::FormatSettings) as they are when a run starts.
    sys::TFormatSettings FormatSettings() const;
    void setFormatSettings(const sys::TFormatSettings& settings);
    // An archived report (readArchive) that this report shows and prints instead of laying out its
    // design: pages come from the archive as they were laid out. Null returns to the design.
    void setArchivedDocument(std::shared_ptr<const TppDocument> doc);
    // The printer dialog before printing; on by default.
    bool ShowPrintDialog() const;
    void setShowPrintDialog(bool show);

    // Produces the report on its device: Screen opens a preview window, Printer asks the printer
    // dialog (cancel returns quietly) and prints, PDFFile writes the file. Failures throw.
    // Every PDF file (the PDF device, and a printer that prints to a file) is written beside its target
    // and replaces it only once complete: a failure leaves an existing file as it was, and a target
    // that must not be replaced (sys::checkFileTarget) is refused before the report runs.
    void Print();
    // Generates the report onto the attached viewers (the preview); without a viewer, as Print
    // without the printer dialog.
    void PrintToDevices();
    // Lays out every page in memory (tests, exports that need all pages at once).
    std::shared_ptr<TppDocument> generate();
    // Lays out the pages one by one into a sink. `doc` is the layout's while it runs (paper, fonts,
    // outline); it holds no pages but those a sink puts into it.
    void generate(TppPageSink& sink, TppDocument& doc);
    // Prints already laid-out pages (the viewer's) on the printer path, dialog included. A printer that
    // prints to a file named "*.raf" writes a report archive of them instead of a PDF.
    void printDocument(const TppDocument& doc);

    // While generating: the page being produced (1-based) and the time the report started.
    int AbsolutePageNo() const;
    sys::TDateTime PrintDateTime() const;
    bool Generating() const;
    // Stops a generation in progress after the current page (a viewer that closes).
    void cancelGeneration();

    // Viewers that PrintToDevices generates onto; a viewer attaches itself when it gets the report.
    void attachViewer(TppViewer* viewer);
    void detachViewer(TppViewer* viewer);

    struct Private; // the engine's internals (layout, devices)

private:
    // generate() for a printer or a file: a run that was stopped ends in the silent abort.
    void generateWhole(TppPageSink& sink);
    std::unique_ptr<Private> d;
};

// Process-wide output options of the engine.
// The "printer" writes a PDF file at this path instead (the host's script mode); empty: real printers.
void setPrinterToPdf(const QString& path);
QString printerToPdf();

// The printer dialog: returns false when the user cancels. The default shows Qt's print dialog through
// vcl::execModal, or accepts at once while the printer writes a PDF file.
using PrintDialogHook = std::function<bool(QPrinter& printer)>;
void setPrintDialogHook(PrintDialogHook hook); // null restores the default

// Writes laid-out pages to a PDF file (fonts embedded as subsets), replacing the file only once complete.
// Throws when the file cannot be written.
void writePdf(const TppDocument& doc, const QString& path);

} // namespace report
