// The failure handler in place, one for the process: where RaiseFailure sends a failure.
#include <cstdlib>

#include "console/failure_report.h"

namespace console {
namespace {

constinit FailureHandler failure_handler = nullptr;

}  // namespace

FailureHandler SetFailureHandler(FailureHandler handler) {
  const FailureHandler replaced = failure_handler;
  failure_handler = handler;
  return replaced;
}

void RaiseFailure(const Exception& failure) {
  if (failure_handler != nullptr) failure_handler(failure);
  std::abort();  // a handler must not return to the point of failure
}

}  // namespace console
