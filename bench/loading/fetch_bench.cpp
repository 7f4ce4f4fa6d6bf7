// Loading a large local Markdown file through MarkdownService::fetchContent,
// against reading the same file with QFile in the same run; and the page of a
// folder of 10,000 documents, against listing it with QDir (names, sizes and
// times, sorted by name) in the same run.
#include "bench_support.h"
#include "markdown_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {} // namespace

// Works in two parts, each checked before its figures are printed: two single files of different
// sizes, then one folder, both fetched through the same service. A failed write, an empty delivery
// or a wrong entry count ends the program with exit code 1. The temporary directory holds all the
// files and removes them when main returns.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QNetworkAccessManager network;
    MarkdownService service(&network);

    std::printf("%-8s %12s %12s %14s %10s %18s %10s\n", "size", "bytes", "fetch ms", "QFile read ms", "ratio",
                "QFile+UTF-8 ms", "ratio");
    // The sizes are 1,048,576 and 10,485,760 bytes; the smaller one is repeated 21 times and the
    // larger one 7 times.
    for (const qsizetype size : {qsizetype(1) << 20, qsizetype(10) << 20}) {
        const QString path = dir.filePath(QStringLiteral("corpus-%1.md").arg(size));
        const QByteArray bytes = corpusBytes(size);
        {
            // The inner scope closes the file, which flushes its buffer, before anything reads it
            // back.
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return 1;
        }
        const int runs = size > (qsizetype(1) << 20) ? 7 : 21;

        qsizetype delivered = 0;
        const double fetchMs = medianMs(runs, [&] {
            // Each run has its own loop, and exec() holds the run open until the callback calls
            // quit(). A quit() before exec() has no effect, so the wait ends only when the
            // callback comes from inside the running loop.
            QEventLoop loop;
            service.fetchContent(QStringLiteral("file://") + path, std::nullopt, &loop, [&](const FetchResult& r) {
                delivered = r.content.size();
                loop.quit();
            });
            loop.exec();
        });
        qsizetype read = 0;
        const double readMs = medianMs(runs, [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                read = file.readAll().size();
        });
        // Adds the decoding from UTF-8 to the plain read, for a second ratio; read then counts
        // UTF-16 units, not bytes.
        const double decodeMs = medianMs(runs, [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                read = QString::fromUtf8(file.readAll()).size();
        });
        if (delivered == 0 || read == 0)
            return 1;
        std::printf("%-8s %12lld %12.2f %14.2f %10.2f %18.2f %10.2f\n", size > (qsizetype(1) << 20) ? "10 MB" : "1 MB",
                    static_cast<long long>(bytes.size()), fetchMs, readMs, fetchMs / readMs, decodeMs,
                    fetchMs / decodeMs);
    }

    const QString folder = dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    for (int i = 0; i < 10000; ++i) {
        QFile file(folder + QStringLiteral("/note %1.md").arg(i));
        // "# Note\n" is 7 bytes, so a short write stops the run too.
        if (!file.open(QIODevice::WriteOnly) || file.write("# Note\n") != 7)
            return 1;
    }
    qsizetype pageBytes = 0;
    const double pageMs = medianMs(7, [&] {
        QEventLoop loop;
        service.fetchContent(QStringLiteral("file://") + folder, std::nullopt, &loop, [&](const FetchResult& r) {
            pageBytes = r.content.size();
            loop.quit();
        });
        loop.exec();
    });
    qsizetype listed = 0;
    const double listMs = medianMs(7, [&] {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                                                 QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        // Asking for the size and time of every entry makes the baseline pay for reading the
        // metadata, which QFileInfo may otherwise put off.
        qint64 sizes = 0;
        for (const QFileInfo& entry : entries)
            sizes += entry.size() + entry.lastModified().toSecsSinceEpoch() % 2;
        // The sum is not negative here, so this adds 0 and listed stays 10000, while the sum still
        // counts as used.
        listed = entries.size() + (sizes < 0);
    });
    if (pageBytes == 0 || listed != 10000)
        return 1;
    std::printf("\n%-22s %12s %14s %10s\n", "folder of 10,000", "page ms", "QDir list ms", "ratio");
    std::printf("%-22s %12.2f %14.2f %10.2f   (page of %lld bytes)\n", "", pageMs, listMs, pageMs / listMs,
                static_cast<long long>(pageBytes));
    return 0;
}
