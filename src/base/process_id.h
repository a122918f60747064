// This process's own id, for names that must differ between processes running side by side.
#pragma once

namespace relay {

int CurrentProcessId();

}  // namespace relay
