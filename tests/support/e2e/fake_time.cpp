/*
 * Finds libfaketime and builds the variables that load it into a program with a chosen wall clock.
 * buildEnvironment drops inherited LD_PRELOAD, TZ and FAKETIME names, so these reach the program
 * as additions.
 */
#include "e2e/fake_time.h"

#include <glob.h>

#include <cstdlib>

namespace kelvane::e2e {

std::optional<std::string> fakeTimeLibrary() {
    glob_t found{};
    std::optional<std::string> library;
    // The wildcard stands for the architecture's directory; the first match is taken.
    if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0 &&
        found.gl_pathc > 0) {
        library = found.gl_pathv[0];
    }
    // The path has been copied into `library` by now, as this call frees the strings in `found`.
    globfree(&found);
    return library;
}

namespace {

std::string sanitizerOptions() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    // Inherited options are kept in front: "a=1" becomes "a=1:verify_asan_link_order=0".
    std::string options = inherited != nullptr ? std::string(inherited) + ":" : "";
    return options + "verify_asan_link_order=0";
}

}  // namespace

EnvironmentAdditions fakeTime(std::string_view localTime, bool running, std::string_view zone) {
    const auto library = fakeTimeLibrary();
    if (!library) return {};
    return {
        {"LD_PRELOAD", *library},
        {"FAKETIME", (running ? "@" : "") + std::string(localTime)},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        {"FAKETIME_NO_CACHE", "1"},
        {"TZ", std::string(zone)},
        // A sanitizer build wants its runtime first; the preloaded clock is harmless to it.
        {"ASAN_OPTIONS", sanitizerOptions()},
    };
}

}  // namespace kelvane::e2e
