#pragma once

#include "tab_model.h"

#include <QObject>
#include <QPoint>

// The right-click menu of a tab: "Reload", "Duplicate", "Move to Other
// Column", "Copy Address", "Export as PDF...", "Close", "Close Other Tabs",
// "Close Tabs to the Right". The commands are reported with the tab's id, as the row may have
// changed by the time one is chosen; copying is done here.
class TabContextMenu : public QObject {
    Q_OBJECT
public:
    explicit TabContextMenu(QObject* parent = nullptr);

    // Opens the menu (without waiting) for the tab at `index` of a row of `count` tabs.
    void popup(QWidget* parent, const TabPtr& tab, int index, int count, const QPoint& globalPosition);

signals:
    void reloadRequested(const QString& tabId);
    void duplicateRequested(const QString& tabId);
    void moveToOtherColumnRequested(const QString& tabId);
    void exportPdfRequested(const QString& tabId);
    void closeRequested(const QString& tabId);
    void closeOthersRequested(const QString& tabId);
    void closeToTheRightRequested(const QString& tabId);
};
