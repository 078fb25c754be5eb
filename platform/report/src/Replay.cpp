// A document's pages handed to a sink as a generation would: an archived report printed again.
#include "Report_p.h"

#include "report/Archive.h"

namespace report {

STEPS_NO_COVERAGE detail::Steps detail::replay(const TppDocument& from, TppDocument& doc, TppPageSink& sink, const bool& cancel)
{
    doc.page = from.page;
    doc.title = from.title;
    doc.fonts = from.fonts;
    doc.outline = from.outline;
    doc.pages.clear();
    doc.complete = false;
    sink.begin(doc);
    bool stopped = false;
    for (size_t i = 0; i < from.pages.size() && !stopped; ++i) {
        if (i % 16 == 15)
            co_yield detail::Pause {};
        stopped = cancel || !sink.addPage(doc, from.pages.share(i));
    }
    doc.complete = !stopped;
    sink.end(doc);
}

void playDocument(const TppDocument& from, TppDocument& doc, TppPageSink& sink)
{
    const bool never = false;
    detail::replay(from, doc, sink, never).finish();
}

} // namespace report
