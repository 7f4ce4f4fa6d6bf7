// Printing and PDF export, with the print and file dialogs answered by the
// test: the pages hold the document's text (read back with pdftotext), enough
// pages for it, its links, and the look of its quotes and code in the light
// theme's colours whatever the screen shows; a tab that is not shown prints too.
#include "code_highlight_palette.h"
#include "document_printing.h"
#include "quorlin_theme.h"
#include "reader_fixture.h"
#include "status_bar_widget.h"
#include "tab_widget.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString fixture() {
    QString md = QStringLiteral("# Printed title\n\n"
                                "Text with [a link](https://example.org/page) and [a relative one](other.md).\n\n"
                                "```cpp\nint main() { return 0; }\n```\n\n"
                                "| Name | Value |\n|---|---|\n| cell one | cell two |\n\n"
                                "Energy $E = mc^2$ here.\n\n"
                                "![A picture](picture.png)\n\n");
    // Enough to run onto a second page.
    for (int i = 1; i <= 60; ++i)
        md += QStringLiteral("Paragraph %1 of the printed document.\n\n").arg(i);
    return md;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pageCount(const QString& pdf) {
    const QRegularExpressionMatch m = QRegularExpression(R"(Pages:\s+(\d+))").match(run("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The first page as a picture, at the pages' own resolution.
QImage firstPage(const QString& pdf) {
    const QString stem = pdf + QStringLiteral("-page");
    run("pdftoppm",
        {"-r", QString::number(DocumentPrinting::resolution), "-png", "-singlefile", "-f", "1", "-l", "1", pdf, stem});
    return QImage(stem + QStringLiteral(".png"));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
}

// The tallest unbroken column of pixels in `colour`: a bar, where text gives only a few.
int tallestRun(const QImage& image, const QColor& colour) {
    int tallest = 0;
    for (int x = 0; x < image.width(); ++x) {
        int run = 0;
        for (int y = 0; y < image.height(); ++y) {
            run = near(image.pixelColor(x, y), colour) ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    return tallest;
}

// Where the pixels in `colour` are (empty without any).
QRect areaOf(const QImage& image, const QColor& colour) {
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixelColor(x, y), colour))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// The colour the print copy gives the first `text` of the document.
QColor printedColour(const MarkdownDocument& built, const QString& text) {
    QTextCursor inside(built.document.get());
    inside.setPosition(built.document->find(text).selectionStart() + 1);
    return inside.charFormat().foreground().color();
}

const QString quoteAndCode = QStringLiteral("# Quoted\n\n> A quoted line\\\n> and another one.\n\n"
                                            "```cpp\nint main() { return 0; }\n```\n");

// Opens the right-click menu of the index-th tab and triggers the entry titled `title`.
bool triggerTabMenu(BrowserScreen* screen, const QString& title, int index = 0) {
    TabWidget* tab = screen->column(true)->tabBar()->tabWidgetAt(index);
    return tab && ReaderFixture::triggerContextMenu(tab, tab->rect().center(), title);
}

} // namespace

class PrintTest : public QObject {
    Q_OBJECT

    // The text of the pages, the links kept, and the page count.
    static void checkPdf(const QString& pdf) {
        QVERIFY(QFileInfo(pdf).size() > 0);
        QVERIFY2(pageCount(pdf) >= 2, qPrintable(QString::number(pageCount(pdf))));
        const QString text = run("pdftotext", {"-layout", pdf, "-"});
        for (const char* expected :
             {"Printed title", "a link", "int main() { return 0; }", "cell one", "cell two", "Paragraph 60"})
            QVERIFY2(text.contains(expected), expected);
    }

private slots:
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(),
                 "pdftotext is missing: scripts/install-deps.sh installs poppler-utils");
    }

    void exportsAReadablePdfWithLinks() {
        ReaderFixture f;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(f.dir.filePath("picture.png")));
        auto screen = f.openOn(fixture());
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        // The picture as the screen shows it, once it has loaded.
        QTRY_VERIFY(ReaderFixture::view(screen.get())->printSource().pictures.at(0).image.width() > 1);
        const QString pdf = f.dir.filePath("exported.pdf");
        f.picker->pdfAnswer = pdf;
        QVERIFY(triggerTabMenu(screen.get(), "Export as PDF..."));
        QCOMPARE(f.picker->suggestedPdfPath, f.dir.filePath("notes.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pdf), 30000);
        checkPdf(pdf);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("/Subtype /Link"));
        QVERIFY(bytes.contains("https://example.org/page"));
        // A relative link leads to its absolute address.
        QVERIFY(bytes.contains(QUrl::fromLocalFile(f.dir.filePath("other.md")).toEncoded()));
        // The formula and the picture are on the pages.
        const QStringList images = run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(images.size() >= 2 + 2, qPrintable(images.join('\n'))); // two heading lines
        QTRY_COMPARE(screen->column(true)->statusBar()->note(), "Saved " + pdf);
    }

    void anExportThatCannotBeWrittenSaysSo() {
        ReaderFixture f;
        auto screen = f.openOn(fixture());
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        f.picker->pdfAnswer = f.dir.filePath("no such folder/exported.pdf");
        QVERIFY(triggerTabMenu(screen.get(), "Export as PDF..."));
        QTRY_VERIFY(screen->column(true)->statusBar()->note().startsWith("Could not save the PDF"));
    }

    // Ctrl+P asks the print dialog; the printer it gives prints the pages,
    // a cancelled dialog prints nothing.
    void printsThroughThePrintDialog() {
        ReaderFixture f;
        auto screen = f.openOn(fixture());
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        LinkDetector* view = ReaderFixture::view(screen.get());

        view->setFocus();
        QTest::keyClick(view, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(f.printers->calls, 1);

        const QString pdf = f.dir.filePath("printed.pdf");
        f.printers->outputFile = pdf;
        QTest::keyClick(view, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(f.printers->calls, 2);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pdf), 30000);
        QTRY_VERIFY(screen->column(true)->statusBar()->note().startsWith("Printed"));
        checkPdf(pdf);
        QCOMPARE(QDir(f.dir.path()).entryList({"*.pdf"}), QStringList{"printed.pdf"});

        // Only the pages the reader chose.
        const QString second = f.dir.filePath("second.pdf");
        f.printers->outputFile = second;
        f.printers->fromPage = f.printers->toPage = 2;
        QTest::keyClick(view, Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(second), 30000);
        QTRY_COMPARE(pageCount(second), 1);
        QVERIFY(!run("pdftotext", {second, "-"}).contains("Printed title"));
    }

    // Read in the dark theme, exported in the light one: the quote keeps its
    // bar and the code the light palette's colours.
    void quotesAndCodeExportInTheLightTheme() {
        const QPalette before = QApplication::palette();
        QuorlinTheme::apply(true);
        ReaderFixture f;
        auto screen = f.openOn(quoteAndCode);
        QVERIFY(screen);
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        LinkDetector* view = ReaderFixture::view(screen.get());
        // Once the screen has its highlight (in the dark palette).
        QTRY_VERIFY_WITH_TIMEOUT(view->printSource().codeHighlights.contains(0), 10000);
        const QColor keyword = CodeHighlightPalette::light().format(u"keyword").foreground().color();
        QCOMPARE(printedColour(view->printSource().build(), "return"), keyword);

        const QString pdf = f.dir.filePath("exported.pdf");
        f.picker->pdfAnswer = pdf;
        QVERIFY(triggerTabMenu(screen.get(), "Export as PDF..."));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pdf), 30000);
        QApplication::setPalette(before);
        const QImage page = firstPage(pdf);
        QVERIFY(!page.isNull());
        // The bar runs down the quote's two lines.
        const int bar = tallestRun(page, DocumentPrinting::pageStyle(1.0).rule);
        QVERIFY2(bar >= 2 * 15, qPrintable(QString::number(bar)));
        QVERIFY(!areaOf(page, keyword).isEmpty());
    }

    // A document no screen holds has its code highlighted while the pages are built.
    void codeOfADocumentNotShownIsColoured() {
        PrintSource source;
        source.markdownText = quoteAndCode.toUtf8();
        source.style = DocumentPrinting::pageStyle(1.0);
        QCOMPARE(printedColour(source.build(), "return"),
                 CodeHighlightPalette::light().format(u"keyword").foreground().color());
    }

    // A tab never shown (so with no document kept) exports from its text.
    void exportsATabThatIsNotShown() {
        ReaderFixture f;
        f.writeDocument(fixture());
        const QString hidden = f.dir.filePath("hidden.md");
        // A picture far wider than a page.
        QImage wide(1500, 300, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        QVERIFY(wide.save(f.dir.filePath("wide.png")));
        const QString hiddenText = quoteAndCode + QStringLiteral("\n![Wide](wide.png)\n");
        f.writeDocument(hiddenText, hidden);
        BrowserState state(BrowserScreenState::welcomeAddress);
        state.leftColumn.tabs.append(
            TabModel::create("file://" + f.documentPath(), "Notes", false, fixture().toUtf8()));
        state.leftColumn.tabs.append(TabModel::create("file://" + hidden, "Hidden", false, hiddenText.toUtf8()));
        state.leftColumn.activeTabIndex = 0;
        f.store(state);
        auto screen = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QTRY_VERIFY(ReaderFixture::view(screen.get()));
        const QString hiddenId = screen->state()->browserState().leftColumn.tabs.at(1)->id;
        QVERIFY(!screen->column(true)->documentViewFor(hiddenId));

        const QString pdf = f.dir.filePath("hidden.pdf");
        f.picker->pdfAnswer = pdf;
        QVERIFY(triggerTabMenu(screen.get(), "Export as PDF...", 1));
        QCOMPARE(f.picker->suggestedPdfPath, pdf);
        QTRY_COMPARE_WITH_TIMEOUT(screen->column(true)->statusBar()->note(), "Saved " + pdf, 30000);
        const QString text = run("pdftotext", {"-layout", pdf, "-"});
        for (const char* expected : {"Quoted", "A quoted line", "int main() { return 0; }"})
            QVERIFY2(text.contains(expected), expected);
        QVERIFY(!screen->column(true)->documentViewFor(hiddenId));
        // The picture is read from its file and narrowed to the page.
        const QImage page = firstPage(pdf);
        const QRect picture = areaOf(page, Qt::blue);
        QVERIFY2(picture.width() > page.width() / 2 && picture.right() < page.width() - 60,
                 qPrintable(QStringLiteral("%1 to %2").arg(picture.left()).arg(picture.right())));
        // Its code is highlighted on the worker that builds the pages.
        QVERIFY(!areaOf(page, CodeHighlightPalette::light().format(u"keyword").foreground().color()).isEmpty());
    }
};

QTEST_MAIN(PrintTest)
#include "print_test.moc"
