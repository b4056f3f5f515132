// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/JsonReport.h"

#include "cli/Json.h"
#include "cli/Text.h"
#include "igd-host/Assessment.h"
#include "igd-host/OpRegionText.h"

namespace igdhost {
namespace {

using cli::JsonWriter;

// Text, or null when it is empty.
void TextOrNull(JsonWriter &Json, const std::string &Text) {
  Text.empty() ? Json.Null() : Json.String(Text);
}

// Writes one object for each display controller; a host without one gets an empty array, not null.
void Displays(JsonWriter &Json, const std::vector<PciFunction> &Functions) {
  Json.Key("displays").BeginArray();
  for (const PciFunction &One : Functions) {
    Json.BeginObject();
    Json.Key("address").String(One.Address);
    Json.Key("device").String(DeviceIds(One));
    Json.Key("class").String(ClassText(One.Class));
    Json.Key("driver");
    TextOrNull(Json, One.Driver);
    Json.Key("physical_function");
    TextOrNull(Json, One.PhysicalFunction);
    Json.EndObject();
  }
  Json.EndArray();
}

void Qemu(JsonWriter &Json, const HostRecord &Record) {
  Json.Key("qemu_version");
  TextOrNull(Json, Record.Qemu.Version ? Record.Qemu.VersionText : "");
  Json.Key("qemu_from");
  TextOrNull(Json, Record.Qemu.From);
  Json.Key("qemu_rules");
  TextOrNull(Json, Record.Judged.Rules ? Record.Judged.Rules->Text() : "");
  Json.Key("qemu_rules_known");
  TextOrNull(Json,
             Record.Judged.RulesKnown ? qemurules::StandingName(*Record.Judged.RulesKnown) : "");
  Json.Key("qemu_note");
  TextOrNull(Json, Record.Judged.RulesNote);
}

// Writes its keys in every case, with null for what is not known, so that a script finds the same
// keys on each host.
void OpRegion(JsonWriter &Json, const OpRegionAccess &Access) {
  Json.Key("opregion_source");
  TextOrNull(Json, Access.Source);
  Json.Key("opregion");
  // With neither a source nor a reason there is nothing to tell. Without this test
  // DescribeOpRegion would return "cannot be read now: " with nothing after it.
  TextOrNull(Json, Access.Source.empty() && Access.Why.empty() ? "" : DescribeOpRegion(Access));
  Json.Key("opregion_version");
  TextOrNull(Json, Access.Version ? VersionText(*Access.Version) : "");
  Json.Key("raw_vbt_size");
  // The size is given only when the header names a raw VBT, so a leftover RVDS is not taken for
  // one.
  Access.NamesRawVbt() ? Json.Number(Access.Rvds) : Json.Null();
  Json.Key("i915_took_raw_vbt");
  // Three answers: null when there is no raw VBT or the size of i915's VBT is unknown, true when
  // that size equals RVDS, false when it differs. With RVDS 0x1800, an i915 VBT of 0x1800 bytes
  // gives true and one of 0x1000 bytes gives false.
  Access.NamesRawVbt() && Access.I915VbtSize ? Json.Bool(!I915RejectedRawVbt(Access)) : Json.Null();
}

// The IGD's own facts; every one of them null when there is no IGD.
void Igd(JsonWriter &Json, const HostRecord &Record) {
  const std::optional<PciFunction> &Igd = Record.Host.Igd;
  const Assessment &Judged = Record.Judged;
  Json.Key("device");
  TextOrNull(Json, Igd ? DeviceIds(*Igd) : "");
  Json.Key("class");
  TextOrNull(Json, Igd ? ClassText(Igd->Class) : "");
  Json.Key("generation");
  Judged.Generation ? Json.Number(*Judged.Generation) : Json.Null();
  Json.Key("generation_note");
  TextOrNull(Json, Judged.GenerationNote);
  Json.Key("bdsm_register");
  TextOrNull(Json, Judged.BdsmRegister ? cli::Hex(*Judged.BdsmRegister) : "");
  Json.Key("stolen_size_published").Bool(Judged.StolenSizePublished);
  Json.Key("stolen_size");
  Judged.StolenSize ? Json.Number(static_cast<int64_t>(*Judged.StolenSize)) : Json.Null();
  Json.Key("stolen_size_note");
  TextOrNull(Json, Judged.StolenNote);
  Json.Key("stolen_size_inputs");
  TextOrNull(Json, Judged.StolenInputs);
  Json.Key("stolen_gtt_size");
  Judged.StolenGtt ? Json.Number(static_cast<int64_t>(*Judged.StolenGtt)) : Json.Null();
  Json.Key("stolen_gms");
  Judged.StolenGms ? Json.Number(*Judged.StolenGms) : Json.Null();
  Json.Key("x_igd_gms");
  Judged.IgdGms ? Json.Number(*Judged.IgdGms) : Json.Null();
  Json.Key("legacy_mode").Bool(Judged.LegacyMode);
  Json.Key("legacy_mode_reason");
  TextOrNull(Json, Judged.LegacyReason);
  Json.Key("driver");
  TextOrNull(Json, Igd ? Igd->Driver : "");
  Json.Key("driver_error");
  TextOrNull(Json, Igd ? Igd->DriverError : "");
  Json.Key("iommu").Bool(Record.Host.IommuOn);
  Json.Key("iommu_group");
  Igd && Igd->IommuGroup ? Json.Strings(Record.Host.GroupMembers) : Json.Null();
  OpRegion(Json, Record.Host.OpRegion);
}

void OptionalNumber(JsonWriter &Json, const char *Key, std::optional<unsigned> Value) {
  Json.Key(Key);
  Value ? Json.Number(*Value) : Json.Null();
}

// What the platform checks read, for scripts: the widths (and the host-phys-bits-limit to give
// where the IOMMU is the narrower), the VFs, the reset methods and the boot framebuffer in BAR2.
void Platform(JsonWriter &Json, const HostRecord &Record) {
  const PlatformFacts &Facts = Record.Host.Platform;
  OptionalNumber(Json, "iommu_address_bits", Facts.IommuAddressBits);
  OptionalNumber(Json, "cpu_address_bits", Facts.CpuAddressBits);
  const bool Narrower = Facts.IommuAddressBits && Facts.CpuAddressBits &&
                        *Facts.IommuAddressBits < *Facts.CpuAddressBits;
  OptionalNumber(Json, "host_phys_bits_limit",
                 Narrower ? Facts.IommuAddressBits : std::optional<unsigned>());
  Json.Key("virtual_functions").Strings(Facts.VirtualFunctions);
  Json.Key("reset_method");
  Facts.ResetMethod ? Json.String(*Facts.ResetMethod) : Json.Null();
}

// Each check of the platform by its key, and the keys of the traps found.
void Checks(JsonWriter &Json, const std::vector<HostCheck> &Checks) {
  Json.Key("platform").BeginObject();
  std::vector<std::string> Traps;
  for (const HostCheck &Check : Checks) {
    Json.Key(Check.Key).BeginObject();
    Json.Key("finding").String(Check.Finding);
    Json.Key("trap").Bool(Check.Trap);
    Json.Key("blocks").Bool(Check.Blocks);
    Json.Key("step");
    TextOrNull(Json, Check.Step);
    Json.EndObject();
    if (Check.Trap) {
      Traps.push_back(Check.Key);
    }
  }
  Json.EndObject();
  Json.Key("traps").Strings(Traps);
}

// All four keys are written even without lines, and are then null.
void Lines(JsonWriter &Json, const std::optional<PassthroughLines> &Lines) {
  Json.Key("mode");
  TextOrNull(Json, Lines ? Lines->Mode : "");
  Json.Key("qemu_args");
  TextOrNull(Json, Lines ? Lines->QemuArgs : "");
  Json.Key("libvirt");
  Lines ? Json.Strings(Lines->Libvirt) : Json.Null();
  Json.Key("proxmox");
  Lines ? Json.Strings(Lines->Proxmox) : Json.Null();
}

} // namespace

void PrintJson(const HostRecord &Record, std::ostream &Out) {
  JsonWriter Json(Out);
  Json.BeginObject();
  Json.Key("root").String(Record.Root);
  Qemu(Json, Record);
  Json.Key("linux");
  TextOrNull(Json, Record.Host.KernelRelease);
  Displays(Json, Record.Host.Displays);
  Json.Key("igd");
  TextOrNull(Json, Record.Host.Igd ? Record.Host.Igd->Address : "");
  Igd(Json, Record);
  Platform(Json, Record);
  Checks(Json, Record.Judged.Checks);
  Json.Key("rom");
  if (const std::optional<RomCheck> &Rom = Record.Host.Rom) {
    Json.BeginObject();
    Json.Key("file").String(Rom->File);
    Json.Key("findings").Strings(Rom->Findings);
    Json.Key("faults").Strings(Rom->Faults);
    Json.EndObject();
  } else {
    Json.Null();
  }
  Json.Key("unreadable").Strings(Record.Host.Unreadable);
  Json.Key("kernel_options_set").Strings(Record.Judged.KernelOptionsSet);
  Json.Key("kernel_options_missing").Strings(Record.Judged.KernelOptionsMissing);
  Json.Key("served").Bool(Record.Judged.Served());
  Json.Key("ready").Bool(Record.Judged.Ready());
  Json.Key("verdict").String(OutcomeWord(Record.Judged.Result));
  Json.Key("verdict_text").String(Record.Judged.Verdict);
  Json.Key("first_serving_release");
  TextOrNull(Json, Record.Judged.FirstServing);
  Json.Key("steps").Strings(Record.Judged.Steps);
  Lines(Json, Record.Judged.Lines);
  Json.Key("lines_note");
  TextOrNull(Json, Record.Judged.LinesNote);
  Json.EndObject();
  Json.Finish();
}

} // namespace igdhost
