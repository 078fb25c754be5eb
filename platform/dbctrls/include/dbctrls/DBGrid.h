// TDBGrid: a read-only grid over a data source. Its columns are the query's fields in order, titled with
// the fields' display names; a field made invisible in the query's AfterOpen handler gives a hidden column.
// The grid's current row is the query's current record, both ways; reopening the query refreshes it.
#pragma once

#include "dbctrls/DataSource.h"
#include "vcl/Application.h"

#include <QPointer>
#include <QTableView>
#include <functional>

namespace dbctrls {

class TDBGridModel;

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const { return dataSource_; }
    void setDataSource(TDataSource* source);

    // The field a column shows, or null (no open query, or no such column).
    bde::TField* columnField(int column) const;
    // The text a cell shows (row and column 0-based).
    QString cellText(int row, int column) const;

    // Event properties; every handler runs through the application's dispatch.
    using TTitleClickEvent = std::function<void(QObject* Sender, int Column)>;
    const TTitleClickEvent& OnTitleClick() const { return onTitleClick_; }
    void setOnTitleClick(TTitleClickEvent handler) { onTitleClick_ = std::move(handler); }
    // Any double click in the grid's area, on a cell or not.
    const vcl::TNotifyEvent& OnDblClick() const { return onDblClick_; }
    void setOnDblClick(vcl::TNotifyEvent handler) { onDblClick_ = std::move(handler); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void dataSetOpened();
    void dataSetClosed();
    void followRecNo();

    QPointer<TDataSource> dataSource_;
    TDBGridModel* model_ = nullptr;
    TTitleClickEvent onTitleClick_;
    vcl::TNotifyEvent onDblClick_;
    QList<QMetaObject::Connection> connections_;
    int lastColumn_ = 0;
    bool following_ = false;
};

} // namespace dbctrls
