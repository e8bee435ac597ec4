// A collector in a fresh temporary working folder, on the fake platform, talking to a scripted
// stand-in of the client: what the run tests build on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/system_disk.h"
#include "run/collector.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector {

class RunTest : public ::testing::Test {
 protected:
  // A standalone collector with its output file open (fresh) and the cache in the folder.
  void SetUp() override {
    c_ = std::make_unique<Collector>(platform_, disk_);
    c_->settings.standalone = true;
    c_->settings.cache_path = "cache";
    c_->settings.coproc_path = "coproc.txt";
    ASSERT_EQ(c_->out.open(disk_, "out", true), Status());
  }

  // Starts the stand-in with these steps and points the collector at it. The files of the
  // steps go into client_data_dir_ (the test folder unless a test sets it).
  void serve(std::vector<ScenarioStep> steps) {
    if (client_data_dir_.empty()) client_data_dir_ = dir_.path();
    client_ = std::make_unique<ScriptedClient>(std::move(steps), client_data_dir_);
    ASSERT_EQ(client_->start(), 0);
    c_->settings.gui_rpc_port = client_->port();
    c_->gateway.set_port(client_->port());
  }

  // A port where nothing listens.
  void serve_nothing() {
    c_->settings.gui_rpc_port = closed_port();
    c_->gateway.set_port(c_->settings.gui_rpc_port);
  }
  static int closed_port();

  std::string out() {
    EXPECT_EQ(c_->out.flush(), Status());
    return read_file("out");
  }

  // The passes they run, on the collector's own parts.
  Services services() { return c_->services(); }

  TempDir dir_;
  FakePlatform platform_;
  // The tests run in a real temporary folder, with the scripted client writing real files.
  SystemDisk disk_;
  std::unique_ptr<Collector> c_;
  std::unique_ptr<ScriptedClient> client_;
  std::string client_data_dir_;
};

// A collector observing a client whose data folder is data_ (inside the test folder), with the
// project directory of kTestProjectUrl and slot 0 made, and the clock at kTestTime. Step files of
// the stand-in go into the data folder.
class ObservedClientTest : public RunTest {
 public:
  static constexpr int32_t kTestTime = 1700000000;
  static constexpr const char* kTestProjectUrl = "http://127.0.0.1/proj/";
  // kTestTime + offset, as the records write it.
  static std::string time_text(int offset) { return std::to_string(kTestTime + offset); }

 protected:
  void SetUp() override;
  // A file of the given size in the project directory.
  void project_file(const std::string& name, size_t size);
  std::string data_;
  std::string project_dir_;
};

}  // namespace collector
