#pragma once

class QString;

// Writes "<program>: <text>" as one line on standard error.
void SayOnStderr(const QString& text);
