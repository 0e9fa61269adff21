#pragma once

#include <cstdint>

// Yields integers 0..kRandomMax. The simulation draws every random quantity from one of these.
class IRandomSource {
public:
    virtual ~IRandomSource() = default;
    virtual int Draw() = 0;
};

inline constexpr int kRandomMax = 32767;

// The classic 32-bit linear congruential generator: state * 214013 + 2531011, bits 16..30.
class CLcgRandom final : public IRandomSource {
public:
    void Seed(std::uint32_t seed) { m_state = seed; }
    int Draw() override;

private:
    std::uint32_t m_state = 1;
};

// base + floor(range * r / 32767) in integer arithmetic.
int ScaleDraw(int base, int range, int r);
