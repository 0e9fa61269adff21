#pragma once

#include <QList>
#include <QPointF>

// The points of a curve worth drawing `columns` pixels wide over x from `from` to `to`: in each
// pixel column the lowest and the highest point, in their order, so that every peak stays; the
// curve's first and last point stay too. Points are in increasing x.
QList<QPointF> ThinToColumns(const QList<QPointF>& points, double from, double to, int columns);
