// A database query as the report engine's dataset: the pipeline walks the query's own cursor.
#pragma once

#include "bde/Db.h"
#include "report/Dataset.h"

// The query is borrowed: it is not deleted here and must outlive its use. Walking the dataset also
// moves the row that other users of the same query see.
class TQueryDataset : public report::TDataset {
public:
    // The cursor and field methods follow query_ without a null test, so setQuery must come before
    // them.
    explicit TQueryDataset(bde::TQuery* query = nullptr) : query_(query) { }
    void setQuery(bde::TQuery* query) { query_ = query; }
    bde::TQuery* query() const { return query_; }

    void First() override { query_->First(); }
    void Next() override { query_->Next(); }
    bool Eof() const override { return query_->Eof(); }
    int FieldCount() const override { return query_->FieldCount(); }
    QString FieldName(int index) const override { return query_->Fields(index).FieldName(); }
    QVariant FieldValue(int index) const override;
    report::TFieldType FieldType(int index) const override;

private:
    bde::TQuery* query_;
};
