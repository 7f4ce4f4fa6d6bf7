#include "long_document_handover.h"

#include "background_document_build.h"
#include "utf8_text.h"
#include "work_pool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace {

// A long text's first screen is cut between these two sizes.
constexpr qsizetype firstScreenCharacters = 12 * 1024;
constexpr qsizetype firstScreenSearchLimit = 40 * 1024;

// Where the first screen's text ends: after a blank line (also one inside a
// quote) or before an item of a list at the left edge, outside fenced code,
// so that the blocks above it come out as they do in the whole document.
// Zero when there is no such place near the start.
qsizetype firstScreenEnd(const QString& text) {
    bool inFence = false;
    QChar fence;
    qsizetype lineStart = 0;
    const qsizetype limit = std::min(text.size(), firstScreenSearchLimit);
    while (lineStart < limit) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0 || lineEnd >= limit)
            return 0;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart).trimmed();
        if (line.startsWith(u"```") || line.startsWith(u"~~~")) {
            if (!inFence) {
                inFence = true;
                fence = line.front();
            } else if (line.front() == fence) {
                inFence = false;
            }
        } else if (!inFence && lineStart >= firstScreenCharacters) {
            // A blank line, also one inside a quote (markers only).
            if (std::all_of(line.begin(), line.end(), [](QChar c) { return c == u'>' || c.isSpace(); }))
                return lineEnd + 1;
            // Before an item at the left edge: a long tight list has no blank line.
            static const QRegularExpression item(QStringLiteral("^([-*+]|[0-9]{1,9}[.)])[ \t]"));
            if (item.match(QStringView(text).mid(lineStart, lineEnd - lineStart)).hasMatch())
                return lineStart;
        }
        lineStart = lineEnd + 1;
    }
    return 0;
}

} // namespace

LongDocumentHandover::LongDocumentHandover(QObject* parent)
    : QObject(parent), m_build(new BackgroundDocumentBuild(this)) {
    connect(m_build, &BackgroundDocumentBuild::headingsFound, this, &LongDocumentHandover::headingsFound);
    connect(m_build, &BackgroundDocumentBuild::built, this, [this](const std::shared_ptr<MarkdownDocument>& built) {
        m_firstScreen.reset();
        m_complete = true;
        emit completed(built);
    });
}

LongDocumentHandover::~LongDocumentHandover() = default;

std::optional<MarkdownDocument> LongDocumentHandover::show(const QByteArray& text, const QString& baseUrl, bool whole,
                                                           LinkStyling styling, const DocumentStyle& style) {
    if (whole && isShort(text)) {
        m_build->cancel();
        m_complete = true;
        m_firstScreen.reset();
        return buildMarkdownDocument(text, baseUrl, styling, style);
    }
    m_complete = false;
    if (whole)
        m_build->start(text, baseUrl, styling.homeSiteHostPrefix, style);
    else
        m_build->cancel();
    // The first screen shown already stays when the text starts the same
    // way (the whole of a text whose start was shown while it was read).
    // UTF-8 takes at most three bytes for each UTF-16 unit: the stretch
    // decoded holds as many units as the search for the end looks at.
    const QString head = QString::fromUtf8(utf8Start(text, 3 * firstScreenSearchLimit));
    const QString start = head.left(firstScreenEnd(head));
    if (m_firstScreen && *m_firstScreen == std::pair(start, baseUrl))
        return std::nullopt;
    // The view's own answer about anchors may need the headings of the
    // whole text, which the worker finds; until then those of the start count.
    const AnchorIndex headings = AnchorIndex::extractHeadingPositions(start);
    styling.isValidAnchor = [&headings](const QString& link) { return headings.contains(link.mid(1)); };
    m_firstScreen = std::pair(start, baseUrl);
    return buildMarkdownDocument(start, baseUrl, styling, style);
}

bool LongDocumentHandover::isShort(const QTextDocument& document) {
    return document.characterCount() <= immediateCharacters;
}

// Taking a long document apart takes a while; a worker does it. Qt's layout
// may still have timers running: leaving this thread takes them off its
// event loop, to be put back on the next thread's. The worker takes the
// document in and puts them back before it deletes the document, so that
// they stop where they run.
void LongDocumentHandover::discard(std::unique_ptr<QTextDocument> document) {
    if (!document || isShort(*document))
        return;
    document->moveToThread(nullptr);
    workPool().start([gone = document.release()] {
        gone->moveToThread(QThread::currentThread());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        delete gone;
    });
}
