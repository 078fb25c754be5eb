// TDataSource: the link between one query and the data-aware controls that show it. The query knows
// nothing of its views; the data source hooks its AfterOpen/AfterClose events and tells the views when
// the query opened, closed or moved its current row.
#pragma once

#include "bde/Db.h"

#include <QObject>
#include <memory>

namespace dbctrls {

namespace detail {
struct DataSourceLink;
}

class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    bde::TQuery* DataSet() const { return dataSet_; }
    // Attaches to a query (null detaches). The query's own AfterOpen/AfterClose handlers, set before this
    // call, keep running and run before the views are told; a handler assigned to the query after this
    // call replaces the link. The query must outlive the attachment (detach before destroying it).
    void setDataSet(bde::TQuery* query);

    bool isActive() const { return dataSet_ && dataSet_->Active(); }

    // Moving the query in code (First, Next, setRecNo) does not notify anyone: call this afterwards so
    // that the views show the new current row.
    void dataSetScrolled();
    // A view moved the current row (1-based); the other views follow.
    void setRecNo(int recNo);

signals:
    void opened();
    void closed();
    void scrolled();

private:
    bde::TQuery* dataSet_ = nullptr;
    std::shared_ptr<detail::DataSourceLink> link_;
};

} // namespace dbctrls
