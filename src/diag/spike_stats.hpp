#pragma once

namespace diag {

// Latency samples in milliseconds.
class SpikeStats {
};

}
