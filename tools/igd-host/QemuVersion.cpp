// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/QemuVersion.h"

#include "qemu-rules/QemuIgdRules.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <utility>

// Finds out which QEMU release the host or a mounted tree has. FindQemu picks the source in a
// fixed order: a version given outright, a program given by path, the package records when only a
// tree may be read, and last a search of PATH with Proxmox VE's kvm behind it. A program is run
// with --version under a time limit and its first version line is parsed, while package records
// are searched for an installed QEMU whose Debian version is cut down to the upstream one. Both
// ways end in ParseQemuVersion, and a failure is told in Problem.
extern char **environ;

namespace igdhost {
namespace {

constexpr const char *kQemuProgram = "qemu-system-x86_64";
constexpr const char *kProxmoxKvm = "/usr/bin/kvm";
constexpr const char *kPackageRecords = "/var/lib/dpkg/status";
// A system's package records run to a few MiB with thousands of packages.
constexpr FileLimit kPackageRecordsLimit = {uint64_t{64} * 1024 * 1024, "a package database"};
// The packages that install qemu-system-x86_64: Debian's and Ubuntu's, and Proxmox VE's.
constexpr const char *kQemuPackages[] = {"qemu-system-x86", "pve-qemu-kvm"};
constexpr int kAnswerSeconds = 10;
// Bounds the memory a program that keeps writing without a version line can take. The size is
// tested before each read, so the text may pass it by up to one buffer.
constexpr size_t kMaxAnswer = size_t{64} * 1024;

struct Answer {
  std::string Text;
  std::string Problem;
};

constexpr const char *kVersionWords = "QEMU emulator version ";

// How many digits Text holds from At on.
size_t DigitsAt(const std::string &Text, size_t At) {
  size_t End = At;
  while (End < Text.size() && Text[End] >= '0' && Text[End] <= '9') {
    End++;
  }
  return End - At;
}

// The release after the first "QEMU emulator version " that one follows: "X.Y" or "X.Y.Z", of
// digits of any number (ParseQemuVersion holds each part to three); empty when none does.
std::string VersionInAnswer(const std::string &Text) {
  const std::string Words = kVersionWords;
  // The words may come up earlier without a release after them, so the search goes on from the
  // next character until digits, a dot and digits follow.
  for (size_t At = Text.find(Words); At != std::string::npos; At = Text.find(Words, At + 1)) {
    const size_t Start = At + Words.size();
    size_t End = Start + DigitsAt(Text, Start);
    if (End == Start || End == Text.size() || Text[End] != '.' || DigitsAt(Text, End + 1) == 0) {
      continue;
    }
    End += 1 + DigitsAt(Text, End + 1);
    if (End < Text.size() && Text[End] == '.') {
      const size_t Patch = DigitsAt(Text, End + 1);
      // A dot without digits after it is left out: "10.0." gives "10.0", while "8.2.2 (Debian"
      // gives "8.2.2".
      End += Patch == 0 ? 0 : 1 + Patch;
    }
    return Text.substr(Start, End - Start);
  }
  return {};
}

// The version line has come whole.
bool HasVersionLine(const std::string &Text) {
  // The newline matters: a pipe may deliver "version 10" before ".1.0", and stopping there would
  // cut the number short.
  const size_t At = Text.find(kVersionWords);
  return At != std::string::npos && Text.find('\n', At) != std::string::npos;
}

// Reads what the child writes until the version line has come, the child closes the pipe, or
// the time is up.
std::string ReadAnswer(int Pipe, bool &TimedOut) {
  std::string Text;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerSeconds);
  while (!HasVersionLine(Text) && Text.size() <= kMaxAnswer) {
    // The time left is worked out anew from one deadline each round, so a program that trickles
    // output does not get ten more seconds per read.
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    pollfd Wait{Pipe, POLLIN, 0};
    if (Left.count() <= 0 || poll(&Wait, 1, static_cast<int>(Left.count())) == 0) {
      TimedOut = true;
      return Text;
    }
    char Buffer[4096];
    const ssize_t Count = read(Pipe, Buffer, sizeof(Buffer));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    // 0 means that the writing ends are closed; an error also ends the reading, and the caller
    // judges what came so far.
    if (Count <= 0) {
      return Text;
    }
    Text.append(Buffer, static_cast<size_t>(Count));
  }
  return Text;
}

// Runs "Program --version" with its output, both streams, in a pipe.
Answer AskVersion(const std::string &Program, const std::string &Shown) {
  int Pipe[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the started program. The copies that dup2
  // makes on 1 and 2 do not carry the flag, so its output still arrives.
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    return {{}, "cannot run " + Shown + ": " + std::strerror(errno)};
  }
  posix_spawn_file_actions_t Files;
  posix_spawn_file_actions_init(&Files);
  // With /dev/null as input the program cannot wait for the terminal or take the user's
  // keystrokes.
  posix_spawn_file_actions_addopen(&Files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Files, Pipe[1], 1);
  posix_spawn_file_actions_adddup2(&Files, Pipe[1], 2);
  const char *Argv[] = {Program.c_str(), "--version", nullptr};
  pid_t Child = 0;
  // posix_spawn takes a path and does not search PATH, so Program must name the file itself. It
  // returns the error number and does not report through errno, hence strerror(Spawned) below.
  const int Spawned =
      posix_spawn(&Child, Program.c_str(), &Files, nullptr, const_cast<char **>(Argv), environ);
  posix_spawn_file_actions_destroy(&Files);
  // The parent's copy of the writing end must go before the reading starts, or the pipe would stay
  // open after the child exits and the read would see no end.
  close(Pipe[1]);
  if (Spawned != 0) {
    close(Pipe[0]);
    return {{}, "cannot run " + Shown + ": " + std::strerror(Spawned)};
  }
  bool TimedOut = false;
  Answer Said{ReadAnswer(Pipe[0], TimedOut), {}};
  close(Pipe[0]);
  if (TimedOut && !HasVersionLine(Said.Text)) {
    Said.Problem =
        Shown + " --version did not answer within " + std::to_string(kAnswerSeconds) + " seconds";
  }
  // The answer is in: a program that lingers is not waited for. It is not reaped yet, so the
  // signal cannot reach another process.
  kill(Child, SIGKILL);
  int Status = 0;
  // waitpid collects the killed child, so no zombie is left behind; a signal that interrupts the
  // wait only repeats it. The exit status is not used, since the text alone decides.
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  return Said;
}

// stat follows symbolic links, so a link to an executable counts. A directory is refused even
// though it may have the execute bit.
bool IsProgram(const std::string &Path) {
  struct stat Status = {};
  return stat(Path.c_str(), &Status) == 0 && S_ISREG(Status.st_mode) &&
         access(Path.c_str(), X_OK) == 0;
}

// The host path of the QEMU to ask: on PATH, else Proxmox VE's kvm; empty when there is none.
std::string SearchQemu(const RootFiles &Root, const std::string &PathVariable) {
  std::stringstream Directories(PathVariable);
  std::string Directory;
  while (std::getline(Directories, Directory, ':')) {
    // Empty and relative PATH entries depend on the current directory and mean nothing inside
    // another root, so they are skipped. The test is made under Root, but the path returned is the
    // one without it.
    if (!Directory.empty() && Directory[0] == '/' &&
        IsProgram(Root.Path(Directory + "/" + kQemuProgram))) {
      return Directory + "/" + kQemuProgram;
    }
  }
  return IsProgram(Root.Path(kProxmoxKvm)) ? kProxmoxKvm : "";
}

QemuFound Ask(const std::string &Program, const std::string &Shown) {
  QemuFound Found;
  Found.From = Shown;
  Answer Said = AskVersion(Program, Shown);
  if (!Said.Problem.empty()) {
    Found.Problem = Said.Problem;
    return Found;
  }
  Found.VersionText = VersionInAnswer(Said.Text);
  Found.Version = ParseQemuVersion(Found.VersionText);
  if (!Found.Version) {
    // VersionText is cleared so that Found does not carry text that gave no release.
    Found.VersionText.clear();
    Found.Problem = Shown + " --version did not say \"QEMU emulator version X.Y.Z\"";
  }
  return Found;
}

// The value of a "Name: value" line of one package's record; empty when it has none.
std::string Field(const std::string &Record, const std::string &Name) {
  // The colon is part of the match, so "Package" does not match a line that starts with
  // "Package-Type:".
  const std::string Start = Name + ":";
  for (size_t At = 0; At < Record.size();) {
    size_t End = Record.find('\n', At);
    End = End == std::string::npos ? Record.size() : End;
    // Compared at the start of a line only. Continuation lines in dpkg's records begin with a
    // space and so cannot pass for a field.
    if (Record.compare(At, Start.size(), Start) == 0) {
      const size_t Value = Record.find_first_not_of(' ', At + Start.size());
      // For an empty value the search stops at the newline or runs past it, so Value is at or
      // beyond End and the result is empty.
      return Value >= End ? "" : Record.substr(Value, End - Value);
    }
    At = End + 1;
  }
  return {};
}

QemuFound FromPackageRecords(const RootFiles &Root) {
  QemuFound Found;
  std::string Error;
  std::optional<std::string> Records = Root.Text(kPackageRecords, kPackageRecordsLimit, Error);
  // Missing records give an empty QemuPackage, so one test of Package below covers both no file
  // and no matching package. The message then tells them apart.
  const auto [Package, Version] = Records ? InstalledQemuPackage(*Records) : QemuPackage{};
  if (Package.empty()) {
    Found.Problem =
        "igd-host runs no program of a tree (--root), and " +
        (Records ? std::string("its package records (") + kPackageRecords +
                       ") name no installed qemu-system-x86 or pve-qemu-kvm"
         : Error.empty() ? std::string("it has no package records (") + kPackageRecords + ")"
                         : Error) +
        " (give --qemu-version X.Y)";
    return Found;
  }
  Found.From = std::string("the tree's package records (") + kPackageRecords + "): " + Package +
               " " + Version;
  Found.VersionText = UpstreamVersion(Version);
  Found.Version = ParseQemuVersion(Found.VersionText);
  if (!Found.Version) {
    Found.VersionText.clear();
    Found.Problem = Found.From + " is no QEMU release X.Y";
  }
  return Found;
}

} // namespace

// Walks the records, which blank lines separate, and keeps the best installed match. Rank is the
// place in kQemuPackages of the match so far and starts past the end, so an earlier name replaces
// a later one whatever their order in the file, and a second record of the same name does not.
QemuPackage InstalledQemuPackage(const std::string &Records) {
  QemuPackage Found;
  size_t Rank = std::size(kQemuPackages);
  for (size_t At = 0; At < Records.size();) {
    size_t End = Records.find("\n\n", At);
    End = End == std::string::npos ? Records.size() : End;
    const std::string Record = Records.substr(At, End - At);
    const std::string Name = Field(Record, "Package");
    const std::string Status = Field(Record, "Status");
    for (size_t Index = 0; Index < Rank; Index++) {
      // The state is the last word of Status. With the space included, "install ok installed"
      // matches, but "unknown ok not-installed" and "deinstall ok config-files" do not.
      if (Name == kQemuPackages[Index] && Status.size() >= 10 &&
          Status.compare(Status.size() - 10, 10, " installed") == 0) {
        Found = {Name, Field(Record, "Version")};
        Rank = Index;
      }
    }
    At = End + 2;
  }
  return Found;
}

// Cuts a Debian version down to digits and dots: "1:8.2.2+ds-0ubuntu1" loses the epoch "1:", then
// the revision "-0ubuntu1", then "+ds", which leaves "8.2.2". The epoch must go first, or the last
// cut would stop at its colon and leave "1".
std::string UpstreamVersion(const std::string &DebianVersion) {
  std::string Upstream = DebianVersion;
  const size_t Epoch = Upstream.find(':');
  // Only digits before the first colon make an epoch; any other colon is left for the cut further
  // down.
  if (Epoch != std::string::npos && Epoch > 0 &&
      Upstream.find_first_not_of("0123456789") == Epoch) {
    Upstream.erase(0, Epoch + 1);
  }
  // The upstream part may hold hyphens itself, so the last one marks the revision.
  const size_t Revision = Upstream.rfind('-');
  if (Revision != std::string::npos) {
    Upstream.erase(Revision);
  }
  // When no other character is found the search gives npos, which min turns into the length, so
  // nothing is erased.
  Upstream.erase(std::min(Upstream.size(), Upstream.find_first_not_of("0123456789.")));
  // The cut may leave a dot at the end, as "9.1.x" becomes "9.1.", which is not of the form X.Y.
  while (!Upstream.empty() && Upstream.back() == '.') {
    Upstream.pop_back();
  }
  return Upstream;
}

std::optional<QemuRelease> ParseQemuVersion(const std::string &Text) {
  std::optional<qemurules::Release> Release = qemurules::ParseRelease(Text);
  if (!Release) {
    return std::nullopt;
  }
  // Only major and minor are carried over, so 8.2.2 is judged by the rules of 8.2.
  return QemuRelease{Release->Major, Release->Minor};
}

QemuFound FindQemu(const RootFiles &Root, const QemuChoice &Given,
                   const std::string &PathVariable) {
  if (!Given.Version.empty()) {
    return {ParseQemuVersion(Given.Version), Given.Version, "--qemu-version", {}};
  }
  if (!Given.Program.empty()) {
    QemuFound Found = Ask(Given.Program, Given.Program);
    // Replaces the plain path that Ask put there, to make clear that the program is the running
    // host's even when another root is being read.
    Found.From = "--qemu " + Given.Program + ", a program of the running host";
    return Found;
  }
  // A tree's programs are not run, so its package records have to answer. This comes after the
  // explicit choices, which therefore also work with a tree.
  if (Given.TreeOnly) {
    return FromPackageRecords(Root);
  }
  const std::string Found = SearchQemu(Root, PathVariable);
  if (Found.empty()) {
    QemuFound None;
    None.Problem = std::string("no QEMU found: no ") + kQemuProgram + " on PATH and no " +
                   kProxmoxKvm + " (give --qemu PATH or --qemu-version X.Y)";
    return None;
  }
  // The path under Root is what runs, while messages show the path as the host knows it.
  return Ask(Root.Path(Found), Found);
}

} // namespace igdhost
