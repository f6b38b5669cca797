#include "tests/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vellacorde::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds Left(Clock::time_point deadline) {
  return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The spawn's file actions, destroyed however the start ends.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Sets up one standard stream; a pipe's far end comes back to be closed once the child has its copy.
UniqueFd Direct(FileActions& actions, int stream, const Redirect& redirect, UniqueFd& near) {
  switch (redirect.to) {
    case Redirect::To::Inherit:
      break;
    case Redirect::To::Discard:
      ::posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", O_WRONLY, 0);
      break;
    case Redirect::To::File:
    case Redirect::To::AppendToFile: {
      const int mode = redirect.to == Redirect::To::File ? O_TRUNC : O_APPEND;
      ::posix_spawn_file_actions_addopen(actions.get(), stream, redirect.path.c_str(),
                                         O_WRONLY | O_CREAT | mode, 0644);
      break;
    }
    case Redirect::To::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
      near.reset(fds[0]);
      UniqueFd far(fds[1]);
      // Reads never block: every wait goes through poll with a deadline.
      ::fcntl(near.get(), F_SETFL, ::fcntl(near.get(), F_GETFL) | O_NONBLOCK);
      ::posix_spawn_file_actions_adddup2(actions.get(), far.get(), stream);
      return far;
    }
    case Redirect::To::SameAsStdout:
      ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, stream);
      break;
  }
  return UniqueFd();
}

}  // namespace

bool ChildOutput::Fill(milliseconds timeout) {
  if (fd_.get() < 0 || ended_) return false;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      ended_ = true;
      return false;
    }
    const milliseconds left = Left(deadline);
    if (left.count() == 0) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

std::string ChildOutput::Take(std::size_t count) {
  std::string taken = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return taken;
}

std::optional<std::string> ChildOutput::ReadLine(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = Take(end + 1);
      line.pop_back();
      return line;
    }
    if (!Fill(Left(deadline))) return std::nullopt;
  }
}

std::string ChildOutput::ReadToEnd(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Fill(Left(deadline))) {
  }
  return Take(buffer_.size());
}

std::string ChildOutput::ReadAvailable() {
  while (Fill(milliseconds(0))) {
  }
  return Take(buffer_.size());
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildOptions options)
    : grace_(options.grace) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  if (options.out.to == Redirect::To::SameAsStdout) {
    throw std::invalid_argument("standard output cannot follow itself");
  }
  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  UniqueFd outNear, errNear;
  // Held until the spawn has returned, so that the child alone keeps the pipes' write ends open after it.
  const UniqueFd outFar = Direct(actions, STDOUT_FILENO, options.out, outNear);
  const UniqueFd errFar = Direct(actions, STDERR_FILENO, options.err, errNear);
  for (const auto& [childFd, parentFd] : options.inherit) {
    ::posix_spawn_file_actions_adddup2(actions.get(), parentFd, childFd);
  }
  auto args = Pointers(argv);
  std::vector<std::string> env;
  if (options.env) env = *options.env;
  auto envp = Pointers(env);
  const int error = ::posix_spawnp(&pid_, args[0], actions.get(), nullptr, args.data(),
                                   options.env ? envp.data() : environ);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + Joined(argv) + ": " + std::strerror(error));
  }
  out_ = ChildOutput(std::move(outNear));
  err_ = ChildOutput(std::move(errNear));
  // The child is not reaped yet, so its number cannot have gone to another process.
  pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

bool ChildProcess::Reap(bool block) {
  if (status_ || lost_ || pid_ <= 0) return true;
  int raw = 0;
  rusage usage{};
  pid_t done;
  do {
    done = ::wait4(pid_, &raw, block ? 0 : WNOHANG, &usage);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    usage_ = usage;
    pidFd_.reset();
    return true;
  }
  if (done < 0) {
    lost_ = true;
    pidFd_.reset();
    return true;
  }
  return false;
}

std::optional<int> ChildProcess::WaitExit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!Reap(false)) {
    const milliseconds left = Left(deadline);
    if (left.count() == 0) break;
    if (pidFd_.get() >= 0) {
      pollfd p{pidFd_.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, milliseconds(5)));
    }
  }
  return status_;
}

bool ChildProcess::Running() {
  return !Reap(false);
}

void ChildProcess::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

void ChildProcess::Stop() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  if (WaitExit(grace_)) return;
  ::kill(pid_, SIGKILL);
  Reap(true);
}

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!overrides.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

Completed RunCollecting(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  ChildProcess child(argv, {.env = env, .out = Redirect::Pipe(), .err = Redirect::Discard()});
  Completed result;
  result.out = child.out().ReadToEnd(Left(deadline));
  result.status = child.WaitExit(Left(deadline));
  return result;
}

std::string RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     milliseconds timeout) {
  const Completed result = RunCollecting(argv, env, timeout);
  EXPECT_EQ(result.status, std::optional<int>(0))
      << Joined(argv) << " (no status: did not end within " << timeout.count() << " ms)";
  return result.out;
}

}  // namespace vellacorde::testing
