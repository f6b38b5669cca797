#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <vector>

#include "console/record/record_format.h"

namespace vellacorde {

// $XDG_STATE_HOME/vellacorde/results, beside the match records, by the same rules.
std::filesystem::path DefaultResultsDir();
// "<event>.results.jsonl" in `dir`.
std::filesystem::path ResultsPathFor(const std::filesystem::path& dir, const QString& eventName);

// An event's results file: one result line for each result the operator confirmed, appended and never
// rewritten, so that a console killed at any moment loses no confirmed result. Each line goes out in one
// write of a file opened for appending, then reaches the disk before Append returns.
class ResultsFile {
 public:
  // Opens (or makes, private to the operator) the file at `path`, never through a link. A last line left
  // without its newline (a power cut mid-write) was never confirmed: it is cut off. IoError when it cannot be
  // opened.
  explicit ResultsFile(std::filesystem::path path);
  ~ResultsFile();
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;

  // The line is in the file and on the disk once this returns; IoError, with nothing of the line left in the
  // file, when it is not.
  void Append(const record::Result& result);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A results file read back: every whole result line in order, the numbers of the lines that were not result
// lines, and whether a last line without its newline was left out.
struct ResultsRead {
  std::vector<record::Result> results;
  std::vector<int> badLines;
};
// IoError when the file cannot be read.
ResultsRead ReadResults(const std::filesystem::path& path);

// The last result of each match: a result entered again replaces the earlier one.
std::map<int, record::Result> LatestByMatch(const std::vector<record::Result>& results);

struct Standing {
  QString team;
  int matches = 0;
  int wins = 0;
  int losses = 0;
  int ties = 0;
  int pointsFor = 0;
  int pointsAgainst = 0;
  int difference() const { return pointsFor - pointsAgainst; }
  bool operator==(const Standing&) const = default;
};

// Each team's account over the latest result of each match, every team of an alliance credited with the
// alliance's score; `teams` are listed too, with nothing played. Best first: most wins, then most ties, then
// the larger points difference, then the name.
std::vector<Standing> Standings(const std::vector<record::Result>& results, const QStringList& teams = {});

// The standings as a table for a terminal, and as CSV with a header line (RFC 4180 quoting).
QString StandingsText(const std::vector<Standing>& standings);
QString StandingsCsv(const std::vector<Standing>& standings);

}  // namespace vellacorde
