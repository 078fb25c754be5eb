// Side panes of a page viewer: the report's outline as a tree and a strip of page thumbnails. Both follow
// the viewer's document by its signals as pages are handed to it, and go to a page when clicked.
#pragma once

#include "report/Viewer.h"

#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>
#include <vector>

namespace report {

class TppOutlineView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TppOutlineView(QWidget* parent = nullptr);
    void setViewer(TppViewer* viewer);
    // The page a node starts on (its item's data).
    static int pageOf(const QTreeWidgetItem* item);

private:
    void rebuild();
    void addReady();
    void pagesChanged();

    QPointer<TppViewer> viewer_;
    std::shared_ptr<const TppDocument> doc_;
    size_t next_ = 0; // the first outline node not shown yet
    bool scheduled_ = false;
};

class TppThumbnailModel;

class TppThumbnailView : public QListView {
    Q_OBJECT
public:
    explicit TppThumbnailView(QWidget* parent = nullptr);
    ~TppThumbnailView() override;
    void setViewer(TppViewer* viewer);
    // Pages drawn so far (only those scrolled into view are).
    int drawnCount() const { return drawn_; }
    int thumbnailWidth() const { return width_; }
    // The picture of a page (1-based), drawn on first use and kept while it is among the recent ones.
    QPixmap thumbnail(int page);

private:
    QPointer<TppViewer> viewer_;
    TppThumbnailModel* model_;
    QCache<int, QPixmap> cache_;
    bool scheduled_ = false;
    int drawn_ = 0;
    int width_ = 96;
};

} // namespace report
