/*
 * Fills a combo box from the list source's query and keeps the chosen key apart from the line
 * shown. Line i of the box belongs to keys_[i], so reload rebuilds both together. A new source, a
 * changed field name, or the query opening or closing leads to reload, which ends in showKey to
 * find the line for the kept key.
 */
#include "dbctrls/DBLookupComboBox.h"

namespace dbctrls {

namespace {

// Keys compare by value: a code read as a float matches the same code stored as an integer.
bool sameKey(const QVariant& a, const QVariant& b)
{
    // Null matches nothing, not even a Null key in a row, so an unset key shows no line.
    if (a.isNull() || b.isNull())
        return false;
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db = b.toDouble(&okB);
    const auto numeric = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::Double || t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt || t == QMetaType::ULongLong
            || t == QMetaType::Float;
    };
    if (numeric(a) && numeric(b) && okA && okB)
        return da == db;
    // Unless both are numbers, the texts decide: the text "7" matches the number 7, but "007" does
    // not.
    return a.toString() == b.toString();
}

} // namespace

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    // Qt emits activated only for the user's choice, so the setCurrentIndex call in showKey never
    // runs OnClick.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= keys_.size())
            return;
        keyValue_ = keys_[index];
        if (onClick_)
            vcl::Application()->dispatch(this, [this] { onClick_(this); });
    });
}

TDBLookupComboBox::~TDBLookupComboBox()
{
    for (const auto& c : connections_)
        disconnect(c);
}

void TDBLookupComboBox::setListSource(TDataSource* source)
{
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    listSource_ = source;
    if (source) {
        connections_ << connect(source, &TDataSource::opened, this, &TDBLookupComboBox::reload)
                     << connect(source, &TDataSource::closed, this, &TDBLookupComboBox::reload);
    }
    reload();
}

void TDBLookupComboBox::setKeyField(const QString& name)
{
    keyField_ = name;
    reload();
}

void TDBLookupComboBox::setListField(const QString& name)
{
    listField_ = name;
    reload();
}

void TDBLookupComboBox::setKeyValue(const QVariant& value)
{
    keyValue_ = value;
    showKey();
}

void TDBLookupComboBox::reload()
{
    loading_ = true;
    clear();
    keys_.clear();
    bde::TQuery* q = listSource_ && listSource_->isActive() ? listSource_->DataSet() : nullptr;
    bde::TField* key = q ? q->FindField(keyField_) : nullptr;
    bde::TField* list = q ? q->FindField(listField_) : nullptr;
    if (key && list) {
        const sys::TFormatSettings& fs = vcl::FormatSettings();
        for (int row = 0; row < q->RecordCount(); ++row) {
            keys_ << q->cell(row, key->Index());
            addItem(bde::displayText(list->DataType(), q->cell(row, list->Index()), fs));
        }
    }
    loading_ = false;
    // Must follow the fill: Qt makes the first item added to an empty combo box current, which
    // would show a row the key does not stand for.
    showKey();
}

void TDBLookupComboBox::showKey()
{
    int found = -1;
    // The first of several rows with the same key wins. Without a match, -1 clears the line while
    // keyValue_ stays, so a later reload can still find it.
    for (int i = 0; i < keys_.size() && found < 0; ++i)
        if (sameKey(keys_[i], keyValue_))
            found = i;
    setCurrentIndex(found);
}

} // namespace dbctrls
