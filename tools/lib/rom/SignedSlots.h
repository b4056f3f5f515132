// SPDX-License-Identifier: BSD-2-Clause
// Signed images in the slots of an option ROM. Firmware that checks the signatures of option
// ROM images hashes each image's slot as the ROM holds it, from the image's PE offset to the end
// of its 512-byte units, so padding that followed a signed image would enter the hash and break
// the signature. The packer therefore lets the image's certificate table, which the hash leaves
// out, take in that padding.
#pragma once

#include "pe/PeImage.h"
#include "rom/OptionRom.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct x509_st;

namespace rom {

// Whether the image carries at least one Authenticode (PKCS signed data) signature.
bool CarriesSignature(std::span<const uint8_t> File, const pe::Image &Parsed);

// The bytes that fill a slot of SlotLength bytes from the PE offset on: the image (whose
// headers are Parsed), and for a signed image its certificate table grown to the slot's end.
// Notes why a signed image's signature cannot be kept.
std::vector<uint8_t> SlotBytes(const PackInput &Input, const pe::Image &Parsed, uint64_t SlotLength,
                               std::vector<std::string> &Notes);

// A warning when some inputs are signed and others are not.
std::vector<std::string> SigningAdvice(const std::vector<PackInput> &Inputs,
                                       const std::vector<pe::Image> &Images);

// Reads the packed ROM back and checks that every input whose signature held before packing
// still holds in its slot; the first failure in words.
result::Result<void> CheckPackedSignatures(std::span<const uint8_t> Rom,
                                           const std::vector<PackInput> &Inputs,
                                           const std::vector<pe::Image> &Images);

// Checks the signature of every EFI image's slot in Listing, against Trusted when it is given
// (named TrustedName in messages), and records the faults among the image's problems.
void CheckSlotSignatures(std::span<const uint8_t> Rom, RomListing &Listing, const x509_st *Trusted,
                         const std::string &TrustedName);

} // namespace rom
