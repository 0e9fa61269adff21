/*
 * Measures a font's average letter width and its height, and uses them to turn dialog units into
 * pixels.
 */
#include "ui/DialogUnits.h"

#include <QFontMetrics>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Windows' MulDiv for the non-negative values of a template: rounds halves up.
int Scale(int value, int base, int divisor) {
    // The product is taken in 64 bits so that it cannot overflow an int.
    const long long product = static_cast<long long>(value) * base;
    const long long half = divisor;
    // For 7 * 2 / 4 = 3.5 this gives (28 + 4) / 8 = 4.
    const long long rounded = (2 * product + (product < 0 ? -half : half)) / (2 * half);
    return static_cast<int>(rounded);
}
}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabetWidth = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
    // The 52 letters over 26 give twice the average width, and (n + 1) / 2 halves it rounding up:
    // 338 pixels give 13, then 7.
    return {(alphabetWidth / 26 + 1) / 2, metrics.height()};
}

QRect ToPixels(const QRect& dialogUnits, DialogBaseUnits base) {
    return {Scale(dialogUnits.x(), base.x, 4), Scale(dialogUnits.y(), base.y, 8),
            Scale(dialogUnits.width(), base.x, 4), Scale(dialogUnits.height(), base.y, 8)};
}
