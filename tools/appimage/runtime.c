/*
 * The start of the program's AppImage: this executable, followed in the same
 * file by a squashfs image of the program's folder (its AppDir).
 *
 * Started, it finds the image right after its own ELF contents, makes the
 * folder reachable and replaces itself with the folder's AppRun, with APPIMAGE
 * naming this file and APPDIR the folder. A forked keeper process holds the
 * folder while the program runs: it serves the image through FUSE, or, where
 * FUSE cannot mount (no /dev/fuse, no fusermount3, no right to mount), it has
 * copied the image into a temporary folder. When the program's process ends
 * the keeper unmounts or removes that folder, and only then: a SIGTERM while
 * the program runs leaves its files in place.
 *
 * The program keeps this process's id, so whoever started the AppImage can
 * signal it and collect its exit status as if it had started the program.
 *
 * Beside the folder lies "<folder>.lock", locked (flock) by the keeper for as
 * long as it lives. A keeper that could not tidy up (killed, or the machine
 * stopped) leaves a folder whose lock anyone can take: each start removes
 * those, and leaves alone the folders of programs still running.
 *
 * ORVALEN_APPIMAGE_EXTRACT=1 skips FUSE and always copies.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 32

#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fuse3/fuse_lowlevel.h>

/* The library's configuration header sets its own feature macros. */
#undef _POSIX_C_SOURCE
#include <squashfuse/ll.h>
#include <squashfuse/squashfuse.h>

enum { READY_MOUNTED = 'm', READY_EXTRACTED = 'x', READY_FAILED = 'e' };

static void say(const char *text, const char *detail)
{
    fprintf(stderr, "[appimage] %s%s%s\n", text, detail ? ": " : "", detail ? detail : "");
}

/* Where this ELF file's own contents end: its section header table comes last. */
static int64_t elf_end(int fd)
{
    Elf64_Ehdr header;
    if (pread(fd, &header, sizeof header, 0) != (ssize_t)sizeof header)
        return -1;
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return -1;
    return (int64_t)header.e_shoff + (int64_t)header.e_shentsize * header.e_shnum;
}

static int64_t image_offset(const char *self)
{
    int fd = open(self, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int64_t offset = elf_end(fd);
    char magic[4];
    if (offset <= 0 || pread(fd, magic, sizeof magic, offset) != (ssize_t)sizeof magic || memcmp(magic, "hsqs", 4) != 0)
        offset = -1;
    close(fd);
    return offset;
}

static int remove_entry(const char *path, const struct stat *info, int type, struct FTW *walk)
{
    (void)info;
    (void)type;
    (void)walk;
    remove(path);
    return 0;
}

/* Stays on the folder's own file system: whatever is still mounted below it
 * is not ours to delete. */
static void remove_tree(const char *root)
{
    nftw(root, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

extern char **environ;

/* Detaches the mount at path: directly where this process may unmount,
 * through fusermount3 otherwise. */
static void detach_mount(const char *path)
{
    if (umount2(path, MNT_DETACH) == 0 || errno == EINVAL || errno == ENOENT)
        return;
    char *argv[] = { "fusermount3", "-u", "-q", "-z", (char *)path, NULL };
    pid_t helper;
    if (posix_spawnp(&helper, "fusermount3", NULL, NULL, argv, environ) != 0)
        return;
    while (waitpid(helper, NULL, 0) < 0 && errno == EINTR)
        ;
}

/* Something other than the folder's own file system sits at path: a mount,
 * alive or left behind by a server that died ("Transport endpoint is not
 * connected"). */
static bool mounted_at(const char *path)
{
    struct stat here, parent;
    if (lstat(path, &here) != 0)
        return errno == ENOTCONN;
    char up[PATH_MAX];
    if (snprintf(up, sizeof up, "%s/..", path) >= (int)sizeof up || stat(up, &parent) != 0)
        return false;
    return here.st_dev != parent.st_dev;
}

/* --- Folders of earlier starts -------------------------------------------- */

static const char PREFIX[] = ".orvalen-";
static const char LOCK_SUFFIX[] = ".lock";

static bool is_lock_name(const char *name, size_t length)
{
    size_t suffix = sizeof LOCK_SUFFIX - 1;
    return length > suffix && strcmp(name + length - suffix, LOCK_SUFFIX) == 0;
}

/* The folder of a lock nobody holds: its keeper is gone. Unmounted and
 * deleted; the lock goes last, and only with the folder, so a folder that
 * could not be deleted is tried again by the next start. */
static void remove_stale(int temp, const char *temp_path, const char *lock_name)
{
    int lock = openat(temp, lock_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0)
        return;
    struct stat info;
    if (fstat(lock, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()
        || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return;
    }
    char root[PATH_MAX];
    int length = snprintf(root, sizeof root, "%s/%.*s", temp_path, (int)(strlen(lock_name) - (sizeof LOCK_SUFFIX - 1)), lock_name);
    if (length > 0 && length < (int)sizeof root) {
        if (mounted_at(root))
            detach_mount(root);
        struct stat folder;
        if (lstat(root, &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == geteuid() && !mounted_at(root))
            remove_tree(root);
        if (lstat(root, &folder) != 0 && errno == ENOENT)
            unlinkat(temp, lock_name, 0);
    }
    close(lock);
}

/* A folder without a lock comes from a runtime that kept none. Only a mount
 * whose server is gone can be told stale without one; a copy may belong to a
 * program still running and is left alone. */
static void remove_dead_mount(const char *temp_path, const char *name)
{
    char root[PATH_MAX];
    if (snprintf(root, sizeof root, "%s/%s", temp_path, name) >= (int)sizeof root)
        return;
    struct stat info;
    if (lstat(root, &info) == 0 || errno != ENOTCONN)
        return;
    detach_mount(root);
    rmdir(root);
}

/* Removes what earlier starts left in the temporary folder. */
static void sweep_stale(const char *temp_path)
{
    int temp = open(temp_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temp < 0)
        return;
    DIR *dir = fdopendir(dup(temp));
    if (!dir) {
        close(temp);
        return;
    }
    for (struct dirent *entry; (entry = readdir(dir));) {
        const char *name = entry->d_name;
        size_t length = strlen(name);
        if (strncmp(name, PREFIX, sizeof PREFIX - 1) != 0)
            continue;
        if (is_lock_name(name, length)) {
            remove_stale(temp, temp_path, name);
            continue;
        }
        char lock_name[NAME_MAX + 1];
        struct stat lock_info;
        if (snprintf(lock_name, sizeof lock_name, "%s%s", name, LOCK_SUFFIX) < (int)sizeof lock_name
            && fstatat(temp, lock_name, &lock_info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            remove_dead_mount(temp_path, name);
    }
    closedir(dir);
    close(temp);
}

/* Makes a fresh folder in temp_path, named root, and its lock, taken, named
 * lock_path; gives the lock's descriptor, or -1. The lock exists and is held
 * before the folder does, so a concurrent start never takes a folder being set
 * up for stale. */
static int make_locked_folder(const char *temp_path, char *root, size_t root_size, char *lock_path, size_t lock_size)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (snprintf(lock_path, lock_size, "%s/%sXXXXXX%s", temp_path, PREFIX, LOCK_SUFFIX) >= (int)lock_size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int lock = mkostemps(lock_path, sizeof LOCK_SUFFIX - 1, O_CLOEXEC);
        if (lock < 0)
            return -1;
        /* A sweeping start may have taken it for an orphan between its making
         * and its locking, and unlinked it: then make another. */
        struct stat held, named;
        if (flock(lock, LOCK_EX | LOCK_NB) != 0 || fstat(lock, &held) != 0 || stat(lock_path, &named) != 0
            || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            close(lock);
            continue;
        }
        snprintf(root, root_size, "%.*s", (int)(strlen(lock_path) - (sizeof LOCK_SUFFIX - 1)), lock_path);
        if (mkdir(root, 0700) == 0)
            return lock;
        int saved = errno;
        unlink(lock_path);
        close(lock);
        if (saved != EEXIST) {
            errno = saved;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

/* --- Mounting through FUSE ---------------------------------------------- */

static struct fuse_session *mount_image(const char *self, int64_t offset, const char *mountpoint)
{
    sqfs_ll *ll = sqfs_ll_open(self, (size_t)offset);
    if (!ll)
        return NULL;
    static struct fuse_lowlevel_ops ops;
    memset(&ops, 0, sizeof ops);
    ops.lookup = sqfs_ll_op_lookup;
    ops.forget = sqfs_ll_op_forget;
    ops.getattr = sqfs_ll_op_getattr;
    ops.readlink = sqfs_ll_op_readlink;
    ops.open = sqfs_ll_op_open;
    ops.read = sqfs_ll_op_read;
    ops.release = sqfs_ll_op_release;
    ops.opendir = sqfs_ll_op_opendir;
    ops.readdir = sqfs_ll_op_readdir;
    ops.releasedir = sqfs_ll_op_releasedir;
    ops.statfs = stfs_ll_op_statfs;
    ops.listxattr = sqfs_ll_op_listxattr;
    ops.getxattr = sqfs_ll_op_getxattr;
    ops.create = sqfs_ll_op_create;

    /* With auto_unmount, fusermount3 stays behind and unmounts as soon as
     * this process is gone, however it ends: no dead mount is left even after
     * a SIGKILL. libfuse can do that only through fusermount3; where that
     * fails, the mount is made without it and a later start's sweep unmounts
     * what a killed keeper left. */
    static const char *const options[] = { "ro,fsname=orvalen,subtype=orvalen,auto_unmount", "ro,fsname=orvalen,subtype=orvalen" };
    for (size_t i = 0; i < sizeof options / sizeof options[0]; ++i) {
        char *argv[] = { "orvalen-appimage", "-o", (char *)options[i], NULL };
        struct fuse_args args = FUSE_ARGS_INIT(3, argv);
        struct fuse_session *session = fuse_session_new(&args, &ops, sizeof ops, ll);
        fuse_opt_free_args(&args);
        if (!session)
            continue;
        if (fuse_session_mount(session, mountpoint) == 0)
            return session;
        fuse_session_destroy(session);
    }
    return NULL;
}

/* --- Copying the image into a folder ------------------------------------ */

static bool copy_file(sqfs *fs, sqfs_inode *inode, int dir, const char *path)
{
    int out = openat(dir, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (inode->base.mode & 0777) | 0600);
    if (out < 0)
        return false;
    static char buffer[128 * 1024];
    bool ok = true;
    for (sqfs_off_t at = 0; ok && at < (sqfs_off_t)inode->xtra.reg.file_size;) {
        sqfs_off_t size = sizeof buffer;
        if (sqfs_read_range(fs, inode, at, &size, buffer) != SQFS_OK || size <= 0) {
            ok = false;
            break;
        }
        for (sqfs_off_t done = 0; ok && done < size;) {
            ssize_t n = write(out, buffer + done, (size_t)(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
        at += size;
    }
    return close(out) == 0 && ok;
}

static bool extract_image(const char *self, int64_t offset, const char *root)
{
    sqfs fs;
    if (sqfs_open_image(&fs, self, (size_t)offset) != SQFS_OK)
        return false;
    int dir = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    sqfs_traverse walk;
    bool ok = dir >= 0 && sqfs_traverse_open(&walk, &fs, sqfs_inode_root(&fs)) == SQFS_OK;
    sqfs_err error = SQFS_OK;
    while (ok && sqfs_traverse_next(&walk, &error)) {
        if (walk.dir_end)
            continue;
        /* A name that walks out of the folder is no name of a program's file. */
        const char *name = sqfs_dentry_name(&walk.entry);
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strchr(name, '/')) {
            ok = false;
            break;
        }
        sqfs_inode inode;
        if (sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&walk.entry)) != SQFS_OK) {
            ok = false;
            break;
        }
        switch (inode.base.mode & S_IFMT) {
        case S_IFDIR:
            ok = mkdirat(dir, walk.path, (inode.base.mode & 0777) | 0700) == 0;
            break;
        case S_IFREG:
            ok = copy_file(&fs, &inode, dir, walk.path);
            break;
        case S_IFLNK: {
            char target[PATH_MAX];
            size_t size = sizeof target;
            ok = inode.xtra.symlink_size < sizeof target && sqfs_readlink(&fs, &inode, target, &size) == SQFS_OK
                && symlinkat(target, dir, walk.path) == 0;
            break;
        }
        default:
            break; /* devices, pipes and sockets have no place in a program's folder */
        }
    }
    if (error != SQFS_OK)
        ok = false;
    if (dir >= 0) {
        sqfs_traverse_close(&walk);
        close(dir);
    }
    sqfs_destroy(&fs);
    return ok;
}

/* --- The keeper ---------------------------------------------------------- */

static pid_t g_parent = 0;
/* The wake pipe: SIGTERM's handler writes to [1], the wait polls [0]. */
static int g_wake[2] = { -1, -1 };

/* Whether the program's process has ended: the keeper then belongs to another
 * parent. */
static bool parent_gone(void)
{
    return getppid() != g_parent;
}

/* SIGTERM comes from the program's end (the parent-death signal), or from
 * someone else. A logout or a shutdown sends it to every process of the
 * session, the program included, whose end then releases the keeper; sent to
 * the keeper alone, it must not pull the program's files from under it, so
 * the keeper leaves only once the program is gone. The handler only wakes the
 * wait, which looks at the parent itself: a signal landing after that look
 * and before the wait blocks leaves its byte in the pipe, where the wait
 * finds it. */
static void on_terminate(int signal)
{
    (void)signal;
    int saved = errno;
    char byte = 0;
    /* The pipe does not block: a full one already holds a wake. */
    ssize_t ignored = write(g_wake[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

static void quiet_standard_streams(void)
{
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

/* Undoes the folder, then its lock (held until this process ends). */
static void tidy_up(struct fuse_session *session, const char *root, const char *lock_path)
{
    if (session) {
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        rmdir(root);
    } else {
        remove_tree(root);
    }
    unlink(lock_path);
}

/* Waits until the program's process has ended, serving the image meanwhile
 * when it is mounted. Returns early only when the mount has gone from under it
 * (unmounted from outside, or its device failed): nothing is left to hold. */
static void wait_for_program(struct fuse_session *session)
{
    struct pollfd watched[2] = {
        { .fd = g_wake[0], .events = POLLIN },
        { .fd = session ? fuse_session_fd(session) : -1, .events = POLLIN },
    };
    /* Only poll may block: a request that poll announced may be gone by the
     * read, its process killed meanwhile. */
    int flags = session ? fcntl(watched[1].fd, F_GETFL) : -1;
    if (flags >= 0)
        fcntl(watched[1].fd, F_SETFL, flags | O_NONBLOCK);
    struct fuse_buf request = { .mem = NULL };
    while (!parent_gone()) {
        if (poll(watched, 2, -1) < 0)
            continue; /* interrupted: the handler's byte is in the pipe */
        if (watched[0].revents) {
            char bytes[64];
            while (read(g_wake[0], bytes, sizeof bytes) > 0)
                ;
        }
        if (!watched[1].revents)
            continue;
        int received = fuse_session_receive_buf(session, &request);
        if (received == -EINTR || received == -EAGAIN)
            continue;
        if (received <= 0)
            break;
        fuse_session_process_buf(session, &request);
    }
    free(request.mem);
}

/* Runs in the forked child: makes `root` hold the program's folder, tells the
 * parent how through `ready`, then waits for the parent to end and tidies up.
 * It holds the lock (inherited from the parent) for its whole life; `wake` is
 * the pipe that SIGTERM's handler writes to. */
static int keep(const char *self, int64_t offset, const char *root, const char *lock_path, int ready, const int wake[2],
    pid_t parent, const sigset_t *mask)
{
    g_parent = parent;
    g_wake[0] = wake[0];
    g_wake[1] = wake[1];
    /* While the folder is being made, a SIGTERM only has to leave the work
     * undisturbed: the answer below tells whether the program is still there. */
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_terminate;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, NULL);
    /* Told when the program's process ends, however it ends. */
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    /* The terminal's interrupts reach the whole process group; the program
     * decides for itself, and the keeper follows its end. */
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    /* A launcher gone before the answer (Ctrl-C, a logout during the start)
     * must fail the answer's write, not end the keeper with the folder in
     * place. */
    signal(SIGPIPE, SIG_IGN);
    /* Whoever started the AppImage may have blocked SIGTERM, and the program
     * keeps that mask; the keeper still has to hear of the program's end. */
    sigset_t keeper_mask = *mask;
    sigdelset(&keeper_mask, SIGTERM);
    sigprocmask(SIG_SETMASK, &keeper_mask, NULL);

    const char *forced = getenv("ORVALEN_APPIMAGE_EXTRACT");
    struct fuse_session *session = NULL;
    if (!forced || strcmp(forced, "1") != 0)
        session = mount_image(self, offset, root);
    char answer = READY_MOUNTED;
    if (!session)
        answer = extract_image(self, offset, root) ? READY_EXTRACTED : READY_FAILED;
    ssize_t written;
    while ((written = write(ready, &answer, 1)) < 0 && errno == EINTR)
        ;
    close(ready);
    if (answer == READY_FAILED || written != 1 || parent_gone()) {
        tidy_up(session, root, lock_path);
        return answer == READY_FAILED ? 1 : 0;
    }
    quiet_standard_streams();
    wait_for_program(session);
    tidy_up(session, root, lock_path);
    return 0;
}

/* Started without standard streams (a closed stdin), the runtime's own files
 * would take their numbers: the image that the keeper serves, then pointed at
 * /dev/null with the streams, or the lock. */
static void fill_standard_streams(void)
{
    int fd;
    while ((fd = open("/dev/null", O_RDWR)) >= 0 && fd <= STDERR_FILENO)
        ;
    if (fd > STDERR_FILENO)
        close(fd);
}

int main(int argc, char **argv)
{
    (void)argc;
    fill_standard_streams();
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        say("não foi possível localizar o AppImage", strerror(errno));
        return 127;
    }
    self[length] = '\0';
    int64_t offset = image_offset(self);
    if (offset < 0) {
        say("nenhuma imagem squashfs depois do executável", self);
        return 127;
    }

    const char *temp = getenv("TMPDIR");
    if (!temp || temp[0] != '/')
        temp = "/tmp";
    sweep_stale(temp);

    /* From the folder's making until the keeper exists, an interrupt would end
     * this process with nobody to remove the folder: it waits until after the
     * fork, where it ends this process and the keeper tidies up. */
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    sigaddset(&interrupts, SIGQUIT);
    sigprocmask(SIG_BLOCK, &interrupts, &previous);
    char root[PATH_MAX];
    char lock_path[PATH_MAX];
    int lock = make_locked_folder(temp, root, sizeof root, lock_path, sizeof lock_path);
    if (lock < 0) {
        say("não foi possível criar a pasta temporária", strerror(errno));
        return 127;
    }

    int ready[2];
    int wake[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        say("pipe", strerror(errno));
        rmdir(root);
        unlink(lock_path);
        return 127;
    }
    pid_t parent = getpid();
    pid_t keeper = fork();
    if (keeper < 0) {
        say("fork", strerror(errno));
        rmdir(root);
        unlink(lock_path);
        return 127;
    }
    if (keeper == 0) {
        close(ready[0]);
        _exit(keep(self, offset, root, lock_path, ready[1], wake, parent, &previous));
    }
    sigprocmask(SIG_SETMASK, &previous, NULL);
    close(ready[1]);
    close(wake[0]);
    close(wake[1]);
    char answer = READY_FAILED;
    while (read(ready[0], &answer, 1) < 0 && errno == EINTR)
        ;
    close(ready[0]);
    if (answer == READY_FAILED) {
        say("não foi possível montar nem extrair a imagem", self);
        return 127;
    }

    char app_run[PATH_MAX + 8];
    snprintf(app_run, sizeof app_run, "%s/AppRun", root);
    setenv("APPIMAGE", self, 1);
    setenv("APPDIR", root, 1);
    argv[0] = app_run;
    /* The lock's descriptor closes here (close-on-exec); the keeper's copy
     * holds the lock. */
    execv(app_run, argv);
    say("não foi possível iniciar o AppRun", strerror(errno));
    return 127;
}
