/*
 * Draws one-colour SVG resources in a given colour by writing that colour into the SVG text before
 * it is parsed. Direct painting and button icons share one cache of parsed renderers. A button
 * icon carries an engine that draws the SVG afresh at the size asked for, with its two colours
 * fixed when the icon was made.
 */
#include "themed_icon.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>
#include <memory>

namespace {

// Renderers per icon and colour; the few icons and theme colours keep this small.
QSvgRenderer* rendererFor(const QString& name, const QColor& color) {
    // Both caches last for the whole run and have no lock, so calls must stay on one thread.
    static QHash<QString, QByteArray> sources;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    // The key leaves out alpha, as in "name|#ff0000": colours that differ only in alpha share a
    // renderer, and ThemedIcon::paint applies the alpha itself.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexRgb);
    if (const auto it = renderers.constFind(key); it != renderers.constEnd())
        return it->get();
    auto source = sources.find(name);
    if (source == sources.end()) {
        QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
        // A file that cannot be opened is remembered as empty bytes and not tried again; its
        // renderer is invalid, so painting it draws nothing.
        source = sources.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    QByteArray svg = *source;
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    renderers.insert(key, renderer);
    // The plain pointer stays good because the hash owns the renderer and entries are never
    // removed.
    return renderer.get();
}

// Draws the SVG at whatever size a button asks for.
class ThemedIconEngine : public QIconEngine {
public:
    ThemedIconEngine(QString name, QColor normal, QColor disabled)
        : m_name(std::move(name)), m_normal(normal), m_disabled(disabled) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Active and selected icons use the normal colour; only the disabled mode differs.
        ThemedIcon::paint(*painter, m_name, QRectF(rect), mode == QIcon::Disabled ? m_disabled : m_normal);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` is in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size);
        // A new pixmap has undefined content, so it is cleared before the icon is drawn over it.
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(), pixmap.size()), mode, state);
        }
        // Set after painting, so that the drawing above counts in device pixels. A 32 x 32 pixmap
        // with scale 2 then shows as 16 x 16.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }
    QIconEngine* clone() const override { return new ThemedIconEngine(m_name, m_normal, m_disabled); }
    QString key() const override { return QStringLiteral("ThemedIconEngine"); }

private:
    QString m_name;
    QColor m_normal;
    QColor m_disabled;
};

} // namespace

void ThemedIcon::paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    QSvgRenderer* renderer = rendererFor(name, color);
    if (!renderer->isValid())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the opacity the painter already has: 0.5 with a colour alpha of 0.45 gives
    // 0.225.
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer->render(&painter, box);
    painter.restore();
}

QIcon ThemedIcon::icon(const QString& name, const QPalette& palette) {
    QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    disabled.setAlphaF(0.45f);
    // QIcon takes ownership of the engine.
    return QIcon(new ThemedIconEngine(name, palette.color(QPalette::WindowText), disabled));
}

// The colour does not matter for this test; black merely completes the cache key.
bool ThemedIcon::isValid(const QString& name) { return rendererFor(name, Qt::black)->isValid(); }
