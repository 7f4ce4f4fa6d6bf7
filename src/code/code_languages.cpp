/*
 * Turns the language word of a code block into the name asked of the highlighter. The word loses
 * its attribute punctuation, is checked for length and characters, put in lower case and looked up
 * in the aliases. An empty result means that no highlighting language was named.
 */
#include "code_languages.h"

#include <QHash>

namespace {

constexpr qsizetype longestLanguageName = 32;

// Names writers use that the grammars do not declare, or declare differently.
const QHash<QString, QString>& ownAliases() {
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("shell"), QStringLiteral("bash")},
        {QStringLiteral("shellsession"), QStringLiteral("shell")},
        {QStringLiteral("sh-session"), QStringLiteral("shell")},
        {QStringLiteral("jsonc"), QStringLiteral("json")},
        {QStringLiteral("json5"), QStringLiteral("json")},
        {QStringLiteral("vue"), QStringLiteral("xml")},
        {QStringLiteral("svelte"), QStringLiteral("xml")},
        {QStringLiteral("objective-c"), QStringLiteral("objectivec")},
        {QStringLiteral("emacs-lisp"), QStringLiteral("lisp")},
        {QStringLiteral("elisp"), QStringLiteral("lisp")},
    };
    return aliases;
}

bool isPlainText(const QString& name) {
    return name == u"text" || name == u"txt" || name == u"plain" || name == u"plaintext" || name == u"none" ||
           name == u"nohighlight" || name == u"output";
}

} // namespace

QString codeLanguageName(QStringView infoLanguage) {
    QStringView word = infoLanguage.trimmed();
    // One brace and then one dot are removed, in that order, so "{.Python}" ends up as "python".
    if (word.startsWith(u'{'))
        word = word.mid(1);
    if (word.startsWith(u'.'))
        word = word.mid(1);
    while (!word.isEmpty() && (word.endsWith(u'}') || word.endsWith(u',')))
        word.chop(1);
    if (word.isEmpty() || word.size() > longestLanguageName)
        return {};
    // Only ASCII letters, digits and a few signs pass, enough for "c++" and "c#"; a blank inside
    // the word rejects it.
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                             u == u'+' || u == u'#' || u == u'_' || u == u'-' || u == u'.';
        if (!allowed)
            return {};
    }
    const QString name = word.toString().toLower();
    if (isPlainText(name))
        return {};
    // Looked up once, not repeatedly: "shellsession" becomes "shell" and stays so, although
    // "shell" as written by an author becomes "bash". Names without an alias pass unchanged, even
    // if no grammar knows them.
    return ownAliases().value(name, name);
}
