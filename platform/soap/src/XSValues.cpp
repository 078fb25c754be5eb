#include "soap/Remotable.h"
#include "XmlText.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace soap {

namespace {

// A value's text quoted for a message, shortened so that a huge bad value still gives a readable line.
QString quoted(const QString& text) {
    constexpr qsizetype shown = 60;
    return QLatin1Char('\'') + (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text) + QLatin1Char('\'');
}

} // namespace

TXSDateTime::TXSDateTime(QDate date, QTime time, std::optional<int> utcOffsetSeconds)
    : date_(date), time_(time), offset_(utcOffsetSeconds) {
    if (!date_.isValid() || !time_.isValid())
        throw ESOAPError(QStringLiteral("invalid date-time"));
}

sys::TDateTime TXSDateTime::AsDateTime() const { return sys::toDateTime(QDateTime(date_, time_)); }

void TXSDateTime::setAsDateTime(sys::TDateTime value) {
    const QDateTime dt = sys::fromDateTime(value);
    date_ = dt.date();
    time_ = dt.time();
    offset_.reset();
}

QString TXSDateTime::NativeToXS() const {
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(date_.year(), 4, 10, QLatin1Char('0'))
                       .arg(date_.month(), 2, 10, QLatin1Char('0'))
                       .arg(date_.day(), 2, 10, QLatin1Char('0'))
                       .arg(time_.hour(), 2, 10, QLatin1Char('0'))
                       .arg(time_.minute(), 2, 10, QLatin1Char('0'))
                       .arg(time_.second(), 2, 10, QLatin1Char('0'));
    if (time_.msec() != 0)
        text += QStringLiteral(".%1").arg(time_.msec(), 3, 10, QLatin1Char('0'));
    if (offset_) {
        if (*offset_ == 0)
            return text + QLatin1Char('Z');
        const int minutes = std::abs(*offset_) / 60;
        text += QStringLiteral("%1%2:%3")
                    .arg(*offset_ < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

void TXSDateTime::XSToNative(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        throw ESOAPError(QStringLiteral("%1 is not a valid XML date-time").arg(quoted(text)));
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int hour = m.captured(4).toInt();
    const int msec = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    QDate day = date;
    if (hour == 24 && m.captured(5).toInt() == 0 && m.captured(6).toInt() == 0 && msec == 0) {
        hour = 0; // 24:00:00 is the first instant of the next day
        day = date.addDays(1);
    }
    const QTime time(hour, m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid())
        throw ESOAPError(QStringLiteral("%1 is not a valid XML date-time").arg(quoted(text)));
    std::optional<int> offset;
    const QString tz = m.captured(8);
    if (tz == QLatin1String("Z")) {
        offset = 0;
    } else if (!tz.isEmpty()) {
        const int h = tz.mid(1, 2).toInt(), mi = tz.mid(4, 2).toInt();
        if (h > 14 || mi > 59)
            throw ESOAPError(QStringLiteral("%1 is not a valid XML date-time").arg(quoted(text)));
        offset = (tz[0] == QLatin1Char('-') ? -1 : 1) * (h * 3600 + mi * 60);
    }
    date_ = day;
    time_ = time;
    offset_ = offset;
}

std::unique_ptr<TXSDateTime> TXSDateTime::fromXS(const QString& text) {
    auto dt = std::make_unique<TXSDateTime>();
    dt->XSToNative(text);
    return dt;
}

bool TXSDateTime::operator==(const TXSDateTime& other) const {
    return date_ == other.date_ && time_ == other.time_ && offset_ == other.offset_;
}

void TXSDecimal::XSToNative(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        throw ESOAPError(QStringLiteral("%1 is not a valid XML decimal").arg(quoted(text)));
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString canonical = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    if (m.captured(1) == QLatin1String("-") && canonical != QLatin1String("0"))
        canonical.prepend(QLatin1Char('-'));
    text_ = canonical;
}

TXMLDocument::TXMLDocument(const QString& xml) : xml_(xml) {
    QXmlStreamReader reader(xml);
    int depth = 0, roots = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isComment() && detail::badComment(reader.text()))
            throw ESOAPError(QStringLiteral("not a well-formed XML document: a comment holds \"--\" or ends with \"-\""));
        if (reader.isComment() && detail::firstUnwritable(reader.text()) >= 0)
            throw ESOAPError(QStringLiteral("not a well-formed XML document: a comment holds a character XML cannot carry"));
        if (reader.isProcessingInstruction()
            && detail::badProcessingInstruction(reader.processingInstructionTarget(), reader.processingInstructionData()))
            throw ESOAPError(QStringLiteral("not a well-formed XML document: a processing instruction that is not well-formed"));
        if (reader.isStartElement()) {
            const QString problem = detail::namespaceProblem(reader);
            if (!problem.isEmpty())
                throw ESOAPError(QStringLiteral("not a well-formed XML document: ") + problem);
            if (depth++ == 0) {
                ++roots;
                root_ = reader.name().toString();
                rootNs_ = reader.namespaceUri().toString();
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    if (reader.hasError() || roots != 1)
        throw ESOAPError(QStringLiteral("not a well-formed XML document: %1")
                             .arg(reader.hasError() ? reader.errorString() : QStringLiteral("one root element expected")));
}

} // namespace soap
