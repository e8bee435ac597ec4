// Fuzz target: the checkpoint reader over any bytes.
#include <cstdint>
#include <cstdio>

#include "store/checkpoint_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return 0;
  int32_t cycle_count = 0, last_cycle_time = 0, run_start_time = 0;
  collector::read_checkpoint(file, cycle_count, last_cycle_time, run_start_time);
  fclose(file);
  return 0;
}
