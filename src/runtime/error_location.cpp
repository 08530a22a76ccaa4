#include "runtime/error_location.h"

#include <cstdio>

namespace kelvane {

namespace {

// The path below the last "src/", so that the build directory and the compiler's
// view of the path do not change the value.
std::string_view relativeSourcePath(std::string_view file) {
    const auto at = file.rfind("src/");
    return at == std::string_view::npos ? file : file.substr(at + 4);
}

std::uint32_t fnv1a(std::string_view bytes, std::uint32_t hash = 2166136261u) {
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::string_view sourceTreePath(std::string_view file) {
    const auto at = file.rfind("src/");
    return at == std::string_view::npos ? file : file.substr(at);
}

ErrorLocation ErrorLocation::of(const std::source_location& site) {
    return of(site.file_name(), site.line(), site.column());
}

ErrorLocation ErrorLocation::of(std::string_view file, std::uint_least32_t line,
                                std::uint_least32_t column) {
    // The code part tells files (and calls sharing a line) apart, the offset is the line.
    std::uint32_t hash = fnv1a(relativeSourcePath(file));
    const char columnByte[2] = {static_cast<char>(column & 0xFF), static_cast<char>(column >> 8)};
    hash = fnv1a(std::string_view(columnByte, 2), hash);
    ErrorLocation location;
    location.code = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
    location.offset = static_cast<std::uint16_t>(line);
    return location;
}

std::string ErrorLocation::text() const {
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "%04X:%04X", code, offset);
    return buffer;
}

}  // namespace kelvane
