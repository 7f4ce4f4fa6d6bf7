#pragma once

#include "tab_model.h"

#include <QTimer>
#include <QWidget>

// One tab of a tab strip: loading mark (spinner or page icon), title cut at
// the end, close cross. A click selects, the cross closes, a 500 ms hold picks
// the tab up: a floating copy then follows the pointer and releasing it over
// any tab (of either column) makes that tab report the drop (TabDragSession).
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

    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

    void setTab(const TabPtr& tab, bool isActive);

    TabPtr tab() const { return m_tab; }
    bool isActive() const { return m_isActive; }
    // The strip has the keyboard focus and this is its active tab: the tab
    // shows the focus ring (FocusRing).
    void setFocusRingShown(bool shown);
    bool isFocusRingShown() const { return m_focusRingShown; }
    // A carried tab is held over this tab.
    bool isDropHighlighted() const;
    // The loading spinner is animating.
    bool isSpinning() const { return m_spinning; }
    QRect closeButtonRect() const;
    QRect titleRect() const;
    QString elidedTitle() const;

    // The mark shared by the tab and its floating copy: the spinner while
    // loading, else the document icon.
    static void paintStatusMark(QPainter& painter, const QRectF& box, bool loading, const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A click on the tab outside its cross.
    void selectRequested();
    // A click on the cross.
    void closeRequested();
    // A carried tab, from either column (this one included), was released here.
    void tabDropped(const TabPtr& droppedTab);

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
    bool m_focusRingShown = false;
    QString m_shownTitle;
    bool m_shownLoading = false;

    QTimer m_longPress;
    bool m_pressed = false;
    bool m_pressOnClose = false;
    bool m_hoverClose = false;
    QPoint m_pressPos;
    QPoint m_lastGlobalPos;
    bool m_spinning = false;
};
