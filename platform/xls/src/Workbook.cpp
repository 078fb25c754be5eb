/*
 * Holds a workbook in memory and writes it out through libxlsxwriter. Setters go through
 * Worksheet::Private::at(), which grows the jagged rows on demand; text bytes live in one arena
 * per sheet, and number formats are shared by the whole workbook, so a cell stores just an offset
 * and an index. save() streams the sheets in order into a temporary file, runs the test hook and
 * then commits it over the target. Checks come before the old value is released, so a refused
 * value leaves it in place.
 */
#include "xls/Workbook.h"
#include "xls/detail/Testing.h"

#include "sysutils/ReplacingFile.h"

#include <QDir>
#include <QHash>
#include <QStringEncoder>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace xls {

namespace {

// One cell in 16 bytes: a report of a hundred thousand rows stays a few tens of megabytes.
struct CellData {
    // The type decides which member is valid: textOffset for Text, number for the other kinds. An
    // offset is stored rather than a pointer because the arena moves when it grows.
    union {
        double number = 0;
        std::uint64_t textOffset; // into the sheet's text arena, UTF-8, NUL-terminated
    };
    std::uint32_t textLength = 0; // bytes, without the NUL
    std::uint16_t format = 0; // index into the workbook's number formats; 0 = general
    std::uint8_t type = std::uint8_t(CellType::Empty);
    std::uint8_t bold = 0;
};
// The fields add up to 8 + 4 + 2 + 1 + 1 bytes; a new one would enlarge each cell of each sheet.
static_assert(sizeof(CellData) == 16);

// The message of a save that failed inside the workbook writer (the file's own failures have theirs).
sys::TranslatableText saveErrorMessage(const QString& target, const sys::TranslatableText& reason)
{
    return sys::TranslatableText::of(
        QStringLiteral("Cannot save the workbook \"%1\": %2"), {sys::TranslatableText::verbatim(QDir::toNativeSeparators(target)), reason});
}

// The workbook writer's own words for a failure are technical: they go in as they are.
sys::TranslatableText saveErrorMessage(const QString& target, const QString& reason)
{
    return saveErrorMessage(target, sys::TranslatableText::verbatim(reason));
}

// One hook serves all workbooks, and being a local static it exists by its first use.
detail::SaveHook& saveHook()
{
    static detail::SaveHook hook;
    return hook;
}

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// The spreadsheet's serial day number of a day count since 30/12/1899. The spreadsheet counts a
// 29/02/1900 that never was, so its serials before March 1900 are one less than the day count; values
// below 1 are times of day and keep their value.
double spreadsheetSerial(sys::TDateTime v)
{
    // Day 61 is 01/03/1900 and stays 61; day 60 is 28/02/1900 and becomes 59; 0.5 is noon and
    // stays 0.5.
    if (v >= 61.0)
        return v;
    if (v >= 1.0)
        return v - 1.0;
    return v;
}

QByteArray utf8(const QString& s) { return s.toUtf8(); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isEscapeSequence(const char* p, const char* end)
{
    // The length is tested first, so the seven bytes read after it lie inside the text.
    return end - p >= 7 && p[0] == '_' && p[1] == 'x' && isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5]) && p[6] == '_';
}

// Readers decode "_xHHHH_" in a cell's text as the character HHHH, and the writer stops a text at a NUL;
// both are escaped here so that the text reads back as it was written. Returns the text to write.
const char* writableText(const char* text, std::size_t length, std::string& scratch)
{
    const char* const end = text + length;
    // strlen stops at the first NUL, so a shorter result means that the text contains one. This
    // relies on the terminator that storeText puts after each text.
    bool needed = std::strlen(text) != length;
    for (const char* p = text; !needed && (p = static_cast<const char*>(std::memchr(p, '_', std::size_t(end - p)))); ++p)
        needed = isEscapeSequence(p, end);
    // Ordinary text is returned in place, without a copy.
    if (!needed)
        return text;
    scratch.clear();
    // "_x0041_" becomes "_x005F_x0041_": the first underscore is replaced by its escape and the
    // rest is copied, which a reader turns back into the original seven characters.
    for (const char* p = text; p != end; ++p) {
        if (*p == '\0')
            scratch += "_x0000_";
        else if (isEscapeSequence(p, end))
            scratch += "_x005F_"; // the escape of the '_' itself
        else
            scratch += *p;
    }
    // The pointer is valid until scratch is changed, which the next text that needs escaping does.
    return scratch.c_str();
}

} // namespace

QString cellReference(int row, int col)
{
    QString letters;
    // Letters come from the right in a base 26 without a zero. Column 27 starts with c = 28,
    // giving "B", then c = 1, giving "A"; with row 4 the result is "AB5".
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// ---------------------------------------------------------------------------------------------------
// Workbook internals

struct Workbook::Private {
    // Sheets are held by pointer so that a Worksheet& stays valid when the vector grows.
    std::vector<std::unique_ptr<Worksheet>> sheets;
    QString fileName;
    QStringList formats{QString()}; // number-format codes; index 0 is the general format
    // Leads from a code back to its index in formats. The general format is not in it, because
    // empty codes return before the lookup.
    QHash<QString, std::uint16_t> formatIndex;

    std::uint16_t lastFormat = 0; // most cells of a column share one format: skip the hash for them

    std::uint16_t format(QStringView code)
    {
        if (code.isEmpty())
            return 0;
        // While lastFormat is 0 this compares with the empty code, which a code reaching this line
        // cannot equal.
        if (code == formats.at(lastFormat))
            return lastFormat;
        const QString key = code.toString();
        const auto it = formatIndex.constFind(key);
        if (it != formatIndex.constEnd())
            return lastFormat = *it;
        // Indexes have to fit the 16 bits of CellData::format; the last one given out is 65535.
        if (formats.size() > 0xFFFF)
            throw EXlsError(QStringLiteral("Too many different cell formats in one workbook"));
        const auto index = std::uint16_t(formats.size());
        formats.append(key);
        formatIndex.insert(key, index);
        return lastFormat = index;
    }

    void validateName(const QString& name, const Worksheet* self) const;
    QString freeDefaultName() const;
    void writeTo(const QByteArray& path, const QString& target) const;
};

struct Worksheet::Private {
    Workbook* book = nullptr;
    QString name;
    // Jagged: a row reaches to its last written cell, and rows exist up to the last written one.
    std::vector<std::vector<CellData>> rows;
    std::string texts; // arena of every text cell's UTF-8 bytes
    std::size_t garbage = 0; // arena bytes of texts since overwritten
    // The extent is kept apart from the vectors so that it need not be searched for.
    int rowCount = 0;
    int columnCount = 0;
    std::map<int, double> columnWidths;
    // Stateless, so half a surrogate pair at the end of one text does not carry over into the next
    // cell.
    QStringEncoder encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};

    void checkCell(int row, int col) const
    {
        // The message counts from 1 and adds in 64 bits, so even the largest int does not
        // overflow.
        if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxColumns)
            throw EXlsError(QStringLiteral("Row %1, column %2 is outside the sheet %3, which has %4 rows and %5 columns")
                                .arg(qint64(row) + 1)
                                .arg(qint64(col) + 1)
                                .arg(quoted(name))
                                .arg(kMaxRows)
                                .arg(kMaxColumns));
    }

    // Gives the cell for writing and creates it, with the gaps before it, if needed. The reference
    // holds until its row is enlarged or the sheet is cleared.
    CellData& at(int row, int col)
    {
        checkCell(row, col);
        if (std::size_t(row) >= rows.size())
            rows.resize(std::size_t(row) + 1);
        auto& r = rows[std::size_t(row)];
        if (std::size_t(col) >= r.size()) {
            // The first cell of a row reserves the width seen so far: in a sheet ten columns wide,
            // writing column 0 makes room for ten cells, so filling the row does not reallocate
            // it.
            if (r.capacity() == 0)
                r.reserve(std::size_t(std::max(col + 1, columnCount)));
            r.resize(std::size_t(col) + 1);
        }
        // Overwriting or emptying cells does not shrink the extent; clear() does.
        rowCount = std::max(rowCount, row + 1);
        columnCount = std::max(columnCount, col + 1);
        return r[std::size_t(col)];
    }

    const CellData* find(int row, int col) const
    {
        checkCell(row, col);
        // Reading must not grow the sheet, so an unwritten place gives null.
        if (std::size_t(row) >= rows.size() || std::size_t(col) >= rows[std::size_t(row)].size())
            return nullptr;
        return &rows[std::size_t(row)][std::size_t(col)];
    }

    // Forgets the cell's text so that the arena can be compacted once enough of it is dead.
    void release(CellData& c)
    {
        // The terminator counts as well, since garbage is compared with the arena's full size.
        // Bold and format stay; the setters decide on the format themselves.
        if (c.type == std::uint8_t(CellType::Text))
            garbage += c.textLength + 1;
        c.type = std::uint8_t(CellType::Empty);
        c.number = 0;
        c.textLength = 0;
    }

    void compactIfWasteful()
    {
        // Compaction waits for at least 1 MiB of dead bytes that also make up half of the arena: 3
        // MiB dead out of 10 is left alone, 5 out of 10 is compacted. This keeps the cost of
        // copying small against the writes that caused it.
        if (garbage < (std::size_t(1) << 20) || garbage < texts.size() / 2)
            return;
        std::string live;
        live.reserve(texts.size() - garbage);
        for (auto& r : rows)
            for (auto& c : r)
                if (c.type == std::uint8_t(CellType::Text)) {
                    // Each live text moves to the end of the new arena with its terminator, and
                    // its cell is pointed there. Pointers from textOf() are invalid afterwards.
                    const std::uint64_t offset = live.size();
                    live.append(texts, c.textOffset, std::size_t(c.textLength) + 1);
                    c.textOffset = offset;
                }
        texts.swap(live);
        garbage = 0;
    }

    void storeText(CellData& c, QStringView text)
    {
        // The limit counts characters, while size() counts UTF-16 units. The costly conversion
        // runs only for long texts: 20000 characters outside the basic plane take 40000 units and
        // still pass.
        if (text.size() > kMaxTextLength && text.toUcs4().size() > kMaxTextLength)
            throw EXlsError(QStringLiteral("A cell of the sheet %1 cannot hold more than %2 characters").arg(quoted(name)).arg(kMaxTextLength));
        // The old text is released before compaction, so the cell counts as empty there and its
        // dead bytes are not carried over.
        release(c);
        compactIfWasteful();
        const std::size_t offset = texts.size();
        // The arena first grows by the encoder's worst case plus the terminator, and is cut back
        // to the bytes written once the encoding is done.
        texts.resize(offset + std::size_t(encoder.requiredSpace(text.size())) + 1);
        char* const begin = texts.data() + offset;
        char* const end = encoder.appendToBuffer(begin, text);
        *end = '\0';
        texts.resize(std::size_t(end - texts.data()) + 1);
        c.type = std::uint8_t(CellType::Text);
        c.textOffset = offset;
        c.textLength = std::uint32_t(end - begin);
    }

    const char* textOf(const CellData& c) const { return texts.data() + c.textOffset; }
};

// ---------------------------------------------------------------------------------------------------
// Worksheet

Worksheet::Worksheet(Workbook* book, QString name) : d(std::make_unique<Private>())
{
    d->book = book;
    d->name = std::move(name);
}

Worksheet::~Worksheet() = default;

QString Worksheet::name() const { return d->name; }

void Worksheet::setName(const QString& name)
{
    // Passing this sheet leaves it out of the search for duplicates, so a name can change in
    // letter case alone.
    d->book->d->validateName(name, this);
    d->name = name;
}

int Worksheet::index() const
{
    const auto& sheets = d->book->d->sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].get() == this)
            return int(i);
    return -1;
}

void Worksheet::setNumber(int row, int col, double value, QStringView numberFormat)
{
    if (!std::isfinite(value))
        throw EXlsError(
            QStringLiteral("Cell %1 of the sheet %2: a spreadsheet cannot hold the number %3").arg(cellReference(row, col), quoted(d->name)).arg(value));
    // The format and the cell are obtained first because both calls can throw; from the release
    // on, nothing here does.
    const std::uint16_t format = d->book->d->format(numberFormat);
    CellData& c = d->at(row, col);
    d->release(c);
    c.type = std::uint8_t(CellType::Number);
    c.number = value;
    c.format = format;
}

void Worksheet::setText(int row, int col, QStringView text)
{
    CellData& c = d->at(row, col);
    d->storeText(c, text);
    // Text takes the general format, which also drops a date or number format left from an earlier
    // value.
    c.format = 0;
}

void Worksheet::setDateTime(int row, int col, sys::TDateTime value, QStringView numberFormat)
{
    if (!std::isfinite(value))
        throw EXlsError(QStringLiteral("Cell %1 of the sheet %2: %3 is not a date").arg(cellReference(row, col), quoted(d->name)).arg(value));
    // Day -1 becomes the text "1899-12-29". The number format is not used on this path, because
    // setText resets it.
    if (value < 0) {
        const QDateTime dt = sys::fromDateTime(value);
        if (!dt.isValid())
            throw EXlsError(QStringLiteral("Cell %1 of the sheet %2: %3 is not a date").arg(cellReference(row, col), quoted(d->name)).arg(value));
        // A time of exactly midnight is left out of the text.
        const bool hasTime = dt.time().msecsSinceStartOfDay() != 0;
        setText(row, col, dt.toString(hasTime ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("yyyy-MM-dd")));
        return;
    }
    const std::uint16_t format = d->book->d->format(numberFormat);
    CellData& c = d->at(row, col);
    d->release(c);
    c.type = std::uint8_t(CellType::DateTime);
    c.number = value;
    c.format = format;
}

void Worksheet::setBoolean(int row, int col, bool value)
{
    CellData& c = d->at(row, col);
    d->release(c);
    c.type = std::uint8_t(CellType::Boolean);
    c.number = value ? 1 : 0;
    c.format = 0;
}

void Worksheet::setEmpty(int row, int col)
{
    // An unwritten cell is created here too, so emptying a place can extend the used range. The
    // bold flag stays.
    CellData& c = d->at(row, col);
    d->release(c);
    c.format = 0;
}

// On an unwritten place this creates an empty cell, which counts towards the extent.
void Worksheet::setBold(int row, int col, bool bold) { d->at(row, col).bold = bold ? 1 : 0; }

Cell Worksheet::cell(int row, int col) const
{
    Cell out;
    const CellData* c = d->find(row, col);
    // A place inside the sheet that was not written reads as a default cell; one outside makes
    // find() throw.
    if (!c)
        return out;
    out.type = CellType(c->type);
    out.bold = c->bold != 0;
    out.format = d->book->d->formats.at(c->format);
    if (out.type == CellType::Text)
        out.text = QString::fromUtf8(d->textOf(*c), qsizetype(c->textLength));
    else
        out.number = c->number;
    return out;
}

int Worksheet::rowCount() const { return d->rowCount; }
int Worksheet::columnCount() const { return d->columnCount; }

void Worksheet::clear()
{
    d->rows.clear();
    d->texts.clear();
    // clear() on a string keeps its capacity, so the memory is asked back explicitly.
    d->texts.shrink_to_fit();
    d->garbage = 0;
    d->rowCount = 0;
    d->columnCount = 0;
}

double Worksheet::columnWidth(int col) const
{
    d->checkCell(0, col);
    const auto it = d->columnWidths.find(col);
    return it == d->columnWidths.end() ? kDefaultColumnWidth : it->second;
}

void Worksheet::setColumnWidth(int col, double width)
{
    d->checkCell(0, col);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. In the
    // message the row digit is cut off: column 27 gives "AB1" and then "AB".
    if (!(width >= 0 && width <= 255))
        throw EXlsError(QStringLiteral("Column %1 of the sheet %2: a width must be between 0 and 255, not %3")
                            .arg(cellReference(0, col).chopped(1), quoted(d->name))
                            .arg(width));
    d->columnWidths[col] = width;
}

// ---------------------------------------------------------------------------------------------------
// Workbook

void Workbook::Private::validateName(const QString& name, const Worksheet* self) const
{
    auto invalid = [&](const QString& why) { return EXlsError(QStringLiteral("Invalid sheet name %1: %2").arg(quoted(name), why)); };
    if (name.isEmpty())
        throw invalid(QStringLiteral("a sheet needs a name"));
    // Counted in code points, so a character that takes two UTF-16 units counts once.
    if (name.toUcs4().size() > kMaxSheetNameLength)
        throw invalid(QStringLiteral("a sheet name has at most %1 characters").arg(kMaxSheetNameLength));
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    for (QChar ch : name)
        if (forbidden.contains(ch))
            throw invalid(QStringLiteral("a sheet name cannot contain any of %1").arg(forbidden));
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        throw invalid(QStringLiteral("a sheet name cannot start or end with an apostrophe"));
    for (const auto& s : sheets)
        if (s.get() != self && s->d->name.compare(name, Qt::CaseInsensitive) == 0)
            throw invalid(QStringLiteral("the workbook already has a sheet of that name"));
}

QString Workbook::Private::freeDefaultName() const
{
    // The search ends because the sheets can take no more names than there are sheets. With "Data"
    // and "Sheet3" present it starts at 3, finds that taken and returns "Sheet4".
    for (std::size_t n = sheets.size() + 1;; ++n) {
        const QString candidate = QStringLiteral("Sheet%1").arg(n);
        const bool taken = std::any_of(sheets.begin(), sheets.end(), [&](const auto& s) { return s->d->name.compare(candidate, Qt::CaseInsensitive) == 0; });
        if (!taken)
            return candidate;
    }
}

Workbook::Workbook() : d(std::make_unique<Private>()) { addSheet(); }

Workbook::~Workbook() = default;

int Workbook::sheetCount() const { return int(d->sheets.size()); }

static void checkSheetIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw EXlsError(QStringLiteral("Sheet index %1 out of range: the workbook has %2 sheets").arg(index).arg(count));
}

Worksheet& Workbook::sheet(int index)
{
    checkSheetIndex(index, sheetCount());
    return *d->sheets[std::size_t(index)];
}

const Worksheet& Workbook::sheet(int index) const
{
    checkSheetIndex(index, sheetCount());
    return *d->sheets[std::size_t(index)];
}

Worksheet* Workbook::findSheet(const QString& name)
{
    for (const auto& s : d->sheets)
        if (s->d->name.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

Worksheet& Workbook::addSheet(const QString& name)
{
    const QString actual = name.isEmpty() ? d->freeDefaultName() : name;
    // Validation comes before the sheet is added, so a refused name leaves the workbook as it was.
    d->validateName(actual, nullptr);
    // The constructor is private to the Workbook friend, which std::make_unique could not call.
    d->sheets.push_back(std::unique_ptr<Worksheet>(new Worksheet(this, actual)));
    return *d->sheets.back();
}

QString Workbook::fileName() const { return d->fileName; }
void Workbook::setFileName(const QString& fileName) { d->fileName = fileName; }

void Workbook::save() const
{
    if (d->fileName.isEmpty())
        throw EXlsError(sys::TranslatableText::of(QStringLiteral("Cannot save the workbook: no file name was given")));
    try {
        sys::ReplacingFile file(d->fileName);
        d->writeTo(file.encodedTemporaryPath(), d->fileName);
        if (const auto& hook = saveHook())
            hook(file.temporaryPath());
        // An exception from the writer or the hook skips the commit and destroys the file object
        // on the way out.
        file.commit();
    } catch (const EXlsError&) {
        // EXlsError is itself a sys::Exception, so it is caught first and passes through without
        // being wrapped again.
        throw;
    } catch (const sys::Exception& e) {
        // The file's own failures (a target that must not be replaced, the disk): the message already
        // names the file and the reason.
        if (e.Translatable().isEmpty())
            throw EXlsError(e.Message());
        // The translatable form is handed on where there is one, so the message can still be
        // translated later.
        throw EXlsError(e.Translatable());
    }
}

void Workbook::saveAs(const QString& fileName)
{
    // save() reads the name from the workbook, so the new one is set first and put back if saving
    // fails.
    const QString previous = d->fileName;
    d->fileName = fileName;
    try {
        save();
    } catch (...) {
        d->fileName = previous;
        throw;
    }
}

void Workbook::Private::writeTo(const QByteArray& path, const QString& target) const
{
    // Rows go out in order, so the writer can stream each finished row to disk instead of keeping a
    // second copy of the whole workbook in memory.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.constData(), &options);
    if (!wb)
        throw EXlsError(saveErrorMessage(target, sys::TranslatableText::of(QStringLiteral("out of memory"))));
    // Frees the writer's workbook when an exception leaves this function before the close.
    struct Owner {
        lxw_workbook* wb;
        ~Owner()
        {
            if (wb)
                lxw_workbook_free(wb);
        }
    } owner{wb};

    // Two slots per number format, plain and bold: format 3 in bold uses slot 3 * 2 + 1 = 7. A
    // writer format is created when a cell first needs it and is then shared.
    std::vector<lxw_format*> cellFormats(std::size_t(formats.size()) * 2, nullptr);
    auto formatFor = [&](const CellData& c) -> lxw_format* {
        if (c.format == 0 && !c.bold)
            return nullptr;
        lxw_format*& f = cellFormats[std::size_t(c.format) * 2 + c.bold];
        if (!f) {
            f = workbook_add_format(wb);
            if (!f)
                throw EXlsError(saveErrorMessage(target, sys::TranslatableText::of(QStringLiteral("out of memory"))));
            if (c.format != 0)
                format_set_num_format(f, utf8(formats.at(c.format)).constData());
            if (c.bold)
                format_set_bold(f);
        }
        return f;
    };

    // One buffer serves all cells, so escaping does not allocate anew for each text.
    std::string scratch;
    for (const auto& sheet : sheets) {
        const Worksheet::Private& s = *sheet->d;
        lxw_worksheet* ws = workbook_add_worksheet(wb, utf8(s.name).constData());
        if (!ws)
            throw EXlsError(saveErrorMessage(target, QStringLiteral("the sheet %1 could not be added").arg(quoted(s.name))));
        for (const auto& [col, width] : s.columnWidths)
            worksheet_set_column(ws, lxw_col_t(col), lxw_col_t(col), width, nullptr);
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            const auto& row = s.rows[r];
            for (std::size_t col = 0; col < row.size(); ++col) {
                const CellData& c = row[col];
                const auto rr = lxw_row_t(r);
                const auto cc = lxw_col_t(col);
                lxw_error err = LXW_NO_ERROR;
                switch (CellType(c.type)) {
                case CellType::Empty:
                    // An empty cell is written only for its bold format; otherwise it is left out
                    // of the file.
                    if (c.bold)
                        err = worksheet_write_blank(ws, rr, cc, formatFor(c));
                    break;
                case CellType::Number:
                    err = worksheet_write_number(ws, rr, cc, c.number, formatFor(c));
                    break;
                case CellType::DateTime:
                    err = worksheet_write_number(ws, rr, cc, spreadsheetSerial(c.number), formatFor(c));
                    break;
                case CellType::Text:
                    // Text without characters is treated like an empty cell, so it does not become
                    // a string in the file.
                    if (c.textLength == 0)
                        err = c.bold ? worksheet_write_blank(ws, rr, cc, formatFor(c)) : LXW_NO_ERROR;
                    else
                        err = worksheet_write_string(ws, rr, cc, writableText(s.textOf(c), c.textLength, scratch), formatFor(c));
                    break;
                case CellType::Boolean:
                    err = worksheet_write_boolean(ws, rr, cc, c.number != 0, formatFor(c));
                    break;
                }
                if (err != LXW_NO_ERROR)
                    throw EXlsError(saveErrorMessage(target,
                        QStringLiteral("cell %1 of the sheet %2: %3")
                            .arg(cellReference(int(r), int(col)), quoted(s.name), QString::fromUtf8(lxw_strerror(err)))));
            }
        }
    }

    owner.wb = nullptr; // closing frees the workbook whatever the outcome
    // Cleared so that an error left by an earlier call is not taken for the reason of a failed
    // close.
    errno = 0;
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        // The system's reason (a full disk) is the one the user can act on; the writer's own words for
        // it ("error adding file to xlsx zip container") add nothing then.
        const int os = errno;
        if (os != 0)
            throw EXlsError(saveErrorMessage(target, sys::TranslatableText::of(sys::osErrorText(os))));
        throw EXlsError(saveErrorMessage(target, QString::fromUtf8(lxw_strerror(err))));
    }
}

namespace detail {
SaveHook setSaveHookForTesting(SaveHook hook)
{
    SaveHook previous = std::move(saveHook());
    // An empty function switches the hook off, since save() tests it before the call.
    saveHook() = std::move(hook);
    return previous;
}
} // namespace detail

} // namespace xls
