// The baseline of the start-up and memory benchmarks: what a bare Qt program
// needs to show the same Markdown. Qt Widgets only, so it loads no more than
// such a program would.
//   bare_text_browser welcome FILE   one text browser showing FILE, opened as
//                                    Quorlin opens on a first run;
//                                    prints the time from QUORLIN_SPAWNED_NS
//                                    (the monotonic clock when the process was
//                                    started) to its first paint, and ends
//   bare_text_browser tabs FILE N    two tab widgets of N/2 tabs each, whose text
//                                    browsers are made and fed FILE only when
//                                    their tab is first shown; prints the
//                                    resident memory once settled, and ends
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// With QUORLIN_STARTUP_STEPS set, the times of the steps of the start go to the error stream.
void step(const char* name) {
    static const bool shown = qEnvironmentVariableIsSet("QUORLIN_STARTUP_STEPS");
    if (shown)
        std::fprintf(stderr, "bare %-23s %7.1f ms\n", name,
                     double(monotonicNs() - qgetenv("QUORLIN_SPAWNED_NS").toLongLong()) / 1e6);
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* watched) : m_watched(watched) {}
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == m_watched && event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            step("paint starts");
            QTimer::singleShot(0, [] {
                const qint64 started = qgetenv("QUORLIN_SPAWNED_NS").toLongLong();
                std::printf("%.3f\n", double(monotonicNs() - started) / 1e6);
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    QWidget* m_watched;
    bool m_reported = false;
};

QString readText(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    step("main");
    QApplication app(argc, argv);
    step("application made");
    const QString text = readText(argv[2]);
    if (qstrcmp(argv[1], "welcome") == 0) {
        QTextBrowser browser;
        browser.setSearchPaths({QFileInfo(QString::fromLocal8Bit(argv[2])).absolutePath()});
        browser.setMarkdown(text);
        FirstPaint watch(browser.viewport());
        browser.viewport()->installEventFilter(&watch);
        // As Quorlin opens on a first run: 1200 by 800, then maximised.
        browser.resize(1200, 800);
        browser.showMaximized();
        step("shown");
        QTimer::singleShot(0, [] { step("event loop running"); });
        return app.exec();
    }
    const int tabs = argc > 3 ? std::atoi(argv[3]) : 20;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    for (int column = 0; column < 2; ++column) {
        auto* widget = new QTabWidget(&window);
        layout->addWidget(widget);
        for (int i = 0; i < tabs / 2; ++i)
            widget->addTab(new QWidget, QStringLiteral("Tab %1").arg(i));
        // Only the shown tab gets its text browser, when it is first shown.
        const auto build = [widget, text](int index) {
            QWidget* page = widget->widget(index);
            if (!page || page->findChild<QTextBrowser*>())
                return;
            auto* browser = new QTextBrowser(page);
            (new QHBoxLayout(page))->addWidget(browser);
            browser->setMarkdown(text);
        };
        QObject::connect(widget, &QTabWidget::currentChanged, widget, build);
        build(0);
    }
    window.resize(1600, 1000);
    window.show();
    QTimer::singleShot(qEnvironmentVariableIntValue("QUORLIN_SETTLE_MS"), [] {
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:") || line.startsWith("RssAnon:") || line.startsWith("RssFile:") ||
                line.startsWith("RssShmem:") || line.startsWith("Threads:"))
                std::printf("%s\n", line.simplified().constData());
        }
        std::fflush(stdout);
        _exit(0);
    });
    return app.exec();
}
