/*
 * Turns an address into a FetchResult by reading the disk in the calling thread. The address
 * becomes an absolute path first, then special files, folders, missing files and files over the
 * cap are each answered before anything is opened. What remains is read into one buffer, checked
 * as UTF-8 and classed as Markdown or plain text. A long Markdown file hands its first part to the
 * caller midway through the reading. The two base folders for relative paths are looked up on
 * first need and then kept, so a copy made after that needs no lookup of its own.
 */
#include "local_file_loader.h"

#include "address_resolution.h"
#include "document_file_names.h"
#include "error_pages.h"
#include "folder_page.h"
#include "media_type.h"
#include "utf8_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

// What stands at a path that exists but is neither a regular file nor a folder.
// Reading one could block for ever (a FIFO) or never end (a device).
QString notRegularFileMessage(const QString& path) {
    // This general wording stays when stat fails or reports a type not named below.
    QString kind = QStringLiteral("a special file");
    struct stat status {};
    // stat follows symbolic links, so a link to a FIFO is described as the FIFO it leads to.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        if (S_ISFIFO(status.st_mode))
            kind = QStringLiteral("a FIFO (named pipe)");
        else if (S_ISCHR(status.st_mode))
            kind = QStringLiteral("a character device");
        else if (S_ISBLK(status.st_mode))
            kind = QStringLiteral("a block device");
        else if (S_ISSOCK(status.st_mode))
            kind = QStringLiteral("a socket");
    }
    return QStringLiteral("This is not a regular file but %1; only regular files are read").arg(kind);
}

} // namespace

LocalFileLoader::LocalFileLoader(qint64 maxBytes)
    : m_maxBytes(maxBytes), m_locationLookup([](QStandardPaths::StandardLocation location) {
          return QStandardPaths::writableLocation(location);
      }) {}

FetchResult LocalFileLoader::load(const QString& address, const StartHandler& started) {
    QString path = address;
    const qsizetype prefix = path.indexOf(u"file://");
    if (prefix >= 0)
        path.remove(prefix, 7);
    if (!path.startsWith(u'/'))
        path = resolvedPath(path);
    const QString url = QStringLiteral("file://") + path;

    const QFileInfo info(path);
    // This has to come before the open below, which could block on a FIFO. A path where nothing
    // exists fails the exists() test and goes on to the "File Not Found" page.
    if (!info.isFile() && !info.isDir() && info.exists()) {
        return errorPageResult(QStringLiteral("Error Loading File"),
                               QStringLiteral("Could not load file: ") + path + QStringLiteral("\n\nError: ") +
                                   notRegularFileMessage(path),
                               url);
    }
    if (info.isDir())
        return FolderPage::load(path, m_maxBytes);
    if (!info.isFile()) {
        // An address that ends in "/" asked for a folder.
        const QString what = path.endsWith(u'/') ? QStringLiteral("The folder does not exist: ")
                                                 : QStringLiteral("The file does not exist: ");
        return errorPageResult(QStringLiteral("File Not Found"), what + path, url);
    }
    // Refusing by the reported size avoids allocating the buffer at all. The size is tested again
    // after reading, because the file may have grown or reported too little.
    if (info.size() > m_maxBytes) {
        return errorPageResult(QStringLiteral("Error Loading File"),
                               QStringLiteral("Could not load file: ") + path + QStringLiteral("\n\nError: ") +
                                   tooLargeMessage(m_maxBytes),
                               url);
    }

    // Serves a failed open, a failed read and text that is not UTF-8. The decoding message has
    // neither permission phrase in it, so it ends in the "File System Error" page.
    auto fileSystemFailure = [&](const QString& description) {
        if (description.contains(u"Permission denied") || description.contains(u"Operation not permitted")) {
            return errorPageResult(
                QStringLiteral("Permission Denied"),
                QStringLiteral(
                    "## File Permission Error\n\nUnable to read the file due to permission restrictions. "
                    "On macOS, the application needs explicit permission to access files outside of its "
                    "container.\n\n### How to Fix This:\n\n1. Try using a system dialog to select the file "
                    "instead of entering the path directly\n2. Save the file to your Documents folder, which "
                    "is typically accessible\n3. Use the File > Open dialog in the system menu\n\n"
                    "### Technical Details:\nPath: ") +
                    path + QStringLiteral("\nError: ") + description + u'\n',
                url);
        }
        return errorPageResult(
            QStringLiteral("File System Error"),
            QStringLiteral("Could not read file: ") + path + QStringLiteral("\n\nError: ") + description, url);
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fileSystemFailure(file.errorString());
    // Read into a buffer sized from the file, growing it only for a file that
    // grows meanwhile (or reports no size), and never past the cap.
    QByteArray bytes(std::min(info.size(), m_maxBytes) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    // A file this long has passed the cap check, so the buffer is larger than startBytes and the
    // reads below stay inside it.
    if (started && info.size() > startAfterBytes && isMarkdownFileName(path)) {
        while (filled < startBytes) {
            const qint64 count = file.read(bytes.data() + filled, startBytes - filled);
            if (count < 0)
                return fileSystemFailure(file.errorString());
            if (count == 0)
                break;
            filled += count;
        }
        // A file that shrank meanwhile gives no start, and neither does one whose start is not
        // valid UTF-8. The final check of the whole text then decides the result.
        if (filled == startBytes) {
            if (std::optional<QByteArray> start = checkedUtf8(utf8Start(bytes, filled).toByteArray()))
                started(*start);
        }
    }
    // Goes on from filled, so the bytes read for the start are not read again.
    for (;;) {
        // With a cap of 100 and a reported size of 30, the buffer grows from 31 to 62 and then to
        // 101 bytes. Once 101 are filled, the file is known to be over the cap and reading stops.
        if (filled == bytes.size()) {
            if (filled > m_maxBytes)
                break;
            bytes.resize(std::min(filled * 2, m_maxBytes + 1));
        }
        const qint64 count = file.read(bytes.data() + filled, bytes.size() - filled);
        if (count < 0)
            return fileSystemFailure(file.errorString());
        if (count == 0)
            break;
        filled += count;
    }
    // Cuts off the tail of the buffer that was never written.
    bytes.truncate(filled);
    if (bytes.size() > m_maxBytes) {
        return errorPageResult(QStringLiteral("Error Loading File"),
                               QStringLiteral("Could not load file: ") + path + QStringLiteral("\n\nError: ") +
                                   tooLargeMessage(m_maxBytes),
                               url);
    }
    std::optional<QByteArray> text = checkedUtf8(std::move(bytes));
    if (!text)
        return fileSystemFailure(utf8DecodeFailure());

    const QString contentType =
        isMarkdownFileName(path) ? QStringLiteral("text/markdown") : QStringLiteral("text/plain");
    // Must run before the text is moved into the result. The name settles it for "text/markdown";
    // for "text/plain" the text itself is examined.
    const bool isMarkdown = isLikelyMarkdown(*text, contentType, path);
    return FetchResult{std::move(*text), isMarkdown, contentType, url};
}

// The candidates are tried in two passes, so a file named "notes" in the current directory wins
// over a folder named "notes" in the documents folder. The list always has the current directory
// in it, so constFirst() is valid even when nothing exists.
QString LocalFileLoader::resolvedPath(const QString& path) {
    ensurePaths();
    QStringList candidates;
    if (m_documentsPath)
        candidates << posixJoin(*m_documentsPath, path);
    if (m_supportPath)
        candidates << posixJoin(*m_supportPath, path);
    candidates << posixJoin(QDir::currentPath(), path);
    // A file wins; failing one, a folder (shown as its page).
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return candidates.constFirst();
}

// m_documentsPath doubles as the mark that the lookup is done. It is set even after a failure, so
// a failed lookup is not repeated and a lookup function set later has no effect.
void LocalFileLoader::ensurePaths() {
    if (m_documentsPath)
        return;
    const QString documents = m_locationLookup(QStandardPaths::DocumentsLocation);
    const QString support = documents.isEmpty() ? QString() : m_locationLookup(QStandardPaths::AppDataLocation);
    // One failure discards both answers: a documents folder that was found is not used without a
    // support folder.
    if (documents.isEmpty() || support.isEmpty()) {
        m_documentsPath = QStringLiteral(".");
        m_supportPath = QStringLiteral(".");
        return;
    }
    m_documentsPath = documents;
    m_supportPath = support;
}
