// The device text is measured and placed on: 1200 dots per inch, the PDF writer's device space, so that
// widths do not depend on any screen. The layout, the search and the PDF writer share it.
#pragma once

#include <QImage>

namespace report::detail {

constexpr double kReferenceDpi = 1200.0;
constexpr double kMmPerReferencePx = 25.4 / kReferenceDpi;

const QImage& referenceDevice();

} // namespace report::detail
