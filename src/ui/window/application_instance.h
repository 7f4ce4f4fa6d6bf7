#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

class DesktopColorScheme;
class InstanceServer;
class QLockFile;
class QuorlinApp;

// One Quorlin per user session. A starting process first offers its addresses
// to a running one (which opens them and comes forward) and then ends; when
// none answers in time it opens its own window. The process holding the saved
// state's lock is the one that writes the state and serves the socket; a
// window opened beside a hung instance writes nothing until that lock is free.
class ApplicationInstance : public QObject {
    Q_OBJECT
public:
    explicit ApplicationInstance(QObject* parent = nullptr);
    ~ApplicationInstance() override;

    // Hands the addresses over or opens the window with them; `exitCode`
    // tells main when this process has nothing more to do.
    void start(const QStringList& addresses);

    QuorlinApp* window() const { return m_window.get(); }

signals:
    void finished(int exitCode);

private:
    void warmFonts();
    void openWindow(const QStringList& addresses);
    void openReceived(const QStringList& addresses);
    bool mayWriteState();

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_stateLock;
    std::unique_ptr<QuorlinApp> m_window;
    InstanceServer* m_server = nullptr;
    DesktopColorScheme* m_colorScheme = nullptr;
};
