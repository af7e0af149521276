#pragma once

namespace amb {

// The colours of a status chip; see StatusChip.
enum class StatusChipKind { works, untested, limited, wontRun, accent };

} // namespace amb
