#pragma once

#include "markdown_document_builder.h"

#include <QImage>

// What stands in for an image that could not be loaded: a framed picture icon
// with the alternative text, at the size the document asks for if it does.
QImage missingImagePicture(const ImageSpan& image, const DocumentStyle& style);
