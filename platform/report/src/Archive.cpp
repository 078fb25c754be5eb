/*
 * Stores a generated report in one file and reads it back as a document. Writing is a stream:
 * begin() puts down the header and the document description, addPage() adds what the page needs
 * and then the page itself, and end() closes with totals and commits the file. Content travels in
 * tagged sections with a length and a checksum, and the little encoder and decoder classes must
 * agree field by field. Reading goes the other way in a single pass, checking sizes, counts and
 * references before using them, and throws at the first thing that does not fit. The functions at
 * the end work out default file names and where they lead.
 */
#include "report/Archive.h"

#include "sysutils/ReplacingFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

namespace report {

namespace {

// The signature: a byte with the high bit set, the name, and the line ends and end-of-file byte that a
// text-mode copy or a mail gateway would alter, so that such damage is seen at once.
constexpr char kMagic[8] = {'\x89', 'R', 'A', 'F', '\r', '\n', '\x1a', '\n'};
// The reader refuses a file with another major number. The minor number is written after it but
// not compared on reading.
constexpr quint16 kMajor = 1;
constexpr quint16 kMinor = 0;
// One drawing in a page section: kind 1 + flags 1 + font 2, four coordinates of 4 bytes, then
// colour, weight, start and length of 4 bytes, so 4 + 16 + 16 = 36. A field added in pageSection()
// must be added here and in readPage() too.
constexpr int kItemBytes = 36;

// The CRC-32 of PNG chunks (zlib's), continued from `crc`.
quint32 crc32(const char* data, qsizetype n, quint32 crc = 0)
{
    // zlib takes the length as a uInt, which is narrower than qsizetype on 64-bit systems, so big
    // data goes through in parts of at most 1 GiB with the checksum carried along.
    for (qsizetype done = 0; done < n;) {
        const uInt part = uInt(std::min<qsizetype>(n - done, 1 << 30));
        crc = quint32(::crc32(uLong(crc), reinterpret_cast<const Bytef*>(data + done), part));
        done += part;
    }
    return crc;
}

// ---------------------------------------------------------------------------------------------
// Encoding

class Out {
public:
    void u8(quint8 v) { b_.append(char(v)); }
    void u16(quint16 v)
    {
        char c[2];
        qToLittleEndian(v, c);
        b_.append(c, 2);
    }
    void u32(quint32 v)
    {
        char c[4];
        qToLittleEndian(v, c);
        b_.append(c, 4);
    }
    void i32(qint32 v) { u32(quint32(v)); }
    // Stores the bit pattern rather than a rounded text or a scaled number, so a value comes back
    // exactly as it was.
    void f32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char c[8];
        qToLittleEndian(bits, c);
        b_.append(c, 8);
    }
    // UTF-16 code units as they are: a page's text ranges count them, and a lone surrogate survives.
    void str(QStringView s)
    {
        // The count is in UTF-16 units, not bytes: a text of three units takes 4 + 6 = 10 bytes.
        u32(quint32(s.size()));
        for (QChar c : s)
            u16(c.unicode());
    }
    void bytes(const QByteArray& b) { b_.append(b); }
    QByteArray& data() { return b_; }

private:
    QByteArray b_;
};

// Frames a payload as tag, length, payload and checksum, which adds 12 bytes. The checksum covers
// the tag and then the payload, but not the length; readSection() must compute it in the same
// order.
QByteArray section(const char tag[4], const QByteArray& payload)
{
    QByteArray s;
    s.reserve(payload.size() + 12);
    s.append(tag, 4);
    char c[4];
    qToLittleEndian(quint32(payload.size()), c);
    s.append(c, 4);
    s.append(payload);
    quint32 crc = crc32(tag, 4);
    crc = crc32(payload.constData(), payload.size(), crc);
    qToLittleEndian(crc, c);
    s.append(c, 4);
    return s;
}

// The header is 12 bytes, the signature and two version numbers, and stands outside the section
// scheme, so it has neither a length nor a checksum.
QByteArray headerBytes()
{
    Out o;
    o.bytes(QByteArray(kMagic, 8));
    o.u16(kMajor);
    o.u16(kMinor);
    return o.data();
}

// The order of the fields is the format: readDocument() takes them back in this order without any
// names or markers between them.
QByteArray docSection(const TppDocument& doc)
{
    Out o;
    const TPageSetup& p = doc.page;
    o.str(p.paper);
    o.u8(p.landscape ? 1 : 0);
    for (double v : {p.width, p.height, p.marginLeft, p.marginTop, p.marginRight, p.marginBottom})
        o.f64(v);
    o.str(doc.title);
    return section("DOCU", o.data());
}

QByteArray fontSection(const TFontSpec& f)
{
    Out o;
    o.str(f.family);
    o.f64(f.size);
    // One bit per style, and 8 for "has a colour": bold, underlined and coloured gives 1 + 4 + 8 =
    // 13. The bit is needed because a colour value of 0 is itself a valid, fully transparent
    // colour.
    o.u8(quint8((f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.underline ? 4 : 0) | (f.color.isValid() ? 8 : 0)));
    o.u32(f.color.isValid() ? f.color.rgba() : 0);
    return section("FONT", o.data());
}

// The size goes in front of the PNG data so that the reader can refuse a picture by its claimed
// size and then hold the PNG's own header against it.
QByteArray imageSection(const QImage& img)
{
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QImageWriter w(&buf, "png");
        if (!w.write(img))
            throw sys::EWriteError(QStringLiteral("A picture of the report cannot be stored in the archive: %1.").arg(w.errorString()));
    }
    Out o;
    o.u32(quint32(img.width()));
    o.u32(quint32(img.height()));
    o.bytes(png);
    return section("IMAG", o.data());
}

// Writes the counts, the picture numbers and the text first and the fixed-size drawings last, so
// the reader can tell from the bytes left whether the drawing count is true. `imageRefs` holds
// archive-wide picture numbers in the order of the page's own picture list.
QByteArray pageSection(const TppPage& page, const std::vector<quint32>& imageRefs)
{
    Out o;
    o.i32(page.pageNo);
    o.u32(quint32(page.items.size()));
    o.u32(quint32(imageRefs.size()));
    for (quint32 r : imageRefs)
        o.u32(r);
    o.str(page.text);
    o.data().reserve(o.data().size() + qsizetype(page.items.size()) * kItemBytes);
    for (const TppPageItem& it : page.items) {
        o.u8(it.kind);
        o.u8(it.flags);
        o.u16(it.font);
        o.f32(it.x);
        o.f32(it.y);
        o.f32(it.w);
        o.f32(it.h);
        o.u32(it.color);
        o.f32(it.weight);
        // For a text this is a range of units in the page's text; for a picture, `start` is the
        // index in the page's picture list, not the archive-wide number.
        o.u32(it.start);
        o.u32(it.length);
    }
    // qCompress puts the unpacked size in front of the packed data, which readPage() checks before
    // unpacking. The section's checksum is over the packed bytes.
    return section("PAGE", qCompress(o.data(), 6));
}

// Writes the nodes from `from` on, so the outline may be spread over many sections that the reader
// joins in order. With 12 nodes of which 5 are written, the count stored is 7.
QByteArray outlineSection(const std::vector<TppOutlineNode>& nodes, size_t from)
{
    Out o;
    o.u32(quint32(nodes.size() - from));
    for (size_t i = from; i < nodes.size(); ++i) {
        o.u8(nodes[i].kind);
        o.u8(nodes[i].level);
        o.i32(nodes[i].page);
        o.str(nodes[i].text);
    }
    return section("OUTL", o.data());
}

// The totals let the reader notice that whole sections are gone, which the checksums of the
// remaining sections cannot show.
QByteArray endSection(quint32 pages, quint32 fonts, quint32 images, quint32 outline)
{
    Out o;
    o.u32(pages);
    o.u32(fonts);
    o.u32(images);
    o.u32(outline);
    return section("END.", o.data());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing

struct TppArchiveSink::Private {
    QString path;
    // Declared before `out`, which is made over it: members are destroyed in reverse order, so the
    // device goes before the file it uses.
    std::unique_ptr<sys::ReplacingFile> file;
    // Stops at the first failure: a full disk must not give an archive that looks complete.
    std::unique_ptr<sys::ReplacingFileDevice> out;
    // How many of the document's fonts and outline nodes are in the file already. This works
    // because both lists are taken as growing at the end only; a font changed after it was written
    // would not be written again.
    size_t fontsWritten = 0;
    size_t outlineWritten = 0;
    quint32 pages = 0;
    QHash<qint64, quint32> images; // by QImage::cacheKey: the logo of every page is stored once
    // The number the next new picture gets, which is also its position in the reader's list.
    quint32 imageCount = 0;

    // Writes what the document gained since the last call. It must run before a page is written,
    // since the reader refuses a text whose font has not come yet.
    void flushFontsAndOutline(const TppDocument& doc)
    {
        for (; fontsWritten < doc.fonts.size(); ++fontsWritten)
            out->writeAll(fontSection(doc.fonts[fontsWritten]));
        if (outlineWritten < doc.outline.size()) {
            out->writeAll(outlineSection(doc.outline, outlineWritten));
            outlineWritten = doc.outline.size();
        }
    }
};

// Only keeps the path; the file is set up in begin().
TppArchiveSink::TppArchiveSink(const QString& path) : d(std::make_unique<Private>()) { d->path = path; }
TppArchiveSink::~TppArchiveSink() = default;

// The header and then the description have to come first: the reader refuses other sections before
// the description.
void TppArchiveSink::begin(const TppDocument& doc)
{
    d->file = std::make_unique<sys::ReplacingFile>(d->path, sys::ReplacingFile::Temporary::Unnamed);
    d->out = std::make_unique<sys::ReplacingFileDevice>(*d->file, d->path);
    d->out->writeAll(headerBytes());
    d->out->writeAll(docSection(doc));
}

// The order is fonts and outline, then pictures new to the archive, then the page, so whatever the
// page refers to by number is already in the file before it.
bool TppArchiveSink::addPage(const TppDocument& doc, std::shared_ptr<const TppPage> shared)
{
    const TppPage& page = *shared;
    d->flushFontsAndOutline(doc);
    std::vector<quint32> refs;
    refs.reserve(page.images.size());
    for (const QImage& img : page.images) {
        // Copies of a QImage that share their data have the same key, so a logo on 200 pages gives
        // one picture section and 200 references. Equal pictures loaded separately have different
        // keys and are stored separately.
        auto it = d->images.constFind(img.cacheKey());
        if (it == d->images.constEnd()) {
            d->out->writeAll(imageSection(img));
            it = d->images.insert(img.cacheKey(), d->imageCount++);
        }
        // A picture that occurs twice in the page's list gives two equal references; dropping one
        // would shift the indexes that the page's drawings use.
        refs.push_back(*it);
    }
    d->out->writeAll(pageSection(page, refs));
    ++d->pages;
    return true;
}

// Closes the archive, or drops it when the report was not completed. Without a begin(), or when
// called again, it does nothing.
void TppArchiveSink::end(const TppDocument& doc)
{
    if (!d->out)
        return;
    if (!doc.complete) {
        // Cancelled: an archive of part of a report would pass later for the whole of it.
        d->out.reset();
        // The file is let go without commit(), and after the device that was made over it.
        d->file.reset();
        return;
    }
    // Takes fonts and outline nodes added after the last page, so that the totals in the end
    // section match what was written.
    d->flushFontsAndOutline(doc);
    d->out->writeAll(endSection(d->pages, quint32(d->fontsWritten), d->imageCount, quint32(d->outlineWritten)));
    // The order matters: the device is finished and released first, and the file is committed only
    // when all of that went through without an exception.
    d->out->finish();
    d->out.reset();
    d->file->commit();
    d->file.reset();
}

// Goes through the sink like a report written page by page, so the order of sections is decided in
// one place. A document that reaches end() incomplete leaves no committed archive.
void writeArchive(const TppDocument& doc, const QString& path)
{
    TppArchiveSink sink(path);
    TppDocument copy;
    playDocument(doc, copy, sink);
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Reads one archive from front to back and is used once: the pictures, page count and memory
// totals it collects belong to that run. Every check that fails throws, so a half-read document
// does not get out.
class Reader {
public:
    Reader(QIODevice& in, QString source) : in_(in), source_(std::move(source)) { }

    // Takes sections until the end section. Fonts and pictures get their numbers from their order
    // in the file. A section with an unknown tag in lower case, such as "note", is passed over,
    // though its length and checksum are still checked; one such as "NOTE" stops the reading.
    std::shared_ptr<TppDocument> read()
    {
        auto doc = std::make_shared<TppDocument>();
        readHeader();
        bool haveDoc = false;
        for (;;) {
            char tag[4];
            quint32 length = 0;
            QByteArray payload;
            if (!readSection(tag, length, payload))
                fail(QStringLiteral("is incomplete: it ends after %1 page(s) without the end of the archive").arg(doc->pages.size()));
            const QByteArray name(tag, 4);
            // Set only now that the section has passed its checksum; where() uses it to name the
            // place in messages from here on.
            section_ = name;
            if (name == "DOCU") {
                if (haveDoc)
                    fail(QStringLiteral("is damaged: it describes its document twice"));
                readDocument(*doc, payload);
                haveDoc = true;
                continue;
            }
            if (!haveDoc)
                fail(QStringLiteral("is damaged: it does not start with the description of its document"));
            if (name == "FONT")
                readFont(*doc, payload);
            else if (name == "IMAG")
                readImage(payload);
            else if (name == "PAGE")
                readPage(*doc, payload);
            else if (name == "OUTL")
                readOutline(*doc, payload);
            else if (name == "END.") {
                readEnd(*doc, payload);
                break;
            } else if (!(tag[0] >= 'a' && tag[0] <= 'z'))
                fail(QStringLiteral("holds a section \"%1\" that this program does not know").arg(printable(name)));
            // A section whose name starts in lower case is an addition that readers may skip.
        }
        // One byte more is enough to tell that something follows the end section.
        char extra;
        if (in_.read(&extra, 1) == 1)
            fail(QStringLiteral("is damaged: there is data after the end of the archive"));
        // Reached only after the totals have matched and nothing followed them.
        doc->complete = true;
        return doc;
    }

private:
    [[noreturn]] void fail(const QString& what) const { throw EArchiveError(QStringLiteral("The report archive \"%1\" %2.").arg(source_, what)); }

    // A damaged tag can hold any bytes, so those outside printable ASCII show as question marks in
    // the message.
    static QString printable(const QByteArray& b)
    {
        QString s;
        for (char c : b)
            s += (c >= 0x20 && c < 0x7f) ? QChar(QLatin1Char(c)) : QChar(u'?');
        return s;
    }

    // Names the place for a message. The page count goes up only after a page is stored, so the
    // page being read is one more: with two pages stored it says "page 3".
    QString where() const
    {
        return section_ == "PAGE" ? QStringLiteral("page %1").arg(pagesRead_ + 1) : QStringLiteral("section %1").arg(QString::fromLatin1(section_));
    }

    void readHeader()
    {
        char h[12];
        const qint64 n = in_.read(h, 12);
        // If the signature differs but the three letters after its first byte are intact, the file
        // was probably an archive once, and the message says so. A copy that turned CR LF into LF
        // is caught this way.
        if (n < 8 || std::memcmp(h, kMagic, 8) != 0) {
            if (n >= 4 && std::memcmp(h + 1, "RAF", 3) == 0)
                fail(QStringLiteral("is damaged: its signature was altered (copied as text?)"));
            fail(QStringLiteral("is not a report archive"));
        }
        if (n < 12)
            fail(QStringLiteral("is truncated: it ends inside its header"));
        const quint16 major = qFromLittleEndian<quint16>(h + 8);
        if (major != kMajor)
            fail(QStringLiteral("is of format version %1; this program reads version %2").arg(major).arg(kMajor));
    }

    // False at a clean end of the file, before any byte of a section.
    bool readSection(char tag[4], quint32& length, QByteArray& payload)
    {
        char h[8];
        const qint64 n = in_.read(h, 8);
        if (n == 0)
            return false;
        if (n < 8)
            fail(QStringLiteral("is truncated: it ends inside the heading of a section"));
        std::memcpy(tag, h, 4);
        length = qFromLittleEndian<quint32>(h + 4);
        const QByteArray name(tag, 4);
        // Checked before the payload is read, so a nonsense length ends here.
        if (length > TArchiveLimits::SectionBytes)
            fail(QStringLiteral("is damaged: section \"%1\" claims %2 bytes").arg(printable(name)).arg(length));
        // Read in steps, so that a length the file does not have allocates nothing big.
        payload.clear();
        // A section of 2.5 MiB is read as 1, 1 and 0.5 MiB. The device may also give less than
        // asked; the loop goes on until the length is reached or nothing comes.
        while (quint32(payload.size()) < length) {
            const qint64 step = std::min<qint64>(length - quint32(payload.size()), 1 << 20);
            const QByteArray part = in_.read(step);
            if (part.isEmpty())
                fail(QStringLiteral("is truncated: it ends inside section \"%1\"").arg(printable(name)));
            payload.append(part);
        }
        char c[4];
        if (in_.read(c, 4) != 4)
            fail(QStringLiteral("is truncated: it ends inside section \"%1\"").arg(printable(name)));
        quint32 crc = crc32(tag, 4);
        crc = crc32(payload.constData(), payload.size(), crc);
        if (crc != qFromLittleEndian<quint32>(c)) {
            // Uses the tag just read instead of where(), because `section_` still names the
            // section before this one.
            const QString which = name == "PAGE" ? QStringLiteral("page %1").arg(pagesRead_ + 1) : QStringLiteral("section \"%1\"").arg(printable(name));
            fail(QStringLiteral("is damaged: %1 does not match its checksum").arg(which));
        }
        return true;
    }

    // A cursor over one section's payload; running past its end is damage.
    class In {
    public:
        // Keeps pointers into the bytes and does not copy them, so the array must outlive the
        // cursor and stay unchanged.
        In(const Reader& r, const QByteArray& b) : r_(r), p_(b.constData()), end_(b.constData() + b.size()) { }
        // Hands out `n` bytes and moves on. It compares `n` with what is left instead of moving
        // the pointer first, so the pointer does not pass the end even for a huge `n`.
        const char* take(qsizetype n)
        {
            if (n < 0 || end_ - p_ < n)
                r_.fail(QStringLiteral("is damaged: %1 ends before its content").arg(r_.where()));
            const char* at = p_;
            p_ += n;
            return at;
        }
        quint8 u8() { return quint8(*take(1)); }
        quint16 u16() { return qFromLittleEndian<quint16>(take(2)); }
        quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
        qint32 i32() { return qint32(u32()); }
        float f32()
        {
            const quint32 bits = u32();
            float v;
            std::memcpy(&v, &bits, 4);
            return v;
        }
        double f64()
        {
            const quint64 bits = qFromLittleEndian<quint64>(take(8));
            double v;
            std::memcpy(&v, &bits, 8);
            return v;
        }
        // The limit counts UTF-16 units. The bytes are taken before the string is allocated, so a
        // length that the payload cannot hold fails without the memory being claimed.
        QString str(quint32 limit = TArchiveLimits::StringUnits)
        {
            const quint32 n = u32();
            if (n > limit)
                r_.fail(QStringLiteral("is damaged: %1 holds a text of %2 characters").arg(r_.where()).arg(n));
            const char* at = take(qsizetype(n) * 2);
            QString s(qsizetype(n), Qt::Uninitialized);
            for (quint32 i = 0; i < n; ++i)
                s[i] = QChar(qFromLittleEndian<quint16>(at + 2 * i));
            return s;
        }
        qsizetype left() const { return end_ - p_; }
        // Leftover bytes count as damage too: they mean that the writer and this reader disagree
        // about the fields.
        void done() const
        {
            if (p_ != end_)
                r_.fail(QStringLiteral("is damaged: %1 holds more than its content").arg(r_.where()));
        }

    private:
        const Reader& r_;
        const char* p_;
        const char* end_;
    };

    // Paper sizes must be above 0, while margins may be 0; a negative length is refused for both.
    // Infinity and NaN are sorted out first, since comparisons with NaN would let it through.
    double length(double v, bool positive) const
    {
        if (!std::isfinite(v) || std::fabs(v) > TArchiveLimits::Millimetres || (positive && v <= 0) || v < 0)
            fail(QStringLiteral("is damaged: the page setup holds a length of %1 mm").arg(v));
        return v;
    }

    void readDocument(TppDocument& doc, const QByteArray& payload)
    {
        In in(*this, payload);
        TPageSetup& p = doc.page;
        p.paper = in.str(64);
        const quint8 landscape = in.u8();
        if (landscape > 1)
            fail(QStringLiteral("is damaged: the page setup's orientation is unknown"));
        p.landscape = landscape == 1;
        p.width = length(in.f64(), true);
        p.height = length(in.f64(), true);
        p.marginLeft = length(in.f64(), false);
        p.marginTop = length(in.f64(), false);
        p.marginRight = length(in.f64(), false);
        p.marginBottom = length(in.f64(), false);
        doc.title = in.str();
        in.done();
    }

    void readFont(TppDocument& doc, const QByteArray& payload)
    {
        if (doc.fonts.size() >= TArchiveLimits::Fonts)
            fail(QStringLiteral("is damaged: it holds more than %1 fonts").arg(TArchiveLimits::Fonts));
        In in(*this, payload);
        TFontSpec f;
        f.family = in.str(256);
        f.size = in.f64();
        if (!std::isfinite(f.size) || f.size <= 0 || f.size > 1000)
            fail(QStringLiteral("is damaged: font %1 has a size of %2 points").arg(doc.fonts.size() + 1).arg(f.size));
        const quint8 flags = in.u8();
        // Only the four low bits have a meaning, so a value such as 16 is refused rather than its
        // unknown bit being dropped.
        if (flags & ~0x0f)
            fail(QStringLiteral("is damaged: font %1 has unknown styles").arg(doc.fonts.size() + 1));
        f.bold = flags & 1;
        f.italic = flags & 2;
        f.underline = flags & 4;
        // Read even when the font has no colour, because the writer puts a 0 there and the cursor
        // has to stay in step.
        const quint32 rgba = in.u32();
        f.color = (flags & 8) ? QColor::fromRgba(rgba) : QColor();
        in.done();
        doc.fonts.push_back(f);
    }

    // Checks from cheap to costly: the count, the claimed size, the PNG's own header, the memory
    // budgets, and last the decoding itself.
    void readImage(const QByteArray& payload)
    {
        if (images_.size() >= TArchiveLimits::Images)
            fail(QStringLiteral("is damaged: it holds more than %1 pictures").arg(TArchiveLimits::Images));
        In in(*this, payload);
        const quint32 w = in.u32();
        const quint32 h = in.u32();
        const int n = int(images_.size()) + 1;
        if (w == 0 || h == 0 || w > TArchiveLimits::ImageSide || h > TArchiveLimits::ImageSide || quint64(w) * h > TArchiveLimits::ImagePixels)
            fail(QStringLiteral("is damaged: picture %1 claims %2 x %3 pixels").arg(n).arg(w).arg(h));
        // Skips the two size fields of 4 bytes. The rest of the section is the PNG, so there is no
        // done() call here.
        QByteArray png = payload.mid(8);
        QBuffer buf(&png);
        buf.open(QIODevice::ReadOnly);
        QImageReader reader(&buf, "png");
        // Keeps the decoder to PNG, whatever the bytes look like.
        reader.setDecideFormatFromContent(false);
        // The picture's own header is checked, and its decoded size counted against the archive's budget,
        // before any pixel is decoded: a small file can claim gigabytes of pixels.
        if (reader.size() != QSize(int(w), int(h)))
            fail(QStringLiteral("is damaged: picture %1 cannot be read").arg(n));
        const QImage::Format format = reader.imageFormat();
        // 16 bits a channel decode to 8 bytes a pixel; a format the header does not tell is taken as that.
        const int bitsPerPixel = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
        // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
        // = 4 words, so 16 bytes a row. The 64-bit arithmetic keeps large sizes from overflowing.
        const quint64 bytes = quint64(h) * ((quint64(w) * quint64(bitsPerPixel) + 31) / 32 * 4);
        imageBytes_ += bytes;
        if (imageBytes_ > TArchiveLimits::ImageBytes)
            fail(QStringLiteral("is too big to open: its pictures would take more than %1 MiB of memory").arg(TArchiveLimits::ImageBytes >> 20));
        account(bytes);
        // Qt's own guard against a header that lies, at the largest picture the format allows.
        reader.setAllocationLimit(int((TArchiveLimits::ImagePixels * 8) >> 20));
        QImage img;
        if (!reader.read(&img) || img.size() != QSize(int(w), int(h)))
            fail(QStringLiteral("is damaged: picture %1 cannot be read").arg(n));
        // If the decoder chose a bigger format than the header led to expect, the difference is
        // counted as well.
        if (quint64(img.sizeInBytes()) > bytes)
            account(quint64(img.sizeInBytes()) - bytes);
        // The position in this list is the picture's number that pages refer to.
        images_.push_back(img);
    }

    void readPage(TppDocument& doc, const QByteArray& payload)
    {
        if (doc.pages.size() >= TArchiveLimits::Pages)
            fail(QStringLiteral("is damaged: it holds more than %1 pages").arg(TArchiveLimits::Pages));
        if (payload.size() < 4)
            fail(QStringLiteral("is damaged: %1 ends before its content").arg(where()));
        // The unpacked size that qCompress wrote, high byte first, unlike the other numbers of the
        // format. It is checked and counted before unpacking, since a few packed bytes can stand
        // for a great many.
        const quint32 unpacked = qFromBigEndian<quint32>(payload.constData());
        if (unpacked > TArchiveLimits::PageBytes)
            fail(QStringLiteral("is damaged: %1 claims %2 bytes").arg(where()).arg(unpacked));
        account(unpacked);
        const QByteArray raw = qUncompress(payload);
        // A failed unpacking gives an empty array, so comparing the sizes catches both that and
        // data of another length than claimed.
        if (quint32(raw.size()) != unpacked)
            fail(QStringLiteral("is damaged: %1 cannot be unpacked").arg(where()));

        In in(*this, raw);
        TppPage page;
        page.pageNo = in.i32();
        // Pages run from 1 without gaps: after three pages the next must be 4.
        if (page.pageNo != int(doc.pages.size()) + 1)
            fail(QStringLiteral("is damaged: %1 is numbered %2").arg(where()).arg(page.pageNo));
        const quint32 items = in.u32();
        if (items > TArchiveLimits::ItemsPerPage)
            fail(QStringLiteral("is damaged: %1 claims %2 drawings").arg(where()).arg(items));
        const quint32 refs = in.u32();
        if (refs > TArchiveLimits::ImagesPerPage)
            fail(QStringLiteral("is damaged: %1 claims %2 pictures").arg(where()).arg(refs));
        page.images.reserve(refs);
        for (quint32 i = 0; i < refs; ++i) {
            const quint32 r = in.u32();
            // Only pictures that came earlier in the file are in the list, so a page must follow
            // the pictures it uses.
            if (r >= images_.size())
                fail(QStringLiteral("is damaged: %1 uses a picture the archive does not hold").arg(where()));
            page.images.push_back(images_[r]);
        }
        // A unit takes two bytes, so half the page limit is the longest text that a page could
        // hold.
        page.text = in.str(TArchiveLimits::PageBytes / 2);
        // The drawings must fill the rest exactly: 10 of them need 360 bytes, and 359 or 361 are
        // refused. This comes before the resize, so memory is taken only for drawings that are
        // there.
        if (in.left() != qsizetype(items) * kItemBytes)
            fail(QStringLiteral("is damaged: %1 does not hold the %2 drawings it claims").arg(where()).arg(items));
        page.items.resize(items);
        const auto coordinate = [this](float v) {
            if (!std::isfinite(v) || std::fabs(v) > TArchiveLimits::Millimetres)
                fail(QStringLiteral("is damaged: %1 draws at %2 mm").arg(where()).arg(v));
            return v;
        };
        for (TppPageItem& it : page.items) {
            const quint8 kind = in.u8();
            // Image is taken as the highest kind; a kind added after it would be refused here
            // until this bound moves.
            if (kind > TppPageItem::Image)
                fail(QStringLiteral("is damaged: %1 holds a drawing of unknown kind %2").arg(where()).arg(kind));
            it.kind = TppPageItem::Kind(kind);
            it.flags = in.u8();
            it.font = in.u16();
            it.x = coordinate(in.f32());
            it.y = coordinate(in.f32());
            it.w = coordinate(in.f32());
            it.h = coordinate(in.f32());
            it.color = in.u32();
            it.weight = in.f32();
            if (!std::isfinite(it.weight) || it.weight < 0 || it.weight > 1000)
                fail(QStringLiteral("is damaged: %1 holds a line %2 points wide").arg(where()).arg(it.weight));
            it.start = in.u32();
            it.length = in.u32();
            if (it.kind == TppPageItem::Text) {
                if (it.font >= doc.fonts.size())
                    fail(QStringLiteral("is damaged: %1 uses a font the archive does not hold").arg(where()));
                // Written as a subtraction because start + length could wrap around in 32 bits.
                // With 100 units, start 90 and length 10 pass, and length 11 is refused.
                if (it.start > quint32(page.text.size()) || it.length > quint32(page.text.size()) - it.start)
                    fail(QStringLiteral("is damaged: %1 shows text it does not hold").arg(where()));
            } else if (it.kind == TppPageItem::Image && it.start >= page.images.size()) {
                fail(QStringLiteral("is damaged: %1 uses a picture it does not hold").arg(where()));
            }
        }
        // Holds by the size check above as long as the loop reads exactly kItemBytes for a
        // drawing.
        in.done();
        doc.pages.push_back(std::move(page));
        // Raised last, because where() counts the page being read as one more than this.
        ++pagesRead_;
    }

    // Adds to the nodes of earlier outline sections, so the limit on their number is for the whole
    // outline, not for one section.
    void readOutline(TppDocument& doc, const QByteArray& payload)
    {
        In in(*this, payload);
        // A node has at least a kind (1), a level (1), a page (4) and a text length (4), which
        // makes 10 bytes: with 100 bytes left, a count of 11 is refused.
        const quint32 n = in.u32();
        // Each node takes at least ten bytes: a count the section cannot hold is refused unallocated.
        if (n > TArchiveLimits::OutlineNodes - std::min<size_t>(doc.outline.size(), TArchiveLimits::OutlineNodes) || qsizetype(n) * 10 > in.left())
            fail(QStringLiteral("is damaged: its outline claims %1 more entries").arg(n));
        for (quint32 i = 0; i < n; ++i) {
            TppOutlineNode node;
            const quint8 kind = in.u8();
            if (kind > TppOutlineNode::Group)
                fail(QStringLiteral("is damaged: its outline holds an entry of unknown kind %1").arg(kind));
            node.kind = TppOutlineNode::Kind(kind);
            node.level = in.u8();
            if (node.level > TArchiveLimits::OutlineDepth)
                fail(QStringLiteral("is damaged: its outline is nested %1 deep").arg(node.level));
            // Only the lower bound can be checked here: the writer puts outline nodes before the
            // page they come with, so the page may not have been read yet. readEnd() checks the
            // upper bound.
            node.page = in.i32();
            if (node.page < 1)
                fail(QStringLiteral("is damaged: its outline points to page %1").arg(node.page));
            node.text = in.str(4096);
            account(quint64(node.text.size()) * 2 + sizeof(TppOutlineNode));
            doc.outline.push_back(std::move(node));
        }
        in.done();
    }

    // Holds the totals of the writer against what was read, and then, with the number of pages
    // known, checks that no outline node points past the last one.
    void readEnd(const TppDocument& doc, const QByteArray& payload)
    {
        In in(*this, payload);
        const quint32 pages = in.u32(), fonts = in.u32(), images = in.u32(), outline = in.u32();
        in.done();
        if (pages != doc.pages.size())
            fail(QStringLiteral("is damaged: it holds %1 page(s) of the %2 it should").arg(doc.pages.size()).arg(pages));
        if (fonts != doc.fonts.size() || images != images_.size() || outline != doc.outline.size())
            fail(QStringLiteral("is damaged: its fonts, pictures or outline are not all there"));
        for (const TppOutlineNode& node : doc.outline)
            if (quint32(node.page) > pages)
                fail(QStringLiteral("is damaged: its outline points to page %1 of %2").arg(node.page).arg(pages));
    }

    // Adds to the running total for unpacked pages, decoded pictures and outline nodes. For pages
    // and pictures it is called before the memory is used, so the limit stops the reading in time.
    void account(quint64 bytes)
    {
        total_ += bytes;
        if (total_ > TArchiveLimits::TotalBytes)
            fail(QStringLiteral("is too big to open: it would take more than %1 GiB of memory").arg(TArchiveLimits::TotalBytes >> 30));
    }

    QIODevice& in_;
    QString source_;
    // The last section that passed its checksum, for messages.
    QByteArray section_;
    std::vector<QImage> images_;
    size_t pagesRead_ = 0;
    quint64 total_ = 0;
    quint64 imageBytes_ = 0;
};

} // namespace

// `source` is just the name shown in error messages; the bytes come from `in`, from its current
// position on.
std::shared_ptr<TppDocument> readArchive(QIODevice& in, const QString& source) { return Reader(in, source).read(); }

std::shared_ptr<TppDocument> readArchive(const QString& path)
{
    // Throws each time, so nothing after a call to it runs; a descriptor still open must be closed
    // before calling it.
    const auto refuse = [&](const QString& why) { throw EArchiveError(QStringLiteral("The report archive \"%1\" cannot be opened: %2.").arg(path, why)); };
    // Opened without waiting (a FIFO with no writer would block the open forever) and looked at before a
    // byte is read: only an ordinary file ends.
    int fd;
    // A signal can interrupt the open, in which case it is tried again.
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        refuse(QString::fromLocal8Bit(std::strerror(errno)));
    // Asks about the open descriptor rather than the path, so the answer is about the very file
    // that is read afterwards, even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved because close() may change errno before the message is made.
        const int err = errno;
        ::close(fd);
        refuse(QString::fromLocal8Bit(std::strerror(err)));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("it is not an ordinary file (a device, a pipe or a socket)"));
    }
    QFile f;
    // From here on the QFile owns the descriptor and closes it, also when reading throws. If this
    // open fails, the descriptor is still ours to close.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        refuse(f.errorString());
    }
    return readArchive(f, path);
}

// ---------------------------------------------------------------------------------------------
// Default file names

QString documentsFolder()
{
    // Falls back to the home folder when there is no documents location or it does not exist as a
    // folder.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir())
        return QDir::cleanPath(docs);
    return QDir::homePath();
}

// Replaces the placeholder at the start of a name, in any letter case; a name without it there
// comes back unchanged. "($mydocuments)\a.raf" becomes a.raf in the documents folder, and the
// placeholder alone gives the folder itself.
QString expandFileName(const QString& name)
{
    static const QString placeholder = QStringLiteral("($MyDocuments)");
    if (!name.startsWith(placeholder, Qt::CaseInsensitive))
        return name;
    QString rest = name.mid(placeholder.size());
    // Drops any run of either slash, so that exactly one separator is put back below.
    while (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\')))
        rest.remove(0, 1);
    return rest.isEmpty() ? documentsFolder() : documentsFolder() + QLatin1Char('/') + rest;
}

// Both defaults still hold the placeholder and are not usable as paths until expandFileName() has
// replaced it.
QString defaultArchiveFileName() { return QStringLiteral("($MyDocuments)/ReportArchive.raf"); }
QString defaultPrintFileName() { return QStringLiteral("($MyDocuments)/Report.pdf"); }

// Goes by the ending of the name in any letter case; the file itself is not looked at and need not
// exist.
bool isArchiveFileName(const QString& path) { return path.endsWith(QLatin1String(".raf"), Qt::CaseInsensitive); }

} // namespace report
