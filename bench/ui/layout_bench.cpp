// The whole of a long document: the real screen opens the corpus repeated to
// 25 MB, and this measures, from the click, when the first screen is painted,
// when the last block is laid out and when the scroll range last changed (the
// range is watched for a while after the layout has finished). The baseline is
// Qt's own layout of the same document, built beforehand, in a plain text view
// of the same size. The build alone is also given, as a ratio to md4c's parse.
//   layout_bench [MB] [code]   (25 MB unless given; with "code" the corpus's
//                              examples are marked as Markdown, so that the
//                              blocks near the reader are coloured too)
#include "bench_support.h"
#include "browser_column.h"
#include "browser_screen.h"
#include "browser_screen_state.h"
#include "link_detector.h"
#include "markdown_document_builder.h"
#include "memory_allocator.h"
#include "preferences.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// After the layout has finished, the scroll range is watched this long for
// late changes.
constexpr int watchAfterMs = 4000;

bool laidOut(const QTextDocument* document) {
    const QTextLayout* layout = document ? document->lastBlock().layout() : nullptr;
    return layout && layout->lineCount() > 0;
}

struct Timeline {
    double firstPaintMs = -1;
    double completeMs = -1; // the whole document is in the view
    double laidOutMs = -1;
    double rangeSettledMs = -1;
    int rangeChanges = 0;
};

// Runs the event loop, calling `look` every 5 ms with the time since the
// start, until it returns true.
void runUntil(const std::function<void()>& start, const std::function<bool(double)>& look) {
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QElapsedTimer clock;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (look(double(clock.nsecsElapsed()) / 1e6))
            loop.quit();
    });
    clock.start();
    tick.start();
    QTimer::singleShot(0, &loop, start);
    loop.exec();
}

// Follows `view()` (which may change) until its document is laid out to the
// end with the given last block text and its range has kept still for watchAfterMs.
Timeline watch(const std::function<void()>& start, const std::function<QTextEdit*()>& view, const QString& ending) {
    Timeline timeline;
    int lastRange = -1;
    bool painted = false;
    struct PaintSeen : QObject {
        bool* seen;
        explicit PaintSeen(bool* s) : seen(s) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                auto* edit = qobject_cast<QTextEdit*>(watched->parent());
                if (edit && edit->viewport() == watched && edit->document()->characterCount() > 1)
                    *seen = true;
            }
            return false;
        }
    } paints(&painted);
    qApp->installEventFilter(&paints);
    runUntil(start, [&](double now) {
        if (painted && timeline.firstPaintMs < 0)
            timeline.firstPaintMs = now;
        QTextEdit* shown = view();
        if (!shown)
            return now > 120000;
        if (timeline.completeMs < 0) {
            auto* detector = qobject_cast<LinkDetector*>(shown);
            if (!detector || detector->isComplete())
                timeline.completeMs = now;
        }
        const int range = shown->verticalScrollBar()->maximum();
        if (range != lastRange) {
            lastRange = range;
            timeline.rangeSettledMs = now;
            ++timeline.rangeChanges;
        }
        const QTextBlock last = shown->document()->lastBlock();
        // Too tall a document ends early, with a note.
        const QString shownEnding = last.previous().text() + last.text();
        if (timeline.laidOutMs < 0 && laidOut(shown->document()) &&
            (shownEnding == ending || shownEnding == cutShortNotice()))
            timeline.laidOutMs = now;
        return (timeline.laidOutMs >= 0 &&
                now - std::max(timeline.laidOutMs, timeline.rangeSettledMs) > watchAfterMs) ||
               now > 120000;
    });
    qApp->removeEventFilter(&paints);
    return timeline;
}

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tuneMemoryAllocator(); // as the application does
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 25;
    QString text = corpusText(qsizetype(megabytes * 1e6), "\n\n") + QStringLiteral("\n\nThe end.\n");
    if (argc > 2 && qstrcmp(argv[2], "code") == 0)
        text.replace(QStringLiteral("` example\n"), QStringLiteral("` markdown\n"));
    // Built first, for the baseline below, and to know the finished document's end by.
    QElapsedTimer buildClock;
    buildClock.start();
    MarkdownDocument built = buildMarkdownDocument(text, QStringLiteral("file:///bench/long.md"), LinkStyling{},
                                                   DocumentStyle::fromPalette(QApplication::palette()));
    const double buildMs = double(buildClock.nsecsElapsed()) / 1e6;
    const QString ending = built.document->lastBlock().previous().text() + built.document->lastBlock().text();

    // Quorlin: the screen, opening the file from a link in the left column.
    Timeline quorlin;
    int viewWidth = 0;
    int viewHeight = 0;
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("long.md")));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        file.close();
        PlatformServices services;
        const QString settings = dir.filePath(QStringLiteral("Quorlin.conf"));
        services.openSettings = [settings] { return Preferences::openFile(settings); };
        BrowserScreen screen(std::move(services));
        screen.resize(1600, 1000);
        screen.show();
        screen.start();
        settle(500);
        BrowserColumn* right = screen.column(false);
        quorlin = watch(
            [&] {
                const TabPtr source = screen.state()->browserState().leftColumn.activeTab();
                screen.state()->handleLinkTap(QStringLiteral("file://") + file.fileName(), QStringLiteral("long"),
                                              source);
            },
            [&]() -> QTextEdit* { return right->currentDocumentView(); }, ending);
        if (LinkDetector* view = right->currentDocumentView()) {
            viewWidth = view->width();
            viewHeight = view->height();
        }
    }

    // Qt alone: the same document, built beforehand, laid out in a plain view.
    Timeline qt;
    {
        QTextEdit view;
        view.setReadOnly(true);
        view.resize(viewWidth, viewHeight);
        view.show();
        settle(200);
        QTextDocument* document = built.document.release();
        document->setParent(&view);
        qt = watch([&] { view.setDocument(document); }, [&]() -> QTextEdit* { return &view; }, ending);
    }
    const double parseMs = parseOnlyMs(text.toUtf8(), 1);

    const auto whole = [](const Timeline& t) { return std::max(t.laidOutMs, t.rangeSettledMs); };
    std::printf("%.0f MB in a view of %dx%d\n", double(text.toUtf8().size()) / 1e6, viewWidth, viewHeight);
    std::printf("%-28s %12s %12s %12s %14s %8s\n", "", "first paint", "all in view", "laid out", "range settled",
                "changes");
    for (const auto& [name, t] : {std::pair{"Quorlin, from the click", quorlin}, {"Qt's layout of it alone", qt}})
        std::printf("%-28s %10.0f ms %9.0f ms %9.0f ms %11.0f ms %8d\n", name, t.firstPaintMs, t.completeMs,
                    t.laidOutMs, t.rangeSettledMs, t.rangeChanges);
    std::printf("fully laid out (last block and final range): %.2f x Qt's own layout\n", whole(quorlin) / whole(qt));
    std::printf("the build alone: %.0f ms = %.1f x md4c's parse (%.0f ms)\n", buildMs, buildMs / parseMs, parseMs);
    return 0;
}
