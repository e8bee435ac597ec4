// How a Status shows in the message of a failed expectation: its code and its text, instead of
// the bytes of the object.
#pragma once

#include <ostream>

#include "text/status.h"

namespace collector {

inline void PrintTo(const Status& status, std::ostream* out) {
  if (status.ok()) {
    *out << "ok";
  } else {
    *out << status.code() << " (" << status.message() << ")";
  }
}

}  // namespace collector
