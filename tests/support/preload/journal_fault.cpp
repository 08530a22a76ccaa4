// Loaded with LD_PRELOAD into the program by a test, never shipped: the
// journal's send faults (a write through a null pointer) from the second
// entry on. The entries are sent on the journal's own thread, so the fault
// comes on a worker thread, after the program has taken its terminal.

// The program sends without its own source location, so this is the call it makes.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <atomic>
#include <cstdint>

extern "C" int sd_journal_sendv(const struct iovec* /*fields*/, int /*count*/) {
    static std::atomic<int> calls{0};
    if (calls.fetch_add(1) >= 1) {
        volatile std::uintptr_t nowhere = 0;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    }
    return 0;
}
