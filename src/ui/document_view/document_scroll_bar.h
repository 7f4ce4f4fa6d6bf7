#pragma once

#include <QMetaObject>
#include <QScrollBar>
#include <optional>

class QTextDocument;
class QTextEdit;

// The vertical scroll bar of a document view, with a range that stays right
// however tall the document grows. Qt's text view works out the range from
// the height laid out so far times 100, in a 32-bit integer: past about 21.4
// million pixels (a long document in a narrow view) the figure overflows, the
// range collapses and the view jumps to its top for good. Below that height
// the range is Qt's own.
class DocumentScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit DocumentScrollBar(QTextEdit* view);

    // Follows the size of the document the view now shows: Qt's figure may
    // overflow without changing the range, which the bar would not notice.
    void follow(QTextDocument* document);
    // Puts the range right, and says whether it had to; the view calls it
    // after a change of its size.
    bool correctRange();

protected:
    void sliderChange(SliderChange change) override;

private:
    // The range's end where Qt's figure cannot be trusted.
    std::optional<int> tallDocumentMaximum() const;

    QTextEdit* m_view;
    QMetaObject::Connection m_followed;
};
