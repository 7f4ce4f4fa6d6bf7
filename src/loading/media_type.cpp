/*
 * Interprets content types and uses them to decode a body to UTF-8 and to decide whether a text
 * should be shown as Markdown. decodeBody parses the header strictly and picks a decoder by its
 * charset, and a header that does not parse is an error. The kind of content is found more
 * loosely, by looking for marks inside the type. Where the type leaves it open, isLikelyMarkdown
 * goes on to the text and leans towards Markdown.
 */
#include "media_type.h"

#include "utf8_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

enum class Charset { Utf8, Latin1, Ascii };

// The registered names and aliases of UTF-8 and US-ASCII; every other name,
// ISO-8859-1 and its aliases included, decodes as Latin-1.
Charset charsetNamed(const QString& name) {
    // Both lists are in lower case, because they are compared with the lowered name.
    static const QStringList utf8{QStringLiteral("utf-8"), QStringLiteral("csutf8")};
    static const QStringList ascii{QStringLiteral("us-ascii"),
                                   QStringLiteral("iso-ir-6"),
                                   QStringLiteral("ansi_x3.4-1968"),
                                   QStringLiteral("ansi_x3.4-1986"),
                                   QStringLiteral("iso_646.irv:1991"),
                                   QStringLiteral("iso646-us"),
                                   QStringLiteral("us"),
                                   QStringLiteral("ibm367"),
                                   QStringLiteral("cp367"),
                                   QStringLiteral("csascii")};
    const QString key = name.toLower();
    if (utf8.contains(key))
        return Charset::Utf8;
    if (ascii.contains(key))
        return Charset::Ascii;
    return Charset::Latin1;
}

bool isTokenChar(QChar c) {
    // This leaves only 0x21 to 0x7E, so isLetterOrNumber, which accepts letters of every script,
    // sees ASCII alone. The characters "/", ";", "=" and the double quote are not token
    // characters, and so they end a token.
    if (c.unicode() > 0x7E || c.unicode() <= 0x20)
        return false;
    if (c.isLetterOrNumber())
        return true;
    return QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

} // namespace

// The comparison is case-sensitive and expects lower case. The general "application/" test has to
// be last, or "application/pdf" and "application/xhtml+xml" would not be seen as Pdf and Html.
// "text/plain" matches nothing and is Unknown.
ContentKind contentKindOf(const QString& contentType) {
    for (const char* marker : {"markdown", "text/md", "text/x-markdown"}) {
        if (contentType.contains(QLatin1String(marker)))
            return ContentKind::Markdown;
    }
    if (contentType.contains(u"html"))
        return ContentKind::Html;
    if (contentType.contains(u"pdf"))
        return ContentKind::Pdf;
    if (contentType.contains(u"image/"))
        return ContentKind::Image;
    if (contentType.contains(u"video/"))
        return ContentKind::Video;
    if (contentType.contains(u"audio/"))
        return ContentKind::Audio;
    if (contentType.contains(u"application/"))
        return ContentKind::OtherApplication;
    return ContentKind::Unknown;
}

// "text/html; charset=utf-8" gives "text/html".
QString mediaTypeEssence(const QString& contentType) { return contentType.section(u';', 0, 0).trimmed(); }

// Accepts type "/" subtype, followed by parameters that each begin with ";". charset must not be
// null; it may already be set when a later parameter makes the function return false, so it counts
// only after true.
bool parseMediaType(const QString& text, std::optional<QString>* charset) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text.at(i) == u' ' || text.at(i) == u'\t'))
            ++i;
    };
    auto token = [&]() -> QString {
        const qsizetype start = i;
        while (i < n && isTokenChar(text.at(i)))
            ++i;
        return text.mid(start, i - start);
    };

    skipBlanks();
    // token() moves i forward, so the tests must run in this order: first a type that is not
    // empty, then the slash right behind it. A blank before the slash is refused.
    if (token().isEmpty() || i >= n || text.at(i) != u'/')
        return false;
    ++i;
    if (token().isEmpty())
        return false;
    skipBlanks();
    while (i < n) {
        if (text.at(i) != u';')
            return false;
        ++i;
        skipBlanks();
        // Lets "text/html;" and "text/html;;charset=utf-8" through. The loop still ends, because
        // each round steps over one ";".
        if (i >= n || text.at(i) == u';')
            continue; // empty parameter
        const QString name = token();
        if (name.isEmpty() || i >= n || text.at(i) != u'=')
            return false;
        ++i;
        QString value;
        // A quoted value may hold blanks and ";" and may be empty, unlike a bare one. The quotes
        // are not kept: charset="utf-8" gives utf-8.
        if (i < n && text.at(i) == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == u'"') {
                    closed = true;
                    break;
                }
                // A backslash stands for the character after it, so an escaped quote is kept and
                // does not close the value.
                if (c == u'\\') {
                    if (i >= n)
                        return false;
                    value += text.at(i++);
                } else if (c.unicode() < 0x20 && c != u'\t') {
                    return false;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return false;
        } else {
            value = token();
            if (value.isEmpty())
                return false;
        }
        // The first charset wins; later ones must still be well formed but are ignored.
        if (!charset->has_value() && name.compare(u"charset", Qt::CaseInsensitive) == 0)
            *charset = value;
        skipBlanks();
    }
    return true;
}

QString utf8DecodeFailure() { return QStringLiteral("Failed to decode data using encoding 'utf-8'"); }

// Returns the body as UTF-8, or nothing with the reason in error, which must not be null and is
// left alone on success. With hasContentType false, contentType is not looked at.
std::optional<QByteArray> decodeBody(const QByteArray& body, const QString& contentType, bool hasContentType,
                                     QString* error) {
    std::optional<QString> charsetName;
    if (hasContentType && !parseMediaType(contentType, &charsetName)) {
        *error = QStringLiteral("Invalid media type \"%1\"").arg(contentType);
        return std::nullopt;
    }
    // No charset means Latin-1, even if the bytes happen to be valid UTF-8.
    switch (charsetName ? charsetNamed(*charsetName) : Charset::Latin1) {
    case Charset::Utf8:
        if (auto text = checkedUtf8(body))
            return text;
        *error = utf8DecodeFailure();
        return std::nullopt;
    case Charset::Ascii:
        for (const char c : body) {
            // The cast matters where char is signed: there a byte above 127 is negative and would
            // pass the comparison.
            if (static_cast<unsigned char>(c) > 127) {
                *error = QStringLiteral("Failed to decode data using encoding 'us-ascii': byte above 127");
                return std::nullopt;
            }
        }
        // ASCII is already valid UTF-8, so the bytes are returned as they are.
        return body;
    case Charset::Latin1:
        break;
    }
    // Cannot fail, since every byte is a Latin-1 character. The byte 0xE9 becomes the two bytes
    // 0xC3 0xA9, so the result can be up to twice as long as the body.
    return QString::fromLatin1(body).toUtf8();
}

bool isLikelyMarkdown(const QByteArray& utf8, const QString& contentType, const QString& address) {
    Q_UNUSED(address);
    // A known type settles the matter without a look at the text. An empty or Unknown type, such
    // as "text/plain", leaves it to the tests below.
    if (!contentType.isEmpty()) {
        switch (contentKindOf(contentType.toLower())) {
        case ContentKind::Markdown:
            return true;
        case ContentKind::Unknown:
            break;
        default:
            return false;
        }
    }
    // The text is never longer than its UTF-8.
    const QString body = utf8.size() > 100 ? QString::fromUtf8(utf8) : QString();
    // The length is tested again in characters: 60 two-byte letters are 120 bytes but only 60
    // characters, and so count as Markdown without further tests.
    if (body.size() > 100) {
        // Without the multiline option "^" matches only at the start of the text: "# Title" there
        // counts, but "#Title" or a heading on a later line does not.
        static const QRegularExpression headingAtStart(QStringLiteral("^#+ "));
        // The dot does not match a line break, so the whole link has to stand on one line.
        static const QRegularExpression linkShape(QStringLiteral("\\[.+\\]\\(.+\\)"));
        // The Markdown signs are tried before the HTML ones, so a text with both a Markdown link
        // and an "<html" tag is taken as Markdown.
        if (headingAtStart.match(body).hasMatch())
            return true;
        if (linkShape.match(body).hasMatch())
            return true;
        if (body.contains(u"<!DOCTYPE html>", Qt::CaseInsensitive))
            return false;
        if (body.contains(u"<html", Qt::CaseInsensitive))
            return false;
    }
    // Text with no sign either way, plain prose included, is taken as Markdown.
    return true;
}
