// A plain model of the stream parser, written from the link frame rules rather than from the
// library's code, for the fuzzers to compare the library with. It keeps its own held bytes, in a
// growing vector with no size limit, and its own records, and scans the held bytes from the
// front on every call. It is slow and obvious on purpose.
//
// The rules, for a start byte 0xFA at position p of the held bytes:
//   - fewer than 4 bytes from p on: hold from p;
//   - length = bytes p+2, p+3, little-endian; above 495 the frame could never be held in 500
//     bytes, so p is not a start byte: go on at p + 1;
//   - the end byte at p + 4 + length not yet there: hold from p;
//   - end byte not 0x5F: go on at p + length + 5, whatever the command;
//   - command 0xA5: decode the payload if its length holds what its type byte needs (31, 65 or
//     95 bytes; 1 for any other type), then go on at p + length + 5;
//   - command 0xE5: go on at p + length + 5;
//   - any other command: go on at p + 1.
// Bytes that are not a start byte are dropped. No chunk is ever dropped: the library holds at
// most 499 bytes with room for a whole chunk behind them, so it ends as the model's unbounded
// buffer does.
// The bytes and sizes below restate the link format on purpose rather than take them from the
// library's header, so that the model stays independent of what it checks.
#ifndef ORVEX_REFERENCE_PARSER_H
#define ORVEX_REFERENCE_PARSER_H

#include <array>
#include <cstddef>
#include <vector>

namespace orvex_reference {

constexpr unsigned char kStart = 0xFA;
constexpr unsigned char kEnd = 0x5F;
constexpr unsigned char kUpload = 0xA5;
constexpr unsigned char kStartUpload = 0xE5;
constexpr std::size_t kLargestPayload = 495;

using MonitorValues = std::array<unsigned short, 15>;
using ChannelSet = std::array<unsigned short, 16>;

struct ReferenceRecords {
    MonitorValues monitor{};
    ChannelSet sbus1{};
    ChannelSet sbus2{};
};

class ReferenceParser {
public:
    // Records start with every value equal to `fill`.
    explicit ReferenceParser(unsigned short fill) {
        records_.monitor.fill(fill);
        records_.sbus1.fill(fill);
        records_.sbus2.fill(fill);
    }

    // One call: the chunk joins the held bytes and the whole is scanned from the front.
    void feed(const std::vector<unsigned char>& chunk, bool with_monitor, bool with_sbus) {
        held_.insert(held_.end(), chunk.begin(), chunk.end());
        std::size_t p = 0;
        while (p < held_.size()) {
            if (held_[p] != kStart) {
                p += 1;
                continue;
            }
            if (held_.size() < p + 4) {
                break;
            }
            const std::size_t length = held_[p + 2] + 256U * held_[p + 3];
            if (length > kLargestPayload) {
                p += 1;
                continue;
            }
            const std::size_t end = p + 4 + length;
            if (end >= held_.size()) {
                break;
            }
            const std::size_t next = end + 1;
            // One branch per kind of frame, as the protocol lists them.
            // NOLINTNEXTLINE(bugprone-branch-clone)
            if (held_[end] != kEnd) {
                p = next;
            } else if (held_[p + 1] == kUpload) {
                if (length >= 1 && length >= needed(held_[p + 4])) {
                    decode(&held_[p + 4], with_monitor, with_sbus);
                }
                p = next;
            } else if (held_[p + 1] == kStartUpload) {
                p = next;
            } else {
                p += 1;
            }
        }
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(p));
    }

    [[nodiscard]] const ReferenceRecords& records() const { return records_; }
    [[nodiscard]] const std::vector<unsigned char>& held() const { return held_; }

private:
    static std::size_t needed(unsigned char type) {
        switch (type) {
            case 0: return 31;
            case 1: return 65;
            case 2: return 95;
            default: return 1;
        }
    }

    static unsigned short value_at(const unsigned char* payload, std::size_t byte) {
        return static_cast<unsigned short>(payload[byte] | payload[byte + 1] << 8);
    }

    // Type 0: monitor values in bytes 1-30. Type 1: sbus1 in 1-32, sbus2 in 33-64. Type 2:
    // monitor values in 1-30, sbus1 in 31-62, sbus2 in 63-94. Other types: nothing.
    void decode(const unsigned char* payload, bool with_monitor, bool with_sbus) {
        const unsigned char type = payload[0];
        if ((type == 0 || type == 2) && with_monitor) {
            for (std::size_t k = 0; k < records_.monitor.size(); ++k) {
                records_.monitor[k] = value_at(payload, 1 + 2 * k);
            }
        }
        if ((type == 1 || type == 2) && with_sbus) {
            const std::size_t first = type == 1 ? 1 : 31;
            for (std::size_t n = 0; n < 16; ++n) {
                records_.sbus1[n] = value_at(payload, first + 2 * n);
                records_.sbus2[n] = value_at(payload, first + 32 + 2 * n);
            }
        }
    }

    std::vector<unsigned char> held_;
    ReferenceRecords records_;
};

}  // namespace orvex_reference

#endif  // ORVEX_REFERENCE_PARSER_H
