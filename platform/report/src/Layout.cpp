// Pagination: bands are generated in data order (handlers run then, with the dataset on the row) and
// placed on pages. While a keep-together group is open its bands are held back, so that the group's
// whole height is known before deciding whether it starts on the next page.
#include "ReferenceDevice.h"
#include "Report_p.h"
#include "Steps.h"

#include "sysutils/Format.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace report::detail {

// Text is measured on this one-pixel image and not on a screen or printer, so widths and line
// breaks do not depend on the display in use. Only its resolution matters. It is built on the
// first call and shared from then on.
const QImage& referenceDevice()
{
    static const QImage img = [] {
        QImage i(1, 1, QImage::Format_Mono);
        // Qt keeps an image's resolution in dots per metre and an inch is 0.0254 m: 1200 dpi, for
        // instance, would become 47244.
        const int dpm = int(std::lround(kReferenceDpi / 0.0254));
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return img;
}

namespace {

// Slack in comparisons of lengths that were summed or rounded to float. Without it, rounding alone
// could cut a text that fits its box exactly or send a band that fits exactly to the next page.
constexpr double kEps = 1e-6;
constexpr double kMmPerRefPx = kMmPerReferencePx;

// A cheap hash of a short text (FNV-1a over its UTF-16 units): Qt's own hash of a QString costs more than
// the lookup saves for the few characters of a report's texts.
struct TextHash {
    size_t operator()(const QString& s) const noexcept
    {
        quint64 h = 14695981039346656037ull;
        for (const QChar c : s) {
            h ^= c.unicode();
            h *= 1099511628211ull;
        }
        return size_t(h);
    }
};

// Measures one font, converting reference pixels to millimetres. LayoutEngine keeps one of these
// for each font of the document, at the same index.
class Metrics {
public:
    explicit Metrics(const TFontSpec& font) : Metrics(makeFont(font, font.size)) { }
    explicit Metrics(const QFont& font) : fm_(font, &referenceDevice())
    {
        ascent = fm_.ascent() * kMmPerRefPx;
        height = fm_.height() * kMmPerRefPx;
        lineSpacing = fm_.lineSpacing() * kMmPerRefPx;
        // Numbers, dates and amounts are most of a report's texts and nearly all different: their width is
        // the sum of their characters' advances where the font places these characters side by side
        // without kerning, which every pair of them is checked for (Qt's shaping gives the widths).
        advance_.fill(-1);
        for (const QChar c : plainSet())
            advance_[c.unicode()] = fm_.horizontalAdvance(c);
        // This must come after the advances are stored, because the check compares the shaped
        // width of each pair with their sum.
        plain_ = placesPlainSetUnkerned(font.key());
    }

    // The fast path adds up stored advances and needs neither shaping nor a cache entry: with
    // digits 10 and the comma 5 reference pixels wide, "12,5" is 35 pixels times kMmPerRefPx.
    // Other texts are shaped once and remembered. Both ways round to float, so results have the
    // same precision.
    double width(const QString& s)
    {
        if (s.isEmpty())
            return 0;
        if (plain_) {
            qreal w = 0;
            bool plain = true;
            for (const QChar c : s) {
                // The limit is tested first because the character is the index into a table of
                // that size. One character outside the plain set sends the whole text to the
                // cache.
                if (c.unicode() >= kPlainLimit || advance_[c.unicode()] < 0) {
                    plain = false;
                    break;
                }
                w += advance_[c.unicode()];
            }
            if (plain)
                return float(w * kMmPerRefPx);
        }
        auto it = cache_.find(s);
        if (it != cache_.end())
            return it->second;
        // The cache is emptied as a whole once it holds more than 200000 texts, which bounds its
        // memory on long reports. Texts that come back later are just measured again.
        if (cache_.size() > 200000)
            cache_.clear();
        const float w = float(fm_.horizontalAdvance(s) * kMmPerRefPx);
        cache_.emplace(s, w);
        return w;
    }

    double ascent = 0, height = 0, lineSpacing = 0;

private:
    static constexpr char16_t kPlainLimit = 128;
    static QStringView plainSet() { return u"0123456789.,-+/: %()"; }

    // Whether the font places every pair of the plain set as the sum of the two advances. The answer is the
    // font's (on the one reference device), so it is worked out once a process for each font: 400 shapings.
    bool placesPlainSetUnkerned(const QString& fontKey) const
    {
        static std::mutex mutex;
        static std::unordered_map<QString, bool, TextHash> known;
        {
            // The lock covers the lookup and not the measuring below, so two threads may work out
            // the same font at once. They reach the same answer, and emplace keeps the first one
            // stored.
            std::lock_guard lock(mutex);
            if (const auto it = known.find(fontKey); it != known.end())
                return it->second;
        }
        bool plain = true;
        // The comparison is exact: the smallest difference in one pair turns the fast path off for
        // this font, and the remaining pairs are then not shaped.
        for (const QChar a : plainSet())
            for (const QChar b : plainSet())
                if (plain && fm_.horizontalAdvance(QString(a) + b) != advance_[a.unicode()] + advance_[b.unicode()])
                    plain = false;
        std::lock_guard lock(mutex);
        known.emplace(fontKey, plain);
        return plain;
    }

    QFontMetricsF fm_;
    std::unordered_map<QString, float, TextHash> cache_;
    bool plain_ = false;
    std::array<qreal, kPlainLimit> advance_{}; // -1: not a character of the plain set
};

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Group breaks rest on this. Two nulls are equal, so consecutive rows without a value stay in one
// group, while a null next to a real value starts a new one.
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb)
        return na == nb;
    return a == b;
}

bool isDateType(TFieldType t) { return t == TFieldType::ftDate || t == TFieldType::ftDateTime || t == TFieldType::ftTime; }

bool isNumericType(TFieldType t) { return t == TFieldType::ftInteger || t == TFieldType::ftFloat || t == TFieldType::ftBCD; }

bool variantIsDate(const QVariant& v)
{
    const int id = v.typeId();
    return id == QMetaType::QDate || id == QMetaType::QDateTime || id == QMetaType::QTime;
}

// Looks at the value's own type, so a string of digits is not a number here. formatValue accepts
// either this or a numeric field type.
bool variantIsNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool variantIsInteger(const QVariant& v) { return variantIsNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float; }

// Gives a count of days in which a time of day is the fraction: 06:00 is 21600000 ms / 86400000 =
// 0.25. Values of other types are taken to be such a number already.
sys::TDateTime toTDateTime(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return sys::toDateTime(v.toDate());
    case QMetaType::QDateTime:
        return sys::toDateTime(v.toDateTime());
    case QMetaType::QTime:
        return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    default:
        return v.toDouble();
    }
}

// The state of one element during a run. The component and design are borrowed from the report;
// font indexes both the document's fonts and metrics_. For Calc elements, run() adds to sum and
// count, and openGroups() sets them back to zero.
struct ElementRt {
    TppComponent* c = nullptr;
    const TElementDesign* d = nullptr;
    int font = 0;
    int slot = -1; // row slot of the field
    // With -1 no group resets the total, so it runs through the whole report.
    int resetGroup = -1;
    double sum = 0;
    qint64 count = 0;
};

struct BandRt {
    TppBand* band = nullptr;
    std::vector<ElementRt*> elements;
};

// One grouping level; groups_ holds them from the outermost to the innermost. header and footer
// stay null where the report has no such band, which produce() accepts.
struct GroupRt {
    const TGroupDesign* d = nullptr;
    int slot = -1;
    BandRt* header = nullptr;
    BandRt* footer = nullptr;
    QString outlineFormat; // the display format of the group's value where the report prints it
};

// A generated band, positioned relative to its own top and the printable area's left edge.
struct Inst {
    // Text items refer to a range of `text` and image items to an index in `images`, so the items
    // mean nothing without the Inst they came from. copyItem() redirects both when an item moves
    // to a page.
    std::vector<TppPageItem> items;
    QString text;
    std::vector<QImage> images;
    std::vector<const ElementRt*> deferred; // page numbers, written when the band is placed
    double height = 0;

    void clear()
    {
        items.clear();
        text.clear();
        images.clear();
        deferred.clear();
        height = 0;
    }
};

// One step of held-back output; flush() replays the steps in order. Only Band entries carry an
// inst. groupHeight is set on the GroupStart entry, and only when its group closes.
struct Entry {
    enum Kind { Band, GroupStart, GroupEnd, OutlineMark } kind = Band;
    std::unique_ptr<Inst> inst;
    double groupHeight = 0;
    TppOutlineNode node; // OutlineMark: a group value, given its page when the next band is placed
};

// Rows go from readRow() through produce() and generate() into an Inst, then by place() onto
// page_, or first into buffer_ and by flush() to place() when a group is kept together.
// finishPage() hands each page to the sink. An engine serves one run: prepare() appends to the
// member lists without clearing them.
class LayoutEngine {
public:
    LayoutEngine(TppReport& report, TppReport::Private& rp, TppDocument& doc, TppPageSink& sink)
        : report_(report), rp_(rp), doc_(doc), sink_(sink), fs_(rp.runSettings)
    {
    }

    // The whole report, in steps: it pauses every few rows and every few bands of a group kept together.
    Steps run();

private:
    void prepare();
    int fontIndex(const TFontSpec& font);
    int slotFor(const QString& field);
    void readRow(std::vector<QVariant>& row);

    bool generate(BandRt* band, const std::vector<QVariant>& row, Inst& out, bool pageBand);
    void emitElement(const ElementRt& e, const std::vector<QVariant>& row, Inst& out, double& height, bool pageBand);
    void emitText(const ElementRt& e, const QString& text, Inst& out, double& height);
    void emitMemo(const ElementRt& e, const QString& text, Inst& out, double& height);
    QString formatValue(const QVariant& v, TFieldType type, const QString& format) const;
    QString calcText(const ElementRt& e) const;
    QString systemText(const ElementRt& e) const;

    void produce(BandRt* band, const std::vector<QVariant>& row);
    std::unique_ptr<Inst> takeInst();
    void recycle(std::unique_ptr<Inst> inst);
    void openGroups(int from);
    Steps closeGroups(int from);
    Steps flush();
    void markGroup(size_t g);
    void attachOutline();

    void ensurePage();
    void startPage();
    void finishPage();
    void newPage();
    void place(Inst& inst);
    void placeSplit(Inst& inst);
    void copyItem(const Inst& inst, const TppPageItem& item, double top);
    void copyAll(const Inst& inst, double top);
    double itemTop(const TppPageItem& it) const;
    double itemBottom(const TppPageItem& it) const;
    bool stopped();

    TppReport& report_;
    TppReport::Private& rp_;
    TppDocument& doc_;
    TppPageSink& sink_;
    const sys::TFormatSettings fs_;

    std::vector<std::unique_ptr<Metrics>> metrics_;
    std::vector<std::unique_ptr<ElementRt>> elements_;
    std::vector<std::unique_ptr<BandRt>> bands_;
    std::vector<GroupRt> groups_;
    std::vector<ElementRt*> calcs_;
    BandRt* pageHeader_ = nullptr;
    BandRt* pageFooter_ = nullptr;
    BandRt* detail_ = nullptr;
    BandRt* summary_ = nullptr;

    TDataset* ds_ = nullptr;
    std::vector<int> slotField_; // dataset field index of each row slot
    std::vector<TFieldType> slotType_;
    // While a row is handled, cur_ holds it and prev_ the row before. After the swap at the end of
    // the row prev_ holds the row just handled, which is what group footers and the summary print
    // from.
    std::vector<QVariant> cur_, prev_;

    // pages
    TppPage page_;
    bool pageOpen_ = false;
    int pageNo_ = 0;
    // Measured from the top of the printable area; copyItem() adds the margins. Bands fill the
    // page from bodyTop_ to bodyBottom_, and y_ is where the next one goes.
    double y_ = 0, bodyTop_ = 0, bodyBottom_ = 0;
    double footerHeight_ = 0;
    // Set when the sink refuses a page or the report asks to stop, and not cleared again.
    // newPage() opens no page once it is set, so code that calls it has to look here before
    // copying items.
    bool cancelled_ = false;

    // held-back bands of open keep-together groups
    int keepDepth_ = 0;
    std::vector<Entry> buffer_;
    // Positions in buffer_ of the start markers of the open groups, innermost last. They are
    // indexes because buffer_ grows meanwhile, which would leave pointers dangling.
    std::vector<size_t> openStarts_;
    std::vector<std::unique_ptr<Inst>> pool_;
    Inst scratch_; // a band placed at once (no keep-together group open)
    Inst pageScratch_; // page header and footer, generated while another band is being placed
    Inst deferredScratch_;
    unsigned rows_ = 0;
    // Group values whose first band is still to be placed: they start on the page that band lands on.
    std::vector<TppOutlineNode> pendingOutline_;
};

// doc_.fonts and metrics_ grow together here, which is why one index serves for both. Adding a
// font to the document in another place would shift the two apart.
int LayoutEngine::fontIndex(const TFontSpec& font)
{
    for (size_t i = 0; i < doc_.fonts.size(); ++i)
        if (doc_.fonts[i] == font)
            return int(i);
    doc_.fonts.push_back(font);
    metrics_.push_back(std::make_unique<Metrics>(font));
    return int(doc_.fonts.size() - 1);
}

// Gives each dataset field in use one slot, so a field shown by several elements is read once per
// row: fields 7, 2 and 7 get slots 0, 1 and 0. An unknown field throws during prepare(), before
// the sink has been told of the document.
int LayoutEngine::slotFor(const QString& field)
{
    if (!ds_)
        throw sys::Exception(QStringLiteral("Report %1: field \"%2\" is used but the report has no data pipeline").arg(rp_.design.name, field));
    const int idx = ds_->FieldIndex(field);
    if (idx < 0)
        throw sys::Exception(QStringLiteral("Report %1: field \"%2\" not found in the data pipeline").arg(rp_.design.name, field));
    for (size_t s = 0; s < slotField_.size(); ++s)
        if (slotField_[s] == idx)
            return int(s);
    slotField_.push_back(idx);
    slotType_.push_back(ds_->FieldType(idx));
    return int(slotField_.size() - 1);
}

// Resets the document and turns the design's names into pointers and indexes, so that no names are
// looked up per row. Groups are resolved before bands, since group bands and resetting totals
// refer to them by name.
void LayoutEngine::prepare()
{
    const TReportDesign& design = rp_.design;
    doc_.page = design.page;
    doc_.title = design.documentName;
    doc_.fonts = {};
    doc_.pages.clear();
    doc_.outline.clear();
    doc_.complete = false;
    // Null for a report without a pipeline: run() then skips the rows, and a design that names a
    // field fails in slotFor().
    ds_ = rp_.pipeline ? rp_.pipeline->DataSet() : nullptr;

    for (const TGroupDesign& g : design.groups) {
        GroupRt gr;
        gr.d = &g;
        gr.slot = slotFor(g.field);
        groups_.push_back(gr);
    }
    auto groupIndex = [&](const QString& name) {
        for (size_t i = 0; i < groups_.size(); ++i)
            if (groups_[i].d->name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    };

    for (TppBand* band : rp_.bands) {
        auto b = std::make_unique<BandRt>();
        b->band = band;
        for (TppComponent* c : band->Components()) {
            auto e = std::make_unique<ElementRt>();
            e->c = c;
            e->d = &c->Design();
            e->font = fontIndex(e->d->font);
            switch (e->d->kind) {
            case TElementKind::DBText:
            case TElementKind::DBMemo:
                e->slot = slotFor(e->d->field);
                break;
            case TElementKind::Calc:
                if (!e->d->field.isEmpty())
                    e->slot = slotFor(e->d->field);
                e->resetGroup = e->d->resetGroup.isEmpty() ? -1 : groupIndex(e->d->resetGroup);
                calcs_.push_back(e.get());
                break;
            default:
                break;
            }
            // The plain pointer is taken before ownership moves to elements_. The element itself
            // stays where it is on the heap, so the pointers in the bands and in calcs_ survive
            // the growth of elements_.
            b->elements.push_back(e.get());
            elements_.push_back(std::move(e));
        }
        const TBandDesign& bd = band->Design();
        switch (bd.kind) {
        case TBandKind::PageHeader:
            pageHeader_ = b.get();
            break;
        case TBandKind::PageFooter:
            pageFooter_ = b.get();
            break;
        case TBandKind::Detail:
            detail_ = b.get();
            break;
        case TBandKind::Summary:
            summary_ = b.get();
            break;
        case TBandKind::GroupHeader:
        case TBandKind::GroupFooter: {
            const int g = groupIndex(bd.group);
            if (g < 0)
                throw sys::Exception(QStringLiteral("Report %1: band %2 names no group of the report").arg(design.name, bd.name));
            (bd.kind == TBandKind::GroupHeader ? groups_[size_t(g)].header : groups_[size_t(g)].footer) = b.get();
            break;
        }
        }
        bands_.push_back(std::move(b));
    }
    // A group's outline node reads as its value prints: in the format of the first data text that
    // shows the group's field (its header first, then the detail).
    for (GroupRt& g : groups_) {
        for (const BandRt* b : {g.header, detail_}) {
            if (!b || !g.outlineFormat.isNull())
                continue;
            for (const ElementRt* e : b->elements)
                if (e->d->kind == TElementKind::DBText && e->slot == g.slot) {
                    g.outlineFormat = e->d->format.isNull() ? QStringLiteral("") : e->d->format;
                    break;
                }
        }
    }
    footerHeight_ = pageFooter_ ? pageFooter_->band->Design().height : 0;
    // Checked with the design heights, and an exact fill fails too: 30 and 247 on a printable
    // height of 277 throw. A header that grows while printing is dealt with in startPage().
    if (footerHeight_ + (pageHeader_ ? pageHeader_->band->Design().height : 0) >= design.page.printableHeight())
        throw sys::Exception(QStringLiteral("Report %1: the page header and footer leave no room on the page").arg(design.name));
    // The rows get their size only now, when slotFor() has seen the groups and elements. readRow()
    // writes by index and does not grow them.
    cur_.assign(slotField_.size(), QVariant());
    prev_ = cur_;
}

void LayoutEngine::readRow(std::vector<QVariant>& row)
{
    for (size_t s = 0; s < slotField_.size(); ++s)
        row[s] = ds_->FieldValue(slotField_[s]);
}

// A null prints as nothing, whatever the format. Dates are tried first, then booleans, then
// numbers, and for dates and numbers either the field's type or the value's own type is enough.
// The format is applied to dates and numbers; booleans and other texts ignore it.
QString LayoutEngine::formatValue(const QVariant& v, TFieldType type, const QString& format) const
{
    if (isNull(v))
        return QString();
    if (isDateType(type) || variantIsDate(v)) {
        const sys::TDateTime t = toTDateTime(v);
        if (!format.isEmpty())
            return sys::FormatDateTime(format, t, fs_);
        if (type == TFieldType::ftTime || v.typeId() == QMetaType::QTime)
            return sys::FormatDateTime(QStringLiteral("hh:nn:ss"), t, fs_);
        if (type == TFieldType::ftDateTime || v.typeId() == QMetaType::QDateTime)
            return sys::FormatDateTime(QStringLiteral("c"), t, fs_);
        return sys::DateToStr(t, fs_);
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (isNumericType(type) || variantIsNumber(v)) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // A value of a numeric field that cannot be read as a number falls through to its plain
        // text instead of printing as 0.
        if (ok) {
            if (!format.isEmpty())
                return sys::FormatFloat(format, d, fs_);
            if (type == TFieldType::ftInteger || variantIsInteger(v))
                return QString::number(v.toLongLong());
            return sys::FloatToStr(d, fs_);
        }
    }
    return v.toString();
}

// Prints the total as it stands at this moment. run() adds a row before producing its detail band,
// so a detail shows a running total and a group footer the total of its group.
QString LayoutEngine::calcText(const ElementRt& e) const
{
    if (e.d->function == TCalcFunction::Count)
        return e.d->format.isEmpty() ? QString::number(e.count) : sys::FormatFloat(e.d->format, double(e.count), fs_);
    return e.d->format.isEmpty() ? sys::FloatToStr(e.sum, fs_) : sys::FormatFloat(e.d->format, e.sum, fs_);
}

// PageNo is read from pageNo_ at the time of the call, so the page the text lands on must already
// be open. Dates and times come from the report's printDateTime and not from the clock, however
// long the run takes.
QString LayoutEngine::systemText(const ElementRt& e) const
{
    const QString& f = e.d->format;
    switch (e.d->variable) {
    case TSystemVariable::PageNo:
        return f.isEmpty() ? QString::number(pageNo_) : sys::FormatFloat(f, pageNo_, fs_);
    case TSystemVariable::PrintDateTime:
        return sys::FormatDateTime(f.isEmpty() ? QStringLiteral("c") : f, rp_.printDateTime, fs_);
    case TSystemVariable::Date:
        return f.isEmpty() ? sys::DateToStr(rp_.printDateTime, fs_) : sys::FormatDateTime(f, rp_.printDateTime, fs_);
    case TSystemVariable::Time:
        return sys::FormatDateTime(f.isEmpty() ? QStringLiteral("hh:nn:ss") : f, rp_.printDateTime, fs_);
    }
    return QString();
}

void LayoutEngine::emitText(const ElementRt& e, const QString& text, Inst& out, double& height)
{
    const TElementDesign& d = *e.d;
    Metrics& m = *metrics_[size_t(e.font)];
    const double boxH = d.h > 0 ? d.h : m.height;
    double width = m.width(text);
    double boxX = d.x, boxW = d.w;
    qsizetype shown = text.size();
    // An auto-sized box takes the width of its text and holds the edge its alignment names: at x
    // 10, width 40, right-aligned, a text 25 wide gets x = 10 + 40 - 25 = 25. A box without a
    // width starts at d.x whatever the alignment.
    if (d.autoSize || boxW <= 0) {
        if (boxW > 0 && d.align == TTextAlign::Right)
            boxX = d.x + d.w - width;
        else if (boxW > 0 && d.align == TTextAlign::Center)
            boxX = d.x + (d.w - width) / 2;
        boxW = width;
    } else if (width > boxW + kEps && d.kind != TElementKind::Label) {
        // Data is cut to its box, as a clipped box would show it (the start of the text, from the left),
        // so that a long value does not run into the next column. A caption is the designer's own text
        // and is never cut: it overflows its box on the side its alignment leaves open.
        qsizetype lo = 0, hi = text.size();
        // A binary search for the longest start of the text that fits. mid is rounded up so that
        // `lo = mid` always moves on: with lo 3 and hi 4, rounding down would give 3 again and
        // never end.
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (m.width(text.left(mid)) <= boxW + kEps)
                lo = mid;
            else
                hi = mid - 1;
        }
        shown = lo;
        width = m.width(text.left(lo));
    }
    // The fill goes into the list ahead of the text. It is added even when the text is empty or
    // nothing of it fits.
    if (d.background.isValid()) {
        TppPageItem f;
        f.kind = TppPageItem::Fill;
        f.x = float(boxX);
        f.y = float(d.y);
        f.w = float(boxW);
        f.h = float(boxH);
        f.color = d.background.rgba();
        out.items.push_back(f);
    }
    if (shown > 0) {
        TppPageItem t;
        t.kind = TppPageItem::Text;
        t.font = quint16(e.font);
        const bool cut = shown < text.size();
        // A cut text starts at the left edge whatever its alignment. Otherwise the alignment
        // places it: in a box at 10, 40 wide, a centred text 25 wide starts at 10 + 15 / 2 = 17.5.
        t.x = float(cut || d.align == TTextAlign::Left ? boxX : d.align == TTextAlign::Right ? boxX + boxW - width : boxX + (boxW - width) / 2);
        // The y of a text item is its baseline, not its top; itemTop() and itemBottom() take the
        // ascent off again.
        t.y = float(d.y + m.ascent);
        t.w = float(width);
        t.h = float(m.height);
        t.color = d.font.color.rgba();
        t.start = quint32(out.text.size());
        t.length = quint32(shown);
        out.text.append(QStringView(text).left(shown));
        out.items.push_back(t);
    }
}

// Wraps by adding words to a line until the next one would pass the edge, then emits each line as
// a text item of its own. Separate items are what lets placeSplit() break a long memo between
// lines.
void LayoutEngine::emitMemo(const ElementRt& e, const QString& text, Inst& out, double& height)
{
    const TElementDesign& d = *e.d;
    Metrics& m = *metrics_[size_t(e.font)];
    // A memo without a width gets a limit far beyond normal text, so in practice only its
    // paragraph breaks divide it.
    const double maxW = d.w > 0 ? d.w : 1e9;

    // Word-wrapped lines; every paragraph break is kept, empty lines included.
    QStringList lines;
    QString normalized = text;
    // The pair is replaced before the single carriage return. The other way round, each pair would
    // become two breaks and leave an empty line after every line.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& para : normalized.split(QLatin1Char('\n'))) {
        if (para.isEmpty()) {
            lines << QString();
            continue;
        }
        QString line;
        // Several spaces in a row give empty words: inside a line they put the spaces back, at the
        // start of a line they vanish.
        const QStringList words = para.split(QLatin1Char(' '));
        for (int wi = 0; wi < words.size(); ++wi) {
            QString word = words[wi];
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (m.width(candidate) <= maxW + kEps) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) {
                lines << line;
                line.clear();
            }
            // A word wider than the box is broken where it reaches the edge.
            while (m.width(word) > maxW + kEps && word.size() > 1) {
                // A line takes at least one character even if that alone is too wide, so the loop
                // moves on. With a width of 10 and characters 3 wide, "abcdefgh" gives "abc" and
                // "def", and "gh" is left over to begin the next line.
                qsizetype n = 1;
                while (n < word.size() && m.width(word.left(n + 1)) <= maxW + kEps)
                    ++n;
                lines << word.left(n);
                word = word.mid(n);
            }
            line = word;
        }
        lines << line;
    }

    int maxLines = int(lines.size());
    // A memo of fixed height shows the lines that fit whole, but never fewer than one: a height of
    // 10 with a line spacing of 4 gives floor(2.5) = 2 lines.
    if (!d.stretch && d.h > 0)
        maxLines = std::max(1, int(std::floor((d.h + kEps) / m.lineSpacing)));
    const int n = std::min(maxLines, int(lines.size()));
    const double textH = n * m.lineSpacing;
    // A stretching box never gets smaller than its design: 6 lines of 4 make 24 in a box designed
    // 15 high, while 2 lines leave it at 15.
    const double boxH = d.stretch ? std::max(d.h, textH) : (d.h > 0 ? d.h : textH);
    if (d.background.isValid()) {
        TppPageItem f;
        f.kind = TppPageItem::Fill;
        f.x = float(d.x);
        f.y = float(d.y);
        f.w = float(d.w);
        f.h = float(boxH);
        f.color = d.background.rgba();
        out.items.push_back(f);
    }
    for (int i = 0; i < n; ++i) {
        const QString& l = lines[i];
        // An empty line adds no item, but its space remains because the lines after it are placed
        // by their index.
        if (l.isEmpty())
            continue;
        const double width = m.width(l);
        TppPageItem t;
        t.kind = TppPageItem::Text;
        t.font = quint16(e.font);
        t.x = float(d.align == TTextAlign::Left ? d.x : d.align == TTextAlign::Right ? d.x + d.w - width : d.x + (d.w - width) / 2);
        t.y = float(d.y + i * m.lineSpacing + m.ascent);
        t.w = float(width);
        t.h = float(m.height);
        t.color = d.font.color.rgba();
        t.start = quint32(out.text.size());
        t.length = quint32(l.size());
        out.text.append(l);
        out.items.push_back(t);
    }
    // Only a stretching memo pushes the band's bottom down: at y 5 with a box 24 high it takes a
    // band of 20 to 29.
    if (d.stretch)
        height = std::max(height, d.y + boxH);
}

void LayoutEngine::emitElement(const ElementRt& e, const std::vector<QVariant>& row, Inst& out, double& height, bool pageBand)
{
    const TElementDesign& d = *e.d;
    switch (d.kind) {
    case TElementKind::Label:
        emitText(e, e.c->Caption(), out, height);
        break;
    case TElementKind::DBText:
        emitText(e, formatValue(row[size_t(e.slot)], slotType_[size_t(e.slot)], d.format), out, height);
        break;
    case TElementKind::Memo:
        emitMemo(e, e.c->Caption(), out, height);
        break;
    case TElementKind::DBMemo:
        emitMemo(e, formatValue(row[size_t(e.slot)], slotType_[size_t(e.slot)], d.format), out, height);
        break;
    case TElementKind::Calc:
        emitText(e, calcText(e), out, height);
        break;
    // Page headers and footers are generated while their page is open, so their number can be
    // written straight away. Other bands may still be held back or moved to the next page.
    case TElementKind::SystemVariable:
        if (d.variable == TSystemVariable::PageNo && !pageBand)
            out.deferred.push_back(&e); // the page is known only when the band is placed
        else
            emitText(e, systemText(e), out, height);
        break;
    case TElementKind::Image: {
        const QImage pic = e.c->Picture();
        // Leaves out a picture that is missing or has no box to fill.
        if (pic.isNull() || d.w <= 0 || d.h <= 0)
            break;
        double w = d.w, h = d.h;
        if (d.keepAspect) {
            // The smaller ratio fits the picture both ways: 200 x 100 pixels in a 40 x 30 box give
            // min(0.2, 0.3) = 0.2, so 40 x 20, placed at the box's top left corner.
            const double k = std::min(d.w / pic.width(), d.h / pic.height());
            w = pic.width() * k;
            h = pic.height() * k;
        }
        TppPageItem it;
        it.kind = TppPageItem::Image;
        it.x = float(d.x);
        it.y = float(d.y);
        it.w = float(w);
        it.h = float(h);
        it.start = quint32(out.images.size());
        out.images.push_back(pic);
        out.items.push_back(it);
        break;
    }
    case TElementKind::Line: {
        TppPageItem it;
        it.kind = TppPageItem::Line;
        it.color = d.lineColor.rgba();
        it.weight = float(d.weight);
        switch (d.linePosition) {
        case TLinePosition::Top:
            it.x = float(d.x);
            it.y = float(d.y);
            it.w = float(d.w);
            break;
        case TLinePosition::Bottom:
            it.x = float(d.x);
            it.y = float(d.y + d.h);
            it.w = float(d.w);
            break;
        case TLinePosition::Left:
            it.x = float(d.x);
            it.y = float(d.y);
            it.h = float(d.h);
            break;
        case TLinePosition::Right:
            it.x = float(d.x + d.w);
            it.y = float(d.y);
            it.h = float(d.h);
            break;
        }
        out.items.push_back(it);
        break;
    }
    }
}

// Fills `out` with the band as it prints for this row, and returns false when there is nothing to
// place. The handler runs before visibility is read, so it can still hide the band or its
// elements, or change captions. For held-back bands this happens well before their page is known.
bool LayoutEngine::generate(BandRt* band, const std::vector<QVariant>& row, Inst& out, bool pageBand)
{
    out.clear();
    if (!band)
        return false;
    if (const auto& handler = band->band->BeforePrint())
        handler(band->band);
    if (!band->band->Visible())
        return false;
    // The design height is the least a visible band takes, even with no elements; stretching memos
    // may raise it.
    double height = band->band->Design().height;
    for (const ElementRt* e : band->elements)
        if (e->c->Visible())
            emitElement(*e, row, out, height, pageBand);
    out.height = height;
    return true;
}

// A pooled Inst may come with any earlier capacity; generate() clears it before filling it.
std::unique_ptr<Inst> LayoutEngine::takeInst()
{
    if (pool_.empty())
        return std::make_unique<Inst>();
    auto p = std::move(pool_.back());
    pool_.pop_back();
    return p;
}

void LayoutEngine::recycle(std::unique_ptr<Inst> inst)
{
    // The pool keeps at most 256; the rest are freed when they go out of scope here.
    if (inst && pool_.size() < 256)
        pool_.push_back(std::move(inst));
}

// With no group held back, one scratch Inst serves band after band, because place() copies what it
// needs onto the page. A held-back band needs an Inst of its own that lasts until flush().
void LayoutEngine::produce(BandRt* band, const std::vector<QVariant>& row)
{
    if (!band)
        return;
    if (keepDepth_ == 0) {
        if (generate(band, row, scratch_, false))
            place(scratch_);
        return;
    }
    auto inst = takeInst();
    if (generate(band, row, *inst, false)) {
        Entry e;
        e.kind = Entry::Band;
        e.inst = std::move(inst);
        buffer_.push_back(std::move(e));
    } else {
        recycle(std::move(inst));
    }
}

// Starts the group at `from` and the groups inside it, outermost first. Totals are reset before
// the header prints, and after closeGroups() has printed the footers that needed the old values.
void LayoutEngine::openGroups(int from)
{
    for (size_t g = size_t(from); g < groups_.size(); ++g) {
        for (ElementRt* c : calcs_)
            if (c->resetGroup == int(g)) {
                c->sum = 0;
                c->count = 0;
            }
        if (groups_[g].d->keepTogether) {
            // The size before the push is the position the start marker is about to take.
            openStarts_.push_back(buffer_.size());
            Entry e;
            e.kind = Entry::GroupStart;
            buffer_.push_back(std::move(e));
            ++keepDepth_;
        }
        // The outline mark goes ahead of the header, so that it waits for the header and gets that
        // band's page. After it, the mark would name the page of the following band.
        markGroup(g);
        produce(groups_[g].header, cur_);
    }
}

// Ends groups from the innermost out to `from`: when the second of three groups changes, the third
// closes first, then the second. Footers read prev_ because cur_ already belongs to the next
// group.
STEPS_NO_COVERAGE Steps LayoutEngine::closeGroups(int from)
{
    for (int g = int(groups_.size()) - 1; g >= from; --g) {
        produce(groups_[size_t(g)].footer, prev_);
        if (groups_[size_t(g)].d->keepTogether) {
            const size_t start = openStarts_.back();
            openStarts_.pop_back();
            double h = 0;
            // Bands of nested groups count as well, since they lie after the start marker: a
            // header of 10, three details of 6 and a footer of 8 give 36.
            for (size_t i = start + 1; i < buffer_.size(); ++i)
                if (buffer_[i].kind == Entry::Band)
                    h += buffer_[i].inst->height;
            buffer_[start].groupHeight = h;
            Entry e;
            e.kind = Entry::GroupEnd;
            buffer_.push_back(std::move(e));
            // A group nested in another kept-together group stays in the buffer when it closes,
            // because the height of the outer one is not known yet. Only closing the outermost
            // places the bands.
            if (--keepDepth_ == 0)
                co_yield flush();
        }
    }
}

void LayoutEngine::markGroup(size_t g)
{
    TppOutlineNode node;
    node.kind = TppOutlineNode::Group;
    // The outermost group has level 1, and deeper ones are capped at 255, the most the field can
    // hold.
    node.level = quint8(std::min<size_t>(g + 1, 255));
    const QVariant& v = cur_[size_t(groups_[g].slot)];
    node.text = formatValue(v, slotType_[size_t(groups_[g].slot)], groups_[g].outlineFormat);
    // With nothing held back, the node can wait for the next band. Inside a kept-together group it
    // must keep its place in buffer_, as bands generated before it have still to be placed.
    if (keepDepth_ == 0) {
        pendingOutline_.push_back(std::move(node));
        return;
    }
    Entry e;
    e.kind = Entry::OutlineMark;
    e.node = std::move(node);
    buffer_.push_back(std::move(e));
}

// Call this once the band's page is certain, after any page change; earlier, the nodes would name
// the page before. startPage() has already added the page's own node, so the groups come after it.
void LayoutEngine::attachOutline()
{
    for (TppOutlineNode& n : pendingOutline_) {
        n.page = pageNo_;
        doc_.outline.push_back(std::move(n));
    }
    pendingOutline_.clear();
}

STEPS_NO_COVERAGE Steps LayoutEngine::flush()
{
    // A group kept together can hold a hundred pages (a slaughter day of a long statement): placing them
    // pauses too.
    unsigned placed = 0;
    for (Entry& e : buffer_) {
        // Pauses at entries 16, 32 and so on. The loop holds a reference into buffer_ across the
        // pause, so nothing may add to the buffer meanwhile.
        if ((++placed & 15) == 0)
            co_yield Pause {};
        if (stopped())
            break;
        if (e.kind == Entry::GroupStart) {
            // A page has to be open before its free space is read, as startPage() sets y_ and the
            // body's limits.
            ensurePage();
            // The group moves when it is too tall for what is left, fits an empty body, and
            // something is already on this page. With a body of 250 and 60 left, a group of 100
            // moves; one of 300 starts here and runs over. Nested groups are then judged by their
            // own markers in the same way.
            const double fresh = bodyBottom_ - bodyTop_;
            if (e.groupHeight > bodyBottom_ - y_ + kEps && e.groupHeight <= fresh + kEps && y_ > bodyTop_ + kEps)
                newPage();
        } else if (e.kind == Entry::Band) {
            place(*e.inst);
        } else if (e.kind == Entry::OutlineMark) {
            pendingOutline_.push_back(std::move(e.node));
        }
    }
    // This also runs after a stop, for bands that were not placed. Clearing drops their texts and
    // images now, so the pool does not hold on to them.
    for (Entry& e : buffer_)
        if (e.inst) {
            e.inst->clear();
            recycle(std::move(e.inst));
        }
    buffer_.clear();
}

void LayoutEngine::ensurePage()
{
    if (!pageOpen_)
        startPage();
}

// The page number is set before the header is generated, since the header's PageNo texts read it.
// The header's real height, grown by any stretching memo, then decides where the body begins.
void LayoutEngine::startPage()
{
    page_ = TppPage();
    page_.pageNo = ++pageNo_;
    rp_.pageNo = pageNo_;
    pageOpen_ = true;
    y_ = 0;
    TppOutlineNode node;
    node.page = pageNo_;
    node.text = QStringLiteral("Página %1").arg(pageNo_);
    doc_.outline.push_back(std::move(node));
    if (pageHeader_ && generate(pageHeader_, cur_, pageScratch_, true)) {
        copyAll(pageScratch_, 0);
        y_ = pageScratch_.height;
    }
    bodyTop_ = y_;
    bodyBottom_ = doc_.page.printableHeight() - footerHeight_;
    if (bodyBottom_ - bodyTop_ < kEps) // a stretched header that fills the page still leaves a sliver
        bodyBottom_ = bodyTop_ + std::min(1.0, doc_.page.printableHeight());
}

void LayoutEngine::finishPage()
{
    if (!pageOpen_)
        return;
    // The footer is generated when the page is left and has a fixed place, wherever the bands
    // ended: with a printable height of 277 and a design height of 12 its top is at 265.
    if (pageFooter_ && generate(pageFooter_, prev_, pageScratch_, true))
        copyAll(pageScratch_, doc_.page.printableHeight() - footerHeight_);
    pageOpen_ = false;
    // The page is finished: from here on it is an immutable value that the sink may keep or share.
    if (!sink_.addPage(doc_, std::make_shared<const TppPage>(std::move(page_))))
        cancelled_ = true;
    // The move left page_ in no particular state; this makes it an empty page again.
    page_ = TppPage();
}

// When the sink refuses the finished page, no new one is opened, so callers check cancelled_
// before they place anything.
void LayoutEngine::newPage()
{
    finishPage();
    if (!cancelled_)
        startPage();
}

double LayoutEngine::itemTop(const TppPageItem& it) const
{
    if (it.kind == TppPageItem::Text)
        return it.y - metrics_[it.font]->ascent;
    return std::min(it.y, it.y + it.h);
}

double LayoutEngine::itemBottom(const TppPageItem& it) const
{
    if (it.kind == TppPageItem::Text)
        return it.y - metrics_[it.font]->ascent + it.h;
    return std::max(it.y, it.y + it.h);
}

// Moves an item from band to paper coordinates: y 3 in a band at 50 under a top margin of 10
// becomes 63. Its text or image goes into the page's own store and `start` is set to the new
// position, so the page needs nothing from the Inst afterwards.
void LayoutEngine::copyItem(const Inst& inst, const TppPageItem& item, double top)
{
    TppPageItem it = item;
    it.x = float(it.x + doc_.page.marginLeft);
    it.y = float(it.y + doc_.page.marginTop + top);
    if (it.kind == TppPageItem::Text) {
        it.start = quint32(page_.text.size());
        page_.text.append(QStringView(inst.text).mid(item.start, item.length));
    } else if (it.kind == TppPageItem::Image) {
        it.start = quint32(page_.images.size());
        page_.images.push_back(inst.images[item.start]);
    }
    page_.items.push_back(it);
}

void LayoutEngine::copyAll(const Inst& inst, double top)
{
    page_.items.reserve(page_.items.size() + inst.items.size());
    for (const TppPageItem& it : inst.items)
        copyItem(inst, it, top);
    if (!inst.deferred.empty()) {
        // By now pageNo_ is the page the band is on. Each number is laid out as ordinary text in a
        // scratch Inst, so its alignment uses the width of the actual digits.
        for (const ElementRt* e : inst.deferred) {
            deferredScratch_.clear();
            double h = 0;
            emitText(*e, systemText(*e), deferredScratch_, h);
            for (const TppPageItem& it : deferredScratch_.items)
                copyItem(deferredScratch_, it, top);
        }
    }
}

// Puts the band at y_, on a new page when it does not fit, and splits it when even an empty body
// is too short. A page with nothing below its header is not left, which avoids pages without
// content.
void LayoutEngine::place(Inst& inst)
{
    ensurePage();
    if (inst.height > bodyBottom_ - y_ + kEps) {
        if (y_ > bodyTop_ + kEps)
            newPage();
        // The sink refused the page, so none is open to copy to.
        if (cancelled_)
            return;
        if (inst.height > bodyBottom_ - y_ + kEps) {
            // The nodes are attached before the split, so the group is listed on the page where
            // the band's first part stands.
            attachOutline();
            placeSplit(inst);
            return;
        }
    }
    attachOutline();
    copyAll(inst, y_);
    y_ += inst.height;
}

void LayoutEngine::placeSplit(Inst& inst)
{
    // A band taller than a whole page (a very long memo): its items go on as many pages as they need,
    // each item whole, cut between lines.
    std::vector<const TppPageItem*> rest, next;
    for (const TppPageItem& it : inst.items)
        rest.push_back(&it);
    double offset = 0; // band position that falls at y_ on the current page
    bool deferredDone = false;
    while (!cancelled_) {
        // The band position at the bottom of this page's body. With 250 free, the first cut is at
        // 250; if the first line left over begins at 248, that becomes the offset, and the next
        // cut is 248 + 250 = 498.
        const double cut = offset + (bodyBottom_ - y_);
        next.clear();
        bool placedAny = false;
        for (const TppPageItem* it : rest) {
            if (itemBottom(*it) <= cut + kEps) {
                // Subtracting the offset turns a band position into a page position: with an
                // offset of 248, a line at 300 lands 52 below y_.
                copyItem(inst, *it, y_ - offset);
                placedAny = true;
            } else {
                next.push_back(it);
            }
        }
        if (!placedAny && !next.empty()) { // one item taller than a page: it goes on as it is
            // Without this step an item that fits no page would be carried from page to page and
            // the loop would not end.
            copyItem(inst, *next.front(), y_ - offset);
            next.erase(next.begin());
        }
        if (!deferredDone) {
            // The page numbers belong to the first page of the band. An Inst that holds nothing
            // else goes through copyAll(), so the ordinary items are not copied twice.
            Inst onlyDeferred;
            onlyDeferred.deferred = inst.deferred;
            copyAll(onlyDeferred, y_ - offset);
            deferredDone = true;
        }
        if (next.empty()) {
            // The rest of the band's height still counts below its last item, but no further than
            // the end of the body.
            y_ = std::min(bodyBottom_, y_ + (inst.height - offset));
            return;
        }
        newPage();
        // Items are listed by element and not by position, so the topmost one left has to be
        // searched for.
        offset = itemTop(*next.front());
        for (const TppPageItem* it : next)
            offset = std::min(offset, itemTop(*it));
        rest.swap(next);
    }
}

// Once seen, a request to stop is kept in cancelled_, which a refusal by the sink sets as well, so
// callers have one answer for both.
bool LayoutEngine::stopped()
{
    // A stop asked from a handler, or while the steps paused.
    if (rp_.cancel)
        cancelled_ = true;
    return cancelled_;
}

STEPS_NO_COVERAGE Steps LayoutEngine::run()
{
    prepare();
    // The sink hears of the document after prepare(), when page and fonts are filled in. end()
    // follows after a stop too, with `complete` left false.
    sink_.begin(doc_);
    if (rp_.beforePrint)
        rp_.beforePrint(&report_);

    if (ds_) {
        ds_->First();
        // Still true after the loop when there were no rows: then no group was opened and none is
        // closed.
        bool first = true;
        while (!ds_->Eof() && !stopped()) {
            readRow(cur_);
            if (first) {
                openGroups(0);
                first = false;
            } else {
                // Looks for the outermost group whose value changed. The groups inside it restart
                // as well, even with an unchanged value: if customer A ends in May and B begins in
                // May, the month group still starts anew.
                int level = -1;
                for (size_t g = 0; g < groups_.size(); ++g)
                    if (!sameValue(cur_[size_t(groups_[g].slot)], prev_[size_t(groups_[g].slot)])) {
                        level = int(g);
                        break;
                    }
                if (level >= 0) {
                    // Closing comes first, since the footers need the old totals, which
                    // openGroups() resets.
                    co_yield closeGroups(level);
                    openGroups(level);
                }
            }
            // This comes after openGroups(), whose reset would wipe the row out again, and before
            // the detail, so that totals printed there include it.
            for (ElementRt* c : calcs_) {
                if (c->slot >= 0 && isNull(cur_[size_t(c->slot)]))
                    continue; // nulls count as nothing
                // A Calc without a field counts every row, one with a field the rows where it is
                // not null. A value that cannot be read as a number is counted but adds nothing to
                // the sum.
                ++c->count;
                if (c->slot >= 0) {
                    bool ok = false;
                    const double d = cur_[size_t(c->slot)].toDouble(&ok);
                    if (ok)
                        c->sum += d;
                }
            }
            produce(detail_, cur_);
            // Swapping avoids copying the row. What cur_ gets is stale, and readRow() overwrites
            // it at the next row.
            prev_.swap(cur_);
            ds_->Next();
            // Pauses after rows 32, 64 and so on, when the row is fully handled and the dataset
            // has moved on.
            if ((++rows_ & 31) == 0)
                co_yield Pause {};
        }
        // After a stop the open groups are not closed, so their footers and held-back bands are
        // not printed.
        if (!first && !stopped())
            co_yield closeGroups(0);
    }
    if (!stopped()) {
        if (summary_)
            produce(summary_, prev_);
        // Even a report that printed nothing gets one page.
        ensurePage();
        attachOutline(); // groups that printed nothing start where the report ends
        finishPage();
    }
    doc_.complete = !cancelled_;
    sink_.end(doc_);
}

} // namespace

// The engine lives in this coroutine's frame and so survives the pauses. The report, document and
// sink are held by reference and must outlive the Steps returned here.
STEPS_NO_COVERAGE Steps layout(TppReport& report, TppReport::Private& rp, TppDocument& doc, TppPageSink& sink)
{
    LayoutEngine engine(report, rp, doc, sink);
    co_yield engine.run();
}

} // namespace report::detail
