#pragma once

// Named moments inside the program's multi-step writes, where the tests of
// crash consistency stop the process (SIGKILL) to see what a crash there
// leaves behind. The program installs no handler, so reaching a point does
// nothing; only the test builds install one (app/test_crash_points.cpp), and
// the names of the points live there, never in the shipped program.
namespace util {

enum class CrashPoint {
    CopyHalfWritten,       // an image copy: the first chunk is in the destination
    GalleryCopied,         // gallery import: every temporary copy written and flushed
    GalleryPublished,      // gallery import: the copies under their names, not yet recorded
    GalleryRecorded,       // gallery import: recorded, not yet answered
    BackgroundCopied,      // projection background: the temporary copy flushed
    BackgroundPublished,   // projection background: under its name, not yet answered
    ClockCopied,           // clock background: the temporary copy flushed
    ClockSwapped,          // clock background: the new file in place, the other extensions not yet removed
    ClockCleaned,          // clock background: done, not yet answered
    SettingBeforeWrite,    // a settings write: about to run the statement
    SettingWritten,        // a settings write: committed, not yet answered
    AudioHalfWritten,      // audio download: the first piece of the body is in the temporary file
    AudioDownloaded,       // audio download: the whole body written, not yet flushed and renamed
    AudioCommitted,        // audio download: renamed into the cache, not yet answered
    ReportTempWritten,     // crash report: the temporary file written, not yet renamed
    ReportRenamed,         // crash report: in place, not yet answered
    SeedHalfCopied,        // seed copy: the first block is in the temporary file
    SeedCopied,            // seed copy: the temporary file flushed, not yet published
    PublishLinked,         // a file published without replacing (the seed copy): linked under its name, the temporary not yet removed
};

using CrashPointHandler = void (*)(CrashPoint);

// Any thread; the handler is installed once, before the first command runs.
void set_crash_point_handler(CrashPointHandler handler);
void reach(CrashPoint point);

}
