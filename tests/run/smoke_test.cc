/*
 * Checks that a newly built Collector has 31416 as its GUI RPC port and an empty Result table.
 */
#include <gtest/gtest.h>

#include "platform/system_disk.h"
#include "run/collector.h"
#include "support/fake_platform.h"

namespace collector {
namespace {

TEST(CollectorState, StartsEmpty) {
  FakePlatform platform;
  SystemDisk disk;
  Collector c(platform, disk);
  EXPECT_EQ(c.settings.gui_rpc_port, 31416);
  EXPECT_TRUE(c.tables.Result.empty());
}

}  // namespace
}  // namespace collector
