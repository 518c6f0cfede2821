/*
 * Watches a rectangle of the X screen and judges whether the pictures seen during a change mix old
 * and new content. A worker thread waits for damage events, or a poll time-out, reads the region
 * through shared memory and keeps a frame only when its pixels differ from the newest one; callers
 * collect those frames under a mutex. For judging, background_probes picks points away from text
 * in the before and after pictures, judge compares a frame with both at those points, and fault
 * turns the resulting shares into a message. Separate helpers find monitors, locate windows and
 * ask for them to be moved, each over its own short-lived display connection.
 */
#include "support/screen_sampler.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

namespace test::screen {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

Result<DisplayPtr> open_display()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return make_error("sem servidor X (DISPLAY)");
    return DisplayPtr(display);
}

// Both rectangles exclude their right and bottom edges, so damage starting at x = 100 does not
// touch a region covering 0 to 99.
bool overlaps(const XRectangle& r, const Rect& region)
{
    return r.x < region.x + region.width && r.x + r.width > region.x && r.y < region.y + region.height && r.y + r.height > region.y;
}

}

namespace {

// The monitors of the X server (XRandR) by name, in the server's order.
Result<std::vector<std::pair<std::string, Rect>>> named_monitors()
{
    auto display = TRY(open_display());
    int count = 0;
    // True asks for active monitors only. The array belongs to Xlib and is released after the
    // names and rectangles have been copied.
    XRRMonitorInfo* info = XRRGetMonitors(display.get(), DefaultRootWindow(display.get()), True, &count);
    if (!info)
        return make_error("XRRGetMonitors falhou");
    std::vector<std::pair<std::string, Rect>> monitors;
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(display.get(), info[i].name);
        monitors.emplace_back(name ? name : "", Rect { info[i].x, info[i].y, info[i].width, info[i].height });
        if (name)
            XFree(name);
    }
    XRRFreeMonitors(info);
    return monitors;
}

}

Result<std::vector<Rect>> x_monitors()
{
    std::vector<Rect> monitors;
    for (const auto& [name, rect] : TRY(named_monitors()))
        monitors.push_back(rect);
    // Sorted left to right, then top to bottom, so an index means a position on the desktop: with
    // monitors at x = 1920 and x = 0, index 0 is the one at 0 whatever order the server lists them
    // in.
    std::sort(monitors.begin(), monitors.end(), [](const Rect& a, const Rect& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return monitors;
}

Result<Rect> x_monitor(size_t index)
{
    auto monitors = TRY(x_monitors());
    if (index >= monitors.size())
        return make_error("o servidor X tem " + std::to_string(monitors.size()) + " monitor(es)");
    return monitors[index];
}

Result<Rect> x_monitor_named(const std::string& name)
{
    for (const auto& [which, rect] : TRY(named_monitors())) {
        if (which == name)
            return rect;
    }
    return make_error("o servidor X não tem o monitor " + name);
}

namespace {

// std::stoul throws both for text without a leading number and for a number out of range; either
// becomes an error result.
Result<::Window> window_of(const std::string& id)
{
    try {
        return static_cast<::Window>(std::stoul(id));
    } catch (const std::exception&) {
        return make_error("janela inválida: " + id);
    }
}

}

Result<Rect> x_window_rect(const std::string& id)
{
    const ::Window window = TRY(window_of(id));
    auto display = TRY(open_display());
    // A window that went away meanwhile is an X error: told, not fatal.
    static std::atomic<Display*> asking { nullptr };
    static std::atomic<bool> failed { false };
    asking = display.get();
    failed = false;
    // Xlib has one error handler for the whole process and takes a plain function, so the state it
    // needs is static. Comparing the display keeps an error on another connection from marking
    // this query as failed.
    auto previous = XSetErrorHandler([](Display* from, XErrorEvent*) {
        if (from == asking.load())
            failed = true;
        return 0;
    });
    XWindowAttributes attributes {};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // A window's own x and y are relative to its parent, which may be a window manager's frame.
    // Translating its corner (0, 0) to the root gives screen coordinates instead.
    const bool read = XGetWindowAttributes(display.get(), window, &attributes) != 0
        && XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y, &child) != 0;
    // Waits for outstanding errors to arrive while the temporary handler is still installed; the
    // default handler would end the process.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    asking = nullptr;
    if (!read || failed)
        return make_error("a janela " + id + " não está no servidor X");
    return Rect { x, y, attributes.width, attributes.height };
}

VoidResult x_move_window(const std::string& id, int x, int y)
{
    const ::Window window = TRY(window_of(id));
    auto display = TRY(open_display());
    Display* d = display.get();
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False);
    event.xclient.format = 32;
    // Static gravity (the client's own corner), x and y given, sent as a pager would.
    constexpr long STATIC_GRAVITY = 10;
    // The low byte holds the gravity, bits 8 and 9 say that x and y are present, and the 2 at bit
    // 12 marks the sender as a pager. The width and height bits stay clear, so the size is not
    // part of the request.
    event.xclient.data.l[0] = STATIC_GRAVITY | 1L << 8 | 1L << 9 | 2L << 12;
    event.xclient.data.l[1] = x;
    event.xclient.data.l[2] = y;
    // The message goes to the root window with the substructure masks so that the window manager
    // receives it. Success means only that it was sent; the window may move later or not at all.
    if (!XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event))
        return make_error("XSendEvent falhou");
    XSync(d, False);
    return {};
}

// Returns a share from 0 to 1, and 0 for an empty frame, which avoids dividing by zero.
double share_of(const Frame& frame, PixelTest test)
{
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    if (pixels == 0)
        return 0;
    size_t hits = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = frame.rgb.data() + i * 3;
        hits += test(p[0], p[1], p[2]) ? 1 : 0;
    }
    return static_cast<double>(hits) / static_cast<double>(pixels);
}

VoidResult save_ppm(const Frame& frame, const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << frame.width << " " << frame.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(frame.rgb.data()), static_cast<std::streamsize>(frame.rgb.size()));
    if (!out)
        return make_error("não foi possível gravar " + file.string());
    return {};
}

// Owns the X resources, the shared memory and the worker. The display connection is used by one
// thread at a time: the starting thread until the worker begins, then the worker alone, then the
// destructor after the join.
struct ScreenSampler::Impl {
    Options options;
    DisplayPtr display;
    XShmSegmentInfo shm {};
    XImage* image { nullptr };
    Damage damage { 0 };
    XserverRegion parts { 0 };
    int damage_event { 0 };
    int wake[2] { -1, -1 };
    std::atomic<bool> stopping { false };
    std::atomic<uint64_t> read_count { 0 };
    std::thread worker;

    // Guards frames, newest and last_new, which the worker writes and callers read. The atomics
    // above are used without it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Frame> frames;
    std::optional<Frame> newest;
    SampleClock::time_point last_new { SampleClock::now() };

    // Also cleans up after a connect that stopped halfway, so each resource is checked before
    // release. The display itself closes after this body, when its member is destroyed.
    ~Impl()
    {
        stopping = true;
        // The worker may be blocked in poll without a time limit, where it can't see the flag; the
        // byte wakes it so that the join can finish.
        if (wake[1] >= 0) {
            const char byte = 0;
            (void)!write(wake[1], &byte, 1);
        }
        if (worker.joinable())
            worker.join();
        // Only after the join, because the worker uses this connection and the image. The shared
        // memory is unmapped below, since destroying a shared-memory image leaves its data alone.
        if (display) {
            if (damage)
                XDamageDestroy(display.get(), damage);
            if (parts)
                XFixesDestroyRegion(display.get(), parts);
            if (image) {
                XShmDetach(display.get(), &shm);
                XDestroyImage(image);
            }
            XSync(display.get(), False);
        }
        if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(shm.shmaddr);
        for (int fd : wake) {
            if (fd >= 0)
                close(fd);
        }
    }

    VoidResult connect()
    {
        display = TRY(open_display());
        Display* d = display.get();
        if (!XShmQueryExtension(d))
            return make_error("o servidor X não tem MIT-SHM");
        int damage_error = 0;
        if (!XDamageQueryExtension(d, &damage_event, &damage_error))
            return make_error("o servidor X não tem DAMAGE");
        const Rect& r = options.region;
        image = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))), ZPixmap,
            nullptr, &shm, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
        if (!image)
            return make_error("XShmCreateImage falhou");
        // grab takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7 of 32-bit
        // pixels, so any other layout is refused here rather than read with wrong colours.
        if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->blue_mask != 0xff)
            return make_error("formato de pixel inesperado: " + std::to_string(image->bits_per_pixel) + " bits");
        shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        if (shm.shmid < 0)
            return make_error("shmget falhou");
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        // Marked for removal at once: it goes when both sides have detached, even after a crash.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (shm.shmaddr == reinterpret_cast<char*>(-1))
            return make_error("shmat falhou");
        shm.readOnly = False;
        if (!XShmAttach(d, &shm))
            return make_error("XShmAttach falhou");
        // Created before the first grab, so a change that comes after that picture still raises an
        // event. This report level sends an event when the damage goes from empty to non-empty,
        // and no more until it is subtracted.
        damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty);
        parts = XFixesCreateRegion(d, nullptr, 0);
        XSync(d, False);
        if (pipe(wake) != 0)
            return make_error("pipe falhou");
        // This first read needs no damage. It gives latest() a frame as soon as start succeeds,
        // and it counts as one read.
        return grab(SampleClock::now());
    }

    // Reads the region; keeps the frame when it differs from the newest.
    VoidResult grab(SampleClock::time_point damaged)
    {
        const Rect& r = options.region;
        if (!XShmGetImage(display.get(), DefaultRootWindow(display.get()), image, r.x, r.y, AllPlanes))
            return make_error("XShmGetImage falhou");
        ++read_count;
        Frame frame;
        frame.damaged = damaged;
        frame.grabbed = SampleClock::now();
        const int step = std::max(1, options.step);
        frame.step = step;
        // Rounded up to match the loops below: a width of 100 with step 3 samples x = 0, 3, ...,
        // 99, which is 34 columns. A smaller buffer would be overrun.
        frame.width = (r.width + step - 1) / step;
        frame.height = (r.height + step - 1) / step;
        frame.rgb.resize(static_cast<size_t>(frame.width) * frame.height * 3);
        uint8_t* out = frame.rgb.data();
        for (int y = 0; y < r.height; y += step) {
            // Rows are found through bytes_per_line, as the server may pad them beyond the visible
            // width.
            const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
            for (int x = 0; x < r.width; x += step) {
                const uint32_t pixel = row[x];
                *out++ = static_cast<uint8_t>(pixel >> 16);
                *out++ = static_cast<uint8_t>(pixel >> 8);
                *out++ = static_cast<uint8_t>(pixel);
            }
        }
        // Taken only after the slow read and conversion, so callers are not held up meanwhile. A
        // repeat of the newest picture leaves last_new alone, which lets wait_quiet treat redraws
        // without visible change as quiet.
        std::lock_guard lock(mutex);
        if (newest && newest->rgb == frame.rgb)
            return {};
        newest = frame;
        frames.push_back(std::move(frame));
        last_new = SampleClock::now();
        changed.notify_all();
        return {};
    }

    void run()
    {
        Display* d = display.get();
        // Without a positive poll interval the wait has no limit, and only X traffic or the wake
        // pipe ends it.
        const int timeout = options.poll.count() > 0 ? static_cast<int>(options.poll.count()) : -1;
        while (!stopping) {
            XFlush(d);
            // Xlib may already have read events into its own queue, where poll on the socket would
            // not see them, so the queue is checked before sleeping.
            if (XPending(d) == 0) {
                pollfd fds[2] = { { ConnectionNumber(d), POLLIN, 0 }, { wake[0], POLLIN, 0 } };
                const int ready = ::poll(fds, 2, timeout);
                if (stopping)
                    return;
                // The interval passed without events, so the region is read anyway; this also
                // finds changes that raised no damage event.
                if (ready == 0) {
                    if (!grab(SampleClock::now()))
                        return;
                    continue;
                }
            }
            // Becomes the frame's damaged time: the moment the worker noticed the event, before
            // the cost of fetching the rectangles and reading the image.
            const auto noticed = SampleClock::now();
            bool damaged = false;
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                damaged = damaged || event.type == damage_event + XDamageNotify;
            }
            if (!damaged)
                continue;
            // Moves the accumulated damage into parts and empties it, which rearms the event. It
            // has to come before the grab: a change made during the read then raises a new event
            // instead of being lost.
            XDamageSubtract(d, damage, None, parts);
            int count = 0;
            XRectangle* rects = XFixesFetchRegion(d, parts, &count);
            bool ours = false;
            for (int i = 0; i < count && !ours; ++i)
                ours = overlaps(rects[i], options.region);
            if (rects)
                XFree(rects);
            // Damage elsewhere on the screen costs no read of the region.
            if (ours && !grab(noticed))
                return;
        }
    }
};

ScreenSampler::ScreenSampler(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

ScreenSampler::~ScreenSampler() = default;

Result<std::unique_ptr<ScreenSampler>> ScreenSampler::start(const Options& options)
{
    // An empty region is refused before any X resource is created.
    if (options.region.width <= 0 || options.region.height <= 0)
        return make_error("região vazia");
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    // The worker starts only after connect has finished, so it finds every resource ready. The raw
    // pointer stays valid because Impl keeps its address when ownership moves, and its destructor
    // joins the thread.
    TRY_VOID(impl->connect());
    Impl* raw = impl.get();
    impl->worker = std::thread([raw] { raw->run(); });
    return std::unique_ptr<ScreenSampler>(new ScreenSampler(std::move(impl)));
}

// Hands over the frames since the last call and leaves an empty list. newest stays, so an
// unchanged picture is not reported again after a take.
std::vector<Frame> ScreenSampler::take()
{
    std::lock_guard lock(m_impl->mutex);
    return std::exchange(m_impl->frames, {});
}

std::optional<Frame> ScreenSampler::latest() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->newest;
}

// With quiet = 200 ms and a new frame 150 ms after the call, this returns true at about 350 ms.
// With a deadline of 1000 ms and a frame at 900 ms it returns false at 1000 ms, as only 100 ms
// were quiet.
bool ScreenSampler::wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) const
{
    const auto called = SampleClock::now();
    const auto end = called + deadline;
    std::unique_lock lock(m_impl->mutex);
    while (true) {
        // Counted from the call at the earliest: a change the caller has just
        // made may not have reached the sampler yet.
        const auto since = std::max(called, m_impl->last_new);
        const auto now = SampleClock::now();
        if (now - since >= quiet)
            return true;
        if (now >= end)
            return false;
        // Wakes at the earlier of the deadline and the end of the quiet span. A new frame notifies
        // sooner, and the loop then counts again from the later last_new.
        m_impl->changed.wait_until(lock, std::min(end, since + quiet));
    }
}

uint64_t ScreenSampler::reads() const { return m_impl->read_count; }

namespace {

bool text_at(const Frame& frame, int x, int y, PixelTest text)
{
    const uint8_t* p = frame.at(x, y);
    return text(p[0], p[1], p[2]);
}

// Compares each channel separately: 100 and 124 are alike, 100 and 125 are not, and one differing
// channel is enough to fail.
bool alike(const uint8_t* a, const uint8_t* b)
{
    constexpr int TOLERANCE = 24;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > TOLERANCE)
            return false;
    }
    return true;
}

// Share of the text pixels of `own` that `other` lacks which are text in `frame`.
double text_kept(const Frame& frame, const Frame& own, const Frame& other, PixelTest text)
{
    // Fewer than 20 distinguishing pixels give no useful share, so the text counts as fully kept.
    // Pixels that are text in both pictures are left out, as they can't tell old from new.
    constexpr int TOO_FEW = 20;
    int total = 0;
    int kept = 0;
    for (int y = 0; y < own.height; ++y) {
        for (int x = 0; x < own.width; ++x) {
            if (!text_at(own, x, y, text) || text_at(other, x, y, text))
                continue;
            ++total;
            kept += text_at(frame, x, y, text) ? 1 : 0;
        }
    }
    return total < TOO_FEW ? 1.0 : static_cast<double>(kept) / total;
}

}

// Returns the points farther than margin, in x or in y, from every text pixel of both pictures.
// Only the area common to both is examined, so differing sizes do not read outside either one.
std::vector<Point> background_probes(const Frame& before, const Frame& after, PixelTest text, int margin)
{
    const int w = std::min(before.width, after.width);
    const int h = std::min(before.height, after.height);
    // Distance to the nearest text pixel along rows, then columns (a square
    // neighbourhood is enough here).
    std::vector<uint8_t> near(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!text_at(before, x, y, text) && !text_at(after, x, y, text))
                continue;
            // Marks a square clipped to the picture. With margin 2, text at x = 1 and a width of
            // 10, columns 0 to 3 are filled, which is four cells.
            for (int dy = std::max(0, y - margin); dy <= std::min(h - 1, y + margin); ++dy)
                std::fill_n(near.begin() + static_cast<ptrdiff_t>(dy) * w + std::max(0, x - margin), std::min(w - 1, x + margin) - std::max(0, x - margin) + 1, 1);
        }
    }
    std::vector<Point> probes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!near[static_cast<size_t>(y) * w + x])
                probes.push_back({ x, y });
        }
    }
    return probes;
}

// The probes must lie inside all three pictures, and the text comparison walks the full size of
// before and of after, so the pictures should share one size.
Verdict judge(const Frame& frame, const Frame& before, const Frame& after, const std::vector<Point>& probes, PixelTest text)
{
    Verdict verdict;
    int lit = 0;
    int black = 0;
    int like_before = 0;
    int like_after = 0;
    int changed = 0;
    int changed_like_before = 0;
    int changed_like_after = 0;
    for (const Point& p : probes) {
        const uint8_t* here = frame.at(p.x, p.y);
        const uint8_t* b = before.at(p.x, p.y);
        const uint8_t* a = after.at(p.x, p.y);
        // Black counts only where both backgrounds are lit; a background that is itself black
        // there can't look like a fault.
        if (!is_black(b[0], b[1], b[2]) && !is_black(a[0], a[1], a[2])) {
            ++lit;
            black += is_black(here[0], here[1], here[2]) ? 1 : 0;
        }
        like_before += alike(here, b) ? 1 : 0;
        like_after += alike(here, a) ? 1 : 0;
        if (!alike(b, a)) {
            ++changed;
            changed_like_before += alike(here, b) ? 1 : 0;
            changed_like_after += alike(here, a) ? 1 : 0;
        }
    }
    constexpr int TOO_FEW_CHANGED = 20;
    // With fewer than 20 changed probes, both shares keep their initial values instead of resting
    // on a handful of points.
    if (changed >= TOO_FEW_CHANGED) {
        verdict.changed_like_before = static_cast<double>(changed_like_before) / changed;
        verdict.changed_like_after = static_cast<double>(changed_like_after) / changed;
    }
    if (lit > 0)
        verdict.black = static_cast<double>(black) / lit;
    if (!probes.empty()) {
        verdict.like_before = static_cast<double>(like_before) / static_cast<double>(probes.size());
        verdict.like_after = static_cast<double>(like_after) / static_cast<double>(probes.size());
    }
    verdict.text_before = text_kept(frame, before, after, text);
    verdict.text_after = text_kept(frame, after, before, text);
    return verdict;
}

// An empty string means that no fault was recognised. The black background is tested first, so it
// wins over the text mixtures.
std::string fault(const Verdict& verdict)
{
    if (verdict.black > 0.5)
        return "fundo preto (" + std::to_string(static_cast<int>(verdict.black * 100)) + "% do fundo)";
    // If the backgrounds share most of their pixels, both shares can exceed 0.9; requiring a low
    // like_before keeps that case from counting as the new background.
    const bool new_background = verdict.like_after > 0.9 && verdict.like_before < 0.9;
    if (new_background && verdict.text_before > 0.7 && verdict.text_after < 0.3)
        return "texto antigo sobre o fundo novo";
    // Judged where the background changes only: two backgrounds can share most of their pixels.
    const bool old_background = verdict.changed_like_before > 0.9 && verdict.changed_like_after < 0.5;
    if (old_background && verdict.text_after > 0.7 && verdict.text_before < 0.3)
        return "texto novo sobre o fundo antigo";
    return {};
}

}
