// The document's pictures: each one written once as an image object (its colours, and its opacity as a
// soft mask where it has any), named for the pages' resources in the order they are first drawn.
#pragma once

#include <QByteArray>
#include <QImage>

#include <unordered_map>
#include <utility>
#include <vector>

namespace report::detail::pdf {

class ObjectWriter;

class ImageEncoder {
public:
    explicit ImageEncoder(ObjectWriter& objects) : objects_(objects) { }

    // The resource name of a picture (/Im0, /Im1, ...), its image written when first asked for.
    QByteArray resource(const QImage& image);
    // The pictures' entries of a resource dictionary's /XObject, in the order they were first drawn.
    void appendResources(QByteArray& dict) const;

private:
    ObjectWriter& objects_;
    std::unordered_map<qint64, size_t> byKey_; // the picture's cache key -> index into images_
    std::vector<std::pair<int, QByteArray>> images_; // object, resource name
};

} // namespace report::detail::pdf
