// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the storage walk: the least a parallel walk can do. Lists every folder
// with getdents64 and asks fstatat for every entry that is not a folder, relative to the
// folder's descriptor, on one thread per usable processor; a big listing's status calls
// are shared out in chunks. Sums the blocks, keeps no tree.
//
//   floor_walk DIR [REPS]   prints the milliseconds of each walk, one per line
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { bufSize = 64 * 1024, chunk = 4096 };

struct dirent64k {
    unsigned long long ino;
    long long off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

// A folder to list (names == NULL) or a chunk of one listing's entries to stat.
struct task {
    int fd;
    atomic_int* users; // chunks still holding fd; the last closes it
    char* names;       // NUL-separated
    size_t count;
    struct task* next;
};

static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static struct task* top;
static int busy;
static atomic_llong blocks;

static void push(struct task* t) {
    pthread_mutex_lock(&m);
    t->next = top;
    top = t;
    pthread_cond_signal(&cv);
    pthread_mutex_unlock(&m);
}

static void statChunk(struct task* t) {
    long long sum = 0;
    struct stat st;
    char* n = t->names;
    for (size_t i = 0; i < t->count; ++i, n += strlen(n) + 1)
        if (fstatat(t->fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0) sum += st.st_blocks;
    atomic_fetch_add(&blocks, sum);
    if (atomic_fetch_sub(t->users, 1) == 1) {
        close(t->fd);
        free(t->users);
    }
    free(t->names);
}

static void list(int fd, char* buf) {
    size_t cap = 1 << 16, used = 0, count = 0;
    char* names = malloc(cap);
    long n;
    while ((n = syscall(SYS_getdents64, fd, buf, bufSize)) > 0) {
        for (long pos = 0; pos < n;) {
            struct dirent64k* d = (struct dirent64k*)(buf + pos);
            pos += d->reclen;
            const char* s = d->name;
            if (s[0] == '.' && (!s[1] || (s[1] == '.' && !s[2]))) continue;
            if (d->type == DT_DIR) {
                int sub = openat(fd, s, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    struct task* t = calloc(1, sizeof *t);
                    t->fd = sub;
                    push(t);
                }
                continue;
            }
            size_t len = strlen(s) + 1;
            if (used + len > cap) names = realloc(names, cap *= 2);
            memcpy(names + used, s, len);
            used += len;
            ++count;
        }
    }
    // Chunks of the listing for whoever is idle; the last one here.
    atomic_int* users = malloc(sizeof *users);
    size_t chunks = count ? (count + chunk - 1) / chunk : 1;
    atomic_init(users, (int)chunks);
    char* p = names;
    for (size_t c = 0; c + 1 < chunks; ++c) {
        struct task* t = calloc(1, sizeof *t);
        t->fd = fd;
        t->users = users;
        size_t bytes = 0;
        for (size_t i = 0; i < chunk; ++i) bytes += strlen(p + bytes) + 1;
        t->names = malloc(bytes);
        memcpy(t->names, p, bytes);
        t->count = chunk;
        p += bytes;
        push(t);
    }
    struct task last = {fd, users, NULL, count - (chunks - 1) * chunk, NULL};
    last.names = malloc(used - (size_t)(p - names) + 1);
    memcpy(last.names, p, used - (size_t)(p - names));
    free(names);
    statChunk(&last);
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
        if (t->names)
            statChunk(t);
        else
            list(t->fd, buf);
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
    if (argc < 2) return 2;
    int reps = argc > 2 ? atoi(argv[2]) : 1;
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    int threads = CPU_COUNT(&set);
    for (int r = 0; r < reps; ++r) {
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        atomic_store(&blocks, 0);
        struct task* t = calloc(1, sizeof *t);
        t->fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (t->fd < 0) return 1;
        busy = 0;
        push(t);
        pthread_t tid[256];
        for (int i = 0; i < threads && i < 256; ++i) pthread_create(&tid[i], NULL, work, NULL);
        for (int i = 0; i < threads && i < 256; ++i) pthread_join(tid[i], NULL);
        clock_gettime(CLOCK_MONOTONIC, &b);
        printf("%.3f\n", (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
        fflush(stdout);
    }
    return 0;
}
