#include "ObjectWriter.h"

#include "Syntax.h"

#include <QCryptographicHash>
#include <QIODevice>

#include <algorithm>
#include <libdeflate.h>
#include <new>

namespace report::detail::pdf {

ObjectWriter::ObjectWriter(QIODevice& out) : out_(out)
{
    buffer_.reserve(1 << 19);
    put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
}

void ObjectWriter::flush()
{
    if (!buffer_.isEmpty() && !failed_ && out_.write(buffer_) != buffer_.size())
        failed_ = true;
    written_ += buffer_.size();
    buffer_.resize(0);
}

void ObjectWriter::put(const QByteArray& b)
{
    buffer_ += b;
    if (buffer_.size() >= (1 << 18))
        flush();
}

int ObjectWriter::reserve()
{
    offsets_.push_back(0);
    return int(offsets_.size() - 1);
}

void ObjectWriter::beginObject(int id)
{
    offsets_[size_t(id)] = position();
    QByteArray b;
    appendInt(b, id);
    b += " 0 obj\n";
    put(b);
}

void ObjectWriter::writeObject(int id, const QByteArray& body)
{
    beginObject(id);
    put(body);
    put("\nendobj\n");
}

void ObjectWriter::FreeCompressor::operator()(::libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

void ObjectWriter::writeStream(int id, const QByteArray& dict, const char* data, qsizetype size, int level)
{
    level = level == Z_DEFAULT_COMPRESSION ? 6 : std::clamp(level, 1, 9);
    auto& compressor = compressors_[size_t(level)];
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(level));
        if (!compressor)
            throw std::bad_alloc();
    }
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size_t(size));
    if (compressed_.size() < qsizetype(bound))
        compressed_.resize(qsizetype(bound));
    const size_t length = libdeflate_zlib_compress(compressor.get(), data, size_t(size), compressed_.data(), bound);
    if (length == 0)
        throw std::bad_alloc(); // the bound always holds the result
    beginObject(id);
    QByteArray head = "<< ";
    head += dict;
    head += " /Filter /FlateDecode /Length ";
    appendInt(head, qint64(length));
    head += " >>\nstream\n";
    put(head);
    put(QByteArray::fromRawData(compressed_.constData(), qsizetype(length)));
    put("\nendstream\nendobj\n");
}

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
    const QByteArray data = head + body;
    writeStream(stream, "/Type /ObjStm /N " + QByteArray::number(qsizetype(objects.size())) + " /First " + QByteArray::number(head.size()), data.constData(),
        data.size());
}

void ObjectWriter::finish(int root, int info, const QByteArray& idSeed)
{
    // The cross-reference stream: for each object its offset, or the object stream that holds it.
    const int xrefObject = reserve();
    const qint64 xref = position();
    offsets_[size_t(xrefObject)] = xref;
    QByteArray rows;
    rows.reserve(qsizetype(offsets_.size()) * 8);
    const auto row = [&rows](int type, qint64 field, int index) {
        rows += char(type);
        for (int shift = 32; shift >= 0; shift -= 8)
            rows += char(field >> shift);
        rows += char(index >> 8);
        rows += char(index);
    };
    row(0, 0, 0xffff);
    for (size_t i = 1; i < offsets_.size(); ++i) {
        if (i < packedIn_.size() && packedIn_[i].first != 0)
            row(2, packedIn_[i].first, packedIn_[i].second);
        else
            row(1, offsets_[i], 0);
    }
    const QByteArray id = QCryptographicHash::hash(idSeed + QByteArray::number(xref), QCryptographicHash::Md5).toHex();
    writeStream(xrefObject,
        "/Type /XRef /Size " + QByteArray::number(qsizetype(offsets_.size())) + " /W [1 5 2] /Root " + QByteArray::number(root) + " 0 R /Info "
            + QByteArray::number(info) + " 0 R /ID [<" + id + "> <" + id + ">]",
        rows.constData(), rows.size());
    put("startxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    flush();
}

} // namespace report::detail::pdf
