#include "utf8_text.h"

#include <algorithm>

std::optional<QByteArray> checkedUtf8(QByteArray bytes) {
    if (!bytes.isValidUtf8())
        return std::nullopt;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

QByteArrayView utf8Start(QByteArrayView utf8, qsizetype length) {
    qsizetype end = std::clamp<qsizetype>(length, 0, utf8.size());
    // Back over continuation bytes to the lead byte of the last character
    // kept, which goes too when some of its bytes are not kept.
    qsizetype lead = end;
    while (lead > 0 && lead > end - 4 && (static_cast<unsigned char>(utf8[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        const auto first = static_cast<unsigned char>(utf8[lead - 1]);
        const qsizetype need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (need > end - (lead - 1))
            end = lead - 1;
    }
    return utf8.first(end);
}
