// Random byte streams through the field reader: no crash, no NUL in a field,
// no field past the bound, and nothing taken past a field's end but what the
// reader pushes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "devices/scanner_field_reader.h"

namespace {

struct StreamEnd {};

class FuzzCharacters : public kelvane::ScannerCharacters {
  public:
    FuzzCharacters(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t takeCharacter() override {
        if (pushedBack_) {
            const std::uint8_t c = *pushedBack_;
            pushedBack_.reset();
            return c;
        }
        if (next_ == size_) throw StreamEnd{};
        return data_[next_++];
    }
    void pushBack(std::uint8_t character) override {
        if (pushedBack_) std::abort();  // at most one character is ever pushed back
        pushedBack_ = character;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::optional<std::uint8_t> pushedBack_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzCharacters source(data, size);
    try {
        while (true) {
            const kelvane::ScannerField field = kelvane::readScannerField(source);
            if (field.text.size() > kelvane::kLongestScannerField) std::abort();
            if (field.text.find('\0') != std::string::npos) std::abort();
            if (field.tooLong) {
                if (!field.text.empty()) std::abort();
                break;
            }
        }
    } catch (const StreamEnd&) {
    }
    return 0;
}
