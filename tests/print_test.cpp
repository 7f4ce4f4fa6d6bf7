// Printing and PDF export, with the print and file dialogs answered by the
// test: the pages hold the document's text (read back with pdftotext), enough
// pages for it, and its links.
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

// Opens the tab's right-click menu and triggers the entry titled `title`.
bool triggerTabMenu(BrowserScreen* screen, const QString& title) {
    TabWidget* tab = screen->column(true)->tabBar()->tabWidgetAt(0);
    if (!tab)
        return false;
    return triggerMenuEntry(tab, tab->rect().center(), title);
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
    }
};

QTEST_MAIN(PrintTest)
#include "print_test.moc"
