#pragma once

#include "column_model.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class TabWidget;

// The 40-px strip at the top of a column: the column's tabs in a row that
// scrolls sideways, then "New Tab", "Reopen Closed Tab", "Move Tab to Other
// Column" and "Outline" (shown pressed while the outline is) always visible at
// the right. Owns no data: it reads the column model
// and reports what the user does with signals; indexes count in the column's
// `tabs`. Tab views are kept per tab id across updates.
//
// The keyboard works as on QTabBar: the strip is one Tab stop (a press on a
// tab also gives it the focus) and, focused, Left/Right/Home/End make the
// previous, next, first or last tab the active one, and the menu key or
// Shift+F10 asks for the active tab's menu; each enabled button is a Tab stop
// of its own after it. To a screen reader the strip is a page tab list of its
// tabs and buttons (TabBarAccessible).
class TabBarWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 40;

    explicit TabBarWidget(QWidget* parent = nullptr);
    ~TabBarWidget() override;

    // The column must stay valid until the next call: the move button reads
    // its active tab when pressed.
    void setColumn(const ColumnModel& column);

    QList<TabWidget*> tabWidgets() const { return m_tabWidgets; }
    TabWidget* tabWidgetAt(int index) const;
    QToolButton* newTabButton() const { return m_newTab; }
    QToolButton* reopenTabButton() const { return m_reopenTab; }
    QToolButton* moveTabButton() const { return m_moveTab; }
    QToolButton* outlineButton() const { return m_outline; }
    void setOutlineShown(bool shown);
    QScrollArea* tabRow() const { return m_scroll; }
    QLabel* emptyLabel() const { return m_emptyLabel; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void newTabRequested();
    void selectTabRequested(int index);
    void closeTabRequested(int index);
    void reopenTabRequested();
    // A tab of this column was dropped on another of its tabs.
    void reorderTabRequested(int oldIndex, int newIndex);
    // The tab active when the button was pressed.
    void moveToOtherColumnRequested(const TabPtr& tab);
    void outlineToggleRequested();
    // The menu of the tab at index, to open at globalPosition: for the tab
    // under a right click, or for the active tab from the keyboard.
    void tabMenuRequested(int index, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void dropOn(int targetIndex, const TabPtr& dropped);
    // The tab a key press makes active, or -1 when it changes nothing.
    int tabForKey(int key) const;
    void requestActiveTabMenu();
    void updateFocusRing();
    bool showsFocusRing() const { return hasFocus() && m_focusFromKeys; }
    // Tells a screen reader that the tab with previousId is no longer the
    // active one (the new one is, and has the focus if the strip has).
    void announceActiveTab(const QString& previousId);
    void updateIcons();

    const ColumnModel* m_column = nullptr;
    QList<TabWidget*> m_tabWidgets;
    QString m_shownActiveId;
    // The focus came, or was last used, from the keyboard.
    bool m_focusFromKeys = true;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_row = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QToolButton* m_newTab = nullptr;
    QToolButton* m_reopenTab = nullptr;
    QToolButton* m_moveTab = nullptr;
    QToolButton* m_outline = nullptr;
};
