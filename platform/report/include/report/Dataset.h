// The rows a report reads: a small dataset interface that the database layer adapts its queries to,
// and the data pipeline that walks an open dataset for the report engine.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace report {

// Field types, named as the database layer names them. Date and date-time values may come as a
// QDate/QDateTime or as a day count (sys::TDateTime).
enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftBCD, ftDate, ftTime, ftDateTime, ftBoolean, ftBlob };

// An open, ordered set of rows with a cursor. A null value is an invalid or null QVariant.
class TDataset {
public:
    virtual ~TDataset();
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int FieldCount() const = 0;
    virtual QString FieldName(int index) const = 0;
    virtual QVariant FieldValue(int index) const = 0; // of the current row
    virtual TFieldType FieldType(int index) const = 0;

    // Index of the field with this name, compared without regard to case; -1 when there is none.
    int FieldIndex(const QString& name) const;
};

// Rows held in memory: for reports built from values the program already has, tests and benchmarks.
class TMemoryDataset : public TDataset {
public:
    struct Field {
        QString name;
        TFieldType type = TFieldType::ftString;
    };
    TMemoryDataset() = default;
    explicit TMemoryDataset(std::vector<Field> fields) : fields_(std::move(fields)) { }

    void addField(const QString& name, TFieldType type) { fields_.push_back({name, type}); }
    // One value per field, in field order; missing trailing values are null.
    void appendRow(QVariantList values);
    int RecordCount() const { return int(rows_.size()); }
    int RecNo() const { return int(cursor_); } // 0-based; equals RecordCount() at the end

    void First() override { cursor_ = 0; }
    void Next() override;
    bool Eof() const override { return cursor_ >= rows_.size(); }
    int FieldCount() const override { return int(fields_.size()); }
    QString FieldName(int index) const override { return fields_.at(size_t(index)).name; }
    QVariant FieldValue(int index) const override;
    TFieldType FieldType(int index) const override { return fields_.at(size_t(index)).type; }

private:
    std::vector<Field> fields_;
    std::vector<QVariantList> rows_;
    size_t cursor_ = 0;
};

// The report's data pipeline: reads the rows of an open dataset in its order. It never opens, closes or
// filters the dataset; it only moves its cursor, leaving it at the end once the report has run.
class TppDBPipeline : public QObject {
    Q_OBJECT
public:
    explicit TppDBPipeline(QObject* parent = nullptr);
    ~TppDBPipeline() override;

    TDataset* DataSet() const { return dataSet_; }
    void setDataSet(TDataset* dataSet) { dataSet_ = dataSet; }

private:
    TDataset* dataSet_ = nullptr;
};

} // namespace report
