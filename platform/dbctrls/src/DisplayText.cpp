/*
 * Turns a raw cell value into the text shown for it, choosing by field type. Date types go through
 * a local parser that accepts a number or ISO text, and the value's own text is shown when it
 * fails. Numbers are formatted under the passed settings unless they already arrive as text.
 */
#include "DisplayText_p.h"

#include <QDateTime>

namespace dbctrls::detail {

bool isNumeric(bde::TFieldType type) { return type == bde::TFieldType::ftFloat || type == bde::TFieldType::ftInteger; }

QString displayText(bde::TFieldType type, const QVariant& v, const sys::TFormatSettings& fs)
{
    using bde::TFieldType;
    if (v.isNull())
        return QString();
    // Dates arrive as ISO text; a value that is not one is shown as it is rather than as a wrong date.
    auto asDateTime = [&v](sys::TDateTime& out) {
        if (v.typeId() != QMetaType::QString) {
            bool ok = false;
            out = v.toDouble(&ok);
            return ok;
        }
        const QString s = v.toString();
        // Ten characters mean a bare date, read as midnight. Longer text is cut to 19 characters
        // and its 'T' becomes a blank, so "2024-03-05T14:30:00.250" is parsed as "2024-03-05
        // 14:30:00".
        QDateTime dt = s.size() == 10 ? QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0))
                                      : QDateTime::fromString(s.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')),
                                                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid())
            return false;
        out = sys::toDateTime(dt);
        return true;
    };
    switch (type) {
    case TFieldType::ftDate: {
        sys::TDateTime t = 0;
        return asDateTime(t) ? sys::DateToStr(t, fs) : v.toString();
    }
    case TFieldType::ftDateTime: {
        sys::TDateTime t = 0;
        if (!asDateTime(t))
            return v.toString();
        const QDateTime dt = sys::fromDateTime(t);
        QString s = sys::DateToStr(t, fs);
        // A time of exactly midnight is left out, so such a date-time looks the same as a plain
        // date.
        if (dt.time() != QTime(0, 0))
            s += QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
        return s;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftInteger:
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        return sys::FloatToStr(v.toDouble(), fs);
    case TFieldType::ftBlob:
        return QStringLiteral("(BLOB)");
    default:
        return v.toString();
    }
}

} // namespace dbctrls::detail
