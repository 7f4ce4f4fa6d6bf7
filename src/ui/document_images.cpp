/*
 * Keeps the pictures in a text document in step with what the loader has fetched. Images are known
 * by their index, which also names their resource in the document, so prepare and setDocument must
 * get the same list in the same order. The placeholder is coloured by setStyle, so that comes
 * before prepare; showAll follows setDocument. From then on showImage replaces placeholders as
 * addresses finish, and while the layout pump is incomplete it puts indexes aside in m_stale for
 * applyStale.
 */
#include "document_images.h"

#include "document_position.h"
#include "image_loader.h"
#include "layout_pump.h"
#include "missing_image_picture.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// Shrinks but never enlarges, keeping the proportions: 800 by 600 in a room of 400 becomes 400 by
// 300. A room of 16 or less, negative values included, leaves the size alone.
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
    // Deleted here because QObject would delete its children only after the members of this class
    // are gone.
    delete m_loader;
}

void DocumentImages::setStyle(const DocumentStyle& style, qreal zoom) {
    m_style = style;
    m_zoom = zoom;
    m_loader->setDevicePixelRatio(style.devicePixelRatio);
    m_placeholder.fill(style.placeholder);
}

// Works on a document that is not yet the current one, so it touches neither m_document nor
// m_images.
void DocumentImages::prepare(QTextDocument& built, const std::vector<ImageSpan>& images) {
    QSet<QString> addresses;
    for (int i = 0; i < int(images.size()); ++i) {
        addresses.insert(images[size_t(i)].address);
        built.addResource(QTextDocument::ImageResource, QUrl(imageResourceName(i)), m_placeholder);
    }
    // Images of an earlier version of the document are kept; the rest go.
    m_loader->keepOnly(addresses);
}

void DocumentImages::setDocument(QTextDocument* document, std::vector<ImageSpan> images) {
    m_document = document;
    m_images = std::move(images);
    m_imagesByAddress.clear();
    // Several images may share an address: if images 0 and 3 do, its entry is {0, 3} and one load
    // serves both.
    for (int i = 0; i < int(m_images.size()); ++i)
        m_imagesByAddress[m_images[size_t(i)].address].append(i);
    // Indexes put aside earlier refer to the former list and could lie outside the new one.
    m_stale.clear();
}

void DocumentImages::showAll() {
    for (auto it = m_imagesByAddress.cbegin(); it != m_imagesByAddress.cend(); ++it) {
        // A known address may still be loading; showImage then returns early and imageReady brings
        // the picture later.
        if (m_loader->isKnown(it.key())) {
            for (const int index : it.value())
                showImage(index);
        } else {
            m_loader->load(it.key());
        }
    }
}

void DocumentImages::imageReady(const QString& address) {
    // An address the current document does not use gives an empty list, so a late signal for it
    // has no effect.
    for (const int index : m_imagesByAddress.value(address))
        showImage(index);
}

// Marks every image but changes nothing yet; the sizes are worked out again when applyStale runs.
void DocumentImages::refit() {
    for (int i = 0; i < int(m_images.size()); ++i)
        m_stale.insert(i);
}

void DocumentImages::applyStale() {
    // The set is emptied before the loop because showImage may insert into m_stale again while the
    // pump is incomplete.
    const QSet<int> pictures = std::exchange(m_stale, {});
    for (const int index : pictures)
        showImage(index);
}

qreal DocumentImages::availableWidth(int position) const {
    // A line holding a wide image is as wide as the image, so the room is
    // measured from where the block starts to the right edge of the view.
    const QTextBlock block = m_document->findBlock(position);
    const QRectF blockRect = m_document->documentLayout()->blockBoundingRect(block);
    // With a viewport of 800, a block starting at 40 and a margin of 20, the room is 740. A
    // narrower text line reduces it further below.
    qreal room = m_view->viewport()->width() - blockRect.left() - m_document->documentMargin();
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        // Line lookup counts from the start of the block, not of the document. Where no line holds
        // the position, the block's first line stands in.
        const QTextLine line = layout->lineForTextPosition(position - block.position());
        room = std::min(room, (line.isValid() ? line : layout->lineAt(0)).width());
    }
    return room;
}

void DocumentImages::showImage(int index) {
    const ImageSpan& image = m_images[size_t(index)];
    const ImageLoader::State state = m_loader->state(image.address);
    if (state == ImageLoader::State::loading || state == ImageLoader::State::unknown)
        return;
    // Measuring the room needs finished layout, so the index waits and the pump is scheduled.
    if (!m_pump->isComplete()) {
        m_stale.insert(index);
        m_pump->schedule();
        return;
    }
    QImage shown;
    QSizeF size;
    if (state == ImageLoader::State::loaded) {
        shown = m_loader->image(image.address);
        size = imageShownSize(image, shown, m_zoom);
    } else {
        shown = missingImagePicture(image, m_style);
        // Converts device pixels to document units: a picture 200 pixels wide at a ratio of 2
        // takes up 100.
        size = QSizeF(shown.size()) / shown.devicePixelRatio();
    }
    size = fitted(size, availableWidth(image.position));

    // Replaces the placeholder or earlier picture under the same name, before the document is told
    // to lay out or draw it again.
    m_document->addResource(QTextDocument::ImageResource, QUrl(imageResourceName(index)), shown);
    QTextCursor cursor(m_document);
    cursor.setPosition(image.position);
    // The selection covers the image's single character, and charFormat() describes the character
    // before the cursor, so the cursor has to end at position + 1.
    cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
    const QTextImageFormat current = cursor.charFormat().toImageFormat();
    // Sizes within half a pixel count as equal. The format is then not edited, and marking the
    // character dirty is enough to have the new picture drawn.
    if (std::abs(current.width() - size.width()) > 0.5 || std::abs(current.height() - size.height()) > 0.5)
        resizeImage(*m_document, image.position, size);
    else
        m_document->markContentsDirty(image.position, 1);
}

std::optional<ImageSpan> DocumentImages::imageAt(const QPoint& viewportPosition, QImage* shown) const {
    if (m_images.empty() || !m_document)
        return std::nullopt;
    const int position = documentPositionAt(*m_view, viewportPosition);
    // The hit is on the image's character or just after it.
    for (const int candidate : {position, position - 1}) {
        // The binary search relies on m_images being in ascending order of position. For an image
        // at 10, a hit at 11 fails on 11 and succeeds on 10. A miss gives -1, and negative
        // candidates are refused.
        const auto found = std::lower_bound(m_images.begin(), m_images.end(), candidate,
                                            [](const ImageSpan& image, int p) { return image.position < p; });
        if (found == m_images.end() || found->position != candidate || candidate < 0)
            continue;
        // Callers that need just the span pass null. While the placeholder is in place they get
        // the span with a null picture.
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
    // Accepts a hit on the image's own position only, without imageAt's second try one position
    // back.
    const auto found = std::lower_bound(m_images.begin(), m_images.end(), position,
                                        [](const ImageSpan& image, int p) { return image.position < p; });
    return found != m_images.end() && found->position == position ? found->title : QString();
}

std::vector<PrintSource::Picture> DocumentImages::pictures() const {
    std::vector<PrintSource::Picture> pictures;
    for (int i = 0; i < int(m_images.size()); ++i) {
        QTextCursor shown(m_document);
        // One past the image, since charFormat() describes the character before the cursor. The
        // size handed on is thus the one in the document, not the picture's pixel size.
        shown.setPosition(m_images[size_t(i)].position + 1);
        const QTextImageFormat format = shown.charFormat().toImageFormat();
        const QImage image =
            m_document->resource(QTextDocument::ImageResource, QUrl(imageResourceName(i))).value<QImage>();
        pictures.push_back({i, image, QSizeF(format.width(), format.height())});
    }
    return pictures;
}
