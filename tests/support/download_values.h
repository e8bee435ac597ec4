// Download values as the fields of their records, for the tests that compare whole texts.
#pragma once

#include <string>

#include "store/tracking_tables.h"

namespace collector {

// A value awaiting its final capture, from its record field ("project;app|friendly;bytes;").
inline InputDownload awaiting_download(const std::string& field) {
  return InputDownload{InputDownload::State::kAwaitingFinal, field.substr(0, field.size() - 1)};
}

// A completed value, from its record field.
inline InputDownload complete_download(const std::string& field) {
  return InputDownload{InputDownload::State::kComplete, field};
}

// The record field of each task's value.
inline TextTable download_fields(const DownloadTable& table) {
  TextTable fields;
  for (const auto& [name, value] : table) fields[name] = download_field(value);
  return fields;
}

}  // namespace collector
