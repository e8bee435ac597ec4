#include "support/run_fixture.h"

#include "support/real_client.h"

namespace collector {

int RunTest::closed_port() { return free_loopback_port(); }

}  // namespace collector
