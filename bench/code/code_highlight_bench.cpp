// Colouring the code blocks of a 1 MiB code-heavy document, from the request to
// the last block coloured in the document, against building the same document
// plain; and loading the highlighter.
#include "bench_support.h"
#include "code_block_colorizer.h"
#include "code_highlight_palette.h"
#include "code_highlight_service.h"
#include "code_highlighter.h"
#include "markdown_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>

namespace {

// Our own sources as code blocks of 20 to 80 lines, with a paragraph between
// them, until the document is `atLeast` bytes.
QString codeHeavyDocument(qsizetype atLeast) {
    // One file's code fence name and its lines, kept apart so that blocks can be cut out by line
    // number.
    struct Source {
        QString language;
        QStringList lines;
    };
    std::vector<Source> sources;
    QDirIterator it(QStringLiteral(QUORLIN_SOURCE_DIR),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.sh"), QStringLiteral("*.txt"),
                     QStringLiteral("*.json")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The test is on the whole path, so anything whose name begins with build is left out at
        // any depth.
        if (path.contains(u"/build") || path.contains(u"node_modules"))
            continue;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString suffix = QFileInfo(path).suffix();
        const QString language = suffix == u"sh"     ? QStringLiteral("bash")
                                 : suffix == u"txt"  ? QStringLiteral("cmake")
                                 : suffix == u"json" ? QStringLiteral("json")
                                                     : QStringLiteral("cpp");
        sources.push_back({language, QString::fromUtf8(file.readAll()).split(u'\n')});
    }
    // The directory iterator promises no order, so sorting by content gives the same document from
    // the same sources on each run.
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.lines < b.lines; });
    QString text = QStringLiteral("# Code-heavy document\n\n");
    int block = 0;
    // The size counts UTF-16 units and is tested again before each block, so the text passes the
    // limit by one block at most. When one pass over the sources is too short, the next begins
    // with the first source again.
    while (text.size() < atLeast) {
        for (const Source& source : sources) {
            for (int from = 0; from < source.lines.size() && text.size() < atLeast;) {
                // 37 and 61 share no factor, so the lengths go through all the values from 20 to
                // 80 before they repeat: block 0 gives 20, block 1 gives 57, block 2 gives 20 + 74
                // % 61 = 33. The count must be taken before ++block below.
                const int count = 20 + (block * 37) % 61;
                text += QStringLiteral("Block %1 explains the code below, which is %2 lines long.\n\n```%3\n")
                            .arg(++block)
                            .arg(count)
                            .arg(source.language);
                // mid() stops at the end of the list, so a file's last block can be shorter than
                // its paragraph says.
                text += source.lines.mid(from, count).join(u'\n');
                text += QStringLiteral("\n```\n\n");
                from += count;
            }
        }
    }
    return text;
}

// Both results are dropped. Asking for the whole size and the place of the last block makes Qt
// finish a layout it may otherwise do in steps.
void layOut(QTextDocument& document) {
    document.setTextWidth(800);
    document.documentLayout()->documentSize();
    document.documentLayout()->blockBoundingRect(document.lastBlock());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const DocumentStyle style = DocumentStyle::fromPalette(app.palette());
    const QString text = codeHeavyDocument(qsizetype(1) << 20);

    QElapsedTimer load;
    load.start();
    CodeHighlighter highlighter;
    // Asking for the languages inside the timing counts the load whether it happens at
    // construction or at first use. The engine timing below reuses this highlighter, so it does
    // not pay for the load again.
    highlighter.languages();
    const double loadMs = double(load.nsecsElapsed()) / 1e6;

    // The divisor of both ratios below. It covers building, and destroying the returned document,
    // but no layout.
    const double plainMs = medianMs(3, [&] { buildMarkdownDocument(text, QString(), {}, style); });

    MarkdownDocument built = buildMarkdownDocument(text, QString(), {}, style);
    // Laid out before the clock of the road starts, so this first layout is not part of roadMs.
    layOut(*built.document);
    qsizetype codeChars = 0;
    for (const CodeBlockSpan& block : built.codeBlocks)
        codeChars += codeBlockText(*built.document, block).size();

    // The engine alone, on this thread.
    const double engineMs = medianMs(1, [&] {
        // Taking each block's text out of the document is inside the timing, so engineMs includes
        // it. The results are dropped.
        for (const CodeBlockSpan& block : built.codeBlocks)
            highlighter.highlight(codeBlockText(*built.document, block), codeBlockLanguage(built.codeLanguages, block));
    });

    // The whole road in the application: worker thread, delivery, colouring in place.
    CodeHighlightService service;
    // Declared after the service it points to, so it is destroyed before it.
    CodeBlockColorizer colorizer(&service);
    bool settled = false;
    // Connected before colorize() is called, so that a signal sent during that call would not be
    // missed.
    QObject::connect(&colorizer, &CodeBlockColorizer::settled, [&settled] { settled = true; });
    QElapsedTimer road;
    road.start();
    // The spans are copied into a shared list, which leaves built.codeBlocks in place for the
    // count printed below.
    colorizer.colorize(built.document.get(), std::make_shared<const std::vector<CodeBlockSpan>>(built.codeBlocks),
                       built.codeLanguages, CodeHighlightPalette::forBackground(style.codeBackground));
    // Events must be handled here for the blocks to arrive on this thread. Only the settled signal
    // ends the wait.
    while (!settled)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double roadMs = double(road.nsecsElapsed()) / 1e6;

    std::printf("Code highlighting on a %lld KiB document with %zu code blocks (%lld KiB of code)\n",
                static_cast<long long>(text.toUtf8().size() / 1024), built.codeBlocks.size(),
                static_cast<long long>(codeChars / 1024));
    std::printf("%-40s %10.1f ms\n", "loading highlight.js (once per run)", loadMs);
    std::printf("%-40s %10.1f ms\n", "building the document plain (median)", plainMs);
    std::printf("%-40s %10.1f ms  ratio %.2f\n", "highlighting every block (engine only)", engineMs,
                engineMs / plainMs);
    std::printf("%-40s %10.1f ms  ratio %.2f\n", "worker, delivery and colouring in place", roadMs, roadMs / plainMs);
    std::printf("(ratio = time / plain build; the view shows the plain document at once and\n"
                " colours blocks as they arrive, so this is time to full colour, not a wait)\n");
    return 0;
}
