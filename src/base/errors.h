// The plain failure of the connector: an exception whose what() is the message the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace relay {

class ERelayError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace relay
