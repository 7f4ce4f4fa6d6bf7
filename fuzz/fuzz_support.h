#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: a GUI application on the offscreen platform
// (fonts and text layout need one), made once per process.
void ensureGuiApplication();

// The input as text: UTF-8 with malformed sequences replaced, as a loader
// that decodes leniently would hand it on.
QString inputText(const uint8_t* data, size_t size);
