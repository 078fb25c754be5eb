// A limit's value as a settings file or the environment gives it (LOCK TIMEOUT=...), on arbitrary text: it
// is either refused with a message naming the setting, or taken as the whole number of seconds written,
// within the limit's range; never a crash and never another number.
#include "bde/Limits.h"

#include <QRegularExpression>
#include <QString>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bde::LimitSetting& s : bde::limitSettings()) {
        const QString name = QString::fromLatin1(s.param);
        const QString problem = bde::limitValueProblem(name, value);
        bde::TParamList params;
        params.setValue(name, value);
        try {
            const bde::ConnectionLimits l = bde::connectionLimits(params);
            const int taken[] = {l.connectTimeout, l.keepaliveIdle, l.keepaliveInterval, l.keepaliveCount, l.tcpUserTimeout, l.clientCheckInterval,
                l.lockTimeout, l.queryTimeout};
            const int seconds = taken[&s - bde::limitSettings().data()];
            // The parameter list keeps the value as the line held it, blanks at the ends dropped.
            if (!problem.isEmpty() || QString::number(seconds) != params.value(name).trimmed().remove(QRegularExpression(QStringLiteral("^0+(?=\\d)")))) {
                std::fprintf(stderr, "a value was taken as another number or despite its problem\n");
                std::abort();
            }
        } catch (const bde::EDatabaseError& e) {
            if (problem.isEmpty() || !e.Message().startsWith(name)) {
                std::fprintf(stderr, "a value was refused without its problem or its name\n");
                std::abort();
            }
        }
    }
    return 0;
}
