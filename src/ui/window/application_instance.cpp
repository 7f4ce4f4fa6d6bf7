#include "application_instance.h"

#include "browser_screen.h"
#include "browser_screen_state.h"
#include "desktop_color_scheme.h"
#include "instance_client.h"
#include "instance_server.h"
#include "markdown_document_builder.h"
#include "preferences.h"
#include "quorlin_app.h"
#include "quorlin_theme.h"
#include "work_pool.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLockFile>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <limits>

namespace {

// Runs `step` once something in `window` has been painted for the first
// time (soon after, from the event loop), so that what the first screen does
// not need waits for it.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* window, std::function<void()> step)
        : QObject(window), m_window(window), m_step(std::move(step)) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done && watched->isWidgetType() &&
            (watched == m_window || m_window->isAncestorOf(static_cast<QWidget*>(watched)))) {
            m_done = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_step();
                deleteLater();
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_step;
    bool m_done = false;
};

} // namespace

ApplicationInstance::ApplicationInstance(QObject* parent)
    : QObject(parent), m_socketPath(InstanceServer::defaultSocketPath()) {}

ApplicationInstance::~ApplicationInstance() = default;

// Finds the document's fonts on a worker while the window is being made:
// the font database and the fonts' files, which the first text laid out
// would otherwise wait for on this thread.
void ApplicationInstance::warmFonts() {
    const DocumentStyle style = DocumentStyle::fromPalette(QApplication::palette());
    workPool().start([fonts = QList<QFont>{style.bodyFont, style.monoFont, QApplication::font()}] {
        for (QFont font : fonts) {
            QFontMetricsF(font).horizontalAdvance(QStringLiteral("Quorlin"));
            font.setBold(true);
            QFontMetricsF(font).horizontalAdvance(QStringLiteral("Quorlin"));
        }
    });
}

void ApplicationInstance::start(const QStringList& addresses) {
    auto* client = new InstanceClient(this);
    connect(client, &InstanceClient::handedOff, this, [this, client] {
        client->deleteLater();
        emit finished(0);
    });
    connect(client, &InstanceClient::failed, this, [this, client, addresses] {
        client->deleteLater();
        openWindow(addresses);
    });
    client->handOff(m_socketPath, addresses);
}

// The holder of the state's lock writes the state; another window may take
// the lock over once its holder has died (a lock of a dead process is stale).
bool ApplicationInstance::mayWriteState() {
    return m_stateLock && (m_stateLock->isLocked() || m_stateLock->tryLock(0));
}

void ApplicationInstance::openWindow(const QStringList& addresses) {
    warmFonts();
    {
        const auto settings = Preferences::open();
        // Beside the store; QSettings keeps its own "<file>.lock" for single writes.
        const QString lockPath = QFileInfo(settings->fileName()).absolutePath() + QStringLiteral("/state-writer.lock");
        QDir().mkpath(QFileInfo(lockPath).absolutePath());
        m_stateLock = std::make_unique<QLockFile>(lockPath);
        // A live holder keeps its lock however long it runs.
        m_stateLock->setStaleLockTime(std::numeric_limits<int>::max());
        m_stateLock->tryLock(0);

        m_colorScheme = new DesktopColorScheme(DesktopColorScheme::preferenceFrom(settings.get()),
                                               QApplication::palette().window().color().lightnessF() < 0.5,
                                               DesktopColorScheme::contrastPreferenceFrom(settings.get()), this);
    }
    const auto applyTheme = [scheme = m_colorScheme] {
        QuorlinTheme::apply(scheme->isDark(), scheme->isHighContrast());
    };
    applyTheme();
    connect(m_colorScheme, &DesktopColorScheme::changed, this, applyTheme);
    connect(m_colorScheme, &DesktopColorScheme::contrastChanged, this, applyTheme);

    PlatformServices services = PlatformServices::system();
    services.mayWriteState = [this] { return mayWriteState(); };
    m_window = std::make_unique<QuorlinApp>(std::move(services));
    // The desktop's answer comes after the first paint however soon it is
    // asked, and connecting to its bus takes a while.
    new AfterFirstPaint(m_window.get(), [scheme = QPointer(m_colorScheme)] {
        if (scheme)
            scheme->start();
    });
    m_window->showFromSavedGeometry();
    m_window->screen()->state()->openAddresses(true, addresses);

    if (m_stateLock->isLocked()) {
        m_server = new InstanceServer(this);
        connect(m_server, &InstanceServer::addressesReceived, this, &ApplicationInstance::openReceived);
        m_server->listen(m_socketPath);
    }
}

void ApplicationInstance::openReceived(const QStringList& addresses) {
    if (!m_window)
        return;
    m_window->screen()->state()->openAddresses(true, addresses);
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}
