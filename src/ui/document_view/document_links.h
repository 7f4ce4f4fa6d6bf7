#pragma once

#include "markdown_document_builder.h"

#include <QCursor>
#include <QHash>
#include <QPoint>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

class LayoutPump;
class QTextDocument;
class QTextEdit;

// The links of the document a view shows, and how each is drawn: by kind,
// lit while the pointer is over it, tinted while pressed, and an anchor link
// that leads nowhere drawn as broken. Lit and tinted links are the view's
// extra selections. Restyling an anchor link waits until the whole document
// is laid out (the view's layout pump), so that an edit never lays out a
// long document in one go.
class DocumentLinks {
public:
    DocumentLinks(QTextEdit* view, LayoutPump* pump);

    // The document shown now, its links and how far their colours stand out
    // from the page; hover and press are forgotten.
    void setDocument(QTextDocument* document, std::vector<LinkSpan> links, const LinkContrast& contrast);
    const std::vector<LinkSpan>& links() const { return m_links; }
    const LinkSpan& link(int index) const { return m_links[size_t(index)]; }
    // The index of the link under a point of the viewport; -1 for none.
    int indexAt(const QPoint& viewportPosition) const;

    std::optional<QString> hoveredLink() const { return m_hoveredLink; }
    // The pointer is over link `index` (-1: none); false when that is
    // already so. The links of the address entered are lit.
    bool setHovered(int index);
    // The pointer left the links and no press is held, without restyling:
    // the document is about to be replaced.
    void forgetPointer();
    // The pointer shows the text cursor, as away from links.
    void showTextCursor();

    int pressedIndex() const { return m_pressedSpan; }
    QPoint pressPosition() const { return m_pressPosition; }
    void setPressPosition(QPoint position) { m_pressPosition = position; }
    // A press on a link tints it until the button comes up.
    void setPressed(int index);

    // Asks `isValid` about every anchor link and restyles those whose answer changed.
    void recolourAnchors(const std::function<bool(const QString& anchorLink)>& isValid);
    // The same for a document not shown yet; its own named places lead somewhere.
    static void recolourAnchors(MarkdownDocument& built, const std::function<bool(const QString& anchorLink)>& isValid,
                                const LinkContrast& contrast);
    // The restyling left for when the layout was complete.
    void applyStaleStyles();

private:
    void showStates();
    void restyleLink(int index);

    QTextEdit* m_view;
    LayoutPump* m_pump;
    QTextDocument* m_document = nullptr;
    std::vector<LinkSpan> m_links;
    LinkContrast m_contrast;
    std::optional<QHash<QString, QList<int>>> m_linksByAddress;
    QSet<int> m_staleLinks;
    std::optional<QString> m_hoveredLink;
    int m_hoveredSpan = -1;
    int m_pressedSpan = -1;
    QPoint m_pressPosition;
    QCursor m_textCursorShape;
};
