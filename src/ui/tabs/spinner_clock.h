#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

class QPainter;
class QRectF;
class QWidget;

// One clock for every loading spinner, so they turn in step and only one timer
// runs: a widget subscribes while its spinner is visible and is repainted at
// the spinner's frame rate until it unsubscribes (or is destroyed).
class SpinnerClock : public QObject {
    Q_OBJECT
public:
    static constexpr int frameMs = 16;

    static SpinnerClock& instance();

    void subscribe(QWidget* widget, bool subscribed);
    bool isSubscribed(const QWidget* widget) const;

    // A turning arc whose length swells and shrinks, like the usual
    // indeterminate circle, at the clock's current time.
    static void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal strokeWidth);

private:
    explicit SpinnerClock(QObject* parent);
    qreal seconds() const { return m_elapsed.elapsed() / 1000.0; }

    QElapsedTimer m_elapsed;
    QTimer m_timer;
    QHash<const QWidget*, QMetaObject::Connection> m_widgets;
};
