#pragma once

#include <QElapsedTimer>

// A slice of work done between events: laying a long document out, colouring
// its code, showing its pictures. Each kind keeps its slices short, but
// several kinds due at once ran back to back, and input waited for them all,
// so slices also share a budget for each turn of the event loop. Past it, a
// slice still gets a little time, so that every kind of work goes on.
class WorkSlice {
public:
    static constexpr int turnMs = 12;
    static constexpr int leastMs = 2;

    // A slice of at most `ms`. Only on the user-interface thread.
    explicit WorkSlice(int ms);
    // Whether the slice may go on.
    bool hasTime() const;

private:
    QElapsedTimer m_clock;
    int m_ms;
};

// Reading a long document's text between events (to copy it, to search it):
// slices this long, with a look at the clock after each step of this many
// characters.
struct TextReadingSlice {
    static constexpr int ms = 8;
    static constexpr qsizetype charactersPerStep = 64 * 1024;
};
