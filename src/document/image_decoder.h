#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// How a picture's bytes become an image, and where the bytes of the addresses
// read without the network come from: local files, packaged assets (asset://)
// and data: addresses. Pure work for any thread: the screen's image loader and
// the printed copy of a document no screen holds both go through here.
class ImageDecoder {
public:
    // Larger pictures, and vector pictures rendered larger, are scaled down
    // to this side in pixels; larger files are not read.
    static constexpr int largestImageSide = 4096;
    static constexpr qint64 largestImageBytes = 32 * 1024 * 1024;

    // A null image when the bytes are no picture. Vector pictures are
    // rendered at devicePixelRatio pixels per logical pixel.
    static QImage decode(const QByteArray& bytes, qreal devicePixelRatio);

    static bool isReadWithoutNetwork(const QString& address);
    // Empty when the address cannot be read (or is read through the network).
    static QByteArray readWithoutNetwork(const QString& address);
};
