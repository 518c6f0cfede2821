#pragma once

#include "util/poison_mutex.hpp"
#include "util/result.hpp"

#include <vector>

namespace diag {

// Latency samples in milliseconds, fed by the pages through spike_report.
class SpikeStats {
public:
    // Appends now (milliseconds since the epoch, 0 for a clock set before it)
    // minus sent_ms. A poisoned lock drops the sample; it is never an error.
    // Any thread.
    void report(double sent_ms);
    VoidResult add_sample(double latency_ms);
    std::vector<double> samples() const;

    void poison_for_tests() { m_samples.poison(); }

private:
    mutable util::Poisonable<std::vector<double>> m_samples;
};

}
