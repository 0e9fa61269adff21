#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The value below which `percent` of the sorted, non-empty `values` lie (nearest rank).
template <typename T>
T Percentile(const std::vector<T>& sorted, std::size_t percent) {
    const std::size_t rank = (sorted.size() * percent + 99) / 100;
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

template <typename T>
std::vector<T> Sorted(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values;
}
