#pragma once

#include "tab_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

class LinkDetector;

// The column's own jumps are protected by restoreGuardMs; a restoration waiting
// for its document retries every restoreRetryMs. Tests shorten these.
struct ColumnTimings {
    int restoreGuardMs = 100;
    int restoreRetryMs = 50;
};

// Where each tab of a column was left. Every scroll of a tab's shown document
// lands in the tab at once, except the offsets passed while the column moves
// the view itself (for restoreGuardMs after each such jump). A document built
// for the front tab starts at the offset the tab had when the column first
// saw it, once the view has its real size; a tab coming back to the front is
// brought back to its offset.
class ScrollMemory : public QObject {
    Q_OBJECT
public:
    static constexpr double restoreTolerance = 5.0;

    explicit ScrollMemory(ColumnTimings timings, QObject* parent = nullptr);

    // The tab's document is on show in `view`; returns the offset the tab had
    // when the column first saw it. Scrolls during attaching are not remembered.
    double attach(const TabPtr& tab, LinkDetector* view);
    void setAttaching(bool attaching) { m_attaching = attaching; }
    // The tab's document left the screen.
    void detach(const QString& tabId);
    // The view showing the tab's document, or null.
    LinkDetector* attachedView(const TabPtr& tab);
    std::weak_ptr<TabModel> tab(const QString& tabId) const { return m_controllersByTab.value(tabId).tab; }

    // The tab's view scrolled to `value`: called from a connection to that
    // view's scroll bar, which must be the sender.
    void remember(const QString& tabId, int value);

    bool isRestoring() const { return m_isRestoring; }
    // Jumps `view` to `offset`; `guarded`, the offsets passed are not remembered.
    void jump(LinkDetector* view, double offset, bool guarded = true);
    // Jumps the tab's shown document as a followed anchor does: the tab
    // remembers the offset once the guard is over, if still shown.
    void land(const TabPtr& tab, LinkDetector* view, double offset);

    // A document built now for `view` starts at `offset` once finishStart is called.
    void startAt(LinkDetector* view, double offset);
    LinkDetector* pendingStart() const;
    // The pending start's view has its real size: it goes to its offset if it
    // is still `shown`.
    void finishStart(LinkDetector* shown);

    // Brings the tab's shown document back to the tab's offset, trying again
    // a few times while the document is not there yet.
    void ensureRestored(const TabPtr& tab, int attempts = 3);

private:
    struct ScrollController {
        double initialOffset = 0.0;
        std::weak_ptr<TabModel> tab;
        QPointer<LinkDetector> attached;
    };

    ScrollController& controllerFor(const TabPtr& tab);
    void startGuard();

    ColumnTimings m_timings;
    QHash<QString, ScrollController> m_controllersByTab;
    bool m_isRestoring = false;
    bool m_attaching = false;
    QPointer<LinkDetector> m_pendingStartView;
    double m_pendingStartOffset = 0.0;
};
