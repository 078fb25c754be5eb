#include "vcl/Buttons.h"

namespace vcl {

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus); // speed buttons never take the focus from the control being edited
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

void TSpeedButton::Click()
{
    if (onClick_)
        Application()->dispatch(this, [this] { onClick_(this); });
}

} // namespace vcl
