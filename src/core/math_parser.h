#pragma once

#include "math_node.h"

#include <QString>
#include <optional>

namespace math {

// Parses the common subset of TeX math. Anything outside it, malformed or
// nested deeper than any real formula gives nothing.
std::optional<List> parseMath(const QString& tex);

} // namespace math
