#include "fuzz_support.h"

#include <QGuiApplication>

// Never destroyed: libFuzzer leaves through exit(), after which Qt's own
// statics are gone and destroying the application would crash.
void ensureGuiApplication() {
    static QGuiApplication* app = nullptr;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quorlin-fuzz";
    static char* argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
}

QString inputText(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}
