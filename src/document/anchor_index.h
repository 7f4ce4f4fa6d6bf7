#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Where a heading of a Markdown text is: its 1-based source line and the
// rough offset guessed from it (20 px per line) for when the rendered
// position of that line is unknown.
struct AnchorTarget {
    int sourceLine = 0;
    double estimatedOffset = 0.0;
};

// The anchor ids of one document's headings. Built from the raw text with the
// same loose rules the links in the wild are written against: the id of the
// heading text, an explicit {#custom} id, the first word, the first word
// without a plural "s", and a few traditional short ids. Later headings win.
class AnchorIndex {
public:
    static constexpr double pixelsPerLine = 20.0;

    static AnchorIndex extractHeadingPositions(const QString& content);
    static QString generateAnchorId(const QString& text);
    // (short anchor id, heading text) in the order they are tried.
    static const QList<QPair<QString, QString>>& shortAnchors();

    void addSpecialCaseMappings();

    bool contains(const QString& anchorId) const { return m_targets.contains(anchorId); }
    std::optional<AnchorTarget> target(const QString& anchorId) const;
    const QHash<QString, AnchorTarget>& targets() const { return m_targets; }
    void insert(const QString& anchorId, AnchorTarget target) { m_targets.insert(anchorId, target); }

private:
    QHash<QString, AnchorTarget> m_targets;
};
