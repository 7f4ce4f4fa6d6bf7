#pragma once

#include "text_finder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <vector>

class DocumentText;
class QTextDocument;
class QWidget;

// Finds every match of a query in the document of one text view and marks
// them: all of them on screen, the current one in a stronger colour. In a
// Markdown document the formulas are searched in their TeX source, and a
// match there marks the formula. The
// search runs on a copy of the document's text in a worker; its result is
// delivered later on this object's thread and dropped when the query, the view
// or its document has changed meanwhile. Only the matches in sight are drawn,
// so marking costs the same in a document of any size.
class FindHighlighter : public QObject {
    Q_OBJECT
public:
    explicit FindHighlighter(QObject* parent = nullptr);
    ~FindHighlighter() override;

    // The view searched; null detaches. A query already set is searched again.
    void setView(QTextEdit* view);
    QTextEdit* view() const { return m_view; }

    // Starts a search; an empty query clears the marks.
    void setQuery(const QString& query);
    QString query() const { return m_query; }
    // Search again in the view's current document (after it was rebuilt).
    void refresh();

    // Move to the next / previous match, wrapping around, and scroll to it.
    void next();
    void previous();

    bool isSearching() const { return m_searching; }
    int matchCount() const { return int(m_matches.size()); }
    // 0-based; -1 while there is none.
    int currentMatch() const { return m_current; }
    // Document position of the current match; -1 while there is none.
    int currentPosition() const;

signals:
    // `current` counts from 1 (0 when there is no match); emitted when a search
    // has finished and whenever the current match changes.
    void resultsChanged(int current, int total);
    // Emitted before the view is scrolled to a match, with where it was.
    void aboutToJump(int fromOffset);

private:
    class Overlay;
    friend class Overlay;

    void startSearch();
    void search(const QString& text);
    void searchFinished(quint64 generation, const std::vector<TextFinder::TextMatch>& matches);
    void select(int index);
    void scrollToCurrent();
    int topPosition() const;
    void updateOverlay();

    QPointer<QTextEdit> m_view;
    QPointer<QTextDocument> m_document;
    QPointer<Overlay> m_overlay;
    DocumentText* m_text;
    QString m_query;
    std::vector<TextFinder::TextMatch> m_matches;
    int m_current = -1;
    bool m_searching = false;
    quint64 m_generation = 0;
    QList<QMetaObject::Connection> m_viewConnections;
};
