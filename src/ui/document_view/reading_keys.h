#pragma once

class QKeyEvent;
class QScrollBar;

// The keys that move a read-only page instead of a caret: the arrows up and
// down, Page Up and Page Down, Space, and where `withEnds` is set Home and
// End (alone or with Ctrl). With Shift or Alt a key is left to the caret.
// Returns whether the key moved `bar`.
bool scrollByReadingKey(QScrollBar* bar, const QKeyEvent* event, bool withEnds);
