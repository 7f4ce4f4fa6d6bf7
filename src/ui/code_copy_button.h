#pragma once

#include <QString>
#include <QToolButton>

// The small "Copy" button at the top right of the code block under the
// pointer. A click puts the block's text, exactly as written, on the clipboard.
class CodeCopyButton : public QToolButton {
    Q_OBJECT
public:
    explicit CodeCopyButton(QWidget* viewport);

    // Shows the button in the top right corner of `blockRect` (viewport
    // coordinates) for the block whose text is `code`.
    void showFor(const QRect& blockRect, const QString& code);
    QString code() const;

private:
    void copy();
    // Sized to its text, its top right corner where the block wants it.
    void place();

    QString m_code;
    QPoint m_topRight;
};
