/*
 * Assembles a PDF on a thread of its own: callers queue objects as jobs, and the thread deflates
 * streams, notes where objects begin and writes through a buffer to the device. The mutex guards
 * the queue, its byte count, the spare buffers, the stop flag and the stored exception; once the
 * thread runs, the buffer, offsets and compressors are its own. Jobs are written in the order
 * submitted, so finish() comes last: its job writes the cross-reference stream. An exception on
 * the thread resurfaces in the caller's next submit() or in finish().
 */
#include "ObjectWriter.h"

#include "Syntax.h"

#include <QCryptographicHash>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <new>

namespace report::detail::pdf {

namespace {

// What may wait for the writer's thread: some thirty pages of a statement.
constexpr qsizetype kQueuedBytes = 1 << 19;

} // namespace

ObjectWriter::ObjectWriter(QIODevice& out) : out_(out)
{
    buffer_.reserve(1 << 19);
    // The header goes in before the thread starts, so the buffer is never shared. The four high
    // bytes on its second line mark the file as binary to other programs.
    put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    thread_ = std::thread([this] { run(); });
}

// Without a finish() this abandons whatever is still queued, as run() looks at stop_ before it
// takes a job. After finish() the thread is already joined.
ObjectWriter::~ObjectWriter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Blocks while the queue is full. Only stream data counts: with 400000 bytes waiting, a job of
// 200000 waits because 600000 exceeds 524288. A failure also ends the wait, since nothing would
// drain the queue any more.
void ObjectWriter::submit(Job job)
{
    std::unique_lock lock(mutex_);
    // One job larger than the whole queue still goes in when the queue is empty.
    changed_.wait(lock, [&] { return failure_ || queue_.empty() || queuedBytes_ + job.data.size() <= kQueuedBytes; });
    if (failure_)
        std::rethrow_exception(failure_);
    queuedBytes_ += job.data.size();
    queue_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
}

void ObjectWriter::run()
{
    Job job;
    for (;;) {
        bool wake = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            // Here job is still the one written in the previous round, so its data buffer can be
            // handed back for writeStream() to reuse.
            if (job.kind == Job::Kind::Stream && spare_.size() < 8)
                spare_.push_back(std::move(job.data));
            job = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= job.data.size();
            // A caller stopped at a full queue goes on when half of it is written, not after every object.
            wake = queuedBytes_ <= kQueuedBytes / 2;
        }
        if (wake)
            changed_.notify_all();
        // An exception leaving the thread's function would terminate the program, so it is kept
        // for a caller to rethrow.
        try {
            write(job);
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
            }
            changed_.notify_all();
            return;
        }
        if (job.kind == Job::Kind::End)
            return;
    }
}

void ObjectWriter::writeObject(int id, QByteArray body)
{
    Job job;
    job.id = id;
    job.head = std::move(body);
    submit(std::move(job));
}

void ObjectWriter::writeStream(int id, QByteArray dict, QByteArrayView data, int level)
{
    Job job;
    job.kind = Job::Kind::Stream;
    job.id = id;
    job.head = std::move(dict);
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            job.data = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // The data is copied, so the caller's view need only last for this call; the copy happens
    // outside the lock to keep the thread moving.
    job.data.resize(data.size());
    std::memcpy(job.data.data(), data.data(), size_t(data.size()));
    job.level = level == Z_DEFAULT_COMPRESSION ? 6 : std::clamp(level, 1, 9);
    submit(std::move(job));
}

// The stream starts with pairs of object number and offset within the body. Object 7 with a text
// of 4 bytes, then object 9, give "7 0 9 5 ", so /First is 8.
void ObjectWriter::writePacked(const std::vector<std::pair<int, QByteArray>>& objects)
{
    if (objects.empty())
        return;
    const int stream = reserve();
    QByteArray head, body;
    for (size_t i = 0; i < objects.size(); ++i) {
        const auto& [object, text] = objects[i];
        appendInt(head, object);
        head += ' ';
        appendInt(head, body.size());
        head += ' ';
        body += text;
        body += '\n';
        if (packedIn_.size() <= size_t(object))
            packedIn_.resize(size_t(object) + 1, {0, 0});
        packedIn_[size_t(object)] = {stream, int(i)};
    }
    const qsizetype first = head.size();
    writeStream(stream, "/Type /ObjStm /N " + QByteArray::number(qsizetype(objects.size())) + " /First " + QByteArray::number(first), std::move(head) + body);
}

void ObjectWriter::finish(int root, int info, const QByteArray& idSeed)
{
    Job job;
    job.kind = Job::Kind::End;
    job.head = idSeed;
    job.root = root;
    job.info = info;
    // The next free number becomes the cross-reference stream's own.
    job.size = nextObject_;
    job.packedIn = std::move(packedIn_);
    submit(std::move(job));
    thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
}

// The writer's thread from here on.

void ObjectWriter::write(Job& job)
{
    switch (job.kind) {
    case Job::Kind::Object:
        beginObject(job.id);
        put(job.head);
        put("\nendobj\n");
        break;
    case Job::Kind::Stream: {
        // Deflated first because /Length precedes the data and needs the compressed size.
        const QByteArray& data = deflated(job.data, job.level);
        beginObject(job.id);
        QByteArray head = "<< ";
        head += job.head;
        head += " /Filter /FlateDecode /Length ";
        appendInt(head, data.size());
        head += " >>\nstream\n";
        put(head);
        put(data);
        put("\nendstream\nendobj\n");
        break;
    }
    case Job::Kind::End:
        end(job);
        break;
    }
}

// After a short write nothing more is sent to the device, but written_ keeps counting.
void ObjectWriter::flush()
{
    if (!buffer_.isEmpty() && !failed_ && out_.write(buffer_) != buffer_.size())
        failed_ = true;
    written_ += buffer_.size();
    buffer_.resize(0);
}

void ObjectWriter::put(const char* data, qsizetype size)
{
    buffer_.append(data, size);
    if (buffer_.size() >= (1 << 18))
        flush();
}

void ObjectWriter::put(const QByteArray& b) { put(b.constData(), b.size()); }

void ObjectWriter::beginObject(int id)
{
    if (offsets_.size() <= size_t(id))
        offsets_.resize(size_t(id) + 1, 0);
    // Taken before the object's first byte is put, since the cross-reference entry must point at
    // its number.
    offsets_[size_t(id)] = position();
    QByteArray b;
    appendInt(b, id);
    b += " 0 obj\n";
    put(b);
}

void ObjectWriter::FreeCompressor::operator()(::libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

// The data deflated, in scratch space that the next call reuses.
QByteArray ObjectWriter::deflated(const QByteArray& data, int level)
{
    auto& compressor = compressors_[size_t(level)];
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(level));
        if (!compressor)
            throw std::bad_alloc();
    }
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size_t(data.size()));
    if (compressed_.size() < qsizetype(bound))
        compressed_.resize(qsizetype(bound));
    const size_t length = libdeflate_zlib_compress(compressor.get(), data.constData(), size_t(data.size()), compressed_.data(), bound);
    if (length == 0)
        throw std::bad_alloc(); // the bound always holds the result
    return QByteArray::fromRawData(compressed_.constData(), qsizetype(length));
}

void ObjectWriter::end(Job& job)
{
    // The cross-reference stream: for each object its offset, or the object stream that holds it.
    const int xrefObject = job.size;
    const qint64 xref = position();
    // The stream lists itself too, so its offset is entered before the rows are built.
    offsets_.resize(size_t(xrefObject) + 1, 0);
    offsets_[size_t(xrefObject)] = xref;
    QByteArray rows;
    rows.reserve(qsizetype(offsets_.size()) * 8);
    // Eight bytes, matching /W [1 5 2], high byte first: an object at offset 70000 gives 01, 00 00
    // 01 11 70, 00 00.
    const auto row = [&rows](int type, qint64 field, int index) {
        rows += char(type);
        for (int shift = 32; shift >= 0; shift -= 8)
            rows += char(field >> shift);
        rows += char(index >> 8);
        rows += char(index);
    };
    row(0, 0, 0xffff);
    for (size_t i = 1; i < offsets_.size(); ++i) {
        // A first member of 0 means the object is not packed, as number 0 heads the free list.
        if (i < job.packedIn.size() && job.packedIn[i].first != 0)
            row(2, job.packedIn[i].first, job.packedIn[i].second);
        else
            row(1, offsets_[i], 0);
    }
    const QByteArray id = QCryptographicHash::hash(job.head + QByteArray::number(xref), QCryptographicHash::Md5).toHex();
    Job stream;
    stream.kind = Job::Kind::Stream;
    stream.id = xrefObject;
    stream.head = "/Type /XRef /Size " + QByteArray::number(qsizetype(offsets_.size())) + " /W [1 5 2] /Root " + QByteArray::number(job.root) + " 0 R /Info "
        + QByteArray::number(job.info) + " 0 R /ID [<" + id + "> <" + id + ">]";
    stream.data = std::move(rows);
    stream.level = 6;
    // Written directly, since this already runs on the writer's thread.
    write(stream);
    put("startxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    flush();
}

} // namespace report::detail::pdf
