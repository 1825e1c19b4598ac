// Shared pieces of the fuzz targets: reading a fuzz input, records and buffers with sentinel
// bytes around them, and the check that turns a broken promise into a crash libFuzzer records.
#ifndef ORVEX_FUZZ_SUPPORT_H
#define ORVEX_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "orvexinterface.h"

namespace orvex_fuzz {

// Bytes placed around every record and buffer; the library must never write them.
constexpr unsigned char kGuardByte = 0xC3;
constexpr size_t kGuardSize = 16;
// Fill of record fields before a call, so that a field the call must not write shows.
constexpr unsigned short kFieldFill = 0xEEEE;

// The longest input a call with an 8-bit length argument takes.
constexpr size_t kMaxLength = std::numeric_limits<unsigned char>::max();

// Aborts with a message: libFuzzer saves the input that got here as a crash artifact.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz finding: %s\n", what);
        std::abort();
    }
}

// A record with guard bytes right before and right after it.
template <typename Record>
struct Guarded {
    unsigned char before[kGuardSize];
    Record value;
    unsigned char after[kGuardSize];

    explicit Guarded(unsigned short fill = kFieldFill) { reset(fill); }

    void reset(unsigned short fill) {
        std::memset(before, kGuardByte, sizeof before);
        std::memset(after, kGuardByte, sizeof after);
        auto* words = reinterpret_cast<unsigned short*>(&value);
        for (size_t k = 0; k < sizeof value / sizeof(unsigned short); ++k) {
            words[k] = fill;
        }
    }

    [[nodiscard]] bool guards_intact() const {
        for (size_t k = 0; k < kGuardSize; ++k) {
            if (before[k] != kGuardByte || after[k] != kGuardByte) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] bool same_value(const Guarded& other) const {
        return std::memcmp(&value, &other.value, sizeof value) == 0;
    }
};

// An exact-size heap copy of some bytes, so AddressSanitizer reports any read past the end, with
// a check that the library did not write to it. AddressSanitizer does not watch a zero-byte
// block, so an empty copy is the end of a one-byte block instead: any read of it is then past
// that block's end and reported too.
class ExactBytes {
public:
    ExactBytes(const unsigned char* bytes, size_t size)
        : size_(size), data_(new unsigned char[size == 0 ? 1 : size]), copy_(bytes, bytes + size) {
        if (size != 0) {
            std::memcpy(data_.get(), bytes, size);
        }
    }
    unsigned char* data() { return size_ == 0 ? data_.get() + 1 : data_.get(); }
    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] bool unchanged() const {
        return size_ == 0 || std::memcmp(data_.get(), copy_.data(), size_) == 0;
    }

private:
    size_t size_;
    std::unique_ptr<unsigned char[]> data_;
    std::vector<unsigned char> copy_;
};

// Reads a fuzz input front to back; past the end every read yields zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool empty() const { return at_ == size_; }
    [[nodiscard]] size_t left() const { return size_ - at_; }
    unsigned char byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned short le16() {
        const unsigned low = byte();
        return static_cast<unsigned short>(low | byte() << 8);
    }
    // Up to `count` bytes, fewer at the end of the input.
    std::vector<unsigned char> bytes(size_t count) {
        const size_t n = count < left() ? count : left();
        std::vector<unsigned char> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Stream inputs: byte 0 selects the records (bit 0 the monitor record, bit 1 the SBUS record;
// a clear bit passes null), then chunks follow, each as a length byte and that many bytes.
struct StreamInput {
    bool with_monitor = false;
    bool with_sbus = false;
    std::vector<std::vector<unsigned char>> chunks;
};

inline StreamInput read_stream_input(const uint8_t* data, size_t size) {
    Input in(data, size);
    StreamInput stream;
    const unsigned char mask = in.byte();
    stream.with_monitor = (mask & 1) != 0;
    stream.with_sbus = (mask & 2) != 0;
    while (!in.empty()) {
        stream.chunks.push_back(in.bytes(in.byte()));
    }
    return stream;
}

using ParsePortData = void (*)(unsigned char*, unsigned char, OrvexMonitorData*, DoubleSBUSData*);

// Brings a parser back to its load-time state (nothing held), whatever it holds: a held frame is
// completed by zero bytes, its end byte is then not 0x5F, so it is skipped, and zeros hold
// nothing. Records are null, so nothing is written.
inline void flush_parser(ParsePortData parse) {
    unsigned char zeros[orvex_frame_buffer_size / 2] = {};
    parse(zeros, sizeof zeros, nullptr, nullptr);
    parse(zeros, sizeof zeros, nullptr, nullptr);
}

// A whole upload frame of payload type 2 whose bytes follow from `index` and `step`: fed after an
// input, such frames show through the records whether two parsers held the same bytes.
inline std::vector<unsigned char> tail_frame(unsigned index, unsigned step) {
    std::vector<unsigned char> frame = {orvex_start_byte, orvex_command_upload,
                                        orvex_monitor_sbus_payload_size, 0,
                                        orvex_type_monitor_sbus};
    for (unsigned k = 1; k < orvex_monitor_sbus_payload_size; ++k) {
        frame.push_back(static_cast<unsigned char>(index * step + k));
    }
    frame.push_back(orvex_end_byte);
    return frame;
}

}  // namespace orvex_fuzz

#endif  // ORVEX_FUZZ_SUPPORT_H
