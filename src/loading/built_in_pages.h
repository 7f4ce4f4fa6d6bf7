#pragma once

#include "fetch_result.h"

#include <QString>

// The pages of the "about:" and "quorlin:" schemes.
class BuiltInPages {
public:
    static bool handles(const QString& address);
    // The page for an address that `handles`; an error page for an unknown one.
    static FetchResult load(const QString& address);
};
