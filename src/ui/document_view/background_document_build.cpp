#include "background_document_build.h"

#include "work_pool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

BackgroundDocumentBuild::BackgroundDocumentBuild(QObject* parent) : QObject(parent) {}

BackgroundDocumentBuild::~BackgroundDocumentBuild() { cancel(); }

void BackgroundDocumentBuild::cancel() {
    if (m_cancelled)
        m_cancelled->store(true);
    m_cancelled.reset();
}

void BackgroundDocumentBuild::start(const QByteArray& utf8, const QString& baseUrl, const QString& homeSiteHostPrefix,
                                    const DocumentStyle& style) {
    cancel();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelled = cancelled;
    // The worker never touches this object: its result is queued to the
    // application object (on this, the user-interface thread), which hands
    // it on only if this object is still there and still wants it.
    QPointer<BackgroundDocumentBuild> self(this);
    workPool().start([=] {
        if (cancelled->load())
            return;
        LinkStyling styling;
        styling.homeSiteHostPrefix = homeSiteHostPrefix;
        auto headings =
            std::make_shared<const AnchorIndex>(AnchorIndex::extractHeadingPositions(QString::fromUtf8(utf8)));
        if (cancelled->load())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cancelled, headings] {
                if (self && !cancelled->load())
                    emit self->headingsFound(*headings);
            },
            Qt::QueuedConnection);
        styling.isValidAnchor = [&headings](const QString& link) { return headings->contains(link.mid(1)); };
        auto result =
            std::make_shared<MarkdownDocument>(buildMarkdownDocument(utf8, baseUrl, styling, style, cancelled.get()));
        if (cancelled->load())
            return; // freed here, on the worker, at once
        // Its layout is made here, where making one walks every block; with
        // a null page size it lays nothing out and starts no timer.
        result->document->setPageSize(QSizeF(0, 0));
        result->document->documentLayout();
        // Released by this thread so that the receiving thread can take it.
        result->document->moveToThread(nullptr);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cancelled, result] {
                result->document->moveToThread(QThread::currentThread());
                if (self && !cancelled->load()) {
                    self->m_cancelled.reset();
                    emit self->built(result);
                }
            },
            Qt::QueuedConnection);
    });
}
