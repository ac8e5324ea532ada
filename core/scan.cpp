#include "core/node.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

void Node::appendPath(std::string& out) const {
    if (parent_) {
        parent_->appendPath(out);
        if (out.empty() || out.back() != '/') out += '/';
    }
    out.append(name_, nameLen_);
}

std::string Node::path() const {
    std::string out;
    appendPath(out);
    return out;
}

// Builds one tree; its arena moves into the Tree at the end.
class Scanner {
public:
    explicit Scanner(std::time_t now) : now_(now) {}

    TreePtr run(const std::string& path) {
        auto tree = std::make_shared<Tree>();
        Node* root = alloc<Node>(1);
        new (root) Node();
        root->dir_ = true;
        std::string rootName = path;
        while (rootName.size() > 1 && rootName.back() == '/') rootName.pop_back();
        root->name_ = copyName(rootName);
        root->nameLen_ = uint16_t(rootName.size());
        int fd = open(rootName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) fill(*root, fd);
        tree->root_ = root;
        tree->blocks_ = std::move(blocks_);
        return tree;
    }

private:
    template <class T> T* alloc(size_t n) {
        const size_t bytes = (n * sizeof(T) + alignof(std::max_align_t) - 1) &
                             ~(alignof(std::max_align_t) - 1);
        if (bytes > room_) {
            const size_t size = std::max<size_t>(bytes, blockSize);
            blocks_.emplace_back(new char[size]);
            next_ = blocks_.back().get();
            room_ = size;
        }
        T* p = reinterpret_cast<T*>(next_);
        next_ += bytes;
        room_ -= bytes;
        return p;
    }

    const char* copyName(std::string_view name) {
        char* p = alloc<char>(name.size());
        std::memcpy(p, name.data(), name.size());
        return p;
    }

    int64_t touchedOf(const struct stat& st) const {
        if (st.st_blocks == 0) return 0;
        int64_t best = 0;
        for (std::time_t t : {st.st_mtime, st.st_ctime, st.st_atime})
            if (t <= now_ && t > best) best = t;
        return best;
    }

    // Lists the folder open at fd (and closes it), then fills node's children.
    void fill(Node& node, int fd) {
        DIR* dir = fdopendir(fd);
        if (!dir) {
            close(fd);
            return;
        }
        struct Entry {
            std::string name;
            struct stat st;
        };
        std::vector<Entry> entries;
        while (dirent* e = readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            Entry en{n, {}};
            if (fstatat(dirfd(dir), n, &en.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(en.st.st_mode) && !S_ISREG(en.st.st_mode)) continue;
            entries.push_back(std::move(en));
        }
        Node* kids = alloc<Node>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            Node* k = new (kids + i) Node();
            const Entry& en = entries[i];
            k->parent_ = &node;
            k->name_ = copyName(en.name);
            k->nameLen_ = uint16_t(en.name.size());
            if (S_ISDIR(en.st.st_mode)) {
                k->dir_ = true;
                int cfd = openat(dirfd(dir), en.name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (cfd >= 0) fill(*k, cfd);
            } else {
                k->local = int64_t(en.st.st_blocks) * 512;
                k->total = int64_t(en.st.st_size);
                k->touched = touchedOf(en.st);
            }
            node.local += k->local;
            node.total += k->total;
            node.touched = std::max(node.touched, k->touched);
        }
        closedir(dir);
        std::stable_sort(kids, kids + entries.size(),
                         [](const Node& a, const Node& b) { return a.local > b.local; });
        // Sorting moved the children: point their own children back at them.
        for (size_t i = 0; i < entries.size(); ++i)
            for (const Node& g : kids[i].children()) const_cast<Node&>(g).parent_ = kids + i;
        node.children_ = kids;
        node.childCount_ = uint32_t(entries.size());
    }

    static constexpr size_t blockSize = 1 << 20;
    std::time_t now_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t room_ = 0;
};

TreePtr scan(const std::string& path) { return Scanner(std::time(nullptr)).run(path); }

namespace {
void collect(const Node& n, std::vector<const Node*>& out) {
    if (!n.isDir()) {
        if (n.local > 0) out.push_back(&n);
        return;
    }
    for (const Node& c : n.children()) collect(c, out);
}
} // namespace

std::vector<const Node*> files(const Node& node) {
    std::vector<const Node*> out;
    collect(node, out);
    return out;
}

} // namespace core
