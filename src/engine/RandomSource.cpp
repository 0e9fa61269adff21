/*
 * Steps the generator with unsigned wraparound and maps draws onto inclusive ranges.
 */
#include "engine/RandomSource.h"

int CLcgRandom::Draw() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & 0x7FFFu);
}

int ScaleDraw(int base, int range, int r) { return base + range * r / kRandomMax; }
