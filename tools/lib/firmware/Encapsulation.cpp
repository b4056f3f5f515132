// SPDX-License-Identifier: BSD-2-Clause
// Sections that hold other sections: compressed ones (EFI standard compression, in its EFI 1.1
// or its Tiano variant) and GUID-defined ones (LZMA, LZMA with the x86 BCJ filter, Brotli, Tiano,
// and any whose data needs no processing). Every decoder runs against what is left of the
// file's decoding budget.
#include "cli/Text.h"
#include "decompress/Decompress.h"
#include "firmware/Sections.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace firmware {
namespace {

constexpr uint16_t kProcessingRequired = 0x01;
constexpr uint8_t kNotCompressed = 0x00;
constexpr uint8_t kStandardCompression = 0x01;

constexpr Guid kLzma =
    Guid::Of(0xEE4E5898, 0x3914, 0x4259, {0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF});
constexpr Guid kLzmaX86 =
    Guid::Of(0xD42AE6BD, 0x1352, 0x4BFB, {0x90, 0x9A, 0xCA, 0x72, 0xA6, 0xEA, 0xE8, 0x89});
constexpr Guid kBrotli =
    Guid::Of(0x3D532050, 0x5CDA, 0x4FD0, {0x87, 0x9E, 0x0F, 0x7F, 0x63, 0x0D, 0x5A, 0xFB});
constexpr Guid kTiano =
    Guid::Of(0xA31280AD, 0x481E, 0x41B6, {0x95, 0xE8, 0x12, 0x7F, 0x4C, 0x98, 0x47, 0x79});
constexpr Guid kCrc32 =
    Guid::Of(0xFC1BCDB0, 0x7D31, 0x49AA, {0x93, 0x6A, 0xA4, 0x60, 0x0D, 0x9D, 0xD0, 0x83});

struct NamedGuid {
  Guid Name;
  const char *Text;
};

// GUID-defined sections recognised by name but not opened when their data needs processing.
constexpr NamedGuid kKnownOthers[] = {
    {Guid::Of(0x1D301FE9, 0xBE79, 0x4353, {0x91, 0xC2, 0xD2, 0x3B, 0xC9, 0x59, 0xAE, 0x0C}),
     "GZip"},
    {Guid::Of(0xCE3233F5, 0x2CD6, 0x4D87, {0x91, 0x52, 0x4A, 0x23, 0x8B, 0xB6, 0xD1, 0xC4}),
     "AMD zlib"},
    {Guid::Of(0x0F9D89E8, 0x9259, 0x4F76, {0xA5, 0x0C, 0x0C, 0x89, 0xE3, 0x40, 0x23, 0xDF}),
     "signed contents"},
    {Guid::Of(0xA7717414, 0xC616, 0x4977, {0x94, 0x20, 0x84, 0x47, 0x12, 0xA7, 0x35, 0xBF}),
     "RSA-2048/SHA-256 signed"},
};

using Decoder = std::function<decompress::Decoded(std::span<const uint8_t>, uint64_t)>;

// The decoded bytes, or nothing (the reason reported) when the stream is refused or would pass
// the budget.
std::optional<std::vector<uint8_t>> Decoded(Walk &State, const std::string &Format, View Stream,
                                            const Decoder &Decode) {
  decompress::Decoded Out = Decode(Stream.Bytes(), State.DecodeBudget());
  State.Charge(decompress::Produced(Out));
  if (decompress::OverLimit(Out)) {
    State.DecodeLimitHit();
    return std::nullopt;
  }
  if (!Out) {
    State.Problem(Format + " data does not decode: " + Out.Reason());
    return std::nullopt;
  }
  State.Claim(Out->size());
  return std::move(Out).Value();
}

void ReadDecoded(Walk &State, const std::string &Part, const std::vector<uint8_t> &Bytes,
                 FileContext &File) {
  if (Step Here{State, Part}) {
    ReadSections(State, View(Bytes), File);
  }
}

// One variant's attempt, charged to the budget whatever its outcome.
decompress::Decoded DecodeEfi(Walk &State, View Stream, decompress::EfiVariant Variant) {
  decompress::Decoded Out = decompress::DecodeEfi(Stream.Bytes(), Variant, State.DecodeBudget());
  State.Charge(decompress::Produced(Out));
  return Out;
}

// Nothing in the stream says which variant wrote it: each decodes the other's streams to
// garbage or not at all, so the variant is the one whose output is a section list, Tiano first
// when both are, as UEFITool decides. Only one output is held at a time: Tiano's is let go
// before EFI 1.1 is tried, and decoded again in the rare case that neither is a section list.
void ReadStandardCompression(Walk &State, const std::string &Part, View Stream, FileContext &File) {
  using decompress::EfiVariant;
  decompress::Decoded Tiano = DecodeEfi(State, Stream, EfiVariant::Tiano);
  if (decompress::OverLimit(Tiano)) {
    State.DecodeLimitHit();
    return;
  }
  if (Tiano && IsSectionList(View(*Tiano))) {
    State.Claim(Tiano->size());
    ReadDecoded(State, Part + "(tiano)", *Tiano, File);
    return;
  }
  const bool TianoDecodes = Tiano.Ok();
  const std::string TianoError = Tiano.Reason();
  Tiano = std::vector<uint8_t>();
  decompress::Decoded Efi11 = DecodeEfi(State, Stream, EfiVariant::Efi11);
  if (decompress::OverLimit(Efi11)) {
    State.DecodeLimitHit();
    return;
  }
  if (!TianoDecodes && !Efi11) {
    State.Problem(Part + ": EFI standard compression does not decode, as Tiano: " + TianoError +
                  "; as EFI 1.1: " + Efi11.Reason());
    return;
  }
  if (Efi11 && (!TianoDecodes || IsSectionList(View(*Efi11)))) {
    State.Claim(Efi11->size());
    ReadDecoded(State, Part + "(efi-1.1)", *Efi11, File);
    return;
  }
  Efi11 = std::vector<uint8_t>();
  Tiano = DecodeEfi(State, Stream, EfiVariant::Tiano);
  if (decompress::OverLimit(Tiano)) {
    State.DecodeLimitHit();
    return;
  }
  const std::vector<uint8_t> Decoded = Tiano ? std::move(Tiano).Value() : std::vector<uint8_t>();
  State.Claim(Decoded.size());
  ReadDecoded(State, Part + "(tiano)", Decoded, File);
}

} // namespace

void ReadCompressed(Walk &State, View Section, const SectionHeader &Header, unsigned Index,
                    FileContext &File) {
  const std::string Part = "compression#" + std::to_string(Index);
  if (!Section.Has(Header.HeaderSize, 5)) {
    State.Problem(Part + " is too short for its header");
    return;
  }
  uint32_t Expected = Section.Get<uint32_t>(Header.HeaderSize);
  uint8_t Type = Section.Get<uint8_t>(Header.HeaderSize + 4);
  View Stream = Section.From(Header.HeaderSize + 5);
  if (Type == kNotCompressed) {
    if (Step Here{State, Part + "(none)"}) {
      ReadSections(State, Stream, File);
    }
  } else if (Type == kStandardCompression) {
    if (Stream.Has(4, 4) && Stream.Get<uint32_t>(4) != Expected) {
      State.Problem(Part + " says it holds " + std::to_string(Expected) + " bytes, its stream " +
                    std::to_string(Stream.Get<uint32_t>(4)));
    }
    ReadStandardCompression(State, Part, Stream, File);
  } else {
    State.Note(Part + " uses compression type " + cli::Hex(Type) +
               ", which this reader does not know: not opened");
  }
}

void ReadGuidDefined(Walk &State, View Section, const SectionHeader &Header, unsigned Index,
                     FileContext &File) {
  const std::string Number = "#" + std::to_string(Index);
  if (!Section.Has(Header.HeaderSize, 20)) {
    State.Problem("guid-defined" + Number + " is too short for its header");
    return;
  }
  Guid Name = Guid::At(Section.From(Header.HeaderSize).Bytes());
  uint16_t DataOffset = Section.Get<uint16_t>(Header.HeaderSize + 16);
  uint16_t Attributes = Section.Get<uint16_t>(Header.HeaderSize + 18);
  if (DataOffset < Header.HeaderSize + 20 || DataOffset > Section.Size()) {
    State.Problem("guid-defined" + Number + " " + Name.Text() + " puts its data at " +
                  cli::Hex(DataOffset) + ", outside its " + std::to_string(Section.Size()) +
                  " bytes");
    return;
  }
  View Data = Section.From(DataOffset);
  auto Decode = [&](const char *Part, const Decoder &Decoder) {
    if (auto Bytes = Decoded(State, std::string(Part) + Number, Data, Decoder)) {
      ReadDecoded(State, Part + Number, *Bytes, File);
    }
  };
  if (Name == kLzma) {
    Decode("lzma", decompress::DecodeLzma);
  } else if (Name == kLzmaX86) {
    Decode("lzma-x86", decompress::DecodeLzmaX86);
  } else if (Name == kBrotli) {
    Decode("brotli", decompress::DecodeBrotli);
  } else if (Name == kTiano) {
    ReadStandardCompression(State, "tiano" + Number, Data, File);
  } else if ((Attributes & kProcessingRequired) == 0) {
    if (Step Here{State, (Name == kCrc32 ? "crc32" : "guid-defined") + Number}) {
      ReadSections(State, Data, File);
    }
  } else {
    const NamedGuid *Other = std::find_if(std::begin(kKnownOthers), std::end(kKnownOthers),
                                          [&](const NamedGuid &One) { return One.Name == Name; });
    const std::string Known = Other == std::end(kKnownOthers) ? "unknown" : Other->Text;
    State.Note("guid-defined" + Number + " " + Name.Text() + " (" + Known +
               ") needs processing this reader does not do: not opened");
  }
}

} // namespace firmware
