#include "state_writer.h"

#include "state_store.h"

#include <QThread>
#include <QTimer>
#include <utility>

class StateWriter::Worker : public QObject {
public:
    explicit Worker(SettingsFactory openSettings) : m_openSettings(std::move(openSettings)) {}

    // On the writing thread.
    bool write(const BrowserState& state) {
        // A failed save leaves the previous stored state; the model in memory goes on.
        if (!m_settings)
            m_settings = m_openSettings();
        return m_settings && StateStore::save(*m_settings, state);
    }

    // Preferences set together are written together; closing writes any left.
    void setPreference(const QString& key, const QVariant& value) {
        if (!m_settings)
            m_settings = m_openSettings();
        if (!m_settings)
            return;
        m_settings->setValue(key, value);
        if (std::exchange(m_syncScheduled, true))
            return;
        QTimer::singleShot(0, this, [this] { syncPreferences(); });
    }

    // Writes the preferences set and not yet written.
    void syncPreferences() {
        if (m_settings && std::exchange(m_syncScheduled, false))
            m_settings->sync();
    }

    // Also on the writing thread: the store belongs to it.
    void close() { m_settings.reset(); }

private:
    SettingsFactory m_openSettings;
    std::unique_ptr<QSettings> m_settings;
    bool m_syncScheduled = false;
};

void storePreference(const PreferenceWriter& write, const std::function<std::unique_ptr<QSettings>()>& openSettings,
                     const QString& key, const QVariant& value) {
    if (write) {
        write(key, value);
    } else if (const auto settings = openSettings ? openSettings() : nullptr) {
        settings->setValue(key, value);
    }
}

StateWriter::StateWriter(SettingsFactory openSettings, QObject* parent)
    : QObject(parent), m_thread(new QThread(this)), m_worker(new Worker(std::move(openSettings))) {
    m_thread->setObjectName(QStringLiteral("state writer"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

StateWriter::~StateWriter() {
    finish();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

void StateWriter::save(const BrowserState& state) {
    if (m_writing)
        m_waiting = state.snapshot(); // the latest wins
    else
        startWrite(state.snapshot());
}

void StateWriter::setPreference(const QString& key, const QVariant& value) {
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, key, value] { worker->setPreference(key, value); }, Qt::QueuedConnection);
}

void StateWriter::startWrite(BrowserState state) {
    m_writing = true;
    const quint64 write = ++m_writeCount;
    QMetaObject::invokeMethod(
        m_worker,
        [this, write, worker = m_worker, state = std::move(state)] {
            const bool ok = worker->write(state);
            // Back on the owner's thread; the owner outlives the writing thread.
            QMetaObject::invokeMethod(
                this, [this, write, ok] { writeFinished(write, ok); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void StateWriter::writeFinished(quint64 write, bool ok) {
    if (!m_writing || write != m_writeCount)
        return; // finish() has already seen to it
    m_writing = false;
    if (m_waiting) {
        BrowserState next = std::move(*m_waiting);
        m_waiting.reset();
        startWrite(std::move(next));
    }
    emit written(ok);
}

void StateWriter::finish() {
    // Writes run in order on the writing thread: one more that waits for its
    // turn ends after the one in flight.
    std::optional<BrowserState> last = std::move(m_waiting);
    m_waiting.reset();
    bool ok = true;
    // Preferences set before are written too.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, &last, &ok] {
            ok = !last || worker->write(*last);
            worker->syncPreferences();
        },
        Qt::BlockingQueuedConnection);
    if (m_writing || last) {
        m_writing = false;
        emit written(ok);
    }
}
