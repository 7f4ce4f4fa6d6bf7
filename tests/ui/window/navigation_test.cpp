// Following links across columns, loading into tabs with the screen's time-out,
// the address prompt, and content that is not Markdown.
#include "link_detector.h"
#include "non_markdown_dialog.h"
#include "screen_fixture.h"
#include "test_http_server.h"
#include "url_prompt_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>

namespace {

// Looks for a visible T among the screen's children up to 200 times, 10 ms apart, so it gives up
// with null after about 2 seconds. qWait runs the event loop, which lets a dialog opened after a
// network answer appear. Tests that expect no dialog use the null result and wait the full time.
// If several are visible, the last one found is returned.
template <typename T>
T* waitForDialog(QWidget* screen) {
    T* found = nullptr;
    for (int i = 0; i < 200 && !found; ++i) {
        for (T* candidate : screen->findChildren<T*>())
            if (candidate->isVisible())
                found = candidate;
        if (!found)
            QTest::qWait(10);
    }
    return found;
}

// Returns the saved state as raw text, so a test can search for a piece of it without rebuilding a
// BrowserState. Empty as long as nothing has been saved.
QString storedText(const ScreenFixture& f) {
    QSettings settings(f.settingsPath(), Preferences::format());
    return settings.value(StateStore::stateKey).toString();
}

} // namespace

// Each test makes its own ScreenFixture and opens a screen on it, while one local server answers
// for all of them. handleLinkTap puts the new tab into the column opposite its source at once; the
// load ends later in the event loop, so results are awaited with QTRY. The fixture is declared
// before the screen and so outlives it. Opening a second screen on the same fixture stands for a
// restart, because the settings file and the launcher's record carry over.
class NavigationTest : public QObject {
    Q_OBJECT

    TestHttpServer m_server;

private slots:
    void initTestCase() {
        QVERIFY(m_server.listen());
        // The relative link leads to /docs/guide.md, while the guide is served at /guide.md; tests
        // that need its text use the full address.
        m_server.serve("/docs/index.md", "# Index\n\nSee [the guide](guide.md) and [notes](notes.md).\n");
        m_server.serve("/guide.md", "# Guide\n\nHello.\n");
        m_server.serve("/page.html", "<!DOCTYPE html><html><body>hi</body></html>", "text/html; charset=utf-8");
        m_server.serve("/doc.pdf", "%PDF-1.4", "application/pdf");
        // Answers after 1500 ms, to be set against the 300 ms limit in
        // aServerSlowerThanTheScreenTimesOut.
        m_server.route("/slow.md", {.body = "# Late", .delayMs = 1500});
    }

    void linksOpenInTheOtherColumn() {
        ScreenFixture f;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        BrowserState& model = state->browserState();
        const TabPtr home = model.leftColumn.activeTab();
        // The first tab's own load must be over, so that what follows comes from the link alone.
        QTRY_VERIFY(!home->isLoading);

        state->handleLinkTap(m_server.url("/docs/index.md"), "Index", home);
        const TabPtr right = model.rightColumn.activeTab();
        // Checked without waiting: the tab exists and is loading as soon as handleLinkTap returns.
        QVERIFY(right && right->isLoading);
        QCOMPARE(right->title, QString("Index"));
        QTRY_VERIFY(!right->isLoading);
        // The title came from the link's text, and the finished load must not replace it.
        QCOMPARE(right->title, QString("Index"));
        QCOMPARE(right->url, m_server.url("/docs/index.md"));

        // From the right column back into the left; relative links on a web page resolve against its folder.
        state->handleLinkTap("guide.md", "", right);
        const TabPtr back = model.leftColumn.activeTab();
        // The first tab and the new one. An empty link text gives the placeholder title.
        QCOMPARE(model.leftColumn.tabs.size(), 2);
        QCOMPARE(back->title, QString("Loading..."));
        QCOMPARE(back->url, m_server.url("/docs/guide.md"));
        // Following the same link twice gives two tabs; with no source tab the link opens on the left.
        state->handleLinkTap(m_server.url("/guide.md"), "G", nullptr);
        state->handleLinkTap(m_server.url("/guide.md"), "G", nullptr);
        // Two tabs from before plus one for each tap; an address that is already open is not
        // reused.
        QCOMPARE(model.leftColumn.tabs.size(), 4);
        // Waits for the active tab, which is the second of the two; the first may still be
        // loading.
        QTRY_VERIFY(!model.leftColumn.activeTab()->isLoading);
        QCOMPARE(model.leftColumn.activeTab()->content, QString("# Guide\n\nHello.\n"));
        QTRY_VERIFY(storedText(f).contains("# Guide"));
        // Anchors and empty addresses never leave their column.
        state->handleLinkTap("#top", "top", right);
        state->handleLinkTap("", "x", right);
        QCOMPARE(model.leftColumn.tabs.size(), 4);
    }

    void aClickInADocumentOpensInTheOtherColumn() {
        ScreenFixture f;
        // The link needs the server's address, known only at run time, so the document is built
        // here and stored before the screen is made.
        BrowserState stored(BrowserScreenState::welcomeAddress);
        stored.leftColumn.tabs.append(TabModel::create(
            "about:blank", "Links", false, ("# Links\n\n[Guide](" + m_server.url("/guide.md") + ")\n").toUtf8()));
        stored.leftColumn.activeTabIndex = 0;
        f.store(stored);
        BrowserScreen screen(f.services());
        screen.resize(1000, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Restored but not started: the stored document stays as it is, ready to be clicked.
        QVERIFY(screen.state()->restoreBrowserState());
        LinkDetector* view = screen.column(true)->currentDocumentView();
        QVERIFY(view);
        // Searches the rendered text, where the link appears by its label without the Markdown
        // around it.
        QTextCursor cursor = view->document()->find("Guide", 0);
        QVERIFY(!cursor.isNull());
        QTextCursor at(view->document());
        // Two characters in, between "u" and "i", so that the click lands inside the link and not
        // at its edge.
        at.setPosition(cursor.selectionStart() + 2);
        // cursorRect is in viewport coordinates, which is why the click goes to the viewport and
        // not to the view.
        const QPoint point = view->cursorRect(at).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        BrowserState& model = screen.state()->browserState();
        QTRY_COMPARE(model.rightColumn.tabs.size(), 1);
        QCOMPARE(model.rightColumn.activeTab()->title, QString("Guide"));
        QCOMPARE(model.rightColumn.activeTab()->url, m_server.url("/guide.md"));
        QTRY_VERIFY(!model.rightColumn.activeTab()->isLoading);
        // The left column still has its one document: the click opened a tab elsewhere and
        // replaced nothing.
        QCOMPARE(model.leftColumn.tabs.size(), 1);
    }

    void webLinksResolveAgainstThePage_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        // The base carries a query and a fragment to show that neither passes into the result. Its
        // folder is /docs/, so "b.md" gives /docs/b.md.
        const QString base = "https://host:8080/docs/a.md?v=1#top";
        QTest::newRow("bare") << base << "b.md"
                              << "https://host:8080/docs/b.md";
        QTest::newRow("dot slash") << base << "./b.md"
                                   << "https://host:8080/docs/b.md";
        QTest::newRow("absolute path") << base << "/b.md"
                                       << "https://host:8080/b.md";
        QTest::newRow("dot dot") << base << "../c.md"
                                 << "https://host:8080/c.md";
        // Steps above the root are dropped: three ".." from /docs/ still end at /c.md.
        QTest::newRow("above the root") << base << "../../../c.md"
                                        << "https://host:8080/c.md";
        QTest::newRow("own query and fragment") << base << "b.md?x=2#s"
                                                << "https://host:8080/docs/b.md?x=2#s";
        // A link with just a query keeps the page's path: a.md stays, v=1 gives way to page=2, and
        // #top is gone.
        QTest::newRow("query only") << base << "?page=2"
                                    << "https://host:8080/docs/a.md?page=2";
        // A base ending in a slash is itself the folder, so nothing is cut from it before the link
        // is added.
        QTest::newRow("folder page") << "http://localhost:8000/docs/"
                                     << "next.md"
                                     << "http://localhost:8000/docs/next.md";
        // Two leading slashes name a host, and only the scheme is taken from the page.
        QTest::newRow("network path") << base << "//cdn.org/x.md"
                                      << "https://cdn.org/x.md";
        QTest::newRow("blank encoded") << base << "my notes.md"
                                       << "https://host:8080/docs/my%20notes.md";
        QTest::newRow("other host") << base << "https://other.org/x.md"
                                    << "https://other.org/x.md";
        // A link with a scheme of its own stays as written, whatever the page.
        QTest::newRow("built-in page") << base << "about:markdown"
                                       << "about:markdown";
        QTest::newRow("mail") << base << "mailto:a@b.org"
                              << "mailto:a@b.org";
        // A base that is not a web address leaves the link unresolved at this point, so the new
        // tab gets it exactly as written.
        QTest::newRow("asset base") << "asset://assets/markdown/welcome.md"
                                    << "sample.md"
                                    << "sample.md";
        QTest::newRow("file base") << "file:///tmp/a.md"
                                   << "b.md"
                                   << "b.md";
    }
    void webLinksResolveAgainstThePage() {
        QFETCH(QString, base);
        QFETCH(QString, link);
        ScreenFixture f;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        const TabPtr source = TabModel::create(base, "S", false, "# S");
        // The source has to be in the left column, since its column decides that the link opens on
        // the right.
        state->browserState().leftColumn.tabs.append(source);
        state->handleLinkTap(link, "L", source);
        // The address is set before any load ends, so this needs neither a wait nor an answer from
        // the hosts in the table.
        QTEST(state->browserState().rightColumn.activeTab()->url, "expected");
    }

    void aServerSlowerThanTheScreenTimesOut() {
        ScreenFixture f;
        // Set before open(), so that the screen starts with the short limit.
        f.timings.loadTimeoutMs = 300;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        BrowserState& model = state->browserState();
        QTRY_VERIFY(!model.leftColumn.activeTab()->isLoading);
        // The first tab's save is awaited here, so that the check at the end reads a state that
        // was really written.
        QTRY_VERIFY(!storedText(f).isEmpty());
        state->handleLinkTap(m_server.url("/slow.md"), "Slow", model.leftColumn.activeTab());
        const TabPtr tab = model.rightColumn.activeTab();
        QTRY_COMPARE(tab->title, QString("Error"));
        QVERIFY(!tab->isLoading);
        QVERIFY(tab->content.startsWith("# Loading Timed Out\n"));
        QVERIFY(tab->content.contains(
            ("The request to " + m_server.url("/slow.md") + " took too long to complete.").toUtf8()));
        // The late answer is dropped, and the time-out saves nothing.
        QTest::qWait(1700);
        // By now 1700 ms have passed since the time-out, and the answer due after 1500 ms must not
        // have replaced the page.
        QVERIFY(tab->content.startsWith("# Loading Timed Out"));
        QVERIFY(!storedText(f).contains("slow.md"));
    }

    void contentThatIsNotMarkdownAsksFirst_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QString>("contentType");
        // The dialog shows the bare media type, while the page left in the tab quotes the full
        // header with its charset; hence two columns.
        QTest::newRow("webpage, open") << "/page.html" << true << "Open webpage?"
                                       << "text/html"
                                       << "text/html; charset=utf-8";
        QTest::newRow("pdf, cancel") << "/doc.pdf" << false << "Open PDF document?"
                                     << "application/pdf"
                                     << "application/pdf";
    }
    void contentThatIsNotMarkdownAsksFirst() {
        QFETCH(QString, path);
        QFETCH(bool, open);
        ScreenFixture f;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        BrowserState& model = state->browserState();
        QTRY_VERIFY(!model.leftColumn.activeTab()->isLoading);
        state->handleLinkTap(m_server.url(path), "Page", model.leftColumn.activeTab());
        const TabPtr tab = model.rightColumn.activeTab();
        // The dialog appears once the server's answer has told the content type, so it has to be
        // awaited.
        auto* dialog = waitForDialog<NonMarkdownDialog>(screen.get());
        QVERIFY(dialog);
        QTEST(dialog->windowTitle(), "title");
        QFETCH(QString, mediaType);
        bool detailShown = false;
        // The detail line is found by its text, so it may be any label in the dialog.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            detailShown |= label->text() == "Content-Type: " + mediaType;
        QVERIFY(detailShown);
        QVERIFY(tab->isLoading); // the tab waits for the answer
        QTest::mouseClick(open ? dialog->openButton() : dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!tab->isLoading);
        QCOMPARE(tab->title, QString("External Content"));
        QFETCH(QString, contentType);
        // Both answers leave the same page in the tab; they differ in whether the launcher is
        // called.
        QCOMPARE(tab->content, BrowserScreenState::externalContentPage(m_server.url(path), contentType));
        QCOMPARE(f.launcher->launched, open ? QList<QUrl>{QUrl(m_server.url(path))} : QList<QUrl>{});
        QTRY_VERIFY(storedText(f).contains("External Content"));
    }

    void descriptions_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("mediaType");
        // The media type is what stands before the semicolon, and the description is chosen from
        // it.
        QTest::newRow("html with charset") << "text/html; charset=utf-8"
                                           << "webpage"
                                           << "text/html";
        QTest::newRow("xhtml") << "application/xhtml+xml"
                               << "webpage"
                               << "application/xhtml+xml";
        QTest::newRow("pdf") << "application/pdf"
                             << "PDF document"
                             << "application/pdf";
        QTest::newRow("image") << "image/png"
                               << "image"
                               << "image/png";
        QTest::newRow("video") << "video/mp4"
                               << "video"
                               << "video/mp4";
        QTest::newRow("audio") << "audio/ogg"
                               << "audio file"
                               << "audio/ogg";
        // A type without a word of its own is called a file.
        QTest::newRow("zip") << "application/zip"
                             << "file"
                             << "application/zip";
        // With no header at all there is still something to show in the detail line.
        QTest::newRow("empty") << ""
                               << "file"
                               << "non-markdown";
        // The comparison minds case: capitals are not taken for a web page, and the type is shown
        // as it came.
        QTest::newRow("capitals") << "Text/HTML"
                                  << "file"
                                  << "Text/HTML";
    }
    void descriptions() {
        QFETCH(QString, contentType);
        QTEST(NonMarkdownDialog::describe(contentType), "description");
        QTEST(NonMarkdownDialog::mediaType(contentType), "mediaType");
    }

    void webPagesCannotLaunchLocalFiles_data() {
        QTest::addColumn<bool>("fromWebPage");
        QTest::newRow("link on a web page") << true;
        QTest::newRow("link on a local page") << false;
    }
    // The same local page is reached from two sources. From the local tab the user is asked; from
    // a web page the tab gets a refusal without a question. The launcher's record is checked once
    // at the end and so covers every step of both rows.
    void webPagesCannotLaunchLocalFiles() {
        QFETCH(bool, fromWebPage);
        ScreenFixture f;
        // A local file is shown as Markdown unless it reads as a web page.
        const QString page = f.dir.filePath("page.html");
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html><html><body>" + QByteArray(120, 'x') + "</body></html>");
        file.close();
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        const TabPtr home = state->browserState().leftColumn.activeTab();
        QTRY_VERIFY(!home->isLoading);
        TabPtr source = home;
        // The web source sits in the right column, so the link tapped on it opens on the left,
        // where the refusal is looked for.
        if (fromWebPage) {
            state->handleLinkTap(m_server.url("/guide.md"), "Guide", home);
            source = state->browserState().rightColumn.activeTab();
            QTRY_VERIFY(!source->isLoading);
        }
        state->handleLinkTap(QUrl::fromLocalFile(page).toString(), "Local page", source);
        auto* dialog = waitForDialog<NonMarkdownDialog>(screen.get());
        // For the web source this has waited the full 2 seconds without a dialog.
        QCOMPARE(dialog != nullptr, !fromWebPage);
        if (fromWebPage) {
            const TabPtr tab = state->browserState().leftColumn.activeTab();
            QTRY_COMPARE(tab->title, QString("External Content"));
            QVERIFY(tab->content.contains("a link on a web page led to it"));
            // A direct request with the web page as source must not launch the file either; the
            // last line checks it.
            state->handleOpenInSystemBrowser(QUrl::fromLocalFile(page).toString(), source);

            // After a restart, and on reload, the tab still knows where it came from.
            screen.reset();
            // The first screen is gone before this one opens on the same settings. The state
            // pointer belonged to the old screen and is fetched again.
            screen = f.open();
            state = screen->state();
            const TabPtr restored = state->browserState().leftColumn.activeTab();
            QCOMPARE(restored->url, QUrl::fromLocalFile(page).toString());
            QTRY_VERIFY(!restored->isLoading);
            // A reload runs the check again; it must still find the web origin, which came back
            // from the saved state.
            state->handleReloadTab(true, state->browserState().leftColumn.activeTabIndex);
            QVERIFY(!waitForDialog<NonMarkdownDialog>(screen.get()));
            QTRY_VERIFY(!restored->isLoading);
            QVERIFY(restored->content.contains("a link on a web page led to it"));
            // Nor does its own menu hand a local file to the system.
            state->handleOpenInSystemBrowser(QStringLiteral("run.sh"), restored);
        }
        // In the local row the dialog was shown but not answered, so nothing may have been
        // launched there either.
        QVERIFY(f.launcher->launched.isEmpty());
    }

    void alwaysOpenLastsUntilRestart() {
        ScreenFixture f;
        {
            // The inner block destroys the first screen before the second one opens on the same
            // fixture.
            auto screen = f.open();
            BrowserScreenState* state = screen->state();
            const TabPtr source = state->browserState().leftColumn.activeTab();
            state->handleLinkTap(m_server.url("/page.html"), "Page", source);
            auto* dialog = waitForDialog<NonMarkdownDialog>(screen.get());
            QVERIFY(dialog);
            dialog->alwaysOpenBox()->click();
            // The second click takes the tick off again, which must undo the choice and not merely
            // leave it.
            dialog->alwaysOpenBox()->click();
            QVERIFY(!state->alwaysOpenInBrowser()); // ticked and unticked
            dialog->alwaysOpenBox()->click();
            QVERIFY(state->alwaysOpenInBrowser()); // in force at once, even if cancelled
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            QTRY_COMPARE(state->browserState().rightColumn.activeTab()->title, QString("External Content"));
            // Cancelling holds for the page being asked about, although the box is ticked.
            QVERIFY(f.launcher->launched.isEmpty());

            // The choice covers other content types too: the PDF goes to the launcher without a
            // question.
            state->handleLinkTap(m_server.url("/doc.pdf"), "Pdf", source);
            QTRY_COMPARE(state->browserState().rightColumn.activeTab()->title, QString("External Content"));
            QCOMPARE(f.launcher->launched, QList<QUrl>{QUrl(m_server.url("/doc.pdf"))});
            QVERIFY(!waitForDialog<NonMarkdownDialog>(screen.get()));
        }
        auto screen = f.open();
        // The choice lives in the screen's state and is not saved, so the same page asks again.
        QVERIFY(!screen->state()->alwaysOpenInBrowser());
        screen->state()->handleLinkTap(m_server.url("/page.html"), "Page", nullptr);
        QVERIFY(waitForDialog<NonMarkdownDialog>(screen.get()));
    }

    void launcherRefusalsAreReported_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("launcherAccepts");
        QTest::addColumn<QString>("errorTail");
        // Here the launcher itself refuses. In the other rows it would accept, so the refusal has
        // to come from the screen's check of the scheme.
        QTest::newRow("refused by the launcher")
            << "https://example.org/x.pdf" << false << "Could not launch https://example.org/x.pdf";
        QTest::newRow("scheme not handed on")
            << "javascript:alert(1)" << true << "Could not launch javascript:alert(1)";
        QTest::newRow("custom handler") << "vscode://open?x=1" << true << "Could not launch vscode://open?x=1";
    }
    void launcherRefusalsAreReported() {
        QFETCH(QString, address);
        QFETCH(bool, launcherAccepts);
        ScreenFixture f;
        f.launcher->accepts = launcherAccepts;
        auto screen = f.open();
        screen->state()->openInSystemBrowser(address);
        auto* box = waitForDialog<QMessageBox>(screen.get());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("Failed to Open URL"));
        QFETCH(QString, errorTail);
        // The full text is compared; the address stands in it twice, once in the sentence and once
        // in the error.
        QCOMPARE(box->text(), "Could not open " + address + " in your browser.\n\nError: " + errorTail);
        QVERIFY(f.launcher->launched.isEmpty());
        box->close();
    }

    // Keys typed into the prompt as it opens continue its "https://".
    void typingContinuesThePrefill() {
        ScreenFixture f;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        state->handleNewTab(true);
        auto* prompt = waitForDialog<UrlPromptDialog>(screen.get());
        QVERIFY(prompt);
        QTRY_VERIFY(prompt->addressField()->hasFocus());
        // If the prefill were selected, the first key typed would replace it.
        QVERIFY(!prompt->addressField()->hasSelectedText());
        QCOMPARE(prompt->addressField()->cursorPosition(), 8);
        // Keys go to whatever has the focus, as real typing would, so wrong focus makes the test
        // fail.
        QTest::keyClicks(QApplication::focusWidget(), "example.org");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!prompt->isVisible());
        QCOMPARE(state->browserState().leftColumn.activeTab()->url, QString("https://example.org"));
    }

    // A stray Enter does not hand the address to another program.
    void enterInTheQuestionOpensNothing() {
        ScreenFixture f;
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        QTRY_VERIFY(!state->browserState().leftColumn.activeTab()->isLoading);
        state->handleLinkTap(m_server.url("/page.html"), "Page", state->browserState().leftColumn.activeTab());
        auto* dialog = waitForDialog<NonMarkdownDialog>(screen.get());
        QVERIFY(dialog);
        // Return in a dialog presses its default button, so the default decides what a stray key
        // does.
        QVERIFY(dialog->cancelButton()->isDefault());
        QVERIFY(!dialog->openButton()->isDefault());
        // Sent to the dialog and not to a button, so the outcome rests on the default alone.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(!dialog->isVisible());
        QTRY_COMPARE(state->browserState().rightColumn.activeTab()->title, QString("External Content"));
        QVERIFY(f.launcher->launched.isEmpty());
    }

    void thePromptOpensANewTab_data() {
        QTest::addColumn<bool>("isLeft");
        QTest::addColumn<QString>("typed");       // "<keep>": leave "https://" as it is
        QTest::addColumn<QString>("action");      // load, enter, cancel, browse, browse-cancelled
        QTest::addColumn<QString>("expectedUrl"); // empty: no tab
        // The prefill alone is accepted as an address; the prompt does not judge it.
        QTest::newRow("default answer") << true << "<keep>"
                                        << "load"
                                        << "https://";
        QTest::newRow("typed, enter, right column") << false << "about:blank"
                                                    << "enter"
                                                    << "about:blank";
        // The blanks around the address are part of the expected one, so nothing may trim it.
        QTest::newRow("blanks kept") << true << " about:blank "
                                     << "load"
                                     << " about:blank ";
        // An empty field counts as no answer, so the prompt closes without a tab.
        QTest::newRow("cleared field") << true << ""
                                       << "load"
                                       << "";
        QTest::newRow("cancelled") << true << "about:blank"
                                   << "cancel"
                                   << "";
        // The chosen path /tmp/notes.md becomes a file address and takes the place of the text in
        // the field.
        QTest::newRow("file chosen") << false << "<keep>"
                                     << "browse"
                                     << "file:///tmp/notes.md";
    }
    void thePromptOpensANewTab() {
        QFETCH(bool, isLeft);
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(QString, expectedUrl);
        ScreenFixture f;
        // Set for every row, but used just by the one that presses the browse button.
        f.picker->answer = QString("/tmp/notes.md");
        auto screen = f.open();
        BrowserScreenState* state = screen->state();
        // References into the live state, so the sizes read after the prompt closes are the new
        // ones.
        ColumnModel& column = state->browserState().column(isLeft);
        ColumnModel& other = state->browserState().column(!isLeft);
        const int before = int(column.tabs.size());
        const int otherBefore = int(other.tabs.size());
        QTRY_VERIFY(!state->browserState().leftColumn.activeTab()->isLoading);

        state->handleNewTab(isLeft);
        auto* prompt = waitForDialog<UrlPromptDialog>(screen.get());
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QString("Enter URL"));
        QCOMPARE(prompt->addressField()->text(), QString("https://"));
        QCOMPARE(prompt->addressField()->placeholderText(), QString("Enter a URL to load"));
        QTRY_VERIFY(prompt->addressField()->hasFocus());
        // An empty string is a real input that clears the field, so leaving it alone needs a
        // marker of its own.
        if (typed != "<keep>")
            prompt->addressField()->setText(typed);
        if (action == "load")
            QTest::mouseClick(prompt->loadButton(), Qt::LeftButton);
        else if (action == "enter")
            QTest::keyClick(prompt->addressField(), Qt::Key_Return);
        else if (action == "cancel")
            QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
        else if (action == "browse")
            QTest::mouseClick(prompt->browseButton(), Qt::LeftButton);
        QTRY_VERIFY(!prompt->isVisible());

        // Checked before the early return, so the rows without a new tab also show that the other
        // column is untouched.
        QCOMPARE(other.tabs.size(), otherBefore);
        if (expectedUrl.isEmpty()) {
            QCOMPARE(column.tabs.size(), before);
            return;
        }
        QCOMPARE(column.tabs.size(), before + 1);
        const TabPtr tab = column.tabs.last();
        QCOMPARE(column.activeTab(), tab);
        QCOMPARE(tab->url, expectedUrl);
        // The history starts with the typed address as its one entry.
        QCOMPARE(tab->history, QStringList{expectedUrl});
        QCOMPARE(tab->title, QString("Loading..."));
        QVERIFY(tab->isLoading);
        // Saved right away, before the load ends.
        QTRY_VERIFY(f.saved() && f.saved()->column(isLeft).indexOfTab(tab->id) >= 0);
    }

    void aCancelledFileDialogKeepsThePromptOpen() {
        ScreenFixture f;
        auto screen = f.open();
        screen->state()->handleNewTab(true);
        auto* prompt = waitForDialog<UrlPromptDialog>(screen.get());
        QVERIFY(prompt);
        prompt->addressField()->setText("typed so far");
        // The picker has been given no answer here, which stands for a cancelled file dialog.
        QTest::mouseClick(prompt->browseButton(), Qt::LeftButton);
        QCOMPARE(f.picker->calls, 1);
        // Gives a prompt that closes with a delay the time to do so before it is found still open.
        QTest::qWait(30);
        QVERIFY(prompt->isVisible());
        QCOMPARE(prompt->addressField()->text(), QString("typed so far"));
        prompt->reject();
    }

    void noDialogOnAHiddenScreen() {
        ScreenFixture f;
        auto screen = f.open();
        screen->hide();
        screen->state()->handleNewTab(true);
        bool settled = false;
        // The callback must run even though no dialog can be shown: a load that waits for the
        // answer would otherwise never go on. It is checked without running the event loop, so it
        // has to be called before the function returns.
        screen->state()->showNonMarkdownDialog("https://example.org", "text/html", [&] { settled = true; });
        QVERIFY(settled);
        QTest::qWait(30);
        // Looks for any dialog, visible or not, so a prompt created but left hidden would fail
        // too.
        QVERIFY(screen->findChildren<QDialog*>().isEmpty());
    }
};

QTEST_MAIN(NavigationTest)
#include "navigation_test.moc"
