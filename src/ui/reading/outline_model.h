#pragma once

#include "markdown_document_builder.h"

#include <QAbstractItemModel>
#include <vector>

// The headings of one document as a tree: a heading holds the headings of
// deeper levels that follow it up to the next one of its level or above.
// Rows are made on demand from a flat table, so a document with a hundred
// thousand headings costs one linear pass and no item objects.
class OutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit OutlineModel(QObject* parent = nullptr);

    void setHeadings(std::vector<HeadingSpan> headings);
    const std::vector<HeadingSpan>& headings() const { return m_headings; }

    // The heading an index stands for (-1 for none), and back.
    int headingAt(const QModelIndex& index) const;
    QModelIndex indexOf(int heading) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const std::vector<int>& childrenOf(const QModelIndex& parent) const;

    std::vector<HeadingSpan> m_headings;
    std::vector<int> m_parents;               // per heading; -1 at the top
    std::vector<int> m_rows;                  // per heading: its row under its parent
    std::vector<std::vector<int>> m_children; // per heading
    std::vector<int> m_topLevel;
};
