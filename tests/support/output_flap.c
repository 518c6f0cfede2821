/* output_flap: switches an output of the X server off and on again, as a
 * projector whose signal drops for a moment, faster and more evenly than
 * xrandr can (one process, no query of the whole configuration between the two
 * changes).
 *
 *   output_flap --output DUMMY1 [--off MS[,MS...]] [--count N] [--gap MS[,MS...]]
 *
 * Each time, the output's CRTC is given no mode and no outputs, then after
 * --off ms (150 unless told) its mode, position, rotation and outputs exactly
 * as they were; --count times (1 unless told), --gap ms apart (300 unless
 * told). A list of durations is taken in turn, from its start again when the
 * drop-outs outnumber it, so a loose cable's uneven rhythm can be replayed
 * exactly. The screen keeps its size throughout: nothing reads beyond it.
 * Prints one line per change, "desligado T" or "ligado T", T the steady clock
 * (CLOCK_MONOTONIC) in nanoseconds once the server has done it. */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Sleeps until `deadline` (CLOCK_MONOTONIC, ns), so the durations do not drift
 * with the time the server takes. */
static void sleep_until(long long deadline)
{
    struct timespec t = { (time_t)(deadline / 1000000000LL), (long)(deadline % 1000000000LL) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
    }
}

static int parse_ms(const char* text, const char* what, long* value)
{
    char* end = NULL;
    errno = 0;
    *value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || *value < 0 || *value > 600000) {
        fprintf(stderr, "output_flap: %s inválido: '%s'\n", what, text);
        return 0;
    }
    return 1;
}

/* Durations in milliseconds, one or more separated by commas. */
#define MAX_DURATIONS 64
struct Durations {
    long ms[MAX_DURATIONS];
    int count;
};

static int parse_durations(const char* text, const char* what, struct Durations* durations)
{
    durations->count = 0;
    for (const char* item = text;;) {
        const char* comma = strchr(item, ',');
        const size_t length = comma ? (size_t)(comma - item) : strlen(item);
        char one[32];
        if (length >= sizeof one || durations->count == MAX_DURATIONS) {
            fprintf(stderr, "output_flap: %s inválido: '%s'\n", what, text);
            return 0;
        }
        memcpy(one, item, length);
        one[length] = '\0';
        if (!parse_ms(one, what, &durations->ms[durations->count]))
            return 0;
        ++durations->count;
        if (!comma)
            return 1;
        item = comma + 1;
    }
}

static long nth(const struct Durations* durations, long i) { return durations->ms[i % durations->count]; }

/* The CRTC that drives `name`, as the server has it now. */
struct Crtc {
    RRCrtc id;
    int x, y;
    RRMode mode;
    Rotation rotation;
    RROutput* outputs;
    int noutputs;
};

static int find_crtc(Display* dpy, XRRScreenResources* res, const char* name, struct Crtc* found)
{
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(dpy, res, res->outputs[i]);
        if (!output)
            continue;
        const int match = strcmp(output->name, name) == 0;
        const RRCrtc crtc = output->crtc;
        XRRFreeOutputInfo(output);
        if (!match)
            continue;
        if (crtc == None) {
            fprintf(stderr, "output_flap: a saída %s já está desligada\n", name);
            return 0;
        }
        XRRCrtcInfo* info = XRRGetCrtcInfo(dpy, res, crtc);
        if (!info) {
            fprintf(stderr, "output_flap: XRRGetCrtcInfo falhou para %s\n", name);
            return 0;
        }
        found->id = crtc;
        found->x = info->x;
        found->y = info->y;
        found->mode = info->mode;
        found->rotation = info->rotation;
        found->noutputs = info->noutput;
        found->outputs = malloc(sizeof(RROutput) * (size_t)info->noutput);
        memcpy(found->outputs, info->outputs, sizeof(RROutput) * (size_t)info->noutput);
        XRRFreeCrtcInfo(info);
        return 1;
    }
    fprintf(stderr, "output_flap: saída %s não encontrada\n", name);
    return 0;
}

static int set_crtc(Display* dpy, const struct Crtc* crtc, int on)
{
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
    if (!res) {
        fprintf(stderr, "output_flap: XRRGetScreenResourcesCurrent falhou\n");
        return 0;
    }
    const Status status = on ? XRRSetCrtcConfig(dpy, res, crtc->id, CurrentTime, crtc->x, crtc->y, crtc->mode, crtc->rotation, crtc->outputs,
                                   crtc->noutputs)
                             : XRRSetCrtcConfig(dpy, res, crtc->id, CurrentTime, 0, 0, None, RR_Rotate_0, NULL, 0);
    XRRFreeScreenResources(res);
    XSync(dpy, False);
    if (status != RRSetConfigSuccess) {
        fprintf(stderr, "output_flap: o servidor recusou %s (estado %d)\n", on ? "religar" : "desligar", (int)status);
        return 0;
    }
    printf("%s %lld\n", on ? "ligado" : "desligado", now_ns());
    fflush(stdout);
    return 1;
}

int main(int argc, char** argv)
{
    const char* name = NULL;
    struct Durations off = { { 150 }, 1 }, gap = { { 300 }, 1 };
    long count = 1;
    static const struct option options[] = {
        { "output", required_argument, NULL, 'o' },
        { "off", required_argument, NULL, 'f' },
        { "count", required_argument, NULL, 'c' },
        { "gap", required_argument, NULL, 'g' },
        { NULL, 0, NULL, 0 },
    };
    for (int c; (c = getopt_long(argc, argv, "", options, NULL)) != -1;) {
        int ok = 1;
        switch (c) {
        case 'o':
            name = optarg;
            break;
        case 'f':
            ok = parse_durations(optarg, "--off", &off);
            break;
        case 'c':
            ok = parse_ms(optarg, "--count", &count);
            break;
        case 'g':
            ok = parse_durations(optarg, "--gap", &gap);
            break;
        default:
            ok = 0;
        }
        if (!ok)
            return 2;
    }
    if (!name || optind != argc || count < 1) {
        fprintf(stderr, "uso: output_flap --output SAÍDA [--off MS[,MS...]] [--count N] [--gap MS[,MS...]]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "output_flap: sem servidor X (DISPLAY)\n");
        return 1;
    }
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
    struct Crtc crtc;
    const int found = res && find_crtc(dpy, res, name, &crtc);
    if (res)
        XRRFreeScreenResources(res);
    if (!found) {
        XCloseDisplay(dpy);
        return 1;
    }
    int ok = 1;
    for (long i = 0; i < count && ok; ++i) {
        if (i > 0)
            sleep_until(now_ns() + nth(&gap, i - 1) * 1000000LL);
        if (!set_crtc(dpy, &crtc, 0)) {
            ok = 0;
            break;
        }
        sleep_until(now_ns() + nth(&off, i) * 1000000LL);
        /* Put back even when the server takes its time: an output left off
         * would spoil whatever runs next on this server. */
        for (int attempt = 0; attempt < 3 && !(ok = set_crtc(dpy, &crtc, 1)); ++attempt)
            sleep_until(now_ns() + 50000000LL);
    }
    free(crtc.outputs);
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
