// The design reader: numbers that no page could hold are refused with the element named, and the limits
// themselves load and lay out.
#include "Helpers.h"

#include <gtest/gtest.h>
#include <string>

using namespace report;

namespace {

// A small design with one placeholder, @, for the part a case puts in.
QByteArray designWith(const char* part)
{
    // Custom paper of 100 x 60 mm with 5 mm margins leaves 90 x 50 mm to print on. The part lands
    // inside the top object, so it must be "key": value pairs without a trailing comma.
    QByteArray json = R"({
 "name": "rptLimits",
 "page": {"paper": "Custom", "width": 100, "height": 60, "margins": 5},
 @
})";
    return json.replace('@', part);
}

// The prefix "Report design limits.json: " is left out of message; the loop adds it before
// comparing.
struct Refused {
    const char* part;
    const char* message; // the end of the error text
};

TEST(DesignReader, RefusesNumbersNoPageCouldHold)
{
    // Each case puts one number out of range. The path in the message follows the nesting: a font
    // size at the top reads "report", one in a band "band det", and an element's name comes after
    // its band's. -10000.5 is half a millimetre past the lower limit.
    const Refused cases[] = {
        {R"("bands": [{"type": "detail", "height": 5, "elements": [
            {"type": "memo", "name": "mm", "caption": "abc", "x": 0, "y": 0, "w": 10, "h": 1e300}]}])",
            "band (unnamed), element mm: \"h\" must be from -10000 to 10000 mm"},
        {R"("bands": [{"type": "detail", "height": 5, "elements": [
            {"type": "label", "name": "lbl", "caption": "abc", "x": -10000.5, "y": 0}]}])",
            "band (unnamed), element lbl: \"x\" must be from -10000 to 10000 mm"},
        {R"("bands": [{"type": "detail", "name": "det", "height": 1e6}])", "band det: \"height\" must be from -10000 to 10000 mm"},
        {R"("font": {"size": 0.001})", "report: \"size\" must be from 1 to 1000 points"},
        {R"("font": {"size": 0})", "report: \"size\" must be from 1 to 1000 points"},
        {R"("bands": [{"type": "detail", "name": "det", "font": {"size": 1e300}}])", "band det: \"size\" must be from 1 to 1000 points"},
        {R"("bands": [{"type": "detail", "elements": [
            {"type": "line", "name": "ln", "x": 0, "y": 0, "w": 10, "weight": -1}]}])",
            "band (unnamed), element ln: \"weight\" must be from 0 to 1000 points"},
        {R"("bands": [{"type": "detail", "elements": [
            {"type": "line", "name": "ln", "x": 0, "y": 0, "w": 10, "weight": 1e9}]}])",
            "band (unnamed), element ln: \"weight\" must be from 0 to 1000 points"},
    };
    for (const Refused& c : cases) {
        try {
            parseDesign(designWith(c.part), QStringLiteral("limits.json"));
            // Reached only when parseDesign returned without throwing; the loop still goes on to
            // the remaining cases.
            ADD_FAILURE() << "loaded: " << c.part;
        } catch (const sys::Exception& e) {
            // The whole text must match, so a change to the path, the range or the unit in a
            // message fails here.
            EXPECT_EQ(std::string("Report design limits.json: ") + c.message, e.Message().toStdString()) << c.part;
        }
    }

    // The page itself: paper and margins.
    const char* pages[] = {
        R"({"page": {"paper": "Custom", "width": 1e300, "height": 100}})", R"({"page": {"paper": "A4", "margins": 1e300}})",
        R"({"page": {"paper": "A4", "margins": {"left": -20000}}})",
        R"({"page": {"paper": "A4", "margins": 1e400}})", // past a double
    };
    // Only the exception's type is checked for these, not its text.
    for (const char* json : pages)
        EXPECT_THROW(parseDesign(QByteArray(json), QStringLiteral("page.json")), sys::Exception) << json;
}

// The limits load, and a memo as tall as they allow, in the smallest font, is laid out.
TEST(DesignReader, TheLimitsLoadAndLayOut)
{
    // Sizes 1 and 1000, weights 0 and 1000, x at -10000 and h at 10000 sit exactly on their
    // limits, so a strict comparison in the reader would refuse them.
    const TReportDesign d = parseDesign(designWith(R"(
 "font": {"size": 1},
 "bands": [
  {"type": "pageHeader", "height": 10, "elements": [
     {"type": "label", "caption": "Açougue São João", "x": -10000, "y": 0, "w": 10000, "h": 4, "font": {"size": 1000}}]},
  {"type": "detail", "name": "det", "height": 5, "elements": [
     {"type": "memo", "name": "tall", "caption": "linha 1\nlinha 2\n\nlinha 4", "x": 0, "y": 0, "w": 80, "h": 10000},
     {"type": "line", "x": 0, "y": 0, "w": 10, "weight": 1000},
     {"type": "line", "x": 0, "y": 0, "w": 10, "weight": 0}]},
  {"type": "pageFooter", "height": 5}
 ])"),
        QStringLiteral("limits.json"));
    EXPECT_EQ(10000, d.bands[1].elements[0].h);
    // The memo has no font of its own and takes size 1 from the report; the header's label
    // overrides it with 1000.
    EXPECT_EQ(1, d.bands[1].elements[0].font.size);
    EXPECT_EQ(1000, d.bands[0].elements[0].font.size);

    // One row is enough to print the detail band once. No element reads field X.
    TMemoryDataset rows;
    rows.addField(QStringLiteral("X"), TFieldType::ftString);
    rows.appendRow({QStringLiteral("um")});
    TppReport rep;
    rep.setDesign(d);
    TppDBPipeline pipeline;
    pipeline.setDataSet(&rows);
    rep.setDataPipeline(&pipeline);
    rows.First();
    const auto doc = rep.generate();
    ASSERT_FALSE(doc->pages.empty());
}

} // namespace
