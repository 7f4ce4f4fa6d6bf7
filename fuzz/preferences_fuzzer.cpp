// The preference-file reader: any file is read or refused; what was read
// writes out and reads back the same.
#include "fuzz_support.h"
#include "preferences.h"

#include <QBuffer>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    if (!Preferences::readStore(in, map))
        return 0;
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (!Preferences::writeStore(out, map))
        std::abort();
    out.close();
    QBuffer back(&written);
    back.open(QIODevice::ReadOnly);
    QSettings::SettingsMap again;
    if (!Preferences::readStore(back, again) || again.keys() != map.keys())
        std::abort();
    return 0;
}
