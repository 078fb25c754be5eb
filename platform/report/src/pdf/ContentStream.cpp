/*
 * Writes a page's PDF operators and records their effect on the graphics state in the same step.
 * An operator written without its state change, or the reverse, would make a later comparison skip
 * or repeat one. Text objects are closed before `q` and `Q`, so the two never interleave.
 */
#include "ContentStream.h"

#include "ReferenceDevice.h"
#include "Syntax.h"

namespace report::detail::pdf {

void ContentStream::beginPage(double pageHeight)
{
    inText_ = false;
    state_ = GraphicsState();
    saved_.clear();
    // The opacity names are kept, as they belong to the document and not to one page.
    bytes_.resize(0);
    // Device pixels to points, y downwards from the paper's top.
    appendNum(bytes_, 72 / kReferenceDpi);
    bytes_ += " 0 0 ";
    appendNum(bytes_, -72 / kReferenceDpi);
    bytes_ += " 0 ";
    appendNum(bytes_, pageHeight);
    bytes_ += " cm\n";
}

void ContentStream::appendColor(QRgb c, const char* op) { pdf::appendColor(bytes_, c, op); }

void ContentStream::setLineWidth(double w)
{
    if (w != state_.lineWidth) {
        appendNum(bytes_, w);
        bytes_ += " w\n";
        state_.lineWidth = w;
    }
}

void ContentStream::rect(const QRectF& r)
{
    appendNum(bytes_, r.x());
    bytes_ += ' ';
    appendNum(bytes_, r.y());
    bytes_ += ' ';
    appendNum(bytes_, r.width());
    bytes_ += ' ';
    appendNum(bytes_, r.height());
    bytes_ += ' ';
}

void ContentStream::setFont(int font, const QByteArray& name, int size)
{
    bytes_ += name;
    bytes_ += ' ';
    appendInt(bytes_, size);
    bytes_ += " Tf\n";
    state_.font = font;
    state_.size = size;
}

void ContentStream::save()
{
    endText(); // a text object holds no q
    saved_.push_back(state_);
    bytes_ += "q ";
}

void ContentStream::restore()
{
    // Without a matching save() nothing is written, so no stray `Q` reaches the stream.
    if (saved_.empty())
        return;
    endText();
    bytes_ += "Q\n";
    state_ = saved_.back();
    saved_.pop_back();
}

const QByteArray& ContentStream::alphaState(int alpha)
{
    // Alpha 128 becomes /GA128, entered once however often it is used.
    auto& name = alphaStates_[alpha];
    if (name.isEmpty())
        name = "/GA" + QByteArray::number(alpha);
    return name;
}

} // namespace report::detail::pdf
