#pragma once

#include "drag_step.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <optional>

class BrowserColumn;
class LinkDetector;
class QLabel;

// Dragging a link out of a document: press on a link and move, and a label
// with its address follows the pointer; released over the other column it
// opens there, as a click on it would (so relative addresses resolve against
// the document). Over anything else the no-drop cursor shows and the release
// does nothing. Tracked by hand, like a tab drag, so no nested event loop runs.
class LinkDragSession : public QObject {
    Q_OBJECT
public:
    static LinkDragSession& instance();

    // Lets links of `view`, shown in `column`, be dragged.
    void watch(LinkDetector* view, BrowserColumn* column);

    bool isActive() const { return m_address.has_value(); }
    std::optional<QString> address() const { return m_address; }
    // The column the link would open in if released now, or null.
    BrowserColumn* target() const { return m_target; }
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename Drag>
    friend DragStep::Kind followDrag(Drag& drag, const QEvent* event);

private:
    explicit LinkDragSession(QObject* parent);

    bool watchView(LinkDetector* view, QEvent* event);
    void begin(const QString& address, QPoint globalPos);
    void moveTo(QPoint globalPos);
    void drop(QPoint globalPos);
    BrowserColumn* columnAt(QPoint globalPos) const;
    void finish();

    // A press on a link, not yet a drag.
    QPointer<LinkDetector> m_pressView;
    QString m_pressAddress;
    QPoint m_pressPos;

    QList<QPointer<BrowserColumn>> m_columns;
    QPointer<BrowserColumn> m_source;
    QPointer<BrowserColumn> m_target;
    std::optional<QString> m_address;
    QLabel* m_card = nullptr;
};
