#include "Report_p.h"

#include "PdfWriter.h"
#include "report/Archive.h"
#include "sysutils/LongWork.h"
#include "sysutils/ReplacingFile.h"
#include "vcl/Application.h"
#include "vcl/Busy.h"
#include "vcl/Services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QPainter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QVBoxLayout>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace report {

// ---------------------------------------------------------------------------------------------
// Components and bands

TppComponent::TppComponent(TElementDesign design) : design_(std::move(design))
{
    caption_ = design_.caption;
    visible_ = design_.visible;
}

TppBand::TppBand(const TBandDesign* design, QObject* parent) : QObject(parent), design_(design)
{
    setObjectName(design->name);
    visible_ = design->visible;
}

TppPageSink::~TppPageSink() = default;
void TppPageSink::begin(const TppDocument&) { }
void TppPageSink::end(const TppDocument&) { }

void TppReport::Private::runInSlices(detail::Steps& steps)
{
    // A long report keeps its window painting and answering while it runs: in the viewer the user browses
    // the pages that are ready; elsewhere a busy scope holds the input back, and Esc stops it. The steps
    // run in slices from a local event loop, so that whatever the event loop runs finds the layout between
    // two of its steps, never in the middle of one.
    bool done = false;
    std::exception_ptr error;
    auto slice = [&](qint64 ms) {
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            while (!done && elapsed.elapsed() < ms)
                done = !steps.next();
        } catch (...) {
            error = std::current_exception();
            done = true;
        }
    };
    // A short report is done before the event loop turns at all. This slice and the loop's first are short:
    // the loop's first slice runs before the loop has looked at its events, so the window waits for both.
    slice(kFirstSliceMs);
    bool firstInLoop = true;
    if (!done && !QCoreApplication::instance()) {
        while (!done) // no event loop to turn: the engine alone, in a tool
            slice(kSliceMs);
    } else if (!done) {
        QEventLoop loop;
        QTimer next; // single shot: a slice that waits in an event loop of its own is not entered again
        next.setSingleShot(true);
        QObject::connect(&next, &QTimer::timeout, &loop, [&] {
            if (busy)
                emit vcl::Application()->longWorkStatus(
                    sys::TranslatableText::of(QStringLiteral("Laying out page %1..."), {sys::TranslatableText::verbatim(QString::number(pageNo))}));
            slice(std::exchange(firstInLoop, false) ? kFirstSliceMs : kSliceMs);
            if (done)
                loop.quit();
            else
                next.start(0);
        });
        next.start(0);
        loop.exec(interactive || busy ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        next.stop();
    }
    if (!done) {
        // The event loop ended because the application quits: the steps stop at once.
        cancel = true;
        try {
            steps.finish();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------------------------
// Process-wide options

namespace {

QString& printerPdfPath()
{
    static QString path;
    return path;
}

PrintDialogHook& dialogHook()
{
    static PrintDialogHook hook;
    return hook;
}

bool defaultPrintDialog(QPrinter& printer)
{
    if (!printerToPdf().isEmpty())
        return true; // script mode: nobody to answer a dialog
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    presetPrintToFile(dialog, printer);
    return vcl::execModal(&dialog) == QDialog::Accepted;
}

bool runPrintDialog(QPrinter& printer) { return dialogHook() ? dialogHook()(printer) : defaultPrintDialog(printer); }

QPageLayout pageLayoutOf(const TPageSetup& p)
{
    QPageSize size;
    QPageLayout::Orientation orientation = p.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (p.paper == QLatin1String("A3"))
        size = QPageSize(QPageSize::A3);
    else if (p.paper == QLatin1String("A4"))
        size = QPageSize(QPageSize::A4);
    else if (p.paper == QLatin1String("A5"))
        size = QPageSize(QPageSize::A5);
    else if (p.paper == QLatin1String("Letter"))
        size = QPageSize(QPageSize::Letter);
    else if (p.paper == QLatin1String("Legal"))
        size = QPageSize(QPageSize::Legal);
    else {
        size = QPageSize(QSizeF(std::min(p.width, p.height), std::max(p.width, p.height)), QPageSize::Millimeter);
        orientation = p.width > p.height ? QPageLayout::Landscape : QPageLayout::Portrait;
    }
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void applyPageSetup(QPagedPaintDevice& dev, const TPageSetup& p) { dev.setPageLayout(pageLayoutOf(p)); }

// Takes pages as they come, keeping none of them, and passes on those in the range asked for
// (`from`/`to` 0: unbounded).
class RangeSink : public TppPageSink {
public:
    RangeSink(int from, int to) : from_(from), to_(to) { }

    bool addPage(const TppDocument&, std::shared_ptr<const TppPage> page) override { return paint(*page); }

    // Passes the page on if it is in the range; false once past the range.
    bool paint(const TppPage& page)
    {
        if (page.pageNo < from_)
            return true;
        if (to_ > 0 && page.pageNo > to_)
            return false;
        put(page);
        return !(to_ > 0 && page.pageNo >= to_);
    }

    void end(const TppDocument&) override { finish(); }
    virtual void finish() = 0;

protected:
    virtual void put(const TppPage& page) = 0;

private:
    int from_, to_;
};

// Paints pages on a paged device (a printer) through the page renderer.
class DeviceSink : public RangeSink {
public:
    DeviceSink(QPagedPaintDevice& dev, sys::TranslatableText deviceName, int from = 0, int to = 0)
        : RangeSink(from, to), dev_(dev), name_(std::move(deviceName))
    {
    }

    void begin(const TppDocument& doc) override
    {
        if (!painter_.begin(&dev_))
            throw sys::Exception(sys::TranslatableText::of(QStringLiteral("Printing failed: %1 could not be started."), {name_}));
        renderer_ = std::make_unique<TppPageRenderer>(painter_, doc, dev_.logicalDpiX() / 25.4);
    }

    void finish() override
    {
        renderer_.reset();
        if (painter_.isActive())
            painter_.end();
    }

protected:
    void put(const TppPage& page) override
    {
        if (any_ && !dev_.newPage())
            throw sys::Exception(sys::TranslatableText::of(QStringLiteral("Printing failed: %1 refused a new page."), {name_}));
        renderer_->paint(page);
        any_ = true;
    }

private:
    QPagedPaintDevice& dev_;
    sys::TranslatableText name_;
    QPainter painter_;
    std::unique_ptr<TppPageRenderer> renderer_;
    bool any_ = false;
};

// Writes pages into a PDF document on a device. The writer works on a thread of its own, beside the
// layout: the sink hands it the pages (with the fonts that are new since the page before) through a short
// queue, and the writer's document is a copy of the report's that only the writer's thread touches, since
// the layout goes on growing the report's. Everything of the writer, Qt's font engines that it reads the
// fonts through included, lives on that thread. A failure of the writer stops the layout at its next page.
class PdfSink : public RangeSink {
public:
    PdfSink(QIODevice& out, QSizeF pageSize, QString title, QDateTime created, int from, int to)
        : RangeSink(from, to), out_(out), size_(pageSize), title_(std::move(title)), created_(std::move(created))
    {
    }
    ~PdfSink() override { stop(); }

    void begin(const TppDocument& doc) override
    {
        doc_ = &doc;
        copy_.page = doc.page;
        copy_.title = doc.title;
        worker_ = std::thread([this] { write(); });
    }

    // Completes the document; a sink given no document writes one blank page.
    void finish() override
    {
        if (done_)
            return;
        if (!doc_)
            begin(empty_);
        Item last;
        last.last = true;
        last.outline = doc_->outline;
        hand(std::move(last));
        // The end of the document (the fonts, the outline) takes a moment: the window waits as for long work.
        sys::runBeside(
            [this](const std::atomic<bool>& stopAsked) {
                std::unique_lock lock(mutex_);
                while (!ended_ && !stopAsked)
                    changed_.wait_for(lock, std::chrono::milliseconds(20));
            },
            sys::TranslatableText::of(QStringLiteral("Writing the file...")));
        stop();
        if (error_)
            std::rethrow_exception(error_);
        done_ = true;
    }

protected:
    void put(const TppPage& page) override
    {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                item.page = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        // Copied into the buffers of a page written before, so that no memory of this thread is freed on
        // the writer's thread, where the allocator's lock would stop both threads.
        item.page.pageNo = page.pageNo;
        item.page.items.assign(page.items.begin(), page.items.end());
        item.page.text.resize(page.text.size());
        std::copy(page.text.cbegin(), page.text.cend(), item.page.text.begin());
        item.page.images = page.images; // the pictures themselves are shared
        hand(std::move(item));
    }

private:
    struct Item {
        std::vector<TFontSpec> fonts; // new since the item before
        TppPage page;
        bool last = false;
        std::vector<TppOutlineNode> outline; // with the last one
    };
    static constexpr size_t kQueued = 64;

    // On the layout's thread.
    void hand(Item&& item)
    {
        const auto fresh = doc_->fonts.since(fontsHanded_);
        item.fonts.assign(fresh.begin(), fresh.end());
        fontsHanded_ = doc_->fonts.size();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kQueued || ended_; });
        if (ended_) {
            if (error_)
                std::rethrow_exception(error_);
            return;
        }
        queue_.push_back(std::move(item));
        changed_.notify_all();
    }

    // On the writer's thread: everything of the writer is made, used and destroyed here.
    void write()
    {
        std::exception_ptr error;
        try {
            detail::PdfWriter writer(out_, copy_, size_, title_, created_);
            std::optional<TppPage> written; // its buffers go back to the layout
            for (;;) {
                Item item;
                {
                    std::unique_lock lock(mutex_);
                    if (written) {
                        spare_.push_back(std::move(*written));
                        written.reset();
                    }
                    changed_.wait(lock, [this] { return !queue_.empty() || abandoned_; });
                    if (abandoned_)
                        break;
                    item = std::move(queue_.front());
                    queue_.pop_front();
                    // The layout, stopped at a full queue, goes on when half of it is written: a wake for
                    // every page would switch between the threads on every page.
                    if (queue_.size() == kQueued / 2)
                        changed_.notify_all();
                }
                for (const TFontSpec& font : item.fonts)
                    copy_.fonts.push_back(font);
                if (item.last) {
                    copy_.outline = std::move(item.outline);
                    writer.finish();
                    break;
                }
                writer.addPage(item.page);
                written = std::move(item.page);
            }
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        error_ = error;
        ended_ = true;
        changed_.notify_all();
    }

    // The writer's thread stops (after the page it is writing) and is waited for.
    void stop()
    {
        if (!worker_.joinable())
            return;
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            changed_.notify_all();
        }
        worker_.join();
    }

    QIODevice& out_;
    QSizeF size_;
    QString title_;
    QDateTime created_;
    const TppDocument* doc_ = nullptr;
    TppDocument copy_; // the writer's: touched by its thread only once it runs
    TppDocument empty_;
    size_t fontsHanded_ = 0;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    std::vector<TppPage> spare_; // pages written, whose buffers the next pages reuse
    bool abandoned_ = false; // the sink is given up (the layout stopped): the writer stops
    bool ended_ = false; // the writer's thread is done, `error_` says how
    std::exception_ptr error_;
    bool done_ = false;
};

// Hands each finished page to the viewers, which keep it in documents of their own.
class ViewerSink : public TppPageSink {
public:
    explicit ViewerSink(std::vector<QPointer<TppViewer>> viewers) : viewers_(std::move(viewers)) { }

    bool addPage(const TppDocument& doc, std::shared_ptr<const TppPage> page) override
    {
        for (const auto& v : viewers_)
            if (v)
                v->addPage(doc, page);
        if (++pages_ == 1) {
            // The first page is painted now, not at the next turn of the event loop (a tenth of a second
            // later): a big report shows it while the rest is laid out. Only painting: the events waiting
            // run at the usual times.
            for (const auto& v : viewers_)
                if (v && v->isVisible())
                    v->window()->repaint();
        }
        return true;
    }

private:
    std::vector<QPointer<TppViewer>> viewers_;
    int pages_ = 0;
};

void setupPrinter(QPrinter& printer, const TPageSetup& page, const QString& title)
{
    printer.setFullPage(true);
    printer.setDocName(title);
    applyPageSetup(printer, page);
    const QString pdf = printerToPdf();
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    }
}

sys::TranslatableText printerLabel(const QPrinter& printer)
{
    using sys::TranslatableText;
    if (!printer.outputFileName().isEmpty())
        return TranslatableText::of(QStringLiteral("the file \"%1\""), {TranslatableText::verbatim(printer.outputFileName())});
    if (printer.printerName().isEmpty())
        return TranslatableText::of(QStringLiteral("the printer"));
    return TranslatableText::of(QStringLiteral("the printer \"%1\""), {TranslatableText::verbatim(printer.printerName())});
}

void checkPrinter(QPrinter& printer)
{
    if (printer.printerState() == QPrinter::Error)
        throw sys::Exception(sys::TranslatableText::of(QStringLiteral("Printing failed on %1."), {printerLabel(printer)}));
}

struct PdfOptions {
    QString title;
    QPageLayout layout;
    QDateTime created; // the document's creation date; invalid: SOURCE_DATE_EPOCH's, else the moment of writing
};

// Writes a PDF document, its pages given by `paint` to the sink, beside `target`; the document replaces
// the target only once it is complete and on disk, so a failure leaves an existing file as it was.
void writePdfFile(const QString& target, const PdfOptions& options, int from, int to, const std::function<void(RangeSink&)>& paint)
{
    sys::ReplacingFile file(target, sys::ReplacingFile::Temporary::Unnamed);
    sys::ReplacingFileDevice out(file, target);
    {
        // The paper as a PDF reader shows it: whole points, as oriented.
        PdfSink sink(out, QSizeF(options.layout.fullRectPoints().size()), options.title, options.created, from, to);
        paint(sink);
        sink.finish();
    }
    out.finish();
    file.commit();
}

// Paints on the printer through `paint`. A printer that prints to a file (the host's script mode, or
// "print to file" in the printer dialog) gets its file written as the PDF device writes one: QPrinter
// would write it in place and say nothing when a write fails.
void printOn(QPrinter& printer, const std::function<void(RangeSink&)>& paint)
{
    const bool range = printer.printRange() == QPrinter::PageRange;
    const int from = range ? printer.fromPage() : 0;
    const int to = range ? printer.toPage() : 0;
    if (!printer.outputFileName().isEmpty()) {
        PdfOptions options;
        options.title = printer.docName();
        options.layout = printer.pageLayout();
        writePdfFile(printer.outputFileName(), options, from, to, paint);
        return;
    }
    DeviceSink sink(printer, printerLabel(printer), from, to);
    paint(sink);
    sink.finish();
    checkPrinter(printer);
}

} // namespace

void setPrinterToPdf(const QString& path) { printerPdfPath() = path; }
QString printerToPdf() { return printerPdfPath(); }
void setPrintDialogHook(PrintDialogHook hook) { dialogHook() = std::move(hook); }

void writePdf(const TppDocument& doc, const QString& path)
{
    PdfOptions options;
    options.title = doc.title;
    options.layout = pageLayoutOf(doc.page);
    writePdfFile(path, options, 0, 0, [&doc](RangeSink& sink) {
        sink.begin(doc);
        for (const TppPage& p : doc.pages)
            sink.paint(p);
    });
}

// ---------------------------------------------------------------------------------------------
// The report

TppReport::TppReport(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) { setObjectName(QStringLiteral("ppReport")); }

TppReport::~TppReport()
{
    for (const auto& v : d->viewers)
        if (v && v->Report() == this)
            v->setReport(nullptr);
}

void TppReport::loadDesign(const QString& path) { setDesign(report::loadDesign(path)); }

void TppReport::setDesign(const TReportDesign& design)
{
    if (d->generating)
        throw sys::Exception(QStringLiteral("The report design cannot change while the report is being generated."));
    // Pictures named by the design are read first: a missing one leaves the old design in place.
    std::vector<std::unique_ptr<TppComponent>> components;
    for (const TBandDesign& b : design.bands)
        for (const TElementDesign& e : b.elements) {
            auto c = std::unique_ptr<TppComponent>(new TppComponent(e));
            if (e.kind == TElementKind::Image && !e.picture.isEmpty()) {
                QImage img(e.picture);
                if (img.isNull())
                    throw sys::Exception(QStringLiteral("Report design %1: the picture \"%2\" of %3 cannot be read.").arg(design.name, e.picture, e.name));
                c->picture_ = img;
            }
            components.push_back(std::move(c));
        }

    // Handlers bound to bands stay bound to the band of the same name.
    QHash<QString, vcl::TNotifyEvent> handlers;
    for (TppBand* b : d->bands) {
        if (b->beforePrint_)
            handlers.insert(b->objectName().toLower(), b->beforePrint_);
        delete b;
    }
    d->bands.clear();
    d->design = design;
    d->components = std::move(components);
    size_t next = 0;
    for (const TBandDesign& bd : d->design.bands) {
        auto* band = new TppBand(&bd, this);
        band->beforePrint_ = handlers.value(bd.name.toLower());
        for (size_t i = 0; i < bd.elements.size(); ++i)
            band->components_.push_back(d->components[next++].get());
        d->bands.push_back(band);
    }
    if (!design.name.isEmpty())
        setObjectName(design.name);
}

const TReportDesign& TppReport::Design() const { return d->design; }

TppDBPipeline* TppReport::DataPipeline() const { return d->pipeline; }
void TppReport::setDataPipeline(TppDBPipeline* pipeline) { d->pipeline = pipeline; }

TppComponent* TppReport::Component(const QString& name) const
{
    for (const auto& c : d->components)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

TppBand* TppReport::Band(const QString& name) const
{
    for (TppBand* b : d->bands)
        if (b->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return b;
    return nullptr;
}

TppBand* TppReport::Band(TBandKind kind, const QString& group) const
{
    for (TppBand* b : d->bands)
        if (b->Kind() == kind && (group.isEmpty() || b->Design().group.compare(group, Qt::CaseInsensitive) == 0))
            return b;
    return nullptr;
}

const vcl::TNotifyEvent& TppReport::BeforePrint() const { return d->beforePrint; }
void TppReport::setBeforePrint(vcl::TNotifyEvent handler) { d->beforePrint = std::move(handler); }

QString TppReport::DeviceType() const { return d->deviceType; }

void TppReport::setDeviceType(const QString& device)
{
    for (const char* known : {"Screen", "Printer", "PDFFile", "ArchiveFile"})
        if (device.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
            d->deviceType = QLatin1String(known);
            return;
        }
    throw sys::Exception(QStringLiteral("Unknown report device \"%1\".").arg(device));
}

QString TppReport::TextFileName() const { return d->textFileName; }
void TppReport::setTextFileName(const QString& path) { d->textFileName = path; }
QString TppReport::ArchiveFileName() const { return d->archiveFileName; }
void TppReport::setArchiveFileName(const QString& path) { d->archiveFileName = path; }
void TppReport::setArchivedDocument(std::shared_ptr<const TppDocument> doc) { d->archived = std::move(doc); }
sys::TFormatSettings TppReport::FormatSettings() const { return d->formatSettings.value_or(vcl::FormatSettings()); }
void TppReport::setFormatSettings(const sys::TFormatSettings& settings) { d->formatSettings = settings; }
bool TppReport::ShowPrintDialog() const { return d->showPrintDialog; }
void TppReport::setShowPrintDialog(bool show) { d->showPrintDialog = show; }

int TppReport::AbsolutePageNo() const { return d->pageNo; }
sys::TDateTime TppReport::PrintDateTime() const { return d->printDateTime; }
bool TppReport::Generating() const { return d->generating; }
void TppReport::cancelGeneration()
{
    if (d->generating)
        d->cancel = true;
}

void TppReport::attachViewer(TppViewer* viewer)
{
    for (const auto& v : d->viewers)
        if (v == viewer)
            return;
    d->viewers.emplace_back(viewer);
}

void TppReport::detachViewer(TppViewer* viewer)
{
    std::erase_if(d->viewers, [viewer](const QPointer<TppViewer>& v) { return !v || v == viewer; });
}

void TppReport::generate(TppPageSink& sink, TppDocument& doc)
{
    if (d->generating)
        throw sys::Exception(QStringLiteral("The report is already being generated."));
    struct Running {
        Private& p;
        explicit Running(Private& pp) : p(pp)
        {
            p.generating = true;
            p.cancel = false;
            p.pageNo = 0;
            p.printDateTime = sys::Now();
            p.runSettings = p.formatSettings.value_or(vcl::FormatSettings());
        }
        ~Running()
        {
            p.generating = false;
            p.interactive = false;
            p.busy.reset();
        }
    } running(*d);
    // Pages for a printer or a file: the user waits, and Esc (or closing the window) stops them.
    if (!d->interactive && qobject_cast<QApplication*>(QCoreApplication::instance()))
        d->busy = std::make_unique<vcl::TBusyScope>([this] { cancelGeneration(); });
    detail::Steps steps = d->archived ? detail::replay(*d->archived, doc, sink, d->cancel) : detail::layout(*this, *d, doc, sink);
    d->runInSlices(steps);
}

std::shared_ptr<TppDocument> TppReport::generate()
{
    // The pages go into the document being laid out: it is handed over only once complete.
    struct Collect : TppPageSink {
        TppDocument& into;
        explicit Collect(TppDocument& doc) : into(doc) { }
        bool addPage(const TppDocument&, std::shared_ptr<const TppPage> page) override
        {
            into.pages.push_back(std::move(page));
            return true;
        }
    };
    auto doc = std::make_shared<TppDocument>();
    Collect sink(*doc);
    generate(sink, *doc);
    return doc;
}

void TppReport::PrintToDevices()
{
    if (d->generating)
        return; // asked again while it runs (the event loop turns during generation)
    std::erase_if(d->viewers, [](const QPointer<TppViewer>& v) { return !v; });
    if (d->viewers.empty()) {
        if (d->deviceType == QLatin1String("Screen"))
            return; // nothing to show it on
        const bool dialog = d->showPrintDialog;
        d->showPrintDialog = false;
        try {
            Print();
        } catch (...) {
            d->showPrintDialog = dialog;
            throw;
        }
        d->showPrintDialog = dialog;
        return;
    }
    // The document being laid out is the layout's own: each viewer keeps the pages handed to it in a
    // document of its own, which only the viewer changes.
    TppDocument doc;
    const auto viewers = d->viewers;
    for (const auto& v : viewers)
        if (v)
            v->beginDocument(doc);
    ViewerSink sink(viewers);
    d->interactive = true;
    try {
        generate(sink, doc);
    } catch (...) {
        for (const auto& v : viewers)
            if (v)
                v->endDocument(doc);
        throw;
    }
    for (const auto& v : viewers)
        if (v)
            v->endDocument(doc);
}

void TppReport::Print()
{
    if (d->generating)
        return;
    if (d->deviceType == QLatin1String("Screen")) {
        // The engine's own preview, for callers that do not bring a viewer.
        QDialog dialog(QApplication::activeWindow());
        dialog.setObjectName(QStringLiteral("ppPreview"));
        dialog.setWindowTitle(d->design.documentName);
        auto* layout = new QVBoxLayout(&dialog);
        auto* viewer = new TppViewer(&dialog);
        layout->addWidget(viewer);
        dialog.resize(900, 700);
        viewer->setReport(this);
        QPointer<TppViewer> guard(viewer);
        QTimer::singleShot(0, &dialog, [this, guard] {
            if (guard)
                vcl::Application()->dispatch(this, [this] { PrintToDevices(); });
        });
        vcl::execModal(&dialog);
        viewer->setReport(nullptr);
        return;
    }
    if (d->deviceType == QLatin1String("PDFFile")) {
        if (d->textFileName.isEmpty())
            throw sys::Exception(sys::TranslatableText::of(QStringLiteral("No file name was given for the PDF output.")));
        PdfOptions options;
        options.title = d->design.documentName;
        options.layout = pageLayoutOf(d->design.page);
        writePdfFile(expandFileName(d->textFileName), options, 0, 0, [this](RangeSink& sink) { generateWhole(sink); });
        return;
    }
    if (d->deviceType == QLatin1String("ArchiveFile")) {
        TppArchiveSink sink(expandFileName(d->archiveFileName));
        generateWhole(sink);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    setupPrinter(printer, d->design.page, d->design.documentName);
    if (d->showPrintDialog && !runPrintDialog(printer))
        return; // cancelled: nothing to report
    if (isArchiveFileName(printer.outputFileName())) {
        TppArchiveSink sink(printer.outputFileName());
        generateWhole(sink);
        return;
    }
    printOn(printer, [this](RangeSink& sink) { generateWhole(sink); });
}

void TppReport::generateWhole(TppPageSink& sink)
{
    TppDocument doc;
    generate(sink, doc);
    // Stopped half way (Esc, the window closed): nothing is finished, and a file keeps what it held.
    if (d->cancel)
        sys::Abort();
}

void TppReport::printDocument(const TppDocument& doc)
{
    QPrinter printer(QPrinter::HighResolution);
    setupPrinter(printer, doc.page, doc.title);
    if (d->showPrintDialog && !runPrintDialog(printer))
        return;
    if (isArchiveFileName(printer.outputFileName())) {
        writeArchive(doc, printer.outputFileName());
        return;
    }
    printOn(printer, [&doc](RangeSink& sink) {
        sink.begin(doc);
        for (const TppPage& p : doc.pages)
            if (!sink.paint(p))
                break;
    });
}

} // namespace report
