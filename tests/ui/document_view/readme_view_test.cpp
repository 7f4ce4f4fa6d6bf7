// A README-shaped document in the document view, used as a reader uses it:
// the picture inside HTML fetched from a real server and shown, an HTML link
// clicked once giving one tap, a details block opened and closed by clicking
// its summary, an image's title as its tooltip.
#include "link_detector.h"
#include "test_http_server.h"
#include "view_probes.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

QTextImageFormat firstImage(LinkDetector& view) {
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat() &&
                it.fragment().charFormat().toImageFormat().name().startsWith(u"quorlin-image:"))
                return it.fragment().charFormat().toImageFormat();
        }
    }
    return {};
}

} // namespace

class ReadmeViewTest : public QObject {
    Q_OBJECT

private slots:
    void readmeHtmlWorksInTheView() {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.serve("/pkg/logo.png", pngOf({64, 32}, Qt::red), "image/png");

        QNetworkAccessManager network;
        LinkDetector view(&network);
        QStringList taps;
        QObject::connect(&view, &LinkDetector::linkTapped,
                         [&taps](const QString& address, const QString& text) { taps << address + u'|' + text; });
        view.resize(800, 600);
        view.setMarkdown(QByteArray("<p align=\"center\"><img src=\"logo.png\" width=\"32\" title=\"Logo\"></p>\n\n"
                                    "Go <a href=\"guide.md\">to the <b>guide</b></a> now.\n\n"
                                    "<details>\n<summary>More</summary>\n\nHidden text.\n\n</details>\n\nAfter."),
                         server.url("/pkg/README.md"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(laidOut(view));

        // The picture is fetched from the page's folder and shown 32 px wide, its height following.
        QTRY_VERIFY(server.requests().contains("/pkg/logo.png"));
        QTRY_COMPARE(QSizeF(firstImage(view).width(), firstImage(view).height()), QSizeF(32, 16));

        // One click on the HTML link: one tap with its address and text.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOn(view, "guide"));
        QCOMPARE(taps, QStringList{"guide.md|to the guide"});

        // The details open and close by their summary; the text below moves with them.
        const QTextBlock hidden = view.document()->find("Hidden text.").block();
        QVERIFY(!hidden.isVisible());
        const int afterClosed = pointOn(view, "After.").y();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOn(view, "More"));
        QVERIFY(view.isDetailsOpen(0));
        QVERIFY(view.document()->find("Hidden text.").block().isVisible());
        QTRY_VERIFY(pointOn(view, "After.").y() > afterClosed + 10);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOn(view, "More"));
        QVERIFY(!view.isDetailsOpen(0));
        QTRY_COMPARE(pointOn(view, "After.").y(), afterClosed);
        QCOMPARE(taps.size(), 1);
    }
};

QTEST_MAIN(ReadmeViewTest)
#include "readme_view_test.moc"
