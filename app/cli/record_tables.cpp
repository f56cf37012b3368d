/*
 * Turns job records into aligned text tables. SummaryTable and HistoryTable each build a heading
 * row and one row per record, showing missing or empty values as "-". TextTable then pads the
 * cells into columns.
 */
#include "app/cli/record_tables.h"

#include <algorithm>

namespace qfw::cli {
namespace {

constexpr std::string_view kNone = "-";

std::string OrNone(const std::string& text) { return text.empty() ? std::string(kNone) : text; }
std::string OrNone(const std::optional<std::string>& text) { return text ? OrNone(*text) : std::string(kNone); }

// "updated", and what the user still has to do.
std::string OutcomeText(const JobRecord& record) {
  return record.powerCycle ? record.outcome + " (power-cycle the bridge)" : record.outcome;
}

}  // namespace

std::string TextTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, so widths grows to the longest row and every column gets a width.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::string cell = row[i];
      // Every cell but a row's last is padded to its column width plus two, so lines carry no
      // trailing blanks: with width 6, "ID" becomes "ID" and six spaces.
      if (i + 1 < row.size()) cell.resize(widths[i] + 2, ' ');
      line += cell;
    }
    text += line + "\n";
  }
  return text;
}

std::string SummaryTable(const std::vector<JobRecord>& records) {
  std::vector<std::vector<std::string>> rows{{"DEVICE", "ID", "BEFORE", "AFTER", "OUTCOME", "BACKUP"}};
  for (const JobRecord& r : records) {
    rows.push_back({r.path, OrNone(r.deviceId), OrNone(r.versionBefore), OrNone(r.versionAfter), OutcomeText(r),
                    OrNone(r.backup)});
  }
  return TextTable(rows);
}

std::string HistoryTable(const std::vector<JobRecord>& records) {
  std::vector<std::vector<std::string>> rows{{"TIME", "COMMAND", "ID", "BEFORE", "AFTER", "OUTCOME", "BACKUP"}};
  for (const JobRecord& r : records) {
    // The ID column falls back to the device path when the record has no device ID.
    rows.push_back({r.time, r.command, OrNone(r.deviceId.value_or(r.path)), OrNone(r.versionBefore),
                    OrNone(r.versionAfter), OutcomeText(r), OrNone(r.backup)});
  }
  return TextTable(rows);
}

}  // namespace qfw::cli
