// Building and laying out a document, against Qt's own Markdown importer on the
// same text in the same run; md4c's bare parse as the floor; and one hover
// change on a large document against rebuilding it.
#include "bench_support.h"
#include "link_detector.h"
#include "markdown_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Qt lays a document out lazily, so setting the width alone would leave most of the work undone.
// Asking for the size and for the last block's rectangle forces the layout through to the end,
// inside whatever is being timed.
void layOut(QTextDocument& document) {
    document.setTextWidth(800);
    document.documentLayout()->documentSize();
    document.documentLayout()->blockBoundingRect(document.lastBlock());
}

bool laidOut(const QTextDocument* document) {
    // Blocks are laid out from the top down, and a block's layout has no lines until its turn
    // comes. Lines in the last block therefore mean the blocks before it are done too.
    const QTextLayout* layout = document->lastBlock().layout();
    return layout && layout->lineCount() > 0;
}

// Until the whole text is in the view (a long one shows its start first) and laid out.
void waitUntilLaidOut(LinkDetector& view) {
    // The view finishes its work through the event loop, so the loop has to be pumped here. The
    // document is fetched anew on each pass, and there is no time limit: a text that never
    // completes keeps this waiting.
    while (!view.isComplete() || !laidOut(view.document()))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
}

void moveMouse(LinkDetector& view, const QPoint& to) {
    // Mouse events of a scroll area go to its viewport, so `to` is in viewport coordinates.
    // sendEvent delivers at once: the view has handled the move when this returns.
    QMouseEvent move(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const DocumentStyle style = DocumentStyle::fromPalette(app.palette());
    LinkStyling styling;
    styling.isValidAnchor = [](const QString&) { return true; };

    std::printf("Build and lay out at 800 px (median ms)\n");
    std::printf("%-10s %10s %12s %12s %8s %12s %10s\n", "text", "KiB", "builder", "Qt import", "ratio", "md4c parse",
                "of builder");
    for (const qsizetype size : {qsizetype(0), qsizetype(1) << 20, qsizetype(5) << 20}) {
        const QString text = corpusText(size, "\n\n");
        // Encoded outside the timing, so the bare parse is not charged for the conversion.
        const QByteArray utf8 = text.toUtf8();
        // 5 MiB exceeds the 2 MiB limit and gets 3 runs; the plain corpus (size 0) and 1 MiB get
        // 7.
        const int runs = size > (2 << 20) ? 3 : 7;
        qsizetype links = 0;
        const double ours = medianMs(runs, [&] {
            MarkdownDocument built =
                buildMarkdownDocument(text, QStringLiteral("https://example.org/corpus.md"), styling, style);
            layOut(*built.document);
            links = qsizetype(built.links.size());
        });
        const double qt = medianMs(runs, [&] {
            QTextDocument document;
            document.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
            layOut(document);
        });
        const double parse = parseOnlyMs(utf8, runs);
        // For example, 120 ms for the builder, 150 ms for Qt and 12 ms for the parse print a ratio
        // of 0.80 and 10%.
        std::printf("%-10s %10lld %12.1f %12.1f %8.2f %12.1f %9.0f%%\n",
                    size == 0                      ? "corpus"
                    : size == (qsizetype(1) << 20) ? "1 MiB"
                                                   : "5 MiB",
                    static_cast<long long>(utf8.size() / 1024), ours, qt, ours / qt, parse, 100.0 * parse / ours);
        Q_UNUSED(links);
    }
    std::printf("(ratio = builder / Qt import; below 1 is faster than Qt's importer)\n\n");

    // Hover on a laid-out 1 MiB document in a real view.
    QNetworkAccessManager network;
    LinkDetector view(&network);
    view.resize(820, 700);
    view.show();
    view.setAnchorPredicate([](const QString&) { return true; });
    const QString text = corpusText(qsizetype(1) << 20, "\n\n");
    const QString otherText = text + QLatin1Char(' ');
    QElapsedTimer clock;
    clock.start();
    view.setMarkdown(text, QStringLiteral("https://example.org/corpus.md"));
    // Covers the setMarkdown call alone. The clock keeps running, so the later figure includes
    // this one.
    const double attachMs = double(clock.nsecsElapsed()) / 1e6;
    waitUntilLaidOut(view);
    const double fullyLaidOutMs = double(clock.nsecsElapsed()) / 1e6;

    // A link near the top: its address recurs in every copy of the corpus.
    QTextCursor link(view.document());
    bool found = false;
    // Takes the first link longer than two characters and puts the cursor one character in, clear
    // of the link's edge. The inner break leaves only the block's loop; `found` ends the outer
    // one. With no such link the cursor stays at position 0.
    for (QTextBlock block = view.document()->begin(); block.isValid() && !found; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor() && it.fragment().length() > 2) {
                link.setPosition(it.fragment().position() + 1);
                found = true;
                break;
            }
        }
    }
    view.ensureCursorVisible();
    view.setTextCursor(link);
    // cursorRect is relative to the viewport and changes with scrolling, so the link is scrolled
    // into view and pending events are handled before the points are computed.
    view.ensureCursorVisible();
    QApplication::processEvents();
    // The cursor's rectangle is a thin caret between two characters; one pixel to the right lands
    // on the character after it.
    const QPoint onLink = view.cursorRect(link).center() + QPoint(1, 0);
    const QPoint offLink(view.viewport()->width() - 5, onLink.y());

    // Each run makes two changes, onto the link and off it, hence the division by 2: a 0.5 ms run
    // counts as 0.25 ms. Handling events after each move brings the resulting repaint into the
    // timing.
    const double hoverMs = medianMs(9,
                                    [&] {
                                        moveMouse(view, onLink);
                                        QApplication::processEvents();
                                        moveMouse(view, offLink);
                                        QApplication::processEvents();
                                    }) /
                           2;
    // Checks that the timed moves really reached a link; otherwise the hover figure is printed
    // with a note.
    const bool hovered = [&] {
        moveMouse(view, onLink);
        return view.hoveredLink().has_value();
    }();
    moveMouse(view, offLink);

    bool flip = false;
    const double rebuildMs = medianMs(3, [&] {
        // Alternates two texts that differ by one trailing space, starting with the one not on
        // show, so no run hands the view the text it already has.
        flip = !flip;
        view.setMarkdown(flip ? otherText : text, QStringLiteral("https://example.org/corpus.md"));
        waitUntilLaidOut(view);
    });

    std::printf("Hover on the 1 MiB document in the view (median ms)\n");
    std::printf("built and shown after %.1f, fully laid out after %.1f\n", attachMs, fullyLaidOutMs);
    std::printf("%-28s %10.2f%s\n", "one hover change", hoverMs, hovered ? "" : "  (pointer missed the link!)");
    std::printf("%-28s %10.1f\n", "rebuild and lay out", rebuildMs);
    std::printf("%-28s %10.4f\n", "ratio hover / rebuild", hoverMs / rebuildMs);
    return 0;
}
