#pragma once

#include <QtGlobal>

class QIODevice;

// Text written out on demand rather than held: for values too large to keep
// a second copy of, such as the browsing state's tens of megabytes. A source
// never changes once made, so it may be written again later, from any thread.
class TextSource {
public:
    virtual ~TextSource() = default;

    // The exact number of bytes writeUtf8 writes.
    virtual qint64 utf8Size() const = 0;
    // Writes the text as UTF-8; the bytes written, or -1 when the device failed.
    virtual qint64 writeUtf8(QIODevice& device) const = 0;
};
