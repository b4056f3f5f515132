// SPDX-License-Identifier: BSD-2-Clause
// What a firmware image comes in before its volumes: update capsules (the UEFI standard's, the
// firmware management protocol's, AMI's Aptio), an SPI flash dump with its Intel flash
// descriptor, or nothing at all. Each reader returns false when the bytes are not its container,
// and otherwise reads what the container holds, through ReadContainer again.
#pragma once

#include "firmware/Walk.h"

namespace firmware {

// A capsule, a flash dump or bare bytes: whichever it is, down to the volumes.
void ReadContainer(Walk &State, View Data);

bool ReadCapsule(Walk &State, View Data);         // Capsule.cpp
bool ReadFlashDescriptor(Walk &State, View Data); // FlashDescriptor.cpp

// Vendor wrappers that this reader recognises but cannot open (VendorFormats.cpp): one line
// each, naming the format and saying how to unpack it.
std::vector<std::string> RecogniseVendorFormats(View File);
// The line for an executable, when it held no volume: vendors pack updates as programs.
std::string ExecutableAdvice(View File);

} // namespace firmware
