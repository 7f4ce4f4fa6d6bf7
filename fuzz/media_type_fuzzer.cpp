// Content types and charsets: the input is a content type, a line feed, and
// the body bytes that came with it.
#include "error_pages.h"
#include "fuzz_support.h"
#include "media_type.h"
#include "utf8_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\n');
    const QString contentType = QString::fromLatin1(split < 0 ? bytes : bytes.left(split));
    const QByteArray body = split < 0 ? QByteArray() : bytes.mid(split + 1);

    std::optional<QString> charset;
    (void)parseMediaType(contentType, &charset);
    (void)contentKindOf(contentType);
    (void)mediaTypeEssence(contentType);
    QString error;
    if (const std::optional<QByteArray> text = decodeBody(body, contentType, true, &error)) {
        if (!text->isValidUtf8())
            __builtin_trap();
        (void)isLikelyMarkdown(*text, contentType, QString());
        (void)extractTitle(*text);
    }
    if (const std::optional<QByteArray> text = checkedUtf8(body)) {
        // A text cut anywhere (here, as long as the content type) is still whole characters.
        if (!utf8Start(*text, contentType.size()).isValidUtf8())
            __builtin_trap();
    }
    return 0;
}
