#pragma once

class QWidget;

// The width a control needs to show its whole text in its own font and style: a label its text,
// a button its text within its margins and frame. Other controls need no width for text: 0.
int WidthForText(const QWidget& control);

// Widens `control` to that width where its template made it too narrow, and leaves it otherwise:
// the layout stays the template's wherever the text fits.
void GrowToFitText(QWidget& control);
