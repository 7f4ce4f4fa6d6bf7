#pragma once

#include "tab_model.h"

#include <QWidget>

// The floating copy of a carried tab: a raised card with a primary outline,
// the tab's loading mark and its title in bold, following the pointer. Its
// corners are cut with a mask rather than translucency, which needs a
// compositor; the lift is a darker lower edge inside the card.
class FloatingTabCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardHeight = 40;
    static constexpr int titlePixelSize = 14;

    FloatingTabCard();

    void setTab(const TabPtr& tab);
    TabPtr tab() const { return m_tab; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateSpinning();

    TabPtr m_tab;
};
