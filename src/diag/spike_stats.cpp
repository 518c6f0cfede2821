#include "diag/spike_stats.hpp"

#include <chrono>

namespace diag {

VoidResult SpikeStats::report(double sent_ms)
{
    auto now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    return add_sample(now - sent_ms);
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
    return copy ? *copy : std::vector<double> {};
}

}
