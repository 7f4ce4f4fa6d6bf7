#pragma once

#include "math_node.h"

#include <QString>
#include <optional>

namespace math {

struct Formula {
    List body;
    List tag; // the label of \tag, parentheses included; empty when untagged
};

// Parses the common subset of TeX math. Anything outside it, malformed or
// nested deeper than any real formula gives nothing.
std::optional<Formula> parseMath(const QString& tex);

} // namespace math
