/*
 * Turns one character reference into its text: numeric forms are computed here, and named ones go
 * to the Gumbo HTML parser through a small paragraph built around the name. Parsed answers,
 * including names that decode to nothing, are kept in a table shared by all callers behind a
 * mutex. Whatever fails a check comes back exactly as it was written.
 */
#include "character_references.h"

#include <QHash>
#include <QMutex>
#include <gumbo.h>

namespace {

// The HTML parser knows every named reference; asking it keeps one table for
// HTML and Markdown alike. Answers are remembered, as documents repeat them.
QString decodeNamed(const QString& reference) {
    static QMutex mutex;
    static QHash<QString, QString> known;
    {
        // The lock is dropped before parsing, so a slow parse holds up no other thread; two
        // threads may then parse the same name, and both store the same answer.
        const QMutexLocker lock(&mutex);
        const auto it = known.constFind(reference);
        if (it != known.constEnd())
            return *it;
    }
    QString decoded = reference;
    const QByteArray html = "<p>" + reference.toUtf8();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    const GumboNode* body = static_cast<const GumboNode*>(output->root->v.element.children.data[1]);
    if (body->v.element.children.length == 1) {
        const auto* p = static_cast<const GumboNode*>(body->v.element.children.data[0]);
        if (p->type == GUMBO_NODE_ELEMENT && p->v.element.children.length == 1) {
            const auto* text = static_cast<const GumboNode*>(p->v.element.children.data[0]);
            // The text is copied out here because the parse tree is destroyed below. For "&notit;"
            // HTML yields "¬it;", whose semicolon shows that only a prefix was taken.
            const QString value = QString::fromUtf8(text->v.text.text);
            // Only a whole name with its ";" counts; HTML's legacy prefixes do not.
            if (text->type == GUMBO_NODE_TEXT && value != reference && value.size() <= 4 &&
                (value == u";" || !value.contains(u';')))
                decoded = value;
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    const QMutexLocker lock(&mutex);
    // Once 4096 answers are stored, new names are parsed each time they occur.
    if (known.size() < 4096)
        known.insert(reference, decoded);
    return decoded;
}

} // namespace

QString decodeCharacterReference(QStringView reference) {
    if (reference.size() < 3 || reference.front() != u'&' || reference.back() != u';' || reference.size() > 40)
        return reference.toString();
    const QStringView body = reference.mid(1, reference.size() - 2);
    if (body.startsWith(u'#')) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        uint codePoint = body.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok)
            return reference.toString();
        // Zero, surrogates and values past the Unicode range become U+FFFD, so "&#xD800;" does
        // too; digits too large for a uint already failed the conversion and stay as text.
        if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            codePoint = 0xFFFD;
        const char32_t c = codePoint;
        return QString::fromUcs4(&c, 1);
    }
    // Only ASCII letters and digits go on, so no markup can reach the parser inside a name.
    for (const QChar c : body) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return reference.toString();
    }
    return decodeNamed(reference.toString());
}
