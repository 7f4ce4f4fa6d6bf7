#pragma once

#include "markdown_document_builder.h"

#include <QTreeView>
#include <vector>

class OutlineModel;

// The heading tree beside a column's document. A click (or Enter) on a
// heading reports it; the heading of the section being read is marked by the
// column as the reader scrolls. Levels fold like any tree; a short outline
// starts unfolded, a long one shows its top level only.
class OutlinePanel : public QTreeView {
    Q_OBJECT
public:
    // Outlines with more headings than this start folded.
    static constexpr int unfoldedHeadingLimit = 2000;
    static constexpr int defaultWidth = 220;

    explicit OutlinePanel(QWidget* parent = nullptr);

    void setHeadings(std::vector<HeadingSpan> headings);
    const std::vector<HeadingSpan>& headings() const;
    OutlineModel* outlineModel() const { return m_model; }

    // Marks the heading (its nearest ancestor on show when it is folded
    // away) without reporting it; -1 marks none. While the panel does not
    // have the focus only the selection follows: Qt tells assistive
    // technology that a new current row has the focus, which would pull a
    // screen reader away from the document being read.
    void setCurrentHeading(int heading);
    // The heading marked (selected), as shown in the tree.
    int currentHeading() const;

signals:
    void headingChosen(int heading);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QModelIndex markedIndex() const;

    OutlineModel* m_model = nullptr;
};
