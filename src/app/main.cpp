// Entry point of BrimtallowRelay.
#include "base/console.h"
#include "base/constants.h"

int main() {
  relay::ConsoleWriteLine(std::string("Brimtallow Relay connector ") + std::string(relay::kConnectorVersion));
  return 0;
}
