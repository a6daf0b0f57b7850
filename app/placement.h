#pragma once
// Where a restored window may lie: fully on an available screen area, never larger than it.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

namespace app {

// The stored bounds moved and shrunk onto the available area (of the screens, as
// QScreen::availableGeometry gives them) that they overlap most, the first one when they
// overlap none. An area smaller than minimum in either direction cannot hold the window: it
// keeps its size and starts at the area's top left. No area: the bounds as they are. frame: what
// the window manager's frame adds around the bounds, which must fit too.
QRect FitOnScreen(QRect bounds, QSize minimum, const QList<QRect>& available,
                  const QMargins& frame = {});

}  // namespace app
