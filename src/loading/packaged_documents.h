#pragma once

#include "fetch_result.h"

#include <QString>

#include <optional>

// The documents packaged with the application (compiled-in resources under
// "assets/"), addressed as "asset://" + their packaged path.
class PackagedDocuments {
public:
    // The packaged path of `path`: unchanged when it starts with "assets/",
    // otherwise taken from "assets/markdown/".
    static QString packagedPath(const QString& path);
    // The document at a packaged path as UTF-8 text; empty with `error` set when it cannot be read.
    static std::optional<QByteArray> read(const QString& packagedPath, QString* error);
    // The document as a load result; "Asset Not Found" when it cannot be read.
    static FetchResult load(const QString& path);
};
