/*
 * Arms a deliberate crash chosen by the environment variable ORVALEN_CRASH_AT. The install call
 * looks the name up in a table, keeps the matching value in a file-wide variable and registers a
 * handler that compares each point it is handed with that value. With the variable unset or empty
 * no handler is registered, so the call has to come before the code under test reaches its points.
 */
#include "app/test_crash_points.hpp"

#include "util/crash_point.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace app {

namespace {

using util::CrashPoint;

// The count is part of the type, so a new row needs it raised too. The last row is the one name
// whose words differ from its enumerator.
constexpr std::array<std::pair<std::string_view, CrashPoint>, 19> NAMES { {
    { "copy-half-written", CrashPoint::CopyHalfWritten },
    { "gallery-copied", CrashPoint::GalleryCopied },
    { "gallery-published", CrashPoint::GalleryPublished },
    { "gallery-recorded", CrashPoint::GalleryRecorded },
    { "background-copied", CrashPoint::BackgroundCopied },
    { "background-published", CrashPoint::BackgroundPublished },
    { "clock-copied", CrashPoint::ClockCopied },
    { "clock-swapped", CrashPoint::ClockSwapped },
    { "clock-cleaned", CrashPoint::ClockCleaned },
    { "setting-before-write", CrashPoint::SettingBeforeWrite },
    { "setting-written", CrashPoint::SettingWritten },
    { "audio-half-written", CrashPoint::AudioHalfWritten },
    { "audio-downloaded", CrashPoint::AudioDownloaded },
    { "audio-committed", CrashPoint::AudioCommitted },
    { "report-temp-written", CrashPoint::ReportTempWritten },
    { "report-renamed", CrashPoint::ReportRenamed },
    { "seed-half-copied", CrashPoint::SeedHalfCopied },
    { "seed-copied", CrashPoint::SeedCopied },
    { "seed-linked", CrashPoint::PublishLinked },
} };

CrashPoint g_target {};

void kill_at(CrashPoint point)
{
    if (point != g_target)
        return;
    for (const auto& [name, value] : NAMES) {
        if (value == point) {
            std::fprintf(stderr, "[test] crash point %.*s\n", static_cast<int>(name.size()), name.data());
            // SIGKILL runs no exit handlers and flushes no stdio buffers, so the line must be out
            // before the signal.
            std::fflush(stderr);
        }
    }
    ::kill(::getpid(), SIGKILL);
}

}

void install_crash_points_from_environment()
{
    const char* wanted = std::getenv("ORVALEN_CRASH_AT");
    if (!wanted || !*wanted)
        return;
    for (const auto& [name, value] : NAMES) {
        if (name == wanted) {
            // Set before the handler is registered, so kill_at never compares a point with the
            // default value.
            g_target = value;
            util::set_crash_point_handler(kill_at);
            return;
        }
    }
    std::fprintf(stderr, "ORVALEN_CRASH_AT: ponto desconhecido: %s\n", wanted);
    std::exit(2);
}

}
