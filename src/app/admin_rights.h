// Whether the connector runs with administrator rights, which builds would then inherit.
#pragma once

namespace relay {

// Windows: the shell's IsUserAnAdmin; POSIX: the effective user id is 0.
bool RunningAsAdministrator();

}  // namespace relay
