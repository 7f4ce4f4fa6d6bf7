#pragma once

#include <QStackedWidget>

class QLabel;

// What a column shows below its tab strip: a note when no tab is active, a
// progress indicator while the active tab loads, or the stack of its
// documents (and their source) inset from the column's edges.
class DocumentArea : public QStackedWidget {
    Q_OBJECT
public:
    explicit DocumentArea(QWidget* parent = nullptr);

    void showNoTab();
    void showProgress();
    void showDocuments();
    bool isShowingProgress() const;
    bool isShowingDocuments() const;

    QLabel* noTabLabel() const { return m_noTabLabel; }
    // The documents' stack; one of them at a time is on show.
    QStackedWidget* documentStack() const { return m_documentStack; }
    // Whether `view` is on show at the size it will keep: an offset in it
    // then means the line it will show.
    bool hasSettledGeometry(const QWidget* view) const;

    // A line in the highlight colour along the area's edge, in the inset
    // around the documents, while one of them has the keyboard focus.
    void setFocusRingShown(bool shown);
    bool isFocusRingShown() const { return m_focusRingShown; }
    static constexpr int focusRingWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_noTabLabel = nullptr;
    QWidget* m_progressPage = nullptr;
    QWidget* m_documentPage = nullptr;
    QStackedWidget* m_documentStack = nullptr;
    bool m_focusRingShown = false;
};
