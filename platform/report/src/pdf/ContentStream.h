// A page's content stream and the graphics state it leaves a reader in. The stream keeps that state as
// one value (colours, line width, font and size) and writes an operator only where a drawing needs
// another value; saving and restoring it (`q`, `Q`) is a stack of such values. It also names the
// opacities the page draws with (graphics state parameter dictionaries), which the document's resources
// list.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>

#include <map>
#include <vector>

namespace report::detail::pdf {

struct GraphicsState {
    QRgb fill = 0, stroke = 0; // red, green and blue count; alpha goes by the opacity states
    bool fillSet = false, strokeSet = false; // false: the reader's default, whatever the colour says
    double lineWidth = -1; // negative: not set
    int font = -1; // a font resource of the document, -1: none
    int size = -1; // the font's size, device pixels
};

class ContentStream {
public:
    ContentStream() { bytes_.reserve(1 << 16); }

    // A new page, in device pixels from the paper's top-left corner (y downwards) on a page
    // `pageHeight` points high; the state is the reader's initial one.
    void beginPage(double pageHeight);
    const QByteArray& bytes() const { return bytes_; }
    // The stream itself, for operators the state does not concern (paths, text positions, glyphs).
    QByteArray& out() { return bytes_; }
    const GraphicsState& state() const { return state_; }

    void setFill(QRgb c)
    {
        if (!state_.fillSet || (state_.fill & 0xffffff) != (c & 0xffffff)) {
            appendColor(c, "rg");
            state_.fill = c;
            state_.fillSet = true;
        }
    }
    void setStroke(QRgb c)
    {
        if (!state_.strokeSet || (state_.stroke & 0xffffff) != (c & 0xffffff)) {
            appendColor(c, "RG");
            state_.stroke = c;
            state_.strokeSet = true;
        }
    }
    void setLineWidth(double w);
    // A rectangle's operands (x y width height), for `re`.
    void rect(const QRectF& r);

    // Inside a text object, with `font` (its resource name `name`) at `size` device pixels.
    void beginText(int font, const QByteArray& name, int size)
    {
        if (!inText_) {
            bytes_ += "BT\n";
            inText_ = true;
        }
        if (state_.font != font || state_.size != size)
            setFont(font, name, size);
    }
    void endText()
    {
        if (inText_) {
            bytes_ += "ET\n";
            inText_ = false;
        }
    }

    // `q`: what is set from here on is undone by the matching restore().
    void save();
    // `Q`: the state saved last is the state again.
    void restore();

    // Runs `draw` with the colour's opacity when it is not opaque, inside a save and restore.
    template <class Draw>
    void withAlpha(QRgb c, Draw draw)
    {
        const int a = qAlpha(c);
        if (a == 255) {
            draw();
            return;
        }
        save();
        bytes_ += alphaState(a);
        bytes_ += " gs\n";
        draw();
        restore();
    }

    // The opacities used so far: alpha 0..255 -> resource name.
    const std::map<int, QByteArray>& alphaStates() const { return alphaStates_; }

private:
    void appendColor(QRgb c, const char* op);
    void setFont(int font, const QByteArray& name, int size);
    const QByteArray& alphaState(int alpha);

    QByteArray bytes_;
    bool inText_ = false;
    GraphicsState state_;
    std::vector<GraphicsState> saved_;
    std::map<int, QByteArray> alphaStates_;
};

} // namespace report::detail::pdf
