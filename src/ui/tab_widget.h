#pragma once

#include "tab_model.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

// One tab of a tab strip: loading mark (spinner or page icon), title cut at
// the end, close cross. A click selects, the cross closes, a 500 ms hold picks
// the tab up: a floating copy then follows the pointer and releasing it over
// any tab (of either column) hands the carried tab to that tab's drop callback.
// The drag is tracked by hand rather than by the platform's drag and drop,
// which would run a nested event loop.
class TabWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 200;
    static constexpr int minimumTabWidth = 100;
    static constexpr int longPressMs = 500;
    static constexpr int markSize = 16;
    static constexpr int closeIconSize = 14;
    static constexpr int closeHighlightRadius = 12;
    static constexpr int titlePixelSize = 13;
    static constexpr int cardTitlePixelSize = 14;
    static constexpr int cornerRadius = 4;

    using SelectHandler = std::function<void()>;
    using CloseHandler = std::function<void()>;
    using DropHandler = std::function<void(const TabPtr& droppedTab)>;

    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

    void setTab(const TabPtr& tab, bool isActive);
    void setHandlers(SelectHandler onSelect, CloseHandler onClose, DropHandler onTabDropped);

    TabPtr tab() const { return m_tab; }
    bool isActive() const { return m_isActive; }
    // A carried tab is held over this tab.
    bool isDropHighlighted() const;
    // The loading spinner is animating.
    bool isSpinning() const { return m_spinning; }
    QRect closeButtonRect() const;
    QRect titleRect() const;
    QString elidedTitle() const;

    // The tab being carried, from whichever strip, or null.
    static TabPtr draggedTab();
    // The floating copy while a tab is carried, else null.
    static QWidget* floatingCard();
    // Ends a drag without a drop (the carried tab stays where it is).
    static void cancelDrag();

    // The mark shared by tabs, the floating copy and the column's loading view.
    static void paintStatusMark(QPainter& painter, const QRectF& box, bool loading, const QColor& color,
                                qreal strokeWidth = 2.0);
    // Keeps widget repainting at the spinner's frame rate while subscribed.
    static void setSpinnerSubscribed(QWidget* widget, bool subscribed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class TabDragSession;
    void startDrag();
    void updateSpinning();
    void deliverDrop(const TabPtr& droppedTab);
    QFont titleFont() const;

    TabPtr m_tab;
    bool m_isActive = false;
    QString m_shownTitle;
    bool m_shownLoading = false;
    SelectHandler m_onSelect;
    CloseHandler m_onClose;
    DropHandler m_onTabDropped;

    QTimer m_longPress;
    bool m_pressed = false;
    bool m_pressOnClose = false;
    bool m_hoverClose = false;
    QPoint m_pressPos;
    QPoint m_lastGlobalPos;
    bool m_spinning = false;
};
