// Start-up and the memory of restored tabs, each process started afresh:
// (1) from starting the process to the first paint of the welcome document,
// as a ratio to bare_text_browser showing the same file in a maximised text
// browser; (2) the resident memory of Quorlin with 20 restored tabs of 100 KB
// (10 a column), settled, as a ratio to two tab widgets of text browsers that
// build only their shown tab. Medians of alternating runs.
//   startup_bench [RUNS]
//   startup_bench write-state HOME   only writes the restored tabs' state and
//                                    files into HOME, to look at by hand
// The children it starts are this program as Quorlin ("quorlin-welcome",
// "quorlin-tabs": the application's own start, as main does it) and
// bare_text_browser. The platform is QT_QPA_PLATFORM's, else offscreen.
#include "application_instance.h"
#include "bench_support.h"
#include "memory_allocator.h"
#include "preferences.h"
#include "state_store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int restoredTabs = 20;
constexpr qsizetype tabBytes = 100 * 1000;
// Both programs are measured this long after their window shows, when
// what starts with the first document has started.
constexpr int settleMs = 3000;

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void printMemoryAndEnd() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:") || line.startsWith("RssAnon:") || line.startsWith("RssFile:") ||
            line.startsWith("RssShmem:") || line.startsWith("Threads:"))
            std::printf("%s\n", line.simplified().constData());
    }
    std::fflush(stdout);
    _exit(0);
}

// With QUORLIN_STARTUP_STEPS set, the times of the steps of the start go to the error stream.
void step(const char* name) {
    static const bool shown = qEnvironmentVariableIsSet("QUORLIN_STARTUP_STEPS");
    if (shown)
        std::fprintf(stderr, "%-28s %7.1f ms\n", name,
                     double(monotonicNs() - qgetenv("QUORLIN_SPAWNED_NS").toLongLong()) / 1e6);
}

// Ends the process at the first paint of a document view showing the welcome text.
class WelcomePaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_reported)
            return false;
        auto* view = qobject_cast<QTextEdit*>(watched->parent());
        if (!view || view->viewport() != watched || !view->inherits("LinkDetector"))
            return false;
        if (!view->document()->toPlainText().contains(QLatin1String("Try clicking these links")))
            return false;
        m_reported = true;
        step("welcome paint starts");
        // After this paint has been done.
        QTimer::singleShot(0, [] {
            const qint64 started = qgetenv("QUORLIN_SPAWNED_NS").toLongLong();
            std::printf("%.3f\n", double(monotonicNs() - started) / 1e6);
            std::fflush(stdout);
            _exit(0);
        });
        return false;
    }

private:
    bool m_reported = false;
};

// As main does it, with the window's paint watched.
int runQuorlin(int argc, char** argv, bool tabs) {
    step("main");
    tuneMemoryAllocator();
    QApplication::setOrganizationName(QStringLiteral("Quorlin"));
    QApplication::setApplicationName(QStringLiteral("Quorlin"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorlin.Quorlin"));
    QApplication app(argc, argv);
    step("application made");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    WelcomePaint watch;
    if (!tabs)
        app.installEventFilter(&watch);
    else
        QTimer::singleShot(settleMs, [] { printMemoryAndEnd(); });
    ApplicationInstance instance;
    instance.start({});
    step("instance started");
    QTimer::singleShot(0, [] { step("event loop running"); });
    return app.exec();
}

struct Child {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

QString runChild(const Child& child) {
    QProcess process;
    QProcessEnvironment environment = child.environment;
    environment.insert(QStringLiteral("QUORLIN_SPAWNED_NS"), QString::number(monotonicNs()));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(child.program, child.arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A fresh home for each Quorlin, so that it starts as on a first run (or
// from the state written there).
QProcessEnvironment environmentIn(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("QUORLIN_SETTLE_MS"), QString::number(settleMs));
    return environment;
}

double kbField(const QString& output, const char* field) {
    for (const QString& line : output.split(u'\n')) {
        if (line.startsWith(QLatin1String(field)))
            return line.section(u' ', 1, 1).toDouble();
    }
    return 0;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The state of 20 tabs, each of a local file of 100 KB, saved where Quorlin in `home` reads it.
void writeRestoredState(const QString& home, const QByteArray& content) {
    BrowserState state(QStringLiteral("asset://assets/markdown/welcome.md"));
    for (int i = 0; i < restoredTabs; ++i) {
        const QString path = home + QStringLiteral("/tab%1.md").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        auto tab =
            state.column(i % 2 == 0).createTab(QStringLiteral("Tab %1").arg(i), QStringLiteral("file://") + path);
        tab->content = content;
        tab->isLoading = false;
    }
    state.leftColumn.activeTabIndex = 0;
    state.rightColumn.activeTabIndex = 0;
    // Where Preferences::open() finds it with XDG_CONFIG_HOME set as environmentIn does
    // (QSettings takes that folder once a process, so not through open() here).
    const QString folder = home + QStringLiteral("/config/Quorlin");
    QDir().mkpath(folder);
    const auto settings = Preferences::openFile(folder + QStringLiteral("/Quorlin.conf"));
    StateStore::save(*settings, state);
    settings->sync();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "quorlin-welcome") == 0)
        return runQuorlin(argc, argv, false);
    if (argc > 1 && qstrcmp(argv[1], "quorlin-tabs") == 0)
        return runQuorlin(argc, argv, true);

    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QByteArray content = corpusBytes(tabBytes, "\n\n").left(tabBytes);
    content.truncate(content.lastIndexOf("\n\n") + 1);
    // "write-state HOME": the restored tabs' state and files in HOME, to look at by hand.
    if (argc > 2 && qstrcmp(argv[1], "write-state") == 0) {
        writeRestoredState(QString::fromLocal8Bit(argv[2]), content);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString self = QCoreApplication::applicationFilePath();
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bare_text_browser");
    const QString welcome = QStringLiteral(QUORLIN_SOURCE_DIR "/assets/markdown/welcome.md");

    QTemporaryDir contentDir;
    const QString contentFile = contentDir.filePath(QStringLiteral("tab.md"));
    {
        QFile file(contentFile);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }

    std::vector<double> quorlinMs, bareMs, quorlinRss, bareRss, quorlinAnon, bareAnon;
    for (int run = 0; run < runs; ++run) {
        {
            QTemporaryDir home;
            bareMs.push_back(runChild({bare, {QStringLiteral("welcome"), welcome}, environmentIn(home.path())})
                                 .trimmed()
                                 .toDouble());
        }
        {
            QTemporaryDir home;
            quorlinMs.push_back(
                runChild({self, {QStringLiteral("quorlin-welcome")}, environmentIn(home.path())}).trimmed().toDouble());
        }
    }
    const int memoryRuns = std::max(1, runs / 3);
    for (int run = 0; run < memoryRuns; ++run) {
        {
            QTemporaryDir home;
            const QString out = runChild({bare,
                                          {QStringLiteral("tabs"), contentFile, QString::number(restoredTabs)},
                                          environmentIn(home.path())});
            bareRss.push_back(kbField(out, "VmRSS:") / 1024);
            bareAnon.push_back(kbField(out, "RssAnon:") / 1024);
            std::fprintf(stderr, "bare: %s", qPrintable(QString(out).replace(u'\n', u' ') + u'\n'));
        }
        {
            QTemporaryDir home;
            writeRestoredState(home.path(), content);
            const QString out = runChild({self, {QStringLiteral("quorlin-tabs")}, environmentIn(home.path())});
            quorlinRss.push_back(kbField(out, "VmRSS:") / 1024);
            quorlinAnon.push_back(kbField(out, "RssAnon:") / 1024);
            std::fprintf(stderr, "quorlin: %s", qPrintable(QString(out).replace(u'\n', u' ') + u'\n'));
        }
    }
    const double bareStart = median(bareMs);
    const double quorlinStart = median(quorlinMs);
    std::printf("start to painted welcome: Quorlin %.1f ms = %.2f x a bare text browser (%.1f ms); %d runs each\n",
                quorlinStart, quorlinStart / bareStart, bareStart, runs);
    std::printf("%d restored tabs of 100 KB, resident: Quorlin %.1f MB = %.2f x two lazy tab widgets (%.1f MB); "
                "anonymous %.1f MB against %.1f MB; %d runs each\n",
                restoredTabs, median(quorlinRss), median(quorlinRss) / median(bareRss), median(bareRss),
                median(quorlinAnon), median(bareAnon), memoryRuns);
    return 0;
}
