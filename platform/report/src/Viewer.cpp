/*
 * Shows a report's pages in a scrolling area, and lets the user leaf, zoom, search and print them.
 * The report feeds the viewer through beginDocument, addPage and endDocument, in that order; these
 * build the viewer's own document, which the page area shares. Page numbers are 1-based in the
 * viewer, with 0 for none shown yet, and 0-based in the page area and in search hits. Sizes on a
 * page are in millimetres and become pixels through one scale, which applyZoom works out again
 * whenever the viewport, the dead space or the document changes.
 */
#include "report/Viewer.h"

#include "report/Language.h"
#include "report/Report.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace report {

// ---------------------------------------------------------------------------------------------
// Scroll bars of the page area

QScrollBar* TControlScrollBar::bar() const { return orientation_ == Qt::Vertical ? box_->verticalScrollBar() : box_->horizontalScrollBar(); }

int TControlScrollBar::Position() const { return bar()->value(); }
void TControlScrollBar::setPosition(int position) { bar()->setValue(position); } // the bar keeps it in range

int TControlScrollBar::Increment() const { return box_->increment_[orientation_ == Qt::Vertical ? 1 : 0]; }

void TControlScrollBar::setIncrement(int increment)
{
    // Index 1 holds the vertical step and 0 the horizontal one. A step below 1 is raised to 1, so
    // the arrows still move the page.
    box_->increment_[orientation_ == Qt::Vertical ? 1 : 0] = std::max(1, increment);
    bar()->setSingleStep(Increment());
}

// The whole content in pixels, dead space included, not the highest position: content of 1000 in a
// viewport of 400 has a range of 1000, while its position stops at 600.
int TControlScrollBar::Range() const
{
    const QSize s = box_->contentSize();
    return orientation_ == Qt::Vertical ? s.height() : s.width();
}

// ---------------------------------------------------------------------------------------------
// Page area

TppScrollBox::TppScrollBox(QWidget* parent) : QAbstractScrollArea(parent), vert_(this, Qt::Vertical), horz_(this, Qt::Horizontal)
{
    setObjectName(QStringLiteral("ScrollBox"));
    setFrameShape(QFrame::NoFrame);
    // The vertical bar stays, so that fitting the page width does not change the width it fits.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pageColor_ = palette().color(QPalette::Base);
    backgroundColor_ = palette().color(QPalette::Dark);
    verticalScrollBar()->setSingleStep(increment_[1]);
    horizontalScrollBar()->setSingleStep(increment_[0]);
}

TppScrollBox::~TppScrollBox() = default;

int TppScrollBox::ClientHeight() const { return viewport()->height(); }
int TppScrollBox::ClientWidth() const { return viewport()->width(); }

void TppScrollBox::setPage(std::shared_ptr<const TppDocument> doc, int index)
{
    doc_ = std::move(doc);
    // An index out of range leaves no page but keeps the document, so the bars already have the
    // size of its paper; beginDocument relies on this with -1.
    page_ = doc_ && index >= 0 && size_t(index) < doc_->pages.size() ? doc_->pages.share(size_t(index)) : nullptr;
    updateBars();
    viewport()->update();
}

void TppScrollBox::setScale(double pxPerMm)
{
    // applyZoom calls this on every resize, so an unchanged scale must cost no repaint.
    if (pxPerMm <= 0 || pxPerMm == scale_)
        return;
    scale_ = pxPerMm;
    updateBars();
    viewport()->update();
}

void TppScrollBox::setDeadSpace(int px)
{
    deadSpace_ = std::max(0, px);
    updateBars();
    viewport()->update();
}

// Boxes are in millimetres of the page. Those from currentFrom up to but not including currentTo
// belong to the current occurrence, which may need several boxes when it runs over several texts.
void TppScrollBox::setHighlights(std::vector<QRectF> boxes, int currentFrom, int currentTo)
{
    highlights_ = std::move(boxes);
    currentFrom_ = currentFrom;
    currentTo_ = currentTo;
    viewport()->update();
}

void TppScrollBox::setPageColor(const QColor& c)
{
    pageColor_ = c;
    viewport()->update();
}

void TppScrollBox::setBackgroundColor(const QColor& c)
{
    backgroundColor_ = c;
    viewport()->update();
}

QSize TppScrollBox::contentSize() const
{
    if (!doc_)
        return QSize(0, 0);
    // Paper 210 mm wide at 4 px per mm with a dead space of 10 gives 840 + 20 = 860 pixels.
    return QSize(int(std::lround(doc_->page.width * scale_)) + 2 * deadSpace_, int(std::lround(doc_->page.height * scale_)) + 2 * deadSpace_);
}

void TppScrollBox::updateBars()
{
    const QSize content = contentSize();
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    // Content smaller than the viewport gets the range 0 to 0, which also pulls an old position
    // back to 0.
    verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
}

void TppScrollBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The viewer fits its zoom in answer to this signal, so the bars are set afterwards, from the
    // new scale. They must be set here even so, since setScale returns early when the scale stays
    // the same.
    emit viewportResized();
    updateBars();
}

// Painting reads the bars' positions itself, so a scroll only needs a repaint.
void TppScrollBox::scrollContentsBy(int, int) { viewport()->update(); }

void TppScrollBox::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), backgroundColor_);
    if (!doc_ || !page_)
        return;
    const QSize content = contentSize();
    const int pageW = content.width() - 2 * deadSpace_, pageH = content.height() - 2 * deadSpace_;
    const int vw = viewport()->width();
    // Content that fits is centred: a page of 800 with a dead space of 10 in a viewport of 1000
    // starts at 100. Wider content follows the bar instead. Vertically there is no centring, and a
    // short page stays at the top.
    const int x = content.width() <= vw ? (vw - pageW) / 2 : deadSpace_ - horizontalScrollBar()->value();
    const int y = deadSpace_ - verticalScrollBar()->value();
    const QRect pageRect(x, y, pageW, pageH);
    p.fillRect(pageRect.translated(3, 3), palette().color(QPalette::Shadow));
    p.fillRect(pageRect, pageColor_);
    // Keeps the print and the markers within the paper, even where an item reaches past its edge.
    p.setClipRect(pageRect.intersected(event->rect()));
    TppPageRenderer renderer(p, *doc_, scale_, QPointF(x, y));
    renderer.paint(*page_);
    // Found texts: a translucent marker over the print, so the text stays readable under it.
    for (size_t i = 0; i < highlights_.size(); ++i) {
        const QRectF& r = highlights_[i];
        const bool current = int(i) >= currentFrom_ && int(i) < currentTo_;
        p.fillRect(QRectF(x + r.x() * scale_, y + r.y() * scale_, r.width() * scale_, r.height() * scale_),
            current ? QColor(255, 140, 0, 130) : QColor(255, 230, 0, 110));
    }
}

// ---------------------------------------------------------------------------------------------
// Viewer

TppViewer::TppViewer(QWidget* parent) : QWidget(parent), box_(new TppScrollBox(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);
    connect(box_, &TppScrollBox::viewportResized, this, [this] { applyZoom(); });
    // The status follows the host's language at once, as the module's windows do.
    connect(&TppLanguage::instance(), &TppLanguage::languageChanged, this, &TppViewer::updateStatus);
    applyZoom();
}

TppViewer::~TppViewer()
{
    if (report_)
        report_->detachViewer(this);
}

TppReport* TppViewer::Report() const { return report_; }

// Setting the same report again keeps the document shown. Another one, or null, drops the
// document, the search and a print request still waiting, before documentChanged tells listeners.
void TppViewer::setReport(TppReport* report)
{
    if (report_ == report)
        return;
    if (report_)
        report_->detachViewer(this);
    report_ = report;
    if (report_)
        report_->attachViewer(this);
    doc_.reset();
    page_ = 0;
    generating_ = false;
    printPending_ = false;
    // The search object keeps its old text and hits; this flag is what makes the next FindText
    // start it afresh.
    searched_ = false;
    hit_ = -1;
    box_->setPage(nullptr, -1);
    box_->setHighlights({});
    applyZoom();
    setStatus(QString());
    emit documentChanged();
}

int TppViewer::PageCount() const { return doc_ ? int(doc_->pages.size()) : 0; }

void TppViewer::FirstPage() { showPage(1); }
// On page 1 this asks for page 0, which showPage brings back to 1.
void TppViewer::PriorPage() { showPage(page_ - 1); }
void TppViewer::NextPage() { showPage(page_ + 1); }
void TppViewer::LastPage() { showPage(PageCount()); }
void TppViewer::GotoPage(int page) { showPage(page); }

void TppViewer::Print()
{
    if (!report_)
        return;
    if (report_->Generating()) {
        // Only a run that feeds this viewer is remembered for printing; during any other run of
        // the report the request is dropped.
        if (generating_)
            printPending_ = true; // printed as a whole, once the last page is laid out
        return;
    }
    if (!doc_ || !doc_->complete)
        report_->PrintToDevices();
    // Tested again because the run above may have replaced the document. One that is still
    // incomplete is not printed.
    if (doc_ && doc_->complete)
        report_->printDocument(*doc_);
}

void TppViewer::showPage(int page)
{
    const int count = PageCount();
    if (count == 0)
        return;
    page = std::clamp(page, 1, count);
    // Asking for the page already shown keeps its scroll position and markers, but still fires the
    // page change below.
    if (page != page_) {
        page_ = page;
        box_->setPage(doc_, page_ - 1);
        box_->VertScrollBar().setPosition(0);
        box_->HorzScrollBar().setPosition(0);
        // Must follow the change of page_, which decides whose boxes are looked up.
        updateHighlights();
        emit pageShown(page_);
    }
    updateStatus();
    firePageChange();
}

QString TppViewer::pageStatus() const
{
    const int count = PageCount();
    const TppLanguage& language = TppLanguage::instance();
    if (!doc_ || count == 0)
        return generating_ ? language.text(QStringLiteral("Generating page 1...")) : QString();
    const QStringList pages = {QString::number(page_), QString::number(count)};
    if (generating_) // the count grows until the last page is there
        return language.text(QStringLiteral("Page %1 of %2..."), pages);
    if (!doc_->complete)
        return language.text(QStringLiteral("Page %1 of %2 (generation stopped)"), pages);
    return language.text(QStringLiteral("Page %1 of %2"), pages);
}

void TppViewer::updateStatus()
{
    QString s = pageStatus();
    if (searched_ && !s.isEmpty()) {
        const TppLanguage& language = TppLanguage::instance();
        // With hit_ at 2 and seven found, this reads "Page 2 of 5 - match 3 of 7".
        if (hit_ >= 0)
            s = language.text(QStringLiteral("%1 - match %2 of %3"), {s, QString::number(hit_ + 1), QString::number(FoundCount())});
        else
            s = language.text(QStringLiteral("%1 - text not found"), {s});
    }
    setStatus(s);
}

// Finds the boxes of the page shown again from the search text, and marks those of the current
// occurrence. Ranks agree with the hits because searchBoxes and TppTextSearch::update step through
// the same folded page text in the same way, without overlaps.
void TppViewer::updateHighlights()
{
    if (!searched_ || !doc_ || page_ < 1 || size_t(page_) > doc_->pages.size()) {
        box_->setHighlights({});
        return;
    }
    std::vector<int> first;
    std::vector<QRectF> boxes = searchBoxes(*doc_, doc_->pages[size_t(page_ - 1)], search_.text(), &first);
    int from = -1, to = -1;
    if (hit_ >= 0 && search_.hits()[size_t(hit_)].page == page_ - 1) {
        // The current occurrence's rank among those of its page gives its boxes.
        int rank = 0;
        for (int h = hit_ - 1; h >= 0 && search_.hits()[size_t(h)].page == page_ - 1; --h)
            ++rank;
        // With first = {0, 1, 3} and four boxes, rank 1 covers boxes 1 and 2, and rank 2, the
        // last, covers box 3 up to the end of the list.
        if (size_t(rank) < first.size()) {
            from = first[size_t(rank)];
            to = size_t(rank) + 1 < first.size() ? first[size_t(rank) + 1] : int(boxes.size());
        }
    }
    box_->setHighlights(std::move(boxes), from, to);
}

// Moves to the next or previous occurrence, wrapping at the ends, and returns whether there is
// one. A text that folds to nothing, such as blanks alone, ends the search and removes its
// markers.
bool TppViewer::FindText(const QString& text, bool forward)
{
    const QString folded = foldForSearch(text);
    if (!doc_ || doc_->pages.empty() || folded.isEmpty()) {
        searched_ = false;
        hit_ = -1;
        updateHighlights();
        updateStatus();
        return false;
    }
    // Folded texts are compared, so "Été" followed by "ete" goes on from the current occurrence
    // instead of starting over.
    const bool fresh = !searched_ || folded != search_.text();
    if (fresh) {
        search_.start(text);
        hit_ = -1;
    }
    // New hits are added at the end, so hit_ stays valid while the document grows.
    search_.update(*doc_); // pages laid out since the last search
    searched_ = true;
    const auto& hits = search_.hits();
    const int n = int(hits.size());
    if (n == 0) {
        hit_ = -1;
        updateHighlights();
        updateStatus();
        return false;
    }
    if (hit_ < 0) {
        // A new text is looked for from the top of the page shown.
        const int here = std::max(0, page_ - 1);
        // Hits are in page order. With hits on pages 0, 2 and 5 and page index 3 shown, forward
        // takes the one on 5 and backwards the one on 2. If that side has none, the search wraps
        // to the first or the last hit.
        if (forward) {
            hit_ = 0;
            for (int h = 0; h < n; ++h)
                if (hits[size_t(h)].page >= here) {
                    hit_ = h;
                    break;
                }
        } else { // backwards: the last one before the page shown
            hit_ = n - 1;
            for (int h = n - 1; h >= 0; --h)
                if (hits[size_t(h)].page < here) {
                    hit_ = h;
                    break;
                }
        }
    } else {
        // Adding n - 1 instead of subtracting 1 keeps the value from going negative: from hit 0 of
        // 3, backwards gives 2 % 3 = 2.
        hit_ = forward ? (hit_ + 1) % n : (hit_ + n - 1) % n;
    }
    const int target = hits[size_t(hit_)].page + 1;
    // showPage refreshes markers only when the page changes, so an occurrence on the same page
    // needs the other branch, which also fires no page change.
    if (target != page_)
        showPage(target);
    else {
        updateHighlights();
        updateStatus();
    }
    // Bring the current occurrence into view.
    const int current = box_->currentHighlight();
    if (current >= 0 && size_t(current) < box_->highlights().size()) {
        const QRectF& r = box_->highlights()[size_t(current)];
        const double scale = box_->scale();
        const int top = box_->deadSpace() + int(r.top() * scale);
        const int bottom = box_->deadSpace() + int(std::ceil(r.bottom() * scale));
        TControlScrollBar& v = box_->VertScrollBar();
        // Scrolls only if the occurrence is partly out of view, and then puts it a third of the
        // way down: a top of 900 in a viewport of 600 gives position 700. The bar limits results
        // below 0 or past the end.
        if (top < v.Position() || bottom > v.Position() + box_->ClientHeight())
            v.setPosition(top - box_->ClientHeight() / 3);
    }
    return true;
}

void TppViewer::firePageChange()
{
    if (onPageChange_)
        vcl::Application()->dispatch(this, [this] { onPageChange_(this); });
}

void TppViewer::setStatus(const QString& status)
{
    if (status == status_)
        return;
    // Stored before the handler is called, so the handler can read the new status.
    status_ = status;
    if (onStatusChange_)
        vcl::Application()->dispatch(this, [this] { onStatusChange_(this); });
}

void TppViewer::setZoomSetting(TppZoomSettingType setting)
{
    zoomSetting_ = setting;
    applyZoom();
}

void TppViewer::setZoomPercentage(int percentage)
{
    zoomPercentage_ = std::clamp(percentage, 1, 1000);
    zoomSetting_ = zsPercentage;
    applyZoom();
}

int TppViewer::ZoomPercentage() const
{
    if (zoomSetting_ == zsPercentage)
        return zoomPercentage_;
    // A fitted page has no percentage of its own, so it is derived from the scale: at 96 dpi, 100%
    // is about 3.78 px per mm, and a scale of 1.89 reads as 50.
    return int(std::lround(box_->scale() / (logicalDpiX() / 25.4) * 100));
}

void TppViewer::applyZoom()
{
    // Before a document arrives, the paper of the report's design is fitted, or a default page
    // when there is no report.
    const TPageSetup page = doc_ ? doc_->page : (report_ ? report_->Design().page : TPageSetup());
    const double natural = logicalDpiX() / 25.4;
    const int dead = box_->deadSpace();
    // At least one pixel, so a viewport smaller than its dead space cannot give a zero or negative
    // scale.
    const double availW = std::max(1, box_->ClientWidth() - 2 * dead);
    const double availH = std::max(1, box_->ClientHeight() - 2 * dead);
    double scale = natural * zoomPercentage_ / 100.0;
    if (zoomSetting_ == zsPageWidth)
        scale = availW / page.width;
    else if (zoomSetting_ == zsWholePage)
        scale = std::min(availW / page.width, availH / page.height);
    // setScale ignores values of 0 or less, and this floor keeps a tiny fit above that.
    box_->setScale(std::max(scale, 0.05));
}

void TppViewer::setBackgroundColor(const QColor& c) { box_->setBackgroundColor(c); }
void TppViewer::setPageColor(const QColor& c) { box_->setPageColor(c); }
void TppViewer::setDeadSpace(int px)
{
    box_->setDeadSpace(px);
    // Comes after the box has the new dead space, because the fit subtracts it from the viewport.
    applyZoom();
}

// Brings the viewer's copy up to date with a document that is still growing. Fonts and outline
// entries are only appended, which relies on those already held being the start of the source's
// lists; page items refer to fonts by index, so the order must match. The caller makes sure doc_
// is set.
void TppViewer::takeFrom(const TppDocument& from)
{
    doc_->page = from.page;
    doc_->title = from.title;
    for (const TFontSpec& font : from.fonts.since(doc_->fonts.size()))
        doc_->fonts.push_back(font);
    // The test also keeps the start of the copied range from passing the source's end.
    if (from.outline.size() > doc_->outline.size())
        doc_->outline.insert(doc_->outline.end(), from.outline.begin() + qsizetype(doc_->outline.size()), from.outline.end());
}

void TppViewer::beginDocument(const TppDocument& doc)
{
    // A new object, not the old one emptied, since the page area still shares the old one until
    // setPage below. Pages are shared, not copied.
    doc_ = std::make_shared<TppDocument>();
    takeFrom(doc);
    for (size_t i = 0; i < doc.pages.size(); ++i)
        doc_->pages.push_back(doc.pages.share(i));
    // No page shows yet, even if some were taken over above; addPage or endDocument shows the
    // first.
    page_ = 0;
    generating_ = true;
    searched_ = false;
    hit_ = -1;
    box_->setPage(doc_, -1);
    box_->setHighlights({});
    applyZoom();
    setStatus(TppLanguage::instance().text(QStringLiteral("Generating page 1...")));
    emit documentChanged();
}

void TppViewer::addPage(const TppDocument& doc, std::shared_ptr<const TppPage> page)
{
    if (!doc_ || !page)
        return;
    // Fonts come before the page, whose items may refer to ones added since the last page.
    takeFrom(doc);
    doc_->pages.push_back(std::move(page));
    emit pagesChanged(PageCount());
    if (page_ == 0)
        showPage(1); // the first page shows while the rest are generated
    else
        updateStatus();
}

void TppViewer::endDocument(const TppDocument& doc)
{
    if (!doc_)
        return;
    takeFrom(doc);
    doc_->complete = doc.complete;
    generating_ = false;
    // Reached with page_ at 0 when all the pages came with beginDocument and none through addPage.
    if (page_ == 0 && PageCount() > 0)
        showPage(1);
    else // only the status changes: the page shown stays, the page field keeps what it shows
        updateStatus();
    emit pagesChanged(PageCount());
    if (printPending_) {
        // Cleared even when generation was stopped, so the request does not carry over to a later
        // run.
        printPending_ = false;
        if (doc_->complete)
            QTimer::singleShot(0, this, [this] { vcl::Application()->dispatch(this, [this] { Print(); }); });
    }
}

void TppViewer::hideEvent(QHideEvent* event)
{
    // Asks the report, not generating_, so hiding the viewer also stops a run that goes elsewhere.
    // Pages already received stay.
    if (report_ && report_->Generating())
        report_->cancelGeneration();
    QWidget::hideEvent(event);
}

} // namespace report
