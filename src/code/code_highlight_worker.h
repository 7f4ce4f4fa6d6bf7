#pragma once

#include "code_highlighter.h"

#include <QObject>
#include <functional>
#include <optional>

// Lives on the highlighting thread and owns the highlighter, and so the
// JavaScript engine, which is made there on first use and dies there.
class CodeHighlightWorker : public QObject {
    Q_OBJECT
public:
    CodeHighlightWorker(CodeHighlightLimits limits, QStringList extraScripts);
    ~CodeHighlightWorker() override;

    // Runs on the worker's thread.
    HighlightedCode highlight(const QString& code, const QString& language);

private:
    CodeHighlightLimits m_limits;
    QStringList m_extraScripts;
    std::optional<CodeHighlighter> m_highlighter;
};
