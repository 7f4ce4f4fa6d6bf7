#pragma once

#include "browser_state.h"

#include <QObject>
#include <QSettings>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// Stores one preference; the state writer's setPreference, where there is one.
using PreferenceWriter = std::function<void(const QString& key, const QVariant& value)>;
// Stores one preference with `write`, or else in a store `openSettings` opens (if it gives one).
void storePreference(const PreferenceWriter& write, const std::function<std::unique_ptr<QSettings>()>& openSettings,
                     const QString& key, const QVariant& value);

// Writes the browsing state to the preference store on a thread of its own.
// save() takes a snapshot of the model (its strings are shared, so this is
// cheap) and returns at once; the writer serialises and writes snapshots one
// at a time, and of those waiting only the latest is written. written() is
// emitted on the owner's thread after each write. finish() (and the
// destructor) write whatever is still waiting before they return, so nothing
// is lost at quit. Each write replaces the store's file whole, as before.
class StateWriter : public QObject {
    Q_OBJECT
public:
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;

    // The store is opened on the writing thread, once, on the first write.
    explicit StateWriter(SettingsFactory openSettings, QObject* parent = nullptr);
    ~StateWriter() override;

    void save(const BrowserState& state);
    // Stores one preference on the writing thread, in turn with the saves:
    // the store rewrites its whole file, the browsing state with it.
    void setPreference(const QString& key, const QVariant& value);
    // Blocks until every snapshot taken and every preference set so far is written. For quitting.
    void finish();
    bool isIdle() const { return !m_writing && !m_waiting; }

signals:
    void written(bool ok);

private:
    class Worker;

    void startWrite(BrowserState state);
    void writeFinished(quint64 write, bool ok);

    QThread* m_thread;
    Worker* m_worker;
    bool m_writing = false;
    quint64 m_writeCount = 0;
    std::optional<BrowserState> m_waiting;
};
