#include "link_detector.h"

#include "code_block_colorizer.h"
#include "code_boxes.h"
#include "code_copy_button.h"
#include "code_highlight_service.h"
#include "document_accessible.h"
#include "document_images.h"
#include "document_links.h"
#include "document_places.h"
#include "document_position.h"
#include "document_printing.h"
#include "document_scroll_bar.h"
#include "heading_rules.h"
#include "inline_code_backgrounds.h"
#include "layout_pump.h"
#include "layout_width.h"
#include "link_focus.h"
#include "link_styling.h"
#include "long_document_handover.h"
#include "long_run_breaker.h"
#include "markdown_document_builder.h"
#include "preferences.h"
#include "quote_bars.h"
#include "reading_keys.h"
#include "reading_place.h"
#include "selection_copy.h"
#include "sideways_scrolling.h"
#include "utf8_text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

struct LinkDetector::Private {
    LinkDetector* q;
    AnchorPredicate isValidAnchor;

    QByteArray markdownText; // UTF-8
    QString baseUrl;
    bool built = false;
    DocumentStyle style;
    qreal zoom = 1.0;
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<DocumentLinks> links;
    DocumentImages* images = nullptr;
    std::unique_ptr<DocumentPlaces> places;
    std::vector<DetailsSpan> details;
    std::vector<bool> openDetails;
    std::vector<QuoteSpan> quotes;
    std::vector<InlineCodeSpan> inlineCode;
    std::vector<FormulaSpan> formulas;

    // Shared with the colorizer.
    std::shared_ptr<const std::vector<CodeBlockSpan>> codeBlocks = std::make_shared<std::vector<CodeBlockSpan>>();
    CodeBlockColorizer* colorizer = nullptr;
    CodeCopyButton* copyButton = nullptr;

    // A long document shows its start while the whole is built elsewhere.
    LongDocumentHandover* handover = nullptr;
    // Only the start of a text is known (showStart).
    bool startOnly = false;
    // Where the view is to go once the document is laid out that far.
    std::optional<double> wantedOffset;
    // The same, as a place in the text: while the document is laid out again
    // at a new width, or for findPlace (`found`: then reported, not gone to).
    struct WantedPlace {
        ReadingPlace place;
        std::optional<ReadingPlace::Landmark> landmark; // in the whole document
        bool found = false;
    };
    std::optional<WantedPlace> wantedPlace;
    qreal narrowestWidth = 0;

    DocumentScrollBar* scrollBar = nullptr;
    SelectionCopy* selectionCopy = nullptr;
    // Restyling waits until the whole document is laid out.
    LayoutPump* layoutPump = nullptr;
    int fittedWidth = -1;
    SidewaysScrolling* sideways = nullptr;
    // The link or summary that Tab went to.
    LinkFocus focus;
    // The menu the keyboard opened, while it is open.
    QPointer<QMenu> keyboardMenu;

    int codeBlockAt(const QPoint& viewportPosition) const;
    // The part of a code block's box on screen, in document coordinates.
    QRectF codeBoxOnScreen(int index) const;
    QString codeText(int index) const;
    void updateCopyButton(const QPoint& viewportPosition);
    int positionAt(const QPoint& viewportPosition) const;
    // What QTextEdit draws the document with: its palette, the extra
    // selections and the selection.
    QAbstractTextDocumentLayout::PaintContext paintContext() const;
    // Hands a mouse event to QTextEdit's own handling at the place in the
    // document it points at, moved by the box scrolled sideways under it.
    void passOn(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handle);
    void setHover(int span);
    void applyStaleStyles();
    // Tab and Shift+Tab: false when no link or summary shows.
    bool moveFocus(bool forward);
    // Scrolls the focused stop into sight, redraws and reports it.
    void showFocus();
    // No stop keeps the focus; `report`: the status text goes too.
    void dropFocus(bool report);
    void followFocus();
    // The document's menu: for what lies at `at` (viewport coordinates), popped up at `globalPosition`.
    QMenu* openMenu(const QPoint& at, const QPoint& globalPosition);
    void openKeyboardMenu();
    // Where the focused stop's lines are shown, in document coordinates.
    QList<QRectF> focusShown() const;
    // Where the characters [start, end) are shown, in viewport coordinates;
    // empty while hidden.
    QRect shownRect(int start, int end) const;

    void show(const QByteArray& text, const QString& base, bool whole);
    void restyle();
    void install(MarkdownDocument built);
    void finishBuild(MarkdownDocument built);
    void goToWantedOffset();
    void goToWantedPlace();
};

int LinkDetector::Private::codeBlockAt(const QPoint& viewportPosition) const {
    if (codeBlocks->empty() || !document)
        return -1;
    const QPointF documentPosition = documentPoint(*q, viewportPosition);
    const int index =
        CodeBoxes::indexAt(*codeBlocks, document->documentLayout()->hitTest(documentPosition, Qt::FuzzyHit));
    // A fuzzy hit also finds the nearest line from the block's padding, but
    // not from beside the block, which stays put while its lines scroll.
    const QPointF onPage =
        viewportPosition + QPointF(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    return index >= 0 && codeBoxOnScreen(index).contains(onPage) ? index : -1;
}

QRectF LinkDetector::Private::codeBoxOnScreen(int index) const {
    const QPointF scroll(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    return CodeBoxes::box(*document, (*codeBlocks)[size_t(index)], QRectF(q->viewport()->rect()).translated(scroll));
}

QString LinkDetector::Private::codeText(int index) const {
    return document && index >= 0 && index < int(codeBlocks->size())
               ? codeBlockText(*document, (*codeBlocks)[size_t(index)])
               : QString();
}

void LinkDetector::Private::updateCopyButton(const QPoint& viewportPosition) {
    const int index = codeBlockAt(viewportPosition);
    if (index < 0) {
        if (!copyButton->geometry().contains(viewportPosition))
            copyButton->hide();
        return;
    }
    const QPoint scroll(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    copyButton->showFor(codeBoxOnScreen(index).toAlignedRect().translated(-scroll), index);
}

int LinkDetector::Private::positionAt(const QPoint& viewportPosition) const {
    return document ? documentPositionAt(*q, viewportPosition) : -1;
}

QAbstractTextDocumentLayout::PaintContext LinkDetector::Private::paintContext() const {
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = q->palette();
    for (const QTextEdit::ExtraSelection& extra : q->extraSelections())
        context.selections.append({extra.cursor, extra.format});
    context.cursorPosition = -1; // reading shows no caret
    const QTextCursor cursor = q->textCursor();
    if (cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor;
        const QPalette::ColorGroup group = q->hasFocus() ? QPalette::Active : QPalette::Inactive;
        selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        QStyleOption option;
        option.initFrom(q);
        if (q->style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, q))
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        context.selections.append(selection);
    }
    return context;
}

void LinkDetector::Private::passOn(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handle) {
    const QPointF onPage =
        event->position() + QPointF(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    const qreal offset = sideways->offsetAt(onPage);
    if (offset == 0) {
        handle(event);
        return;
    }
    QMouseEvent shifted(event->type(), event->position() + QPointF(offset, 0), event->scenePosition(),
                        event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                        event->pointingDevice());
    shifted.setTimestamp(event->timestamp());
    handle(&shifted);
    event->setAccepted(shifted.isAccepted());
}

void LinkDetector::Private::applyStaleStyles() {
    links->applyStaleStyles();
    images->applyStale();
}

void LinkDetector::Private::setHover(int span) {
    const std::optional<QString> previous = links->hoveredLink();
    if (!links->setHovered(span))
        return;
    // The receivers may rebuild whatever shows this view; report last.
    const std::optional<QString> entered = links->hoveredLink();
    QPointer<LinkDetector> alive(q);
    if (previous)
        emit q->linkHovered(std::nullopt);
    if (alive && entered)
        emit q->linkHovered(entered);
}

bool LinkDetector::Private::moveFocus(bool forward) {
    if (!document || focus.isEmpty())
        return false;
    // With none focused yet, Tab starts from where the reader last clicked
    // while that is in sight, else from the top of the view, and Shift+Tab
    // from there or the bottom, as a browser does.
    const int top = topLinePosition(*q);
    const int bottom = topLinePosition(*q, q->viewport()->height());
    const int caret = q->textCursor().position();
    const int from = caret >= top && caret <= bottom ? caret : forward ? top : bottom;
    // Going to a link the slices have not laid out yet would lay out all of
    // a long document above it at once: until they have, Tab goes round the
    // links laid out.
    const auto laidOut = [this](int position) {
        if (LongDocumentHandover::isShort(*document) || layoutPump->isComplete())
            return true;
        const QTextLayout* layout = document->findBlock(position).layout();
        return layout && layout->lineCount() > 0;
    };
    if (!focus.move(forward, from, laidOut))
        return false;
    showFocus();
    return true;
}

void LinkDetector::Private::showFocus() {
    const LinkFocus::Stop* stop = focus.current();
    if (!stop)
        return;
    sideways->reveal(stop->start, stop->end);
    QRectF lines;
    for (const QRectF& line : textLineRects(*document, stop->start, stop->end))
        lines |= line;
    if (!lines.isEmpty()) {
        const qreal margin = LinkFocus::ringWidth + 6;
        const int top = q->verticalScrollBar()->value();
        const int height = q->viewport()->height();
        if (lines.top() - margin < top)
            q->scrollToOffset(std::floor(lines.top() - margin));
        else if (lines.bottom() + margin > top + height)
            q->scrollToOffset(std::ceil(std::min(lines.bottom() + margin - height, lines.top() - margin)));
    }
    q->viewport()->update();
    DocumentPageAccessible::stopFocused(q, stop->link, stop->details);
    const std::optional<QString> address =
        stop->link >= 0 ? std::optional<QString>(links->link(stop->link).address) : std::nullopt;
    emit q->linkHovered(address);
}

void LinkDetector::Private::dropFocus(bool report) {
    if (!focus.current())
        return;
    focus.clear();
    q->viewport()->update();
    if (report)
        emit q->linkHovered(links->hoveredLink());
}

void LinkDetector::Private::followFocus() {
    const LinkFocus::Stop* stop = focus.current();
    if (!stop)
        return;
    if (stop->details >= 0) {
        q->toggleDetails(stop->details);
        return;
    }
    q->followLink(stop->link);
}

LinkDetector::LinkDetector(QNetworkAccessManager* network, QWidget* parent)
    : QTextEdit(parent), d(std::make_unique<Private>()) {
    d->q = this;
    d->scrollBar = new DocumentScrollBar(this);
    setVerticalScrollBar(d->scrollBar);
    d->style = DocumentStyle::fromPalette(palette(), std::max<qreal>(2.0, devicePixelRatioF()));
    d->layoutPump = new LayoutPump(this);
    d->sideways = new SidewaysScrolling(this, d->layoutPump);
    connect(d->sideways, &SidewaysScrolling::scrolled, this, [this] {
        if (viewport()->underMouse()) {
            const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
            d->setHover(d->links->indexAt(pointer));
        }
    });
    d->selectionCopy = new SelectionCopy(this);
    d->images = new DocumentImages(network, this, d->layoutPump, this);
    d->images->setStyle(d->style, d->zoom);
    connect(d->layoutPump, &LayoutPump::completed, this, [this] {
        d->applyStaleStyles();
        d->goToWantedPlace();
        d->goToWantedOffset();
    });
    connect(d->layoutPump, &LayoutPump::advanced, this, [this] {
        d->goToWantedPlace();
        d->goToWantedOffset();
    });
    d->handover = new LongDocumentHandover(this);
    // Links to headings below the start shown so far lead somewhere as soon
    // as the worker has found those headings.
    connect(d->handover, &LongDocumentHandover::headingsFound, this, [this](const AnchorIndex& headings) {
        emit headingsFound(headings);
        d->links->recolourAnchors([this, &headings](const QString& link) {
            return d->isValidAnchor ? d->isValidAnchor(link) : headings.contains(link.mid(1));
        });
    });
    connect(d->handover, &LongDocumentHandover::completed, this,
            [this](const std::shared_ptr<MarkdownDocument>& built) { d->finishBuild(std::move(*built)); });
    // A reader scrolling by hand overrides a jump still waiting for the layout.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        d->wantedOffset.reset();
        d->wantedPlace.reset();
    });

    setReadOnly(true);
    setTitle({});
    DocumentPageAccessible::installFactory();
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLayoutDirection(Qt::LeftToRight);
    setFont(d->style.bodyFont);
    viewport()->setMouseTracking(true);
    d->links = std::make_unique<DocumentLinks>(this, d->layoutPump);
    d->places = std::make_unique<DocumentPlaces>(this);
    d->colorizer = new CodeBlockColorizer(CodeHighlightService::shared(), this);
    d->copyButton = new CodeCopyButton(viewport());
    connect(d->copyButton, &CodeCopyButton::copyRequested, this,
            [this](int block) { QGuiApplication::clipboard()->setText(d->codeText(block)); });

    // Scrolling under a resting pointer moves other text beneath it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (d->document)
            d->colorizer->setReadingPosition(LayoutPump::positionAtHeight(*d->document, verticalScrollBar()->value()));
        if (viewport()->underMouse()) {
            const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
            d->setHover(d->links->indexAt(pointer));
            d->updateCopyButton(pointer);
        }
    });
}

LinkDetector::~LinkDetector() {
    delete d->handover;
    delete d->images;
    delete d->layoutPump;
}

void LinkDetector::setAnchorPredicate(AnchorPredicate isValidAnchor) { d->isValidAnchor = std::move(isValidAnchor); }

void LinkDetector::setMarkdown(const QByteArray& utf8, const QString& baseUrl) { d->show(utf8, baseUrl, true); }

void LinkDetector::showStart(const QByteArray& start, const QString& baseUrl) { d->show(start, baseUrl, false); }

void LinkDetector::Private::show(const QByteArray& text, const QString& base, bool whole) {
    if (built && sameText(text, markdownText) && base == baseUrl && whole == !startOnly)
        return;
    markdownText = text;
    baseUrl = base;
    built = true;
    startOnly = !whole;

    const bool wasHovered = links->hoveredLink().has_value();
    links->forgetPointer();
    wantedOffset.reset();
    wantedPlace.reset();
    links->showTextCursor();

    LinkStyling styling;
    styling.homeSiteHostPrefix = Preferences::homeSiteHostPrefix();
    styling.isValidAnchor = isValidAnchor;
    // A view not shown yet may be of any size: it counts as a narrow one.
    // One on screen is laid out at the width it has (beside the outline, it
    // may be narrower than that).
    DocumentStyle laidOut = style;
    const int width = q->viewport()->width();
    laidOut.textWidth = q->isVisible() ? std::max(width, 100) : std::max(width, 600);
    if (std::optional<MarkdownDocument> shown = handover->show(text, base, whole, styling, laidOut))
        install(std::move(*shown));

    // The link under the pointer went with the old document. Reported from
    // the event loop, as the caller is most likely in the middle of a redraw.
    if (wasHovered) {
        QTimer::singleShot(0, q, [this] {
            if (!links->hoveredLink())
                emit q->linkHovered(std::nullopt);
        });
    }
}

// The same text again, in a new style.
void LinkDetector::Private::restyle() {
    if (!built)
        return;
    built = false;
    handover->forgetFirstScreen();
    show(markdownText, baseUrl, !startOnly);
}

void LinkDetector::Private::install(MarkdownDocument built) {
    codeBlocks = std::make_shared<const std::vector<CodeBlockSpan>>(std::move(built.codeBlocks));
    copyButton->hide();
    details = std::move(built.details);
    openDetails.assign(details.size(), false);
    quotes = std::move(built.quotes);
    inlineCode = std::move(built.inlineCode);
    formulas = std::move(built.formulas);
    sideways->setDocument(built.document.get(), codeBlocks, built.tables, formulas);
    images->prepare(*built.document, built.images);

    std::unique_ptr<QTextDocument> previous = std::move(document);
    selectionCopy->cancel();
    document = std::move(built.document);
    layoutPump->setDocument(document.get());
    links->setDocument(document.get(), std::move(built.links));
    const bool hadFocus = focus.current() != nullptr;
    focus.setDocument(document.get(), links->links(), details);
    // The focused link went with the old document; reported from the event
    // loop, as in show().
    if (hadFocus) {
        QTimer::singleShot(0, q, [this] {
            if (!links->hoveredLink() && !focus.current())
                emit q->linkHovered(std::nullopt);
        });
    }
    places->setDocument(document.get(), std::move(built.sourceLines), codeBlocks, std::move(built.anchors),
                        std::move(built.headings));
    images->setDocument(document.get(), std::move(built.images));
    // A document longer than several screens keeps its scroll bar from the
    // start: the bar coming or going while it is laid out in slices would
    // narrow or widen the view, and each change lays the whole of it out
    // again (over and over, when the bar comes and goes with the slices).
    // The bar comes first, while the old document is shown.
    constexpr int screensfulCharacters = 16 * 1024;
    q->setVerticalScrollBarPolicy(document->characterCount() > screensfulCharacters ? Qt::ScrollBarAlwaysOn
                                                                                    : Qt::ScrollBarAsNeeded);
    // The view hands its own wrap mode to each document it shows.
    q->setWordWrapMode(document->defaultTextOption().wrapMode());
    q->setDocument(document.get());
    narrowestWidth = built.narrowestWidth;
    fitLayoutWidth(*q, narrowestWidth);
    scrollBar->follow(document.get());
    // The caret's width lives in the document's layout. Reading needs no
    // caret; Shift with the arrow keys still selects from where it is.
    q->setCursorWidth(0);
    LongDocumentHandover::discard(std::move(previous));
    layoutPump->schedule();
    colorizer->colorize(document.get(), codeBlocks, std::move(built.codeLanguages),
                        CodeHighlightPalette::forBackground(style.codeBackground));

    images->showAll();
    DocumentPageAccessible::documentReplaced(q);
    emit q->documentReplaced();
}

// The whole document replaces its first screen. The first screen's blocks
// are laid out alike in both, so the reader stays on the same line.
void LinkDetector::Private::finishBuild(MarkdownDocument built) {
    const int top = q->verticalScrollBar()->value();
    const std::optional<QString> hovered = links->hoveredLink();
    links->forgetPointer();
    // Anchors were coloured by the text's own headings; the view's answer wins.
    DocumentLinks::recolourAnchors(built, [this](const QString& link) { return isValidAnchor && isValidAnchor(link); });
    // Showing the whole of a long document can take most of a turn of the
    // event loop (a long table, 25 to 40 ms), and its first paint 10 more:
    // the paint waits behind the input and timers already due, with the first
    // screen still on show.
    q->viewport()->setUpdatesEnabled(false);
    QTimer::singleShot(1, q, [this] { q->viewport()->setUpdatesEnabled(true); });
    install(std::move(built));
    if (!wantedOffset && top > 0) {
        layoutPump->layOutTo(top + q->viewport()->height());
        q->verticalScrollBar()->setValue(top);
    }
    goToWantedPlace();
    goToWantedOffset();
    if (q->viewport()->underMouse())
        setHover(links->indexAt(q->viewport()->mapFromGlobal(QCursor::pos())));
    if (hovered && !links->hoveredLink())
        emit q->linkHovered(std::nullopt);
    emit q->documentCompleted();
}

void LinkDetector::Private::goToWantedOffset() {
    if (!wantedOffset || !document)
        return;
    QScrollBar* bar = q->verticalScrollBar();
    const int target = int(std::lround(*wantedOffset));
    // Qt guesses the height of what it has not laid out yet, so the range may
    // reach past the place long before the layout does: there, the view would
    // lay out everything above it at once to paint it.
    const bool reached = handover->isComplete()
                             ? LongDocumentHandover::isShort(*document) || layoutPump->isComplete() ||
                                   layoutPump->laidOutHeight() >= target + q->viewport()->height()
                             : bar->maximum() >= target;
    if (!reached)
        return; // again when more is laid out
    wantedOffset.reset();
    bar->setValue(target);
}

// A long document is laid out in slices: its place is measured once they
// have come that far, as measuring lays out everything above it at once.
void LinkDetector::Private::goToWantedPlace() {
    if (!wantedPlace || !handover->isComplete() || !document)
        return;
    if (!wantedPlace->landmark)
        wantedPlace->landmark = wantedPlace->place.landmarkIn(*document);
    if (!LongDocumentHandover::isShort(*document) && !layoutPump->hasLaidOut(wantedPlace->landmark->position))
        return;
    const WantedPlace wanted = *std::exchange(wantedPlace, std::nullopt);
    const int offset = wanted.place.offsetFrom(q, *wanted.landmark);
    if (wanted.found)
        emit q->placeFound(offset);
    else
        q->scrollToOffset(offset);
}

void LinkDetector::findPlace(const ReadingPlace& place) {
    d->wantedPlace = Private::WantedPlace{place, std::nullopt, true};
    d->goToWantedPlace();
}

void LinkDetector::scrollToOffset(double offset) {
    d->wantedOffset = offset;
    // A short document is laid out that far at once.
    if (d->handover->isComplete() && d->document && LongDocumentHandover::isShort(*d->document))
        d->layoutPump->layOutTo(offset + viewport()->height());
    d->goToWantedOffset();
    if (d->wantedOffset)
        d->layoutPump->schedule();
}

bool LinkDetector::isComplete() const { return d->handover->isComplete(); }

QByteArray LinkDetector::markdownText() const { return d->markdownText; }

QString LinkDetector::baseUrl() const { return d->baseUrl; }

std::optional<QString> LinkDetector::hoveredLink() const { return d->links->hoveredLink(); }

void LinkDetector::refreshLinkStyles() {
    d->links->recolourAnchors([this](const QString& link) { return d->isValidAnchor && d->isValidAnchor(link); });
}

std::optional<double> LinkDetector::offsetOfSourceLine(int line) const { return d->places->offsetOfSourceLine(line); }

double LinkDetector::offsetOfSourceLineAtOrBefore(int line) const {
    return d->places->offsetOfSourceLineAtOrBefore(line);
}

const std::vector<HeadingSpan>& LinkDetector::headings() const { return d->places->headings(); }

const std::vector<FormulaSpan>& LinkDetector::formulas() const { return d->formulas; }

std::optional<double> LinkDetector::offsetOfPosition(int position) const {
    return d->places->offsetOfPosition(position);
}

int LinkDetector::headingAtTop() const { return d->places->headingAtTop(); }

int LinkDetector::sourceLineAtTop() const { return d->places->sourceLineAtTop(); }

PrintSource LinkDetector::printSource() const {
    PrintSource source;
    source.markdownText = d->markdownText;
    source.baseUrl = d->baseUrl;
    source.homeSiteHostPrefix = Preferences::homeSiteHostPrefix();
    source.zoom = d->zoom;
    const bool darkScreen = d->style.text.lightness() > d->style.codeBackground.lightness();
    // Light text would vanish on paper, and nothing scrolls on it.
    source.style = darkScreen ? DocumentPrinting::pageStyle(d->zoom, d->style.devicePixelRatio) : d->style;
    source.style.wrapsWideContent = true;
    if (!d->document)
        return source;
    source.validAnchors.emplace();
    for (const LinkSpan& link : d->links->links()) {
        if (link.type == LinkType::anchor && link.anchorIsValid)
            source.validAnchors->insert(link.address);
    }
    source.pictures = d->images->pictures();
    source.codeHighlights = d->colorizer->highlights();
    return source;
}

bool LinkDetector::hasNamedAnchor(const QString& name) const { return d->places->hasNamedAnchor(name); }

std::optional<double> LinkDetector::offsetOfNamedAnchor(const QString& name) const {
    return d->places->offsetOfNamedAnchor(name);
}

void LinkDetector::toggleDetails(int index) {
    if (index < 0 || index >= int(d->details.size()) || !d->document)
        return;
    const bool open = !d->openDetails[size_t(index)];
    d->openDetails[size_t(index)] = open;
    setDetailsOpen(*d->document, d->details, d->openDetails, index);
    d->document->addResource(QTextDocument::ImageResource, QUrl(detailsMarkerResourceName(index)),
                             detailsMarker(open, d->style.text, d->style.devicePixelRatio));
    d->document->markContentsDirty(d->details[size_t(index)].markerPosition, 1);
    viewport()->update();
    DocumentPageAccessible::detailsToggled(this, index);
}

bool LinkDetector::isDetailsOpen(int index) const {
    return index >= 0 && index < int(d->openDetails.size()) && d->openDetails[size_t(index)];
}

std::optional<LinkSpan> LinkDetector::linkAt(const QPoint& viewportPosition) const {
    const int span = d->links->indexAt(viewportPosition);
    return span >= 0 ? std::optional<LinkSpan>(d->links->link(span)) : std::nullopt;
}

const std::vector<LinkSpan>& LinkDetector::links() const { return d->links->links(); }

int LinkDetector::linkIndexAt(const QPoint& viewportPosition) const { return d->links->indexAt(viewportPosition); }

QRect LinkDetector::linkRect(int index) const {
    if (index < 0 || index >= int(links().size()))
        return {};
    return d->shownRect(links()[size_t(index)].start, links()[size_t(index)].end);
}

QRect LinkDetector::Private::shownRect(int start, int end) const {
    if (!document || !document->findBlock(start).isVisible())
        return {};
    QRectF shown;
    // A screen reader may ask about every link: none lays out a long document at once.
    for (const QRectF& line : textLineRects(*document, start, end, true))
        shown |= sideways->shown(line, start);
    const QPoint scroll(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    return shown.toAlignedRect().translated(-scroll);
}

const std::vector<DetailsSpan>& LinkDetector::details() const { return d->details; }

bool LinkDetector::isShown(int position) const { return d->document && d->document->findBlock(position).isVisible(); }

int LinkDetector::focusedSummary() const {
    const LinkFocus::Stop* stop = d->focus.current();
    return stop ? stop->details : -1;
}

QRect LinkDetector::summaryRect(int index) const {
    if (index < 0 || index >= int(d->details.size()))
        return {};
    return d->shownRect(d->details[size_t(index)].summaryStart, d->details[size_t(index)].summaryEnd);
}

int LinkDetector::focusedLink() const {
    const LinkFocus::Stop* stop = d->focus.current();
    return stop ? stop->link : -1;
}

void LinkDetector::followLink(int index) {
    if (index < 0 || index >= int(links().size()))
        return;
    // Copies: a receiver may well replace this document.
    const QString address = links()[size_t(index)].address;
    const QString text = links()[size_t(index)].text;
    emit linkTapped(address, text);
}

void LinkDetector::setTitle(const QString& title) {
    setAccessibleName(title.trimmed().isEmpty() ? tr("Document") : title.simplified());
}

std::optional<ImageSpan> LinkDetector::imageAt(const QPoint& viewportPosition, QImage* shown) const {
    return d->images->imageAt(viewportPosition, shown);
}

QMenu* LinkDetector::Private::openMenu(const QPoint& at, const QPoint& globalPosition) {
    // The standard menu wants document coordinates.
    QMenu* menu = q->createStandardContextMenu(documentPoint(*q, at).toPoint());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (const int index = codeBlockAt(at); index >= 0) {
        menu->addSeparator();
        const QString code = codeText(index);
        menu->addAction(tr("Copy Code Block"), menu, [code] { QGuiApplication::clipboard()->setText(code); });
    }
    emit q->contextMenuAboutToShow(menu, at);
    menu->popup(globalPosition);
    return menu;
}

QList<QRectF> LinkDetector::Private::focusShown() const {
    QList<QRectF> shown;
    const LinkFocus::Stop* stop = focus.current();
    if (!stop || !document || !document->findBlock(stop->start).isVisible())
        return shown;
    for (const QRectF& line : textLineRects(*document, stop->start, stop->end)) {
        const QRectF rect = sideways->shown(line, stop->start);
        if (!rect.isEmpty())
            shown << rect;
    }
    return shown;
}

void LinkDetector::Private::openKeyboardMenu() {
    // Off the viewport nothing is under the menu's position: the document's
    // own menu, without a link's entries.
    QPoint at(-1, -1);
    QPoint popupAt(8, 8);
    const QPoint scroll(q->horizontalScrollBar()->value(), q->verticalScrollBar()->value());
    const QList<QRectF> lines = focusShown();
    if (!lines.isEmpty()) {
        const QRect first = lines.first().toAlignedRect().translated(-scroll);
        at = first.center();
        popupAt = first.bottomLeft() + QPoint(0, 1);
    }
    keyboardMenu = openMenu(at, q->viewport()->mapToGlobal(popupAt));
}

void LinkDetector::contextMenuEvent(QContextMenuEvent* event) {
    // The window system may follow the Menu key, taken already, with a menu
    // event of its own.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (!d->keyboardMenu || !d->keyboardMenu->isVisible())
            d->openKeyboardMenu();
        return;
    }
    // The event comes through the viewport, in its coordinates.
    d->openMenu(event->pos(), event->globalPos());
}

void LinkDetector::mouseMoveEvent(QMouseEvent* event) {
    if (d->sideways->mouseMove(event))
        return;
    d->passOn(event, [this](QMouseEvent* e) { QTextEdit::mouseMoveEvent(e); });
    const QPoint position = event->position().toPoint();
    if (d->links->pressedIndex() >= 0 &&
        (position - d->links->pressPosition()).manhattanLength() >= QApplication::startDragDistance())
        d->links->setPressed(-1);
    d->setHover(d->links->indexAt(position));
    d->updateCopyButton(position);
}

void LinkDetector::mousePressEvent(QMouseEvent* event) {
    // The pointer reports its own link.
    d->dropFocus(false);
    if (d->sideways->mousePress(event))
        return;
    d->passOn(event, [this](QMouseEvent* e) { QTextEdit::mousePressEvent(e); });
    if (event->button() != Qt::LeftButton)
        return;
    d->links->setPressPosition(event->position().toPoint());
    d->links->setPressed(d->links->indexAt(d->links->pressPosition()));
}

void LinkDetector::mouseReleaseEvent(QMouseEvent* event) {
    if (d->sideways->mouseRelease(event))
        return;
    d->passOn(event, [this](QMouseEvent* e) { QTextEdit::mouseReleaseEvent(e); });
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint position = event->position().toPoint();
    const int pressed = d->links->pressedIndex();
    const bool still = (position - d->links->pressPosition()).manhattanLength() < QApplication::startDragDistance();
    const bool tap = pressed >= 0 && d->links->indexAt(position) == pressed && still && !textCursor().hasSelection();
    d->links->setPressed(-1);
    if (pressed < 0 && !textCursor().hasSelection() && still) {
        const int at = d->positionAt(position);
        for (int i = 0; i < int(d->details.size()); ++i) {
            const DetailsSpan& details = d->details[size_t(i)];
            if (details.contentEnd > details.contentStart && at >= details.summaryStart && at <= details.summaryEnd) {
                toggleDetails(i);
                return;
            }
        }
    }
    if (tap) {
        // Copies: a receiver may well replace this document.
        const QString address = d->links->link(pressed).address;
        const QString text = d->links->link(pressed).text;
        emit linkTapped(address, text);
    }
}

void LinkDetector::mouseDoubleClickEvent(QMouseEvent* event) {
    d->passOn(event, [this](QMouseEvent* e) { QTextEdit::mouseDoubleClickEvent(e); });
    // The first click of the pair was the tap; the second only selects.
    d->links->setPressed(-1);
}

bool LinkDetector::event(QEvent* event) {
    // Tab goes through the links before QWidget would take it to the next widget.
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const bool tab = press->key() == Qt::Key_Tab || press->key() == Qt::Key_Backtab;
        const bool back = press->key() == Qt::Key_Backtab || press->modifiers() & Qt::ShiftModifier;
        if (tab && press->modifiers() & Qt::ControlModifier) {
            // The way out of a document that keeps Tab for its links.
            d->dropFocus(true);
            event->accept();
            focusNextPrevChild(!back);
            return true;
        }
        if (tab && !(press->modifiers() & Qt::AltModifier) && d->moveFocus(!back)) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void LinkDetector::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    // Coming in with Tab lands on the first link in sight, with Shift+Tab on the last.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        d->focus.clear();
        d->moveFocus(event->reason() == Qt::TabFocusReason);
    }
}

void LinkDetector::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    // A menu or another window keeps the link for when the focus comes back.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        d->dropFocus(true);
}

void LinkDetector::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier && d->focus.current()) {
        d->followFocus();
        return;
    }
    if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        d->openKeyboardMenu();
        return;
    }
    // Left and Right scroll a wide box holding the caret; reading keys move
    // the page. With Shift they extend the selection from the (hidden) caret
    // instead, and a box follows it.
    if (d->sideways->key(event) || scrollByReadingKey(verticalScrollBar(), event, true))
        return;
    const int caret = textCursor().position();
    QTextEdit::keyPressEvent(event);
    if (textCursor().position() != caret)
        d->sideways->reveal(textCursor().position(), textCursor().position());
}

void LinkDetector::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // A new theme: the document is drawn again in its colours.
    const DocumentStyle style = DocumentStyle::fromPalette(palette(), d->style.devicePixelRatio).zoomed(d->zoom);
    if (style.text == d->style.text && style.codeBackground == d->style.codeBackground)
        return;
    d->style = style;
    d->images->setStyle(d->style, d->zoom);
    d->restyle();
}

// What QTextEdit::paintEvent does, but with the boxes wider than the
// column shifted by how far they are scrolled sideways.
void LinkDetector::paintEvent(QPaintEvent* event) {
    if (!d->document || document() != d->document.get()) {
        QTextEdit::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible = QRectF(event->rect()).translated(scroll);
    QuoteBars::paint(painter, *document(), d->quotes, *d->codeBlocks, visible, -scroll, d->style);
    CodeBoxes::paint(painter, *document(), *d->codeBlocks, visible, -scroll, d->style);
    HeadingRules::paint(painter, *document(), headings(), visible, -scroll, d->style);
    painter.translate(-scroll);
    // Inline code's background moves with a box that scrolls sideways.
    d->sideways->paint(painter, d->paintContext(), visible, [this](QPainter& under, const QRectF& stretch) {
        InlineCodeBackgrounds::paint(under, *document(), d->inlineCode, stretch, {}, d->style);
    });
    for (const QRectF& line : d->focusShown())
        LinkFocus::paintRing(painter, line, palette());
}

void LinkDetector::wheelEvent(QWheelEvent* event) {
    if (!d->sideways->wheel(event))
        QTextEdit::wheelEvent(event);
}

void LinkDetector::setZoom(qreal factor) {
    if (qFuzzyCompare(factor, d->zoom))
        return;
    d->zoom = factor;
    d->style = DocumentStyle::fromPalette(palette(), d->style.devicePixelRatio).zoomed(factor);
    d->images->setStyle(d->style, d->zoom);
    d->restyle();
    // After the new document is in: the view hands its font to the document
    // it shows, which lays all of it out again.
    setFont(d->style.bodyFont);
}

qreal LinkDetector::zoom() const { return d->zoom; }

bool LinkDetector::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        d->setHover(-1);
        if (!d->copyButton->underMouse())
            d->copyButton->hide();
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString title = d->images->titleAt(help->pos());
        if (!title.isEmpty())
            QToolTip::showText(help->globalPos(), title, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

void LinkDetector::resizeEvent(QResizeEvent* event) {
    // At a new width Qt lays the document out again at once down to the place
    // on show: deep in a long document, for seconds. The view waits at the top
    // instead, unannounced, and comes back once the slices have laid its place out.
    if (relaysOutToPlace(*this, d->narrowestWidth) && !LongDocumentHandover::isShort(*document())) {
        if (!d->wantedPlace)
            d->wantedPlace = Private::WantedPlace{ReadingPlace::captureInPlace(this)};
        const QSignalBlocker quiet(verticalScrollBar());
        verticalScrollBar()->setValue(0);
    }
    // A view that turns narrower than its document can take lays it out at a
    // fixed width, before Qt lays it out at the view's.
    fitLayoutWidth(*this, d->narrowestWidth);
    QTextEdit::resizeEvent(event);
    d->scrollBar->correctRange();
    if (viewport()->width() == d->fittedWidth)
        return;
    // Images are fitted to the new width once it is laid out.
    d->fittedWidth = viewport()->width();
    d->images->refit();
    d->layoutPump->restart();
}

QMimeData* LinkDetector::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (cursor.selectionEnd() - cursor.selectionStart() > SelectionCopy::atOnceCharacters)
        return d->selectionCopy->placeholder(document(), cursor.selectionStart(), cursor.selectionEnd());
    if (!LongRunBreaker::touches(*document(), cursor.selectionStart(), cursor.selectionEnd()))
        return QTextEdit::createMimeDataFromSelection();
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(cursor.selection());
    LongRunBreaker::removeInsertedBreaks(copy);
    auto* data = new QMimeData;
    data->setText(QTextDocumentFragment(&copy).toPlainText());
    data->setHtml(copy.toHtml());
    return data;
}
