/*
 * Looks up the link and image under the pointer, builds their actions, and moves them as a group
 * to the front of a menu that may already have entries. Opening is passed on through signals,
 * while copying goes directly to the clipboard. A linked image gets both groups, with a separator
 * between them.
 */
#include "link_context_menu.h"

#include "address_resolution.h"
#include "link_detector.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

LinkContextMenu::LinkContextMenu(QObject* parent) : QObject(parent) {}

void LinkContextMenu::addActionsAt(QMenu* menu, const LinkDetector& view, const QPoint& position,
                                   const QString& pageAddress) {
    std::optional<Link> link;
    if (const std::optional<LinkSpan> span = view.linkAt(position)) {
        const QUrl target = QUrl(pageAddress).resolved(QUrl(span->address));
        // The resolved address only decides whether the system may open it; the link keeps its
        // address as written. The test for # needs the written form, since "#intro" resolves to
        // the page's full address.
        link = Link{span->address, span->text, !span->address.startsWith(QLatin1Char('#')) && mayOpenInSystem(target)};
    }
    std::optional<Image> image;
    QImage shown;
    if (const std::optional<ImageSpan> span = view.imageAt(position, &shown))
        image = Image{span->address, shown};
    addActions(menu, link, image);
}

void LinkContextMenu::addActions(QMenu* menu, const std::optional<Link>& link, const std::optional<Image>& image) {
    // Taken before anything is added, as addSeparator below appends to the menu.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QList<QAction*> added;
    auto add = [&](const QString& title, auto slot) {
        // The menu owns the action but does not show it until it is inserted at the end.
        auto* action = new QAction(title, menu);
        connect(action, &QAction::triggered, this, slot);
        added << action;
        return action;
    };
    if (link) {
        // Copied, because the slots run after this call has returned and its references may be
        // gone.
        const Link l = *link;
        // An in-page link leads nowhere outside its own document.
        const bool opens = !l.address.startsWith(QLatin1Char('#'));
        add(tr("Open in Other Column"), [this, l] { emit openInOtherColumn(l.address, l.text); })->setEnabled(opens);
        add(tr("Open in This Column"), [this, l] { emit openInThisColumn(l.address, l.text); })->setEnabled(opens);
        add(tr("Open in System Browser"), [this, l] {
            emit openInSystemBrowser(l.address);
        })->setEnabled(l.canOpenInSystemBrowser);
        add(tr("Copy Link Address"), [l] { QGuiApplication::clipboard()->setText(l.address); });
    }
    if (image) {
        const Image i = *image;
        if (!added.isEmpty())
            added << menu->addSeparator();
        // An image not loaded yet cannot be copied, but its address still can.
        add(tr("Copy Image"), [i] { QGuiApplication::clipboard()->setImage(i.image); })->setEnabled(!i.image.isNull());
        add(tr("Copy Image Address"), [i] { QGuiApplication::clipboard()->setText(i.address); });
    }
    if (added.isEmpty())
        return;
    if (first)
        added << menu->addSeparator();
    // Inserting each before the same `first` keeps their order: a menu holding Undo becomes the
    // link actions, a separator, Undo. With a null `first` they are appended. Separators are
    // already in the menu, so they are taken out first.
    for (QAction* action : std::as_const(added)) {
        menu->removeAction(action);
        menu->insertAction(first, action);
    }
}
