/*
 * Keeps two stacks of offsets with the nearest place last; a step either way pushes the current
 * offset on one and pops the target from the other.
 */
#include "jump_history.h"

void JumpHistory::recordJump(int from) {
    if (m_back.isEmpty() || m_back.last() != from)
        m_back.append(from);
    if (m_back.size() > maxEntries)
        m_back.removeFirst();
    m_forward.clear();
}

std::optional<int> JumpHistory::back(int current) {
    if (m_back.isEmpty())
        return std::nullopt;
    m_forward.append(current);
    return m_back.takeLast();
}

std::optional<int> JumpHistory::forward(int current) {
    if (m_forward.isEmpty())
        return std::nullopt;
    m_back.append(current);
    return m_forward.takeLast();
}
