#pragma once

#include <QAccessibleWidget>
#include <QHash>

class LinkDetector;

// What a screen reader is told of the page of a document view (its
// viewport, a "client" child of Qt's own text interface of the view):
// besides its widgets, one "link" child for each link of the document, named
// by the link's text, with its address as description and value, then one
// expandable "button" for each details summary, named by its text; each is
// focused while Tab is on it, and its action does what Enter does. Qt's
// interface for a text view tells of no links, and is private to Qt, so it
// cannot be extended.
class DocumentPageAccessible : public QAccessibleWidget {
public:
    explicit DocumentPageAccessible(LinkDetector* view);
    ~DocumentPageAccessible() override;

    // Makes this the interface of every document view's page.
    static void installFactory();
    // The links of `view` went with its document; tells a screen reader, if one listens.
    static void documentReplaced(LinkDetector* view);
    // The keyboard focus went to the link-th link of `view`, or to the
    // summary of its details-th details.
    static void stopFocused(LinkDetector* view, int link, int details);
    // The details-th details of `view` opened or closed.
    static void detailsToggled(LinkDetector* view, int details);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    LinkDetector* view() const;
    // The links, then the summaries.
    int stopCount() const;
    QAccessibleInterface* stopChild(int stop) const;
    void forgetLinks();

    // Made on demand and registered by id, as QTabBar's tabs are.
    mutable QHash<int, QAccessible::Id> m_stops;
};
