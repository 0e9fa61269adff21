#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

enum class DialectId { kP10, kP3 };

struct ErgoModel {
    std::string_view name;
    std::int32_t baud;
    DialectId dialect;
};

// Row index = model identity.
inline constexpr std::array<ErgoModel, 3> g_ergoModels{{
    {"Ergoline2.4K P10", 2400, DialectId::kP10},
    {"Ergosana4.8K P10", 4800, DialectId::kP10},
    {"Ergometrics2.4K P3", 2400, DialectId::kP3},
}};

// The dialect of model `model`; a number outside the table speaks as the nearest row (an
// unselected model, -1, as the first).
constexpr DialectId DialectOfModel(std::int32_t model) {
    const auto last = static_cast<std::int32_t>(g_ergoModels.size()) - 1;
    return g_ergoModels[static_cast<std::size_t>(std::clamp(model, 0, last))].dialect;
}
