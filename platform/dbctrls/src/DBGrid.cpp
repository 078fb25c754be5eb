/*
 * Shows a query's rows through a table model that reads each cell from the open query on demand,
 * and keeps the grid's current row and the query's record in step. The data source's opened and
 * closed signals reset the model, and scrolled moves the current cell to the query's record. In
 * the other direction, a cell change made by the user goes through currentChanged to the data
 * source. The flag following_ marks the grid's own changes, so that these are not sent back as the
 * user's moves.
 */
#include "dbctrls/DBGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>

namespace dbctrls {

// The rows and columns of the data source's query. The counts are taken at each reset, so that the view
// never sees the query's new shape before the reset is announced.
class TDBGridModel : public QAbstractTableModel {
public:
    explicit TDBGridModel(QObject* parent) : QAbstractTableModel(parent) { }

    void setSource(TDataSource* source)
    {
        source_ = source;
        refresh();
    }

    void refresh()
    {
        beginResetModel();
        bde::TQuery* q = query();
        rows_ = q ? q->RecordCount() : 0;
        columns_ = q ? q->FieldCount() : 0;
        endResetModel();
    }

    // Null once the source is destroyed or its query closed. The query is looked up on each call,
    // so no pointer to it is kept here.
    bde::TQuery* query() const { return source_ && source_->isActive() ? source_->DataSet() : nullptr; }

    bde::TField* field(int column) const
    {
        bde::TQuery* q = query();
        // Checks both counts because columns_ dates from the last reset, while the query may have
        // fewer fields by now.
        return q && column >= 0 && column < columns_ && column < q->FieldCount() ? &q->Fields(column) : nullptr;
    }

    void setIndicatorRow(int row)
    {
        if (row == indicatorRow_)
            return;
        const int old = indicatorRow_;
        // The new row is stored before the signals go out, so a header that repaints at once
        // already reads the new state. Moving from row 2 to row 5 repaints just those two headers;
        // an old row past the end of a shorter result is skipped.
        indicatorRow_ = row;
        if (old >= 0 && old < rows_)
            emit headerDataChanged(Qt::Vertical, old, old);
        if (row >= 0 && row < rows_)
            emit headerDataChanged(Qt::Vertical, row, row);
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }

    QString text(int row, int column) const
    {
        const bde::TField* f = field(column);
        if (!f || row < 0 || row >= rows_)
            return QString();
        // A non-null field implies an open query, so query() needs no check of its own here.
        return bde::displayText(f->DataType(), query()->cell(row, column), vcl::FormatSettings());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return text(index.row(), index.column());
        if (role == Qt::TextAlignmentRole) {
            const bde::TField* f = field(index.column());
            const Qt::Alignment h = f
                    && (f->DataType() == bde::TFieldType::ftFloat || f->DataType() == bde::TFieldType::ftInteger
                        || f->DataType() == bde::TFieldType::ftLargeint)
                ? Qt::AlignRight
                : Qt::AlignLeft;
            return QVariant::fromValue(h | Qt::AlignVCenter);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section == indicatorRow_ ? QStringLiteral("\u25B6") : QString();
        const bde::TField* f = field(section);
        return f ? f->DisplayName() : QString();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override { return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags; }

private:
    QPointer<TDataSource> source_;
    int rows_ = 0;
    int columns_ = 0;
    int indicatorRow_ = -1;
};

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(new TDBGridModel(this))
{
    setModel(model_);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Reserves the marker's width up front, so the header has room for it even while no row
    // carries it.
    verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 8);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (onTitleClick_)
            vcl::Application()->dispatch(this, [this, column] { onTitleClick_(this, column); });
    });
}

TDBGrid::~TDBGrid()
{
    // QObject's own destructor would drop these connections only after this class's members are
    // gone, so they are cut here first.
    for (const auto& c : connections_)
        disconnect(c);
}

void TDBGrid::setDataSource(TDataSource* source)
{
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    dataSource_ = source;
    if (source) {
        connections_ << connect(source, &TDataSource::opened, this, &TDBGrid::dataSetOpened)
                     << connect(source, &TDataSource::closed, this, &TDBGrid::dataSetClosed)
                     << connect(source, &TDataSource::scrolled, this, &TDBGrid::followRecNo);
    }
    // A query that is already open sends no opened signal for this grid, so the present state is
    // taken over by hand.
    if (source && source->isActive())
        dataSetOpened();
    else
        dataSetClosed();
}

bde::TField* TDBGrid::columnField(int column) const { return model_->field(column); }

QString TDBGrid::cellText(int row, int column) const { return model_->text(row, column); }

void TDBGrid::dataSetOpened()
{
    following_ = true;
    model_->setSource(dataSource_);
    // Sets the flag both ways for each column, so a column hidden for the previous query shows
    // again when the new field is visible.
    for (int c = 0; c < model_->columnCount(); ++c)
        setColumnHidden(c, !model_->field(c)->Visible());
    resizeColumnsToContents();
    following_ = false;
    // Comes last because it picks a column by the hidden flags set above; it raises and clears
    // following_ itself.
    followRecNo();
}

void TDBGrid::dataSetClosed()
{
    following_ = true;
    model_->setSource(dataSource_);
    model_->setIndicatorRow(-1);
    following_ = false;
}

void TDBGrid::followRecNo()
{
    bde::TQuery* q = model_->query();
    const int rows = model_->rowCount();
    if (!q || rows == 0) {
        model_->setIndicatorRow(-1);
        return;
    }
    // RecNo counts from 1 and rows from 0. With 10 rows, RecNo 10 gives row 9, and RecNo 0 is
    // clamped to row 0.
    const int row = std::clamp(q->RecNo() - 1, 0, rows - 1);
    int column = lastColumn_;
    // Keeps the user's column where it can, else takes the first visible one. With no visible
    // column it stays -1, and only the marker moves.
    if (column < 0 || column >= model_->columnCount() || isColumnHidden(column)) {
        column = -1;
        for (int c = 0; c < model_->columnCount() && column < 0; ++c)
            if (!isColumnHidden(c))
                column = c;
    }
    // setCurrentIndex calls currentChanged before it returns. Without the flag, that would write
    // the record back to the data source and replace lastColumn_ with a mere fallback column.
    following_ = true;
    if (column >= 0)
        setCurrentIndex(model_->index(row, column));
    following_ = false;
    model_->setIndicatorRow(row);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Past this point the move is the user's own; changes made by the grid and the loss of a
    // current cell end here.
    if (following_ || !current.isValid())
        return;
    lastColumn_ = current.column();
    model_->setIndicatorRow(current.row());
    // Row 0 is record 1. The marker is already on the new row, so a scrolled signal coming back
    // finds the grid in place.
    if (dataSource_)
        dataSource_->setRecNo(current.row() + 1);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && onDblClick_)
        vcl::Application()->dispatch(this, [this] { onDblClick_(this); });
}

} // namespace dbctrls
