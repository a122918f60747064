// The autostart command on POSIX, where the systemd user unit does its work.
#include <gtest/gtest.h>

#include "app/logon_task.h"
#include "app/program.h"
#include "base/errors.h"

namespace relay {
namespace {

TEST(Autostart_Posix, PointsToTheSystemdUnitInstead) {
  EXPECT_FALSE(LogonTasksSupported());
  TRelayOptions opts{};
  for (const char* value : {"on", "off"}) {
    try {
      RunAutostart(value, opts);
      ADD_FAILURE() << value << " accepted";
    } catch (const ERelayError& e) {
      EXPECT_STREQ(e.what(),
                   "autostart is for Windows. Here the systemd user unit starts the connector: "
                   "systemctl --user enable --now brimtallow-relay");
    }
  }
}

}  // namespace
}  // namespace relay
