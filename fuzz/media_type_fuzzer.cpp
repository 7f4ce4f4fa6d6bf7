// Content types and charsets: the input is a content type, a line feed, and
// the body bytes that came with it.
#include "fuzz_support.h"
#include "markdown_service.h"
#include "media_type.h"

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
    if (const std::optional<QString> text = decodeBody(body, contentType, true, &error))
        (void)MarkdownService::isLikelyMarkdown(*text, contentType, QString());
    (void)decodeUtf8(body);
    return 0;
}
