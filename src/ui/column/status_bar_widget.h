#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QTimer;

// The strip under a column's document: the hovered link in the highlight
// colour, else a note (in the text colour) or the active tab's address (in a
// muted colour); empty without an active tab. One line, cut with an ellipsis at the end.
// Screen readers see it as a status bar named by its full text, told when the text changes.
class StatusBarWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 24;
    static constexpr int fontPixelSize = 12;

    explicit StatusBarWidget(QWidget* parent = nullptr);

    void setValues(const QString& currentUrl, const std::optional<QString>& hoveredLink, bool hasActiveTab);
    // A short message shown in place of the address (a hovered link still
    // wins) until it is set back to empty.
    void setNote(const QString& note);
    // A message shown for a moment over the note.
    void flashNote(const QString& note, int milliseconds);
    // What is shown of the two.
    QString note() const { return m_flash.isEmpty() ? m_note : m_flash; }

    // The full text shown (before eliding) and whether it is the hovered link.
    QString text() const;
    bool isShowingHoveredLink() const { return m_hasActiveTab && m_hoveredLink.has_value(); }
    QColor textColor() const;
    QString elidedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The full text is another; assistive technology has been told.
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    // Repaints, and tells assistive technology when the text is another.
    void textMayHaveChanged();

    QString m_currentUrl;
    std::optional<QString> m_hoveredLink;
    bool m_hasActiveTab = false;
    QString m_note;
    QString m_flash;
    QTimer* m_flashTimer = nullptr;
    QString m_announcedText;
};
