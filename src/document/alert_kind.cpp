/*
 * Recognises the marker line of a callout by looking its name up in a fixed table of titles and
 * colours, and gives nothing for other text.
 */
#include "alert_kind.h"

std::optional<AlertKind> alertForMarker(QStringView firstLine) {
    const QStringView marker = firstLine.trimmed();
    if (!marker.startsWith(u"[!") || !marker.endsWith(u']'))
        return std::nullopt;
    // Both tests passed, so there are at least three characters: "[!NOTE]" has 7 and leaves 4,
    // "[!]" leaves an empty name that matches no entry.
    const QStringView name = marker.mid(2, marker.size() - 3);
    struct Known {
        const char16_t* name;
        const char16_t* title;
        QRgb color;
        QRgb darkColor;
    };
    static constexpr Known known[] = {
        {u"note", u"\u2139 Note", 0x0969DA, 0x4493F8},           {u"tip", u"\u263C Tip", 0x1A7F37, 0x3FB950},
        {u"important", u"\u203C Important", 0x8250DF, 0xAB7DF8}, {u"warning", u"\u26A0 Warning", 0x9A6700, 0xD29922},
        {u"caution", u"\u2298 Caution", 0xD1242F, 0xF85149},
    };
    for (const Known& k : known) {
        if (name.compare(QStringView(k.name), Qt::CaseInsensitive) == 0)
            return AlertKind{QString::fromUtf16(k.title), QColor::fromRgb(k.color), QColor::fromRgb(k.darkColor)};
    }
    return std::nullopt;
}
