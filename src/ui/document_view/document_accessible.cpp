/*
 * Presents the links and details summaries of a document view to assistive technology as children
 * of its viewport. The factory makes the page's interface, which makes an interface for a stop
 * when it is first needed and keeps its id. Stops are numbered with links first and summaries
 * after them, and the viewport's own widgets come before both in child indexes. A stop holds just
 * an index into the view's current lists, so the made stops must be dropped when the document is
 * replaced. The static notifications do nothing unless accessibility is active.
 */
#include "document_accessible.h"

#include "document_text_accessible.h"
#include "link_detector.h"

#include <QPointer>
#include <QTextCursor>

namespace {

// A link (`details` -1) or a details summary (`link` -1) of the document.
class StopAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    StopAccessible(LinkDetector* view, int link, int details) : m_view(view), m_link(link), m_details(details) {}

    // A client may hold a stop after its view or document has gone, so the index is checked
    // against the lists as they are now: link 4 is invalid once there are three links.
    bool isValid() const override {
        return m_view && (m_link >= 0 ? m_link < int(m_view->links().size())
                                      : m_details >= 0 && m_details < int(m_view->details().size()));
    }
    // A null object is also how the page's indexOfChild tells a stop from a widget.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The result is a void pointer, so the cast to the action base must be made here, while
        // the compiler can still adjust the address for the second base class.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view->viewport()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (m_details >= 0) {
            if (t != QAccessible::Name)
                return {};
            const DetailsSpan& details = m_view->details()[size_t(m_details)];
            QTextCursor summary(m_view->document());
            summary.setPosition(details.summaryStart);
            summary.setPosition(details.summaryEnd, QTextCursor::KeepAnchor);
            // Inline objects such as images stand in the text as replacement characters, which
            // would otherwise end up in the spoken name.
            return summary.selectedText().remove(QChar::ObjectReplacementCharacter).simplified();
        }
        const LinkSpan& link = m_view->links()[size_t(m_link)];
        switch (t) {
        case QAccessible::Name:
            return link.text.simplified();
        case QAccessible::Description:
        case QAccessible::Value:
            return link.address;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect shown = shownRect();
        // The view gives rectangles in viewport coordinates, while accessibility expects screen
        // coordinates.
        return shown.isEmpty() ? QRect() : QRect(m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    // A summary is told of as HTML's is: a button that opens and closes.
    QAccessible::Role role() const override { return m_link >= 0 ? QAccessible::Link : QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.linked = m_link >= 0;
        // Must return before the lists are indexed below, as a stale index may lie past their end.
        if (!isValid() || !m_view->isVisible()) {
            s.invisible = true;
            return s;
        }
        if (m_details >= 0) {
            s.expandable = true;
            s.expanded = m_view->isDetailsOpen(m_details);
            s.collapsed = !s.expanded;
        }
        const int start =
            m_link >= 0 ? m_view->links()[size_t(m_link)].start : m_view->details()[size_t(m_details)].summaryStart;
        const QRect shown = shownRect();
        // Text that is not shown at all counts as invisible; text that is shown but lies outside
        // the viewport, or has no rectangle, counts as offscreen.
        if (!m_view->isShown(start))
            s.invisible = true;
        else if (shown.isEmpty() || !m_view->viewport()->rect().intersects(shown))
            s.offscreen = true;
        // The view remembers which stop Tab reached, but the stop has the focus just while the
        // view has it.
        s.focused = m_view->hasFocus() &&
                    (m_link >= 0 ? m_view->focusedLink() == m_link : m_view->focusedSummary() == m_details);
        return s;
    }

    QStringList actionNames() const override { return {m_link >= 0 ? pressAction() : toggleAction()}; }
    // As Enter on it.
    void doAction(const QString& actionName) override {
        if (!isValid() || !actionNames().contains(actionName))
            return;
        if (m_link >= 0)
            m_view->followLink(m_link);
        else
            m_view->toggleDetails(m_details);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {QStringLiteral("Return")}; }

private:
    QRect shownRect() const {
        if (!isValid())
            return {};
        return m_link >= 0 ? m_view->linkRect(m_link) : m_view->summaryRect(m_details);
    }

    QPointer<LinkDetector> m_view;
    int m_link;
    int m_details;
};

LinkDetector* viewOfPage(QObject* object) {
    // A scroll area's viewport is its child, but so may other widgets be, hence the comparison
    // with viewport().
    auto* view = object && object->parent() ? qobject_cast<LinkDetector*>(object->parent()) : nullptr;
    return view && view->viewport() == object ? view : nullptr;
}

QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    // Qt asks with the object's own class name and then with those of its base classes, so a class
    // derived from the view is matched too. A null answer lets Qt try elsewhere.
    if (className == QLatin1String("LinkDetector")) {
        if (auto* view = qobject_cast<LinkDetector*>(object))
            return new DocumentTextAccessible(view);
    }
    // The viewport is a plain QWidget.
    if (className == QLatin1String("QWidget")) {
        if (LinkDetector* view = viewOfPage(object))
            return new DocumentPageAccessible(view);
    }
    return nullptr;
}

// The page's interface, while a screen reader listens.
DocumentPageAccessible* existingPage(LinkDetector* view) {
    // Asking for the interface would create it, so this check spares the work when nobody listens.
    if (!QAccessible::isActive())
        return nullptr;
    return dynamic_cast<DocumentPageAccessible*>(QAccessible::queryAccessibleInterface(view->viewport()));
}

} // namespace

void DocumentPageAccessible::installFactory() {
    // The static's initializer runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

DocumentPageAccessible::DocumentPageAccessible(LinkDetector* view)
    : QAccessibleWidget(view->viewport(), QAccessible::Client) {}

// Registered interfaces belong to Qt's registry and would not go with the page, so they are
// deleted by id.
DocumentPageAccessible::~DocumentPageAccessible() { forgetLinks(); }

LinkDetector* DocumentPageAccessible::view() const { return viewOfPage(widget()); }

void DocumentPageAccessible::forgetLinks() {
    for (const QAccessible::Id id : std::as_const(m_stops))
        QAccessible::deleteAccessibleInterface(id);
    m_stops.clear();
}

void DocumentPageAccessible::documentReplaced(LinkDetector* view) {
    DocumentPageAccessible* page = existingPage(view);
    if (!page)
        return;
    // Dropped before the event is sent, so that a client answering it by reading the children gets
    // stops made for the new document.
    page->forgetLinks();
    QAccessibleEvent reorder(view->viewport(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

void DocumentPageAccessible::stopFocused(LinkDetector* view, int link, int details) {
    DocumentPageAccessible* page = existingPage(view);
    if (!page || (link < 0 && details < 0))
        return;
    // With five links, the summary of details 2 is stop 7. The earlier test leaves out the case
    // where both indexes are negative and no stop has the focus.
    QAccessibleEvent focus(page->stopChild(link >= 0 ? link : int(view->links().size()) + details), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void DocumentPageAccessible::detailsToggled(LinkDetector* view, int details) {
    DocumentPageAccessible* page = existingPage(view);
    if (!page)
        return;
    // The flags name the states that changed, not their new values, so both are set whether the
    // details opened or closed; a client reads the outcome from the stop's state().
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(page->stopChild(int(view->links().size()) + details), changed);
    QAccessible::updateAccessibility(&event);
}

int DocumentPageAccessible::stopCount() const {
    const LinkDetector* v = view();
    return v ? int(v->links().size() + v->details().size()) : 0;
}

int DocumentPageAccessible::childCount() const { return QAccessibleWidget::childCount() + stopCount(); }

// Needs a live view and a stop from 0 up to but not including stopCount(), as neither is checked
// here. The id is kept in the hash, so later calls return the same interface and clients see a
// stable child.
QAccessibleInterface* DocumentPageAccessible::stopChild(int stop) const {
    auto known = m_stops.find(stop);
    if (known == m_stops.end()) {
        LinkDetector* v = view();
        const int links = int(v->links().size());
        auto* made = stop < links ? new StopAccessible(v, stop, -1) : new StopAccessible(v, -1, stop - links);
        known = m_stops.insert(stop, QAccessible::registerAccessibleInterface(made));
    }
    return QAccessible::accessibleInterface(*known);
}

QAccessibleInterface* DocumentPageAccessible::child(int index) const {
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets)
        return QAccessibleWidget::child(index);
    // With one widget, three links and two summaries, index 5 is stop 4, the second summary, and
    // index 6 gives null.
    return index - widgets < stopCount() ? stopChild(index - widgets) : nullptr;
}

int DocumentPageAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    if (child->object())
        return QAccessibleWidget::indexOfChild(child);
    // Searching the stops made so far is enough, because a caller can hold a pointer only to one
    // that was made. The key is the stop's number, so this is the inverse of child().
    for (auto it = m_stops.cbegin(); it != m_stops.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return QAccessibleWidget::childCount() + it.key();
    }
    return -1;
}

QAccessibleInterface* DocumentPageAccessible::childAt(int x, int y) const {
    // Widgets lie on top of the text, so they are tried first.
    if (QAccessibleInterface* widget = QAccessibleWidget::childAt(x, y))
        return widget;
    LinkDetector* v = view();
    if (!v)
        return nullptr;
    const QPoint at = v->viewport()->mapFromGlobal(QPoint(x, y));
    // Links go before summaries, so a link inside a summary is reported as the link.
    if (const int link = v->linkIndexAt(at); link >= 0)
        return stopChild(link);
    for (int i = 0; i < int(v->details().size()); ++i) {
        if (v->summaryRect(i).contains(at))
            return stopChild(int(v->links().size()) + i);
    }
    return nullptr;
}
