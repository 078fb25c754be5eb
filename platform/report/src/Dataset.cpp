/*
 * Finds fields by name without regard to case and keeps rows in memory behind a cursor that moves
 * forward and stops one past the last row.
 */
#include "report/Dataset.h"

namespace report {

TDataset::~TDataset() = default;

int TDataset::FieldIndex(const QString& name) const
{
    const int n = FieldCount();
    for (int i = 0; i < n; ++i)
        if (FieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TMemoryDataset::appendRow(QVariantList values)
{
    while (values.size() < qsizetype(fields_.size()))
        values.append(QVariant());
    rows_.push_back(std::move(values));
}

void TMemoryDataset::Next()
{
    if (cursor_ < rows_.size())
        ++cursor_;
}

QVariant TMemoryDataset::FieldValue(int index) const
{
    if (cursor_ >= rows_.size())
        return QVariant();
    // value() gives a null QVariant for an index out of range, such as the -1 of FieldIndex.
    return rows_[cursor_].value(index);
}

TppDBPipeline::TppDBPipeline(QObject* parent) : QObject(parent) { }
TppDBPipeline::~TppDBPipeline() = default;

} // namespace report
