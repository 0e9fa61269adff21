// The decimal conversion against the C library's strtoll, clamped to 32 bits.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/dialects/DecimalConversion.h"

// The copy supplies the closing zero that strtoll needs; a zero byte within the input ends the
// text it reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    errno = 0;
    const long long wide = std::strtoll(text.c_str(), nullptr, 10);
    std::int32_t expected = 0;
    // strtoll itself stops at the 64-bit limits, which lie beyond these bounds, so longer numbers
    // are clamped too: "99999999999" gives 2147483647.
    if (wide > std::numeric_limits<std::int32_t>::max()) {
        expected = std::numeric_limits<std::int32_t>::max();
    } else if (wide < std::numeric_limits<std::int32_t>::min()) {
        expected = std::numeric_limits<std::int32_t>::min();
    } else {
        expected = static_cast<std::int32_t>(wide);
    }
    if (ParseDecimal(text.c_str()) != expected) {
        std::abort();
    }
    return 0;
}
