// Reloading keeps the reader's place: F5 / Ctrl+R, and a local file changed
// on disk (in place, by rename, in a burst), removed, or replaced by
// something that cannot be shown; a folder page when the folder's entries change.
#include "local_file_watcher.h"
#include "reader_fixture.h"
#include "status_bar_widget.h"
#include "zoom_controller.h"

#include <QApplication>
#include <QWheelEvent>

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTimer>

namespace {

// The text of the first block at the top of the view.
QString topLine(LinkDetector* view) {
    // The scroll bar's value serves as the y of the viewport's top edge in document coordinates,
    // and the x is one pixel inside the margin. FuzzyHit answers with the nearest position when
    // the point falls in the gap between two paragraphs, where an exact hit would give -1 and so
    // no block.
    const QPointF top(view->document()->documentMargin() + 1, view->verticalScrollBar()->value());
    const int position = view->document()->documentLayout()->hitTest(top, Qt::FuzzyHit);
    // The whole block's text is returned, not the visual line, so the result stays equal when
    // zooming wraps the paragraph differently.
    return view->document()->findBlock(position).text();
}

} // namespace

// A slot ending in _data supplies the rows for the test of the same name. Each test builds its own
// ReaderFixture, and with it its own document and stored state.
class ReloadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BrowserScreen> openScrolled(ReaderFixture& f, const QString& text) {
        // Short settle times, set before the screen opens. Waits further down are chosen against
        // them: 60 ms is longer than fileSettleMs, and 300 ms is twice fileSettleMaxMs.
        f.timings.fileSettleMs = 40;
        f.timings.fileSettleMaxMs = 150;
        auto screen = f.openOn(text);
        // Failures come back as null, because QVERIFY returns without a value and cannot be used
        // in a function that returns one. Callers must check the result.
        if (!screen)
            return nullptr;
        LinkDetector* view = nullptr;
        // A scroll bar clamps its value to its maximum, so the range has to pass 2000 before the
        // 1500 set below can hold.
        if (!QTest::qWaitFor([&] {
                return (view = ReaderFixture::view(screen.get())) && view->verticalScrollBar()->maximum() > 2000;
            }))
            return nullptr;
        QTest::qWait(100); // the document has settled at its first offset
        view->verticalScrollBar()->setValue(1500);
        return screen;
    }

private slots:
    void reloadKeysKeepThePlace_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("textAboveChanges");
        QTest::addColumn<bool>("headings");
        QTest::newRow("F5, text added below") << int(Qt::Key_F5) << 0 << false << true;
        QTest::newRow("Ctrl+R, text added above") << int(Qt::Key_R) << int(Qt::ControlModifier) << true << true;
        // The same block, found near where it was.
        QTest::newRow("text added above, no headings") << int(Qt::Key_F5) << 0 << true << false;
    }

    void reloadKeysKeepThePlace() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, textAboveChanges);
        QFETCH(bool, headings);
        // The pattern takes out each "## " line with the blank line after it and leaves the
        // paragraphs, so no heading is there to find the place by.
        const QString document =
            headings ? sectionedDocument(60) : sectionedDocument(60).remove(QRegularExpression("## [^\n]*\n\n"));
        ReaderFixture f;
        auto screen = openScrolled(f, document);
        QVERIFY(screen);
        screen->state()->fileWatcher()->setWatchedFiles({}); // only the key reloads here
        LinkDetector* view = ReaderFixture::view(screen.get());
        // The line and offset are read before the file changes; they are what the reloaded view is
        // measured against.
        const QString line = topLine(view);
        const int offset = view->verticalScrollBar()->value();

        const QString above = headings ? "# New title\n\nA new first paragraph.\n\n" : "A new first paragraph.\n\n";
        // The second argument is the first section's number, so the text added below continues the
        // document with sections 61 to 65.
        const QString changed = textAboveChanges ? above + document : document + sectionedDocument(5, 61);
        QTest::qWait(20);
        f.writeDocument(changed);
        view->setFocus();
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Only the content is waited for. The comparisons that follow run at once, so the view
        // must already be back at its place when the new content shows in the tab.
        QTRY_COMPARE(ReaderFixture::tab(screen.get())->content, changed);
        QCOMPARE(ReaderFixture::view(screen.get()), view);
        QCOMPARE(topLine(view), line);
        // Text added above pushes the same line further down, so the offset has to differ there
        // and only the line is compared. Text added below must not move the view by a pixel.
        if (!textAboveChanges)
            QCOMPARE(view->verticalScrollBar()->value(), offset);
        QCOMPARE(ReaderFixture::tab(screen.get())->scrollPosition, double(view->verticalScrollBar()->value()));
        // Retried because the stored state may follow the tab's content with a delay.
        QTRY_COMPARE(f.saved()->leftColumn.tabs[0]->content, changed);
    }

    void zoomKeepsTheTopLine_data() {
        QTest::addColumn<int>("key"); // 0: Ctrl+wheel up
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("percent");
        // Together with the wheel row this fixes the first steps up from 100: one step gives 110,
        // two give 125.
        QTest::newRow("Ctrl+= twice") << int(Qt::Key_Equal) << 2 << 125;
        QTest::newRow("Ctrl+- to the limit") << int(Qt::Key_Minus) << 12 << 50;
        QTest::newRow("Ctrl++ to the limit") << int(Qt::Key_Plus) << 15 << 300;
        QTest::newRow("Ctrl+wheel") << 0 << 1 << 110;
    }

    void zoomKeepsTheTopLine() {
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(int, percent);
        ReaderFixture f;
        {
            // This screen lives in its own block so that it is destroyed before f.open() below
            // starts a second one from what was stored.
            auto screen = openScrolled(f, sectionedDocument(60));
            QVERIFY(screen);
            LinkDetector* view = ReaderFixture::view(screen.get());
            const QString line = topLine(view);
            const int bodySize = view->document()->defaultFont().pixelSize();
            view->setFocus();
            for (int i = 0; i < presses; ++i) {
                if (key) {
                    QTest::keyClick(view, Qt::Key(key), Qt::ControlModifier);
                } else {
                    const QPointF at(100, 100);
                    // An angle delta of 120 is one notch of a common wheel, and positive means
                    // away from the user. The event goes to the viewport, where a scroll area
                    // receives its wheel events.
                    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                                      Qt::ControlModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(view->viewport(), &wheel);
                }
            }
            QCOMPARE(screen->zoom()->percent(), percent);
            QCOMPARE(ReaderFixture::view(screen.get()), view);
            QCOMPARE(topLine(view), line);
            QVERIFY(screen->column(true)->statusBar()->text().contains(QString("Zoom %1%").arg(percent)));
            const int zoomedSize = view->document()->defaultFont().pixelSize();
            // Pixel sizes are whole numbers, so a scaled size may be rounded: a 15 pixel font at
            // 110 percent is 16.5, and both 16 and 17 pass.
            QVERIFY2(std::abs(zoomedSize - bodySize * percent / 100.0) <= 1, qPrintable(QString::number(zoomedSize)));
        }
        // Remembered: the next start is at the same level.
        auto again = f.open();
        QCOMPARE(again->zoom()->percent(), percent);
        QTRY_VERIFY(ReaderFixture::view(again.get()));
        // The view holds the zoom as a factor, the controller as a percentage: 125 becomes 1.25.
        QCOMPARE(ReaderFixture::view(again.get())->zoom(), percent / 100.0);
    }

    // Deep in a long document, the zoomed one is laid out in slices down to
    // the place before the view goes back there: measuring the place at once
    // would lay out everything above it in one go.
    void zoomDeepInALongDocumentWaitsForItsLayout() {
        ReaderFixture f;
        auto screen = f.openOn(sectionedDocument(3000));
        QVERIFY(screen);
        LinkDetector* view = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                view = ReaderFixture::view(screen.get());
                // A block that has not been laid out has no lines. Waiting for lines in the last
                // one means the scroll range is final before four fifths of it is taken.
                return view && view->isComplete() && view->document()->lastBlock().layout()->lineCount() > 0;
            },
            20000));
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() * 4 / 5);
        const QString line = topLine(view);
        // A character position does not depend on layout, so it still names the same block after
        // the zoom.
        const int position = view->cursorForPosition(QPoint(5, 5)).block().position();

        // Starts as true so that the test also fails if documentCompleted never arrives. The zero
        // timer looks only after the signal's directly connected slots have run; had one of them
        // measured the place at once, this block would already have lines.
        bool laidOutAtOnce = true;
        connect(view, &LinkDetector::documentCompleted, this, [&] {
            QTimer::singleShot(
                0, this, [&] { laidOutAtOnce = view->document()->findBlock(position).layout()->lineCount() > 0; });
        });
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(topLine(view), line, 20000);
        QVERIFY(!laidOutAtOnce);
        QCOMPARE(ReaderFixture::tab(screen.get())->scrollPosition, double(bar->value()));
    }

    void changedFileReloadsOnceInPlace_data() {
        QTest::addColumn<bool>("byRename");
        QTest::newRow("written in place, in a burst") << false;
        QTest::newRow("written aside and renamed over") << true;
    }

    void changedFileReloadsOnceInPlace() {
        QFETCH(bool, byRename);
        ReaderFixture f;
        auto screen = openScrolled(f, sectionedDocument(60));
        QVERIFY(screen);
        LinkDetector* view = ReaderFixture::view(screen.get());
        const int offset = view->verticalScrollBar()->value();
        // Created after the document has opened, so only changes made by this test are counted.
        QSignalSpy loads(screen->state()->fileWatcher(), &LocalFileWatcher::fileChanged);

        QString text = sectionedDocument(60);
        QTest::qWait(20);
        for (int i = 0; i < 5; ++i) {
            // Each round writes the whole text so far, ending in "More 0." up to "More 4.". Only
            // the last version satisfies the wait below, yet a single fileChanged is allowed for
            // all five.
            text += QString("More %1.\n\n").arg(i);
            if (byRename) {
                const QString aside = f.dir.filePath("notes.md.tmp");
                f.writeDocument(text, aside);
                // QFile::rename does not replace an existing file, so the old one goes first. For
                // a moment the watched path names nothing, and that must not count as a separate
                // change.
                QFile::remove(f.documentPath());
                QVERIFY(QFile::rename(aside, f.documentPath()));
            } else {
                f.writeDocument(text);
            }
        }
        QTRY_COMPARE(ReaderFixture::tab(screen.get())->content, text);
        // Gives a late second signal time to arrive; without the wait the count could be taken too
        // early.
        QTest::qWait(300);
        QCOMPARE(loads.size(), 1);
        QCOMPARE(view->verticalScrollBar()->value(), offset);

        // Still watched after the rename: the next save arrives too.
        text += "The end.\n";
        f.writeDocument(text);
        QTRY_COMPARE(ReaderFixture::tab(screen.get())->content, text);
    }

    // A folder's page is made again when an entry comes or goes or its README
    // changes, and its links open the folder and the files they name in the
    // other column; a folder that goes away leaves its last page and says so.
    void folderPageFollowsItsEntries() {
        ReaderFixture f;
        f.timings.fileSettleMs = 40;
        f.timings.fileSettleMaxMs = 150;
        const QString folder = f.dir.filePath("shelf");
        QVERIFY(QDir().mkpath(folder + "/inner"));
        f.writeDocument("# First\n", folder + "/first.md");
        BrowserState state(BrowserScreenState::welcomeAddress);
        // The address has no closing slash and the title is a capitalised placeholder. Loading
        // must turn them into the address with a slash and the folder's own name, "shelf".
        state.leftColumn.tabs.append(TabModel::create("file://" + folder, "Shelf", false, {}));
        state.leftColumn.activeTabIndex = 0;
        f.store(state);
        auto screen = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        const TabPtr tab = ReaderFixture::tab(screen.get());
        QTRY_VERIFY(tab->content.contains("first.md") && !tab->isLoading);
        QCOMPARE(tab->url, "file://" + folder + "/");
        QCOMPARE(tab->title, "shelf");

        f.writeDocument("# Second\n", folder + "/second.md");
        QTRY_VERIFY(tab->content.contains("second.md"));
        QVERIFY(QFile::remove(folder + "/first.md"));
        QTRY_VERIFY(!tab->content.contains("first.md"));
        // its README, written in place as some editors do, then written again
        f.writeDocument("# Shelf\n\nSay hello.\n", folder + "/README.md");
        QTRY_VERIFY(tab->content.contains("Say hello."));
        QTest::qWait(60);
        // The folder's entries stay the same here and only the README's text differs, so watching
        // the list of names alone would miss it.
        f.writeDocument("# Shelf\n\nSay goodbye.\n", folder + "/README.md");
        QTRY_VERIFY(tab->content.contains("Say goodbye."));

        // Each row is the link, the address expected and the title expected: a folder is titled by
        // its name, a file by its heading.
        for (const auto& [link, url, title] :
             {std::tuple{"file://" + folder + "/inner/", "file://" + folder + "/inner/", "inner"},
              std::tuple{"file://" + folder + "/second.md", "file://" + folder + "/second.md", "Second"}}) {
            screen->state()->handleLinkTap(link, {}, tab);
            const ColumnModel& right = screen->state()->browserState().rightColumn;
            QTRY_VERIFY(right.activeTab() && !right.activeTab()->isLoading);
            QCOMPARE(right.activeTab()->url, url);
            QCOMPARE(right.activeTab()->title, title);
        }

        QVERIFY(QDir(folder).removeRecursively());
        StatusBarWidget* status = screen->column(true)->statusBar();
        QTRY_VERIFY2(status->text().startsWith("The folder was removed"), qPrintable(status->text()));
        QVERIFY(tab->content.contains("second.md"));
    }

    void fileThatCannotBeShownLeavesTheLastContent_data() {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("note");
        QTest::newRow("removed") << "nothing"
                                 << "removed";
        QTest::newRow("a folder") << "folder"
                                  << "not a file";
        // A link that points at itself leads to no file, so the note is the same as for a removed
        // one.
        QTest::newRow("a symlink loop") << "loop"
                                        << "removed";
    }

    void fileThatCannotBeShownLeavesTheLastContent() {
        QFETCH(QString, replacement);
        QFETCH(QString, note);
        ReaderFixture f;
        const QString text = sectionedDocument(60);
        auto screen = openScrolled(f, text);
        QVERIFY(screen);
        StatusBarWidget* status = screen->column(true)->statusBar();

        // The name must be free before a folder or a link can take it. The "nothing" row matches
        // neither branch and stops here.
        QVERIFY(QFile::remove(f.documentPath()));
        if (replacement == "folder")
            QVERIFY(QDir(f.dir.path()).mkdir("notes.md"));
        else if (replacement == "loop")
            QVERIFY(QFile::link(f.documentPath(), f.documentPath()));
        QTRY_VERIFY(status->text().contains(note));
        QCOMPARE(ReaderFixture::tab(screen.get())->content, text);

        // Back as a file: shown again, the note gone.
        if (replacement == "folder")
            QVERIFY(QDir(f.dir.path()).rmdir("notes.md"));
        else
            QFile::remove(f.documentPath());
        // The path has been cleared by now, since a folder or a looping link there would keep the
        // file from being written.
        f.writeDocument(text + "Back.\n");
        QTRY_COMPARE(ReaderFixture::tab(screen.get())->content, text + "Back.\n");
        // An exact comparison: the status text is the plain address again, with nothing left of
        // the note.
        QCOMPARE(status->text(), ReaderFixture::tab(screen.get())->url);
    }
};

// Supplies a main that creates the QApplication and runs the slots. The moc file is included after
// it because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(ReloadTest)
#include "reload_test.moc"
