#include "PdfWriter.h"

#include "ReferenceDevice.h"
#include "pdf/ContentStream.h"
#include "pdf/FontSet.h"
#include "pdf/ImageEncoder.h"
#include "pdf/ObjectWriter.h"
#include "pdf/Syntax.h"
#include "pdf/TextPlacer.h"
#include "sysutils/LongWork.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <map>
#include <optional>

namespace report::detail {

using namespace pdf;

namespace {

// Page contents are in the printer's 1200 dpi device space (so that the PDF is the one the painter
// wrote before), from the paper's top-left corner, y downwards.
constexpr double kPxPerMm = kReferenceDpi / 25.4;
// Page contents are written as soon as a page is done; deflate's fastest level keeps up with the
// layout and still shrinks them about sixfold.
constexpr int kContentCompression = Z_BEST_SPEED;

// Seconds from 0001-01-01 to 9999-12-31 23:59:59: the dates a PDF date can write.
constexpr qint64 kFirstDate = -62135596800LL, kLastDate = 253402300799LL;

// The seconds SOURCE_DATE_EPOCH gives, when it is set to a whole number. A number past what a date
// holds is the nearest date there is; anything else is no date, said on the log.
std::optional<qint64> sourceDateEpoch()
{
    const QString value = qEnvironmentVariable("SOURCE_DATE_EPOCH").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool whole = false;
    const qint64 seconds = value.toLongLong(&whole);
    if (whole)
        return std::clamp(seconds, kFirstDate, kLastDate);
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (digits.match(value).hasMatch()) // past 64 bits
        return value.startsWith(QLatin1Char('-')) ? kFirstDate : kLastDate;
    qWarning().noquote()
        << QStringLiteral("SOURCE_DATE_EPOCH \"%1\" is not a whole number of seconds: it is ignored, and the PDF file is dated when it is written.").arg(value);
    return std::nullopt;
}

} // namespace

// The canvas the pages are drawn on, and the document around them: pages, page tree, outline,
// resources, catalog and document information.
struct PdfWriter::Private : TppCanvas {
    const TppDocument& doc;
    QSizeF pageSize;
    QString title;
    QDateTime created; // invalid: SOURCE_DATE_EPOCH's, else the moment of writing

    ObjectWriter objects;
    FontSet fonts;
    ImageEncoder images;
    ContentStream content;
    TextPlacer texts;
    // Written last, numbered first.
    int catalog = objects.reserve(), pagesRoot = objects.reserve(), info = objects.reserve(), resources = objects.reserve();
    std::vector<int> pages;
    std::map<int, int> pageObjectOf; // a laid-out page's number -> its page object (bookmarks)

    Private(QIODevice& o, const TppDocument& d, QSizeF size, const QString& t, const QDateTime& c)
        : doc(d), pageSize(size), title(t), created(c), objects(o), fonts(objects, d), images(objects), texts(fonts, content)
    {
    }

    void text(int font, QRgb color, QPointF at, QStringView s, QSizeF) override
    {
        if (s.isEmpty() || font < 0 || size_t(font) >= doc.fonts.size())
            return;
        texts.draw(fonts.designFont(font), color, at, s);
    }

    void line(QRgb color, double penWidth, QPointF from, QPointF to) override
    {
        content.withAlpha(color, [&] {
            content.endText();
            content.setLineWidth(penWidth);
            content.setStroke(color);
            QByteArray& out = content.out();
            appendNum(out, from.x());
            out += ' ';
            appendNum(out, from.y());
            out += " m ";
            appendNum(out, to.x());
            out += ' ';
            appendNum(out, to.y());
            out += " l S\n";
        });
    }

    void fill(QRgb color, const QRectF& r) override
    {
        content.withAlpha(color, [&] {
            content.endText();
            content.setFill(color);
            content.rect(r);
            content.out() += "re f\n";
        });
    }

    void image(const QImage& img, const QRectF& r) override
    {
        if (img.isNull())
            return;
        const QByteArray name = images.resource(img);
        // The picture's unit square, upright on the page whose y runs downwards.
        content.save();
        QByteArray& out = content.out();
        appendNum(out, r.width());
        out += " 0 0 ";
        appendNum(out, -r.height());
        out += ' ';
        appendNum(out, r.x());
        out += ' ';
        appendNum(out, r.bottom());
        out += " cm " + name + " Do ";
        content.restore();
    }

    void endPage() override { content.endText(); }

    void writePage()
    {
        content.endText();
        const int contents = objects.reserve(), page = objects.reserve();
        objects.writeStream(contents, QByteArray(), content.bytes(), kContentCompression);
        QByteArray b = "<< /Type /Page /Parent ";
        appendInt(b, pagesRoot);
        b += " 0 R /MediaBox [0 0 ";
        appendNum(b, pageSize.width());
        b += ' ';
        appendNum(b, pageSize.height());
        b += "] /Resources ";
        appendInt(b, resources);
        b += " 0 R /Contents ";
        appendInt(b, contents);
        b += " 0 R >>";
        objects.writeObject(page, b);
        pages.push_back(page);
    }

    // The document's outline as the viewer shows it (pages, then the groups under the page where each
    // starts), closed; nodes of pages not in the file are left out. Returns the outline's root object,
    // 0 when there is none.
    int writeOutline()
    {
        struct Entry {
            int parent = -1, page = 0;
            const TppOutlineNode* node = nullptr;
            int first = -1, last = -1, prev = -1, next = -1, kids = 0; // indexes into entries
        };
        std::vector<Entry> entries(1); // the root
        std::vector<std::pair<int, int>> open; // level, entry: the current path from the root
        for (const TppOutlineNode& n : doc.outline) {
            const auto page = pageObjectOf.find(n.page);
            if (page == pageObjectOf.end())
                continue;
            while (!open.empty() && open.back().first >= n.level)
                open.pop_back();
            const int at = int(entries.size()), parent = open.empty() ? 0 : open.back().second;
            Entry e;
            e.parent = parent;
            e.page = page->second;
            e.node = &n;
            Entry& p = entries[size_t(parent)];
            e.prev = p.last;
            if (p.last >= 0)
                entries[size_t(p.last)].next = at;
            else
                p.first = at;
            p.last = at;
            ++p.kids;
            entries.push_back(e);
            open.emplace_back(n.level, at);
        }
        if (entries.size() == 1)
            return 0;
        const int base = objects.reserve(); // the entries' objects are consecutive
        for (size_t i = 1; i < entries.size(); ++i)
            objects.reserve();
        const auto ref = [base](int entry) { return QByteArray::number(base + entry) + " 0 R"; };
        // A statement's outline has an entry for every order: they go out in deflated object streams.
        constexpr size_t kPerStream = 500;
        std::vector<std::pair<int, QByteArray>> packed;
        packed.reserve(kPerStream);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            QByteArray b = "<< ";
            if (i == 0) {
                b += "/Type /Outlines";
            } else {
                b += "/Title " + shortTextString(e.node->text) + " /Parent " + ref(e.parent) + " /Dest [";
                appendInt(b, e.page);
                b += " 0 R /XYZ null null null]";
                if (e.prev >= 0)
                    b += " /Prev " + ref(e.prev);
                if (e.next >= 0)
                    b += " /Next " + ref(e.next);
            }
            if (e.kids > 0) {
                // The root counts the entries a reader shows at first; a closed entry, minus its children.
                b += " /First " + ref(e.first) + " /Last " + ref(e.last) + " /Count " + QByteArray::number(i == 0 ? e.kids : -e.kids);
            }
            packed.emplace_back(base + int(i), b + " >>");
            if (packed.size() == kPerStream || i + 1 == entries.size()) {
                objects.writePacked(packed);
                packed.clear();
            }
        }
        return base;
    }

    void finish()
    {
        if (pages.empty()) {
            content.beginPage(pageSize.height());
            writePage();
        }
        // Fonts are read through Qt's font engines, which belong to the event loop's thread.
        fonts.write();
        // The rest is this writer's own data: the outline of a long statement (an entry per order) takes a
        // while, so it is written beside the event loop. A stop asked meanwhile comes too late to matter.
        sys::runBeside([this](const std::atomic<bool>&) { finishDocument(); }, sys::TranslatableText::of(QStringLiteral("Writing the file...")));
    }

    // The date given, else the one SOURCE_DATE_EPOCH gives (in UTC), else the moment of writing, so that
    // the same pages on the same date give the same bytes. A date past the four-digit years a PDF date
    // writes is the nearest one it can.
    QDateTime creationDate() const
    {
        QDateTime date = created;
        if (!date.isValid()) {
            const std::optional<qint64> epoch = sourceDateEpoch();
            date = epoch ? QDateTime::fromSecsSinceEpoch(*epoch, Qt::UTC) : QDateTime::currentDateTime();
        }
        if (date.date().year() > 9999)
            return QDateTime::fromSecsSinceEpoch(kLastDate, Qt::UTC);
        if (date.date().year() < 1)
            return QDateTime::fromSecsSinceEpoch(kFirstDate, Qt::UTC);
        return date;
    }

    void finishDocument()
    {
        QByteArray b = "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<";
        for (const FontResource& f : fonts.fonts())
            if (f.used())
                b += ' ' + f.resource + ' ' + QByteArray::number(f.object) + " 0 R";
        b += " >> /XObject <<";
        images.appendResources(b);
        b += " >> /ExtGState <<";
        for (const auto& [alpha, name] : content.alphaStates()) {
            b += ' ' + name + " << /ca ";
            appendNum(b, alpha / 255.0);
            b += " /CA ";
            appendNum(b, alpha / 255.0);
            b += " >>";
        }
        b += " >> >>";
        objects.writeObject(resources, b);

        b = "<< /Type /Pages /Count " + QByteArray::number(qsizetype(pages.size())) + " /Kids [";
        for (size_t i = 0; i < pages.size(); ++i) {
            b += i % 10 == 0 ? '\n' : ' ';
            appendInt(b, pages[i]);
            b += " 0 R";
        }
        b += "] >>";
        objects.writeObject(pagesRoot, b);
        const int outlines = writeOutline();
        b = "<< /Type /Catalog /Pages " + QByteArray::number(pagesRoot) + " 0 R";
        if (outlines)
            b += " /Outlines " + QByteArray::number(outlines) + " 0 R /PageMode /UseOutlines";
        objects.writeObject(catalog, b + " >>");

        const QDateTime now = creationDate();
        const int offset = now.offsetFromUtc() / 60;
        QByteArray date = "D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        date += offset < 0 ? '-' : '+';
        date += QStringLiteral("%1'%2'").arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0')).arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0')).toLatin1();
        objects.writeObject(info,
            "<< /Title " + textString(title) + " /Creator " + textString(QStringLiteral(FRETES_PRODUCT)) + " /Producer "
                + textString(QStringLiteral(FRETES_PRODUCT)) + " /CreationDate (" + date + ") >>");
        // The file's ID comes from what it holds, not from the moment or the machine.
        objects.finish(catalog, info, title.toUtf8() + date);
    }
};

PdfWriter::PdfWriter(QIODevice& out, const TppDocument& doc, QSizeF pageSize, const QString& title, const QDateTime& created)
    : d(std::make_unique<Private>(out, doc, pageSize, title, created))
{
}

PdfWriter::~PdfWriter() = default;

void PdfWriter::addPage(const TppPage& page)
{
    d->content.beginPage(d->pageSize.height());
    TppPageRenderer(*d, kPxPerMm).paint(page);
    d->writePage();
    d->pageObjectOf.emplace(page.pageNo, d->pages.back());
}

void PdfWriter::finish() { d->finish(); }

} // namespace report::detail
