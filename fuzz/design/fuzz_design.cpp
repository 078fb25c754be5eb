// The report design reader on arbitrary text. A design that loads is laid out in memory over a few
// rows that carry every field it names (texts, numbers and dates in turn), and at most a few pages are
// kept: the layout must stay defined whatever sizes, fonts and formats the design holds.
#include "report/Design.h"
#include "report/Report.h"

#include <QApplication>
#include <QDate>
#include <QSet>
#include <cstdint>
#include <cstdlib>

namespace {

// Stops the layout after a few pages: a design may rightly need thousands of them.
struct FewPages : report::TppPageSink {
    int pages = 0;
    bool addPage(const report::TppDocument&, std::shared_ptr<const report::TppPage>) override { return ++pages < 8; }
};

} // namespace

// Fontconfig keeps what it allocates for a font pattern the first time a font is matched, and never
// frees it: a library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qargc = 1;
    static char arg0[] = "fuzz-design";
    static char* qargv[] = {arg0, nullptr};
    new QApplication(qargc, qargv); // fonts need it; lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    report::TReportDesign design;
    try {
        design = report::parseDesign(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz"));
    } catch (const sys::Exception&) {
        return 0; // refused with a message: the defined answer to a bad design
    }

    // Only the design text is under test: pictures it names are not read from the disk.
    QStringList fields;
    QSet<QString> seen;
    auto want = [&](const QString& f) {
        if (!f.isEmpty() && !seen.contains(f.toLower())) {
            seen.insert(f.toLower());
            fields << f;
        }
    };
    for (const auto& g : design.groups)
        want(g.field);
    for (auto& b : design.bands)
        for (auto& e : b.elements) {
            e.picture.clear();
            want(e.field);
        }

    report::TMemoryDataset rows;
    const report::TFieldType types[] = {
        report::TFieldType::ftString, report::TFieldType::ftFloat, report::TFieldType::ftInteger, report::TFieldType::ftDate, report::TFieldType::ftDateTime};
    for (qsizetype i = 0; i < fields.size(); ++i)
        rows.addField(fields[i], types[i % 5]);
    for (int r = 0; r < 3; ++r) {
        QVariantList values;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            switch (i % 5) {
            case 0:
                values << (r == 1 ? QVariant() : QVariant(QStringLiteral("Açougue São João %1").arg(r / 2)));
                break;
            case 1:
                values << QVariant(r == 2 ? -4294967296.75 : 1234.5);
                break;
            case 2:
                values << QVariant(qlonglong(r / 2));
                break;
            case 3:
                values << QVariant(QDate(2024, 2, 28 + r / 2));
                break;
            default:
                values << QVariant(45000.5 + r);
                break;
            }
        }
        rows.appendRow(values);
    }

    try {
        report::TppReport rep;
        rep.setDesign(design);
        report::TppDBPipeline pipeline;
        pipeline.setDataSet(&rows);
        rep.setDataPipeline(&pipeline);
        rows.First();
        FewPages sink;
        report::TppDocument doc;
        rep.generate(sink, doc);
    } catch (const sys::Exception&) {
        // a design the engine refuses when it runs (no room on the page, say)
    }
    return 0;
}
