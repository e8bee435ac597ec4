#include "support/fake_platform.h"

namespace collector {

FakePlatform::FakePlatform() : diag_stream_(tmpfile()) {}

FakePlatform::~FakePlatform() {
  if (diag_stream_) fclose(diag_stream_);
}

void FakePlatform::sleep_ms(int64_t ms) {
  sleeps_ms.push_back(ms);
  // The clock is in whole seconds; a sleep moves it by the whole seconds it lasts, rounded up,
  // as a real clock read after the sleep would show at the latest.
  if (ms > 0) clock += (ms + 999) / 1000;
  if (on_sleep) on_sleep();
}

std::string FakePlatform::diagnostics_text() {
  fflush(diag_stream_);
  long end = ftell(diag_stream_);
  std::string text(static_cast<size_t>(end), '\0');
  rewind(diag_stream_);
  size_t got = fread(text.data(), 1, text.size(), diag_stream_);
  text.resize(got);
  fseek(diag_stream_, 0, SEEK_END);
  return text;
}

}  // namespace collector
