// Switching tabs in a column on a 1 MB document (the corpus repeated):
// back to a tab whose document was shown before, and to a tab shown for the
// first time, each as a ratio to building that document once in a view.
#include "bench_support.h"
#include "browser_column.h"
#include "link_detector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>

namespace {

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QNetworkAccessManager network;
    const QString text = corpusText(1000000);
    const int runs = 3;

    // Baseline: one view building the document, laid out at the column's size.
    std::vector<double> builds;
    {
        QWidget window;
        window.resize(700, 800);
        LinkDetector view(&network, &window);
        view.setGeometry(16, 56, 668, 700);
        window.show();
        settle();
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            // A different base address makes the view build again.
            view.setMarkdown(text, QString("file:///bench/%1.md").arg(i));
            settle();
            builds.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    const double build = median(builds);

    ColumnModel column;
    for (int i = 0; i < 2 + runs; ++i) {
        column.tabs << TabModel::create(QString("file:///bench/tab%1.md").arg(i), QString("Tab %1").arg(i), false,
                                        text.toUtf8(), 0);
    }
    BrowserColumn browserColumn(true, &network);
    browserColumn.resize(700, 800);
    column.activeTabIndex = 0;
    browserColumn.setColumn(column);
    browserColumn.show();
    settle();
    column.activeTabIndex = 1;
    browserColumn.setColumn(column);
    settle();

    auto switchTo = [&](int index) {
        QElapsedTimer timer;
        timer.start();
        column.activeTabIndex = index;
        browserColumn.setColumn(column);
        settle();
        return timer.nsecsElapsed() / 1e6;
    };

    // Tabs 0 and 1 have been shown; go back and forth between them.
    browserColumn.currentDocumentView()->verticalScrollBar()->setValue(5000);
    std::vector<double> kept;
    for (int i = 0; i < 2 * runs; ++i)
        kept.push_back(switchTo(i % 2));

    std::vector<double> first;
    for (int i = 2; i < 2 + runs; ++i)
        first.push_back(switchTo(i));

    std::printf("document: %.2f MB of Markdown, view %dx%d\n", text.size() / 1e6, 668, 700);
    std::printf("build once (baseline):            %8.1f ms  1.000\n", build);
    std::printf("switch to a tab shown before:     %8.2f ms  %.4f x build\n", median(kept), median(kept) / build);
    std::printf("switch to a tab shown first time: %8.1f ms  %.3f x build\n", median(first), median(first) / build);
    return 0;
}
