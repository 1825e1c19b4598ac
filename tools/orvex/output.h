// Showing records: a refreshing table on a terminal, or one line per update as CSV or JSON Lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "orvexinterface.h"

namespace orvex {

// A named set of values: either named fields (the monitor values) or an array (sbus1).
struct Group {
    std::string name;
    bool is_array = false;
    std::vector<std::string> names;  // field names; empty for an array
    std::vector<unsigned> values;
};
using Record = std::vector<Group>;

Record link_record(const OrvexMonitorData& monitor, const DoubleSBUSData& channels);
// The columns of a record with every value 0, for a header before any record.
Record link_layout();
Record hid_game_record(const HID_GAME_CONTROLLER_STRUCTURE& report);
Record hid_compatible_record(const HID_COMMUNICATION_STRUCTURE& report);

enum class Format { kAuto, kTable, kCsv, kJsonl };

// What the line or table says about the update besides its values.
struct UpdateInfo {
    std::uint64_t update;  // 1 for the first update
    std::uint64_t bytes;   // bytes read so far
    double seconds;        // since the start
};

class RecordPrinter {
public:
    virtual ~RecordPrinter() = default;
    // `notes` are extra lines that only the table shows (the SBUS frame in the demo).
    virtual void print(const UpdateInfo& info, const Record& record,
                       const std::vector<std::string>& notes = {}) = 0;
    // Draws what is pending and restores the terminal.
    virtual void finish() {}
    // True once standard output failed (a closed pipe).
    bool failed() const { return std::ferror(out_) != 0; }

protected:
    explicit RecordPrinter(std::FILE* out) : out_(out) {}
    std::FILE* out_;
};

// kAuto is a table when `out` is a terminal and `live` is set, CSV otherwise. `title` heads
// the table. With a `layout`, CSV output has its header even when no record comes: a consumer
// then reads an empty table with its columns rather than an empty file.
std::unique_ptr<RecordPrinter> make_printer(Format format, std::FILE* out, bool live,
                                            const std::string& title, Record layout = {});

}  // namespace orvex
