/*
 * Turns raw file system events into one settled report per real change. An event marks its path as
 * pending and restarts a timer; when the timer fires, each pending path is compared with the
 * signature stored for it, and a report goes out only if they differ. Parent folders are watched
 * along with the paths themselves, because a file that was deleted or replaced loses its own
 * watch. A folder's README is watched on the folder's behalf. The maps of signatures, folders and
 * READMEs have to stay in step with the paths held by the system watcher.
 */
#include "local_file_watcher.h"

#include "folder_page.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {

// Counts from the first call and is not negative, which leaves -1 free to mean that nothing is
// pending.
qint64 nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

} // namespace

// The watcher and the timer are children of this object, so QObject deletes them.
LocalFileWatcher::LocalFileWatcher(qint64 maxFileBytes, int settleMs, int maxDelayMs, QObject* parent)
    : QObject(parent), m_maxFileBytes(maxFileBytes), m_settleMs(settleMs), m_maxDelayMs(maxDelayMs),
      m_watcher(new QFileSystemWatcher(this)), m_settleTimer(new QTimer(this)) {
    m_settleTimer->setSingleShot(true);
    connect(m_settleTimer, &QTimer::timeout, this, &LocalFileWatcher::settle);
    // The same file may be watched for itself and as a folder's README, so both are marked.
    // touched() ignores whichever of them has no signature.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        touched(path);
        const QString folder = m_readmeFolders.value(path);
        if (!folder.isEmpty())
            touched(folder);
    });
    // A file replaced by a rename, or deleted and made again, shows up as a
    // change of its folder.
    // A watched folder's own entries changing shows up the same way.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
        const QString cleaned = QDir::cleanPath(folder);
        QStringList touchedPaths;
        // A change in /docs marks /docs itself and /docs/a.md if they are watched, but not
        // /docs/sub/b.md. Files marked only because a neighbour changed drop out in settle(),
        // where their signatures are still equal.
        for (auto it = m_signatures.cbegin(); it != m_signatures.cend(); ++it) {
            if (it.key() == cleaned || folderOf(it.key()) == cleaned || folderOf(it.key()) == folder)
                touchedPaths << it.key();
        }
        for (const QString& path : std::as_const(touchedPaths))
            touched(path);
    });
}

LocalFileWatcher::~LocalFileWatcher() = default;

// For a missing path the fields keep their defaults, so two looks at a missing path compare equal.
// The README's size and time are included because editing it in place leaves the folder's own time
// as it was.
LocalFileWatcher::Signature LocalFileWatcher::signatureOf(const QString& path) {
    const QFileInfo info(path);
    Signature s;
    s.exists = info.exists();
    s.isFile = info.isFile();
    s.isFolder = info.isDir();
    if (s.isFile)
        s.size = info.size();
    // A folder's time changes with its entries.
    if (s.isFile || s.isFolder)
        s.modified = info.lastModified();
    if (s.isFolder) {
        s.readme = FolderPage::readmeAt(path);
        if (!s.readme.isEmpty()) {
            const QFileInfo readme(s.readme);
            s.readmeSize = readme.size();
            s.readmeModified = readme.lastModified();
        }
    }
    return s;
}

// Makes readme the one README held for this folder; an empty one just lets the old one go. The
// system watch is removed only if the file is not also watched for itself.
void LocalFileWatcher::watchReadme(const QString& folder, const QString& readme) {
    for (auto it = m_readmeFolders.begin(); it != m_readmeFolders.end();) {
        if (it.value() != folder || it.key() == readme) {
            ++it;
            continue;
        }
        if (!m_signatures.contains(it.key()))
            m_watcher->removePath(it.key());
        it = m_readmeFolders.erase(it);
    }
    if (readme.isEmpty())
        return;
    m_readmeFolders.insert(readme, folder);
    // The watch follows the file: after a rename over it, it is set again.
    if (!m_watcher->files().contains(readme))
        m_watcher->addPath(readme);
}

void LocalFileWatcher::setWatchedFiles(const QStringList& paths) {
    // The set and cleanPath fold duplicates together: "/a/./b.md" and "/a/b.md" are watched once.
    QSet<QString> wanted;
    for (const QString& path : paths) {
        if (!path.isEmpty())
            wanted.insert(QDir::cleanPath(path));
    }
    for (auto it = m_signatures.begin(); it != m_signatures.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // A copy is needed, since the key goes away with the erased entry. Erasing first also lets
        // a folder and its README be dropped in either order: the first leaves the shared watch in
        // place and the second removes it.
        const QString path = it.key();
        m_pending.remove(path);
        m_folders.remove(path);
        it = m_signatures.erase(it);
        watchReadme(path, {});
        // A file shown in a tab of its own may be a watched folder's README too.
        if (!m_readmeFolders.contains(path))
            m_watcher->removePath(path);
    }
    QSet<QString> folders;
    for (const QString& path : std::as_const(wanted)) {
        folders.insert(folderOf(path));
        // A path already watched keeps its old signature, so a change still pending for it is not
        // lost.
        if (!m_signatures.contains(path)) {
            const Signature signature = signatureOf(path);
            m_signatures.insert(path, signature);
            // Has to come before rewatch(), which uses m_folders to choose between watching a
            // folder and a file.
            if (signature.isFolder)
                m_folders.insert(path);
            rewatch(path);
            if (signature.isFolder)
                watchReadme(path, signature.readme);
        }
        if (m_folders.contains(path))
            folders.insert(path);
    }
    const QStringList watchedFolders = m_watcher->directories();
    for (const QString& folder : watchedFolders) {
        if (!folders.contains(folder))
            m_watcher->removePath(folder);
    }
    // Folders just added by rewatch() are already in watchedFolders and are not added twice.
    for (const QString& folder : std::as_const(folders)) {
        if (!watchedFolders.contains(folder) && QFileInfo(folder).isDir())
            m_watcher->addPath(folder);
    }
}

void LocalFileWatcher::rewatch(const QString& path) {
    // The watch follows the file's inode: after a rename over it, or a delete,
    // it has to be set again on whatever is at the path now.
    const QFileInfo info(path);
    // A path first seen as a folder is not watched as a file if a file takes its place.
    if (m_folders.contains(path)) {
        if (info.isDir() && !m_watcher->directories().contains(path))
            m_watcher->addPath(path);
        return;
    }
    if (!m_watcher->files().contains(path) && info.isFile())
        m_watcher->addPath(path);
}

void LocalFileWatcher::touched(const QString& path) {
    if (!m_signatures.contains(path))
        return;
    m_pending.insert(path);
    if (m_firstPendingAt < 0)
        m_firstPendingAt = nowMs();
    const qint64 waited = nowMs() - m_firstPendingAt;
    // With the defaults of 200 and 1000 ms, an event at 0 sets the timer for 200 and one at 150
    // moves it to 350. If events keep coming, one at 900 waits only 100 ms, and a later one than
    // 1000 waits 0.
    m_settleTimer->start(int(std::max<qint64>(0, std::min<qint64>(m_settleMs, m_maxDelayMs - waited))));
}

void LocalFileWatcher::settle() {
    // Both are reset before any report, so events that arrive from here on start a new burst with
    // its own deadline.
    m_firstPendingAt = -1;
    const QSet<QString> pending = std::exchange(m_pending, {});
    for (const QString& path : pending) {
        // Looked up anew for each path, since a slot called by an earlier report may have changed
        // the watched files.
        const auto it = m_signatures.find(path);
        if (it == m_signatures.end())
            continue;
        // The watch is set before the signature is taken, so a change made after that look still
        // raises an event.
        rewatch(path);
        const Signature now = signatureOf(path);
        const Signature before = std::exchange(*it, now);
        if (m_folders.contains(path))
            watchReadme(path, now.readme);
        if (now == before)
            continue;
        // The order matters: a missing path is neither file nor folder and would otherwise be
        // reported as notAFile. A file replaced by a folder, or a folder by a file, is notAFile.
        if (!now.exists)
            emit fileUnavailable(path, Problem::missing);
        else if (m_folders.contains(path) && now.isFolder)
            emit fileChanged(path);
        else if (m_folders.contains(path))
            emit fileUnavailable(path, Problem::notAFile);
        else if (!now.isFile)
            emit fileUnavailable(path, Problem::notAFile);
        else if (now.size > m_maxFileBytes)
            emit fileUnavailable(path, Problem::tooLarge);
        else
            emit fileChanged(path);
    }
}
