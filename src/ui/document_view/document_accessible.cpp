#include "document_accessible.h"

#include "link_detector.h"

#include <QPointer>

namespace {

class LinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LinkAccessible(LinkDetector* view, int link) : m_view(view), m_link(link) {}

    bool isValid() const override { return m_view && m_link < int(m_view->links().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override {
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
        if (!isValid())
            return {};
        const QRect shown = m_view->linkRect(m_link);
        return shown.isEmpty() ? QRect() : QRect(m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.linked = true;
        s.focusable = true;
        if (!isValid() || !m_view->isVisible()) {
            s.invisible = true;
            return s;
        }
        const QRect shown = m_view->linkRect(m_link);
        if (shown.isEmpty())
            s.invisible = true;
        else if (!m_view->viewport()->rect().intersects(shown))
            s.offscreen = true;
        s.focused = m_view->hasFocus() && m_view->focusedLink() == m_link;
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // As Enter on it.
    void doAction(const QString& actionName) override {
        if (m_view && actionName == pressAction() && isValid())
            m_view->followLink(m_link);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<LinkDetector> m_view;
    int m_link;
};

LinkDetector* viewOfPage(QObject* object) {
    auto* view = object && object->parent() ? qobject_cast<LinkDetector*>(object->parent()) : nullptr;
    return view && view->viewport() == object ? view : nullptr;
}

QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    // The viewport is a plain QWidget.
    if (className == QLatin1String("QWidget")) {
        if (LinkDetector* view = viewOfPage(object))
            return new DocumentPageAccessible(view);
    }
    return nullptr;
}

// The page's interface, while a screen reader listens.
DocumentPageAccessible* existingPage(LinkDetector* view) {
    if (!QAccessible::isActive())
        return nullptr;
    return dynamic_cast<DocumentPageAccessible*>(QAccessible::queryAccessibleInterface(view->viewport()));
}

} // namespace

void DocumentPageAccessible::installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

DocumentPageAccessible::DocumentPageAccessible(LinkDetector* view)
    : QAccessibleWidget(view->viewport(), QAccessible::Client) {}

DocumentPageAccessible::~DocumentPageAccessible() { forgetLinks(); }

LinkDetector* DocumentPageAccessible::view() const { return viewOfPage(widget()); }

void DocumentPageAccessible::forgetLinks() {
    for (const QAccessible::Id id : std::as_const(m_links))
        QAccessible::deleteAccessibleInterface(id);
    m_links.clear();
}

void DocumentPageAccessible::documentReplaced(LinkDetector* view) {
    DocumentPageAccessible* page = existingPage(view);
    if (!page)
        return;
    page->forgetLinks();
    QAccessibleEvent reorder(view->viewport(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

void DocumentPageAccessible::linkFocused(LinkDetector* view, int link) {
    DocumentPageAccessible* page = existingPage(view);
    if (!page || link < 0)
        return;
    QAccessibleEvent focus(page->linkChild(link), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

int DocumentPageAccessible::childCount() const {
    const LinkDetector* v = view();
    return QAccessibleWidget::childCount() + (v ? int(v->links().size()) : 0);
}

QAccessibleInterface* DocumentPageAccessible::linkChild(int link) const {
    auto known = m_links.find(link);
    if (known == m_links.end())
        known = m_links.insert(link, QAccessible::registerAccessibleInterface(new LinkAccessible(view(), link)));
    return QAccessible::accessibleInterface(*known);
}

QAccessibleInterface* DocumentPageAccessible::child(int index) const {
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets)
        return QAccessibleWidget::child(index);
    const LinkDetector* v = view();
    return v && index - widgets < int(v->links().size()) ? linkChild(index - widgets) : nullptr;
}

int DocumentPageAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    if (child->object())
        return QAccessibleWidget::indexOfChild(child);
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return QAccessibleWidget::childCount() + it.key();
    }
    return -1;
}

QAccessibleInterface* DocumentPageAccessible::childAt(int x, int y) const {
    if (QAccessibleInterface* widget = QAccessibleWidget::childAt(x, y))
        return widget;
    LinkDetector* v = view();
    if (!v)
        return nullptr;
    const int link = v->linkIndexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
    return link >= 0 ? linkChild(link) : nullptr;
}
