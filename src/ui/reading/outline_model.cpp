/*
 * Presents a flat list of headings as a tree to Qt's item views. setHeadings works out parents,
 * rows and children in one pass inside a model reset, and the remaining methods look them up. An
 * index carries its heading's number as internal id, so no pointers to nodes are needed.
 */
#include "outline_model.h"

OutlineModel::OutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

void OutlineModel::setHeadings(std::vector<HeadingSpan> headings) {
    beginResetModel();
    m_headings = std::move(headings);
    const size_t count = m_headings.size();
    m_parents.assign(count, -1);
    m_rows.assign(count, 0);
    m_children.assign(count, {});
    m_topLevel.clear();
    // The open headings, each shallower than the one after it.
    std::vector<int> open;
    for (size_t i = 0; i < count; ++i) {
        const int level = m_headings[i].level;
        // Levels 1, 3, 2 show the effect: the 3 goes under the 1 despite the gap; the 2 then
        // closes the 3 and becomes the second child of the 1.
        while (!open.empty() && m_headings[size_t(open.back())].level >= level)
            open.pop_back();
        std::vector<int>& siblings = open.empty() ? m_topLevel : m_children[size_t(open.back())];
        m_parents[i] = open.empty() ? -1 : open.back();
        m_rows[i] = int(siblings.size());
        siblings.push_back(int(i));
        open.push_back(int(i));
    }
    endResetModel();
}

int OutlineModel::headingAt(const QModelIndex& index) const {
    // An invalid or foreign index gives -1, which childrenOf takes as the root.
    return index.isValid() && index.model() == this ? int(index.internalId()) : -1;
}

QModelIndex OutlineModel::indexOf(int heading) const {
    // Also turns the parent number -1 of a top-level heading into the invalid index Qt expects.
    if (heading < 0 || heading >= int(m_headings.size()))
        return {};
    return createIndex(m_rows[size_t(heading)], 0, quintptr(heading));
}

const std::vector<int>& OutlineModel::childrenOf(const QModelIndex& parent) const {
    const int heading = headingAt(parent);
    return heading < 0 ? m_topLevel : m_children[size_t(heading)];
}

QModelIndex OutlineModel::index(int row, int column, const QModelIndex& parent) const {
    const std::vector<int>& children = childrenOf(parent);
    if (column != 0 || row < 0 || row >= int(children.size()))
        return {};
    return createIndex(row, 0, quintptr(children[size_t(row)]));
}

QModelIndex OutlineModel::parent(const QModelIndex& child) const {
    const int heading = headingAt(child);
    return heading < 0 ? QModelIndex() : indexOf(m_parents[size_t(heading)]);
}

int OutlineModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(parent).size());
}

int OutlineModel::columnCount(const QModelIndex&) const { return 1; }

QVariant OutlineModel::data(const QModelIndex& index, int role) const {
    const int heading = headingAt(index);
    if (heading < 0 || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QString& text = m_headings[size_t(heading)].text;
    return text.isEmpty() ? tr("(untitled)") : text;
}
