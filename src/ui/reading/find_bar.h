#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// The slim bar at the bottom of a column for finding text in its document:
// the query field, "3 of 17" or "No matches", previous, next and close.
// Enter / F3 ask for the next match, Shift+Enter / Shift+F3 the previous one,
// Esc closes the bar.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    // Shows the bar and puts the focus in its field, the text selected.
    void open();
    // Hides the bar; emits closed when it was shown.
    void close();

    QString query() const;
    // `current` counts from 1; total 0 shows "No matches" (nothing for an empty query).
    void setResult(int current, int total);
    QString resultText() const;
    QLineEdit* field() const { return m_field; }

signals:
    void queryChanged(const QString& query);
    void nextRequested();
    void previousRequested();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadIcons();

    bool m_iconsLoaded = false;
    QLineEdit* m_field = nullptr;
    QLabel* m_result = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_close = nullptr;
};
