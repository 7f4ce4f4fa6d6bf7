#pragma once

#include "tab_model.h"

#include <QObject>
#include <QSet>

class LinkDetector;
class QStackedWidget;
class SourceView;

// A tab's Markdown text shown in place of its document, in the column's
// document stack, for the tabs whose reader asked for it; remembered per tab
// while the column lives.
class ColumnSource : public QObject {
    Q_OBJECT
public:
    ColumnSource(QStackedWidget* stack, QObject* parent = nullptr);

    SourceView* view() const { return m_view; }
    // Whether the stack shows the source rather than a document.
    bool isShown() const;
    bool isWanted(const QString& tabId) const { return m_tabs.contains(tabId); }

    // `document` is the active tab's (null when none is shown): the source
    // stands in its place while the tab asks for it. New text (a reload)
    // keeps the reader on the same line.
    void sync(const TabPtr& active, LinkDetector* document);
    // Shows the tab's text in place of `document`, at the line `document` shows at its top.
    void show(const TabPtr& tab, LinkDetector* document);
    // Shows `document` again; returns the line the source showed at its top.
    int hide(const QString& tabId, LinkDetector* document);

private:
    QStackedWidget* m_stack;
    SourceView* m_view;
    QSet<QString> m_tabs;
};
