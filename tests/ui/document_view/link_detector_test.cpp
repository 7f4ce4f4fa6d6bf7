// The document view as a reader uses it: the pointer over links, clicks,
// anchors changing colour, headings found where they are laid out, and images
// arriving from a web server, from disk and inline; and the keyboard going
// through the links with Tab, following them with Enter and opening their menu.
#include "code_boxes.h"
#include "document_position.h"
#include "document_scroll_bar.h"
#include "link_context_menu.h"
#include "link_detector.h"
#include "link_focus.h"
#include "missing_images.h"
#include "quote_bars.h"
#include "test_http_server.h"
#include "view_probes.h"
#include "work_pool.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThreadPool>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtGui/private/qtextengine_p.h>

namespace {

// Plays a reader at LinkDetector with simulated mouse, key, tooltip and accessibility requests,
// and checks what the view reports, paints and lays out. Signals and anchor questions go through
// connectReports into a Reports, which the tests compare with the expected lists. shownView
// returns a view whose layout is finished, so text can be turned into points; tests of long
// documents make their own view, because they look at it while it is still being built or laid
// out. Building and layout go on in the event loop, so finished states are awaited, while "not
// yet" is checked before they can catch up.
struct Reports {
    QStringList taps;
    QList<std::optional<QString>> hovers;
    QSet<QString> validAnchors;
};

// The lambdas hold the Reports by reference, so it has to be there as long as the view sends
// signals. In the hover list an empty optional stands for the end of a hover.
void connectReports(LinkDetector& view, Reports& reports) {
    QObject::connect(&view, &LinkDetector::linkTapped, [&reports](const QString& address, const QString& text) {
        // Address and text go into one string so that a test compares one list, for example
        // "p.md|press me".
        reports.taps << address + u'|' + text;
    });
    QObject::connect(&view, &LinkDetector::linkHovered,
                     [&reports](const std::optional<QString>& address) { reports.hovers << address; });
    // The view asks with the leading '#', as in "#setup". The set may change at any time, but
    // colours follow after refreshLinkStyles().
    view.setAnchorPredicate([&reports](const QString& anchor) { return reports.validAnchors.contains(anchor); });
}

// The format `text` is drawn with: its own, with the view's extra selections over it.
QTextCharFormat formatOf(LinkDetector& view, const QString& text) {
    const QTextCursor found = view.document()->find(text);
    QTextCursor inside(view.document());
    // One character into the match, because charFormat() describes the character before the
    // cursor: for a match at 6 to 11 the cursor stands at 7 and reads character 6.
    inside.setPosition(found.selectionStart() + 1);
    QTextCharFormat format = inside.charFormat();
    for (const QTextEdit::ExtraSelection& selection : view.extraSelections()) {
        // The same rule for selections: one from 6 to 11 covers the character before position 7,
        // but not the one before position 6. Later selections are merged over earlier ones.
        if (selection.cursor.selectionStart() < inside.position() &&
            inside.position() <= selection.cursor.selectionEnd())
            format.merge(selection.format);
    }
    return format;
}

// The value includes alpha, which is why the expected colours are written with a leading FF.
QRgb colorOf(LinkDetector& view, const QString& text) { return formatOf(view, text).foreground().color().rgba(); }

// The size the first image of the document is shown at, and whether its
// resource is still the one-pixel placeholder.
QSizeF shownImageSize(LinkDetector& view, bool* placeholder = nullptr) {
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // Other inline pictures are passed over; the images of the markdown are known by this
            // prefix.
            if (!f.isImageFormat() || !f.toImageFormat().name().startsWith(u"quorlin-image:"))
                continue;
            const QTextImageFormat image = f.toImageFormat();
            // Written to when an image is found and left alone otherwise, so callers start with
            // true and go on waiting until there is one.
            if (placeholder) {
                const QVariant resource = view.document()->resource(QTextDocument::ImageResource, QUrl(image.name()));
                const QSize pixels = resource.typeId() == QMetaType::QPixmap ? resource.value<QPixmap>().size()
                                                                             : resource.value<QImage>().size();
                *placeholder = pixels == QSize(1, 1) && !MissingImages::isStandIn(image);
            }
            // The size in the text's format, at which the picture is shown, which may differ from
            // its own pixels.
            return QSizeF(image.width(), image.height());
        }
    }
    // A default QSizeF is invalid, which tells callers that there is no image yet.
    return {};
}

// Presses the keys named in `keys` ("tab", "backtab", "enter", "menu",
// "shift+f10") on the view; "click:text" clicks on that text.
void pressKeys(LinkDetector& view, const QStringList& keys) {
    // The keys are pressed in order on the same view, so each starts from the focus or text cursor
    // the one before left behind.
    for (const QString& key : keys) {
        // The prefix is six characters long, so "click:and" clicks on "and". The click places the
        // text cursor from which the next Tab goes on.
        if (key.startsWith(u"click:"))
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOn(view, key.mid(6)));
        else if (key == u"tab")
            QTest::keyClick(&view, Qt::Key_Tab);
        else if (key == u"backtab")
            QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (key == u"enter")
            QTest::keyClick(&view, Qt::Key_Return);
        else if (key == u"menu")
            QTest::keyClick(&view, Qt::Key_Menu);
        else if (key == u"shift+f10")
            QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    }
}

// The titles of the entries of the menu open now; empty when none is.
QStringList openMenuEntries() {
    // The menu counts as open when it is the active popup; a null result means the key opened
    // none.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return {};
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles << action->text();
    // Closed here so that the popup does not swallow the input of the next test.
    menu->close();
    return titles;
}

// Shows a long document of many links, complete but laid out only at its start.
bool showLongDocumentOfLinks(LinkDetector& view) {
    // Size and window come before the text, so the layout starts at its final width.
    view.resize(600, 400);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    QSignalSpy completed(&view, &LinkDetector::documentCompleted);
    view.setMarkdown(QString(QStringLiteral("Words and [a link](x.md) and more words.\n\n")).repeated(20000),
                     QStringLiteral("file:///doc.md"));
    // A document already laid out to its end would make the callers' checks pass without showing
    // anything, so that counts as a failure.
    return completed.wait(20000) && !laidOut(view);
}

} // namespace

class LinkDetectorTest : public QObject {
    Q_OBJECT

private:
    // Shared by the views and declared as a member, so it outlives the views that the test
    // functions own.
    QNetworkAccessManager m_network;

    // Gives back null when the window does not appear or the layout does not finish in time, hence
    // the QVERIFY(view) in the callers. They declare their Reports before the view, so it is
    // destroyed after the view that reports to it. Relative addresses of images are resolved
    // against the base.
    std::unique_ptr<LinkDetector> shownView(const QString& markdown, Reports& reports,
                                            const QString& base = QStringLiteral("asset://assets/markdown/t.md")) {
        auto view = std::make_unique<LinkDetector>(&m_network);
        connectReports(*view, reports);
        view->resize(600, 400);
        view->setMarkdown(markdown, base);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        // Positions of text on screen hold once the layout has reached the end; before that a
        // point could belong to another line.
        if (!QTest::qWaitFor([&] { return laidOut(*view); }))
            return nullptr;
        return view;
    }

private slots:
    // A jump deep into a long document waits for the slices to lay it out
    // down to there: the range Qt guesses for what it has not laid out may
    // reach that far long before, and going there would lay it all out at once.
    void aJumpWaitsForTheLayoutToComeThatFar() {
        QString markdown;
        for (int i = 1; i <= 4000; ++i)
            markdown +=
                QStringLiteral("Paragraph %1, with a sentence or two so that it takes a few lines at this width.\n\n")
                    .arg(i);
        int target = 0;
        {
            // A first view of the same size lays out the whole text to learn the true scroll
            // range. It is gone before the view under test starts, so its layout cannot help that
            // one.
            LinkDetector whole(&m_network);
            whole.resize(600, 400);
            whole.show();
            whole.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
            QTRY_VERIFY_WITH_TIMEOUT(whole.isComplete() && whole.document()->lastBlock().layout()->lineCount() > 0,
                                     20000);
            // Nine tenths of the way down: with a range of 100000 the target would be 90000, far
            // beyond the first slices.
            target = whole.verticalScrollBar()->maximum() * 9 / 10;
        }
        LinkDetector view(&m_network);
        view.resize(600, 400);
        view.show();
        bool guessedPast = false;
        bool wentAtOnce = true;
        // Runs at the moment the text is complete but its layout has barely begun, which is when a
        // jump could go wrong.
        connect(&view, &LinkDetector::documentCompleted, this, [&] {
            // The case worth testing is the one where the guessed range already includes the
            // target, so that going there would be possible; the check at the end insists on it.
            guessedPast = view.verticalScrollBar()->maximum() >= target;
            view.scrollToOffset(target);
            // Read straight after the call: being there already would mean that everything above
            // was laid out in one go.
            wentAtOnce = view.verticalScrollBar()->value() == target;
        });
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        // The view remembers the wish and arrives by itself once the slices have come that far.
        QTRY_COMPARE_WITH_TIMEOUT(view.verticalScrollBar()->value(), target, 20000);
        QVERIFY2(guessedPast, "Qt's range fell short of the place: nothing to tell");
        QVERIFY(!wentAtOnce);
    }

    void hoverStylesEveryLinkWithTheAddressInPlace() {
        Reports reports;
        // The first and third link share an address and the second has another, so one hover shows
        // both who takes part and who does not.
        auto view = shownView("First [alpha](x.md) then [beta](https://e.org/p) and [gamma](x.md) end.\n\n"
                              "Far below.",
                              reports);
        QVERIFY(view);
        const QTextDocument* document = view->document();
        const int blocks = document->blockCount();
        // Taken before the pointer is over a link, to compare with once it has left the last one.
        const Qt::CursorShape textShape = view->viewport()->cursor().shape();
        // Hover is drawn over the text: an edit would lay the text out again.
        int edits = 0;
        connect(document, &QTextDocument::contentsChange, view.get(), [&edits] { ++edits; });

        QTest::mouseMove(view->viewport(), pointOn(*view, "alpha"));
        // The report comes during the move itself, while the colour below is given some time to
        // change.
        QCOMPARE(reports.hovers, (QList<std::optional<QString>>{QStringLiteral("x.md")}));
        QCOMPARE(view->hoveredLink(), std::optional<QString>(QStringLiteral("x.md")));
        QTRY_COMPARE(colorOf(*view, "alpha"), QRgb(0xFF1976D2));
        QVERIFY(formatOf(*view, "alpha").fontUnderline());
        QCOMPARE(colorOf(*view, "gamma"), QRgb(0xFF1976D2)); // same address, not under the pointer
        QVERIFY(formatOf(*view, "gamma").fontUnderline());
        QCOMPARE(colorOf(*view, "beta"), QRgb(0xFFF44336));
        QVERIFY(!formatOf(*view, "beta").fontUnderline());
        // The weight is the link's own and must survive the hover format merged over it.
        QCOMPARE(formatOf(*view, "alpha").fontWeight(), int(QFont::Medium));
        QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);

        // Moving within the same link reports nothing new.
        QTest::mouseMove(view->viewport(), pointOn(*view, "alpha") + QPoint(3, 0));
        // Three pixels to the right is still the same link, so the list keeps its one entry.
        QCOMPARE(reports.hovers.size(), 1);

        // Straight onto another link: exit, then entry.
        QTest::mouseMove(view->viewport(), pointOn(*view, "beta"));
        QCOMPARE(reports.hovers, (QList<std::optional<QString>>{QStringLiteral("x.md"), std::nullopt,
                                                                QStringLiteral("https://e.org/p")}));
        QTRY_COMPARE(colorOf(*view, "beta"), QRgb(0xFFD32F2F));
        // No further waiting for the link left behind: once the new one has its full colour, the
        // old one must be back at rest.
        QCOMPARE(colorOf(*view, "alpha"), QRgb(0xFF2196F3));
        QVERIFY(!formatOf(*view, "gamma").fontUnderline());

        QTest::mouseMove(view->viewport(), pointOn(*view, "Far below"));
        QCOMPARE(reports.hovers.last(), std::nullopt);
        QCOMPARE(view->hoveredLink(), std::nullopt);
        QTRY_COMPARE(colorOf(*view, "beta"), QRgb(0xFFF44336));
        QCOMPARE(view->viewport()->cursor().shape(), textShape);

        // Never edited, never rebuilt.
        QCOMPARE(edits, 0);
        QCOMPARE(view->document(), document);
        QCOMPARE(view->document()->blockCount(), blocks);
        // Setting the same text with the same base address is recognised and keeps the document,
        // and with it the reader's place.
        view->setMarkdown(view->markdownText(), view->baseUrl());
        QCOMPARE(view->document(), document);
    }

    void leavingTheViewEndsTheHover() {
        Reports reports;
        auto view = shownView("[only](a.md)", reports);
        QVERIFY(view);
        QTest::mouseMove(view->viewport(), pointOn(*view, "only"));
        QCOMPARE(view->hoveredLink(), std::optional<QString>(QStringLiteral("a.md")));
        // Moving the pointer inside the viewport cannot show this case, so the Leave event is sent
        // by hand.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view->viewport(), &leave);
        QCOMPARE(reports.hovers, (QList<std::optional<QString>>{QStringLiteral("a.md"), std::nullopt}));
    }

    void clicks_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("taps");
        // The address is reported as written, with %20 and the query kept. The text spans the
        // plain and the bold part, without the asterisks.
        const QStringList one{QStringLiteral("../docs/Guide%20One.md?x=1|the guide")};
        QTest::newRow("click") << "click" << one;
        QTest::newRow("double click taps once") << "double" << one;
        QTest::newRow("press on the link, release elsewhere") << "away" << QStringList{};
        QTest::newRow("drag across the link selects") << "drag" << QStringList{};
        QTest::newRow("right button") << "right" << QStringList{};
        QTest::newRow("click on plain text") << "text" << QStringList{};
    }
    // The link and the plain words stand on one line, so the gestures can go from one to the other
    // by moving sideways.
    void clicks() {
        QFETCH(QString, gesture);
        QFETCH(QStringList, taps);
        Reports reports;
        auto view = shownView("Read [the **guide**](../docs/Guide%20One.md?x=1) first, then more words here.", reports);
        QVERIFY(view);
        QWidget* viewport = view->viewport();
        const QPoint link = pointOn(*view, "guide");
        const QPoint plain = pointOn(*view, "more words");
        if (gesture == u"click") {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, link);
        } else if (gesture == u"double") {
            // A double click is a click followed by a double-click event; the two together must
            // give a single tap.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, link);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, link);
        } else if (gesture == u"away") {
            // Press and release have to be on the same link for a tap, so letting go over plain
            // text gives none.
            QTest::mousePress(viewport, Qt::LeftButton, {}, link);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, plain);
        } else if (gesture == u"drag") {
            QTest::mousePress(viewport, Qt::LeftButton, {}, link);
            // The pointer goes out to the plain words and comes back, so press and release do lie
            // on one link. What rules out the tap is the movement in between.
            QTest::mouseMove(viewport, plain);
            QTest::mouseMove(viewport, link + QPoint(1, 0));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, link + QPoint(1, 0));
        } else if (gesture == u"right") {
            QTest::mouseClick(viewport, Qt::RightButton, {}, link);
        } else {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, plain);
        }
        QCOMPARE(reports.taps, taps);
    }

    // A link's title is its tooltip, as an image's is; other text has none.
    void titlesAreTooltips() {
        Reports reports;
        auto view = shownView("A [titled](t.md \"Where it leads\") link, an <a href=\"h.md\" title=\"Also\">HTML</a> "
                              "one and [plain](p.md) text.",
                              reports);
        QVERIFY(view);
        // Asks for the tooltip the way Qt does after a rest of the pointer, with the point in
        // viewport and screen coordinates. The event is handled before sendEvent returns; an empty
        // string means that no tip is shown.
        const auto tipAt = [&](const char* text) {
            const QPoint at = pointOn(*view, QString::fromLatin1(text));
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt("titled"), QStringLiteral("Where it leads"));
        QCOMPARE(tipAt("HTML"), QStringLiteral("Also"));
        for (const char* untitled : {"plain", "text"}) {
            // The answer is not used here: the tip of the text before may linger, so the test
            // waits for it to go instead.
            tipAt(untitled);
            QTRY_VERIFY(!QToolTip::isVisible()); // hidden after a moment
        }
    }

    void pressTintsTheLinkUntilRelease() {
        Reports reports;
        auto view = shownView("[press me](p.md)", reports);
        QVERIFY(view);
        const QPoint link = pointOn(*view, "press");
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, link);
        // One selection drawn over the text is the tint of the pressed link, so the document
        // itself is not edited.
        QCOMPARE(view->extraSelections().size(), 1);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, link);
        QVERIFY(view->extraSelections().isEmpty());
        // The same release that removes the tint also follows the link.
        QCOMPARE(reports.taps, QStringList{"p.md|press me"});
    }

    void anchorsRecolourWhenTheirAnswerChanges() {
        Reports reports;
        // Set before the view is made, because the first colours already depend on the answer.
        reports.validAnchors = {QStringLiteral("#setup")};
        auto view = shownView("# Setup\n\n[to setup](#setup) and [to nowhere](#nowhere)", reports);
        QVERIFY(view);
        QCOMPARE(colorOf(*view, "to setup"), QRgb(0xFF4FC3F7));
        QCOMPARE(colorOf(*view, "to nowhere"), QRgb(0xFFBDBDBD));

        const QTextDocument* document = view->document();
        // The set changes without the view knowing; the call on the next line makes it ask about
        // its anchors again.
        reports.validAnchors = {QStringLiteral("#nowhere")};
        view->refreshLinkStyles();
        QTRY_COMPARE(colorOf(*view, "to setup"), QRgb(0xFFBDBDBD));
        // Both links change in one pass, so once the first has its new colour the second is
        // compared without waiting.
        QCOMPARE(colorOf(*view, "to nowhere"), QRgb(0xFF4FC3F7));
        QCOMPARE(view->document(), document);

        QTest::mouseMove(view->viewport(), pointOn(*view, "to setup"));
        // A dead anchor has a hover colour of its own, darker than its grey at rest.
        QTRY_COMPARE(colorOf(*view, "to setup"), QRgb(0xFF757575));
    }

    void headingsAreFoundWhereTheyAreLaidOut() {
        Reports reports;
        QString markdown = QStringLiteral("# Top\n\n```\n");
        for (int i = 0; i < 60; ++i)
            markdown += QStringLiteral("code line %1\n").arg(i);
        markdown += QStringLiteral("```\n\n![120x300 tall](data:image/png;base64,AAAA)\n\n## Far down\n");
        for (int i = 0; i < 40; ++i)
            markdown += QStringLiteral("\nParagraph %1 below the heading.\n").arg(i);
        // "## Far down" is on line 68.
        auto view = shownView(markdown, reports);
        QVERIFY(view);

        const std::optional<double> top = view->offsetOfSourceLine(1);
        const std::optional<double> far = view->offsetOfSourceLine(68);
        QVERIFY(top && far);
        // The first heading starts near the top, with no more than the page's margin above it.
        QVERIFY(*top < 20);
        const QTextBlock heading = view->document()->find(QStringLiteral("Far down")).block();
        QCOMPARE(*far, view->document()->documentLayout()->blockBoundingRect(heading).top());
        // A lower bound for what lies above: 60 code lines of at least 15 pixels and an image 300
        // high make 60 * 15 + 300 = 1200.
        QVERIFY2(*far > 60 * 15 + 300, qPrintable(QString::number(*far)));

        QCOMPARE(view->offsetOfSourceLine(2), std::nullopt); // a blank line
        // Beyond the last line of the source there is no place either, and no nearest one is
        // given.
        QCOMPARE(view->offsetOfSourceLine(500), std::nullopt);
        // Code lines each have a place of their own, a line apart.
        const std::optional<double> codeLine = view->offsetOfSourceLine(4);
        const std::optional<double> nextCodeLine = view->offsetOfSourceLine(5);
        QVERIFY(codeLine && nextCodeLine);
        // A line's height depends on the font, so the distance is held between wide bounds; zero
        // would mean that the lines share one place.
        QVERIFY2(*nextCodeLine - *codeLine > 8 && *nextCodeLine - *codeLine < 40,
                 qPrintable(QStringLiteral("%1 %2").arg(*codeLine).arg(*nextCodeLine)));
        const std::optional<double> lastCodeLine = view->offsetOfSourceLine(63);
        QVERIFY(lastCodeLine);
        QCOMPARE(*lastCodeLine, *codeLine + 59 * (*nextCodeLine - *codeLine));
        QCOMPARE(view->offsetOfSourceLine(64), std::nullopt); // the closing fence
        QCOMPARE(view->offsetOfSourceLineAtOrBefore(65), *lastCodeLine);
        view->verticalScrollBar()->setValue(int(*codeLine + 30 * (*nextCodeLine - *codeLine)));
        QCOMPARE(view->sourceLineAtTop(), 34);

        // The offset scrolls the heading to the top of the view.
        view->verticalScrollBar()->setValue(int(*far));
        // Two pixels below the top edge is already inside the heading, so the offset was not off
        // by a gap.
        QCOMPARE(view->cursorForPosition(QPoint(20, 2)).block(), heading);
    }

    // A code block longer than a text block holds goes on in further ones;
    // each line keeps the place of its own source line.
    void sourceLinesOfALongCodeBlock() {
        Reports reports;
        QString markdown = QStringLiteral("```\n"); // line 1
        // The 1300 code lines are numbered by their source line. Each ninth is empty, so that
        // lines without text are counted too.
        for (int line = 2; line <= 1301; ++line)
            markdown += line % 9 ? QStringLiteral("line %1\n").arg(line) : QStringLiteral("\n");
        markdown += QStringLiteral("```\n\nAfter.\n");
        auto view = shownView(markdown, reports);
        QVERIFY(view);
        // Shows that the code was split over several text blocks, which is the case under test.
        QVERIFY(view->document()->blockCount() > 3);
        const std::optional<double> first = view->offsetOfSourceLine(2);
        const std::optional<double> second = view->offsetOfSourceLine(3);
        QVERIFY(first && second);
        // One step measured at the start serves for the whole block: a gap between two of its
        // parts would show as a growing difference.
        const double spacing = *second - *first;
        // Three neighbours, 513 to 515, would show a place slipping by one line where one part
        // ends and the next begins; the others are spread over the rest.
        for (int line : {100, 513, 514, 515, 900, 1025, 1200}) {
            const std::optional<double> offset = view->offsetOfSourceLine(line);
            QVERIFY2(offset, qPrintable(QString::number(line)));
            QVERIFY2(std::abs(*offset - (*first + (line - 2) * spacing)) < spacing / 2,
                     qPrintable(QStringLiteral("line %1 at %2").arg(line).arg(*offset)));
            view->verticalScrollBar()->setValue(int(*offset));
            // The way back: scrolled to a line's place, the view must name that same line.
            QCOMPARE(view->sourceLineAtTop(), line);
        }
        QVERIFY(view->offsetOfSourceLine(1301));
        QCOMPARE(view->offsetOfSourceLine(1302), std::nullopt); // the closing fence
    }

    void imagesArriveFromEverySource_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QSizeF>("shown");
        QTest::newRow("web, relative to the document") << "web" << QSizeF(64, 32);
        QTest::newRow("web, requested size") << "web sized" << QSizeF(30, 20);
        // An empty size marks the rows whose size depends on the view or on the text shown
        // instead; the test checks those by bounds.
        QTest::newRow("web, wider than the view") << "web wide" << QSizeF();
        QTest::newRow("web, missing: its text instead") << "web missing" << QSizeF();
        // The alt text asks for a height of 2000000, which is held to 4096; the width of 10 stays
        // as asked.
        QTest::newRow("web, missing, of a huge size") << "web missing huge" << QSizeF(10, 4096);
        QTest::newRow("local file") << "file" << QSizeF(48, 24);
        QTest::newRow("inline data") << "data" << QSizeF(8, 6);
        QTest::newRow("inline vector picture larger than any decoded") << "data huge vector" << QSizeF();
    }
    void imagesArriveFromEverySource() {
        QFETCH(QString, source);
        QFETCH(QSizeF, shown);
        // A local server answers, so the test needs no outside network and can look at the
        // requests it got.
        TestHttpServer server;
        QVERIFY(server.listen());
        server.serve("/img/logo.png", pngOf({64, 32}, Qt::red), "image/png");
        server.serve("/img/wide.png", pngOf({2000, 100}, Qt::blue), "image/png");
        QTemporaryDir dir;
        const QString picture = dir.filePath("pic.png");
        {
            // The inner scope closes the file, so its bytes are on disk before the view reads it.
            QFile file(picture);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngOf({48, 24}, Qt::green));
        }

        QString markdown;
        // With this base, "../img/logo.png" leads to /img/logo.png on the server, and
        // "nothing.png" to a path that is not served.
        QString base = server.url("/docs/guide.md");
        if (source == u"web")
            markdown = "![Logo](../img/logo.png)";
        else if (source == u"web sized")
            markdown = "![30x20 Logo](../img/logo.png)";
        else if (source == u"web wide")
            markdown = "![Wide](/img/wide.png)";
        else if (source == u"web missing")
            markdown = "![A missing picture](nothing.png)";
        else if (source == u"web missing huge")
            markdown = "![10x2000000 A missing picture](nothing.png)";
        else if (source == u"file")
            markdown = "![Pic](pic.png)", base = QUrl::fromLocalFile(dir.filePath("notes.md")).toString();
        else if (source == u"data huge vector")
            markdown = "![Plan](data:image/svg+xml;base64," +
                       QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="30000" height="15000">)"
                                  R"(<rect width="30000" height="15000" fill="blue"/></svg>)")
                           .toBase64() +
                       ")";
        else
            markdown = "![Dot](data:image/png;base64," + pngOf({8, 6}, Qt::black).toBase64() + ")";

        Reports reports;
        // Text on both sides makes the image a paragraph of its own in the middle of a document.
        auto view = shownView("Before\n\n" + markdown + "\n\nAfter", reports, base);
        QVERIFY(view);
        bool placeholder = true;
        QTRY_VERIFY(shownImageSize(*view, &placeholder).isValid() && !placeholder);
        const QSizeF size = shownImageSize(*view);
        // Too wide for the view: the width is fitted to the column, but must stay clearly larger
        // than a thumbnail.
        if (source == u"web wide" || source == u"data huge vector") {
            QVERIFY2(size.width() <= view->viewport()->width() && size.width() > 300,
                     qPrintable(QString::number(size.width())));
            // The height follows the width in the picture's own proportions: fitted to 580, the
            // 2000 by 100 picture is 29 high.
            QCOMPARE(size.height(),
                     (source == u"web wide" ? 100 : 15000) * size.width() / (source == u"web wide" ? 2000 : 30000));
        } else if (source == u"web missing") {
            QVERIFY2(size.width() > 100, "the text takes room"); // wider than the 40 px placeholder
        } else {
            // Also the row with a requested size: 30 by 20 wins over the picture's own 64 by 32.
            QCOMPARE(size, shown);
        }
        if (source.startsWith(u"web missing")) {
            // The stand-in is painted in its box: no picture of that size is made.
            const QVariant resource =
                view->document()->resource(QTextDocument::ImageResource, QUrl(imageResourceName(0)));
            QCOMPARE(resource.value<QImage>().size(), QSize(1, 1));
        }
        // The path the server saw proves how the relative address was resolved. The missing
        // picture has no served path to compare with.
        if (source.startsWith(u"web") && !source.startsWith(u"web missing"))
            QVERIFY(server.requests().contains(source == u"web wide" ? "/img/wide.png" : "/img/logo.png"));
    }

    void wideImagesFollowTheViewWidth() {
        TestHttpServer server;
        QVERIFY(server.listen());
        // At 1500 pixels the picture is wider than the view both before and after the resize, so
        // the column decides its width in both.
        server.serve("/wide.png", pngOf({1500, 300}, Qt::blue), "image/png");
        Reports reports;
        auto view = shownView("![Wide](wide.png)", reports, server.url("/doc.md"));
        QVERIFY(view);
        bool placeholder = true;
        QTRY_VERIFY(shownImageSize(*view, &placeholder).isValid() && !placeholder);
        // The width fitted to the 600-pixel view, read once the real picture is there.
        const qreal before = shownImageSize(*view).width();
        view->resize(400, 400);
        // The view loses 200 pixels, so the picture must lose well over 100; the new size may come
        // a moment after the resize.
        QTRY_VERIFY(shownImageSize(*view).width() < before - 100);
        QVERIFY(shownImageSize(*view).width() <= view->viewport()->width());
    }

    // The printed copy keeps an equation's tag at the right edge of the page.
    void printedCopyKeepsEquationTags() {
        Reports reports;
        auto view = shownView(QStringLiteral("$$x = y \\tag{4}$$"), reports);
        QVERIFY(view);
        QTRY_VERIFY(view->isComplete());
        // build() makes a document apart from the one on screen, owned here, so setting its width
        // leaves the view alone.
        const std::unique_ptr<QTextDocument> copy = view->printSource().build().document;
        QVERIFY(copy);
        // The page is narrower than the 600-pixel view, so a tag kept at the place it has on
        // screen would not do.
        const int width = 500;
        copy->setTextWidth(width);
        QImage page(width, int(std::ceil(copy->size().height())), QImage::Format_ARGB32);
        // A white ground makes any dark pixel ink.
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            copy->drawContents(&painter);
        }
        bool tagInk = false;
        // Looks at the right fifth of the page, x from 400 to 499. The short formula does not
        // reach that far, so ink there is the tag.
        for (int y = 0; y < page.height() && !tagInk; ++y) {
            for (int x = width * 4 / 5; x < width && !tagInk; ++x)
                tagInk = qGray(page.pixel(x, y)) < 160;
        }
        QVERIFY(tagInk);
    }

    // A long document shows its start at once, then the whole of it without
    // moving what the reader is looking at; its links work throughout.
    void longDocumentShowsItsStartFirstAndStaysPut() {
        QString markdown;
        // About 400 KiB of text, too much to be shown in one step; the numbered parts make each
        // place recognisable.
        for (int i = 0; markdown.size() < 400 * 1024; ++i)
            markdown +=
                QStringLiteral("## Part %1\n\nSome words about part %1 with [a link](#part-%1) in it.\n\n").arg(i);
        markdown += QStringLiteral("## The end\n\nLast words.\n");
        Reports reports;
        LinkDetector view(&m_network);
        connectReports(view, reports);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy completed(&view, &LinkDetector::documentCompleted);
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        // Checked before the event loop runs again, so it sees what setMarkdown itself has put on
        // screen: the start without the end.
        QVERIFY(!view.isComplete());
        QVERIFY2(view.document()->toPlainText().contains(QStringLiteral("Part 0")),
                 qPrintable(view.document()->toPlainText().left(80)));
        QVERIFY(!view.document()->toPlainText().contains(QStringLiteral("Last words")));

        // The reader moves down a little within the first screen's text.
        QTRY_VERIFY(laidOut(view));
        QScrollBar* bar = view.verticalScrollBar();
        // The first piece may allow less than 300 pixels of scrolling, so the smaller value is
        // taken.
        bar->setValue(std::min(bar->maximum(), 300));
        const int top = bar->value();
        QVERIFY(top > 0);
        const QPoint probe(40, 20);
        // The hit test works in document coordinates, so the scroll offset is added to the point
        // on screen. The position names the character the reader sees there.
        const int positionAtTop = view.document()->documentLayout()->hitTest(probe + QPointF(0, top), Qt::FuzzyHit);

        QVERIFY(completed.wait(20000));
        QVERIFY(view.isComplete());
        QVERIFY(view.document()->toPlainText().contains(QStringLiteral("Last words.")));
        QCOMPARE(bar->value(), top);
        // The document is asked for again, since completing may have put another in its place. The
        // same position at the same point means that the text above is the same and was laid out
        // the same.
        QCOMPARE(view.document()->documentLayout()->hitTest(probe + QPointF(0, top), Qt::FuzzyHit), positionAtTop);

        // Links of the whole document are live.
        QTRY_VERIFY(laidOut(view));
        view.scrollToOffset(bar->maximum());
        // Going to the end waits for the slices to get there, so the place is reached some time
        // after the call.
        QTRY_COMPARE(bar->value(), bar->maximum());
        const QPoint far = pointOn(view, QStringLiteral("The end"));
        QVERIFY(!far.isNull());
    }

    // A link near the start of a long document to a heading far below leads
    // somewhere as soon as the headings are found, before the whole arrives.
    void anchorsToLaterHeadingsLeadSomewhereWhileTheWholeIsBuilt() {
        QString markdown = QStringLiteral("[to the end](#the-end)\n\n");
        // Enough paragraphs that building takes a while, which leaves time for the headings to be
        // known before the whole is there.
        markdown += QStringLiteral("Some words and more words.\n\n").repeated(80000);
        markdown += QStringLiteral("## The end\n");
        LinkDetector view(&m_network);
        AnchorIndex found;
        // Links carry the '#', the index does not: "#the-end" is looked up as "the-end".
        view.setAnchorPredicate([&found](const QString& link) { return found.contains(link.mid(1)); });
        connect(&view, &LinkDetector::headingsFound, this, [&found](const AnchorIndex& headings) { found = headings; });
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        // The index is still empty, so the anchor first has the colour of one that leads nowhere.
        QCOMPARE(colorOf(view, "to the end"), QRgb(0xFFBDBDBD));
        QTRY_COMPARE(colorOf(view, "to the end"), QRgb(0xFF4FC3F7));
        // The order is the point: the colour must have changed while the rest is still being
        // built.
        QVERIFY(!view.isComplete());
    }

    // Quote bars and code boxes are drawn from what is laid out on screen:
    // painting the top of a long document with many of them lays out no more of it.
    void quoteBarsAndCodeBoxesLayOutOnlyWhatIsSeen() {
        const QString markdown = QStringLiteral("> A quote.\n\n```\ncode\n```\n\nA paragraph.\n\n").repeated(20000);
        const DocumentStyle style = DocumentStyle::fromPalette(QApplication::palette());
        // Built without a view, so there is no widget whose painting or timers could lay out the
        // text; what gets laid out comes from the two paint calls.
        const MarkdownDocument built =
            buildMarkdownDocument(markdown, QStringLiteral("file:///doc.md"), LinkStyling{}, style);
        QVERIFY(!built.quotes.empty());
        QCOMPARE(built.codeBlocks.size(), size_t(20000));
        built.document->setTextWidth(600);
        // The canvas is as large as the part of the page painted, so its pixels can be read with
        // the page's own coordinates.
        QImage canvas(600, 400, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        QuoteBars::paint(painter, *built.document, built.quotes, built.codeBlocks, QRectF(0, 0, 600, 400), QPointF(),
                         style);
        CodeBoxes::paint(painter, *built.document, built.codeBlocks, QRectF(0, 0, 600, 400), QPointF(), style);
        painter.end();
        // A block without a layout, or whose layout has no lines, has not been reached. The last
        // quote and the last code block lie at the far end of the document.
        for (int end : {built.quotes.back().end - 1, built.codeBlocks.back().end}) {
            const QTextLayout* last = built.document->findBlock(end).layout();
            QVERIFY(!last || last->lineCount() == 0);
        }
        // The bars and boxes on screen are drawn.
        const QRectF box = CodeBoxes::box(*built.document, built.codeBlocks.front(), QRectF(0, 0, 600, 400));
        QVERIFY(!box.isEmpty());
        // One pixel below the box's top edge there is background but no text yet, so the colour
        // can be compared exactly.
        QCOMPARE(canvas.pixelColor(box.center().toPoint().x(), int(box.top()) + 1).rgb(), style.codeBackground.rgb());
        const QRectF quoted =
            built.document->documentLayout()->blockBoundingRect(built.document->findBlock(built.quotes.front().start));
        // Five pixels from the left, at half the height of the first quote, lies its bar.
        QCOMPARE(canvas.pixelColor(5, int(quoted.center().y())).rgb(), style.rule.rgb());
    }

    // The line at a height is found among the blocks laid out so far: Qt's
    // own hit test can answer with a place far below while a document of
    // many sections is laid out only at its start.
    void linesAtAHeightAreFoundWhileLaidOutInParts() {
        QString markdown = QStringLiteral("```\n");
        for (int i = 0; i < 10; ++i)
            markdown += QStringLiteral("code line %1\n").arg(i);
        markdown += QStringLiteral("```\n\n");
        // Three hundred headings give the document many parts, most of them beyond what is laid
        // out here.
        for (int i = 0; i < 300; ++i)
            markdown += QStringLiteral("## Section %1\n\nA paragraph of section %1.\n\n").arg(i);
        const MarkdownDocument built = buildMarkdownDocument(markdown, QStringLiteral("file:///doc.md"), LinkStyling{},
                                                             DocumentStyle::fromPalette(QApplication::palette()));
        QTextDocument& document = *built.document;
        QAbstractTextDocumentLayout* layout = document.documentLayout();
        document.setTextWidth(600);
        const QTextBlock code = document.findBlock(built.codeBlocks.front().start);
        // Asking for this rectangle makes Qt lay out down to the code block; the check below shows
        // that the end was not reached.
        const QRectF codeRect = layout->blockBoundingRect(code);
        QVERIFY(!document.lastBlock().layout() || document.lastBlock().layout()->lineCount() == 0);

        QCOMPARE(linePositionAtHeight(document, 0), 0);
        // The ten code lines share one text block, so they are lines of one layout and index 4 is
        // the fifth.
        const QTextLine fifth = code.layout()->lineAt(4);
        // A line's y counts from its block, so the block's top is added. Half a line further down
        // is safely inside the fifth line.
        QCOMPARE(linePositionAtHeight(document, codeRect.top() + fifth.y() + fifth.height() / 2),
                 code.position() + fifth.textStart());
        // In the gap above a block, its first line.
        QTextBlock heading = code.next();
        // Steps over whatever blocks lie between the code and the first heading; a level of 0
        // means that the block is no heading.
        while (heading.blockFormat().headingLevel() == 0)
            heading = heading.next();
        const QRectF headingRect = layout->blockBoundingRect(heading);
        // Makes sure there is a gap: one pixel above the heading must not belong to the code
        // block.
        QVERIFY(headingRect.top() - 1 > codeRect.bottom());
        QCOMPARE(linePositionAtHeight(document, headingRect.top() - 1), heading.position());
    }

    // A long document shows its start at once and is laid out in slices,
    // prose and long quotes and lists alike; scrolling it meanwhile lays out
    // no more of it than the slices do.
    void scrollingWhileLaidOutInSlicesLaysOutNoMore_data() {
        // The three texts differ in structure: many separate paragraphs, one quote and one list,
        // each repeated 20000 times.
        QTest::addColumn<QString>("markdown");
        QTest::newRow("prose") << QStringLiteral("Some words about this and that, and more words.\n\n").repeated(20000);
        // The line with a lone ">" parts the paragraphs without ending the quote, so the whole
        // stays one frame.
        QTest::newRow("one long quote") << QStringLiteral("> Some words about this and that.\n>\n").repeated(20000);
        QTest::newRow("one long list") << QStringLiteral("- Some words about this and that.\n").repeated(20000);
    }
    void scrollingWhileLaidOutInSlicesLaysOutNoMore() {
        QFETCH(QString, markdown);
        LinkDetector view(&m_network);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy completed(&view, &LinkDetector::documentCompleted);
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        // Its start is shown at once.
        QVERIFY(!view.isComplete());
        // More than a screenful is there at once, although the document is not complete.
        QVERIFY(view.document()->characterCount() > 10000);
        QVERIFY(completed.wait(20000));
        QTest::qWait(50); // a few slices, far from all of it
        QVERIFY(!laidOut(view));
        // Jumping to the end of the range is the scroll most likely to make Qt lay out everything
        // above it.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        // Checked before the event loop can run another slice, so a finished layout here could
        // come only from the scroll.
        QVERIFY(!laidOut(view));
        QTRY_VERIFY(laidOut(view)); // the slices go on to the end
    }

    // Laid out in slices, each block gives back the memory its layout has no
    // use for; it still draws exactly as a layout of Qt's own.
    void trimmedLayoutsDrawAsLaidOut() {
        // One sample of each kind of layout: wrapped text in several formats, tabs, aligned cells,
        // right-to-left text, nested lists and numbering.
        const QString markdown = QStringLiteral(
            "# A heading\n\n"
            "A paragraph long enough to wrap over a few lines in a narrow view, with *emphasis*, `code` and "
            "a [link](x.md), and then some more words to be sure it wraps.\n\n"
            "```\nint main() {\n\treturn 0;\t// a tab\n}\none\ntwo\nthree\n```\n\n"
            "| left | centre | right |\n|:--|:--:|--:|\n| a | b | c |\n| longer text | x | 1.5 |\n\n"
            "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, right to left.\n\n"
            "> A quote\n> - with a list\n>   - nested\n\n"
            "1. one\n2. two\n");
        Reports reports;
        auto view = shownView(markdown, reports);
        QVERIFY(view);
        QTRY_VERIFY(view->isComplete());
        // The index in the plain text serves as a document position, since both count one
        // character for each block end.
        const QTextBlock code = view->document()->findBlock(view->document()->toPlainText().indexOf(u"int main"));
        // The six lines run from "int main() {" to "three"; the number is used again on the next
        // line.
        QCOMPARE(code.layout()->lineCount(), 6);
        // Reads Qt's private layout engine, as no public call tells how much room its lines take.
        // A capacity equal to the line count means that nothing spare is left.
        QTRY_COMPARE(code.layout()->engine()->lines.capacity(), 6); // trimmed once the slices walk past it

        // Draws the document itself, without the view, so neither scrolling nor a focus mark can
        // make the two pictures differ.
        const auto draw = [](QTextDocument& document) {
            const QSizeF size = document.documentLayout()->documentSize();
            QImage image(size.toSize(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            document.drawContents(&painter);
            return image;
        };
        QTextDocument& document = *view->document();
        // Drawn before the document is marked dirty, because the new layout replaces the trimmed
        // one.
        const QImage trimmed = draw(document);
        // Laid out again by Qt alone, at once.
        document.markContentsDirty(0, document.characterCount());
        // Drawing asks for the layout again, which is what makes Qt fill it in here.
        const QImage untrimmed = draw(document);
        QCOMPARE(trimmed, untrimmed);
    }

    // A document taller than about 21.4 million pixels (a long one in a
    // narrow view) overflows the figure Qt's text view works out its scroll
    // range from; the view still scrolls to its end and stays there.
    void tallDocumentsScrollToTheirEnd() {
        // Lines taller than the pages Qt's layout counts in (see the
        // document builder's sections) are laid out at once.
        QTextDocument document;
        // The document is declared before the view, so it outlives the view that shows it.
        QTextCursor cursor(&document);
        QTextImageFormat picture;
        picture.setWidth(10);
        // Three lines with a picture this tall make 27 million pixels, past the 25 million checked
        // below, with very little text to lay out.
        picture.setHeight(9'000'000);
        for (int i = 0; i < 2; ++i) {
            cursor.insertText(QStringLiteral("Part %1 ").arg(i));
            cursor.insertImage(picture);
            cursor.insertBlock();
        }
        cursor.insertText(QStringLiteral("The end "));
        // The end has a picture too, so the last line alone is far taller than the view.
        cursor.insertImage(picture);
        QTextEdit view;
        auto* scrollBar = new DocumentScrollBar(&view);
        view.setVerticalScrollBar(scrollBar);
        view.resize(600, 400);
        view.setDocument(&document);
        // The bar is told about the document after the view has it; from then on it works out its
        // range from the document's size.
        scrollBar->follow(&document);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(document.lastBlock().layout()->lineCount() > 0);
        QScrollBar* bar = view.verticalScrollBar();
        const qreal height = document.documentLayout()->documentSize().height();
        QVERIFY2(height > 25'000'000, qPrintable(QString::number(height)));
        // The range ends where the last pixel row touches the bottom of the viewport: the height
        // rounded up, less what is visible.
        QTRY_COMPARE(bar->maximum(), int(std::ceil(height)) - view.viewport()->height());
        bar->setValue(bar->maximum());
        // Leaves time for a late update of the range, which could pull the value back.
        QTest::qWait(50);
        QCOMPARE(bar->value(), bar->maximum());
        // Twenty pixels above the bottom edge must lie in the last block, so the maximum really
        // shows the end.
        QVERIFY(view.cursorForPosition(QPoint(10, view.viewport()->height() - 20))
                    .block()
                    .text()
                    .startsWith(QStringLiteral("The end")));
    }

    // Narrowed deep in a long document, the view lays it out again in slices
    // instead of at once down to the reader's place, and comes back to the
    // same line. Narrower than the document can take, it lays the document
    // out at that width and scrolls sideways.
    void narrowingDeepInALongDocument() {
        QString markdown;
        for (int i = 0; i < 300; ++i) {
            // Sixteen repeats of a sentence make paragraphs that wrap over many lines, so their
            // height changes a good deal with the width.
            const QString paragraph =
                QStringLiteral("Part %1 in words that wrap in a narrow view. ").arg(i).repeated(16);
            markdown +=
                QStringLiteral("## Part %1\n\n").arg(i) + paragraph + QStringLiteral("\n\n") + paragraph + u'\n';
        }
        LinkDetector view(&m_network);
        // Zoom raises the least width the document can take, so that 150 pixels below is too
        // narrow for it.
        view.setZoom(3);
        view.resize(900, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        QTRY_VERIFY(view.isComplete());
        QTRY_VERIFY(view.document()->lastBlock().layout()->lineCount() > 0);
        QScrollBar* bar = view.verticalScrollBar();
        // Four fifths of the way down there is a lot of text above that a resize has to lay out
        // again.
        bar->setValue(bar->maximum() * 4 / 5);
        const QTextBlock top = view.cursorForPosition(QPoint(20, 20)).block();
        // The text is kept, as it names the place independently of pixels, which change with the
        // width.
        const QString topText = top.text();

        view.resize(700, 500);
        // Paints at once, without waiting for the event loop, so that a paint which forces the
        // layout down to the old place would be caught.
        view.viewport()->repaint();
        QVERIFY2(top.layout()->lineCount() == 0, "laid out at once down to the place");
        // While the layout starts over the view is at the top; a value above 0 tells that it has
        // come back to the reader's place.
        QTRY_VERIFY(bar->value() > 0);
        QCOMPARE(view.cursorForPosition(QPoint(20, 20)).block().text(), topText);
        QCOMPARE(view.lineWrapMode(), QTextEdit::WidgetWidth);

        view.resize(150, 500);
        QCOMPARE(view.lineWrapMode(), QTextEdit::FixedPixelWidth);
        // The fixed width is the least the document can take, larger than the viewport, and the
        // difference becomes the sideways range.
        QVERIFY(view.lineWrapColumnOrWidth() > view.viewport()->width());
        QTRY_VERIFY(view.document()->lastBlock().layout()->lineCount() > 0);
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        view.resize(900, 500);
        // With room enough again the text wraps to the view, so the fixed width does not stick.
        QCOMPARE(view.lineWrapMode(), QTextEdit::WidgetWidth);
    }

    // A long document replaced before it is laid out is taken apart by a
    // worker, and the timers of Qt's layout stop where they run.
    void replacingALongDocumentBeforeItIsLaidOut() {
        // Turns Qt's warnings about timers handled in the wrong thread into failures; they would
        // otherwise just be printed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QBasicTimer|Timers cannot")));
        LinkDetector view(&m_network);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setMarkdown(QString(QStringLiteral("Words and more words.\n\n")).repeated(20000),
                         QStringLiteral("file:///long.md"));
        QTRY_VERIFY(view.isComplete());
        // Complete but not laid out to the end is the state in which the layout still has work
        // under way when the document is replaced.
        QVERIFY(view.document()->lastBlock().layout()->lineCount() == 0);
        view.setMarkdown(QStringLiteral("# Another\n"), QStringLiteral("file:///short.md"));
        // Waits for the worker, so that a warning from taking the old document apart falls within
        // this test.
        QVERIFY(workPool().waitForDone(20000));
    }

    // A view that goes away while its document is still being built drops
    // the work; nothing arrives afterwards.
    void closingWhileBuildingDropsTheWork() {
        // Long enough that the build is still going on when the view is destroyed two steps later.
        const QString markdown = QString(QStringLiteral("Words and [links](#x) and more words.\n\n")).repeated(60000);
        auto view = std::make_unique<LinkDetector>(&m_network);
        view->resize(600, 400);
        view->setMarkdown(markdown, QStringLiteral("file:///doc.md"));
        QVERIFY(!view->isComplete());
        view.reset();
        // The worker may still be busy with the dropped document; the wait makes sure it ends
        // without the view.
        QVERIFY(workPool().waitForDone(20000));
        // Runs the event loop once more, so that a result still queued for the view would be
        // delivered while the test can notice.
        QTest::qWait(20);
    }
    void keysGoThroughTheLinks_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("taps");
        // The word "and" stands between the second and the third link, so a click on it has a link
        // on either side to go to.
        const QString three = QStringLiteral("[one](1.md) then [two](2.md) and [three](https://e.org/3).");
        QTest::newRow("Tab to the third, Enter")
            << three << QStringList{"tab", "tab", "tab", "enter"} << QStringList{"https://e.org/3|three"};
        QTest::newRow("Shift+Tab from the first wraps to the last")
            << three << QStringList{"tab", "backtab", "enter"} << QStringList{"https://e.org/3|three"};
        QTest::newRow("Tab from the last wraps to the first")
            << three << QStringList{"tab", "tab", "tab", "tab", "enter"} << QStringList{"1.md|one"};
        // With no link focused, going backwards starts from the end.
        QTest::newRow("Shift+Tab first takes the last")
            << three << QStringList{"backtab", "enter"} << QStringList{"https://e.org/3|three"};
        QTest::newRow("Tab after a click goes on from there")
            << three << QStringList{"click:and", "tab", "enter"} << QStringList{"https://e.org/3|three"};
        QTest::newRow("Shift+Tab after a click goes back from there")
            << three << QStringList{"click:and", "backtab", "enter"} << QStringList{"2.md|two"};
        QTest::newRow("Enter with no link focused") << three << QStringList{"enter"} << QStringList{};
        // The address leads to the note, and the text is the mark as shown: the number 1, not the
        // name n from the source.
        QTest::newRow("a footnote mark is a link") << QStringLiteral("Said[^n] and [after](a.md).\n\n[^n]: The note.")
                                                   << QStringList{"tab", "enter"} << QStringList{"#fn-n|[1]"};
        // The three Tabs stop at the first link, at the summary, which is a stop too, and at the
        // link after the closed section.
        QTest::newRow("links in closed details are passed over")
            << QStringLiteral("[before](b.md)\n\n<details>\n<summary>More</summary>\n\n[inside](i.md)\n\n"
                              "</details>\n\n[after](a.md)")
            << QStringList{"tab", "tab", "tab", "enter"} << QStringList{"a.md|after"};
    }
    void keysGoThroughTheLinks() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, taps);
        Reports reports;
        auto view = shownView(markdown, reports);
        QVERIFY(view);
        pressKeys(*view, keys);
        QCOMPARE(reports.taps, taps);
    }

    // The links keep Tab inside the view; Ctrl+Tab leaves it, and Tab from
    // the widget before it comes in on the first link.
    void ctrlTabLeavesTheDocument() {
        QWidget window;
        // The window owns its children. The field is made before the view, which gives it the
        // earlier place in the Tab order.
        auto* before = new QLineEdit(&window);
        auto* view = new LinkDetector(&m_network, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        Reports reports;
        connectReports(*view, reports);
        window.resize(600, 400);
        view->setMarkdown(QStringLiteral("[one](1.md) and [two](2.md)"), QStringLiteral("file:///doc.md"));
        window.show();
        // Active, not just visible: keyboard focus is given to widgets of the active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return laidOut(*view) && view->hasFocus(); }));
        // Two links and three Tabs: the third wraps to the first link, index 0, instead of leaving
        // the view.
        pressKeys(*view, {"tab", "tab", "tab"});
        QVERIFY(view->hasFocus());
        QCOMPARE(view->focusedLink(), 0);
        QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(!view->hasFocus());
        // Losing the keyboard focus also drops the focused link, with -1 for none, and ends the
        // address shown for it.
        QCOMPARE(view->focusedLink(), -1);
        QCOMPARE(reports.hovers.last(), std::nullopt);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(view->hasFocus());
        QCOMPARE(view->focusedLink(), 0);
        QCOMPARE(reports.hovers.last(), QStringLiteral("1.md"));
    }

    void enterOpensAndClosesASummary() {
        Reports reports;
        auto view = shownView("<details>\n<summary>More</summary>\n\n[inside](i.md)\n\n</details>", reports);
        QVERIFY(view);
        // The summary is the first stop, and with it focused Enter toggles the section instead of
        // following an address.
        pressKeys(*view, {"tab", "enter"});
        QVERIFY(view->isDetailsOpen(0));
        // Open, its links are on the way.
        pressKeys(*view, {"tab", "enter"});
        QCOMPARE(reports.taps, QStringList{"i.md|inside"});
        // One step back from the link inside is the summary again, so the same key closes it.
        pressKeys(*view, {"backtab", "enter"});
        QVERIFY(!view->isDetailsOpen(0));
        // Toggling a summary is not reported as a tap; the one entry is from the link.
        QVERIFY(reports.taps.size() == 1);
    }

    void theStatusFollowsTheKeyboard() {
        Reports reports;
        auto view = shownView("[one](1.md) and [two](2.md)", reports);
        QVERIFY(view);
        view->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return view->hasFocus(); }));
        pressKeys(*view, {"tab", "tab"});
        // Going from link to link by key gives the addresses directly one after the other, without
        // the empty entry that the pointer leaves between two links.
        QCOMPARE(reports.hovers, (QList<std::optional<QString>>{QStringLiteral("1.md"), QStringLiteral("2.md")}));
        view->clearFocus();
        QCOMPARE(reports.hovers.last(), std::nullopt);
    }

    void theMenuKeysOpenTheLinkMenu_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("linkEntries");
        // The columns are the keys to press and whether the menu must hold entries about a link.
        QTest::newRow("Menu key on a link") << QStringList{"tab", "tab", "menu"} << true;
        QTest::newRow("Shift+F10 on a link") << QStringList{"tab", "shift+f10"} << true;
        QTest::newRow("Menu key with no link focused") << QStringList{"menu"} << false;
    }
    void theMenuKeysOpenTheLinkMenu() {
        QFETCH(QStringList, keys);
        QFETCH(bool, linkEntries);
        Reports reports;
        auto view = shownView("[one](1.md) and [two](https://e.org/2) then more words.", reports);
        QVERIFY(view);
        LinkContextMenu linkMenu;
        // The entries about links come from this helper, which looks up the link at the point the
        // view hands out. For a key the view therefore has to give a point on the focused link,
        // not the pointer's place.
        connect(view.get(), &LinkDetector::contextMenuAboutToShow, &linkMenu,
                [&](QMenu* menu, const QPoint& at) { linkMenu.addActionsAt(menu, *view, at, view->baseUrl()); });
        pressKeys(*view, keys);
        const QStringList entries = openMenuEntries();
        // A menu opens in each case; without a focused link it merely lacks the entries about one.
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.contains(QStringLiteral("Copy Link Address")), linkEntries);
    }

    // The ring goes around the focused link, the first line's too, and
    // leaves its text as it was.
    void theFocusRingIsDrawnAroundTheLink_data() {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("below the first line") << QStringLiteral("A first line.\n\nSome words before [the link](l.md).");
        QTest::newRow("on the first line") << QStringLiteral("Some words before [the link](l.md) and after.");
    }
    void theFocusRingIsDrawnAroundTheLink() {
        QFETCH(QString, markdown);
        Reports reports;
        auto view = shownView(markdown, reports);
        QVERIFY(view);
        const std::optional<LinkSpan> link = view->linkAt(pointOn(*view, "link"));
        QVERIFY(link);
        const QList<QRectF> lines = textLineRects(*view->document(), link->start, link->end);
        // The link must not wrap, as the checks below compare pixels around a single rectangle.
        QCOMPARE(lines.size(), 1);
        // Rounded outwards to whole pixels, so the rectangle covers the text completely.
        const QRect text = lines.first().toAlignedRect();
        // Taken before a link has the focus; the difference to the second picture is then the
        // ring.
        const QImage before = view->viewport()->grab().toImage();
        pressKeys(*view, {"tab"});
        const QImage after = view->viewport()->grab().toImage();
        const qreal ratio = after.devicePixelRatio();
        // Takes logical coordinates and reads the matching device pixel: at a ratio of 2, point
        // (10, 5) is pixel (20, 10).
        auto pixel = [ratio](const QImage& image, int x, int y) { return image.pixelColor(QPoint(x, y) * ratio); };
        // Changed pixels outside the text's core. A link 50 wide needs at least 200: two rows of
        // 50 above it and two below.
        int ringPixels = 0;
        // Cut to the viewport, because on the first line part of the margin may lie above it,
        // where the picture has no pixels.
        const QRect around = text.adjusted(-4, -4, 4, 4).intersected(view->viewport()->rect());
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                // The outermost pixel row of the text is left out of the strict comparison, since
                // the ring may touch it.
                const bool inside = text.adjusted(1, 1, -1, -1).contains(x, y);
                if (inside)
                    QCOMPARE(pixel(after, x, y), pixel(before, x, y));
                else if (pixel(after, x, y) != pixel(before, x, y))
                    ++ringPixels;
            }
        }
        // At least a 2-px line along both long sides, the top one in sight.
        QVERIFY2(ringPixels >= 4 * text.width(), qPrintable(QString::number(ringPixels)));
        // Counted apart, because on the first line a ring cut off at the top could still reach the
        // total through its other sides.
        int topEdge = 0;
        for (int y = std::max(0, text.top() - 3); y <= text.top() + 1; ++y) {
            for (int x = text.left(); x <= text.right(); ++x)
                topEdge += pixel(after, x, y) != pixel(before, x, y) ? 1 : 0;
        }
        QVERIFY2(topEdge >= text.width(), qPrintable(QString::number(topEdge)));
    }
    // The ring stands out from the page at 3:1 or more in a light and a dark
    // theme, also where the theme's highlight would not.
    void theFocusRingStandsOutFromThePage_data() {
        QTest::addColumn<QColor>("page");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("highlight");
        QTest::newRow("light") << QColor(0xffffff) << QColor(0x1f1f1f) << QColor(0x3367d6);
        QTest::newRow("dark") << QColor(0x1e1e1e) << QColor(0xe0e0e0) << QColor(0x8ab4f8);
        // This highlight has a contrast of only about 1.3:1 against its page, so a ring in that
        // plain colour would fail.
        QTest::newRow("dark, a dim highlight") << QColor(0x1e1e1e) << QColor(0xe0e0e0) << QColor(0x2a3344);
    }
    void theFocusRingStandsOutFromThePage() {
        QFETCH(QColor, page);
        QFETCH(QColor, text);
        QFETCH(QColor, highlight);
        Reports reports;
        auto view = shownView("A first line.\n\nSome words before [the link](l.md).", reports);
        QVERIFY(view);
        // Changes a copy of the view's palette, so the roles not named here keep their values.
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, page);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Highlight, highlight);
        view->setPalette(palette);
        // The new colours may cause another layout, and the link's rectangle is read from it
        // below.
        QVERIFY(QTest::qWaitFor([&] { return laidOut(*view); }));
        pressKeys(*view, {"tab"});
        QCOMPARE(view->focusedLink(), 0);
        const QRect link = view->linkRect(0);
        const QImage shown = view->viewport()->grab().toImage();
        const qreal ratio = shown.devicePixelRatio();
        // Relative luminance as WCAG defines it: each channel is made linear first, then weighted.
        // White gives 1 and black 0.
        auto luminance = [](const QColor& c) {
            auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const qreal pageLuminance = luminance(page);
        // 1 is the lowest ratio there is, that of two equal colours.
        qreal best = 1;
        for (int x = link.left(); x <= link.right(); ++x) {
            // The three rows just above the link hold the ring but none of the link's text, whose
            // own contrast would otherwise count.
            for (int y = link.top() - 3; y < link.top(); ++y) {
                const qreal l = luminance(shown.pixelColor(QPoint(x, y) * ratio));
                // The lighter of the two goes on top, so the formula serves light and dark pages;
                // white against black gives 1.05 / 0.05 = 21. The strongest pixel decides, as
                // smoothed edges are weaker.
                best = std::max(best, (std::max(l, pageLuminance) + 0.05) / (std::min(l, pageLuminance) + 0.05));
            }
        }
        QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
    }

    // A details summary is an expandable button named by its text.
    void screenReadersHearTheSummaries() {
        Reports reports;
        auto view = shownView("<details>\n<summary>More</summary>\n\n[inside](i.md)\n\n</details>", reports);
        QVERIFY(view);
        // The links and summaries are children of the viewport's interface, not of the view's own.
        QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view->viewport());
        QAccessibleInterface* summary = nullptr;
        for (int i = 0; i < page->childCount(); ++i) {
            if (page->child(i)->role() == QAccessible::Button)
                summary = page->child(i);
        }
        QVERIFY(summary);
        QCOMPARE(summary->text(QAccessible::Name), QStringLiteral("More"));
        // Both are needed: expandable says that it can open, and the missing expanded says that it
        // is closed now.
        QVERIFY(summary->state().expandable && !summary->state().expanded);
        // Accessible rectangles are in screen coordinates, so the point is mapped there first.
        QVERIFY(summary->rect().contains(view->viewport()->mapToGlobal(pointOn(*view, "More"))));
        summary->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(view->isDetailsOpen(0));
        // The same interface object answers with the new state, so it reads the view afresh and
        // holds no copy.
        QVERIFY(summary->state().expanded);
    }

    // Shift+Tab at the top of a long document still laid out in slices
    // goes round to the last link laid out, not to the end of it.
    void tabLaysOutNothingAtOnce() {
        LinkDetector view(&m_network);
        QVERIFY(showLongDocumentOfLinks(view));
        // No link is focused yet, so going backwards wraps round from the start towards the end.
        QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(view.focusedLink() > 0);
        // The focus went round, but stopped short of the very last link, to which the layout has
        // not come.
        QVERIFY(view.focusedLink() < int(view.links().size()) - 1);
        QVERIFY(!laidOut(view));
    }

    // A screen reader going over every link of a long document still laid
    // out in slices lays none of it out: what is not laid out is off screen.
    void screenReadersLayOutNothing() {
        LinkDetector view(&m_network);
        QVERIFY(showLongDocumentOfLinks(view));
        QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view.viewport());
        // The children are counted from the links, not from the layout, so the last one can be
        // asked for although its text has no place yet.
        QAccessibleInterface* last = page->child(page->childCount() - 1);
        QCOMPARE(last->role(), QAccessible::Link);
        // Without a layout there is no place on screen to tell, and an empty rectangle says so
        // without causing one.
        QVERIFY(last->rect().isEmpty());
        // Off screen means that it can still be reached by scrolling; invisible would have a
        // screen reader leave it out.
        QVERIFY(last->state().offscreen && !last->state().invisible);
        QVERIFY(!laidOut(view));
    }

    // A screen reader finds the links on the view's page, each a "link"
    // named by its text with its address as value, the focused one focused.
    void screenReadersHearTheLinks() {
        Reports reports;
        auto view = shownView("Read [the guide](guide.md) and [the **site**](https://e.org/).", reports);
        QVERIFY(view);
        QCOMPARE(QAccessible::queryAccessibleInterface(view.get())->text(QAccessible::Name),
                 QStringLiteral("Document"));
        view->setTitle(QStringLiteral("Notes"));
        QCOMPARE(QAccessible::queryAccessibleInterface(view.get())->text(QAccessible::Name), QStringLiteral("Notes"));
        QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view->viewport());
        QVERIFY(page);
        QCOMPARE(page->parent()->object(), view.get());
        QStringList links;
        QAccessibleInterface* second = nullptr;
        for (int i = 0; i < page->childCount(); ++i) {
            QAccessibleInterface* child = page->child(i);
            if (child->role() != QAccessible::Link)
                continue;
            // The index has to lead back to the child it was asked with, as screen readers walk in
            // both directions.
            QCOMPARE(page->indexOfChild(child), i);
            QCOMPARE(child->parent(), page);
            links << child->text(QAccessible::Name) + u'|' + child->text(QAccessible::Value);
            // Overwritten for each link, so after the loop it is the last one, the site.
            second = child;
        }
        QCOMPARE(links, (QStringList{"the guide|guide.md", "the site|https://e.org/"}));
        QVERIFY(second->rect().contains(view->viewport()->mapToGlobal(pointOn(*view, "site"))));
        // The lookup by point must agree with the rectangle, both in screen coordinates.
        QCOMPARE(page->childAt(second->rect().center().x(), second->rect().center().y()), second);
        view->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return view->hasFocus(); }));
        pressKeys(*view, {"tab", "tab"});
        QVERIFY(second->state().focused);
        // Pressing through the interface goes the same way as a click and reports the same tap,
        // text without the asterisks included.
        second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(reports.taps, QStringList{"https://e.org/|the site"});
    }

    // The view's text as a screen reader reads it: where a quote, a table or
    // a code block begins or ends there is a line end, not Qt's frame mark,
    // and the offsets are the document's own.
    void screenReadersHearTheTextWithoutFrameMarks() {
        Reports reports;
        auto view = shownView("# Frames\n\n> A quote\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n", reports);
        QVERIFY(view);
        // The text belongs to the view's interface, while the links are found on the viewport's.
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(view.get())->textInterface();
        QVERIFY(text);
        const QString all = text->text(0, text->characterCount());
        // QTextDocument counts a final paragraph end that is not part of the text, hence one less.
        QCOMPARE(all.size(), view->document()->characterCount() - 1);
        // The first two are the marks Qt puts at the beginning and the end of a frame; the third
        // ends its blocks.
        for (const QChar mark : {QChar(0xFDD0), QChar(0xFDD1), QChar(QChar::ParagraphSeparator)})
            QVERIFY2(!all.contains(mark), qPrintable(all));
        // Frames leave empty lines where their marks were, so these are skipped. The cells of the
        // table come row by row.
        QCOMPARE(all.split(u'\n', Qt::SkipEmptyParts), (QStringList{"Frames", "A quote", "a", "b", "1", "2", "code"}));
        int start = -1, end = -1;
        const int quote = int(all.indexOf(QStringLiteral("quote")));
        // Asked from inside the word, the interface gives the whole word and its first offset.
        QCOMPARE(text->textAtOffset(quote + 1, QAccessible::WordBoundary, &start, &end), QStringLiteral("quote"));
        QCOMPARE(start, quote);
        QCOMPARE(text->textAtOffset(quote, QAccessible::LineBoundary, &start, &end).trimmed(),
                 QStringLiteral("A quote"));
        // The paragraph after the quote is the first table cell, so the step leads over the frame
        // ends in between.
        QCOMPARE(text->textAfterOffset(quote, QAccessible::ParagraphBoundary, &start, &end).trimmed(),
                 QStringLiteral("a"));
        text->setSelection(0, quote, quote + 5);
        // Offsets given by the interface can be used on the document as they are: replacing the
        // marks did not shift them.
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("quote"));
    }
};

// Provides the QApplication for the widgets, the clipboard and the accessibility interfaces used
// above.
QTEST_MAIN(LinkDetectorTest)
#include "link_detector_test.moc"
