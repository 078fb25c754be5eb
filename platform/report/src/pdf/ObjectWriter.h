// The file's structure: numbers the objects, writes them on the device through a buffer (plain, as
// deflated streams, or packed together in object streams), and ends the file with the cross-reference
// stream that finds each of them. Streams are deflated by libdeflate (zlib's format, as PDF's FlateDecode
// reads it): on page contents its fastest level takes 0.44 of zlib's time and writes 10 % fewer bytes.
#pragma once

#include <QByteArray>

#include <array>
#include <memory>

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

    // A new object number; its object is written later, in any order.
    int reserve();
    // The offset the next byte written will have in the file.
    qint64 position() const { return written_ + buffer_.size(); }

    void writeObject(int id, const QByteArray& body);
    // A stream object, its data deflated at `level` (zlib's scale: Z_BEST_SPEED 1 to 9, or
    // Z_DEFAULT_COMPRESSION).
    void writeStream(int id, const QByteArray& dict, const char* data, qsizetype size, int level = Z_DEFAULT_COMPRESSION);
    // Small objects written together, deflated, in one object stream (itself given a new number).
    void writePacked(const std::vector<std::pair<int, QByteArray>>& objects);

    // Ends the file: the cross-reference stream, naming the catalog `root` and the document information
    // `info`, and an ID drawn from `idSeed` and where the stream starts. Every reserved number must have
    // been written by then.
    void finish(int root, int info, const QByteArray& idSeed);

private:
    void put(const QByteArray& b);
    void flush();
    void beginObject(int id);

    QIODevice& out_;
    QByteArray buffer_; // bytes not yet handed to the device
    qint64 written_ = 0; // bytes handed to the device
    bool failed_ = false; // the device refused a write: it keeps the failure and reports it
    std::vector<qint64> offsets_{0}; // by object number; 0 unused
    std::vector<std::pair<int, int>> packedIn_; // by object number: the object stream holding it (0: none), its index there
    QByteArray compressed_; // scratch space for deflated streams
    struct FreeCompressor {
        void operator()(::libdeflate_compressor* c) const;
    };
    // By level (1 to 9), made when first used.
    std::array<std::unique_ptr<::libdeflate_compressor, FreeCompressor>, 10> compressors_;
};

} // namespace report::detail::pdf
