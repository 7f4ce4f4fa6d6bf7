/*
 * The setters store what the bar could show and then call textMayHaveChanged, which repaints and
 * announces the text if it is another. text() makes the choice between link, note and address,
 * textColor() follows the same order, and paintEvent draws the shortened form from elidedText(). A
 * flashed message covers the note until its timer clears it.
 */
#include "status_bar_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QTimer>

namespace {

constexpr int horizontalPadding = 8;

// The bar paints its text itself, so Qt has nothing to tell screen readers of
// it; this says what QStatusBar's interface would.
class StatusBarAccessible : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(StatusBarWidget* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    // Name and value both give the full text, even where the painted one is cut short.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<const StatusBarWidget*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Null for other kinds of object lets Qt go on to its other factories.
QAccessibleInterface* statusBarAccessible(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<StatusBarWidget*>(object))
        return new StatusBarAccessible(bar);
    return nullptr;
}

} // namespace

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {
    // The factory serves the whole process, so the static makes the first bar install it and later
    // ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(statusBarAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Ignoring the hinted width keeps a long address from widening the column.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
    m_flashTimer = new QTimer(this);
    m_flashTimer->setSingleShot(true);
    connect(m_flashTimer, &QTimer::timeout, this, [this] {
        m_flash.clear();
        textMayHaveChanged();
    });
}

void StatusBarWidget::textMayHaveChanged() {
    // The repaint comes before the comparison because the colour can change while the text does
    // not, as when the hovered link equals the current address.
    update();
    const QString shown = text();
    if (shown == m_announcedText)
        return;
    // Stored before anyone is told, so a slot that calls back into the bar is compared with the
    // new text.
    m_announcedText = shown;
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    emit textChanged(shown);
}

void StatusBarWidget::setValues(const QString& currentUrl, const std::optional<QString>& hoveredLink,
                                bool hasActiveTab) {
    if (m_currentUrl == currentUrl && m_hoveredLink == hoveredLink && m_hasActiveTab == hasActiveTab)
        return;
    m_currentUrl = currentUrl;
    m_hoveredLink = hoveredLink;
    m_hasActiveTab = hasActiveTab;
    textMayHaveChanged();
}

void StatusBarWidget::setNote(const QString& note) {
    if (m_note == note)
        return;
    m_note = note;
    textMayHaveChanged();
}

void StatusBarWidget::flashNote(const QString& note, int milliseconds) {
    m_flash = note;
    // Starting a running timer restarts it: a second flash of 2000 ms, 1500 ms into the first,
    // ends 3500 ms after the first began.
    m_flashTimer->start(milliseconds);
    textMayHaveChanged();
}

QString StatusBarWidget::text() const {
    if (!m_hasActiveTab)
        return {};
    // A link that is present but empty still wins and leaves the bar blank.
    if (m_hoveredLink)
        return *m_hoveredLink;
    return note().isEmpty() ? m_currentUrl : note();
}

QColor StatusBarWidget::textColor() const {
    if (isShowingHoveredLink())
        return palette().color(QPalette::Highlight);
    return palette().color(note().isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);
}

QFont StatusBarWidget::textFont() const {
    QFont f = font();
    f.setPixelSize(fontPixelSize);
    return f;
}

QString StatusBarWidget::elidedText() const {
    // Line breaks in an address must not make a second line.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Measured in the font paintEvent uses, or the cut would not fit. A width of 200 leaves 184
    // pixels; below 16 the limit is 0 instead of negative.
    return QFontMetrics(textFont()).elidedText(line, Qt::ElideRight, qMax(0, width() - 2 * horizontalPadding));
}

QSize StatusBarWidget::sizeHint() const { return {200, barHeight}; }

QSize StatusBarWidget::minimumSizeHint() const { return {0, barHeight}; }

void StatusBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QColor line = palette().color(QPalette::Dark); // the theme's outline
    line.setAlphaF(0.2f);
    // The top line is drawn even without an active tab; the text area below starts one pixel lower
    // to stay clear of it.
    p.fillRect(QRect(0, 0, width(), 1), line);
    if (!m_hasActiveTab)
        return;
    p.setFont(textFont());
    p.setPen(textColor());
    p.drawText(rect().adjusted(horizontalPadding, 1, -horizontalPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
               elidedText());
}
