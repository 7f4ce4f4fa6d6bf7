/*
 * Builds a Markdown page from a local folder. `load` reads the folder entry by entry into a
 * `Listing`, sorting out what is shown, what is only counted and which README to use;
 * `markdownPage` then sorts the rows, writes the table and the counts, and appends the README's
 * text. File names pass through `escapedText` as text and `linkDestination` as links, so that they
 * cannot change the page's structure. The helpers for names and parents expect a path without
 * trailing slashes, which `load` removes first.
 */
#include "folder_page.h"

#include "document_file_names.h"
#include "error_pages.h"
#include "utf8_text.h"

#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Entry {
    QString name;
    bool isFolder = false;
    bool known = false; // size and time were read
    qint64 size = 0;
    qint64 modifiedSecs = 0;
};

// What the listing found beside the rows it shows.
struct Listing {
    // In the order the folder gave them, until `markdownPage` sorts them.
    std::vector<Entry> entries;
    qsizetype unlisted = 0; // entries past maxListedEntries
    // Counted but not named on the page; includes folders and documents whose names cannot be
    // shown.
    qsizetype otherFiles = 0;
    QString readme; // shown below the listing, listed or not
};

// Names that a Markdown link or a table cell cannot carry as they are: line
// breaks and other control characters, and bytes that are not text in the
// file system's encoding (the link would name another file).
bool isShowableName(const QByteArray& raw, const QString& name) {
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return QFile::encodeName(name) == raw;
}

// Needs a path without a trailing slash: "/home/notes" gives "notes", but "/home/notes/" would
// give an empty name.
QString folderName(const QString& path) {
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// A slash at the start is the root itself and must stay: "/notes" gives "/", while "/home/notes"
// gives "/home".
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The root already ends with a slash, so "/" and "etc" give "/etc" and not "//etc".
QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Units step by 1024, so 1536 reads "1.5 kB"; the C locale keeps the decimal point the same
// whatever the user's language.
QString sizeText(qint64 bytes) {
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Folders first, then as people read numbers and letters: "note 2" before
// "Note 10", whatever the case.
void sortForReading(std::vector<Entry>& entries) {
    // The C locale's collation compares code points, ignoring both wishes.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A key is made once per name, since the sort compares each name many times and comparing keys
    // is cheaper than collating the strings again.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(entries.size());
    for (const Entry& entry : entries)
        keys.push_back(collator.sortKey(entry.name));
    // Indexes are sorted in place of the entries, so that `keys[i]` keeps belonging to
    // `entries[i]` during the sort.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (entries[a].isFolder != entries[b].isFolder)
            return entries[a].isFolder;
        const int byReading = keys[a].compare(keys[b]);
        if (byReading != 0)
            return byReading < 0;
        // Names that differ only in case, such as "Notes.md" and "notes.md", can collate as equal;
        // comparing them plainly gives a fixed order, here the capital first.
        return entries[a].name < entries[b].name;
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once in `order`, so no entry is moved from twice.
    for (const size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

// The README a folder shows below its listing, by preference: the first of
// these names (without regard to case; the exact spelling wins a tie).
const QString readmeNames[] = {QStringLiteral("readme.md"), QStringLiteral("readme.markdown"),
                               QStringLiteral("index.md"), QStringLiteral("index.markdown")};

// The place in `readmeNames`, where lower is better: "README.MD" gives 0, "index.md" gives 2, and
// any other name gives -1.
int readmeRank(const QString& name) {
    const QString lower = name.toLower();
    for (int i = 0; i < int(std::size(readmeNames)); ++i) {
        if (lower == readmeNames[i])
            return i;
    }
    return -1;
}

// Front matter means something only at the start of a document; below the
// listing it would read as a rule and a heading.
QByteArray withoutFrontMatter(const QByteArray& text) {
    // The opening line must be exactly three dashes; a longer rule such as "----" leaves the text
    // as it is.
    if (!text.startsWith("---\n") && !text.startsWith("---\r\n"))
        return text;
    qsizetype at = text.indexOf('\n') + 1;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        // A closing line at the very end has no line break, so `end + 1` would pass the end:
        // "---\na\n---" has 9 bytes and `end` is 9, and the smaller value gives an empty rest.
        if (line == "---" || line == "...")
            return text.mid(std::min(end + 1, text.size()));
        at = end + 1;
    }
    // Without a closing line the dashes were no front matter, and nothing may be cut.
    return text;
}

// The README's text, or why it cannot be shown.
QByteArray readmeText(const QString& path, qint64 maxBytes, QString* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return {};
    }
    // Asking for one byte over the limit tells a file that just fits from one that is too large,
    // without reading the rest of it.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        *problem = tooLargeMessage(maxBytes);
        return {};
    }
    std::optional<QByteArray> text = checkedUtf8(std::move(bytes));
    if (!text) {
        *problem = QStringLiteral("it is not valid UTF-8");
        return {};
    }
    return withoutFrontMatter(*text);
}

// Sorts the entries of `listing` in place, so their order has changed when this returns.
QByteArray markdownPage(const QString& path, Listing& listing, qint64 maxReadmeBytes) {
    const QString name = folderName(path);
    QString page;
    page.reserve(256 + qsizetype(listing.entries.size()) * 160);
    page += QStringLiteral("# ") + FolderPage::escapedText(name) + QStringLiteral("\n\n");
    if (path != u"/") {
        page += QStringLiteral("[Parent folder](") +
                FolderPage::linkDestination(FolderPage::addressOf(parentOf(path))) + QStringLiteral(") · ");
    }
    page += FolderPage::escapedText(path == u"/" ? path : path + u'/') + QStringLiteral("\n\n");

    sortForReading(listing.entries);
    qsizetype folders = 0;
    qsizetype documents = 0;
    // An empty folder gets no table at all, only the line "0 folders, 0 documents."
    if (!listing.entries.empty())
        page += QStringLiteral("| Name | Size | Modified |\n| :--- | ---: | :--- |\n");
    for (const Entry& entry : listing.entries) {
        const QString entryPath = childPath(path, entry.name);
        const QString address =
            entry.isFolder ? FolderPage::addressOf(entryPath) : QStringLiteral("file://") + entryPath;
        page += QStringLiteral("| [") + FolderPage::escapedText(entry.isFolder ? entry.name + u'/' : entry.name) +
                QStringLiteral("](") + FolderPage::linkDestination(address) + QStringLiteral(") | ");
        // A folder's own size says nothing about what it holds, so its cell stays blank, as does
        // that of a file whose status could not be read.
        if (!entry.isFolder && entry.known)
            page += sizeText(entry.size);
        page += QStringLiteral(" | ");
        if (entry.known)
            page += QDateTime::fromSecsSinceEpoch(entry.modifiedSecs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        page += QStringLiteral(" |\n");
        if (entry.isFolder)
            ++folders;
        else
            ++documents;
    }

    QStringList counts;
    counts << (folders == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(folders));
    counts << (documents == 1 ? QStringLiteral("1 document") : QStringLiteral("%1 documents").arg(documents));
    // The extra line break makes a blank line after the last row; without it the counts would be
    // read as one more row of the table.
    page += u'\n' + counts.join(QStringLiteral(", "));
    if (listing.otherFiles > 0) {
        page += listing.otherFiles == 1 ? QStringLiteral("; 1 other file is not listed")
                                        : QStringLiteral("; %1 other files are not listed").arg(listing.otherFiles);
    }
    page += QStringLiteral(".\n");
    if (listing.unlisted > 0) {
        page += QStringLiteral("\nThe folder holds %1 more entries; only the first %2 read are listed.\n")
                    .arg(listing.unlisted)
                    .arg(FolderPage::maxListedEntries);
    }

    // In both branches a blank line goes before the "---": directly under the counts it would turn
    // them into a heading instead of drawing a rule.
    if (!listing.readme.isEmpty()) {
        QString problem;
        const QByteArray text = readmeText(childPath(path, listing.readme), maxReadmeBytes, &problem);
        // Only `problem` tells a failure, because an empty README also gives empty text.
        if (!problem.isEmpty()) {
            page += QStringLiteral("\n---\n\n") + FolderPage::escapedText(listing.readme) +
                    QStringLiteral(" cannot be shown: ") + FolderPage::escapedText(problem) + u'\n';
        } else {
            // Kept as UTF-8: a README may be long.
            return (page + QStringLiteral("\n---\n\n")).toUtf8() + text;
        }
    }
    return page.toUtf8();
}

} // namespace

// Goes through the names by preference and tries four spellings of each, so it makes at most
// sixteen lookups however large the folder is.
QString FolderPage::readmeAt(const QString& folder) {
    for (const QString& name : readmeNames) {
        const qsizetype dot = name.indexOf(u'.');
        const QString stem = name.left(dot);
        const QString suffix = name.mid(dot);
        const QString capitalised = stem.left(1).toUpper() + stem.mid(1);
        for (const QString& spelling : {stem.toUpper() + suffix, name, capitalised + suffix, name.toUpper()}) {
            const QString path = childPath(folder, spelling);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

QString FolderPage::addressOf(const QString& path) {
    QString folder = path;
    // The length test keeps the root's only slash: "/home/notes//" becomes "/home/notes", but "/"
    // stays.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder == u"/" ? QStringLiteral("file:///") : QStringLiteral("file://") + folder + u'/';
}

QString FolderPage::escapedText(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    // Positions outside the text count as no word character, so an underscore at either end is
    // escaped.
    const auto isWordChar = [&](qsizetype i) { return i >= 0 && i < text.size() && text.at(i).isLetterOrNumber(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        bool escape = QStringView(u"\\`*[]<>&$~|!").contains(c);
        // "my_notes" is plain text; "_drafts" and "a_" could open or close emphasis.
        if (c == u'_')
            escape = !isWordChar(i - 1) || !isWordChar(i + 1);
        // A "#" ending a heading would be taken for its closing sequence.
        if (c == u'#' && i == text.size() - 1)
            escape = true;
        // "12:30" becomes "12\:30", while the colon in "a: b" stays as it is.
        if (c == u':' && i + 1 < text.size() && text.at(i + 1).isLetterOrNumber())
            escape = true; // no ":emoji:" shortcodes in names
        if (escape)
            out += u'\\';
        out += c;
    }
    return out;
}

QString FolderPage::linkDestination(const QString& address) {
    // Within angle brackets a destination may hold spaces and parentheses, as in "notes (1).md",
    // which would end or confuse a bare one.
    QString out = QStringLiteral("<");
    out.reserve(address.size() + 8);
    // "&" is escaped so that a name holding "&amp;" is not read as a character reference and made
    // to lead to another file.
    for (const QChar c : address) {
        // "|" too: a table's cells are split before their links are read.
        if (c == u'<' || c == u'>' || c == u'\\' || c == u'&' || c == u'|')
            out += u'\\';
        out += c;
    }
    return out + u'>';
}

FetchResult FolderPage::load(const QString& givenPath, qint64 maxReadmeBytes) {
    QString path = givenPath;
    // `folderName` and `parentOf` rely on this, and it gives one folder the same url however many
    // slashes it came with.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString url = addressOf(path);
    const QString shownPath = path == u"/" ? path : path + u'/';

    const QByteArray encoded = QFile::encodeName(path);
    // The pointer closes the folder on every way out, the error pages included.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(encoded.constData()), &::closedir);
    if (!folder) {
        // Kept at once, since building the strings below may change `errno`.
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return errorPageResult(QStringLiteral("Permission Denied"),
                                   QStringLiteral("Permission denied: ") + shownPath, url);
        return errorPageResult(QStringLiteral("File System Error"),
                               QStringLiteral("Could not read the folder: ") + shownPath +
                                   QStringLiteral("\n\nError: ") + QString::fromLocal8Bit(std::strerror(error)),
                               url);
    }

    Listing listing;
    // Belongs to `folder` and is closed with it, so it must not be closed separately.
    const int descriptor = ::dirfd(folder.get());
    for (;;) {
        // Only readdir's own failure counts; a look at an entry may fail too.
        errno = 0;
        const dirent* item = ::readdir(folder.get());
        if (!item) {
            if (errno != 0) {
                return errorPageResult(QStringLiteral("File System Error"),
                                       QStringLiteral("Could not read the folder: ") + shownPath +
                                           QStringLiteral("\n\nError: ") + QString::fromLocal8Bit(std::strerror(errno)),
                                       url);
            }
            break;
        }
        if (item->d_name[0] == '.')
            continue; // hidden, and "." and ".."
        // A copy of the name, since the next `readdir` may overwrite the entry.
        const QByteArray raw(item->d_name);
        const QString name = QFile::decodeName(raw);
        // The kind is known from the folder itself on most file systems; a
        // link or an unknown kind needs a look at what it leads to.
        bool isFolder = item->d_type == DT_DIR;
        bool isFile = item->d_type == DT_REG;
        struct stat status {};
        bool known = false;
        // A regular file without a document's name is settled by its kind alone, which saves a
        // status call for each such file in a large folder.
        const bool mayShow =
            isFolder || item->d_type == DT_LNK || item->d_type == DT_UNKNOWN || (isFile && isDocumentFileName(name));
        // With no flags the call follows links, so a link to a folder is listed as a folder. If it
        // fails, the kind given by the folder stands: a document is still listed, without size and
        // time, while a broken link is neither folder nor file and drops out below.
        if (mayShow && ::fstatat(descriptor, item->d_name, &status, 0) == 0) {
            known = true;
            isFolder = S_ISDIR(status.st_mode);
            isFile = S_ISREG(status.st_mode);
        }
        if (!isFolder && !(isFile && isDocumentFileName(name))) {
            // Beside files, this counts entries that were ruled out by kind without a look, such
            // as a socket. A link that leads nowhere, or to something that is neither folder nor
            // file, is passed over uncounted.
            if (isFile || (!known && !mayShow))
                ++listing.otherFiles;
            continue;
        }
        if (!isShowableName(raw, name)) {
            ++listing.otherFiles;
            continue;
        }
        // The README by its rank; the exact spelling wins a tie, whatever order the folder gives.
        if (isFile) {
            // Done before the limit below, so a README is found even when its own row is no longer
            // listed. A better rank replaces an earlier find: "readme.md" (0) takes over from
            // "index.md" (2).
            const int rank = readmeRank(name);
            const int best = listing.readme.isEmpty() ? -1 : readmeRank(listing.readme);
            if (rank >= 0 && (best < 0 || rank < best || (rank == best && name < listing.readme)))
                listing.readme = name;
        }
        // The limit applies in the order the folder is read, before any sorting. Reading goes on
        // only to count: 20,003 entries fit to show give 20,000 rows and 3 unlisted.
        if (qsizetype(listing.entries.size()) == maxListedEntries) {
            ++listing.unlisted;
            continue;
        }
        Entry entry;
        entry.name = name;
        entry.isFolder = isFolder;
        entry.known = known;
        if (known) {
            entry.size = status.st_size;
            entry.modifiedSecs = status.st_mtim.tv_sec;
        }
        listing.entries.push_back(std::move(entry));
    }
    return FetchResult{markdownPage(path, listing, maxReadmeBytes), true, QStringLiteral("text/markdown"), url};
}
