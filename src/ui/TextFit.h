#pragma once

class QWidget;

// The width a control needs to show its whole text in its own font and style: a label its text,
// a button its text within its margins and frame, a drop-down list its widest entry beside its
// arrow. Other controls need no width for text: 0.
int WidthForText(const QWidget& control);

// Widens `control` to that width where its template made it too narrow, and leaves it otherwise:
// the layout stays the template's wherever the text fits. The controls to its right on its row
// move along as little as keeps them a character's width clear of it (or as close as the
// template had them), and the window widens where they would pass its edge.
void GrowToFitText(QWidget& control);
