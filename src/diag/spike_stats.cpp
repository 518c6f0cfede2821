/*
 * Collects latencies in a vector behind a poisonable lock. report turns a send time into a latency
 * and hands it to add_sample, while samples returns a copy made under the lock.
 */
#include "diag/spike_stats.hpp"

#include <chrono>

namespace diag {

void SpikeStats::report(double sent_ms)
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    double now = since_epoch.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(since_epoch).count();
    (void)add_sample(now - sent_ms);
}

VoidResult SpikeStats::add_sample(double latency_ms)
{
    auto done = m_samples.with([&](std::vector<double>& samples) { samples.push_back(latency_ms); });
    if (!done)
        return error_with("Erro ao acessar estatísticas de latência", done.error());
    return {};
}

std::vector<double> SpikeStats::samples() const
{
    auto copy = m_samples.with([](std::vector<double>& samples) { return samples; });
    // A failed lock reads as no samples.
    return copy ? *copy : std::vector<double> {};
}

}
