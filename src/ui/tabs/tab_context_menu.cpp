/*
 * Builds a fresh popup menu for one tab at each request and turns the chosen entry into a signal
 * with the tab's id, except for the address, which goes straight to the clipboard.
 */
#include "tab_context_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

TabContextMenu::TabContextMenu(QObject* parent) : QObject(parent) {}

void TabContextMenu::popup(QWidget* parent, const TabPtr& tab, int index, int count, const QPoint& globalPosition) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = tab->id;
    const QString address = tab->url;
    // The inner lambda copies id and signal because it runs after popup has returned; the outer
    // one may capture by reference, being used only during this call.
    auto add = [&](const QString& title, auto signal) {
        return menu->addAction(title, this, [this, id, signal] { emit(this->*signal)(id); });
    };
    add(tr("Reload"), &TabContextMenu::reloadRequested)->setEnabled(!tab->isLoading);
    add(tr("Duplicate"), &TabContextMenu::duplicateRequested);
    add(tr("Move to Other Column"), &TabContextMenu::moveToOtherColumnRequested);
    menu->addAction(tr("Copy Address"), [address] { QGuiApplication::clipboard()->setText(address); });
    add(tr("Export as PDF..."), &TabContextMenu::exportPdfRequested)->setEnabled(!tab->isLoading);
    menu->addSeparator();
    add(tr("Close"), &TabContextMenu::closeRequested);
    add(tr("Close Other Tabs"), &TabContextMenu::closeOthersRequested)->setEnabled(count > 1);
    // With 3 tabs, index 1 enables it (1 < 2) and index 2, the last, does not.
    add(tr("Close Tabs to the Right"), &TabContextMenu::closeToTheRightRequested)->setEnabled(index < count - 1);
    menu->popup(globalPosition);
}
