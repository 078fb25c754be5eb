// The database name a user gives (a folder or a PostgreSQL URI) on arbitrary text: telling whether it
// carries a password and masking it must never crash; a name refused for a password is shown only masked,
// and a name that carries none is shown as written.
#include "bde/Db.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString problem = bde::serverNamePasswordProblem(name);
    const QString masked = bde::maskedServerName(name);
    if (problem.isEmpty() && masked != name) {
        std::fprintf(stderr, "a name without a password was shown changed\n");
        std::abort();
    }
    if (!problem.isEmpty() && masked != name && !problem.contains(masked)) {
        std::fprintf(stderr, "a refused name is not shown masked\n");
        std::abort();
    }
    if (!problem.isEmpty() && masked == name && problem.contains(name) && !name.isEmpty()) {
        std::fprintf(stderr, "a refused name is shown unmasked\n");
        std::abort();
    }
    return 0;
}
