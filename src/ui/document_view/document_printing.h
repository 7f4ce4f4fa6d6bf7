#pragma once

#include "print_source.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;

// Builds a document from its print source and lays it out on pages, all on a
// worker: to a printer set up by the print dialog, or into a PDF file. The
// pages keep the document's fonts, code, tables, formulas, quotes and pictures
// (2 cm margins, page numbers at the foot), and in a PDF its links stay links.
//
// `done` runs later on the thread of `context`, with an empty text or what
// went wrong; never when context is gone.
namespace DocumentPrinting {

// Sizes given in pixels come out as on a 96-dpi screen.
constexpr int resolution = 96;

// The style of printed pages: the light theme's, whatever the screen shows,
// at the reader's zoom; code and tables wrap to fit the page.
DocumentStyle pageStyle(qreal zoom, qreal devicePixelRatio = 2.0);

void print(PrintSource source, std::shared_ptr<QPrinter> printer, QObject* context,
           std::function<void(const QString& error)> done);
void exportPdf(PrintSource source, const QString& path, const QString& title, QObject* context,
               std::function<void(const QString& error)> done);

} // namespace DocumentPrinting
