// Any entry gives a text taken from inside it, or is rejected; it never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/parse_text_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    const auto text = kelvane::parseTextField(entry);
    if (text && !text->empty() && entry.find(*text) == std::string_view::npos) std::abort();
    return 0;
}
