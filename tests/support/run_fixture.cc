#include "support/run_fixture.h"

#include <filesystem>

#ifndef _WIN32
#include "sandbox/real_client.h"
#endif

namespace collector {

#ifdef _WIN32
// The sandbox's port finder, beside its real client, is Linux's; nothing listens on port 1
// (tcpmux) of the loopback address, under wine as on Windows.
int RunTest::closed_port() { return 1; }
#else
int RunTest::closed_port() { return free_loopback_port(); }
#endif

void ObservedClientTest::SetUp() {
  RunTest::SetUp();
  platform_.clock = kTestTime;
  data_ = dir_.path() + "/data";
  project_dir_ = data_ + "/projects/127.0.0.1_proj";
  std::filesystem::create_directories(project_dir_);
  std::filesystem::create_directories(data_ + "/slots/0");
  c_->settings.boinc_dir = data_;
  client_data_dir_ = data_;
}

void ObservedClientTest::project_file(const std::string& name, size_t size) {
  write_file(project_dir_ + "/" + name, std::string(size, 'x'));
}

}  // namespace collector
