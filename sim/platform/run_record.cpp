#include "sim/platform/run_record.h"

#include "sim/console/text_console.h"
#include "sim/pe/image_calls.h"

namespace sim {

RunRecord::RunRecord(const VirtualClock& clock, std::function<void(const FaultRecord&)> on_fault)
    : clock_(clock), on_fault_(std::move(on_fault)) {}

bool RunRecord::Ended() const {
  return !resets_.empty() || !faults_.empty() || input_wait_.has_value() || takeover_.has_value() ||
         ended_from_outside_;
}

EFI_STATUS RunRecord::Guarded(const std::function<EFI_STATUS()>& body) {
  if (Ended()) return EFI_ABORTED;
  if (depth_ > 0) return body();  // the outermost call catches a reset
  ++depth_;
  const EFI_STATUS status = RecordEnding(body);
  --depth_;
  return status;
}

EFI_STATUS RunRecord::RecordEnding(const std::function<EFI_STATUS()>& body) {
  try {
    return body();
  } catch (const ImageFault& fault) {
    RecordFault(fault);
  } catch (const LoaderTakeover& takeover) {
    RecordTakeover({takeover.image, takeover.step, clock_.NowNanoseconds()});
  } catch (const InputWaitEnded& ended) {
    input_wait_ = InputWait{ended.since_ns, ended.ended_ns};
  } catch (const RunEnded&) {
    // A reset is recorded before it ends the run; any other end comes from outside the
    // machine and is kept so that nothing runs after it either.
    if (resets_.empty()) ended_from_outside_ = true;
  }
  return EFI_ABORTED;
}

void RunRecord::RecordFault(const ImageFault& fault) {
  faults_.push_back({fault.image, fault.offset, fault.kind, clock_.NowNanoseconds()});
  if (on_fault_) on_fault_(faults_.back());
}

}  // namespace sim
