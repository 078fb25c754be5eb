// A speed button whose click handler is an event property: the layout binds it, a base window can read
// and re-bind it (the busy guard of report windows does). Clicks run through the application's dispatch.
#pragma once

#include "vcl/Application.h"

#include <QToolButton>

namespace vcl {

class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr);
    const TNotifyEvent& OnClick() const { return onClick_; }
    void setOnClick(TNotifyEvent handler) { onClick_ = std::move(handler); }
    // Runs the click handler as a click would (through the dispatch).
    void Click();

private:
    TNotifyEvent onClick_;
};

} // namespace vcl
