#pragma once
// What a command-line run prints: the result rows and the group list as TSV, CSV (RFC 4180)
// or JSON (RFC 8259), in UTF-8. No control character of an article reaches a terminal raw:
// TSV and CSV show them by stand-ins, JSON escapes them.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/resultorder.h"
#include "batch/batchoptions.h"

namespace batch {

// The captions of the ten columns of the result list.
inline constexpr std::array<std::string_view, 10> kColumnCaptions = {
    "Subject", "From",  "Date", "Message-Id", "References",
    "Bytes",   "Lines", "XRef", "XPost",      "Score"};

// Appends local 8-bit text as UTF-8 (in UTF-8 mode a byte that is no UTF-8 read as
// Windows-1252).
void AppendUtf8(std::string& out, std::string_view local);
std::string ToUtf8(std::string_view local);
// UTF-8 for a terminal: control characters other than tab and LF shown by stand-ins, as in
// TSV and CSV cells (C0 and DEL as their Control Pictures symbols, C1 as U+FFFD); in UTF-8
// mode character by character, never a byte inside a sequence.
std::string ToShownUtf8(std::string_view local);

// Article number and matching score lines (without their CR LF) of a row's RowData, which
// the test run made for group.
struct RowDataParts {
    std::int32_t articleNumber = 0;
    std::vector<std::string_view> scoreLines;
};
// nullopt when rowData does not have the shape the test run gives it.
std::optional<RowDataParts> SplitRowData(std::string_view rowData, std::string_view group);

// Writes the header line (TSV, CSV) and one line or object per row. Every row must carry its
// RowData.
void WriteRows(std::ostream& out, OutputFormat format, std::string_view group,
               const std::vector<appcore::ResultRow>& rows);

// The rows of several groups as one table: with groupColumn, TSV and CSV start each line with
// the group (JSON objects name it anyway). Writes in large pieces; Finish (or the destructor)
// closes the table.
class RowsWriter {
  public:
    RowsWriter(std::ostream& out, OutputFormat format, bool groupColumn);
    RowsWriter(const RowsWriter&) = delete;
    RowsWriter& operator=(const RowsWriter&) = delete;
    ~RowsWriter();
    void Add(std::string_view group, const std::vector<appcore::ResultRow>& rows);
    void Finish();

  private:
    void Flush();

    std::ostream& m_out;
    OutputFormat m_format;
    bool m_groupColumn;
    bool m_finished = false;
    std::size_t m_count = 0;
    std::string m_text;
};

// One TSV or CSV record of local text cells, with the format's line end.
void AppendRecord(std::string& out, OutputFormat format,
                  const std::vector<std::string_view>& cells);
// A JSON string of local text.
void AppendJsonText(std::string& out, std::string_view local);

struct GroupEntry {
    std::string name;                      // local 8-bit text
    std::optional<std::int32_t> articles;  // none: the group could not be opened
};

// Writes the header line "Group", "Articles" (TSV, CSV) and one line or object per group.
void WriteGroups(std::ostream& out, OutputFormat format, const std::vector<GroupEntry>& groups);

// Flushes out; when anything written to it was lost (a full device, a closed pipe), says so on
// err ("Fehler beim Schreiben der Ausgabe" and the system's reason) and returns false.
bool FlushOutput(std::ostream& out, std::ostream& err);

}  // namespace batch
