/*
 * Fits window bounds onto a screen area, working with the frame included: the margins are added to
 * bounds and minimum first and taken off again before returning.
 */
#include "app/placement.h"

#include <algorithm>

namespace app {
namespace {

qint64 Overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64{common.width()} * common.height();
}

}  // namespace

QRect FitOnScreen(QRect bounds, QSize minimum, const QList<QRect>& available,
                  const QMargins& frame) {
    if (available.isEmpty()) return bounds;
    bounds = bounds.marginsAdded(frame);
    minimum += QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    QRect area = available.first();
    for (const QRect& candidate : available)
        if (Overlap(bounds, candidate) > Overlap(bounds, area)) area = candidate;
    // Also guards the clamps below, which need a lower limit no greater than the upper one.
    if (area.width() < minimum.width() || area.height() < minimum.height()) {
        bounds.moveTopLeft(area.topLeft());
        return bounds.marginsRemoved(frame);
    }
    bounds.setWidth(std::clamp(bounds.width(), minimum.width(), area.width()));
    bounds.setHeight(std::clamp(bounds.height(), minimum.height(), area.height()));
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a width of 800
    // allows a left of at most 1120.
    bounds.moveLeft(std::clamp(bounds.left(), area.left(), area.right() - bounds.width() + 1));
    bounds.moveTop(std::clamp(bounds.top(), area.top(), area.bottom() - bounds.height() + 1));
    return bounds.marginsRemoved(frame);
}

}  // namespace app
