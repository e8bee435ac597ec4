#include "support/fake_platform.h"

namespace collector {

namespace {

std::string text_of(FILE* stream) {
  fflush(stream);
  long end = ftell(stream);
  std::string text(static_cast<size_t>(end), '\0');
  rewind(stream);
  size_t got = fread(text.data(), 1, text.size(), stream);
  text.resize(got);
  fseek(stream, 0, SEEK_END);
  return text;
}

}  // namespace

FakePlatform::FakePlatform() : diag_stream_(tmpfile()), terminal_stream_(tmpfile()) {}

FakePlatform::~FakePlatform() {
  if (diag_stream_) fclose(diag_stream_);
  if (terminal_stream_) fclose(terminal_stream_);
}

void FakePlatform::sleep_ms(int64_t ms) {
  sleeps_ms.push_back(ms);
  // The clock is in whole seconds; a sleep moves it by the whole seconds it lasts, rounded up,
  // as a real clock read after the sleep would show at the latest.
  if (ms > 0) clock += (ms + 999) / 1000;
  if (on_sleep) on_sleep();
}

std::string FakePlatform::diagnostics_text() { return text_of(diag_stream_); }

std::string FakePlatform::terminal_text() { return text_of(terminal_stream_); }

}  // namespace collector
