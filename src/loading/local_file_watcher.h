#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

// Watches the local files that tabs show and reports each change once it has
// settled: a burst of writes, or an editor that saves by writing a new file
// and renaming it over the old one, gives one report. A file that goes away is
// reported as unavailable, and as changed again once it is back. A folder
// (as a folder page shows it) is reported as changed when its entries change:
// one is made, removed or renamed, or its README changes. Reports are
// delivered later from the event loop.
class LocalFileWatcher : public QObject {
    Q_OBJECT
public:
    enum class Problem { missing, notAFile, tooLarge };

    // A change is reported once the file has been quiet for settleMs, or
    // maxDelayMs after the first event of a change that never settles.
    explicit LocalFileWatcher(qint64 maxFileBytes, int settleMs = 200, int maxDelayMs = 1000,
                              QObject* parent = nullptr);
    ~LocalFileWatcher() override;

    // The absolute paths of files and folders to watch; the others are let go.
    void setWatchedFiles(const QStringList& paths);
    QStringList watchedFiles() const { return m_signatures.keys(); }

signals:
    void fileChanged(const QString& path);
    void fileUnavailable(const QString& path, LocalFileWatcher::Problem problem);

private:
    struct Signature {
        bool exists = false;
        bool isFile = false;
        bool isFolder = false;
        qint64 size = -1;
        QDateTime modified;
        // A folder's README, which its page shows.
        QString readme;
        qint64 readmeSize = -1;
        QDateTime readmeModified;
        bool operator==(const Signature&) const = default;
    };

    static Signature signatureOf(const QString& path);
    void touched(const QString& path);
    void settle();
    void rewatch(const QString& path);
    void watchReadme(const QString& folder, const QString& readme);

    qint64 m_maxFileBytes;
    int m_settleMs;
    int m_maxDelayMs;
    QFileSystemWatcher* m_watcher;
    QTimer* m_settleTimer;
    qint64 m_firstPendingAt = -1;
    QHash<QString, Signature> m_signatures;
    QSet<QString> m_pending;
    // Paths that were folders when watched: they are to stay folders.
    QSet<QString> m_folders;
    // The README watched for each watched folder, by the README's path.
    QHash<QString, QString> m_readmeFolders;
};
