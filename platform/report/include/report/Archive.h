// Report archives: the laid-out pages of a report kept in a file (".raf"), so that a report printed
// once can be opened in the preview, printed or saved as PDF later, exactly as it was laid out and
// without the data it came from. The file format is described in platform/report/ARCHIVE.md.
#pragma once

#include "report/Document.h"
#include "report/Report.h"
#include "sysutils/SysUtils.h"

#include <QString>
#include <memory>

class QIODevice;

namespace report {

// A file that is not a report archive, or one that is damaged, truncated or of a newer format. The
// message names the file and what is wrong with it.
class EArchiveError : public sys::Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EArchiveError"); }
};

// What the reader accepts at most; anything past these is refused as damaged before it is allocated.
// The sums are what a desktop can give one open archive next to everything else it runs, while the
// preview or the PDF writer takes its own share: a picture's pixels and every page's drawings are held at
// once. A report's pictures are a company logo or a few scans, stored once however many pages show them.
struct TArchiveLimits {
    static constexpr quint32 SectionBytes = 64u << 20; // one section on disk
    static constexpr quint32 PageBytes = 16u << 20; // one page, unpacked
    static constexpr quint32 ItemsPerPage = 200000;
    static constexpr quint32 ImagesPerPage = 4096;
    static constexpr quint32 Pages = 1000000;
    static constexpr quint32 Fonts = 65536; // item font indexes are 16 bits
    static constexpr quint32 Images = 65536;
    static constexpr quint32 ImageSide = 8192; // pixels
    static constexpr quint64 ImagePixels = 16u << 20;
    // Every picture decoded, counted from its header before it is: eight of the largest (16 Mi pixels of
    // 4 bytes), or some thirty A4 pages scanned at 200 dpi in colour. Pictures past that are not a
    // report's; decoding and embedding them is what took minutes and gigabytes.
    static constexpr quint64 ImageBytes = 512ull << 20;
    // Two entries a page of the largest archive (the page and a group starting on it). The preview's
    // outline pane costs about 550 bytes an entry, so at most about 1.1 GB.
    static constexpr quint32 OutlineNodes = 2000000;
    static constexpr quint32 OutlineDepth = 64;
    static constexpr quint32 StringUnits = 65536; // titles, paper and font names, outline captions
    // Everything unpacked, all pages and pictures together: a quarter of a desktop of 8 GiB, and five
    // times what a million pages of a statement took to convert to PDF (under 400 MB).
    static constexpr quint64 TotalBytes = 2ull << 30;
    static constexpr double Millimetres = 100000; // any position or size on a page
};

// Writes a whole document; replaces `path` only once the archive is complete (sys::ReplacingFile).
// Throws sys::EFCreateError / sys::EWriteError; an existing file is then left as it was.
void writeArchive(const TppDocument& doc, const QString& path);

// Reads an archive; throws EArchiveError naming `path` and the fault.
std::shared_ptr<TppDocument> readArchive(const QString& path);
// The same from an open device; `source` names it in error messages.
std::shared_ptr<TppDocument> readArchive(QIODevice& in, const QString& source);

// A page sink that writes the pages into an archive as the layout hands them over, keeping none of
// them: a long report goes to its archive in the memory of one page. The archive replaces `path` in
// end() and only if the report was complete; a cancelled or failed run leaves the old file alone.
class TppArchiveSink : public TppPageSink {
public:
    explicit TppArchiveSink(const QString& path);
    ~TppArchiveSink() override;
    void begin(const TppDocument& doc) override;
    bool addPage(const TppDocument& doc, std::shared_ptr<const TppPage> page) override;
    void end(const TppDocument& doc) override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// Hands a document's pages to a sink as a generation would: `doc` takes the page setup, title, fonts
// and outline of `from`, and the sink every page in order (until it asks to stop).
void playDocument(const TppDocument& from, TppDocument& doc, TppPageSink& sink);

// Where the user's files go by default: the XDG documents folder when it exists, else the home folder.
QString documentsFolder();
// Expands the "($MyDocuments)" placeholder that starts a design's file names (either slash after it).
QString expandFileName(const QString& name);
// "($MyDocuments)/ReportArchive.raf" and "($MyDocuments)/Report.pdf", unexpanded.
QString defaultArchiveFileName();
QString defaultPrintFileName();
// A printer's output file that asks for an archive rather than a PDF: its name ends in ".raf".
bool isArchiveFileName(const QString& path);

} // namespace report
