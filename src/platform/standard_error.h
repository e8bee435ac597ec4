// The process's own standard error, kept apart before BOINC's runtime sends the stream stderr to
// stderr.txt: where a person who started the collector at a terminal reads what went wrong.
#pragma once

#include <cstdio>

namespace collector {

// A stream of its own on what standard error is now, unbuffered and not inherited by programs the
// collector starts; nullptr when it cannot be had (no standard error at all).
FILE* keep_standard_error();

}  // namespace collector
