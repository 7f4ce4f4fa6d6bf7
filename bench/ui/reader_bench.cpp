// The reading commands on big documents:
// - find-all on the 5 MB corpus document (the copy of the document's text the
//   search runs on, then every match of a common word) as a ratio to one plain
//   QString::indexOf pass over the same text;
// - reloading a 1 MB local file shown in a column, keeping the reader's place,
//   as a ratio to showing it for the first time (both until the whole
//   document is on screen), and taking what printing needs of it (the part
//   of printing done on the UI thread), as a ratio to the same, and
//   exporting it as a PDF from its text alone (a tab not shown; all of it on
//   a worker), as a ratio to the same;
// - filling the outline with the 100,000 headings of a document and drawing
//   it, as a ratio to building that document (on a worker in the product).
#include "bench_support.h"
#include "browser_column.h"
#include "document_printing.h"
#include "link_detector.h"
#include "markdown_document_builder.h"
#include "outline_model.h"
#include "outline_panel.h"
#include "text_finder.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Until the column's document is whole (a long one is built on a worker).
void settleWhole(BrowserColumn& column) {
    settle();
    while (column.currentDocumentView() && !column.currentDocumentView()->isComplete())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    settle();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    {
        const QString markdown = corpusText(5 * 1024 * 1024);
        MarkdownDocument built = buildMarkdownDocument(markdown, QStringLiteral("file:///bench/big.md"), LinkStyling{},
                                                       DocumentStyle::fromPalette(app.palette()));
        const QString plain = built.document->toRawText();
        const QString query = QStringLiteral("example");
        int found = 0;
        const double indexOfPass = medianMs(5, [&] {
            qsizetype from = 0;
            int n = 0;
            while ((from = plain.indexOf(query, from, Qt::CaseInsensitive)) >= 0) {
                ++n;
                from += query.size();
            }
            found = n;
        });
        double snapshot = 0;
        const double findAll = medianMs(5, [&] {
            QElapsedTimer t;
            t.start();
            const QString text = built.document->toRawText();
            snapshot = t.nsecsElapsed() / 1e6;
            found = int(TextFinder::findAll(text, query).size());
        });
        std::printf("find-all on %.1f MB (%d matches): %.2f x one indexOf pass (%.1f ms vs %.1f ms; "
                    "copying the text on the UI thread %.1f ms)\n",
                    markdown.size() / 1048576.0, found, findAll / indexOfPass, findAll, indexOfPass, snapshot);
    }

    {
        QNetworkAccessManager network;
        const QString text = corpusText(1024 * 1024);
        QWidget window;
        window.resize(700, 900);
        BrowserColumn column(true, &network, {}, &window);
        column.setGeometry(window.rect());
        window.show();
        settle();

        ColumnModel model;
        std::vector<double> firsts, reloads;
        for (int i = 0; i < 3; ++i) {
            model.tabs.append(TabModel::create(QString("file:///bench/%1.md").arg(i), "Bench", false, text.toUtf8()));
            model.activeTabIndex = int(model.tabs.size()) - 1;
            QElapsedTimer timer;
            timer.start();
            column.setColumn(model);
            settleWhole(column);
            firsts.push_back(timer.nsecsElapsed() / 1e6);

            column.currentDocumentView()->verticalScrollBar()->setValue(20000);
            settle();
            // The file as saved by an editor: a word changed near the end.
            model.activeTab()->content = (text + QStringLiteral("\nOne more line.\n")).toUtf8();
            timer.restart();
            column.setColumn(model);
            settleWhole(column);
            reloads.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(firsts.begin(), firsts.end());
        std::sort(reloads.begin(), reloads.end());
        std::printf("reload of a 1 MB file keeping the place: %.2f x its first showing (%.1f ms vs %.1f ms)\n",
                    reloads[1] / firsts[1], reloads[1], firsts[1]);
        const double copy = medianMs(3, [&] { column.currentDocumentView()->printSource(); });
        std::printf("what printing takes of the 1 MB document on the UI thread: %.3f x its first showing "
                    "(%.2f ms vs %.1f ms)\n",
                    copy / firsts[1], copy, firsts[1]);

        // A tab no screen holds is exported from its text: built, highlighted
        // and laid out on pages by a worker.
        PrintSource unshown;
        unshown.markdownText = text.toUtf8();
        unshown.baseUrl = QStringLiteral("file:///bench/0.md");
        unshown.style = DocumentPrinting::pageStyle(1.0);
        QTemporaryDir folder;
        bool written = false;
        QElapsedTimer timer;
        timer.start();
        DocumentPrinting::exportPdf(unshown, folder.filePath("bench.pdf"), "Bench", &window,
                                    [&written](const QString&) { written = true; });
        while (!written)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double exported = timer.nsecsElapsed() / 1e6;
        std::printf("exporting the 1 MB document of a tab not shown, on a worker: %.2f x its first showing "
                    "(%.1f ms vs %.1f ms)\n",
                    exported / firsts[1], exported, firsts[1]);
    }

    {
        QString markdown;
        for (int i = 0; i < 100'000; ++i)
            markdown += QStringLiteral("%1 Heading %2\n\n").arg(QString(1 + i % 3, u'#')).arg(i);
        MarkdownDocument built;
        const double build = medianMs(1, [&] {
            built = buildMarkdownDocument(markdown, {}, LinkStyling{}, DocumentStyle::fromPalette(app.palette()));
        });
        OutlinePanel panel;
        panel.resize(250, 900);
        panel.show();
        settle();
        const double fill = medianMs(5, [&] {
            panel.setHeadings(built.headings);
            panel.setCurrentHeading(int(built.headings.size()) / 2);
            panel.repaint();
        });
        std::printf(
            "outline of %d headings: filling and drawing it %.3f x building the document (%.1f ms vs %.1f ms)\n",
            int(built.headings.size()), fill / build, fill, build);
    }
    return 0;
}
