#include "outline_panel.h"

#include "outline_model.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

namespace {

// A heading written right to left reads so in the outline too: from the
// right, its full stop at its end.
class HeadingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.isRightToLeft())
            option->direction = Qt::RightToLeft;
    }
};

} // namespace

OutlinePanel::OutlinePanel(QWidget* parent) : QTreeView(parent), m_model(new OutlineModel(this)) {
    setModel(m_model);
    setItemDelegate(new HeadingDelegate(this));
    setHeaderHidden(true);
    // Every row has the height of one line, so the view never measures the others.
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(tr("Outline"));
    setMinimumWidth(80);
    auto choose = [this](const QModelIndex& index) {
        const int heading = m_model->headingAt(index);
        if (heading >= 0)
            emit headingChosen(heading);
    };
    connect(this, &QAbstractItemView::clicked, this, choose);
    connect(this, &QAbstractItemView::activated, this, choose);
}

void OutlinePanel::setHeadings(std::vector<HeadingSpan> headings) {
    const bool unfold = int(headings.size()) <= unfoldedHeadingLimit;
    m_model->setHeadings(std::move(headings));
    if (unfold)
        expandAll();
}

const std::vector<HeadingSpan>& OutlinePanel::headings() const { return m_model->headings(); }

void OutlinePanel::setCurrentHeading(int heading) {
    QModelIndex index = m_model->indexOf(heading);
    // The outermost folded ancestor is what the reader sees of it.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
        if (!isExpanded(above))
            index = above;
    }
    if (index == markedIndex())
        return;
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    if (hasFocus())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

QModelIndex OutlinePanel::markedIndex() const { return selectionModel()->selectedIndexes().value(0); }

int OutlinePanel::currentHeading() const { return m_model->headingAt(markedIndex()); }

// The reader arrives on the heading being read.
void OutlinePanel::focusInEvent(QFocusEvent* event) {
    const QModelIndex marked = markedIndex();
    if (marked.isValid() && marked != currentIndex())
        selectionModel()->setCurrentIndex(marked, QItemSelectionModel::NoUpdate);
    QTreeView::focusInEvent(event);
}
