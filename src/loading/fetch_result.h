#pragma once

#include <QByteArray>
#include <QString>

// The outcome of loading one address. Error pages are results too: they always
// come with isMarkdown true and contentType "text/markdown".
struct FetchResult {
    QByteArray content; // UTF-8
    bool isMarkdown = true;
    QString contentType;
    QString url;
};
