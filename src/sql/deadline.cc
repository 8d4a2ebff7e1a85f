#include "sql/deadline.h"

#include <fmt/format.h>

namespace sql {

jet::Status Deadline::CheckNow() const {
  if (!at_ || Clock::now() < *at_) return jet::Status::OK();
  // Execute rolls the statement back on any error, so "undone" holds by the
  // time anyone reads this.
  return jet::Status::Busy(fmt::format(
      "The statement ran longer than the command time-out of {} second{} and was undone.", seconds_,
      seconds_ == 1 ? "" : "s"));
}

}  // namespace sql
