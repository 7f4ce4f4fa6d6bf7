// Loading a large local Markdown file through MarkdownService::fetchContent,
// against reading the same file with QFile in the same run.
#include "bench_support.h"
#include "markdown_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QNetworkAccessManager network;
    MarkdownService service(&network);

    std::printf("%-8s %12s %12s %14s %10s %18s %10s\n", "size", "bytes", "fetch ms", "QFile read ms", "ratio",
                "QFile+UTF-8 ms", "ratio");
    for (const qsizetype size : {qsizetype(1) << 20, qsizetype(10) << 20}) {
        const QString path = dir.filePath(QStringLiteral("corpus-%1.md").arg(size));
        const QByteArray bytes = corpusBytes(size);
        {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return 1;
        }
        const int runs = size > (qsizetype(1) << 20) ? 7 : 21;

        qsizetype delivered = 0;
        const double fetchMs = medianMs(runs, [&] {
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
    return 0;
}
