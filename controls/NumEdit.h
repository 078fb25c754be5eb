// TNumEdit: a single-line edit box for one number, used for the code filters and the preview's page field.
// Its text is the only store of the number (Value parses it on every read); a keystroke filter only lets a
// well-formed number be typed; while it does not have the focus it paints the number formatted, with
// thousands separators when ShowSeparator is set; an optional range check keeps the focus when leaving it.
// Decimal and thousands separators are those of the module's format settings at the moment of use.
#pragma once

#include "vcl/Application.h"
#include "vcl/Events.h"

#include <QLineEdit>

class TNumEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(TAlignment Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(int Decimals READ Decimals WRITE setDecimals)
    Q_PROPERTY(bool ShowSeparator READ ShowSeparator WRITE setShowSeparator)
    Q_PROPERTY(double Value READ Value WRITE setValue STORED false)
    Q_PROPERTY(double MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(double MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(bool DesignMode READ DesignMode WRITE setDesignMode)

public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)

    explicit TNumEdit(QWidget* parent = nullptr);
    ~TNumEdit() override;

    TAlignment Alignment() const { return alignment_; }
    void setAlignment(TAlignment value);
    // 0..255 decimal places, shown and accepted. Setting it rewrites the text from the current value.
    int Decimals() const { return decimals_; }
    void setDecimals(int value);
    bool ShowSeparator() const { return showSeparator_; }
    void setShowSeparator(bool value);

    // Parsed from the text: digits and the first decimal separator count, everything else is skipped;
    // a leading '-' makes it negative; a text equal to the component's name reads as 0.
    double Value() const;
    // Writes the value into the text in fixed-point notation with Decimals places (the component's name
    // for 0 in design mode); selects the whole text when focused.
    void setValue(double value);

    // Both 0: no range check. Otherwise leaving the box with a value outside [MinValue, MaxValue] keeps
    // the focus there and calls OnOutOfRange (or beeps) instead of OnExit.
    double MinValue() const { return minValue_; }
    void setMinValue(double value) { minValue_ = value; }
    double MaxValue() const { return maxValue_; }
    void setMaxValue(double value) { maxValue_ = value; }

    // Form-designer state: an empty (0) control shows its component name.
    bool DesignMode() const { return designMode_; }
    void setDesignMode(bool value);

    // What the box shows while it does not have the focus.
    QString displayedText() const;

    // Types the text through the control's own key handling, one key press and release per character,
    // exactly as the keyboard delivers them (OnKeyDown, OnKeyPress, filter, beeps). '\b' is Backspace,
    // '\r' Enter, '\x1b' Esc, and the control characters 1..26 are Ctrl+A..Ctrl+Z (3 copy, 22 paste, 24 cut).
    // It does not move the focus. Sending QKeyEvents to the widget reaches the same handling.
    void typeText(const QString& text);

    // Event properties. Every handler runs through the application's dispatch.
    const vcl::TNotifyEvent& OnOutOfRange() const { return onOutOfRange_; }
    void setOnOutOfRange(vcl::TNotifyEvent handler) { onOutOfRange_ = std::move(handler); }
    const vcl::TNotifyEvent& OnChange() const { return onChange_; }
    void setOnChange(vcl::TNotifyEvent handler) { onChange_ = std::move(handler); }
    const vcl::TNotifyEvent& OnClick() const { return onClick_; }
    void setOnClick(vcl::TNotifyEvent handler) { onClick_ = std::move(handler); }
    const vcl::TNotifyEvent& OnDblClick() const { return onDblClick_; }
    void setOnDblClick(vcl::TNotifyEvent handler) { onDblClick_ = std::move(handler); }
    const vcl::TNotifyEvent& OnEnter() const { return onEnter_; }
    void setOnEnter(vcl::TNotifyEvent handler) { onEnter_ = std::move(handler); }
    const vcl::TNotifyEvent& OnExit() const { return onExit_; }
    void setOnExit(vcl::TNotifyEvent handler) { onExit_ = std::move(handler); }
    const vcl::TKeyEvent& OnKeyDown() const { return onKeyDown_; }
    void setOnKeyDown(vcl::TKeyEvent handler) { onKeyDown_ = std::move(handler); }
    const vcl::TKeyEvent& OnKeyUp() const { return onKeyUp_; }
    void setOnKeyUp(vcl::TKeyEvent handler) { onKeyUp_ = std::move(handler); }
    const vcl::TKeyPressEvent& OnKeyPress() const { return onKeyPress_; }
    void setOnKeyPress(vcl::TKeyPressEvent handler) { onKeyPress_ = std::move(handler); }
    const vcl::TMouseEvent& OnMouseDown() const { return onMouseDown_; }
    void setOnMouseDown(vcl::TMouseEvent handler) { onMouseDown_ = std::move(handler); }
    const vcl::TMouseEvent& OnMouseUp() const { return onMouseUp_; }
    void setOnMouseUp(vcl::TMouseEvent handler) { onMouseUp_ = std::move(handler); }
    const vcl::TMouseMoveEvent& OnMouseMove() const { return onMouseMove_; }
    void setOnMouseMove(vcl::TMouseMoveEvent handler) { onMouseMove_ = std::move(handler); }
    const vcl::TContextPopupEvent& OnContextPopup() const { return onContextPopup_; }
    void setOnContextPopup(vcl::TContextPopupEvent handler) { onContextPopup_ = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    bool fire(const std::function<void()>& handler);
    QString fixedText(double value) const;
    void writeText(double value);
    void keyPressed(QChar key);
    QRect textLineRect() const;
    bool fits(const QString& text) const;
    void replaceText(const QString& text, int caret);
    void copyToClipboard();
    void cutToClipboard();
    void pasteFromClipboard();
    void paintDisplay();

    TAlignment alignment_ = taRightJustify;
    int decimals_ = 2;
    bool showSeparator_ = true;
    double minValue_ = 0;
    double maxValue_ = 0;
    bool designMode_ = false;

    // Focus bookkeeping: entered_ is the logical "focus is in this box" state, which survives the
    // window losing activation or a popup; the others guard the focus being put back by the range check.
    bool entered_ = false;
    bool focusedByMouse_ = false;
    bool restoringFocus_ = false;
    bool inRangeCheck_ = false;

    vcl::TNotifyEvent onOutOfRange_, onChange_, onClick_, onDblClick_, onEnter_, onExit_;
    vcl::TKeyEvent onKeyDown_, onKeyUp_;
    vcl::TKeyPressEvent onKeyPress_;
    vcl::TMouseEvent onMouseDown_, onMouseUp_;
    vcl::TMouseMoveEvent onMouseMove_;
    vcl::TContextPopupEvent onContextPopup_;
};
