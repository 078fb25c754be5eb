#include "dbctrls/DataSource.h"

namespace dbctrls {

namespace detail {
struct DataSourceLink {
    TDataSource* source = nullptr;
};
} // namespace detail

namespace {

using detail::DataSourceLink;

// The handler the data source installs on its query. A named type, so that detaching can tell whether the
// query still holds it (and restore the handler it replaced) or whether someone has replaced it since.
struct Hook {
    std::shared_ptr<DataSourceLink> link;
    std::function<void(bde::TQuery*)> previous;
    bool open = true;

    void operator()(bde::TQuery* q) const
    {
        if (previous)
            previous(q);
        if (TDataSource* s = link->source) {
            if (open)
                emit s->opened();
            else
                emit s->closed();
        }
    }
};

void unhook(std::function<void(bde::TQuery*)>& slot, const std::shared_ptr<DataSourceLink>& link)
{
    if (const Hook* h = slot.target<Hook>(); h && h->link == link) {
        auto previous = h->previous; // copy first: assigning destroys the hook
        slot = std::move(previous);
    }
}

} // namespace

TDataSource::TDataSource(QObject* parent) : QObject(parent) { }

TDataSource::~TDataSource()
{
    // Detach without telling the views: they may be half destroyed with their window.
    blockSignals(true);
    setDataSet(nullptr);
}

void TDataSource::setDataSet(bde::TQuery* query)
{
    if (query == dataSet_)
        return;
    const bool wasActive = isActive();
    if (dataSet_) {
        link_->source = nullptr; // a hook that was replaced since stays in the chain and only forwards
        unhook(dataSet_->AfterOpen, link_);
        unhook(dataSet_->AfterClose, link_);
        link_.reset();
    }
    dataSet_ = query;
    if (dataSet_) {
        link_ = std::make_shared<DataSourceLink>();
        link_->source = this;
        dataSet_->AfterOpen = Hook{link_, dataSet_->AfterOpen, true};
        dataSet_->AfterClose = Hook{link_, dataSet_->AfterClose, false};
    }
    if (isActive())
        emit opened();
    else if (wasActive)
        emit closed();
}

void TDataSource::dataSetScrolled() { emit scrolled(); }

void TDataSource::setRecNo(int recNo)
{
    if (!isActive() || dataSet_->RecNo() == recNo)
        return;
    dataSet_->setRecNo(recNo);
    emit scrolled();
}

} // namespace dbctrls
