/*
 * Turns the current row of a database query into the values and column types that the report
 * engine reads. Both methods pick the field by index and switch on its database type, so the value
 * built in one has to suit the type announced by the other.
 */
#include "QueryDataset.h"

QVariant TQueryDataset::FieldValue(int index) const
{
    const bde::TField& f = query_->Fields(index);
    // A null of whatever type becomes an invalid QVariant, which stays distinct from 0 and from an
    // empty text.
    if (f.IsNull())
        return QVariant();
    switch (f.DataType()) {
    case bde::TFieldType::ftDate:
    case bde::TFieldType::ftDateTime:
        return f.AsDateTime(); // a day count
    case bde::TFieldType::ftFloat:
        return f.AsFloat();
    case bde::TFieldType::ftInteger:
    case bde::TFieldType::ftLargeint:
        return f.AsInteger();
    default:
        return f.AsVariant();
    }
}

report::TFieldType TQueryDataset::FieldType(int index) const
{
    switch (query_->Fields(index).DataType()) {
    case bde::TFieldType::ftString:
        return report::TFieldType::ftString;
    case bde::TFieldType::ftInteger:
    case bde::TFieldType::ftLargeint:
        return report::TFieldType::ftInteger; // the report's integers are 64-bit
    case bde::TFieldType::ftFloat:
        return report::TFieldType::ftFloat;
    case bde::TFieldType::ftDate:
        return report::TFieldType::ftDate;
    case bde::TFieldType::ftDateTime:
        return report::TFieldType::ftDateTime;
    case bde::TFieldType::ftBlob:
        return report::TFieldType::ftBlob;
    default:
        return report::TFieldType::ftUnknown;
    }
}
