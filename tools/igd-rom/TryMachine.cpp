// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/TryMachine.h"

#include "cli/Files.h"
#include "cli/Text.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// Passed to posix_spawn in BootTryMachine, so that QEMU runs with the environment of igd-rom.
extern char **environ;

namespace igdrom {
namespace {

namespace fs = std::filesystem;

// The ovmf package's images: Debian's 4 MiB ones, then the older 2 MiB ones, then Fedora's.
struct OvmfPair {
  const char *Code;
  const char *Vars;
};
// The order is the order of preference: FindTryMachine takes the first pair of which both files
// exist.
constexpr OvmfPair kOvmfImages[] = {
    {"/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_VARS_4M.fd"},
    {"/usr/share/OVMF/OVMF_CODE.fd", "/usr/share/OVMF/OVMF_VARS.fd"},
    {"/usr/share/edk2/ovmf/OVMF_CODE.fd", "/usr/share/edk2/ovmf/OVMF_VARS.fd"},
};

// An unset variable and one set to nothing both come back as the empty string, so callers treat
// them alike as not given.
std::string Environment(const char *Name) {
  const char *Value = std::getenv(Name);
  return Value != nullptr ? Value : "";
}

// The error_code overload keeps exists from throwing; a path that cannot be examined counts as
// absent, as does an empty one.
bool Exists(const std::string &Path) {
  std::error_code Error;
  return !Path.empty() && fs::exists(Path, Error);
}

// Looks through PATH as a shell does, where an empty entry means the current directory: "/a::/b"
// tries /a, then ., then /b. An empty PATH still gives one round, in the current directory.
// Returns the empty string when nothing executable is found.
std::string OnPath(const std::string &Program) {
  std::string Path = Environment("PATH");
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(':', Start);
    // For the last entry End is npos, and the huge length that results is clipped by substr to the
    // end of the string.
    std::string Directory = Path.substr(Start, End - Start);
    std::string Candidate = (fs::path(Directory.empty() ? "." : Directory) / Program).string();
    if (access(Candidate.c_str(), X_OK) == 0) {
      return Candidate;
    }
    if (End == std::string::npos) {
      break;
    }
    Start = End + 1;
  }
  return "";
}

// Beside the program: the build tree's efi/, or the install's share/quorvel-vantrel/.
std::string ApplicationBesideProgram() {
  // Both relative paths are taken from the directory of the running executable, not from the
  // working directory, which is only the fallback when the link cannot be read. The build tree's
  // application is tried before the installed one.
  std::error_code Error;
  fs::path Program = fs::read_symlink("/proc/self/exe", Error);
  fs::path Base = Error ? fs::path(".") : Program.parent_path();
  for (const char *Relative : {IGD_ROM_BUILT_APP, IGD_ROM_INSTALLED_APP}) {
    fs::path Candidate = (Base / Relative).lexically_normal();
    if (fs::exists(Candidate, Error)) {
      return Candidate.string();
    }
  }
  return "";
}

// Touches Error only on failure, so a chain of calls joined by && leaves the message of the one
// that failed.
bool WriteFile(const fs::path &Path, const std::vector<uint8_t> &Bytes, std::string &Error) {
  result::Result<void> Written = cli::WriteOutput(Path.string(), Bytes);
  if (!Written) {
    Error = Written.Reason();
  }
  return Written.Ok();
}

std::vector<uint8_t> Text(const std::string &Lines) {
  return {Lines.begin(), Lines.end()};
}

// What the application is to play and to watch, as the end-to-end scenarios tell it.
std::string Expectations(const TryVolume &Volume) {
  return "drivers rom\n"
         "getvbtdata 0x0\n"
         "igd-device " +
         cli::Hex(Volume.DeviceId) +
         "\n"
         "bdsm-register " +
         cli::Hex(Volume.BdsmRegister) +
         "\n"
         "vbt-standin on\n"
         "rom-device 0x5\n"
         "watch-rom on\n"
         "connect-igd any\n";
}

bool WriteVolume(const TryMachine &Machine, const TryVolume &Volume, const fs::path &Work,
                 std::string &Error) {
  fs::path Fat = Work / "fat";
  std::error_code Failed;
  // Work may hold the tree of an earlier boot; it is cleared because QEMU serves this whole
  // directory to the guest as a disk.
  fs::remove_all(Fat, Failed);
  fs::create_directories(Fat / "EFI" / "BOOT", Failed);
  fs::create_directories(Fat / "e2e", Failed);
  if (Failed) {
    Error = "cannot make " + Fat.string() + ": " + Failed.message();
    return false;
  }
  // EFI/BOOT/BOOTX64.EFI is the default path that x86-64 UEFI firmware starts from a removable
  // disk, so no boot entry has to be set up.
  fs::copy_file(Machine.App, Fat / "EFI" / "BOOT" / "BOOTX64.EFI", Failed);
  // The guest writes to its variable store, so it gets a copy and the host's file stays as it is.
  // Overwriting the last copy makes each boot start from the same variables.
  fs::copy_file(Machine.OvmfVars, Work / "vars.fd", fs::copy_options::overwrite_existing, Failed);
  if (Failed) {
    Error = "cannot copy the application or the OVMF variables into " + Work.string() + ": " +
            Failed.message();
    return false;
  }
  // The copy can inherit a read-only mode from its source, but QEMU opens this flash unit for
  // writing.
  fs::permissions(Work / "vars.fd", fs::perms::owner_write, fs::perm_options::add, Failed);
  // 64 MiB of stolen memory, as QEMU publishes it.
  std::vector<uint8_t> Bdsm = {0, 0, 0, 4, 0, 0, 0, 0};
  // The size in Bdsm is a little-endian 64-bit number: the 4 in its fourth byte makes 0x04000000,
  // which is 64 MiB. The chain stops at the first file that cannot be written, with the reason in
  // Error.
  return WriteFile(Fat / "e2e" / "expect.txt", Text(Expectations(Volume)), Error) &&
         WriteFile(Fat / "e2e" / "opregion.bin", Volume.OpRegion, Error) &&
         WriteFile(Fat / "e2e" / "bdsm-size.bin", Bdsm, Error) &&
         WriteFile(Work / "igd.rom", Volume.Rom, Error);
}

// Each option and each value is an element of its own, and no shell parses them. The addresses and
// paths must agree with the other functions: device 05.0 carries the ROM and is the "rom-device
// 0x5" of Expectations, the files are those WriteVolume made, and the three logs are those
// BootTryMachine empties. The OpRegion and the stolen memory size reach the guest twice, as files
// on the FAT volume and through fw_cfg.
std::vector<std::string> QemuArguments(const TryMachine &Machine, const fs::path &Work) {
  const std::string W = Work.string();
  return {Machine.Qemu,
          "-machine",
          "q35,accel=tcg",
          "-m",
          "512M",
          "-display",
          "none",
          "-net",
          "none",
          "-no-reboot",
          "-monitor",
          "none",
          "-parallel",
          "none",
          "-drive",
          "if=pflash,format=raw,unit=0,readonly=on,file=" + Machine.OvmfCode,
          "-drive",
          "if=pflash,format=raw,unit=1,file=" + W + "/vars.fd",
          "-drive",
          "file=fat:rw:" + W + "/fat,format=raw",
          "-serial",
          "file:" + W + "/serial.log",
          "-chardev",
          "file,id=dbg,path=" + W + "/debugcon.log",
          "-device",
          "isa-debugcon,iobase=0xe9,chardev=dbg",
          "-fw_cfg",
          "name=etc/igd-opregion,file=" + W + "/fat/e2e/opregion.bin",
          "-fw_cfg",
          "name=etc/igd-bdsm-size,file=" + W + "/fat/e2e/bdsm-size.bin",
          "-device",
          "pci-testdev,addr=02.0",
          "-device",
          "pci-testdev,addr=05.0,romfile=" + W + "/igd.rom",
          "-trace",
          "pci_cfg_read",
          "-D",
          W + "/trace.log"};
}

} // namespace

// Error must be empty on entry, since the result is simply whether it still is at the end.
bool FindTryMachine(TryMachine &Machine, std::string &Error) {
  Machine.Qemu = Environment("QEMU");
  const bool QemuNamed = !Machine.Qemu.empty();
  if (!QemuNamed) {
    Machine.Qemu = OnPath("qemu-system-x86_64");
  }
  Machine.OvmfCode = Environment("OVMF_CODE");
  Machine.OvmfVars = Environment("OVMF_VARS");
  // Once a pair is taken OvmfCode is no longer empty, so later pairs are passed over. Code and
  // variables are set together because the two images of a build belong together; with OVMF_CODE
  // given, this loop changes nothing.
  for (const OvmfPair &Pair : kOvmfImages) {
    if (Machine.OvmfCode.empty() && Exists(Pair.Code) && Exists(Pair.Vars)) {
      Machine.OvmfCode = Pair.Code;
      Machine.OvmfVars = Pair.Vars;
    }
  }
  Machine.App = ApplicationBesideProgram();
  // A QEMU variable is checked as a path and not searched for on PATH, hence the separate message
  // that repeats what it names.
  if (QemuNamed && !Exists(Machine.Qemu)) {
    Error = "QEMU names " + Machine.Qemu + ", which is not there";
  } else if (!Exists(Machine.Qemu)) {
    Error = "no qemu-system-x86_64 on PATH (Debian's qemu-system-x86 package has it)";
  } else if (!Exists(Machine.OvmfCode) || !Exists(Machine.OvmfVars)) {
    Error = "no OVMF images (Debian's ovmf package has them; OVMF_CODE and OVMF_VARS name "
            "others)";
  } else if (Machine.App.empty()) {
    Error = "the test application E2eApp.efi is neither in the build tree nor installed beside "
            "igd-rom";
  }
  return Error.empty();
}

bool BootTryMachine(const TryMachine &Machine, const TryVolume &Volume, const std::string &Work,
                    unsigned TimeoutSeconds, bool &TimedOut, std::string &Error) {
  if (!WriteVolume(Machine, Volume, Work, Error)) {
    return false;
  }
  // Empties the logs of an earlier boot in the same directory, so that a QEMU that stops early
  // does not leave old lines to be read as this run's.
  for (const char *Log : {"debugcon.log", "serial.log", "trace.log"}) {
    std::ofstream(fs::path(Work) / Log, std::ios::trunc);
  }
  std::vector<std::string> Arguments = QemuArguments(Machine, Work);
  std::vector<char *> Argv;
  Argv.reserve(Arguments.size() + 1);
  // Argv points into the strings of Arguments, which must therefore stay alive and unchanged until
  // posix_spawn has returned.
  for (std::string &Argument : Arguments) {
    Argv.push_back(Argument.data());
  }
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  const std::string QemuLog = (fs::path(Work) / "qemu.log").string();
  // The child carries out these actions in order: standard output goes to qemu.log first, then
  // standard error is made a copy of it. The other way round, errors would go to the output of
  // igd-rom.
  posix_spawn_file_actions_addopen(&Actions, 1, QemuLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  pid_t Child = 0;
  // posix_spawn does not search PATH, so Machine.Qemu has to be a path already. It returns the
  // error number instead of setting errno, which is why strerror gets Spawned below.
  int Spawned = posix_spawn(&Child, Machine.Qemu.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0) {
    Error = "cannot start " + Machine.Qemu + ": " + std::strerror(Spawned);
    return false;
  }
  // The steady clock keeps the time-out right when the system time is changed during the boot.
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  TimedOut = false;
  int Status = 0;
  // With WNOHANG the result is 0 while QEMU still runs. Its end is looked for before the deadline,
  // so a VM that has already finished is not reported as timed out.
  while (waitpid(Child, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= Deadline) {
      TimedOut = true;
      kill(Child, SIGKILL);
      // Waits for the killed child to be reaped, so that no zombie remains. Status now tells of
      // the SIGKILL, which is why the check after the loop leaves out the timed-out case.
      waitpid(Child, &Status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The application powers the VM off, and a guest that resets it or crashes ends it too
  // (-no-reboot), with status 0 all: anything else is QEMU refusing its own command line
  // or files, which it says on its first line.
  if (!TimedOut && !(WIFEXITED(Status) && WEXITSTATUS(Status) == 0)) {
    std::ifstream Log(QemuLog);
    std::string Said;
    std::getline(Log, Said);
    Error = Machine.Qemu +
            (WIFEXITED(Status) ? " exited with status " + std::to_string(WEXITSTATUS(Status))
                               : " was ended by signal " + std::to_string(WTERMSIG(Status))) +
            (Said.empty() ? "" : ": " + cli::Printable(Said));
    return false;
  }
  // A time-out also ends here with true, so the caller has to look at TimedOut as well.
  return true;
}

} // namespace igdrom
