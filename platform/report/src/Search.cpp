#include "report/Search.h"

#include "ReferenceDevice.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace report {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xa0 || QChar::isSpace(c); }

// The folded form of one character (empty for a lone accent). Non-ASCII characters are folded once and
// remembered: a report's pages repeat the same few accented letters.
QStringView foldChar(char16_t c, QString& buffer)
{
    static thread_local QHash<char16_t, QString> cache;
    auto it = cache.constFind(c);
    if (it != cache.constEnd())
        return *it;
    QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_KD);
    QString out;
    for (QChar d : decomposed) {
        const auto cat = d.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        out += d;
    }
    out = out.toCaseFolded();
    // Full case folding, as a reader expects: the sharp s reads as "ss" (the simple folding keeps it).
    out.replace(QChar(0xdf), QLatin1String("ss"));
    buffer = out;
    return *cache.insert(c, out);
}

// Appends the folded form of `s` to `out`, keeping blanks collapsed; `onChar(offset)` runs for every
// character appended, with the offset in `s` it comes from (-1 for a blank that joins).
template <typename OnChar>
void appendFolded(QString& out, QStringView s, OnChar onChar)
{
    QString buffer;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                if (!out.isEmpty() && out.back() != u' ') {
                    out += u' ';
                    onChar(int(i));
                }
                continue;
            }
            out += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            onChar(int(i));
            continue;
        }
        if (isBlank(c)) {
            if (!out.isEmpty() && out.back() != u' ') {
                out += u' ';
                onChar(int(i));
            }
            continue;
        }
        for (QChar f : foldChar(c, buffer)) {
            if (f == u' ') {
                if (out.isEmpty() || out.back() == u' ')
                    continue;
            }
            out += f;
            onChar(int(i));
        }
    }
}

// The order a person reads a page's texts in: lines by baseline, each left to right. Texts whose
// baselines differ by less than half a line are one line (captions and values of different sizes).
std::vector<int> readingOrder(const TppPage& page, std::vector<bool>& newLine)
{
    std::vector<int> order;
    for (size_t i = 0; i < page.items.size(); ++i)
        if (page.items[i].kind == TppPageItem::Text && page.items[i].length > 0)
            order.push_back(int(i));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return page.items[size_t(a)].y < page.items[size_t(b)].y; });
    newLine.assign(order.size(), false);
    size_t lineStart = 0;
    for (size_t k = 0; k <= order.size(); ++k) {
        const bool breaks = k == order.size()
            || page.items[size_t(order[k])].y - page.items[size_t(order[lineStart])].y
                > 0.5 * std::min(page.items[size_t(order[k])].h, page.items[size_t(order[lineStart])].h);
        if (!breaks)
            continue;
        std::stable_sort(order.begin() + qsizetype(lineStart), order.begin() + qsizetype(k),
            [&](int a, int b) { return page.items[size_t(a)].x < page.items[size_t(b)].x; });
        if (k < order.size())
            newLine[k] = true;
        lineStart = k;
    }
    return order;
}

} // namespace

QString foldForSearch(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendFolded(out, text, [](int) {});
    if (out.endsWith(u' '))
        out.chop(1);
    return out;
}

TppPageText::TppPageText(const TppPage& page, bool withMap)
{
    std::vector<bool> newLine;
    const std::vector<int> order = readingOrder(page, newLine);
    text_.reserve(page.text.size() + qsizetype(order.size()));
    const TppPageItem* prev = nullptr;
    for (size_t k = 0; k < order.size(); ++k) {
        const int index = order[k];
        const TppPageItem& it = page.items[size_t(index)];
        if (prev && !text_.isEmpty() && text_.back() != u' ') {
            // Texts set apart on a line read as separate words; texts that touch read as one.
            const bool gap = newLine[k] || it.x - (prev->x + prev->w) > 0.15 * std::min(it.h, prev->h);
            if (gap) {
                text_ += u' ';
                if (withMap) {
                    items_.push_back(-1);
                    offsets_.push_back(-1);
                }
            }
        }
        if (withMap)
            appendFolded(text_, page.textOf(it), [&](int offset) {
                items_.push_back(index);
                offsets_.push_back(offset);
            });
        else
            appendFolded(text_, page.textOf(it), [](int) {});
        prev = &it;
    }
}

void TppTextSearch::start(const QString& text)
{
    folded_ = foldForSearch(text);
    hits_.clear();
    pages_ = 0;
}

bool TppTextSearch::update(const TppDocument& doc)
{
    const int count = int(doc.pages.size());
    if (pages_ >= count)
        return false;
    for (; pages_ < count; ++pages_) {
        if (folded_.isEmpty())
            continue;
        const TppPageText pt(doc.pages[size_t(pages_)]);
        const QString& t = pt.text();
        for (qsizetype at = t.indexOf(folded_); at >= 0; at = t.indexOf(folded_, at + folded_.size()))
            hits_.push_back({pages_, int(at), int(folded_.size())});
    }
    return true;
}

std::vector<QRectF> searchBoxes(const TppDocument& doc, const TppPage& page, const QString& folded, std::vector<int>* first)
{
    std::vector<QRectF> boxes;
    if (first)
        first->clear();
    if (folded.isEmpty())
        return boxes;
    const TppPageText pt(page, true);
    const QString& t = pt.text();
    // Text boxes are measured as the layout measured them, on the reference device.
    const QImage& device = detail::referenceDevice();
    constexpr double mmPerPx = detail::kMmPerReferencePx;
    std::vector<std::unique_ptr<QFontMetricsF>> metrics(doc.fonts.size());
    auto fm = [&](int font) -> QFontMetricsF& {
        auto& m = metrics[size_t(font)];
        if (!m)
            m = std::make_unique<QFontMetricsF>(makeFont(doc.fonts[size_t(font)], doc.fonts[size_t(font)].size), &device);
        return *m;
    };
    for (qsizetype at = t.indexOf(folded); at >= 0; at = t.indexOf(folded, at + folded.size())) {
        if (first)
            first->push_back(int(boxes.size()));
        qsizetype k = at;
        const qsizetype end = at + folded.size();
        while (k < end) {
            const int item = pt.items()[size_t(k)];
            if (item < 0) {
                ++k;
                continue;
            }
            int lo = pt.offsets()[size_t(k)], hi = lo;
            while (k < end && pt.items()[size_t(k)] == item) {
                hi = std::max(hi, pt.offsets()[size_t(k)]);
                ++k;
            }
            const TppPageItem& it = page.items[size_t(item)];
            if (it.font >= doc.fonts.size())
                continue;
            const QStringView s = page.textOf(it);
            QFontMetricsF& m = fm(it.font);
            const double full = m.horizontalAdvance(s.toString());
            const double k0 = full > 0 ? m.horizontalAdvance(s.left(lo).toString()) / full : 0;
            const double k1 = full > 0 ? m.horizontalAdvance(s.left(hi + 1).toString()) / full : 1;
            const double ascent = m.ascent() * mmPerPx;
            boxes.emplace_back(it.x + k0 * it.w, it.y - ascent, (k1 - k0) * it.w, it.h);
        }
    }
    return boxes;
}

} // namespace report
