#include "document_images.h"

#include "document_position.h"
#include "image_loader.h"
#include "layout_pump.h"
#include "missing_images.h"
#include "work_slice.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// Work on many pictures runs between events in slices this long.
constexpr int sliceMs = 10;

QSizeF fitted(QSizeF size, qreal availableWidth) {
    if (availableWidth > 16 && size.width() > availableWidth)
        size = QSizeF(availableWidth, size.height() * availableWidth / size.width());
    return size;
}

} // namespace

DocumentImages::DocumentImages(QNetworkAccessManager* network, QTextEdit* view, LayoutPump* pump, QObject* parent)
    : QObject(parent), m_view(view), m_pump(pump), m_loader(new ImageLoader(network, this)),
      m_placeholder(1, 1, QImage::Format_ARGB32) {
    connect(m_loader, &ImageLoader::imageReady, this, &DocumentImages::imageReady);
}

DocumentImages::~DocumentImages() {
    // The loader's last signals would reach an object half taken down.
    m_loader->disconnect(this);
    delete m_loader;
}

void DocumentImages::setStyle(const DocumentStyle& style, qreal zoom) {
    m_style = style;
    m_zoom = zoom;
    m_loader->setDevicePixelRatio(style.devicePixelRatio);
    m_placeholder.fill(style.placeholder);
}

void DocumentImages::prepare(QTextDocument& built, const std::vector<ImageSpan>& images) {
    QSet<QString> addresses;
    for (const ImageSpan& image : images)
        addresses.insert(image.address);
    // Until its picture is added, an image draws the placeholder. The document
    // asks for it as it draws, so thousands of images cost nothing up front.
    built.setResourceProvider([placeholder = m_placeholder](const QUrl& name) {
        return isImageResourceName(name) ? QVariant(placeholder) : QVariant();
    });
    // Images of an earlier version of the document are kept; the rest go.
    m_loader->keepOnly(addresses);
}

void DocumentImages::setDocument(QTextDocument* document, std::vector<ImageSpan> images) {
    m_document = document;
    if (document)
        MissingImages::drawIn(document, m_style);
    m_images = std::move(images);
    m_imagesByAddress = indexByAddress(m_images);
    m_arrived.clear();
    m_toLoad.clear();
    m_stale.clear();
}

// Pictures known already show at once, as many as fit in a slice of time
// (a reload keeps its pictures where they were); the rest follow between
// events, and the others are asked for in document order.
void DocumentImages::showAll() {
    const WorkSlice slice(sliceMs);
    QSet<QString> asked;
    QTextCursor edit(m_document);
    edit.beginEditBlock();
    for (int index = 0; index < int(m_images.size()); ++index) {
        const QString& address = m_images[size_t(index)].address;
        if (!m_loader->isKnown(address)) {
            if (!asked.contains(address)) {
                asked.insert(address);
                m_toLoad.push_back(address);
            }
        } else if (slice.hasTime()) {
            showImage(index);
        } else {
            m_arrived.insert(index);
        }
    }
    edit.endEditBlock();
    if (!m_toLoad.empty() && !m_loadScheduled) {
        m_loadScheduled = true;
        QTimer::singleShot(0, this, &DocumentImages::loadWaiting);
    }
    scheduleShowing();
}

void DocumentImages::loadWaiting() {
    m_loadScheduled = false;
    const WorkSlice slice(sliceMs);
    while (!m_toLoad.empty() && slice.hasTime()) {
        m_loader->load(m_toLoad.front());
        m_toLoad.pop_front();
    }
    if (!m_toLoad.empty() && !m_loadScheduled) {
        m_loadScheduled = true;
        QTimer::singleShot(0, this, &DocumentImages::loadWaiting);
    }
}

void DocumentImages::scheduleShowing() {
    if (!m_showScheduled && !m_arrived.empty()) {
        m_showScheduled = true;
        QTimer::singleShot(0, this, &DocumentImages::showArrived);
    }
}

void DocumentImages::imageReady(const QString& address) {
    const QList<int> pictures = m_imagesByAddress.value(address);
    m_arrived.insert(pictures.begin(), pictures.end());
    scheduleShowing();
}

// Pictures that arrive together are shown in one edit, so that the text
// around them is laid out again once: a run near each other at a time, for
// a slice of time between events.
void DocumentImages::showArrived() {
    m_showScheduled = false;
    if (!m_document) {
        m_arrived.clear();
        return;
    }
    constexpr int runCharacters = 32 * 1024;
    const WorkSlice slice(sliceMs);
    QTextCursor edit(m_document);
    edit.beginEditBlock();
    const int from = m_images[size_t(*m_arrived.begin())].position;
    while (!m_arrived.empty() && slice.hasTime()) {
        const int index = *m_arrived.begin();
        if (m_images[size_t(index)].position - from > runCharacters)
            break;
        m_arrived.erase(m_arrived.begin());
        showImage(index);
    }
    edit.endEditBlock();
    scheduleShowing();
}

void DocumentImages::refit() {
    for (int i = 0; i < int(m_images.size()); ++i)
        m_stale.insert(i);
}

void DocumentImages::applyStale() {
    const QSet<int> pictures = std::exchange(m_stale, {});
    m_arrived.insert(pictures.begin(), pictures.end());
    scheduleShowing();
}

qreal DocumentImages::availableWidth(int position) const {
    // A line holding a wide image is as wide as the image, so the room is
    // measured from where the block starts to the right edge of the view.
    const QTextBlock block = m_document->findBlock(position);
    const QRectF blockRect = m_document->documentLayout()->blockBoundingRect(block);
    qreal room = m_view->viewport()->width() - blockRect.left() - m_document->documentMargin();
    // The block's lines are as wide as each other: finding the image's own
    // line would take the block apart again after each picture shown in it.
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
        room = std::min(room, layout->lineAt(0).width());
    return room;
}

void DocumentImages::showImage(int index) {
    const ImageSpan& image = m_images[size_t(index)];
    const ImageLoader::State state = m_loader->state(image.address);
    if (state == ImageLoader::State::loading || state == ImageLoader::State::unknown)
        return;
    if (!m_pump->isComplete()) {
        m_stale.insert(index);
        m_pump->schedule();
        return;
    }
    if (state != ImageLoader::State::loaded) {
        MissingImages::show(*m_document, image,
                            fitted(MissingImages::size(image, m_style), availableWidth(image.position)));
        return;
    }
    const QImage shown = m_loader->image(image.address);
    const QSizeF size = fitted(imageShownSize(image, shown, m_zoom), availableWidth(image.position));
    MissingImages::forget(*m_document, image);
    m_document->addResource(QTextDocument::ImageResource, QUrl(imageResourceName(index)), shown);
    QTextCursor cursor(m_document);
    cursor.setPosition(image.position);
    cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
    const QTextImageFormat current = cursor.charFormat().toImageFormat();
    if (std::abs(current.width() - size.width()) > 0.5 || std::abs(current.height() - size.height()) > 0.5)
        resizeImage(*m_document, image.position, size);
    else
        m_view->viewport()->update(); // the same room: only the picture changes
}

std::optional<ImageSpan> DocumentImages::imageAt(const QPoint& viewportPosition, QImage* shown) const {
    if (m_images.empty() || !m_document)
        return std::nullopt;
    const int position = documentPositionAt(*m_view, viewportPosition);
    // The hit is on the image's character or just after it.
    for (const int candidate : {position, position - 1}) {
        const auto found = std::lower_bound(m_images.begin(), m_images.end(), candidate,
                                            [](const ImageSpan& image, int p) { return image.position < p; });
        if (found == m_images.end() || found->position != candidate || candidate < 0)
            continue;
        if (shown) {
            const QVariant picture = m_document->resource(QTextDocument::ImageResource,
                                                          QUrl(imageResourceName(int(found - m_images.begin()))));
            const QImage image = picture.value<QImage>();
            *shown = image.size() == QSize(1, 1) ? QImage() : image; // the placeholder is one pixel
        }
        return *found;
    }
    return std::nullopt;
}

QString DocumentImages::titleAt(const QPoint& viewportPosition) const {
    if (!m_document)
        return {};
    const int position = documentPositionAt(*m_view, viewportPosition);
    const auto found = std::lower_bound(m_images.begin(), m_images.end(), position,
                                        [](const ImageSpan& image, int p) { return image.position < p; });
    return found != m_images.end() && found->position == position ? found->title : QString();
}

std::vector<PrintSource::Picture> DocumentImages::pictures() const {
    std::vector<PrintSource::Picture> pictures;
    for (int i = 0; i < int(m_images.size()); ++i) {
        QTextCursor shown(m_document);
        shown.setPosition(m_images[size_t(i)].position + 1);
        const QTextImageFormat format = shown.charFormat().toImageFormat();
        const QImage image =
            m_document->resource(QTextDocument::ImageResource, QUrl(imageResourceName(i))).value<QImage>();
        pictures.push_back({i, image, QSizeF(format.width(), format.height()), MissingImages::isStandIn(format)});
    }
    return pictures;
}
