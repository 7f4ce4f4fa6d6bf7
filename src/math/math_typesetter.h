#pragma once

#include "math_box.h"
#include "math_node.h"

#include <QFont>

namespace math {

// Lays out a parsed formula in `font`'s size as boxes ready to paint; hair
// lines are at least one device pixel at `devicePixelRatio`. Safe to call
// from any thread.
Box typesetMath(const List& nodes, bool displayMode, const QFont& font, qreal devicePixelRatio);

} // namespace math
