#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace kelvane {

/// A source file's path from its "src/" folder on ("src/app/scanner_mode.cpp"),
/// as every build and checkout names it; the path as given when it has none.
std::string_view sourceTreePath(std::string_view file);

/// The place in the application from which a failing device service was
/// called, shown as "XXXX:XXXX". Derived from the call site's file (its path
/// below src/), line and column only, so it is the same in every run and build.
struct ErrorLocation {
    std::uint16_t code = 0;
    std::uint16_t offset = 0;

    static ErrorLocation of(const std::source_location& site);
    static ErrorLocation of(std::string_view file, std::uint_least32_t line,
                            std::uint_least32_t column);

    /// Four uppercase hexadecimal digits, ":", four more.
    std::string text() const;

    bool operator==(const ErrorLocation&) const = default;
};

}  // namespace kelvane
