// Fuzz target: a get_results answer as the gateway parses it, task by task.
#include <cstdint>
#include <string>

#include "client/listed_results.h"
#include "miofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  MIOFILE answer;
  answer.init_buf_read(text.c_str());
  XML_PARSER parser(&answer);
  collector::ListedResults listed;
  collector::parse_listed_results(answer, parser, listed);
  return 0;
}
