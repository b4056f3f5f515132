// SPDX-License-Identifier: BSD-2-Clause
// A new module global that the globals header does not declare.
#include "Uefi/Types.h"

UINTN mUndeclared;
