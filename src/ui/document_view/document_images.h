#pragma once

#include "markdown_document_builder.h"
#include "print_source.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <deque>
#include <optional>
#include <set>
#include <vector>

class ImageLoader;
class LayoutPump;
class QNetworkAccessManager;
class QTextDocument;
class QTextEdit;

// The pictures of the document a view shows, in place: a placeholder until
// each has loaded (or a stand-in when it cannot be), at its
// requested size, scaled with the zoom and fitted to the room beside it.
// Placing waits until the whole document is laid out (the view's layout
// pump), and follows the view's width.
class DocumentImages : public QObject {
    Q_OBJECT
public:
    // The network manager loads web images; it must outlive this object.
    DocumentImages(QNetworkAccessManager* network, QTextEdit* view, LayoutPump* pump, QObject* parent = nullptr);
    ~DocumentImages() override;

    // The style (placeholder colour, missing-image picture) and zoom of the
    // documents built from now on.
    void setStyle(const DocumentStyle& style, qreal zoom);

    // A document about to be shown: its pictures draw the placeholder until
    // showAll. Pictures also in the document shown before are not loaded again.
    void prepare(QTextDocument& built, const std::vector<ImageSpan>& images);
    // The prepared document is the one shown now.
    void setDocument(QTextDocument* document, std::vector<ImageSpan> images);
    // Places the pictures already loaded and loads the others.
    void showAll();

    const std::vector<ImageSpan>& images() const { return m_images; }
    // The image under a point of the viewport; `shown` receives the picture
    // drawn for it (null until it has loaded).
    std::optional<ImageSpan> imageAt(const QPoint& viewportPosition, QImage* shown = nullptr) const;
    // The title of the image whose character is right under a point of the
    // viewport, for its tooltip; empty for none.
    QString titleAt(const QPoint& viewportPosition) const;
    // The pictures as drawn, for printing.
    std::vector<PrintSource::Picture> pictures() const;

    // The view's width changed: every picture is fitted again once the layout is complete.
    void refit();
    // The placing left for when the layout was complete.
    void applyStale();

private:
    void imageReady(const QString& address);
    void showArrived();
    void scheduleShowing();
    void loadWaiting();
    void showImage(int index);
    qreal availableWidth(int position) const;

    QTextEdit* m_view;
    LayoutPump* m_pump;
    ImageLoader* m_loader;
    QTextDocument* m_document = nullptr;
    std::vector<ImageSpan> m_images;
    QHash<QString, QList<int>> m_imagesByAddress;
    QSet<int> m_stale;
    // Pictures arrived and not yet shown, in document order.
    std::set<int> m_arrived;
    bool m_showScheduled = false;
    // Addresses still to ask the loader for, in document order.
    std::deque<QString> m_toLoad;
    bool m_loadScheduled = false;
    DocumentStyle m_style;
    qreal m_zoom = 1.0;
    QImage m_placeholder;
};
