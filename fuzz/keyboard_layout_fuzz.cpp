// The station's keyboard file and the KELVANE_SCANNER_LAYOUT setting as the
// HID scanner reads them. Whatever the bytes, a layout that is read names
// only what XKB names are made of (letters, digits, '_', '-', and in the
// options ':' and ','), never a path or a command, and has a layout.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hid_scanner/keyboard_layout.h"

namespace {

void expectNames(const kelvane::KeyboardLayout& layout) {
    const auto check = [](std::string_view name, std::string_view extra) {
        for (const char c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-' &&
                extra.find(c) == std::string_view::npos) {
                std::abort();
            }
        }
    };
    if (layout.layout.empty()) std::abort();
    check(layout.model, "");
    check(layout.layout, "");
    check(layout.variant, "");
    check(layout.options, ":,");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto fromFile = kelvane::layoutFromKeyboardFile(text)) expectNames(*fromFile);
    if (const auto fromSetting = kelvane::layoutFromSetting(text)) {
        expectNames(*fromSetting);
        if (!fromSetting->options.empty() || !fromSetting->model.empty()) std::abort();
    }
    return 0;
}
