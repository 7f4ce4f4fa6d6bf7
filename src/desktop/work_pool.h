#pragma once

class QThreadPool;

// The threads that build, decode, load and free documents away from the
// user-interface thread. Not Qt's global pool: Qt's raster painting splits
// large fills and conversions over that one, and the user-interface thread
// waits for the pieces, so work of ours queued there would hold a paint up
// until it was done (10,000 pictures to decode held the window up 60 ms).
QThreadPool& workPool();

// Its threads on a machine of `processors`: at least two, so that a long
// build never holds up loading a small file, and at most four.
constexpr int minimumWorkThreads = 2;
constexpr int maximumWorkThreads = 4;
int workPoolThreads(int processors);
