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

// Writes `text` to `out` and flushes it. Returns false when the reader closed the pipe (EPIPE),
// which may end a run quietly; throws Failure naming any other error (a full disk, an I/O error,
// a closed descriptor), which must not pass for success.
bool write_output(std::FILE* out, const std::string& text);

class RecordPrinter {
public:
    // Never throws: a table that cannot restore the cursor on the way out says nothing more.
    virtual ~RecordPrinter() = default;
    RecordPrinter(const RecordPrinter&) = delete;
    RecordPrinter& operator=(const RecordPrinter&) = delete;
    RecordPrinter(RecordPrinter&&) = delete;
    RecordPrinter& operator=(RecordPrinter&&) = delete;
    // `notes` are extra lines that only the table shows (the SBUS frame in the demo). Throws
    // Failure when the output fails other than by a closed pipe.
    virtual void print(const UpdateInfo& info, const Record& record,
                       const std::vector<std::string>& notes = {}) = 0;
    // Draws what is pending and restores the terminal; throws as print() does.
    virtual void finish() {}
    // True once the reader closed the pipe: the run may end as if stopped.
    [[nodiscard]] bool failed() const { return closed_; }

protected:
    explicit RecordPrinter(std::FILE* out) : out_(out) {}
    // Writes through write_output() while the pipe is open.
    void write(const std::string& text) {
        if (!closed_) {
            closed_ = !write_output(out_, text);
        }
    }

private:
    std::FILE* out_;
    bool closed_ = false;
};

// kAuto is a table when `out` is a terminal and `live` is set, CSV otherwise. `title` heads
// the table. With a `layout`, CSV output has its header even when no record comes: a consumer
// then reads an empty table with its columns rather than an empty file.
std::unique_ptr<RecordPrinter> make_printer(Format format, std::FILE* out, bool live,
                                            const std::string& title, Record layout = {});

}  // namespace orvex
