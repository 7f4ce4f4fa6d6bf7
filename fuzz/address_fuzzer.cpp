// Address resolution: path joining, web paths, image addresses and link kinds.
// The input is an address and a base separated by the first line feed.
#include "address_resolution.h"
#include "fuzz_support.h"
#include "link_styling.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = inputText(data, size);
    const qsizetype split = text.indexOf(u'\n');
    const QString address = split < 0 ? text : text.left(split);
    const QString base = split < 0 ? QString() : text.mid(split + 1);

    (void)posixDirname(address);
    (void)posixJoin(base, address);
    (void)removeDotSegments(address);
    const QUrl parsed(base, QUrl::TolerantMode);
    if (parsed.isValid())
        (void)withReplacedPath(parsed, address).toString(QUrl::FullyEncoded);
    (void)resolveRelativeUrl(address, base);
    (void)resolveLinkAddress(address, base);
    (void)isAbsoluteImageAddress(address);
    (void)identifyLinkType(address, QStringLiteral("quorlin."));
    return 0;
}
