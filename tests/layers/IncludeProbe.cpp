// SPDX-License-Identifier: BSD-2-Clause
// A stand-in for a source file of driver code that includes PROBE_HEADER. The layer tests
// compile it as the driver's own files are compiled and expect the include to fail.
#include PROBE_HEADER
