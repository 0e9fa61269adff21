#pragma once

#include <QRect>

class QFont;

// Dialog base units of a font, the way Windows derives them for a dialog template.
struct DialogBaseUnits {
    int x = 0;  // average character width
    int y = 0;  // character height
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// A rectangle of dialog units in pixels: x * base.x / 4 and y * base.y / 8, rounded.
QRect ToPixels(const QRect& dialogUnits, DialogBaseUnits base);
