#pragma once

#include <QWidget>

// The circle shown in a column while its active tab is loading.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 36;
    static constexpr qreal strokeWidth = 4.0;

    explicit BusyIndicator(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
