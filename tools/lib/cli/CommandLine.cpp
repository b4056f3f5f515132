// SPDX-License-Identifier: BSD-2-Clause
#include "cli/CommandLine.h"

#include "cli/Text.h"

#include <algorithm>

namespace cli {
namespace {

const Option *Find(std::span<const Option> Options, const std::string &Word) {
  auto Found = std::find_if(Options.begin(), Options.end(), [&](const Option &Candidate) {
    return Word == Candidate.Name || (Candidate.Alias != nullptr && Word == Candidate.Alias);
  });
  return Found == Options.end() ? nullptr : &*Found;
}

bool IsOptionWord(const std::string &Word) {
  return Word.size() > 1 && Word[0] == '-';
}

} // namespace

std::optional<std::string> Arguments::Value(const std::string &Name) const {
  auto Found = Values.find(Name);
  if (Found == Values.end()) {
    return std::nullopt;
  }
  return Found->second;
}

Arguments Parse(std::span<const std::string> Words, std::span<const Option> Options) {
  Arguments Line;
  bool OptionsEnded = false;
  for (size_t Index = 0; Index < Words.size() && Line.Error.empty(); Index++) {
    const std::string &Word = Words[Index];
    if (OptionsEnded || !IsOptionWord(Word)) {
      Line.Operands.push_back(Word);
      continue;
    }
    if (Word == "--") {
      OptionsEnded = true;
      continue;
    }
    // "--name=value" carries its value; a short alias never does, so "-o=x" stays unknown.
    size_t Equals = Word.rfind("--", 0) == 0 ? Word.find('=') : std::string::npos;
    std::string Name = Word.substr(0, Equals);
    if (Name == "--help" || Name == "-h" || Name == "--version") {
      (Name == "--version" ? Line.Version : Line.Help) = true;
      if (Equals != std::string::npos) {
        Line.Error = Name + " takes no value";
      }
      continue;
    }
    const Option *Known = Find(Options, Name);
    if (Known == nullptr) {
      Line.Error = "unknown option " + Name;
    } else if (!Known->TakesValue) {
      Line.Values[Known->Name] = "";
      if (Equals != std::string::npos) {
        Line.Error = Name + " takes no value";
      }
    } else if (Equals != std::string::npos) {
      Line.Values[Known->Name] = Word.substr(Equals + 1);
    } else if (Index + 1 < Words.size()) {
      Line.Values[Known->Name] = Words[++Index];
    } else {
      Line.Error = Name + " needs a value";
    }
  }
  return Line;
}

int UsageError(const ToolUsage &Tool, const std::string &Message, std::ostream &Err) {
  Err << Tool.Name << ": " << Message << "\n" << Tool.Usage;
  return kExitUsage;
}

std::optional<int> StandardAnswer(const ToolUsage &Tool, const Arguments &Line, std::ostream &Out,
                                  std::ostream &Err) {
  if (!Line.Error.empty()) {
    return UsageError(Tool, Line.Error, Err);
  }
  if (Line.Help) {
    Out << Tool.Usage << "\n" << Tool.Help;
    return 0;
  }
  if (Line.Version) {
    Out << VersionLine(Tool.Name) << "\n";
    return 0;
  }
  return std::nullopt;
}

} // namespace cli
