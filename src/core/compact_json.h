#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>

// The text nlohmann's dump(-1) writes for `value` (no ensure_ascii, invalid
// UTF-8 replaced), byte for byte, at the speed of copying: long strings are
// copied in runs between the few characters that need escaping, where the
// library looks at every byte on its own.
QByteArray compactJson(const nlohmann::ordered_json& value);
