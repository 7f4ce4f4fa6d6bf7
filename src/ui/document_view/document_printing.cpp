/*
 * Paints a built document onto the pages of a printer or a PDF writer. Printing and exporting
 * share one path: runOnWorker builds the document on a pool thread and passes it to a callback,
 * which sets up its device, calls paintPages and returns an error text. That text is then posted
 * to the caller's context. The device's resolution and page size have to be set before paintPages
 * runs, because the layout is measured from them.
 */
#include "document_printing.h"

#include "code_boxes.h"
#include "color_scheme.h"
#include "heading_rules.h"
#include "inline_code_backgrounds.h"
#include "quorlin_theme.h"
#include "quote_bars.h"
#include "work_pool.h"

#include <QAbstractTextDocumentLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QThreadPool>

namespace {

// Narrows the pictures wider than the room left of `rightEdge` on their
// lines, as the screen narrows them to its view: a picture sized for a wide
// window would run off the page.
void fitPictures(const MarkdownDocument& built, qreal rightEdge) {
    // All pictures are measured before the first is resized, so the measurements come from one
    // state of the layout.
    QTextDocument& document = *built.document;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    std::vector<std::pair<int, QSizeF>> narrowed;
    for (const ImageSpan& image : built.images) {
        QTextCursor cursor(&document);
        // A cursor reports the format of the character before it, so it has to stand just after
        // the picture.
        cursor.setPosition(image.position + 1);
        const QTextImageFormat format = cursor.charFormat().toImageFormat();
        const qreal room = rightEdge - layout->blockBoundingRect(document.findBlock(image.position)).left();
        // Height follows width: a 1200 x 800 picture with room for 600 becomes 600 x 400. A
        // picture whose format gives no width reads as 0 and is left alone, so there is no
        // division by zero; so is one in a block with 16 pixels or less to spare.
        if (room > 16 && format.width() > room)
            narrowed.push_back({image.position, QSizeF(room, format.height() * room / format.width())});
    }
    for (const auto& [position, size] : narrowed)
        resizeImage(document, position, size);
}

// Lays the built document out on the device's pages and paints those asked
// for. QTextDocument::print would do the same, but it draws only what the
// document holds, and the quotes' bars are drawn beside it.
void paintPages(const MarkdownDocument& built, const DocumentStyle& style, QPagedPaintDevice& device) {
    QPainter painter(&device);
    if (!painter.isActive())
        return;
    QTextDocument& document = *built.document;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // Set before the page size and the page count, so that fonts are measured for this device and
    // not for the screen.
    layout->setPaintDevice(&device);
    // 2 cm in pixels: 2 / 2.54 * 96 is about 75.6.
    const qreal margin = 2 / 2.54 * DocumentPrinting::resolution;
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setLeftMargin(margin);
    frame.setRightMargin(margin);
    frame.setTopMargin(margin);
    frame.setBottomMargin(margin);
    document.rootFrame()->setFrameFormat(frame);
    const QSizeF page(device.width(), device.height());
    document.setPageSize(page);
    // Needs the margins and page size set above to know where the blocks start, and has to come
    // before the pages are counted, since smaller pictures can change how many there are.
    fitPictures(built, page.width() - margin);
    // The right end and the baseline of the page number, measured from the page's top left corner.
    // The baseline lies one ascent and 5 points under the bottom margin's edge; at 96 dpi the 5
    // points are about 6.7 pixels.
    const QPointF pageNumberAt(page.width() - margin, page.height() - margin +
                                                          QFontMetricsF(document.defaultFont(), &device).ascent() +
                                                          5.0 * device.logicalDpiY() / 72.0);

    const int count = document.pageCount();
    const QPageRanges ranges = device.pageRanges();
    const auto* printer = dynamic_cast<const QPrinter*>(&device);
    int first = ranges.isEmpty() ? 1 : std::max(1, ranges.firstPage());
    int last = ranges.isEmpty() ? count : std::min(count, ranges.lastPage());
    // A range wholly past the end paints nothing: pages 8 to 9 of a 5-page document give first 8
    // and last 5. This has to be tested before the swap below, after which last < first means
    // printing backwards.
    if (last < first)
        return;
    if (printer && printer->pageOrder() == QPrinter::LastPageFirst)
        std::swap(first, last);
    const int step = first <= last ? 1 : -1;
    bool started = false;
    // The loop has no end condition here because it may count either way; it stops after `last`.
    for (int index = first;; index += step) {
        if (ranges.isEmpty() || ranges.contains(index)) {
            // A printer the reader has stopped takes no more pages.
            if (printer && (printer->printerState() == QPrinter::Aborted || printer->printerState() == QPrinter::Error))
                return;
            // The painter already stands on a first page, so a new one is asked for only between
            // painted pages. For the ranges 1 and 4, pages 2 and 3 are passed over and newPage is
            // called once, before page 4.
            if (started && !device.newPage())
                return;
            started = true;
            // The layout stacks its pages in one tall column. Page 3 of pages 1000 high starts at
            // 2000, and the painter is shifted up by that much.
            const QRectF view(0, (index - 1) * page.height(), page.width(), page.height());
            painter.save();
            painter.translate(0, -view.top());
            // Decorations are clipped to the space between the top and bottom margins, so one that
            // runs across a page break does not reach into them. They are painted first, to lie
            // beneath the text.
            painter.setClipRect(view.adjusted(0, margin, 0, -margin));
            const QRectF printed = view.adjusted(0, margin, 0, -margin);
            QuoteBars::paint(painter, document, built.quotes, built.codeBlocks, printed, {}, style);
            CodeBoxes::paint(painter, document, built.codeBlocks, printed, {}, style);
            HeadingRules::paint(painter, document, built.headings, printed, {}, style);
            InlineCodeBackgrounds::paint(painter, document, built.inlineCode, printed, {}, style);
            painter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            // The system's text colour may be white, which does not show on paper.
            context.palette.setColor(QPalette::Text, Qt::black);
            layout->draw(&painter, context);
            painter.setClipping(false);
            painter.setFont(document.defaultFont());
            const QString number = QString::number(index);
            // The painter is still shifted to this page, so view.top() is added back. Taking off
            // the number's own width aligns its right end with the text's right margin.
            painter.drawText(QPointF(pageNumberAt.x() - painter.fontMetrics().horizontalAdvance(number),
                                     pageNumberAt.y() + view.top()),
                             number);
            painter.restore();
        }
        if (index == last)
            break;
    }
}

void runOnWorker(PrintSource source, QObject* context, std::function<void(const QString& error)> done,
                 std::function<QString(const MarkdownDocument& built, const DocumentStyle& style)> work) {
    QPointer<QObject> receiver(context);
    workPool().start([source = std::move(source), receiver, done, work] {
        MarkdownDocument built = source.build();
        const QString error = work(built, source.style);
        // The document is destroyed here, on the thread that built it and before the result is
        // posted, so it is gone by the time `done` runs.
        built.document.reset();
        if (receiver)
            QMetaObject::invokeMethod(
                receiver, [done, error] { done(error); }, Qt::QueuedConnection);
    });
}

} // namespace

DocumentStyle DocumentPrinting::pageStyle(qreal zoom, qreal devicePixelRatio) {
    DocumentStyle style =
        DocumentStyle::fromPalette(QuorlinTheme::palette(ColorScheme::light()), devicePixelRatio).zoomed(zoom);
    style.wrapsWideContent = true;
    return style;
}

void DocumentPrinting::print(PrintSource source, std::shared_ptr<QPrinter> printer, QObject* context,
                             std::function<void(const QString& error)> done) {
    // The callback's copy of the shared pointer keeps the printer alive until the worker has
    // finished, even if the caller lets go of its own.
    runOnWorker(std::move(source), context, std::move(done),
                [printer](const MarkdownDocument& built, const DocumentStyle& style) {
                    printer->setResolution(resolution);
                    paintPages(built, style, *printer);
                    // Read after paintPages has returned and its painter has ended the job. A job
                    // the reader aborted is not in the Error state, so it ends with an empty text,
                    // like a finished one.
                    return printer->printerState() == QPrinter::Error ? QObject::tr("The printer reported an error.")
                                                                      : QString();
                });
}

void DocumentPrinting::exportPdf(PrintSource source, const QString& path, const QString& title, QObject* context,
                                 std::function<void(const QString& error)> done) {
    runOnWorker(std::move(source), context, std::move(done),
                [path, title](const MarkdownDocument& built, const DocumentStyle& style) {
                    // Written whole or not at all: a failed export leaves an older file as it was.
                    QSaveFile file(path);
                    if (!file.open(QIODevice::WriteOnly))
                        return file.errorString();
                    {
                        // The inner scope ends the writer before commit() puts the new file in
                        // place. Returning without a commit makes QSaveFile drop what was written.
                        QPdfWriter writer(&file);
                        writer.setResolution(resolution);
                        writer.setPageSize(QPageSize(QPageSize::A4));
                        writer.setTitle(title);
                        writer.setCreator(QStringLiteral("Quorlin"));
                        paintPages(built, style, writer);
                    }
                    if (!file.commit())
                        return file.errorString();
                    return QString();
                });
}
