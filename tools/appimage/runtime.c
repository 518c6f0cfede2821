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
 * the keeper unmounts or removes that folder.
 *
 * The program keeps this process's id, so whoever started the AppImage can
 * signal it and collect its exit status as if it had started the program.
 *
 * ORVALEN_APPIMAGE_EXTRACT=1 skips FUSE and always copies.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 32

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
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

static void remove_tree(const char *root)
{
    nftw(root, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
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

    char *argv[] = { "orvalen-appimage", "-o", "ro,fsname=orvalen,subtype=orvalen", NULL };
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);
    struct fuse_session *session = fuse_session_new(&args, &ops, sizeof ops, ll);
    if (!session)
        return NULL;
    if (fuse_session_mount(session, mountpoint) != 0) {
        fuse_session_destroy(session);
        return NULL;
    }
    return session;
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

static volatile sig_atomic_t g_parent_gone = 0;
static struct fuse_session *volatile g_session = NULL;

static void on_parent_gone(int signal)
{
    (void)signal;
    g_parent_gone = 1;
    /* Only marks the session, which its loop checks after the interrupted read. */
    if (g_session)
        fuse_session_exit(g_session);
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

/* Runs in the forked child: makes `root` hold the program's folder, tells the
 * parent how through `ready`, then waits for the parent to end and tidies up. */
static int keep(const char *self, int64_t offset, const char *root, int ready, pid_t parent)
{
    /* Told when the program's process ends, however it ends. */
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_parent_gone;
    sigaction(SIGTERM, &action, NULL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);

    const char *forced = getenv("ORVALEN_APPIMAGE_EXTRACT");
    struct fuse_session *session = NULL;
    if (!forced || strcmp(forced, "1") != 0)
        session = mount_image(self, offset, root);
    char answer = READY_MOUNTED;
    if (!session)
        answer = extract_image(self, offset, root) ? READY_EXTRACTED : READY_FAILED;
    if (answer == READY_FAILED)
        remove_tree(root);
    (void)write(ready, &answer, 1);
    close(ready);
    if (answer == READY_FAILED)
        return 1;
    quiet_standard_streams();

    if (session) {
        /* fuse_session_loop returns once SIGTERM has marked the session. */
        g_session = session;
        if (!g_parent_gone && getppid() == parent)
            fuse_session_loop(session);
        g_session = NULL;
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        rmdir(root);
        return 0;
    }
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &previous);
    while (!g_parent_gone && getppid() == parent)
        sigsuspend(&previous);
    remove_tree(root);
    return 0;
}

int main(int argc, char **argv)
{
    (void)argc;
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
    char root[PATH_MAX];
    if (snprintf(root, sizeof root, "%s/.orvalen-XXXXXX", temp && temp[0] == '/' ? temp : "/tmp") >= (int)sizeof root
        || !mkdtemp(root)) {
        say("não foi possível criar a pasta temporária", strerror(errno));
        return 127;
    }

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        say("pipe", strerror(errno));
        return 127;
    }
    pid_t parent = getpid();
    pid_t keeper = fork();
    if (keeper < 0) {
        say("fork", strerror(errno));
        rmdir(root);
        return 127;
    }
    if (keeper == 0) {
        close(ready[0]);
        _exit(keep(self, offset, root, ready[1], parent));
    }
    close(ready[1]);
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
    execv(app_run, argv);
    say("não foi possível iniciar o AppRun", strerror(errno));
    return 127;
}
