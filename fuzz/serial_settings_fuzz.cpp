// Random settings texts: no crash, and a text that reads gives a record within
// the ranges the line can be set up with, the same for every spelling of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/serial_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = kelvane::readSerialSettings(text);
    if (!settings) return 0;
    const kelvane::LineSetup setup = settings->lineSetup();
    if (setup.speed < 75 || setup.speed > 115200) std::abort();
    if (setup.dataBits < 5 || setup.dataBits > 8) std::abort();
    if (setup.stopBits < 1 || setup.stopBits > 2) std::abort();
    if (!setup.dtrOn) std::abort();
    if (settings->device.size() != 4) std::abort();
    // Blanks and case do not change the meaning.
    std::string spelled;
    for (const char c : text) {
        spelled.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        spelled.push_back('\t');
    }
    const auto again = kelvane::readSerialSettings(spelled);
    if (!again || !(*again == *settings)) std::abort();
    return 0;
}
