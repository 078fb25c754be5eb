// The page viewer: shows one page of a generated report at a time in a scrolling page area, with page
// navigation, zoom, printing, a status text and page/status change events.
#pragma once

#include "report/Document.h"
#include "report/Search.h"
#include "vcl/Application.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>

class QScrollBar;

namespace report {

class TppReport;
class TppScrollBox;

// One scroll bar of the page area, in the terms the preview's keys use: Range is the height (width) of
// the scrolled content, Position is kept between 0 and Range minus the visible extent.
class TControlScrollBar {
public:
    int Position() const;
    void setPosition(int position);
    int Increment() const;
    void setIncrement(int increment);
    int Range() const;

private:
    friend class TppScrollBox;
    TControlScrollBar(TppScrollBox* box, Qt::Orientation orientation) : box_(box), orientation_(orientation) { }
    QScrollBar* bar() const;
    TppScrollBox* box_;
    Qt::Orientation orientation_;
};

// The page area: paints the current page on its background with a margin of dead space around it.
class TppScrollBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TppScrollBox(QWidget* parent = nullptr);
    ~TppScrollBox() override;

    TControlScrollBar& VertScrollBar() { return vert_; }
    TControlScrollBar& HorzScrollBar() { return horz_; }
    int ClientHeight() const;
    int ClientWidth() const;

    // What to draw: a page of `doc` (its paper and fonts); the viewer keeps these up to date.
    void setPage(std::shared_ptr<const TppDocument> doc, int index);
    void setScale(double pxPerMm);
    double scale() const { return scale_; }
    void setDeadSpace(int px);
    int deadSpace() const { return deadSpace_; }
    void setPageColor(const QColor& c);
    void setBackgroundColor(const QColor& c);
    QSize contentSize() const;
    // Boxes marked over the page (millimetres, page coordinates); those from `currentFrom` up to
    // `currentTo` (excluded) are the current occurrence, drawn stronger.
    void setHighlights(std::vector<QRectF> boxes, int currentFrom = -1, int currentTo = -1);
    const std::vector<QRectF>& highlights() const { return highlights_; }
    int currentHighlight() const { return currentFrom_; }

signals:
    void viewportResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TControlScrollBar;
    void updateBars();

    TControlScrollBar vert_;
    TControlScrollBar horz_;
    std::shared_ptr<const TppDocument> doc_;
    std::shared_ptr<const TppPage> page_;
    double scale_ = 1;
    int deadSpace_ = 30;
    QColor pageColor_;
    QColor backgroundColor_;
    int increment_[2] = {20, 20};
    std::vector<QRectF> highlights_;
    int currentFrom_ = -1, currentTo_ = -1;
};

class TppViewer : public QWidget {
    Q_OBJECT
public:
    enum TppZoomSettingType { zsWholePage, zsPageWidth, zsPercentage };

    explicit TppViewer(QWidget* parent = nullptr);
    ~TppViewer() override;

    TppReport* Report() const;
    void setReport(TppReport* report);

    void FirstPage();
    void PriorPage();
    void NextPage();
    void LastPage();
    // Absolute page number, 1 = first page; numbers outside the report show its first or last page.
    void GotoPage(int page);
    // Prints the pages shown, on the report's printer path (printer dialog first). Asked while the
    // report is still being generated, it prints once the last page is there.
    void Print();

    // Goes to the next (or previous) occurrence of `text` in the pages, wrapping at either end, marks
    // every occurrence on the page shown and says in the status which occurrence of how many it is.
    // Returns false when the text is nowhere (the page stays).
    bool FindText(const QString& text, bool forward = true);
    // The occurrences of the last search text, and the current one (0-based; -1 before any).
    int FoundCount() const { return int(search_.hits().size()); }
    int FoundIndex() const { return hit_; }

    int AbsolutePageNo() const { return page_; }
    int PageCount() const;
    QString Status() const { return status_; }

    TppZoomSettingType ZoomSetting() const { return zoomSetting_; }
    void setZoomSetting(TppZoomSettingType setting);
    // The percentage shown (also under whole page and page width); setting it selects zsPercentage.
    int ZoomPercentage() const;
    void setZoomPercentage(int percentage);

    TppScrollBox* ScrollBox() const { return box_; }

    const vcl::TNotifyEvent& OnPageChange() const { return onPageChange_; }
    void setOnPageChange(vcl::TNotifyEvent handler) { onPageChange_ = std::move(handler); }
    const vcl::TNotifyEvent& OnStatusChange() const { return onStatusChange_; }
    void setOnStatusChange(vcl::TNotifyEvent handler) { onStatusChange_ = std::move(handler); }

    void setBackgroundColor(const QColor& c);
    void setPageColor(const QColor& c);
    void setDeadSpace(int px);

    // The generated document shown (null before the report runs). It is the viewer's own: it grows only
    // as pages are handed to the viewer, on the viewer's thread, and the panes follow it by the signals.
    std::shared_ptr<const TppDocument> Document() const { return doc_; }

signals:
    // A new document (or none) is shown; pages were added to it (it holds `count` now) or it is
    // complete; a page is shown.
    void documentChanged();
    void pagesChanged(int count);
    void pageShown(int page);

public:
    // Called by the report while it generates onto this viewer. `beginDocument` starts a new document of
    // the viewer's own with what `doc` holds; each finished page comes with the document it was laid out
    // in, whose paper, title, and fonts and outline nodes new since the page before the viewer takes
    // with it; `endDocument` takes what is left and whether `doc` was completed.
    void beginDocument(const TppDocument& doc);
    void addPage(const TppDocument& doc, std::shared_ptr<const TppPage> page);
    void endDocument(const TppDocument& doc);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showPage(int page);
    void setStatus(const QString& status);
    void applyZoom();
    void firePageChange();
    QString pageStatus() const;
    void updateStatus();
    void updateHighlights();
    // Takes the paper, title, and the fonts and outline nodes new since the last time from `from`.
    void takeFrom(const TppDocument& from);

    QPointer<TppReport> report_;
    TppScrollBox* box_;
    std::shared_ptr<TppDocument> doc_;
    int page_ = 0;
    QString status_;
    TppZoomSettingType zoomSetting_ = zsPageWidth;
    int zoomPercentage_ = 100;
    vcl::TNotifyEvent onPageChange_;
    vcl::TNotifyEvent onStatusChange_;
    TppTextSearch search_;
    int hit_ = -1;
    bool searched_ = false; // a search text is active: the status says how it went
    bool printPending_ = false;
    bool generating_ = false; // between beginDocument and endDocument
};

} // namespace report
