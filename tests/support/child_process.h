#pragma once

// Programs that tests and the benchmark start: the console, the monitor, Xvfb, xdotool. Each is ended
// (SIGTERM, then SIGKILL) and reaped when its object goes, so that no test leaves a process behind.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/unique_fd.h"

namespace vellacorde::testing {

// Where one of a child's standard output streams goes.
struct Redirect {
  enum class To { Inherit, Discard, File, AppendToFile, Pipe, SameAsStdout };
  To to = To::Inherit;
  std::string path;

  static Redirect Inherit() { return {}; }
  static Redirect Discard() { return {To::Discard, {}}; }
  // Emptied first.
  static Redirect File(std::string path) { return {To::File, std::move(path)}; }
  // Kept, for a log that several runs add to.
  static Redirect AppendTo(std::string path) { return {To::AppendToFile, std::move(path)}; }
  // Read by the caller through ChildProcess::out() or err().
  static Redirect Pipe() { return {To::Pipe, {}}; }
  // For standard error only: the same open file as standard output, so that the two interleave instead of
  // overwriting each other.
  static Redirect SameAsStdout() { return {To::SameAsStdout, {}}; }
};

struct ChildOptions {
  // The child's whole environment as NAME=value entries; the caller's own when none is given.
  std::optional<std::vector<std::string>> env{};
  // Standard input is always /dev/null: a child must never wait on the terminal the tests run from.
  Redirect out{};
  Redirect err{};
  // Further descriptors for the child: {the child's number, the caller's descriptor}.
  std::vector<std::pair<int, int>> inherit{};
  // How long the child has to end on SIGTERM before it is killed.
  std::chrono::milliseconds grace{3000};
};

// The caller's end of a pipe from a child, with what has been read but not yet taken.
class ChildOutput {
 public:
  ChildOutput() = default;
  explicit ChildOutput(UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }
  // The next line, without its newline; nothing when no whole line comes within `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Everything until the child closes its end or `timeout` has passed.
  std::string ReadToEnd(std::chrono::milliseconds timeout);
  // What has come so far, without waiting.
  std::string ReadAvailable();

 private:
  // Waits up to `timeout` for bytes and adds them to the buffer; false when none came or the pipe ended.
  bool Fill(std::chrono::milliseconds timeout);
  std::string Take(std::size_t count);

  UniqueFd fd_;
  std::string buffer_;
  bool ended_ = false;
};

class ChildProcess {
 public:
  // Throws when the program cannot be started; a name without a slash is looked up on PATH.
  explicit ChildProcess(const std::vector<std::string>& argv, ChildOptions options = {});
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the child has ended, waiting up to `timeout` for it: its exit code, or 128 plus the
  // number of the signal that ended it, as a shell reports it.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  bool Running();
  void Signal(int signal);
  // SIGTERM, then SIGKILL when the grace has passed; returns once the child is reaped.
  void Stop();
  // What the kernel counted for the child over its whole life; zero until it is reaped.
  const rusage& usage() const { return usage_; }

  // Its standard output and error when they go to a pipe; reading an unpiped one gives nothing.
  ChildOutput& out() { return out_; }
  ChildOutput& err() { return err_; }

 private:
  // Collects the child's status if it has ended; `block` waits for that.
  bool Reap(bool block);

  pid_t pid_ = -1;
  // Wakes a waiting parent the moment the child ends, where the kernel offers it.
  UniqueFd pidFd_;
  std::chrono::milliseconds grace_;
  std::optional<int> status_;
  // Someone else reaped the child (or the system would not say): nothing more is known, nor may be signalled.
  bool lost_ = false;
  rusage usage_{};
  ChildOutput out_;
  ChildOutput err_;
};

// The caller's environment with some variables replaced or added.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& overrides);

struct Completed {
  // Empty when the program had not ended by the deadline (it is stopped then).
  std::optional<int> status;
  std::string out;
};

// Runs a short program to its end, or for at most `timeout`, and collects its standard output.
Completed RunCollecting(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        std::chrono::milliseconds timeout);

// As RunCollecting, for programs that must succeed: fails the test unless it ends with status 0 in time.
std::string RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

}  // namespace vellacorde::testing
