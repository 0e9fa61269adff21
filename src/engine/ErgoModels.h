#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct ErgoModel {
    std::string_view name;
    std::int32_t baud;
};

// Row index = model identity; below kFirstP3Model the P10 dialect is spoken, from it on P3.
inline constexpr std::array<ErgoModel, 3> g_ergoModels{{
    {"Ergoline2.4K P10", 2400},
    {"Ergosana4.8K P10", 4800},
    {"Ergometrics2.4K P3", 2400},
}};

inline constexpr std::int32_t kFirstP3Model = 2;
