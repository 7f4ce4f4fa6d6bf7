/*
 * Runs highlight.js in a QJSEngine and turns the HTML it returns into tokens that point into the
 * original code. On first use the bundle and grammars are read from resources, rewritten as text
 * to suit the engine, and evaluated; two script functions are kept for later calls. Each block
 * then passes the size limit, the load check, the language check and the timed script call before
 * HtmlTokenReader parses the HTML. A failure at any of these steps returns an outcome without
 * tokens, so callers can show the block plain.
 */
#include "code_highlighter.h"

#include "script_watchdog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <mutex>

namespace {

const QString bundlePath = QStringLiteral(":/highlight/highlight.min.js");
const QString grammarFolder = QStringLiteral(":/highlight/languages");

// Qt 6.4's engine takes "__proto__: null" in an object literal for a property
// of that name, which the bundle then registers as a language.
void dropNullPrototypes(QString& source) {
    // The trailing comma goes too, so that "{__proto__:null,a:1}" becomes "{a:1}" and still
    // parses.
    static const QRegularExpression nullPrototype(QStringLiteral(R"(__proto__\s*:\s*null\s*,?)"));
    source.remove(nullPrototype);
}

// The engine has no Unicode property escapes, and its Unicode mode finds a
// match only at the very start of the text. The grammars that ask for that
// mode use the escapes for identifiers, tag names and operators, so the
// characters beyond ASCII stand in for letters, and the common symbol and
// punctuation blocks for symbols, in the ordinary mode.
QString propertyRanges(QStringView property) {
    if (property == u"L" || property == u"XID_Start")
        return QStringLiteral(R"(A-Za-z\u00AA-\uFFFF)");
    if (property == u"XID_Continue")
        return QStringLiteral(R"(0-9A-Za-z_\u00AA-\uFFFF)");
    if (property == u"S" || property == u"P")
        return QStringLiteral(R"(\u00A1-\u00BF\u00D7\u00F7\u2010-\u2BFF)");
    return {};
}

// Goes together with replacePropertyEscapes: in the ordinary mode "\p{L}" would match the literal
// text "p{L}".
void dropUnicodeMode(QString& source) {
    static const QRegularExpression unicodeMode(QStringLiteral(R"(unicodeRegex\s*:\s*(!0|true)\s*,?)"));
    source.remove(unicodeMode);
}

bool insideCharacterClass(const QString& source, qsizetype at) {
    // Walks back to the nearest unescaped bracket. A slash or a line break also ends the search,
    // as the likely start of the expression.
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = source[i];
        if (i > 0 && source[i - 1] == u'\\')
            continue;
        if (c == u'[')
            return true;
        if (c == u']' || c == u'/' || c == u'\n')
            return false;
    }
    return false;
}

void replacePropertyEscapes(QString& source) {
    static const QRegularExpression escape(QStringLiteral(R"(\\p\{(\w+)\})"));
    QString out;
    qsizetype copied = 0;
    for (auto it = escape.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString ranges = propertyRanges(m.capturedView(1));
        // An unknown property stays as written: `copied` does not move, so the next piece taken
        // over includes it.
        if (ranges.isEmpty())
            continue;
        out += QStringView(source).mid(copied, m.capturedStart() - copied);
        out += insideCharacterClass(source, m.capturedStart()) ? ranges : u'[' + ranges + u']';
        copied = m.capturedEnd();
    }
    if (copied == 0)
        return;
    out += QStringView(source).mid(copied);
    source = out;
}

QString readAdapted(const QString& path) {
    QFile file(path);
    // An empty result makes ensureLoaded() report a missing bundle; for a grammar it is an empty
    // script without effect.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString source = QString::fromUtf8(file.readAll());
    dropNullPrototypes(source);
    dropUnicodeMode(source);
    replacePropertyEscapes(source);
    return source;
}

// The engine's compiler remarks on the minified library's style (names used
// before their declaration); the application writes no log.
void silenceScriptCompiler() {
    static std::once_flag once;
    // Installing the filter twice would store it as its own predecessor, and it would then call
    // itself without end.
    std::call_once(once, [] {
        static QLoggingCategory::CategoryFilter previous = nullptr;
        previous = QLoggingCategory::installFilter([](QLoggingCategory* category) {
            // installFilter already runs the new filter over the known categories before it
            // returns, when `previous` is still null.
            if (previous)
                previous(category);
            if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0)
                category->setEnabled(QtWarningMsg, false);
        });
    });
}

// The application writes no log, so the console the library reports to is silent.
constexpr auto silentConsole = R"(
    var console = (function () {
        const silent = function () {};
        return { log: silent, info: silent, warn: silent, error: silent, debug: silent };
    })();
)";

// Our side of the engine: highlight() returns the library's HTML.
constexpr auto glue = R"((function () {
    hljs.configure({ ignoreUnescapedHTML: true });
    return {
        highlight: function (code, language) {
            const result = hljs.highlight(code, { language: language, ignoreIllegals: true });
            if (result.errorRaised)
                throw result.errorRaised;
            return result.value;
        },
        isKnown: function (language) { return !!hljs.getLanguage(language); },
    };
}))";

// Turns the library's HTML (spans with classes, five escaped characters) into tokens.
class HtmlTokenReader {
public:
    explicit HtmlTokenReader(HighlightedCode& out) : m_out(out) {}

    // Returns false on markup it does not expect and on spans left open. For "#include <a>" as a
    // meta span with a nested string span, the tokens are {0, 9} for "meta" and {9, 3} for "meta
    // string"; the tags take no room and each escaped bracket counts as one character.
    bool read(const QString& html) {
        const QChar* p = html.constData();
        const QChar* end = p + html.size();
        while (p < end) {
            if (*p == u'<') {
                const QChar* close = std::find(p, end, QChar(u'>'));
                if (close == end)
                    return false;
                const QStringView tag(p + 1, close);
                if (tag.startsWith(u'/')) {
                    if (m_stack.isEmpty())
                        return false;
                    // The name in the closing tag is not compared; closing tags are matched with
                    // open spans by depth alone.
                    m_stack.removeLast();
                    m_path.clear();
                } else if (!openSpan(tag)) {
                    return false;
                }
                p = close + 1;
            } else if (*p == u'&') {
                // The longest accepted entity, "&#x27;", has 6 characters, so looking at 8 is
                // enough and a stray ampersand does not start a long search.
                const QChar* semicolon = std::find(p, std::min(end, p + 8), QChar(u';'));
                if (semicolon == std::min(end, p + 8))
                    return false;
                const QStringView entity(p + 1, semicolon);
                if (!(entity == u"amp" || entity == u"lt" || entity == u"gt" || entity == u"quot" || entity == u"#x27"))
                    return false;
                // Each of the five entities stands for one UTF-16 unit of the code.
                advance(1);
                p = semicolon + 1;
            } else {
                const QChar* stop = p;
                while (stop < end && *stop != u'<' && *stop != u'&')
                    ++stop;
                advance(int(stop - p));
                p = stop;
            }
        }
        return m_stack.isEmpty();
    }

    int length() const { return m_position; }

private:
    // <span class="hljs-title function_">: scope "title.function";
    // <span class="language-xml">: a part in another language, no scope of its own.
    bool openSpan(QStringView tag) {
        static const QString prefix = QStringLiteral("span class=\"");
        if (!tag.startsWith(prefix) || !tag.endsWith(u'"'))
            return false;
        const QStringView classes = tag.mid(prefix.size(), tag.size() - prefix.size() - 1);
        QString scope;
        for (const QStringView part : classes.split(u' ', Qt::SkipEmptyParts)) {
            // Only the later classes lose their underscores: "hljs-variable language_" gives
            // "variable.language", while "hljs-built_in" keeps the name the palette looks up.
            if (part.startsWith(u"hljs-"))
                scope = part.mid(5).toString();
            else if (!scope.isEmpty())
                scope += u'.' + part.toString().remove(u'_');
        }
        // A span without a scope is pushed as well, as an empty string, so that its closing tag
        // removes the right entry.
        m_stack.append(scope);
        m_path.clear();
        return true;
    }

    void advance(int length) {
        if (length <= 0)
            return;
        if (!m_stack.isEmpty()) {
            const int scope = scopeIndex();
            if (scope >= 0) {
                CodeToken* last = m_out.tokens.empty() ? nullptr : &m_out.tokens.back();
                // Neighbouring pieces with the same scope path grow one token. Without this, each
                // entity would split its run, and "<a>" would give three tokens.
                if (last && last->scope == scope && last->start + last->length == m_position)
                    last->length += length;
                else
                    m_out.tokens.push_back({m_position, length, scope});
            }
        }
        // Text without a scope moves the position too, since token starts count from the beginning
        // of the code.
        m_position += length;
    }

    // Gives each distinct path one entry in the result's scopes, numbered by first appearance, or
    // -1 when no open span has a name.
    int scopeIndex() {
        if (m_path.isEmpty()) {
            QStringList named;
            for (const QString& scope : std::as_const(m_stack))
                if (!scope.isEmpty())
                    named.append(scope);
            m_path = named.join(u' ');
        }
        if (m_path.isEmpty())
            return -1;
        auto it = m_scopeIndex.constFind(m_path);
        if (it == m_scopeIndex.constEnd()) {
            it = m_scopeIndex.insert(m_path, int(m_out.scopes.size()));
            m_out.scopes.append(m_path);
        }
        return *it;
    }

    HighlightedCode& m_out;
    QStringList m_stack;
    QString m_path; // of m_stack, made when first needed
    QHash<QString, int> m_scopeIndex;
    int m_position = 0;
};

} // namespace

CodeHighlighter::CodeHighlighter(CodeHighlightLimits limits, QStringList extraScripts)
    : m_limits(limits), m_extraScripts(std::move(extraScripts)) {}

// The watchdog and the script values are let go while the engine they refer to is still alive;
// m_engine itself is destroyed after this body.
CodeHighlighter::~CodeHighlighter() {
    m_watchdog.reset();
    m_highlight = QJSValue();
    m_isKnown = QJSValue();
}

void CodeHighlighter::ensureLoaded() {
    if (m_loadAttempted)
        return;
    // Set before the work, so a failed load is not tried again and its error stays for later
    // calls.
    m_loadAttempted = true;
    m_engine = std::make_unique<QJSEngine>();
    m_watchdog = std::make_unique<ScriptWatchdog>(m_engine.get());

    silenceScriptCompiler();
    // The order of the scripts matters: the library may use the console while it loads, the
    // grammars and extra scripts need the library, and the glue captures it last.
    m_engine->evaluate(QString::fromUtf8(silentConsole));
    const QString bundle = readAdapted(bundlePath);
    if (bundle.isEmpty()) {
        m_loadError = QStringLiteral("highlight.js is not part of this build");
        return;
    }
    const QJSValue loaded = m_engine->evaluate(bundle, bundlePath);
    if (loaded.isError()) {
        m_loadError = loaded.toString();
        return;
    }
    // A grammar that this engine cannot take is left out; the others still load.
    const QStringList grammars = QDir(grammarFolder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : grammars)
        m_engine->evaluate(readAdapted(grammarFolder + u'/' + name), name);
    for (const QString& script : std::as_const(m_extraScripts))
        m_engine->evaluate(script);

    // The glue evaluates to a function, and calling it gives the object with the two entry points.
    // If the evaluation failed, the call gives no object, and the text kept as the load error is
    // not empty.
    const QJSValue api = m_engine->evaluate(QString::fromUtf8(glue)).call();
    if (api.isError() || !api.isObject()) {
        m_loadError = api.toString();
        return;
    }
    m_highlight = api.property(QStringLiteral("highlight"));
    m_isKnown = api.property(QStringLiteral("isKnown"));
}

bool CodeHighlighter::isKnownLanguage(const QString& language) {
    ensureLoaded();
    // After a failed load m_isKnown is not a function, so it must not be called.
    if (!m_loadError.isEmpty() || language.isEmpty())
        return false;
    return m_isKnown.call({language}).toBool();
}

QStringList CodeHighlighter::languages() {
    ensureLoaded();
    if (!m_loadError.isEmpty())
        return {};
    return m_engine->evaluate(QStringLiteral("hljs.listLanguages()")).toVariant().toStringList();
}

QString CodeHighlighter::loadError() {
    ensureLoaded();
    return m_loadError;
}

HighlightedCode CodeHighlighter::highlight(const QString& code, const QString& language) {
    HighlightedCode result;
    // Checked before loading, so a block that is too large does not start the engine. With the
    // default limit, 32768 UTF-16 units are still accepted and 32769 are not.
    if (code.size() > m_limits.largestBlock) {
        result.outcome = HighlightedCode::Outcome::tooLarge;
        return result;
    }
    ensureLoaded();
    if (!m_loadError.isEmpty()) {
        result.outcome = HighlightedCode::Outcome::failed;
        return result;
    }
    if (!isKnownLanguage(language)) {
        result.outcome = HighlightedCode::Outcome::unknownLanguage;
        return result;
    }
    // Only the highlighting call is timed; loading the library and the language check lie outside
    // the limit.
    m_watchdog->arm(std::chrono::milliseconds(m_limits.timeLimitMs));
    const QJSValue html = m_highlight.call({code, language});
    const bool timedOut = m_watchdog->disarm();
    // Comes before the look at the result, so that a stopped call is reported as timedOut and not
    // as failed.
    if (timedOut) {
        result.outcome = HighlightedCode::Outcome::timedOut;
        return result;
    }
    if (html.isError() || !html.isString()) {
        result.outcome = HighlightedCode::Outcome::failed;
        return result;
    }
    HtmlTokenReader reader(result);
    // Tokens are positions in `code`, so the text read back must have the same length. Any
    // difference would shift colours onto the wrong characters, or past the end.
    if (!reader.read(html.toString()) || reader.length() != code.size()) {
        // Drops the tokens and scopes gathered before the reader stopped.
        result = {};
        result.outcome = HighlightedCode::Outcome::failed;
        return result;
    }
    result.outcome = HighlightedCode::Outcome::highlighted;
    return result;
}
