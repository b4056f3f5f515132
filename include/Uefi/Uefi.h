// SPDX-License-Identifier: BSD-2-Clause
// Everything a driver needs of the UEFI core definitions.
#pragma once

#include "Uefi/BootServices.h"
#include "Uefi/RuntimeServices.h"
#include "Uefi/Status.h"
#include "Uefi/SystemTable.h"
#include "Uefi/Types.h"
