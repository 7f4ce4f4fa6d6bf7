#pragma once

#include <QJSValue>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class QJSEngine;
class ScriptWatchdog;

struct CodeHighlightLimits {
    // Larger blocks stay plain. The library's time grows faster than the size
    // of a block in this engine: a 32 KiB block takes a few hundred
    // milliseconds, 100 KiB several seconds.
    qsizetype largestBlock = 32 * 1024;
    // A grammar that runs longer than this on one block is stopped and the
    // block stays plain: a safety net for runaway grammars, well above what a
    // block within the size limit takes on a busy machine.
    int timeLimitMs = 3000;
};

// A run of highlighted characters of the code, [start, start + length) in UTF-16
// units, and the index of its scope path in HighlightedCode::scopes.
struct CodeToken {
    int start = 0;
    int length = 0;
    int scope = 0;
};

struct HighlightedCode {
    enum class Outcome {
        highlighted,
        unknownLanguage,
        tooLarge,
        failed, // the grammar threw, or the highlighter could not be loaded
        timedOut,
    };
    Outcome outcome = Outcome::failed;
    // Scope paths, outermost first, separated by blanks: "meta string", "title.function".
    QStringList scopes;
    std::vector<CodeToken> tokens; // in order, not overlapping; plain text has none
};
// The highlights of a document's code blocks that have arrived, by block index.
using CodeHighlights = std::map<int, std::shared_ptr<const HighlightedCode>>;

// highlight.js in a JavaScript engine of its own. Not thread-safe: it belongs to
// the thread that created it. The library is loaded on first use (a few dozen
// milliseconds), from the bundles compiled into the program.
class CodeHighlighter {
public:
    // `extraScripts` are evaluated after the grammars, before the first highlight.
    explicit CodeHighlighter(CodeHighlightLimits limits = {}, QStringList extraScripts = {});
    ~CodeHighlighter();

    // `language` as codeLanguageName gives it; a grammar's own aliases count.
    HighlightedCode highlight(const QString& code, const QString& language);

    bool isKnownLanguage(const QString& language);
    // The grammars that loaded, by their names.
    QStringList languages();
    // Empty when the library loaded; otherwise why not.
    QString loadError();

private:
    void ensureLoaded();

    CodeHighlightLimits m_limits;
    QStringList m_extraScripts;
    bool m_loadAttempted = false;
    QString m_loadError;
    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<ScriptWatchdog> m_watchdog;
    QJSValue m_highlight;
    QJSValue m_isKnown;
};
