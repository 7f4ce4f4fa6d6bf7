// The stall probe: a 5 ms timer on the user-interface thread records the gaps
// between its ticks while the real screen (a) opens a 5 MB and a 25 MB file and
// shows it, (b) selects a 1 MB tab not shown before, (c) saves a 50 MB state and
// (d) pages the 5 MB document from top to bottom, (e) drops a view of it,
// (g) narrows the window near the end of the 25 MB document, (h) zooms out there,
// (i) selects all of it and copies it and (j) finds a word in it. Also the time to the first
// screen of 5 MB and 25 MB as a ratio to 0.2 MB, a save as a ratio to a plain
// write of the same bytes, and the memory a shown document adds per MB of text:
// resident, and in use on the heap.
// Each gap is also given as the processor time the thread used in it, which a
// machine shared with other work does not stretch. With the argument "bad" it
// shows (f) hostile documents instead: one 10 MB line, 100,000 headings,
// 50,000 links, 10,000 images, a table of 100,000 rows and the page of a
// folder of 10,000 documents.
#include "bench_support.h"
#include "browser_column.h"
#include "browser_screen.h"
#include "browser_screen_state.h"
#include "find_bar.h"
#include "find_highlighter.h"
#include "link_detector.h"
#include "markdown_document_builder.h"
#include "memory_allocator.h"
#include "preferences.h"
#include "state_store.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <execinfo.h>
#include <functional>
#include <malloc.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// With QUORLIN_STALL_STACKS set, a watcher prints the user-interface thread's
// stack whenever it has gone 40 ms without a tick of the probe.
std::atomic<qint64> lastTickNs{0};
pthread_t uiThread;

void printStack(int) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    static const char line[] = "--- user-interface thread, 40 ms into a gap:\n";
    write(2, line, sizeof line - 1);
    backtrace_symbols_fd(frames, count, 2);
}

void watchForStalls() {
    if (!qEnvironmentVariableIsSet("QUORLIN_STALL_STACKS"))
        return;
    void* warmUp[1];
    backtrace(warmUp, 1); // loads the unwinder outside the signal handler
    uiThread = pthread_self();
    std::signal(SIGUSR2, printStack);
    std::thread([] {
        qint64 reported = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const qint64 tick = lastTickNs.load();
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
            if (tick != 0 && tick != reported && nowNs - tick > 40000000) {
                reported = tick;
                pthread_kill(uiThread, SIGUSR2);
            }
        }
    }).detach();
}

struct Stalls {
    double longestMs = 0;
    double p99Ms = 0;
    double longestCpuMs = 0;
    double p99CpuMs = 0;
    double elapsedMs = 0;
    bool finished = true;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until `done` holds (checked on every tick), recording
// the gaps between ticks of a 5 ms timer.
Stalls probe(const std::function<void()>& start, const std::function<bool()>& done, int limitMs = 120000) {
    std::vector<double> gaps;
    std::vector<double> cpuGaps;
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    qint64 last = 0;
    double lastCpu = threadCpuMs();
    Stalls result;
    // With QUORLIN_STALL_TRACE set, the longest gap's monotonic clock times
    // go to the error stream, to find it in a profiler's record.
    const bool trace = qEnvironmentVariableIsSet("QUORLIN_STALL_TRACE");
    double traced = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        {
            timespec monotonic{};
            clock_gettime(CLOCK_MONOTONIC, &monotonic);
            lastTickNs = qint64(monotonic.tv_sec) * 1000000000 + monotonic.tv_nsec;
        }
        const qint64 now = clock.nsecsElapsed();
        if (trace && double(now - last) / 1e6 > traced) {
            traced = double(now - last) / 1e6;
            timespec monotonic{};
            clock_gettime(CLOCK_MONOTONIC, &monotonic);
            const double end = double(monotonic.tv_sec) + double(monotonic.tv_nsec) / 1e9;
            std::fprintf(stderr, "gap %.1f ms: %.6f .. %.6f\n", traced, end - traced / 1e3, end);
        }
        gaps.push_back(double(now - last) / 1e6);
        last = now;
        const double cpu = threadCpuMs();
        cpuGaps.push_back(cpu - lastCpu);
        lastCpu = cpu;
        if (done()) {
            loop.quit();
        } else if (now / 1000000 > limitMs) {
            result.finished = false;
            loop.quit();
        }
    });
    clock.start();
    tick.start();
    QTimer::singleShot(0, &loop, start);
    loop.exec();
    lastTickNs = 0; // between probes the thread is not watched
    result.elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    const auto longestAndP99 = [](std::vector<double>& values, double& longest, double& p99) {
        std::sort(values.begin(), values.end());
        if (!values.empty()) {
            longest = values.back();
            p99 = values[std::min(values.size() - 1, size_t(double(values.size()) * 0.99))];
        }
    };
    longestAndP99(gaps, result.longestMs, result.p99Ms);
    longestAndP99(cpuGaps, result.longestCpuMs, result.p99CpuMs);
    return result;
}

// What the allocator has handed out and not had back, in MB.
double heapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

bool laidOut(const QTextDocument* document) {
    const QTextLayout* layout = document ? document->lastBlock().layout() : nullptr;
    return layout && layout->lineCount() > 0;
}

// The end of the finished document's text, to tell it from any partial one.
QString finishedEnding(const QString& text) {
    const MarkdownDocument built = buildMarkdownDocument(text, QStringLiteral("file:///bench/x.md"), LinkStyling{},
                                                         DocumentStyle::fromPalette(QApplication::palette()));
    return built.document->lastBlock().previous().text() + built.document->lastBlock().text();
}

bool showsFinished(BrowserColumn* column, const QString& ending) {
    LinkDetector* view = column->currentDocumentView();
    if (!view || !laidOut(view->document()))
        return false;
    const QTextBlock last = view->document()->lastBlock();
    // Too tall a document ends early, with a note.
    return last.previous().text() + last.text() == ending || last.previous().text() + last.text() == cutShortNotice();
}

// Notes when a document view first paints a document with text.
class PaintWatch : public QObject {
public:
    QElapsedTimer clock;
    double firstPaintMs = -1;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && firstPaintMs < 0) {
            if (auto* view = qobject_cast<LinkDetector*>(watched->parent())) {
                if (watched == view->viewport() && view->document()->characterCount() > 1)
                    firstPaintMs = double(clock.nsecsElapsed()) / 1e6;
            }
        }
        return false;
    }
};

struct Screen {
    QTemporaryDir dir;
    std::unique_ptr<BrowserScreen> screen;

    QString settingsPath() const { return dir.filePath(QStringLiteral("Quorlin.conf")); }

    void open(const BrowserState* stored = nullptr) {
        if (stored) {
            QSettings settings(settingsPath(), Preferences::format());
            StateStore::save(settings, *stored);
        }
        PlatformServices services;
        const QString path = settingsPath();
        services.openSettings = [path] { return Preferences::openFile(path); };
        screen = std::make_unique<BrowserScreen>(std::move(services));
        screen->resize(1600, 1000);
        screen->show();
        screen->start();
        probe([] {}, [] { return true; });
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QString writeFile(const QString& name, const QString& text) const {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        return QStringLiteral("file://") + file.fileName();
    }
};

struct Opened {
    Stalls stalls;
    double firstScreenMs = 0;
    double addedMb = 0;     // resident
    double addedHeapMb = 0; // in use on the heap
};

// Follows a link to the address from the left column's tab: it opens on the
// right, and is shown once its last two blocks read `ending`.
Opened openAddress(Screen& s, const QString& name, const QString& address, const QString& ending) {
    BrowserColumn* right = s.screen->column(false);
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    // Freed memory the allocator still holds from earlier work would hide
    // what the document takes.
    malloc_trim(0);
    const double before = residentMb();
    const double heapBefore = heapInUseMb();
    Opened result;
    watch.clock.start();
    result.stalls = probe(
        [&] {
            const TabPtr source = s.screen->state()->browserState().leftColumn.activeTab();
            s.screen->state()->handleLinkTap(address, name, source);
        },
        [&] { return showsFinished(right, ending); });
    qApp->removeEventFilter(&watch);
    result.firstScreenMs = watch.firstPaintMs;
    result.addedMb = residentMb() - before;
    result.addedHeapMb = heapInUseMb() - heapBefore;
    return result;
}

Opened openFile(Screen& s, const QString& name, const QString& text) {
    return openAddress(s, name, s.writeFile(name, text), finishedEnding(text));
}

// A folder of `count` documents with a README that ends its page.
Opened openFolder(Screen& s, int count) {
    QDir(s.dir.path()).mkdir(QStringLiteral("folder"));
    for (int i = 0; i < count; ++i)
        s.writeFile(QStringLiteral("folder/note %1.md").arg(i), QStringLiteral("# Note\n"));
    const QString readme = QStringLiteral("# Folder\n\nThe end.\n");
    s.writeFile(QStringLiteral("folder/README.md"), readme);
    return openAddress(s, QStringLiteral("folder"),
                       QStringLiteral("file://") + s.dir.filePath(QStringLiteral("folder")), finishedEnding(readme));
}

void row(const char* what, const Stalls& stalls, const char* extra = "") {
    std::printf("%-44s %9.1f %9.1f %9.1f %9.1f %10.0f%s %s\n", what, stalls.longestMs, stalls.p99Ms,
                stalls.longestCpuMs, stalls.p99CpuMs, stalls.elapsedMs, stalls.finished ? "" : " (unfinished)", extra);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tuneMemoryAllocator(); // as the application does
    watchForStalls();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // With "bad", only (f): hostile documents opened and shown (those whose
    // name holds the next argument, if there is one).
    if (argc > 1 && qstrcmp(argv[1], "bad") == 0) {
        std::printf("%-44s %9s %9s %9s %9s %10s\n", "UI thread, 5 ms probe", "max ms", "p99 ms", "max cpu", "p99 cpu",
                    "total ms");
        QString line;
        for (int i = 0; line.size() < 10 * 1000 * 1000; ++i)
            line += QStringLiteral("word%1 ").arg(i % 1000);
        QString headings;
        QString links;
        QString images;
        QString table = QStringLiteral("| name | value | note |\n|---|--:|---|\n");
        for (int i = 0; i < 100000; ++i) {
            headings += QStringLiteral("## Heading %1\n\n").arg(i);
            table += QStringLiteral("| row %1 | %2 | a note on row %1 |\n").arg(i).arg(i * 7);
            if (i < 50000)
                links += QStringLiteral("[link %1](https://example.org/%1) ").arg(i);
            if (i < 10000)
                images += QStringLiteral("![image %1](missing-%1.png) ").arg(i);
        }
        // Just under the largest file that is shown at all.
        const qsizetype largest = 64 * 1024 * 1024 - 512 * 1024;
        const std::pair<const char*, QString> cases[] = {
            {"(f) one line of 10 MB", line},
            {"(f) 100,000 headings", headings},
            {"(f) 50,000 links", links},
            {"(f) 10,000 images", images},
            {"(f) a table of 100,000 rows", table},
            {"(f) 64 MiB of the corpus", corpusText(largest - 512 * 1024, "\n\n").left(largest)},
        };
        for (const auto& [name, text] : cases) {
            if (argc > 2 && !QByteArray(name).contains(argv[2]))
                continue;
            Screen s;
            s.open();
            // Ended by a paragraph of its own, to tell the whole from its start.
            const Opened opened = openFile(s, QStringLiteral("bad.md"), text + QStringLiteral("\n\nThe end.\n"));
            const QByteArray memory = QByteArray("memory ") + QByteArray::number(opened.addedMb, 'f', 0) + " MB";
            row(name, opened.stalls, memory.constData());
        }
        const char folderCase[] = "(f) a folder of 10,000 documents";
        if (argc <= 2 || QByteArray(folderCase).contains(argv[2])) {
            Screen s;
            s.open();
            const Opened opened = openFolder(s, 10000);
            const QByteArray memory = QByteArray("memory ") + QByteArray::number(opened.addedMb, 'f', 0) + " MB";
            row(folderCase, opened.stalls, memory.constData());
        }
        return 0;
    }

    const QString small = corpusText(200 * 1000, "\n\n");
    const QString five = corpusText(5 * 1000 * 1000, "\n\n");
    const QString twentyFive = corpusText(25 * 1000 * 1000, "\n\n");
    const double fiveMb = double(five.toUtf8().size()) / 1e6;
    const double twentyFiveMb = double(twentyFive.toUtf8().size()) / 1e6;

    std::printf("%-44s %9s %9s %9s %9s %10s\n", "UI thread, 5 ms probe", "max ms", "p99 ms", "max cpu", "p99 cpu",
                "total ms");

    // (a) loading and showing; each size in a screen of its own.
    Opened openedSmall;
    {
        Screen s;
        s.open();
        openedSmall = openFile(s, QStringLiteral("small.md"), small);
    }
    Opened openedFive;
    Stalls paging;
    {
        Screen s;
        s.open();
        openedFive = openFile(s, QStringLiteral("five.md"), five);
        // (d) paging the 5 MB document from top to bottom.
        LinkDetector* view = s.screen->column(false)->currentDocumentView();
        view->setFocus();
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(0);
        paging = probe([] {},
                       [&] {
                           if (bar->value() >= bar->maximum() && laidOut(view->document()))
                               return true;
                           QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                           QApplication::sendEvent(view, &press);
                           return false;
                       });
    }
    Opened openedTwentyFive;
    Stalls narrowing;
    Stalls zooming;
    Stalls copying;
    Stalls finding;
    bool narrowedPlace = false;
    {
        Screen s;
        s.open();
        openedTwentyFive = openFile(s, QStringLiteral("twenty-five.md"), twentyFive);
        // (g) narrowing the window while the reader is near the end of the
        // 25 MB document, until the view is back at the same place.
        LinkDetector* view = s.screen->column(false)->currentDocumentView();
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() - 5000);
        probe([] {}, [&, ticks = 0]() mutable { return ++ticks > 20; });
        const int place = view->cursorForPosition(QPoint(20, 20)).position();
        narrowing =
            probe([&] { s.screen->resize(1200, 1000); }, [&] { return bar->value() > 0 && laidOut(view->document()); });
        narrowedPlace = view->cursorForPosition(QPoint(20, 20)).block().contains(place);

        // (h) zooming out there, until the zoomed document is laid out, back
        // near the end.
        BrowserColumn* column = s.screen->column(false);
        zooming = probe([&] { column->setZoom(90); },
                        [&] {
                            LinkDetector* shown = column->currentDocumentView();
                            QScrollBar* shownBar = shown->verticalScrollBar();
                            return shown->isComplete() && laidOut(shown->document()) &&
                                   shownBar->value() > shownBar->maximum() / 2;
                        });
        view = column->currentDocumentView();

        // (i) selecting all of it and copying, until the clipboard holds the text.
        QGuiApplication::clipboard()->clear();
        copying = probe(
            [&] {
                view->setFocus();
                QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
                QApplication::sendEvent(view, &selectAll);
                QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
                QApplication::sendEvent(view, &copy);
            },
            [] { return QGuiApplication::clipboard()->text().size() > 1000; });
        QTextCursor none = view->textCursor();
        none.clearSelection();
        view->setTextCursor(none);

        // (j) finding a word, until the matches are counted.
        FindHighlighter* finder = column->finder();
        finding = probe(
            [&] {
                column->openFindBar();
                emit column->findBar()->queryChanged(QStringLiteral("example"));
            },
            [&] { return !finder->isSearching() && finder->matchCount() > 0; });
    }
    row("(a) open and show 0.2 MB", openedSmall.stalls);
    row("(a) open and show 5 MB", openedFive.stalls);
    row("(a) open and show 25 MB", openedTwentyFive.stalls);

    // (b) selecting a 1 MB tab that was not shown before.
    {
        const QString one = corpusText(1000 * 1000, "\n\n");
        const QString ending = finishedEnding(one);
        BrowserState state(BrowserScreenState::welcomeAddress);
        for (int i = 0; i < 3; ++i) {
            auto tab = state.leftColumn.createTab(QStringLiteral("Tab %1").arg(i),
                                                  QStringLiteral("file:///bench/tab%1.md").arg(i));
            tab->content = one.toUtf8();
            tab->isLoading = false;
        }
        state.leftColumn.activeTabIndex = 0;
        Screen s;
        s.open(&state);
        const Stalls select = probe([&] { s.screen->state()->handleSelectTab(true, 2); },
                                    [&] { return showsFinished(s.screen->column(true), ending); });
        row("(b) select a 1 MB tab not shown before", select);
    }

    // (c) saving a 50 MB state.
    double saveMs = 0;
    double plainMs = 0;
    {
        BrowserState state(BrowserScreenState::welcomeAddress);
        const QByteArray content = corpusText(500 * 1000).left(500 * 1000).toUtf8();
        for (int i = 0; i < 100; ++i) {
            auto tab =
                state.column(i % 2 == 0)
                    .createTab(QStringLiteral("Tab %1").arg(i), QStringLiteral("https://example.org/%1.md").arg(i));
            tab->content = content;
            tab->isLoading = false;
        }
        Screen s;
        s.open(&state);
        // The screen's first save after a change writes everything once.
        const auto modified = [&] { return QFileInfo(s.settingsPath()).lastModified(); };
        for (int round = 0; round < 2; ++round) {
            const QDateTime before = modified();
            const Stalls save =
                probe([&] { s.screen->state()->handleReorderTab(true, 0, 1); }, [&] { return modified() != before; });
            if (round == 1) {
                row("(c) save a 50 MB state", save);
                saveMs = save.elapsedMs;
            }
            QThread::msleep(20);
        }
        const QByteArray json = StateStore::serialize(s.screen->state()->browserState());
        plainMs = medianMs(3, [&] {
            QSaveFile file(s.dir.filePath(QStringLiteral("plain.json")));
            file.open(QIODevice::WriteOnly);
            file.write(json);
            file.commit();
        });
        std::printf("    state JSON %.1f MB\n", double(json.size()) / 1e6);
    }
    row("(d) page the 5 MB document top to bottom", paging);

    // (e) dropping a view that shows the whole 5 MB document, laid out, as
    // the column does with documents it no longer keeps.
    {
        QNetworkAccessManager network;
        auto* view = new LinkDetector(&network);
        view->resize(800, 1000);
        view->show();
        view->setMarkdown(five, QStringLiteral("file:///bench/five.md"));
        probe([] {}, [&] { return view->isComplete() && laidOut(view->document()); });
        const QPointer<LinkDetector> shown(view);
        row("(e) drop a view of the whole 5 MB document", probe(
                                                              [&] {
                                                                  view->setMarkdown(QString(), QString());
                                                                  view->deleteLater();
                                                              },
                                                              [&] { return shown.isNull(); }));
    }

    row("(g) narrow the window near the end of 25 MB", narrowing, narrowedPlace ? "" : "(place lost)");
    row("(h) zoom out there", zooming);
    row("(i) select all of 25 MB and copy it", copying);
    row("(j) find a word in 25 MB", finding);
    std::printf("\nfirst screen: 0.2 MB %.0f ms (baseline); 5 MB %.2f x; 25 MB %.2f x\n", openedSmall.firstScreenMs,
                openedFive.firstScreenMs / openedSmall.firstScreenMs,
                openedTwentyFive.firstScreenMs / openedSmall.firstScreenMs);
    std::printf("save 50 MB: %.0f ms = %.2f x a plain write (%.0f ms)\n", saveMs, saveMs / plainMs, plainMs);
    std::printf("memory per shown MB: 5 MB document %.2f MB/MB; 25 MB document %.2f MB/MB "
                "(in use on the heap: %.1f and %.1f)\n",
                openedFive.addedMb / fiveMb, openedTwentyFive.addedMb / twentyFiveMb, openedFive.addedHeapMb / fiveMb,
                openedTwentyFive.addedHeapMb / twentyFiveMb);
    return 0;
}
