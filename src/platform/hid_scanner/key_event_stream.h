#pragma once

#include <linux/input.h>

#include "interfaces/serial_line.h"
#include "platform/hid_scanner/key_translator.h"

namespace kelvane {

/// An event device's events as a scanner's line: each key press that makes a
/// character is one received byte. Events the kernel had to drop (its
/// buffer overran while nobody read) are an overrun of the line, as on a
/// UART, since a field with lost characters would print a wrong label; the
/// key states reported after them only move the modifiers.
class KeyEventStream {
  public:
    explicit KeyEventStream(KeyTranslator& translator) : translator_(translator) {}

    /// One event as the device delivered it.
    void event(const input_event& event, ReceiveSink& sink);
    /// One event of the state the device reports after SYN_DROPPED.
    void resyncEvent(const input_event& event);

  private:
    KeyTranslator& translator_;
};

}  // namespace kelvane
