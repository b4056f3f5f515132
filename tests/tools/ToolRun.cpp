// SPDX-License-Identifier: BSD-2-Clause
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// Runs a tool as a child process and returns its exit status, signal and output. RunTool binds the
// three standard streams to files in a fresh directory, waits for the child, reads the files back
// and removes the directory. It then passes the result to HoldToTheRules, so a crash or a
// sanitizer report fails the test whatever the caller checks. CheckCommandLines builds on it to
// run a table of cases.
extern char **environ;

namespace {

// Words that only a sanitizer's report prints: AddressSanitizer's and LeakSanitizer's
// headers and UndefinedBehaviorSanitizer's "runtime error:" lines.
constexpr const char *kSanitizerMarks[] = {"Sanitizer", "runtime error:"};

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::filesystem::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
}

std::filesystem::path RunDirectory() {
  // The process id separates test programs running at once, and the atomic counter separates runs
  // within one of them.
  static std::atomic<unsigned> Count{0};
  std::filesystem::path Dir =
      std::filesystem::path(testing::TempDir()) /
      ("tool-run-" + std::to_string(getpid()) + "-" + std::to_string(Count++));
  std::filesystem::create_directories(Dir);
  return Dir;
}

void HoldToTheRules(const std::string &Command, const ToolRun &Run) {
  if (Run.Signal != 0) {
    ADD_FAILURE() << Command << " ended by signal " << Run.Signal << "\n" << Run.Err;
  }
  for (const char *Mark : kSanitizerMarks) {
    if (Contains(Run.Out, Mark) || Contains(Run.Err, Mark)) {
      ADD_FAILURE() << Command << " printed a sanitizer report:\n" << Run.Err;
    }
  }
}

} // namespace

std::string FirstLine(const std::string &Text) {
  // Without a newline, find returns npos and substr yields the whole text.
  return Text.substr(0, Text.find('\n'));
}

std::string Joined(const std::vector<std::string> &Args) {
  std::string Line;
  for (const std::string &Arg : Args) {
    Line += (Line.empty() ? "" : " ") + Arg;
  }
  return Line;
}

bool Contains(const std::string &Text, const std::string &Part) {
  return Text.find(Part) != std::string::npos;
}

ToolRun RunTool(const std::string &Program, const std::vector<std::string> &Args,
                const std::string &Input) {
  const std::filesystem::path Dir = RunDirectory();
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // child opens it. With files instead of pipes, neither side can block on a full pipe.
  std::ofstream(Dir / "in", std::ios::binary) << Input;
  posix_spawn_file_actions_t Files;
  posix_spawn_file_actions_init(&Files);
  posix_spawn_file_actions_addopen(&Files, 0, (Dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Files, 1, (Dir / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&Files, 2, (Dir / "err").c_str(), O_WRONLY | O_CREAT, 0644);
  // Argv borrows the characters of Program and Args, which therefore must stay unchanged until the
  // spawn; the list has to end in a null pointer.
  std::vector<char *> Argv{const_cast<char *>(Program.c_str())};
  for (const std::string &Arg : Args) {
    Argv.push_back(const_cast<char *>(Arg.c_str()));
  }
  Argv.push_back(nullptr);
  ToolRun Run;
  pid_t Child = 0;
  // posix_spawn does not search PATH, so Program must be a path to the executable.
  int Spawned = posix_spawn(&Child, Program.c_str(), &Files, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Files);
  int Status = 0;
  // waitpid runs only after a successful spawn, since Child holds no process id otherwise.
  if (Spawned != 0 || waitpid(Child, &Status, 0) != Child) {
    ADD_FAILURE() << "cannot run " << Program;
    return Run;
  }
  // A child ended by a signal gets -1, which no normal exit status equals.
  Run.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  Run.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  Run.Out = Slurp(Dir / "out");
  Run.Err = Slurp(Dir / "err");
  std::filesystem::remove_all(Dir);
  HoldToTheRules(Program + " " + Joined(Args), Run);
  return Run;
}

void CheckCommandLines(const std::string &Program, std::span<const CommandLineCase> Cases,
                       const std::string &Usage) {
  for (const CommandLineCase &One : Cases) {
    SCOPED_TRACE(Joined(One.Args));
    ToolRun Run = RunTool(Program, One.Args);
    EXPECT_EQ(Run.ExitStatus, One.Status) << Run.Out << Run.Err;
    // Standard error takes precedence: standard output is judged only when nothing was written
    // there.
    EXPECT_EQ(FirstLine(Run.Err.empty() ? Run.Out : Run.Err), One.FirstLine);
    if (One.Status == 2) {
      // The leading newline requires the usage to start a line of its own after the message.
      EXPECT_TRUE(Contains(Run.Err, "\n" + Usage)) << Run.Err;
    }
  }
}
