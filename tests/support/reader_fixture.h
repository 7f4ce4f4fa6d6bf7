#pragma once

// A screen whose left column shows one real local file, for the reading
// commands: find, reload, the file watcher.
#include "link_detector.h"
#include "screen_fixture.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QScrollBar>

struct ReaderFixture : ScreenFixture {
    QString documentPath() const { return dir.filePath("notes.md"); }

    void writeDocument(const QString& text, const QString& path = {}) const {
        QFile file(path.isEmpty() ? documentPath() : path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Stores a state with the document as the left column's only tab and opens the screen on it.
    std::unique_ptr<BrowserScreen> openOn(const QString& text) {
        writeDocument(text);
        BrowserState state(BrowserScreenState::welcomeAddress);
        state.leftColumn.tabs.append(TabModel::create("file://" + documentPath(), "Notes", false, text.toUtf8()));
        state.leftColumn.activeTabIndex = 0;
        store(state);
        auto screen = open();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            return nullptr;
        return screen;
    }

    static LinkDetector* view(BrowserScreen* screen) { return screen->column(true)->currentDocumentView(); }

    // Opens the context menu of `target` at `at` as a right click does and
    // triggers the enabled entry titled `title`; false when there is none.
    static bool triggerContextMenu(QWidget* target, const QPoint& at, const QString& title) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        for (QAction* action : menu->actions()) {
            if (action->text() == title && action->isEnabled()) {
                menu->close();
                action->trigger();
                return true;
            }
        }
        menu->close();
        return false;
    }
    static TabPtr tab(BrowserScreen* screen) { return screen->state()->browserState().leftColumn.activeTab(); }
};

// About 60 screens: numbered sections with a paragraph each.
inline QString sectionedDocument(int sections, int firstNumber = 1) {
    QString md;
    for (int i = firstNumber; i < firstNumber + sections; ++i) {
        md += QStringLiteral("## Section %1\n\nParagraph %1 of a document long enough to scroll through, with a "
                             "sentence or two so that every section takes several lines at this width.\n\n")
                  .arg(i);
    }
    return md;
}
