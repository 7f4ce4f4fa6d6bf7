/*
 * Puts a block's text on the clipboard on a click and shows a short notice, staying pinned by its
 * right edge while the text changes.
 */
#include "code_copy_button.h"

#include <QClipboard>
#include <QGuiApplication>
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

void CodeCopyButton::showFor(const QRect& blockRect, const QString& code) {
    // Called again for the same code, it leaves a showing "Copied" alone.
    if (code != m_code)
        setText(tr("Copy"));
    m_code = code;
    // QRect::right() is the last pixel inside, hence the + 1: a block 200 wide at x 0 gives 199 -
    // 6 + 1 = 194, leaving pixels 194 to 199 free.
    m_topRight = QPoint(blockRect.right() - margin + 1, blockRect.top() + margin);
    place();
    raise();
    show();
}

void CodeCopyButton::place() {
    adjustSize();
    move(m_topRight.x() - width(), m_topRight.y());
}

QString CodeCopyButton::code() const { return m_code; }

void CodeCopyButton::copy() {
    QGuiApplication::clipboard()->setText(m_code);
    setText(tr("Copied"));
    place();
    QTimer::singleShot(copiedNoticeMs, this, [this] {
        setText(tr("Copy"));
        place();
    });
}
