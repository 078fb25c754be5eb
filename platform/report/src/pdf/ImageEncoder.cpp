/*
 * Turns each distinct picture into an image object of raw 8-bit RGB samples, handed to the
 * ObjectWriter on the first request, with a second grey image for its opacity where needed. Later
 * requests are answered from a table keyed by QImage::cacheKey(), and appendResources() lists what
 * has been collected up to the moment it is called.
 */
#include "ImageEncoder.h"

#include "ObjectWriter.h"

namespace report::detail::pdf {

QByteArray ImageEncoder::resource(const QImage& source)
{
    // The index is reserved before the picture exists; it comes true because the one entry
    // appended below lands at exactly that position.
    const auto [slot, fresh] = byKey_.try_emplace(source.cacheKey(), images_.size());
    if (!fresh)
        return images_[slot->second].second;
    const bool alpha = source.hasAlphaChannel();
    const QImage img = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    QByteArray rgb, mask;
    rgb.reserve(qsizetype(w) * h * 3);
    bool translucent = false;
    if (alpha)
        mask.reserve(qsizetype(w) * h);
    for (int yy = 0; yy < h; ++yy) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(yy));
        for (int xx = 0; xx < w; ++xx) {
            const QRgb p = row[xx];
            rgb += char(qRed(p));
            rgb += char(qGreen(p));
            rgb += char(qBlue(p));
            if (alpha) {
                mask += char(qAlpha(p));
                translucent |= qAlpha(p) != 255;
            }
        }
    }
    QByteArray dict
        = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h) + " /BitsPerComponent 8 /Interpolate true";
    // An alpha channel that is 255 throughout earns no mask. The mask takes the shared dictionary
    // first, so that /SMask ends up in the colour image alone.
    if (alpha && translucent) {
        const int smask = objects_.reserve();
        objects_.writeStream(smask, dict + " /ColorSpace /DeviceGray", mask);
        dict += " /SMask " + QByteArray::number(smask) + " 0 R";
    }
    const int id = objects_.reserve();
    objects_.writeStream(id, dict + " /ColorSpace /DeviceRGB", rgb);
    images_.emplace_back(id, "/Im" + QByteArray::number(qsizetype(images_.size())));
    return images_.back().second;
}

void ImageEncoder::appendResources(QByteArray& dict) const
{
    for (const auto& [object, name] : images_)
        dict += ' ' + name + ' ' + QByteArray::number(object) + " 0 R";
}

} // namespace report::detail::pdf
