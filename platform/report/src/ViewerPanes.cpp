#include "report/ViewerPanes.h"

#include "report/Language.h"

#include <QAbstractListModel>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cmath>

namespace report {

// ---------------------------------------------------------------------------------------------
// Outline

TppOutlineView::TppOutlineView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (viewer_ && item)
            viewer_->GotoPage(pageOf(item));
    });
    // Keys move through the tree as clicks do.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (viewer_ && item)
            viewer_->GotoPage(pageOf(item));
    });
}

int TppOutlineView::pageOf(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : 0; }

void TppOutlineView::setViewer(TppViewer* viewer)
{
    if (viewer_)
        disconnect(viewer_, nullptr, this, nullptr);
    viewer_ = viewer;
    if (viewer_) {
        connect(viewer_, &TppViewer::documentChanged, this, &TppOutlineView::rebuild);
        connect(viewer_, &TppViewer::pagesChanged, this, &TppOutlineView::pagesChanged);
    }
    rebuild();
}

void TppOutlineView::pagesChanged()
{
    // While pages keep coming, the tree catches up once per turn of the event loop, not once per page.
    const auto doc = viewer_ ? viewer_->Document() : nullptr;
    if (!doc || doc->complete) {
        addReady();
        return;
    }
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        addReady();
    });
}

void TppOutlineView::rebuild()
{
    clear();
    next_ = 0;
    doc_ = viewer_ ? viewer_->Document() : nullptr;
    addReady();
}

void TppOutlineView::addReady()
{
    if (!viewer_)
        return;
    if (viewer_->Document() != doc_) {
        rebuild();
        return;
    }
    if (!doc_)
        return;
    // A node shows once its page is there: a page's groups are known only when it is complete. Nodes of a
    // page sit under the page's own node (pages are the top level), so each page's subtree is built whole
    // and the new pages join the tree at once.
    const size_t ready = doc_->pages.size();
    const auto& nodes = doc_->outline;
    QList<QTreeWidgetItem*> top;
    std::vector<std::pair<int, QTreeWidgetItem*>> open; // (level, item) new nodes may go under
    while (next_ < nodes.size() && size_t(nodes[next_].page) <= ready) {
        const TppOutlineNode& n = nodes[next_++];
        while (!open.empty() && open.back().first >= n.level)
            open.pop_back();
        auto* item = new QTreeWidgetItem;
        item->setText(0, n.text);
        item->setData(0, Qt::UserRole, n.page);
        if (open.empty())
            top.append(item);
        else
            open.back().second->addChild(item);
        open.emplace_back(n.level, item);
    }
    if (!top.isEmpty())
        addTopLevelItems(top);
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

class TppThumbnailModel : public QAbstractListModel {
public:
    explicit TppThumbnailModel(QObject* parent) : QAbstractListModel(parent) { }

    void follow(std::shared_ptr<const TppDocument> doc)
    {
        beginResetModel();
        doc_ = std::move(doc);
        rows_ = doc_ ? int(doc_->pages.size()) : 0;
        endResetModel();
    }

    void grow()
    {
        const int now = doc_ ? int(doc_->pages.size()) : 0;
        if (now <= rows_)
            return;
        beginInsertRows(QModelIndex(), rows_, now - 1);
        rows_ = now;
        endInsertRows();
    }

    const std::shared_ptr<const TppDocument>& doc() const { return doc_; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid())
            return index.row() + 1;
        if (role == Qt::ToolTipRole && index.isValid())
            return TppLanguage::instance().text(QStringLiteral("Page %1"), {QString::number(index.row() + 1)});
        return QVariant();
    }

private:
    std::shared_ptr<const TppDocument> doc_;
    int rows_ = 0;
};

namespace {

// Draws a page's picture with its number under it; the page shown has a frame in the selection colour.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit ThumbnailDelegate(TppThumbnailView* view) : QStyledItemDelegate(view), view_(view) { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const auto* model = static_cast<const TppThumbnailModel*>(view_->model());
        const double ratio = model->doc() ? model->doc()->page.height / model->doc()->page.width : 297.0 / 210.0;
        return QSize(view_->thumbnailWidth() + 16, int(std::lround(view_->thumbnailWidth() * ratio)) + option.fontMetrics.height() + 14);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPixmap pic = view_->thumbnail(index.row() + 1);
        const QRect r = option.rect;
        const int w = view_->thumbnailWidth();
        const QRect pageRect(r.x() + (r.width() - w) / 2, r.y() + 4, w, pic.isNull() ? 0 : pic.height() * w / std::max(1, pic.width()));
        if (!pic.isNull()) {
            p->fillRect(pageRect.translated(2, 2), option.palette.color(QPalette::Shadow));
            p->drawPixmap(pageRect, pic);
        }
        if (option.state & QStyle::State_Selected) {
            QPen pen(option.palette.color(QPalette::Highlight), 3);
            p->setPen(pen);
            p->drawRect(pageRect.adjusted(-2, -2, 2, 2));
        }
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(QRect(r.x(), pageRect.bottom() + 4, r.width(), option.fontMetrics.height()), Qt::AlignHCenter, QString::number(index.row() + 1));
    }

private:
    TppThumbnailView* view_;
};

// A thumbnail through the one paint path. At this size letters are a pixel tall: a text is drawn as the
// grey bar it reads as from afar, which is many times faster than its glyphs. Lines (hairlines), fills
// and pictures are drawn as they are.
class ThumbnailCanvas : public TppCanvas {
public:
    explicit ThumbnailCanvas(QPainter& painter) : p_(painter) { }

    void text(int, QRgb color, QPointF baseline, QStringView, QSizeF box) override
    {
        const QColor c = QColor::fromRgba(color);
        p_.fillRect(QRectF(baseline.x(), baseline.y() - box.height() * 0.7, box.width(), box.height() * 0.6), QColor(c.red(), c.green(), c.blue(), 120));
    }
    void line(QRgb color, double, QPointF from, QPointF to) override
    {
        p_.setPen(QPen(QColor::fromRgba(color), 0));
        p_.drawLine(from, to);
    }
    void fill(QRgb color, const QRectF& rect) override { p_.fillRect(rect, QColor::fromRgba(color)); }
    void image(const QImage& image, const QRectF& rect) override { p_.drawImage(rect, image); }

private:
    QPainter& p_;
};

} // namespace

TppThumbnailView::TppThumbnailView(QWidget* parent) : QListView(parent), model_(new TppThumbnailModel(this))
{
    cache_.setMaxCost(120); // pictures of the pages near the view, not of the whole report
    setModel(model_);
    setItemDelegate(new ThumbnailDelegate(this));
    setUniformItemSizes(true); // only the rows in view are asked to draw
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (viewer_ && index.isValid())
            viewer_->GotoPage(index.row() + 1);
    });
}

TppThumbnailView::~TppThumbnailView() = default;

void TppThumbnailView::setViewer(TppViewer* viewer)
{
    if (viewer_)
        disconnect(viewer_, nullptr, this, nullptr);
    viewer_ = viewer;
    auto follow = [this] {
        cache_.clear();
        model_->follow(viewer_ ? viewer_->Document() : nullptr);
    };
    if (viewer_) {
        connect(viewer_, &TppViewer::documentChanged, this, follow);
        connect(viewer_, &TppViewer::pagesChanged, this, [this, follow] {
            if (viewer_->Document() != model_->doc()) {
                follow();
                return;
            }
            // Rows are added once per turn of the event loop while pages keep coming.
            if (!model_->doc() || model_->doc()->complete) {
                model_->grow();
                return;
            }
            if (scheduled_)
                return;
            scheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                scheduled_ = false;
                model_->grow();
            });
        });
        connect(viewer_, &TppViewer::pageShown, this, [this](int page) {
            model_->grow();
            const QModelIndex i = model_->index(page - 1);
            setCurrentIndex(i);
            scrollTo(i);
        });
    }
    follow();
}

QPixmap TppThumbnailView::thumbnail(int page)
{
    const auto& doc = model_->doc();
    if (!doc || page < 1 || size_t(page) > doc->pages.size())
        return QPixmap();
    if (QPixmap* p = cache_.object(page))
        return *p;
    const double scale = width_ / doc->page.width;
    QPixmap pic(width_, int(std::lround(doc->page.height * scale)));
    pic.fill(Qt::white);
    {
        QPainter p(&pic);
        ThumbnailCanvas canvas(p);
        TppPageRenderer(canvas, scale).paint(doc->pages[size_t(page - 1)]);
    }
    ++drawn_;
    cache_.insert(page, new QPixmap(pic));
    return pic;
}

} // namespace report
