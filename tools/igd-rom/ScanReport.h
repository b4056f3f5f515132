// SPDX-License-Identifier: BSD-2-Clause
// The text and the JSON of "igd-rom scan", both printed from one record of what the firmware
// file holds: a line (or object) per image, the problems, notes and wrappers found, a summary.
#pragma once

#include "firmware/FirmwareScan.h"

#include <ostream>
#include <string>

namespace igdrom {

// TakenFor says what the file was taken for, in the first line.
void ShowScan(const std::string &Name, const std::string &TakenFor,
              const firmware::ScanResult &Scan, std::ostream &Out);
void ShowScanJson(const std::string &Name, const std::string &TakenFor,
                  const firmware::ScanResult &Scan, std::ostream &Out);

// Why a file gives nothing to pack, in one line; empty when it holds an image.
std::string NothingUsable(const firmware::ScanResult &Scan);

} // namespace igdrom
