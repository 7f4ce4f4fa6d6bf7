/*
 * Collects a query and shows a result, but does no searching itself. Typing, the buttons and the
 * keys caught in the field become signals; whoever handles them reports back through setResult.
 * The bar starts hidden, and its icons are loaded the first time it is shown.
 */
#include "find_bar.h"

#include "text_finder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(4);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(tr("Find in page"));
    // A placeholder is gone once the reader types; screen readers keep the name.
    m_field->setAccessibleName(tr("Find in page"));
    // The highlighter cuts queries at the same limit, so the text in the field is the text
    // searched for.
    m_field->setMaxLength(TextFinder::maxQueryLength);
    // The filter sees the field's key presses before the line edit handles them.
    m_field->installEventFilter(this);

    m_result = new QLabel(this);
    // Room for five-digit counts is reserved, so the field does not change width as the numbers up
    // to that size change.
    m_result->setMinimumWidth(m_result->fontMetrics().horizontalAdvance(QStringLiteral("99999 of 99999")));

    auto button = [this](const QString& name, const QString& tip) {
        auto* b = new QToolButton(this);
        // An icon alone says nothing to a screen reader.
        b->setAccessibleName(name);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    m_previous = button(tr("Previous match"), tr("Previous Match (Shift+Enter)"));
    m_next = button(tr("Next match"), tr("Next Match (Enter)"));
    m_close = button(tr("Close find bar"), tr("Close (Esc)"));

    layout->addWidget(m_field, 1);
    layout->addWidget(m_result);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_close);

    connect(m_field, &QLineEdit::textChanged, this, &FindBar::queryChanged);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(m_next, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    hide();
}

// The style's icons are read from image files: a start-up would wait for
// them in every column, for a bar that is mostly never opened.
void FindBar::loadIcons() {
    if (m_iconsLoaded)
        return;
    m_iconsLoaded = true;
    m_field->setClearButtonEnabled(true);
    m_previous->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
}

void FindBar::showEvent(QShowEvent* event) {
    // Loading here rather than in open() covers a bar made visible in some other way.
    loadIcons();
    QWidget::showEvent(event);
}

void FindBar::open() {
    show();
    // On a bar that is already open this still takes the focus back and selects the old query, so
    // typing replaces it.
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindBar::close() {
    // isHidden() tells whether the bar itself was hidden, not whether it can be seen: inside an
    // invisible parent an open bar still closes and emits closed.
    if (isHidden())
        return;
    hide();
    emit closed();
}

QString FindBar::query() const { return m_field->text(); }

void FindBar::setResult(int current, int total) {
    if (m_field->text().isEmpty())
        m_result->clear();
    else if (total == 0)
        m_result->setText(tr("No matches"));
    else
        m_result->setText(tr("%1 of %2").arg(current).arg(total));
}

QString FindBar::resultText() const { return m_result->text(); }

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            emit(shift ? previousRequested() : nextRequested());
            // Returning true ends the event here, so neither the field nor a parent widget acts on
            // the same key.
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
