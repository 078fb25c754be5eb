// TDBLookupComboBox: a drop-down list of the rows of a list source, showing one field (ListField) and
// standing for another (KeyField). Its KeyValue is the key of the chosen row; a key set in code that no row
// holds is kept and shows no line. Reopening the list source refreshes the list and keeps the key.
#pragma once

#include "dbctrls/DataSource.h"
#include "vcl/Application.h"

#include <QComboBox>
#include <QPointer>
#include <QVariant>

namespace dbctrls {

class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString KeyField READ KeyField WRITE setKeyField)
    Q_PROPERTY(QString ListField READ ListField WRITE setListField)
public:
    explicit TDBLookupComboBox(QWidget* parent = nullptr);
    ~TDBLookupComboBox() override;

    TDataSource* ListSource() const { return listSource_; }
    void setListSource(TDataSource* source);
    // Field names, found without regard to case. A name the query lacks leaves the list empty.
    QString KeyField() const { return keyField_; }
    void setKeyField(const QString& name);
    QString ListField() const { return listField_; }
    void setListField(const QString& name);

    // Invalid (Null) until a key is set or a row chosen.
    QVariant KeyValue() const { return keyValue_; }
    void setKeyValue(const QVariant& value);

    // The user chose a row (through the application's dispatch).
    const vcl::TNotifyEvent& OnClick() const { return onClick_; }
    void setOnClick(vcl::TNotifyEvent handler) { onClick_ = std::move(handler); }

private:
    void reload();
    void showKey();

    QPointer<TDataSource> listSource_;
    QList<QMetaObject::Connection> connections_;
    QString keyField_;
    QString listField_;
    QList<QVariant> keys_;
    QVariant keyValue_;
    vcl::TNotifyEvent onClick_;
    bool loading_ = false;
};

} // namespace dbctrls
