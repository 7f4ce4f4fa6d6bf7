/*
 * Prints or exports a document on a thread-pool worker and reports back through the event loop of
 * the context's thread. Both entry points pass their own work to runOnWorker, which takes the
 * document, runs the work, frees the document and queues the callback. An empty text stands for
 * success.
 */
#include "document_printing.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QSaveFile>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>

namespace {

void runOnWorker(std::unique_ptr<QTextDocument> document, QObject* context,
                 std::function<void(const QString& error)> done, std::function<QString(QTextDocument& document)> work) {
    QPointer<QObject> receiver(context);
    // Ownership travels as a raw pointer, which keeps the lambda copyable; the worker wraps it
    // again first thing.
    QThreadPool::globalInstance()->start([gone = document.release(), receiver, done, work] {
        std::unique_ptr<QTextDocument> document(gone);
        // A worker can pull the document over only because it belongs to no thread; an object
        // owned by another thread cannot be moved from here.
        document->moveToThread(QThread::currentThread());
        const QString error = work(*document);
        // Freed on the thread that now owns it, before the result is reported.
        document.reset();
        if (receiver)
            QMetaObject::invokeMethod(
                receiver, [done, error] { done(error); }, Qt::QueuedConnection);
    });
}

} // namespace

void DocumentPrinting::print(std::unique_ptr<QTextDocument> document, std::shared_ptr<QPrinter> printer,
                             QObject* context, std::function<void(const QString& error)> done) {
    runOnWorker(std::move(document), context, std::move(done), [printer](QTextDocument& document) {
        // Set before printing, since the pages are laid out for the printer's resolution.
        printer->setResolution(resolution);
        document.print(printer.get());
        return printer->printerState() == QPrinter::Error ? QObject::tr("The printer reported an error.") : QString();
    });
}

void DocumentPrinting::exportPdf(std::unique_ptr<QTextDocument> document, const QString& path, const QString& title,
                                 QObject* context, std::function<void(const QString& error)> done) {
    runOnWorker(std::move(document), context, std::move(done), [path, title](QTextDocument& document) {
        // Written whole or not at all: a failed export leaves an older file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        {
            // The writer's scope closes before commit(), so it is finished with the file when that
            // is put in place.
            QPdfWriter writer(&file);
            writer.setResolution(resolution);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setTitle(title);
            writer.setCreator(QStringLiteral("Quorlin"));
            document.print(&writer);
        }
        // Also fails if an earlier write went wrong, so errors while the pages were written are
        // reported here.
        if (!file.commit())
            return file.errorString();
        return QString();
    });
}
