#include "quorlin_app.h"

#include "browser_screen.h"
#include "browser_screen_state.h"
#include "state_writer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

QuorlinApp::QuorlinApp(PlatformServices services, QWidget* parent)
    : QMainWindow(parent), m_openSettings(services.openSettings), m_mayWriteState(services.mayWriteState) {
    setWindowTitle(QStringLiteral("Quorlin"));
    m_screen = new BrowserScreen(std::move(services), this);
    setCentralWidget(m_screen);
    m_settle.setSingleShot(true);
    m_settle.setInterval(moveSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &QuorlinApp::saveWindowState);
}

void QuorlinApp::showFromSavedGeometry() {
    bool maximized = true;
    double width = 1200, height = 800;
    std::optional<double> left, top;
    if (auto settings = m_openSettings ? m_openSettings() : nullptr) {
        maximized = settings->value("window_maximized", true).toBool();
        width = settings->value("window_width", 1200.0).toDouble();
        height = settings->value("window_height", 800.0).toDouble();
        if (settings->contains("window_left"))
            left = settings->value("window_left").toDouble();
        if (settings->contains("window_top"))
            top = settings->value("window_top").toDouble();
    }
    resize(qRound(width), qRound(height));
    if (left && top) {
        move(qRound(*left), qRound(*top));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    if (maximized)
        showMaximized();
    m_placed = true;
    // The documents are asked for once the window has the size it shows
    // first, before it is painted: a restored one is built and laid out
    // once, at that size, for the first paint.
    m_screen->start();
}

// Geometry is a convenience: a failed write keeps the last stored values.
// The state's writer stores it, as storing rewrites the whole store.
StateWriter* QuorlinApp::geometryWriter() const {
    if ((m_mayWriteState && !m_mayWriteState()) || !m_openSettings)
        return nullptr;
    return m_screen->state()->stateWriter();
}

void QuorlinApp::saveWindowState() {
    StateWriter* writer = geometryWriter();
    if (!writer)
        return;
    const bool maximized = isMaximized();
    writer->setPreference(QStringLiteral("window_maximized"), maximized);
    if (!maximized) {
        writer->setPreference(QStringLiteral("window_width"), double(width()));
        writer->setPreference(QStringLiteral("window_height"), double(height()));
        writer->setPreference(QStringLiteral("window_left"), double(frameGeometry().x()));
        writer->setPreference(QStringLiteral("window_top"), double(frameGeometry().y()));
    }
}

void QuorlinApp::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (m_placed)
        m_settle.start();
}

void QuorlinApp::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_placed)
        m_settle.start();
}

void QuorlinApp::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_placed) {
        const auto previous = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        if (bool(previous & Qt::WindowMaximized) != isMaximized()) {
            // Leaving the maximised state, the window takes its normal frame
            // a moment later: that frame is written once it has settled, and
            // until then the one stored before still holds.
            if (StateWriter* writer = geometryWriter())
                writer->setPreference(QStringLiteral("window_maximized"), isMaximized());
            if (!isMaximized())
                m_settle.start();
        }
    }
}

void QuorlinApp::closeEvent(QCloseEvent* event) {
    m_settle.stop();
    saveWindowState();
    // Scroll offsets live in memory between saves; keep them for the next run.
    m_screen->state()->saveBrowserState();
    m_screen->state()->flushPendingSave();
    event->accept();
}
