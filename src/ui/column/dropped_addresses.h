#pragma once

#include <QStringList>

class QMimeData;

// What a drop onto a column opens: local Markdown or text files and folders
// (as file:// addresses) and web addresses. Anything else in the drop (images,
// other programs' data) makes the whole drop refused.
class DroppedAddresses {
public:
    // The addresses to open, or none when the drop is to be refused.
    static QStringList from(const QMimeData& data);
    static bool isOpenableFile(const QString& path);
};
