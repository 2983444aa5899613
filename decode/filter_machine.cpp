// Placeholder so the decoder links while the filter machine is written;
// replaced by the real implementation.
#include "decode/filter_machine.h"

namespace vx {

FilterMachine::FilterMachine() = default;
FilterMachine::~FilterMachine() = default;

}  // namespace vx
