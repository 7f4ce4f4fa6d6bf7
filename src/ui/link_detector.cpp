/*
 * Shows a Markdown text as a read-only rich document whose links, images, code blocks and
 * collapsible sections answer the pointer. A text goes through Private::show(), which builds it at
 * once or installs a first screen while a worker builds the whole; finishBuild() takes the
 * worker's result. Both end in install(), which swaps the document together with its spans, since
 * spans hold character positions in that one document. New link colours and image sizes for the
 * shown document wait in staleLinks and staleImages until the layout pump has completed.
 */
#include "link_detector.h"

#include "background_document_build.h"
#include "code_block_colorizer.h"
#include "code_copy_button.h"
#include "code_highlight_service.h"
#include "image_loader.h"
#include "layout_pump.h"
#include "link_styling.h"
#include "long_run_breaker.h"
#include "markdown_document_builder.h"
#include "missing_image_picture.h"
#include "quorlin_theme.h"
#include "quote_bars.h"
#include "reading_keys.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// Every size in a document follows from the body text's size, so scaling
// that scales the text, code, math and tables alike.
DocumentStyle zoomedStyle(DocumentStyle style, qreal zoom) {
    // A font has either a pixel size or a point size, and pixelSize() is -1 for the latter. Pixel
    // sizes are rounded and kept at 1 or more: 15 at a zoom of 1.25 gives 18.75, set as 19. The
    // factor multiplies the size passed in, so callers give a style fresh from the palette, not
    // one already zoomed.
    if (style.bodyFont.pixelSize() > 0)
        style.bodyFont.setPixelSize(std::max(1, int(std::lround(style.bodyFont.pixelSize() * zoom))));
    else
        style.bodyFont.setPointSizeF(style.bodyFont.pointSizeF() * zoom);
    return style;
}

// Documents up to this many characters are built at once; a longer one shows
// its start first (cut at a blank line between firstScreenCharacters and
// firstScreenSearchLimit) and is built whole on a worker meanwhile.
constexpr qsizetype immediateCharacters = 48 * 1024;
constexpr qsizetype firstScreenCharacters = 12 * 1024;
constexpr qsizetype firstScreenSearchLimit = 40 * 1024;

// Where the first screen's text ends: after a blank line outside fenced code,
// so that the blocks above it come out as they do in the whole document.
// Zero when there is no such place near the start.
qsizetype firstScreenEnd(const QString& text) {
    bool inFence = false;
    QChar fence;
    qsizetype lineStart = 0;
    // Without a blank line outside a fence that starts at 12288 or later and ends before 40960,
    // the result is 0 and the first screen is an empty document.
    const qsizetype limit = std::min(text.size(), firstScreenSearchLimit);
    while (lineStart < limit) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        // A last line without a newline, or one that runs past the limit, leaves no place to cut
        // after.
        if (lineEnd < 0 || lineEnd >= limit)
            return 0;
        // Trimmed, so that a line of spaces counts as blank and an indented fence as a fence.
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart).trimmed();
        if (line.startsWith(u"```") || line.startsWith(u"~~~")) {
            // Inside a fence, only a marker of the same character closes it: a ~~~ line within a
            // ``` block is content and leaves inFence set.
            if (!inFence) {
                inFence = true;
                fence = line.front();
            } else if (line.front() == fence) {
                inFence = false;
            }
        } else if (line.isEmpty() && !inFence && lineStart >= firstScreenCharacters) {
            // The blank line belongs to the first screen: an empty line at 12300 has its newline
            // there, and the cut is at 12301.
            return lineEnd + 1;
        }
        lineStart = lineEnd + 1;
    }
    return 0;
}

// Taking a long document apart takes a while; a worker does it. The view
// must no longer show the document.
void discard(std::unique_ptr<QTextDocument> document) {
    // A short document is deleted right here, by the unique_ptr going out of scope.
    if (!document || document->characterCount() <= immediateCharacters)
        return;
    // Detached from this thread first, because a QObject must not be deleted by another thread
    // while it belongs to this one. release() then leaves the worker's job as the sole owner.
    document->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([gone = document.release()] { delete gone; });
}

QSizeF fitted(QSizeF size, qreal availableWidth) {
    // Shrinks and never enlarges, keeping the proportions: 800 by 600 in a room of 400 becomes 400
    // by 300. With a room of 16 or less the size is left as it is.
    if (availableWidth > 16 && size.width() > availableWidth)
        size = QSizeF(availableWidth, size.height() * availableWidth / size.width());
    return size;
}

} // namespace

// The state behind the view, with q pointing back at it for its viewport, scroll bars and signals.
// The hovered and pressed spans, the two address tables and the two stale sets hold indexes into
// links or images, so they are reset whenever those vectors are replaced.
struct LinkDetector::Private {
    LinkDetector* q;
    AnchorPredicate isValidAnchor;

    QString markdownText;
    QString baseUrl;
    // False until a text is set, and again in restyle(), so that show() does not take the same
    // text for no change.
    bool built = false;
    DocumentStyle style;
    qreal zoom = 1.0;
    // Owned here; the view and the pump only point at it.
    std::unique_ptr<QTextDocument> document;
    // Links, images, source lines, code blocks and headings are found by binary search, so each of
    // these vectors must come from the builder in document order.
    std::vector<LinkSpan> links;
    std::vector<ImageSpan> images;
    std::vector<SourceLinePosition> sourceLines;
    std::vector<NamedAnchor> anchors;
    std::vector<DetailsSpan> details;
    // One flag for each entry of details, all closed after install().
    std::vector<bool> openDetails;
    std::vector<QuoteSpan> quotes;
    std::vector<HeadingSpan> headings;
    std::vector<FormulaSpan> formulas;
    // One address may stand in several places: hovering a link recolours those that share its
    // address, and one loaded picture fills all its places.
    QHash<QString, QList<int>> linksByAddress;
    QHash<QString, QList<int>> imagesByAddress;

    // The address decides which links are coloured and what is reported; the span index beside it
    // lets setHover() return early while the pointer stays on the same link.
    std::optional<QString> hoveredLink;
    int hoveredSpan = -1;
    int pressedSpan = -1;
    QPoint pressPosition;
    QCursor textCursorShape;

    std::vector<CodeBlockSpan> codeBlocks;
    CodeBlockColorizer* colorizer = nullptr;
    CodeCopyButton* copyButton = nullptr;

    ImageLoader* imageLoader = nullptr;
    QImage placeholder;

    // A long document shows its start while the whole is built elsewhere.
    BackgroundDocumentBuild* backgroundBuild = nullptr;
    // True when the document shown holds the whole text, false while it is only a first screen or
    // a start.
    bool complete = true;
    // Only the start of a text is known (showStart).
    bool startOnly = false;
    // The text and base address of the first screen shown, while it is shown.
    std::optional<std::pair<QString, QString>> firstScreen;
    // Where the view is to go once the document is laid out that far.
    std::optional<double> wantedOffset;

    // Restyling waits until the whole document is laid out.
    LayoutPump* layoutPump = nullptr;
    // The viewport width the images were last fitted to; -1 makes the first resize count as a
    // change.
    int fittedWidth = -1;
    // Requests that came before the layout was complete. As sets, they hold an index once however
    // often it was asked for.
    QSet<int> staleLinks;
    QSet<int> staleImages;

    int spanAt(const QPoint& viewportPosition) const;
    int codeBlockAt(const QPoint& viewportPosition) const;
    void updateCopyButton(const QPoint& viewportPosition);
    int positionAt(const QPoint& viewportPosition) const;
    const ImageSpan* imageAt(const QPoint& viewportPosition) const;
    void setHover(int span);
    void applyStaleStyles();
    void restyle(const QString& address);
    void restyleLink(int index);
    void recolourAnchors(const std::function<bool(const QString& anchorLink)>& isValid);
    void setPressed(int span);

    void imageReady(const QString& address);
    void show(const QString& text, const QString& base, bool whole);
    void restyle();
    void install(MarkdownDocument built);
    void finishBuild(MarkdownDocument built);
    void goToWantedOffset();
    qreal availableWidth(int position) const;
    void showImage(int index);
};

// The index of the link under a point of the viewport, or -1. The search finds the first link that
// starts after the position, so the one before it is the only candidate. With links at [10, 15)
// and [40, 52), position 45 gives the second; position 20 leads to the first, which has ended, and
// gives -1.
int LinkDetector::Private::spanAt(const QPoint& viewportPosition) const {
    if (links.empty() || !document)
        return -1;
    const QPointF documentPosition =
        viewportPosition + QPointF(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    // An exact hit is -1 away from the text, so the blank space beside a line is not part of a
    // link.
    const int position = document->documentLayout()->hitTest(documentPosition, Qt::ExactHit);
    if (position < 0)
        return -1;
    const auto after = std::upper_bound(links.begin(), links.end(), position,
                                        [](int p, const LinkSpan& link) { return p < link.start; });
    if (after == links.begin())
        return -1;
    const auto link = std::prev(after);
    return position < link->end ? int(link - links.begin()) : -1;
}

int LinkDetector::Private::codeBlockAt(const QPoint& viewportPosition) const {
    if (codeBlocks.empty() || !document)
        return -1;
    const QPointF documentPosition =
        viewportPosition + QPointF(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    const int position = document->documentLayout()->hitTest(documentPosition, Qt::FuzzyHit);
    const auto after = std::upper_bound(codeBlocks.begin(), codeBlocks.end(), position,
                                        [](int p, const CodeBlockSpan& block) { return p < block.start; });
    if (position < 0 || after == codeBlocks.begin())
        return -1;
    const auto block = std::prev(after);
    // The position at `end` still counts as inside the block, while a link's end lies outside the
    // link.
    if (position > block->end)
        return -1;
    // A fuzzy hit also finds the nearest line from the block's padding, but
    // not from beside the block.
    QTextFrame* frame = document->frameAt(block->start);
    const QRectF area = document->documentLayout()->frameBoundingRect(frame);
    return area.contains(documentPosition) ? int(block - codeBlocks.begin()) : -1;
}

void LinkDetector::Private::updateCopyButton(const QPoint& viewportPosition) {
    const int index = codeBlockAt(viewportPosition);
    if (index < 0) {
        // The pointer may be on the button itself, which must then stay up to be clicked.
        if (!copyButton->geometry().contains(viewportPosition))
            copyButton->hide();
        return;
    }
    const CodeBlockSpan& block = codeBlocks[size_t(index)];
    const QRectF area = document->documentLayout()->frameBoundingRect(document->frameAt(block.start));
    const QPoint scroll(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    // The frame's area is in document coordinates and the button is a child of the viewport, so
    // the scroll is taken off: a block at 1200 with the bar at 1000 has its button placed from
    // 200.
    copyButton->showFor(area.toAlignedRect().translated(-scroll), block.text);
}

int LinkDetector::Private::positionAt(const QPoint& viewportPosition) const {
    if (!document)
        return -1;
    const QPointF documentPosition =
        viewportPosition + QPointF(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    return document->documentLayout()->hitTest(documentPosition, Qt::ExactHit);
}

// Takes a hit on the image's own character only, while the public imageAt() also tries the
// character before the hit. Off the text the position is -1, which matches no image.
const ImageSpan* LinkDetector::Private::imageAt(const QPoint& viewportPosition) const {
    const int position = positionAt(viewportPosition);
    const auto found = std::lower_bound(images.begin(), images.end(), position,
                                        [](const ImageSpan& image, int p) { return image.position < p; });
    return found != images.end() && found->position == position ? &*found : nullptr;
}

void LinkDetector::Private::applyStaleStyles() {
    // Each set is emptied before its loop, because restyleLink() and showImage() insert into it
    // again if the layout is not complete at that moment.
    const QSet<int> links = std::exchange(staleLinks, {});
    for (const int index : links)
        restyleLink(index);
    const QSet<int> pictures = std::exchange(staleImages, {});
    for (const int index : pictures)
        showImage(index);
}

void LinkDetector::Private::restyleLink(int index) {
    // Merging a format edits the document, and an edit before the layout has finished would stop
    // it for good. The index is kept instead, and the pump's completed signal brings it back
    // through applyStaleStyles().
    if (!layoutPump->isComplete()) {
        staleLinks.insert(index);
        layoutPump->schedule();
        return;
    }
    const LinkSpan& link = links[size_t(index)];
    QTextCursor cursor(document.get());
    cursor.setPosition(link.start);
    cursor.setPosition(link.end, QTextCursor::KeepAnchor);
    // The link's state is read now and not when the restyling was asked for, so a link that waited
    // gets the colour that is right by the time it is applied.
    cursor.mergeCharFormat(linkStateFormat(link.type, hoveredLink == link.address, link.anchorIsValid));
}

void LinkDetector::Private::restyle(const QString& address) {
    for (const int index : linksByAddress.value(address))
        restyleLink(index);
}

void LinkDetector::Private::setHover(int span) {
    if (span == hoveredSpan)
        return;
    const std::optional<QString> previous = hoveredLink;
    hoveredSpan = span;
    hoveredLink = span >= 0 ? std::optional<QString>(links[size_t(span)].address) : std::nullopt;
    // Two links may share an address. Moving from one to the other needs no new colours, though it
    // is still reported below as leaving and entering.
    if (previous != hoveredLink) {
        // hoveredLink already has its new value here, so the links of the previous address come
        // out as not hovered.
        if (previous)
            restyle(*previous);
        if (hoveredLink)
            restyle(*hoveredLink);
    }
    q->viewport()->setCursor(span >= 0 ? QCursor(Qt::PointingHandCursor) : textCursorShape);

    // The receivers may rebuild whatever shows this view; report last.
    const std::optional<QString> entered = hoveredLink;
    // A receiver of the first signal may delete the view, and this object with it. Until `alive`
    // has been checked, only local variables may be used after that signal.
    QPointer<LinkDetector> alive(q);
    if (previous)
        emit q->linkHovered(std::nullopt);
    if (alive && entered)
        emit q->linkHovered(entered);
}

// A press on a link tints it until the button comes up, the way a button
// shows that it is held.
void LinkDetector::Private::setPressed(int span) {
    pressedSpan = span;
    // The tint is an extra selection, drawn without editing the document, so unlike the hover
    // colour it need not wait for the layout. A span of -1 leaves the list empty, which removes
    // the tint.
    QList<QTextEdit::ExtraSelection> selections;
    if (span >= 0) {
        const LinkSpan& link = links[size_t(span)];
        QTextEdit::ExtraSelection tint;
        tint.cursor = QTextCursor(document.get());
        tint.cursor.setPosition(link.start);
        tint.cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        QColor color = QColor::fromRgba(getLinkColor(link.type, true, link.anchorIsValid));
        color.setAlphaF(0.14f);
        tint.format.setBackground(color);
        selections.append(tint);
    }
    q->setExtraSelections(selections);
}

void LinkDetector::Private::imageReady(const QString& address) {
    for (const int index : imagesByAddress.value(address))
        showImage(index);
}

qreal LinkDetector::Private::availableWidth(int position) const {
    // A line holding a wide image is as wide as the image, so the room is
    // measured from where the block starts to the right edge of the view.
    const QTextBlock block = document->findBlock(position);
    const QRectF blockRect = document->documentLayout()->blockBoundingRect(block);
    // For a viewport of 800, a block starting at 40 and a margin of 16, the room is 744.
    qreal room = q->viewport()->width() - blockRect.left() - document->documentMargin();
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineForTextPosition(position - block.position());
        // In a narrower place, such as a table cell, the line's own width is the limit. The first
        // line stands in when the position has none.
        room = std::min(room, (line.isValid() ? line : layout->lineAt(0)).width());
    }
    return room;
}

void LinkDetector::Private::showImage(int index) {
    const ImageSpan& image = images[size_t(index)];
    const ImageLoader::State state = imageLoader->state(image.address);
    // Nothing to show yet: the loader's imageReady signal leads back here.
    if (state == ImageLoader::State::loading || state == ImageLoader::State::unknown)
        return;
    // Both the edit and the measuring in availableWidth() need the finished layout, so the image
    // is kept for applyStaleStyles().
    if (!layoutPump->isComplete()) {
        staleImages.insert(index);
        layoutPump->schedule();
        return;
    }
    QImage shown;
    QSizeF size;
    if (state == ImageLoader::State::loaded) {
        shown = imageLoader->image(image.address);
        // The size given in the text comes first, then the picture's own size, where 1200 pixels
        // at a device pixel ratio of 2 count as 600.
        size = image.requestedSize && !image.requestedSize->isEmpty() ? QSizeF(*image.requestedSize)
                                                                      : QSizeF(shown.size()) / shown.devicePixelRatio();
        // A requested width replaces the width and takes the height along: 600 by 300 with a
        // requested width of 200 becomes 200 by 100.
        if (image.requestedWidth && size.width() > 0)
            size = QSizeF(*image.requestedWidth, size.height() * *image.requestedWidth / size.width());
    } else {
        shown = missingImagePicture(image, style);
        size = QSizeF(shown.size()) / shown.devicePixelRatio();
    }
    // The picture for a missing image is made from `style`, which carries the zoom already, so it
    // is not scaled a second time.
    if (state == ImageLoader::State::loaded)
        size *= zoom;
    // Fitted after the zoom, so that an enlarged picture still keeps to its column.
    size = fitted(size, availableWidth(image.position));

    // The same name as the placeholder had, so the image format in the document finds the new
    // picture without a change of name.
    document->addResource(QTextDocument::ImageResource, QUrl(imageResourceName(index)), shown);
    QTextCursor cursor(document.get());
    cursor.setPosition(image.position);
    // An image is a single character of the document; selecting just that one reaches its format
    // and no neighbour's.
    cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
    const QTextImageFormat current = cursor.charFormat().toImageFormat();
    // A new size is merged into the format, which lays the text out again. Within half a pixel the
    // size stays as it is, and the document is only told that the picture behind this character
    // has changed.
    if (std::abs(current.width() - size.width()) > 0.5 || std::abs(current.height() - size.height()) > 0.5) {
        QTextImageFormat format;
        format.setWidth(size.width());
        format.setHeight(size.height());
        cursor.mergeCharFormat(format);
    } else {
        document->markContentsDirty(image.position, 1);
    }
}

LinkDetector::LinkDetector(QNetworkAccessManager* network, QWidget* parent)
    : QTextEdit(parent), d(std::make_unique<Private>()) {
    d->q = this;
    // The ratio is at least 2, also on a screen with a ratio of 1; the styles made later for a new
    // theme or zoom take it over from here.
    d->style = DocumentStyle::fromPalette(palette(), std::max<qreal>(2.0, devicePixelRatioF()));
    d->imageLoader = new ImageLoader(network, this);
    d->imageLoader->setDevicePixelRatio(d->style.devicePixelRatio);
    connect(d->imageLoader, &ImageLoader::imageReady, this, [this](const QString& address) { d->imageReady(address); });
    d->layoutPump = new LayoutPump(this);
    // The waiting styles go first: new image sizes change the document's height, and the jump is
    // checked against the scroll bar's range.
    connect(d->layoutPump, &LayoutPump::completed, this, [this] {
        d->applyStaleStyles();
        d->goToWantedOffset();
    });
    connect(d->layoutPump, &LayoutPump::advanced, this, [this] { d->goToWantedOffset(); });
    d->backgroundBuild = new BackgroundDocumentBuild(this);
    // Links to headings below the start shown so far lead somewhere as soon
    // as the worker has found those headings.
    connect(d->backgroundBuild, &BackgroundDocumentBuild::headingsFound, this, [this](const AnchorIndex& headings) {
        emit headingsFound(headings);
        // The view's own predicate decides if one is set, otherwise the headings the worker found.
        // Addresses of anchors begin with #, which mid(1) takes off.
        d->recolourAnchors([this, &headings](const QString& link) {
            return d->isValidAnchor ? d->isValidAnchor(link) : headings.contains(link.mid(1));
        });
    });
    // The result is moved out of the shared pointer, so a second receiver of this signal would
    // find it empty.
    connect(d->backgroundBuild, &BackgroundDocumentBuild::built, this,
            [this](const std::shared_ptr<MarkdownDocument>& built) { d->finishBuild(std::move(*built)); });
    // A reader scrolling by hand overrides a jump still waiting for the layout.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { d->wantedOffset.reset(); });
    d->placeholder = QImage(1, 1, QImage::Format_ARGB32);
    d->placeholder.fill(d->style.placeholder);

    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLayoutDirection(Qt::LeftToRight);
    setFont(d->style.bodyFont);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    d->textCursorShape = viewport()->cursor();
    d->colorizer = new CodeBlockColorizer(CodeHighlightService::shared(), this);
    d->copyButton = new CodeCopyButton(viewport());

    // Scrolling under a resting pointer moves other text beneath it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The colorizer is told what text is at the top on each scroll; the hover and the copy
        // button matter only with the pointer over the view.
        if (d->document)
            d->colorizer->setReadingPosition(LayoutPump::positionAtHeight(*d->document, verticalScrollBar()->value()));
        if (viewport()->underMouse()) {
            const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
            d->setHover(d->spanAt(pointer));
            d->updateCopyButton(pointer);
        }
    });
}

LinkDetector::~LinkDetector() {
    // The helpers go while `d` still exists. Left to the base class as children, they would be
    // deleted after it, and a signal sent by then could run a handler that uses it.
    delete d->backgroundBuild;
    // The loader's last signals would reach a view half taken down.
    d->imageLoader->disconnect(this);
    delete d->imageLoader;
    delete d->layoutPump;
}

void LinkDetector::setAnchorPredicate(AnchorPredicate isValidAnchor) { d->isValidAnchor = std::move(isValidAnchor); }

void LinkDetector::setMarkdown(const QString& markdownText, const QString& baseUrl) {
    d->show(markdownText, baseUrl, true);
}

void LinkDetector::showStart(const QString& start, const QString& baseUrl) { d->show(start, baseUrl, false); }

void LinkDetector::Private::show(const QString& text, const QString& base, bool whole) {
    // The same text and base address change nothing. `whole` is compared too, so that a text
    // already shown as a start is still taken when it turns out to be the whole.
    if (built && text == markdownText && base == baseUrl && whole == !startOnly)
        return;
    markdownText = text;
    baseUrl = base;
    built = true;
    startOnly = !whole;

    const bool wasHovered = hoveredLink.has_value();
    // These refer to spans of the old document and must be gone before install() replaces the
    // vectors.
    hoveredLink.reset();
    hoveredSpan = -1;
    pressedSpan = -1;
    wantedOffset.reset();
    q->setExtraSelections({});
    q->viewport()->setCursor(textCursorShape);

    LinkStyling styling;
    styling.homeSiteHostPrefix = homeSiteHostPrefix();
    styling.isValidAnchor = isValidAnchor;
    if (whole && text.size() <= immediateCharacters) {
        // A build still running for an earlier text must not replace this one when it is done.
        backgroundBuild->cancel();
        complete = true;
        firstScreen.reset();
        install(buildMarkdownDocument(text, base, styling, style));
    } else {
        // For a start alone no worker runs, and the view stays incomplete until setMarkdown()
        // brings the whole text.
        complete = false;
        if (whole)
            backgroundBuild->start(text, base, styling.homeSiteHostPrefix, style);
        else
            backgroundBuild->cancel();
        // The first screen shown already stays when the text starts the same
        // way (the whole of a text whose start was shown while it was read).
        const QString start = text.left(firstScreenEnd(text));
        // When the first screen is kept, install() does not run, so the document, its spans and
        // the scroll position stay, and documentReplaced is not emitted.
        if (!firstScreen || *firstScreen != std::pair(start, base)) {
            // The view's own answer about anchors may need the headings of the
            // whole text, which the worker finds; until then those of the start count.
            const AnchorIndex headings = AnchorIndex::extractHeadingPositions(start);
            // The predicate refers to the local headings, so it must not outlive this block; the
            // build on the next line is its only use.
            styling.isValidAnchor = [&headings](const QString& link) { return headings.contains(link.mid(1)); };
            install(buildMarkdownDocument(start, base, styling, style));
            firstScreen = std::pair(start, base);
        }
    }

    // The link under the pointer went with the old document. Reported from
    // the event loop, as the caller is most likely in the middle of a redraw.
    if (wasHovered) {
        // With the view as context, the report is dropped if the view goes first. It is also
        // skipped when the pointer has come onto a link meanwhile, which setHover() has then
        // reported.
        QTimer::singleShot(0, q, [this] {
            if (!hoveredLink)
                emit q->linkHovered(std::nullopt);
        });
    }
}

// The same text again, in a new style.
void LinkDetector::Private::restyle() {
    if (!built)
        return;
    built = false;
    // The first screen has the right text but the old style, so show() must not keep it.
    firstScreen.reset();
    show(markdownText, baseUrl, !startOnly);
}

void LinkDetector::Private::install(MarkdownDocument built) {
    links = std::move(built.links);
    images = std::move(built.images);
    sourceLines = std::move(built.sourceLines);
    codeBlocks = std::move(built.codeBlocks);
    copyButton->hide();
    anchors = std::move(built.anchors);
    details = std::move(built.details);
    // Sections start closed in each new document, also when the same text is only drawn in a new
    // style.
    openDetails.assign(details.size(), false);
    quotes = std::move(built.quotes);
    headings = std::move(built.headings);
    formulas = std::move(built.formulas);
    linksByAddress.clear();
    for (int i = 0; i < int(links.size()); ++i)
        linksByAddress[links[size_t(i)].address].append(i);
    imagesByAddress.clear();
    for (int i = 0; i < int(images.size()); ++i) {
        imagesByAddress[images[size_t(i)].address].append(i);
        // The placeholder has to be in place before the view lays the document out, or the
        // document would go looking for a picture of that name itself.
        built.document->addResource(QTextDocument::ImageResource, QUrl(imageResourceName(i)), placeholder);
    }

    // Images of an earlier version of the document are kept; the rest go.
    const QList<QString> imageAddresses = imagesByAddress.keys();
    imageLoader->keepOnly(QSet<QString>(imageAddresses.begin(), imageAddresses.end()));

    // Held until the pump and the view have moved to the new document; deleting it earlier would
    // leave the view with a dangling pointer.
    std::unique_ptr<QTextDocument> previous = std::move(document);
    document = std::move(built.document);
    layoutPump->setDocument(document.get());
    // The waiting indexes meant spans of the old document.
    staleLinks.clear();
    staleImages.clear();
    q->setDocument(document.get());
    // The caret's width lives in the document's layout. Reading needs no
    // caret; Shift with the arrow keys still selects from where it is.
    q->setCursorWidth(0);
    discard(std::move(previous));
    layoutPump->schedule();
    colorizer->colorize(document.get(), codeBlocks, CodeHighlightPalette::forStyle(style));

    // An address the loader knows goes straight to showImage(), which waits for the layout if need
    // be. The others are fetched and come back through imageReady().
    for (auto it = imagesByAddress.cbegin(); it != imagesByAddress.cend(); ++it) {
        if (imageLoader->isKnown(it.key())) {
            for (const int index : it.value())
                showImage(index);
        } else {
            imageLoader->load(it.key());
        }
    }
    // Emitted last, when the document and its spans agree again, as receivers may ask for headings
    // or offsets at once.
    emit q->documentReplaced();
}

// The whole document replaces its first screen. The first screen's blocks
// are laid out alike in both, so the reader stays on the same line.
void LinkDetector::Private::finishBuild(MarkdownDocument built) {
    firstScreen.reset();
    // The scroll position and the hovered address are read before install() puts another document
    // in the view.
    const int top = q->verticalScrollBar()->value();
    const std::optional<QString> hovered = hoveredLink;
    hoveredLink.reset();
    hoveredSpan = -1;
    pressedSpan = -1;
    q->setExtraSelections({});
    complete = true;
    // Anchors were coloured by the text's own headings; the view's answer
    // wins. Recoloured before the document is shown, where no edit costs a
    // layout.
    built.document->setLayoutEnabled(false);
    // Each address is looked up once. The text's own anchors go in first as valid, so the
    // predicate is asked only about the others; without a predicate those count as invalid.
    QHash<QString, bool> validity;
    for (const NamedAnchor& anchor : built.anchors)
        validity.insert(u'#' + anchor.name, true);
    for (LinkSpan& link : built.links) {
        if (link.type != LinkType::anchor)
            continue;
        auto known = validity.find(link.address);
        if (known == validity.end())
            known = validity.insert(link.address, isValidAnchor && isValidAnchor(link.address));
        // A link that already has the right colour is spared the edit.
        if (link.anchorIsValid == *known)
            continue;
        link.anchorIsValid = *known;
        QTextCursor cursor(built.document.get());
        cursor.setPosition(link.start);
        cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(linkStateFormat(link.type, false, link.anchorIsValid));
    }
    // Switched back on before install(), where the view and the pump need the layout.
    built.document->setLayoutEnabled(true);
    install(std::move(built));
    // The new layout has hardly begun, so the bar could not hold the old value yet. With the top
    // at 900 and a viewport of 700, laying out down to 1600 makes 900 reachable. A jump still
    // pending takes precedence over the old place.
    if (!wantedOffset && top > 0) {
        layoutPump->layOutTo(top + q->viewport()->height());
        q->verticalScrollBar()->setValue(top);
    }
    goToWantedOffset();
    // The document changed under a pointer that did not move, so no mouse event will come to find
    // the link beneath it.
    if (q->viewport()->underMouse())
        setHover(spanAt(q->viewport()->mapFromGlobal(QCursor::pos())));
    // Receivers last heard of a link that is no longer hovered. If the pointer is on a link now,
    // setHover() has told them of that one instead.
    if (hovered && !hoveredLink)
        emit q->linkHovered(std::nullopt);
    emit q->documentCompleted();
}

void LinkDetector::Private::goToWantedOffset() {
    if (!wantedOffset)
        return;
    QScrollBar* bar = q->verticalScrollBar();
    const int target = int(std::lround(*wantedOffset));
    // Waits while the bar cannot reach the target. Once all is laid out it goes as far as it can:
    // a target of 5000 in a document that scrolls to 4200 ends at 4200.
    if (bar->maximum() < target && !(complete && layoutPump->isComplete()))
        return; // again when more is laid out
    // Cleared before the bar moves, so that nothing called from its valueChanged signal finds the
    // jump still pending.
    wantedOffset.reset();
    bar->setValue(target);
}

void LinkDetector::scrollToOffset(double offset) {
    d->wantedOffset = offset;
    // A short document is laid out that far at once.
    if (d->complete && d->document && d->document->characterCount() <= immediateCharacters)
        d->layoutPump->layOutTo(offset + viewport()->height());
    d->goToWantedOffset();
    // Not reached yet: the pump's advanced and completed signals will try again.
    if (d->wantedOffset)
        d->layoutPump->schedule();
}

bool LinkDetector::isComplete() const { return d->complete; }

QString LinkDetector::markdownText() const { return d->markdownText; }

QString LinkDetector::baseUrl() const { return d->baseUrl; }

std::optional<QString> LinkDetector::hoveredLink() const { return d->hoveredLink; }

void LinkDetector::refreshLinkStyles() {
    // To be called when the predicate's answers may have changed. Without a predicate, anchors
    // count as invalid here.
    d->recolourAnchors([this](const QString& link) { return d->isValidAnchor && d->isValidAnchor(link); });
}

void LinkDetector::Private::recolourAnchors(const std::function<bool(const QString&)>& isValid) {
    // The predicate is asked once per address, however many links share it.
    QHash<QString, bool> validity;
    for (LinkSpan& link : links) {
        if (link.type != LinkType::anchor)
            continue;
        auto known = validity.find(link.address);
        if (known == validity.end())
            known = validity.insert(link.address, isValid(link.address));
        if (link.anchorIsValid == *known)
            continue;
        // Stored before restyleLink(), which may only note the index for later and then reads this
        // value when it applies the colour. `link` is a reference into the vector, so its distance
        // from data() is its index.
        link.anchorIsValid = *known;
        restyleLink(int(&link - links.data()));
    }
}

std::optional<double> LinkDetector::offsetOfSourceLine(int line) const {
    const auto found = std::lower_bound(d->sourceLines.begin(), d->sourceLines.end(), line,
                                        [](const SourceLinePosition& entry, int l) { return entry.line < l; });
    if (found == d->sourceLines.end() || found->line != line || !d->document)
        return std::nullopt;
    const QTextBlock block = d->document->findBlock(found->position);
    // Asking for the rectangle makes Qt lay the text out down to this block, so the call can take
    // a while for a place far down a long document.
    const QRectF rect = d->document->documentLayout()->blockBoundingRect(block);
    if (!rect.isValid())
        return std::nullopt;
    return std::max(0.0, rect.top());
}

double LinkDetector::offsetOfSourceLineAtOrBefore(int line) const {
    const auto after = std::upper_bound(d->sourceLines.begin(), d->sourceLines.end(), line,
                                        [](int l, const SourceLinePosition& entry) { return l < entry.line; });
    // A line above the first entry belongs to the top of the document.
    if (after == d->sourceLines.begin())
        return 0.0;
    return offsetOfPosition(std::prev(after)->position).value_or(0.0);
}

const std::vector<HeadingSpan>& LinkDetector::headings() const { return d->headings; }

const std::vector<FormulaSpan>& LinkDetector::formulas() const { return d->formulas; }

std::optional<double> LinkDetector::offsetOfPosition(int position) const {
    if (!d->document)
        return std::nullopt;
    const QTextBlock block = d->document->findBlock(position);
    const QRectF rect = d->document->documentLayout()->blockBoundingRect(block);
    // A position outside the document has no valid block, and so no offset.
    if (!block.isValid() || !rect.isValid())
        return std::nullopt;
    return std::max(0.0, rect.top());
}

int LinkDetector::headingAtTop() const {
    if (d->headings.empty() || !d->document)
        return -1;
    // Just inside the margin and 4 pixels down, so that a heading scrolled exactly to the top edge
    // is hit itself in spite of rounding.
    const QPointF point(horizontalScrollBar()->value() + d->document->documentMargin() + 1,
                        verticalScrollBar()->value() + 4);
    const int top = d->document->documentLayout()->hitTest(point, Qt::FuzzyHit);
    const auto after = std::upper_bound(d->headings.begin(), d->headings.end(), std::max(0, top),
                                        [](int p, const HeadingSpan& heading) { return p < heading.position; });
    // The last heading at or before the position. With headings at 0, 120 and 300 and the position
    // at 200, `after` is the third and the result is 1. Above the first heading it is -1.
    const int heading = int(after - d->headings.begin()) - 1;
    // A document that opens with its title is in the title's section from its top.
    if (heading < 0 && verticalScrollBar()->value() == 0 &&
        offsetOfPosition(d->headings.front().position).value_or(viewport()->height()) < viewport()->height() / 3.0)
        return 0;
    return heading;
}

int LinkDetector::sourceLineAtTop() const {
    if (d->sourceLines.empty() || !d->document)
        return 1;
    const QPointF top(horizontalScrollBar()->value() + d->document->documentMargin() + 1, verticalScrollBar()->value());
    // A hit test without a result gives -1, which is taken as the start of the document.
    const int position = std::max(0, d->document->documentLayout()->hitTest(top, Qt::FuzzyHit));
    // The entries are in line order and blocks follow their lines, so positions rise too.
    const auto after = std::upper_bound(d->sourceLines.begin(), d->sourceLines.end(), position,
                                        [](int p, const SourceLinePosition& entry) { return p < entry.position; });
    return after == d->sourceLines.begin() ? 1 : std::prev(after)->line;
}

// Collects the text along with what the screen has worked out for it: the anchors found valid, the
// pictures with the sizes they are shown at, and the colours of the code.
PrintSource LinkDetector::printSource() const {
    PrintSource source;
    source.markdownText = d->markdownText;
    source.baseUrl = d->baseUrl;
    source.homeSiteHostPrefix = homeSiteHostPrefix();
    // Text lighter than the code background marks a dark theme. The light style then replaces it,
    // at the same zoom and device pixel ratio.
    const bool darkScreen = d->style.text.lightness() > d->style.codeBackground.lightness();
    // Light text would vanish on paper.
    source.style = darkScreen ? zoomedStyle(DocumentStyle::fromPalette(QuorlinTheme::palette(ColorScheme::light()),
                                                                       d->style.devicePixelRatio),
                                            d->zoom)
                              : d->style;
    if (!d->document)
        return source;
    for (const LinkSpan& link : d->links) {
        if (link.type == LinkType::anchor && link.anchorIsValid)
            source.validAnchors.insert(link.address);
    }
    for (int i = 0; i < int(d->images.size()); ++i) {
        QTextCursor shown(d->document.get());
        // Without a selection, charFormat() describes the character before the cursor, so for an
        // image at 50 the cursor goes to 51.
        shown.setPosition(d->images[size_t(i)].position + 1);
        const QTextImageFormat format = shown.charFormat().toImageFormat();
        const QImage image =
            d->document->resource(QTextDocument::ImageResource, QUrl(imageResourceName(i))).value<QImage>();
        source.pictures.push_back({i, image, QSizeF(format.width(), format.height())});
    }
    // Code colours chosen for a dark background do not fit the light style, so they are left out
    // in that case.
    if (!darkScreen) {
        for (const CodeBlockSpan& code : d->codeBlocks) {
            for (QTextBlock block = d->document->findBlock(code.start); block.isValid() && block.position() < code.end;
                 block = block.next()) {
                // A fragment is a run of characters with one format, so each coloured piece is
                // recorded once with its position and length.
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    source.codeColours.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
                }
            }
        }
    }
    return source;
}

bool LinkDetector::hasNamedAnchor(const QString& name) const {
    return std::any_of(d->anchors.begin(), d->anchors.end(), [&name](const NamedAnchor& a) { return a.name == name; });
}

std::optional<double> LinkDetector::offsetOfNamedAnchor(const QString& name) const {
    const auto found =
        std::find_if(d->anchors.begin(), d->anchors.end(), [&name](const NamedAnchor& a) { return a.name == name; });
    if (found == d->anchors.end() || !d->document)
        return std::nullopt;
    const QTextBlock block = d->document->findBlock(found->position);
    const QRectF rect = d->document->documentLayout()->blockBoundingRect(block);
    if (!rect.isValid())
        return std::nullopt;
    qreal lineTop = 0;
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
        lineTop = layout->lineForTextPosition(found->position - block.position()).y();
    return std::max(0.0, rect.top() + lineTop);
}

void LinkDetector::toggleDetails(int index) {
    if (index < 0 || index >= int(d->details.size()) || !d->document)
        return;
    const bool open = !d->openDetails[size_t(index)];
    // Stored before setDetailsOpen(), which is given the flags of all sections and not just this
    // one.
    d->openDetails[size_t(index)] = open;
    setDetailsOpen(*d->document, d->details, d->openDetails, index);
    // The marker is a picture under a fixed name. With the picture replaced, its one character is
    // marked dirty so that the new one is drawn.
    d->document->addResource(QTextDocument::ImageResource, QUrl(detailsMarkerResourceName(index)),
                             detailsMarker(open, d->style.text, d->style.devicePixelRatio));
    d->document->markContentsDirty(d->details[size_t(index)].markerPosition, 1);
    viewport()->update();
}

bool LinkDetector::isDetailsOpen(int index) const {
    return index >= 0 && index < int(d->openDetails.size()) && d->openDetails[size_t(index)];
}

std::optional<LinkSpan> LinkDetector::linkAt(const QPoint& viewportPosition) const {
    const int span = d->spanAt(viewportPosition);
    return span >= 0 ? std::optional<LinkSpan>(d->links[size_t(span)]) : std::nullopt;
}

std::optional<ImageSpan> LinkDetector::imageAt(const QPoint& viewportPosition, QImage* shown) const {
    if (d->images.empty() || !d->document)
        return std::nullopt;
    const QPointF documentPosition =
        viewportPosition + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = d->document->documentLayout()->hitTest(documentPosition, Qt::ExactHit);
    // The hit is on the image's character or just after it.
    for (const int candidate : {position, position - 1}) {
        const auto found = std::lower_bound(d->images.begin(), d->images.end(), candidate,
                                            [](const ImageSpan& image, int p) { return image.position < p; });
        // Without a hit the candidates are -1 and -2, which match no image.
        if (found == d->images.end() || found->position != candidate || candidate < 0)
            continue;
        // The caller gets a null image while the picture is still the placeholder, and so can tell
        // it from a loaded one.
        if (shown) {
            const QVariant picture = d->document->resource(QTextDocument::ImageResource,
                                                           QUrl(imageResourceName(int(found - d->images.begin()))));
            const QImage image = picture.value<QImage>();
            *shown = image.size() == QSize(1, 1) ? QImage() : image; // the placeholder is one pixel
        }
        return *found;
    }
    return std::nullopt;
}

void LinkDetector::contextMenuEvent(QContextMenuEvent* event) {
    // The event comes through the viewport, in its coordinates; the standard
    // menu wants document coordinates.
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QMenu* menu = createStandardContextMenu(event->pos() + scroll);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (const int index = d->codeBlockAt(event->pos()); index >= 0) {
        menu->addSeparator();
        // Copied, because the document and its code blocks may be replaced while the menu is open.
        const QString code = d->codeBlocks[size_t(index)].text;
        menu->addAction(tr("Copy Code Block"), menu, [code] { QGuiApplication::clipboard()->setText(code); });
    }
    // Emitted before the menu opens, so that receivers can still add their own entries.
    emit contextMenuAboutToShow(menu, event->pos());
    menu->popup(event->globalPos());
}

void LinkDetector::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    const QPoint position = event->position().toPoint();
    // Moving the drag distance away makes the press a drag: the tint goes, and coming back to the
    // link does not turn it into a tap again.
    if (d->pressedSpan >= 0 && (position - d->pressPosition).manhattanLength() >= QApplication::startDragDistance())
        d->setPressed(-1);
    d->setHover(d->spanAt(position));
    d->updateCopyButton(position);
}

void LinkDetector::mousePressEvent(QMouseEvent* event) {
    QTextEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    d->pressPosition = event->position().toPoint();
    // Off a link this stores -1, by which the release knows a click that may be meant for a
    // section's summary.
    d->setPressed(d->spanAt(d->pressPosition));
}

void LinkDetector::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint position = event->position().toPoint();
    // Kept in a local, as setPressed(-1) below clears the member.
    const int pressed = d->pressedSpan;
    // A tap needs the press and the release on the same link, less than the drag distance apart
    // and with nothing selected, so that selecting text across a link does not open it.
    const bool tap = pressed >= 0 && d->spanAt(position) == pressed &&
                     (position - d->pressPosition).manhattanLength() < QApplication::startDragDistance() &&
                     !textCursor().hasSelection();
    d->setPressed(-1);
    if (pressed < 0 && !textCursor().hasSelection() &&
        (position - d->pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        const int at = d->positionAt(position);
        for (int i = 0; i < int(d->details.size()); ++i) {
            const DetailsSpan& details = d->details[size_t(i)];
            // A section without content does not toggle. Both ends of the summary count as part of
            // it.
            if (details.contentEnd > details.contentStart && at >= details.summaryStart && at <= details.summaryEnd) {
                toggleDetails(i);
                return;
            }
        }
    }
    if (tap) {
        // Copies: a receiver may well replace this document.
        const QString address = d->links[size_t(pressed)].address;
        const QString text = d->links[size_t(pressed)].text;
        emit linkTapped(address, text);
    }
}

void LinkDetector::mouseDoubleClickEvent(QMouseEvent* event) {
    QTextEdit::mouseDoubleClickEvent(event);
    // The first click of the pair was the tap; the second only selects.
    d->setPressed(-1);
}

void LinkDetector::keyPressEvent(QKeyEvent* event) {
    // Reading keys move the page; with Shift they extend the selection from
    // the (hidden) caret instead.
    if (!scrollByReadingKey(verticalScrollBar(), event, true))
        QTextEdit::keyPressEvent(event);
}

void LinkDetector::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // A new theme: the document is drawn again in its colours.
    const DocumentStyle style = zoomedStyle(DocumentStyle::fromPalette(palette(), d->style.devicePixelRatio), d->zoom);
    // A palette change that leaves these two colours alone does not cost a rebuild.
    if (style.text == d->style.text && style.codeBackground == d->style.codeBackground)
        return;
    d->style = style;
    // The placeholder is refilled before restyle(), whose install() registers it for each image.
    d->placeholder.fill(d->style.placeholder);
    d->restyle();
}

void LinkDetector::paintEvent(QPaintEvent* event) {
    if (!d->quotes.empty() && document()) {
        // Drawn before the base class paints, so that the text comes out on top of the bars. The
        // painter must end with this block, since a widget takes one active painter at a time and
        // the base class opens its own.
        QPainter painter(viewport());
        const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
        QuoteBars::paint(painter, *document(), d->quotes, QRectF(event->rect()).translated(scroll), -scroll, d->style);
    }
    QTextEdit::paintEvent(event);
}

void LinkDetector::setZoom(qreal factor) {
    if (qFuzzyCompare(factor, d->zoom))
        return;
    d->zoom = factor;
    // Worked out from the palette anew, so that factors replace each other: 1.5 after 1.2 gives
    // 1.5 times the base size, not 1.8.
    d->style = zoomedStyle(DocumentStyle::fromPalette(palette(), d->style.devicePixelRatio), factor);
    setFont(d->style.bodyFont);
    d->restyle();
}

qreal LinkDetector::zoom() const { return d->zoom; }

bool LinkDetector::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        d->setHover(-1);
        // The pointer may have gone onto the button, which must not vanish beneath it.
        if (!d->copyButton->underMouse())
            d->copyButton->hide();
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const ImageSpan* image = d->imageAt(help->pos());
        if (image && !image->title.isEmpty())
            QToolTip::showText(help->globalPos(), image->title, viewport());
        else
            QToolTip::hideText();
        // The tooltip event counts as handled even without a title; hideText() has then taken down
        // a tip left from another image.
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

void LinkDetector::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A change of height alone leaves the line widths, and so the fitted images, as they are.
    if (viewport()->width() == d->fittedWidth)
        return;
    // Images are fitted to the new width once it is laid out.
    d->fittedWidth = viewport()->width();
    // The images are only noted here, as their room is unknown until the new width is laid out;
    // applyStaleStyles() fits them when the pump completes.
    for (int i = 0; i < int(d->images.size()); ++i)
        d->staleImages.insert(i);
    d->layoutPump->restart();
}

QMimeData* LinkDetector::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // A selection without inserted breaks is left to Qt.
    if (!LongRunBreaker::touches(*document(), cursor.selectionStart(), cursor.selectionEnd()))
        return QTextEdit::createMimeDataFromSelection();
    // The breaks are taken out of a scratch copy, so the document on screen is not edited, and
    // both the plain text and the HTML are made from that copy.
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(cursor.selection());
    LongRunBreaker::removeInsertedBreaks(copy);
    auto* data = new QMimeData;
    data->setText(QTextDocumentFragment(&copy).toPlainText());
    data->setHtml(copy.toHtml());
    return data;
}
