// Writes tick snapshots as text: an aligned table for reading in a terminal,
// or CSV and JSON Lines for tools. One record per tick.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/tick_snapshot.h"

namespace vek::driver {

enum class TraceFormat { Table, Csv, Jsonl };

std::optional<TraceFormat> trace_format_from_name(std::string_view name);

// "C-4" style name of a note: 1 is C-0, 97 key off ("off"), 0 none ("---").
std::string note_name(uint8_t note);

class TickTraceWriter {
  public:
    TickTraceWriter(std::ostream& out, TraceFormat format);
    // The first call also writes the heading (table and CSV), from the
    // channels of that record.
    void write(const TickSnapshot& tick);

  private:
    void write_heading(const TickSnapshot& tick);
    void write_table(const TickSnapshot& tick);
    void write_csv(const TickSnapshot& tick);
    void write_jsonl(const TickSnapshot& tick);

    std::ostream& out_;
    TraceFormat format_;
    bool heading_written_ = false;
};

}  // namespace vek::driver
