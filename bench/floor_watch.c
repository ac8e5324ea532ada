// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the watcher's start-up: the least a start over a tree can do. Lists
// every folder with getdents64, each opened relative to its parent's descriptor, and
// puts one inotify watch on each folder, all on one inotify descriptor, from one
// thread per usable processor up to 8, or THREADS (bench/watch.sh times it on 8 and
// on every usable processor and takes the faster: one inotify descriptor takes its
// watches one at a time, so more threads need not make it faster). Keeps nothing
// of what it lists. With handles, it also asks every entry's file handle, as the
// watcher does for the entry's identifier.
//
//   floor_watch DIR [REPS [THREADS [handles]]]   prints the milliseconds of each start
//
// The watch goes on by the folder's path: that is cheaper than by its descriptor's
// /proc/self/fd entry.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { bufSize = 64 * 1024 };

struct dirent64k {
    unsigned long long ino;
    long long off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

struct task {
    int fd;
    char* path;
    struct task* next;
};

static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static struct task* top;
static int busy;
static int inotifyFd;
static int handles;
static const unsigned mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

static void push(struct task* t) {
    pthread_mutex_lock(&m);
    t->next = top;
    top = t;
    pthread_cond_signal(&cv);
    pthread_mutex_unlock(&m);
}

static void list(struct task* t, char* buf) {
    inotify_add_watch(inotifyFd, t->path, mask | IN_DONT_FOLLOW);
    const size_t at = strlen(t->path);
    long n;
    while ((n = syscall(SYS_getdents64, t->fd, buf, bufSize)) > 0) {
        for (long pos = 0; pos < n;) {
            struct dirent64k* d = (struct dirent64k*)(buf + pos);
            pos += d->reclen;
            const char* s = d->name;
            if (s[0] == '.' && (!s[1] || (s[1] == '.' && !s[2]))) continue;
            if (handles) {
                struct {
                    struct file_handle h;
                    unsigned char bytes[MAX_HANDLE_SZ];
                } space;
                int mount;
                space.h.handle_bytes = MAX_HANDLE_SZ;
                name_to_handle_at(t->fd, s, &space.h, &mount, 0);
            }
            if (d->type != DT_DIR) continue;
            const int sub = openat(t->fd, s, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            struct task* c = malloc(sizeof *c);
            const size_t len = strlen(s);
            c->fd = sub;
            c->path = malloc(at + len + 2);
            memcpy(c->path, t->path, at);
            c->path[at] = '/';
            memcpy(c->path + at + 1, s, len + 1);
            push(c);
        }
    }
    close(t->fd);
    free(t->path);
}

static void* work(void* arg) {
    (void)arg;
    char* buf = malloc(bufSize);
    pthread_mutex_lock(&m);
    for (;;) {
        while (!top && busy) pthread_cond_wait(&cv, &m);
        if (!top) break;
        struct task* t = top;
        top = t->next;
        ++busy;
        pthread_mutex_unlock(&m);
        list(t, buf);
        free(t);
        pthread_mutex_lock(&m);
        if (--busy == 0 && !top) pthread_cond_broadcast(&cv);
    }
    pthread_cond_broadcast(&cv);
    pthread_mutex_unlock(&m);
    free(buf);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIR [REPS [THREADS [handles]]]\n", argv[0]);
        return 2;
    }
    const int reps = argc > 2 ? atoi(argv[2]) : 1;
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    int threads = CPU_COUNT(&set) < 8 ? CPU_COUNT(&set) : 8;
    if (argc > 3 && atoi(argv[3]) > 0) threads = atoi(argv[3]);
    if (threads > 256) threads = 256;
    handles = argc > 4 && strcmp(argv[4], "handles") == 0;
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    // The walk holds a descriptor for every folder found and not listed yet, often
    // thousands. Grown while the walk runs, the descriptor table of a process with
    // several threads waits for an RCU grace period at each doubling, which on a VM
    // added more than the whole walk's time to a first start; the watcher keeps
    // few descriptors and never pays it. Grown once here, on one thread, outside
    // the time, the floor does not either.
    const long most = rl.rlim_cur > 65536 ? 65536 : (long)rl.rlim_cur;
    if (most > 1 && dup2(0, (int)most - 1) >= 0) close((int)most - 1);
    for (int r = 0; r < reps; ++r) {
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        struct task* t = malloc(sizeof *t);
        t->fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        t->path = strdup(argv[1]);
        if (inotifyFd < 0 || t->fd < 0) return 1;
        busy = 0;
        push(t);
        pthread_t tid[256];
        for (int i = 0; i < threads; ++i) pthread_create(&tid[i], NULL, work, NULL);
        for (int i = 0; i < threads; ++i) pthread_join(tid[i], NULL);
        clock_gettime(CLOCK_MONOTONIC, &b);
        printf("%.3f\n", (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
        fflush(stdout);
        close(inotifyFd); // the watches go with it, outside the time
    }
    return 0;
}
