#pragma once

#include <QString>
#include <vector>

class QTextDocument;

// The characters [from, to) of a document as written: without the breaks and
// folds that LongRunBreaker inserted, lines and blocks ended by "\n". Read a run of whole
// blocks at a time, so that a long stretch can be read between events; the
// document's text must stay as it is meanwhile.
class WrittenTextReader {
public:
    // With `positions`, also where each character read stands in the
    // document, and `to` after the last.
    WrittenTextReader(int from, int to, std::vector<int>* positions = nullptr);

    // Reads on until at least `characters` more are read or all of it is;
    // whether there is more.
    bool readOn(const QTextDocument& document, qsizetype characters);
    QString takeText() { return std::move(m_text); }

private:
    int m_from;
    int m_to;
    int m_next; // where the next block to read starts
    bool m_done = false;
    std::vector<int>* m_positions;
    QString m_text;
};
