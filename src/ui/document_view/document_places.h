#pragma once

#include "markdown_document_builder.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;
class QTextEdit;

// Where the parts of the document a view shows are laid out, as vertical
// scroll offsets: source lines, document positions and named places ("#name"
// links: footnotes, HTML ids); and which heading and source line are at the
// top of the view.
class DocumentPlaces {
public:
    explicit DocumentPlaces(const QTextEdit* view);

    // The document shown now and what its builder found in it.
    void setDocument(const QTextDocument* document, std::vector<SourceLinePosition> sourceLines,
                     std::shared_ptr<const std::vector<CodeBlockSpan>> codeBlocks, std::vector<NamedAnchor> anchors,
                     std::vector<HeadingSpan> headings);

    const std::vector<HeadingSpan>& headings() const { return m_headings; }
    std::optional<double> offsetOfSourceLine(int line) const;
    double offsetOfSourceLineAtOrBefore(int line) const;
    std::optional<double> offsetOfPosition(int position) const;
    int headingAtTop() const;
    int sourceLineAtTop() const;
    bool hasNamedAnchor(const QString& name) const;
    std::optional<double> offsetOfNamedAnchor(const QString& name) const;

private:
    bool isCode(int position) const;
    // Where the line `lines` lines after the entry's starts, when the entry
    // is in code: its text block's lines follow it a source line each. The
    // last line of that text block at most, with `clamp`; else none past it.
    std::optional<int> codeLinePosition(const SourceLinePosition& entry, int lines, bool clamp) const;

    const QTextEdit* m_view;
    const QTextDocument* m_document = nullptr;
    std::vector<SourceLinePosition> m_sourceLines; // sorted by line, then position
    std::shared_ptr<const std::vector<CodeBlockSpan>> m_codeBlocks;
    std::vector<NamedAnchor> m_anchors;
    std::vector<HeadingSpan> m_headings;
};
