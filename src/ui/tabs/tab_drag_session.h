#pragma once

#include "drag_step.h"
#include "tab_model.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

class FloatingTabCard;
class TabWidget;

// The one tab drag in progress, across every strip of the application. While
// a tab is carried it watches every mouse event of the application: moves
// carry the floating card and the drop highlight, the release drops on the
// tab under the pointer (of either column), Escape cancels. The drag is
// tracked by hand rather than by the platform's drag and drop, which would
// run a nested event loop.
class TabDragSession : public QObject {
    Q_OBJECT
public:
    static TabDragSession& instance();

    bool isActive() const { return m_carried != nullptr; }
    // The tab being carried, or null.
    TabPtr carried() const { return m_carried; }
    // The tab the carried tab is held over, or null.
    TabWidget* target() const { return m_target; }
    // The floating copy while a tab is carried, else null.
    QWidget* card() const;

    void begin(TabWidget* source, const TabPtr& tab, QPoint grabOffset, QPoint globalPos);
    // Ends a drag without a drop (the carried tab stays where it is).
    void cancel();

    // Every tab view registers for its lifetime, so a drop can find it.
    void addTab(TabWidget* tab);
    void removeTab(TabWidget* tab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename Drag>
    friend DragStep::Kind followDrag(Drag& drag, const QEvent* event);

private:
    explicit TabDragSession(QObject* parent);

    void moveTo(QPoint globalPos);
    void drop(QPoint globalPos);
    TabWidget* tabAt(QPoint globalPos) const;
    void setTarget(TabWidget* target);
    void finish();

    QList<TabWidget*> m_tabs;
    QPointer<TabWidget> m_source;
    TabWidget* m_target = nullptr;
    TabPtr m_carried;
    QPoint m_grabOffset;
    FloatingTabCard* m_card = nullptr;
};
