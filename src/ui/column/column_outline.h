#pragma once

#include "link_detector.h"

#include <QObject>
#include <QPointer>

class OutlinePanel;
class QSplitter;
class QTimer;
class SourceView;

// The outline panel beside a column's documents, in a splitter with them: the
// headings of the document it follows, the one at the top of the reader's
// view marked, and the width the reader gives it by dragging the divider.
class ColumnOutline : public QObject {
    Q_OBJECT
public:
    // The splitter holds the panel and `documentArea`; it is a child of `parent`.
    ColumnOutline(QWidget* documentArea, QWidget* parent);

    QSplitter* splitter() const { return m_splitter; }
    OutlinePanel* panel() const { return m_panel; }

    void setVisible(bool visible);
    bool isVisible() const;
    // 0 keeps the panel's own.
    void setWidth(int width);

    // Shows the headings of `view` (none for null) unless it already does, and
    // marks the current one; `source`, when the reader sees the Markdown text
    // instead, tells which that is. Nothing while the panel is hidden.
    void follow(LinkDetector* view, const SourceView* source);
    // The document whose headings it shows; null when it must be filled again.
    LinkDetector* view() const { return m_view; }
    // The headings of the followed document changed: the next follow reads them again.
    void forgetHeadings() { m_view = nullptr; }
    void markHeading(const SourceView* source);

signals:
    void headingChosen(int heading);
    // Once the reader has stopped dragging the divider.
    void widthChanged(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyWidth();

    QSplitter* m_splitter = nullptr;
    OutlinePanel* m_panel = nullptr;
    QPointer<LinkDetector> m_view;
    int m_width = 0;
    bool m_widthPending = false;
    QTimer* m_widthTimer = nullptr;
};
