#pragma once

#include <QList>
#include <optional>

// The places a reader jumped away from in one document (an in-page link, an
// outline entry, a find), to go back and forward again, as a browser's back
// and forward buttons do with pages. Offsets are vertical scroll offsets.
class JumpHistory {
public:
    static constexpr int maxEntries = 100;

    // Before a jump away from `from`: it becomes the place to go back to, and
    // the way forward is forgotten.
    void recordJump(int from);
    // Where to go back to from `current` (which becomes the way forward), or
    // nothing when there is no earlier place.
    std::optional<int> back(int current);
    std::optional<int> forward(int current);

    bool canGoBack() const { return !m_back.isEmpty(); }
    bool canGoForward() const { return !m_forward.isEmpty(); }

private:
    QList<int> m_back;
    QList<int> m_forward;
};
