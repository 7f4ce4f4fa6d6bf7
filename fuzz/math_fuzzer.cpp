// The math typesetter, inline and display, on any TeX text.
#include "fuzz_support.h"
#include "math_renderer.h"

#include <QFont>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const QFont font(QStringLiteral("DejaVu Serif"), 12);
    // The first byte picks the mode, so that both are reached from one corpus.
    const bool display = data[0] & 1;
    (void)renderMath(inputText(data + 1, size - 1), display, font, Qt::black, 1.0);
    return 0;
}
