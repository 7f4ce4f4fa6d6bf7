/*
 * Decodes picture bytes through QImageReader, bounding the size before the pixels are read, and
 * fetches the bytes of file, asset and data addresses. The two halves share no state: a caller
 * reads the bytes first and then hands them to decode(). Failures come back as an empty array or a
 * null image.
 */
#include "image_decoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QUrl>
#include <algorithm>

namespace {

// The bytes behind a data: address, or nothing when it is malformed.
QByteArray dataAddressPayload(const QString& address) {
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return {};
    // The 5 skips "data:". In "data:image/png;base64,..." the comma is at 21, so the header is the
    // 16 characters between.
    const QString header = address.mid(5, comma - 5);
    const QByteArray data = address.mid(comma + 1).toUtf8();
    // Percent signs are decoded first, as base64 characters may be written that way.
    if (header.endsWith(u";base64", Qt::CaseInsensitive))
        return QByteArray::fromBase64(QByteArray::fromPercentEncoding(data));
    return QByteArray::fromPercentEncoding(data);
}

} // namespace

QImage ImageDecoder::decode(const QByteArray& bytes, qreal devicePixelRatio) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const bool vector = reader.format() == "svg" || reader.format() == "svgz";
    const auto withinLargest = [](QSize pixels) {
        return std::max(pixels.width(), pixels.height()) > largestImageSide
                   ? pixels.scaled(largestImageSide, largestImageSide, Qt::KeepAspectRatio)
                   : pixels;
    };
    // A vector picture declared 3000 wide is asked for at 6000 for a ratio of 2 and capped to
    // 4096; its ratio then becomes 4096 / 3000, about 1.37, so it still shows 3000 wide.
    if (vector && size.isValid())
        reader.setScaledSize(withinLargest(size * devicePixelRatio));
    else if (size.isValid() && withinLargest(size) != size)
        reader.setScaledSize(withinLargest(size));
    QImage image = reader.read();
    // A vector picture keeps the size it declares, however finely it is rendered.
    if (vector && !image.isNull())
        image.setDevicePixelRatio(size.isValid() && size.width() > 0 ? qreal(image.width()) / size.width()
                                                                     : devicePixelRatio);
    return image;
}

bool ImageDecoder::isReadWithoutNetwork(const QString& address) {
    return address.startsWith(u"file://") || address.startsWith(u"asset://") || address.startsWith(u"data:");
}

QByteArray ImageDecoder::readWithoutNetwork(const QString& address) {
    if (address.startsWith(u"file://")) {
        QFile file(QUrl(address).toLocalFile());
        // The size is checked before anything is read into memory.
        return file.size() <= largestImageBytes && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    if (address.startsWith(u"asset://")) {
        QFile file(QStringLiteral(":/") + address.mid(8));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    if (address.startsWith(u"data:"))
        return dataAddressPayload(address);
    return {};
}
