// Any entry converts to a finite number or is rejected; it never crashes.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/parse_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    const kelvane::NumberReading reading = kelvane::parseNumber(entry);
    if (reading.accepted()) {
        // A value is finite and never a negative zero.
        if (!std::isfinite(reading.value)) std::abort();
        if (std::bit_cast<std::uint32_t>(reading.value) == 0x80000000U) std::abort();
    } else if (reading.value != 0.0F) {
        std::abort();
    }
    return 0;
}
