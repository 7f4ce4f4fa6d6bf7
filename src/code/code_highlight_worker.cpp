/*
 * Passes blocks to one highlighter kept between calls, so the script library is loaded once per
 * worker.
 */
#include "code_highlight_worker.h"

CodeHighlightWorker::CodeHighlightWorker(CodeHighlightLimits limits, QStringList extraScripts)
    : m_limits(limits), m_extraScripts(std::move(extraScripts)) {}

CodeHighlightWorker::~CodeHighlightWorker() = default;

HighlightedCode CodeHighlightWorker::highlight(const QString& code, const QString& language) {
    // The constructor runs before the move to the worker's thread.
    if (!m_highlighter)
        m_highlighter.emplace(m_limits, m_extraScripts);
    return m_highlighter->highlight(code, language);
}
