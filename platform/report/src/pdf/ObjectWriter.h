// The file's structure: numbers the objects, writes them on the device (plain, as deflated streams, or
// packed together in object streams), and ends the file with the cross-reference stream that finds each
// of them. Streams are deflated by libdeflate (zlib's format, as PDF's FlateDecode reads it): on page
// contents its fastest level takes 0.44 of zlib's time and writes 10 % fewer bytes.
//
// Deflating and writing happen on a thread of the writer's own, in the order the objects were handed
// over, so that the caller goes on with the next page meanwhile; the file's bytes are those a writer
// without the thread would write. What the caller hands over waits in a queue of bounded size.
#pragma once

#include <QByteArray>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <zlib.h>

class QIODevice;
struct libdeflate_compressor;

namespace report::detail::pdf {

class ObjectWriter {
public:
    // Starts the file: its header (PDF 1.5, for object and cross-reference streams).
    explicit ObjectWriter(QIODevice& out);
    // Without finish(), what is still queued is dropped: the file is left unfinished.
    ~ObjectWriter();
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // A new object number; its object is written later, in any order.
    int reserve() { return nextObject_++; }

    void writeObject(int id, QByteArray body);
    // A stream object, its data deflated at `level` (zlib's scale: Z_BEST_SPEED 1 to 9, or
    // Z_DEFAULT_COMPRESSION). The data is copied: the caller may reuse its buffer at once.
    void writeStream(int id, QByteArray dict, QByteArrayView data, int level = Z_DEFAULT_COMPRESSION);
    // Small objects written together, deflated, in one object stream (itself given a new number).
    void writePacked(const std::vector<std::pair<int, QByteArray>>& objects);

    // Ends the file: the cross-reference stream, naming the catalog `root` and the document information
    // `info`, and an ID drawn from `idSeed` and where the stream starts. Every reserved number must have
    // been written by then. Returns when the last byte is on the device. A failure of the writer's thread
    // (memory) is thrown here, or by the next call after it.
    void finish(int root, int info, const QByteArray& idSeed);

private:
    struct Job {
        enum class Kind { Object, Stream, End } kind = Kind::Object;
        int id = 0;
        QByteArray head; // an object's body, a stream's dictionary, the end's ID seed
        QByteArray data; // a stream's data
        int level = 0; // a stream's deflate level, 1 to 9
        int root = 0, info = 0, size = 0; // the end's: catalog, information, number of objects
        std::vector<std::pair<int, int>> packedIn; // the end's: where packed objects are
    };
    void submit(Job job);
    void run();

    // The writer's thread's own.
    void write(Job& job);
    void end(Job& job);
    void put(const QByteArray& b);
    void put(const char* data, qsizetype size);
    void flush();
    void beginObject(int id);
    qint64 position() const { return written_ + buffer_.size(); }
    QByteArray deflated(const QByteArray& data, int level);

    QIODevice& out_;
    int nextObject_ = 1; // the caller's: object 0 is unused
    std::vector<std::pair<int, int>> packedIn_; // the caller's: by object number, the object stream holding it (0: none), its index there

    QByteArray buffer_; // bytes not yet handed to the device
    qint64 written_ = 0; // bytes handed to the device
    bool failed_ = false; // the device refused a write: it keeps the failure and reports it
    std::vector<qint64> offsets_; // by object number
    QByteArray compressed_; // scratch space for deflated streams
    struct FreeCompressor {
        void operator()(::libdeflate_compressor* c) const;
    };
    // By level (1 to 9), made when first used.
    std::array<std::unique_ptr<::libdeflate_compressor, FreeCompressor>, 10> compressors_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    qsizetype queuedBytes_ = 0;
    bool stop_ = false; // the caller gave up: drop what is queued
    std::exception_ptr failure_; // the writer's thread ended on it
    // Buffers of streams written, for the next streams: memory goes back to the thread that took it, rather
    // than being freed on the writer's thread, where the allocator's lock would stop both threads.
    std::vector<QByteArray> spare_;
    std::thread thread_;
};

} // namespace report::detail::pdf
