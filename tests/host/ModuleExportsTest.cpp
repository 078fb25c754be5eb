// A module that lacks one of the three exports: the host names what is missing and stops with status 1,
// without calling what is not there.
#include "Programs.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

struct PartialModule {
    const char* path; // built by this test area's CMake
    const char* missing; // what the host must name
};

TEST(ModuleExports, AMissingExportIsNamedAndTheHostStops)
{
    const PartialModule cases[] = {
        {HOST_TEST_MODULE_WITHOUT_LIBEXIT, "lacks the export LibExit"},
        {HOST_TEST_MODULE_WITH_LIBEXIT_ONLY, "lacks the exports DBSync, Ex_F_RDemonstrativoFreteCompraMateriaPrima"},
    };
    FreshErp erp;
    // Script mode, so that nothing waits for a user.
    QFile script(erp.path(QStringLiteral("empty.script")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    for (const PartialModule& c : cases) {
        const Outcome r = runTool(QStringLiteral("erp-host"),
            {QStringLiteral("--erp"), erp.dir(), QStringLiteral("--module"), QString::fromUtf8(c.path), QStringLiteral("--script"), script.fileName()});
        EXPECT_EQ(1, r.status) << c.path << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.missing))) << r.err.toStdString();
    }
}

} // namespace
