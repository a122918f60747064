// The Task Scheduler's XML form of a logon task, made here so both builds can test it.
#pragma once

#include <string>

#include "app/logon_task.h"

namespace relay {

// The task definition: a logon trigger for user (Domain\name) only, run as that user with
// an interactive token and the least privileges, no time limit, a second start ignored,
// hidden in the scheduler's views, started on batteries too. Every text is XML-escaped.
std::string LogonTaskXml(const TLogonTask& task, const std::string& user);

}  // namespace relay
