#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;

// Lays a document out on pages on a worker: to a printer set up by the print
// dialog, or into a PDF file. The pages keep the document's fonts, code,
// tables, formulas and pictures (2 cm margins, page numbers at the foot),
// and in a PDF its links stay links.
//
// `document` is a copy owned by no thread (LinkDetector::printableDocument);
// the worker takes it and frees it. `done` runs later on the thread of
// `context`, with an empty text or what went wrong; never when context is gone.
namespace DocumentPrinting {

// Sizes given in pixels come out as on a 96-dpi screen.
constexpr int resolution = 96;

void print(std::unique_ptr<QTextDocument> document, std::shared_ptr<QPrinter> printer, QObject* context,
           std::function<void(const QString& error)> done);
void exportPdf(std::unique_ptr<QTextDocument> document, const QString& path, const QString& title, QObject* context,
               std::function<void(const QString& error)> done);

} // namespace DocumentPrinting
