// Saving and restoring the browsing state through the preference store, against
// writing and reading the same JSON bytes to a plain file in the same run.
#include "bench_support.h"
#include "preferences.h"
#include "state_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

// For each size, one state is built in memory, saved through the settings store and restored from
// it, with the same JSON going through a plain file beside it. The order matters: both writes come
// before the reads that depend on them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("Quorlin.conf");
    const QString plainPath = dir.filePath("state.json");
    std::printf("%-10s %12s %14s %14s %10s %14s %14s %14s %10s\n", "per tab", "JSON bytes", "save ms", "plain write ms",
                "ratio", "other key ms", "restore ms", "plain read ms", "ratio");
    // With 100 tabs, the three sizes come to about 2, 10 and 51 million characters of content in
    // all.
    for (const qsizetype perTab : {20 * 1024, 100 * 1024, 500 * 1024}) {
        BrowserState state("asset://assets/markdown/welcome.md");
        // left() counts characters, so the UTF-8 bytes can exceed perTab where the text is not
        // plain ASCII.
        const QByteArray content = corpusText(perTab).left(perTab).toUtf8();
        // Even numbers go to one column and odd ones to the other, 50 new tabs each.
        for (int i = 0; i < 100; ++i) {
            auto tab = state.column(i % 2 == 0)
                           .createTab(QString("Tab %1").arg(i), QString("https://example.org/%1.md").arg(i));
            tab->content = content;
            tab->isLoading = false;
        }
        const QByteArray json = StateStore::serialize(state);
        const int runs = perTab > 100 * 1024 ? 3 : 5;

        // As the app's writer does: one store, opened once, saved to again and again.
        QSettings store(settingsPath, Preferences::format());
        const double save = medianMs(runs, [&] { StateStore::save(store, state); });
        // Any other preference changed rewrites the whole file, the state included.
        int zoom = 100;
        const double otherKey = medianMs(runs, [&] {
            // The value differs on every run, and sync() puts the write inside the timed part
            // instead of leaving it for later.
            store.setValue(QStringLiteral("bench_zoom"), ++zoom);
            store.sync();
        });
        // QSaveFile writes to a temporary file and puts it in place at commit(); without that call
        // the plain read below would find no file.
        const double plainWrite = medianMs(runs, [&] {
            QSaveFile file(plainPath);
            file.open(QIODevice::WriteOnly);
            file.write(json);
            file.commit();
        });
        std::size_t restoredTabs = 0;
        const double restore = medianMs(runs, [&] {
            QSettings settings(settingsPath, Preferences::format());
            const auto restored = StateStore::restore(settings);
            // A failed restore counts as 0 tabs, so it shows in the printed line rather than
            // stopping the benchmark.
            restoredTabs =
                restored ? std::size_t(restored->leftColumn.tabs.size() + restored->rightColumn.tabs.size()) : 0;
        });
        std::size_t plainBytes = 0;
        const double plainRead = medianMs(runs, [&] {
            QFile file(plainPath);
            file.open(QIODevice::ReadOnly);
            plainBytes = std::size_t(file.readAll().size());
        });
        std::printf("%-10s %12lld %14.1f %14.1f %10.2f %14.1f %14.1f %14.1f %10.2f   (%zu tabs, %zu bytes read)\n",
                    qPrintable(QString("%1 KB").arg(perTab / 1024)), static_cast<long long>(json.size()), save,
                    plainWrite, save / plainWrite, otherKey, restore, plainRead, restore / plainRead, restoredTabs,
                    plainBytes);
    }
    return 0;
}
