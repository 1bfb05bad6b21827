#include "testing/pending_signal_reset.h"

#include "platform/signal_flag.h"

namespace sarvelt {

void clear_pending_signal() { pending_signal_flag = 0; }

}  // namespace sarvelt
