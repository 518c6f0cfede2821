#pragma once

#include "util/poison_mutex.hpp"
#include "util/result.hpp"

#include <vector>

namespace diag {

// Latency samples in milliseconds, fed by the pages through spike_report.
class SpikeStats {
public:
    // Appends now (milliseconds since the epoch) minus sent_ms. Any thread.
    VoidResult report(double sent_ms);
    VoidResult add_sample(double latency_ms);
    std::vector<double> samples() const;

private:
    mutable util::Poisonable<std::vector<double>> m_samples;
};

}
