// SPDX-License-Identifier: BSD-2-Clause
// A stand-in for a program's header, which the probes below include across the tools' layers.
#pragma once
