/*
 * Cuts a curve to at most two points per pixel column, plus its first and last point, in one pass
 * over runs of neighbouring points that share a column.
 */
#include "ui/TrendThinning.h"

#include <algorithm>
#include <cmath>

QList<QPointF> ThinToColumns(const QList<QPointF>& points, double from, double to, int columns) {
    // A list this short comes back unchanged: with 100 columns, up to 200 points. That includes an
    // empty list, so front() below has a point to take.
    if (columns < 1 || to <= from || points.size() <= 2 * qsizetype{columns}) {
        return points;
    }
    const double columnsPerX = columns / (to - from);
    const auto columnOf = [&](qsizetype at) {
        return std::floor((points[at].x() - from) * columnsPerX);
    };
    QList<QPointF> thinned;
    thinned.reserve(2 * qsizetype{columns} + 2);
    thinned.append(points.front());
    qsizetype lastKept = 0;
    // Drops an index that is already in: a flat column has low and high at the same point, and the
    // first point may be its column's extreme.
    const auto keep = [&](qsizetype at) {
        if (at > lastKept) {
            thinned.append(points[at]);
            lastKept = at;
        }
    };
    for (qsizetype begin = 0, end = 0; begin < points.size(); begin = end) {
        const double column = columnOf(begin);
        qsizetype low = begin;
        qsizetype high = begin;
        for (end = begin + 1; end < points.size() && columnOf(end) == column; ++end) {
            if (points[end].y() < points[low].y()) {
                low = end;
            } else if (points[end].y() > points[high].y()) {
                high = end;
            }
        }
        keep(std::min(low, high));
        keep(std::max(low, high));
    }
    keep(points.size() - 1);
    return thinned;
}
