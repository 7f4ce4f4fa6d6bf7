// A document of 50 typical diagrams (flowcharts, sequence and state
// diagrams, Graphviz graphs) in the document view: the time from setting
// the text to every diagram drawn, against the same document with the
// fences shown as plain code, and the longest the user-interface thread
// went without a tick of a 5 ms timer meanwhile (the goal: under 50 ms).
#include "bench_support.h"
#include "diagram_drawer.h"
#include "diagram_renderer.h"
#include "link_detector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <cstdio>
#include <random>

namespace {

// Twelve steps chain N0 to N12, and a dotted edge from N12 back to N0 closes the cycle. Nodes N1
// to N11 appear both as a check and as a step, and the subgraph takes in N3 and N4, which the
// chain has already named.
QString flowchart(int n) {
    QString text = QStringLiteral("flowchart %1\n").arg(n % 2 ? "TD" : "LR");
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("  N%1[Step %1 of %2] -->|next| N%3{Check %3}\n").arg(i).arg(n).arg(i + 1);
    text += QStringLiteral("  subgraph group [Group %1]\n    N3\n    N4\n  end\n  N12 -.-> N0\n").arg(n);
    return text;
}

// Each request activates B and each response deactivates it, so the activations balance before the
// loop and the note.
QString sequence(int n) {
    QString text = QStringLiteral("sequenceDiagram\n  participant A as Client %1\n  participant B as Server\n").arg(n);
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("  A->>+B: Request %1\n  B-->>-A: Response %1\n").arg(i);
    text += QStringLiteral("  loop Retry\n    A->>B: Again\n  end\n  Note over A,B: Done\n");
    return text;
}

// Running is both a state in the outer chain and a composite with its own start and inner cycle,
// so the layout has to nest.
QString state(int n) {
    return QStringLiteral("stateDiagram-v2\n  [*] --> Idle\n  Idle --> Running : start %1\n"
                          "  Running --> Paused : pause\n  Paused --> Running : resume\n"
                          "  Running --> Done : finish\n  Done --> [*]\n  state Running {\n"
                          "    [*] --> Working\n    Working --> Waiting\n    Waiting --> Working\n  }\n")
        .arg(n);
}

// Each i links to i + 1 and i + 3, so 10 rounds give 20 edges over n0 to n12; the last round adds
// n9 to n10 and n9 to n12.
QString dot(int n) {
    QString text = QStringLiteral("digraph G%1 {\n  rankdir=LR;\n").arg(n);
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("  n%1 -> n%2 [label=\"e%1\"];\n  n%1 -> n%3;\n").arg(i).arg(i + 1).arg(i + 3);
    return text + QStringLiteral("}\n");
}

// Both variants have the same headings, prose and sources, and differ only in the language after
// the fence. The kinds rotate with i % 4, which gives 13 flowcharts, 13 sequence diagrams, 12
// state diagrams and 12 Graphviz graphs.
QString document(bool asDiagrams) {
    QString text = QStringLiteral("# Fifty diagrams\n\n");
    for (int i = 0; i < 50; ++i) {
        const int kind = i % 4;
        const QString language = !asDiagrams ? QStringLiteral("text")
                                 : kind == 3 ? QStringLiteral("dot")
                                             : QStringLiteral("mermaid");
        const QString source = kind == 0 ? flowchart(i) : kind == 1 ? sequence(i) : kind == 2 ? state(i) : dot(i);
        // The number is filled in first, leaving %2 and %3 for the language and the source. Those
        // two go in with a single call, so a percent sign followed by a digit inside a source
        // would not be taken for a placeholder.
        text +=
            QStringLiteral("## Diagram %1\n\nSome prose before the diagram, as a design note has.\n\n```%2\n%3```\n\n")
                .arg(i)
                .arg(language, source);
    }
    return text;
}

// Qt lays a document out from top to bottom, possibly in pieces, so lines in the last block mean
// that the blocks before it are done.
bool laidOut(const QTextDocument* document) {
    const QTextLayout* layout = document->lastBlock().layout();
    return layout && layout->lineCount() > 0;
}

struct Run {
    double ms = 0;
    // An idle thread gives about 5 ms here, the timer's own interval; anything above that is time
    // in which the event loop could not run.
    double longestGapMs = 0;
    int drawn = 0; // code blocks hidden behind their pictures
};

// Every run uses a new view, so no document or picture held by an earlier view shortens it. The
// text is set once, then events are pumped until the layout is complete and, if asked for, the
// drawer has reported that it settled.
Run run(const QString& text, bool waitForDiagrams) {
    LinkDetector view(nullptr);
    view.resize(900, 800);
    view.show();
    QApplication::processEvents();
    auto* drawer = view.findChild<DiagramDrawer*>();
    bool settled = false;
    // Connected before the text is set, so that the signal cannot be missed.
    QObject::connect(drawer, &DiagramDrawer::settled, [&] { settled = true; });
    QElapsedTimer probe;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = probe.nsecsElapsed();
        // lastTick starts at 0, the moment the probe starts, so a block before the first tick
        // counts as a gap as well.
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    QElapsedTimer timer;
    timer.start();
    probe.start();
    ticks.start();
    view.setMarkdown(text.toUtf8(), QString());
    // Without waitForDiagrams the layout alone ends the loop, since plain code gives the drawer
    // nothing to wait for.
    while (!laidOut(view.document()) || (waitForDiagrams && !settled))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    Run result;
    result.ms = double(timer.nsecsElapsed()) / 1e6;
    ticks.stop();
    result.longestGapMs = double(longest) / 1e6;
    // Counts the blocks that are not visible, over the whole document.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        result.drawn += block.isVisible() ? 0 : 1;
    return result;
}

// Worst cases at and past the limits, each drawn or refused on its own
// (on the worker in the view): the time each takes.
void worstCases() {
    // The fixed seed gives the same graphs on every run. All the cases draw from this one
    // generator in turn, so a pick added or removed early changes every random case after it.
    std::mt19937 random(7);
    // Gives 0 to n - 1, so n must be above 0. Edges can repeat or join a node to itself, and some
    // of the 300 names may never be picked.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    QString tangled = QStringLiteral("flowchart TD\n");
    for (int i = 0; i < 600; ++i)
        tangled += QStringLiteral("n%1 --> n%2\n").arg(pick(300)).arg(pick(300));
    QString labelled = QStringLiteral("flowchart LR\n");
    for (int i = 0; i < 300; ++i)
        labelled += QStringLiteral("n%1 -->|e%2| n%3\n").arg(pick(300)).arg(i).arg(pick(300));
    QString dot = QStringLiteral("digraph {\n");
    for (int i = 0; i < 600; ++i)
        dot += QStringLiteral("n%1 -> n%2;\n").arg(pick(300)).arg(pick(300));
    dot += u'}';
    QString nodes = QStringLiteral("flowchart TD\n");
    for (int i = 0; i < 10000; ++i)
        nodes += QStringLiteral("n%1\n").arg(i);
    QString messages = QStringLiteral("sequenceDiagram\n");
    for (int i = 0; i < 1000; ++i)
        messages += QStringLiteral("P%1->>P%2: message %3\n").arg(pick(20)).arg(pick(20)).arg(i);
    // The 1,000 openings come first and then as many ends, so each subgraph lies inside the one
    // before it.
    const QString deep = QStringLiteral("flowchart TD\n") + QStringLiteral("subgraph s\n").repeated(1000) +
                         QStringLiteral("end\n").repeated(1000);
    // A waits for C, B for A and C for B, so no task has a start from which the others could be
    // worked out.
    const QString cycle = QStringLiteral("gantt\n A :a, after c, 1d\n B :b, after a, 1d\n C :c, after b, 1d\n");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    const DiagramStyle style = DiagramStyle::forPage(font, false);
    const std::pair<const char*, std::pair<QString, QString>> cases[] = {
        {"300 nodes, 600 edges at random", {QStringLiteral("mermaid"), tangled}},
        {"300 nodes, 300 labelled edges at random", {QStringLiteral("mermaid"), labelled}},
        {"Graphviz: 300 nodes, 600 edges at random", {QStringLiteral("dot"), dot}},
        {"1,000 messages among 20", {QStringLiteral("mermaid"), messages}},
        {"10,000 nodes", {QStringLiteral("mermaid"), nodes}},
        {"subgraphs 1,000 deep", {QStringLiteral("mermaid"), deep}},
        {"gantt, cyclic after", {QStringLiteral("mermaid"), cycle}},
    };
    for (const auto& [name, input] : cases) {
        // Declared outside the timed lambda, so the result of the last of the three runs is still
        // there to tell a drawing from a refusal.
        DiagramResult result;
        const double ms = medianMs(3, [&] { result = renderDiagram(input.first, input.second, style); });
        std::printf("%-44s %8.1f ms  %s\n", name, ms,
                    result.picture ? "drawn" : qPrintable(diagramFailureNote(result.failure)));
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString plain = document(false);
    const QString diagrams = document(true);
    run(diagrams, true); // warms the fonts and Graphviz up
    std::vector<double> plainMs, diagramMs, gaps;
    // Plain and diagram runs alternate, so a slow spell of the machine falls on both.
    for (int i = 0; i < 5; ++i) {
        plainMs.push_back(run(plain, false).ms);
        const Run drawn = run(diagrams, true);
        diagramMs.push_back(drawn.ms);
        gaps.push_back(drawn.longestGapMs);
        if (i == 0)
            std::printf("code blocks drawn as diagrams: %d of 50\n", drawn.drawn);
    }
    // The medians below are read at index 2, the middle of five sorted values, and the worst gap
    // at the end; a change in the number of runs must change that index too.
    std::sort(plainMs.begin(), plainMs.end());
    std::sort(diagramMs.begin(), diagramMs.end());
    std::sort(gaps.begin(), gaps.end());
    std::printf("50 diagrams, build to all drawn: %.1f ms; as plain code: %.1f ms; ratio %.2f\n", diagramMs[2],
                plainMs[2], diagramMs[2] / plainMs[2]);
    std::printf("longest user-interface gap while drawing (median of 5): %.1f ms, worst %.1f ms (goal < 50)\n", gaps[2],
                gaps.back());
    worstCases();
    return 0;
}
