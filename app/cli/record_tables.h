#pragma once
// The job records as tables for people: the summary of update --all and
// the history.

#include <string>
#include <vector>

#include "app/job_history.h"

namespace qfw::cli {

// Rows of cells in columns as wide as their widest cell, two spaces apart;
// the first row is the heading.
std::string TextTable(const std::vector<std::vector<std::string>>& rows);

// DEVICE, ID, BEFORE, AFTER, OUTCOME and BACKUP of each device.
std::string SummaryTable(const std::vector<JobRecord>& records);

// TIME, COMMAND, ID, BEFORE, AFTER, OUTCOME and BACKUP of each job.
std::string HistoryTable(const std::vector<JobRecord>& records);

}  // namespace qfw::cli
