#pragma once

#include <QToolButton>

// The small "Copy" button at the top right of the code block under the
// pointer. A click asks for the block to be copied, and the button says so.
class CodeCopyButton : public QToolButton {
    Q_OBJECT
public:
    explicit CodeCopyButton(QWidget* viewport);

    // Shows the button in the top right corner of `blockRect` (viewport
    // coordinates) for code block `block`.
    void showFor(const QRect& blockRect, int block);

signals:
    // The code block shown for is to go on the clipboard.
    void copyRequested(int block);

private:
    void copy();
    // Sized to its text, its top right corner where the block wants it.
    void place();

    int m_block = -1;
    QPoint m_topRight;
};
