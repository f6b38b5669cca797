#pragma once

#include <QString>
#include <filesystem>
#include <vector>

#include "console/record/record_format.h"

namespace vellacorde {

// A results file of JSON Lines, `results/NAME.results.jsonl` in the state folder, one result line
// (record::ResultLine) for each result confirmed: a new event made from a list named NAME takes its results
// in once (EventStore).

// "<event>.results.jsonl" in `dir`.
std::filesystem::path ResultsPathFor(const std::filesystem::path& dir, const QString& eventName);

// A results file read back: every whole result line in order, and the numbers of the lines that were not
// result lines. A last line without its newline was never confirmed and is left out.
struct ResultsRead {
  std::vector<MatchResult> results;
  std::vector<int> badLines;
};
// IoError when the file cannot be read.
ResultsRead ReadResults(const std::filesystem::path& path);

}  // namespace vellacorde
