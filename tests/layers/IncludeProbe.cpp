// SPDX-License-Identifier: BSD-2-Clause
// A stand-in for a source file of driver code or of a tools library that includes
// PROBE_HEADER. The layer tests compile it as that code's own files are compiled and expect the
// include to fail.
#include PROBE_HEADER
