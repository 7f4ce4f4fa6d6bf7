/*
 * Keeps a button pinned by its top right corner to a code block, and swaps its label for a short
 * notice after a click. The corner is stored because the width changes with the label, so each
 * change of text is followed by placing the button again.
 */
#include "code_copy_button.h"

#include <QTimer>

namespace {

constexpr int margin = 6;
constexpr int copiedNoticeMs = 1200;

} // namespace

CodeCopyButton::CodeCopyButton(QWidget* viewport) : QToolButton(viewport) {
    setText(tr("Copy"));
    setToolTip(tr("Copy the code"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    setStyleSheet(QStringLiteral("QToolButton { padding: 1px 7px; }"));
    hide();
    connect(this, &QToolButton::clicked, this, &CodeCopyButton::copy);
}

void CodeCopyButton::showFor(const QRect& blockRect, int block) {
    // Showing the button again for the same block leaves a "Copied" notice standing.
    if (block != m_block || isHidden())
        setText(tr("Copy"));
    m_block = block;
    // QRect::right() is one less than the true edge: for x from 0 and width 500 it is 499, and the
    // corner lands at 494.
    m_topRight = QPoint(blockRect.right() - margin + 1, blockRect.top() + margin);
    place();
    raise();
    show();
}

void CodeCopyButton::place() {
    adjustSize();
    move(m_topRight.x() - width(), m_topRight.y());
}

void CodeCopyButton::copy() {
    emit copyRequested(m_block);
    setText(tr("Copied"));
    place();
    QTimer::singleShot(copiedNoticeMs, this, [this] {
        setText(tr("Copy"));
        place();
    });
}
