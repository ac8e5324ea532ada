// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measured storage tree. A tree is one immutable value: its nodes live in an
// arena the tree owns, each node keeps only its own name and its parent, and a
// node's path is rebuilt when asked for.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class Node {
public:
    int64_t local = 0;   // bytes stored on this machine (blocks x 512, summed for folders)
    int64_t total = 0;   // logical bytes (st_size, summed for folders)
    int64_t touched = 0; // seconds since the epoch; 0 when never or only in the future

    bool isDir() const { return dir_; }
    std::string_view name() const { return {name_, nameLen_}; }
    const Node* parent() const { return parent_; }
    // Regular files and folders, largest `local` first; equal sizes keep listing order.
    std::span<const Node> children() const { return {children_, childCount_}; }
    // The node's path text, which is also its identity.
    std::string path() const;
    void appendPath(std::string& out) const;

private:
    // 56 bytes: three figures (24), parent, children and name pointers (24), then the
    // child count, name length and folder flag packed into the last word. The name's
    // bytes (NUL-terminated, so a walk can open the folder by it) sit in the tree's
    // arena next to its siblings' names; a folder's children are one array there, so
    // a tree costs one node plus its name per entry and nothing per folder.
    friend class Scanner;
    const Node* parent_ = nullptr;
    const Node* children_ = nullptr;
    const char* name_ = nullptr; // the root's name is its whole path
    uint32_t childCount_ = 0;
    uint16_t nameLen_ = 0;
    bool dir_ = false;
};

// One piece of memory a tree's nodes and names live in, given back with the tree.
class Piece {
public:
    // `mapped` from the system, else from the heap (new char[]).
    Piece(char* at, size_t size, bool mapped) : at_(at), size_(size), mapped_(mapped) {}
    Piece(Piece&& o) noexcept : at_(o.at_), size_(o.size_), mapped_(o.mapped_) { o.at_ = nullptr; }
    Piece& operator=(Piece&&) = delete;
    ~Piece();
    char* at() const { return at_; }

private:
    char* at_;
    size_t size_;
    bool mapped_;
};

// Owns the nodes of one measurement.
class Tree {
public:
    const Node& root() const { return *root_; }

private:
    friend class Scanner;
    const Node* root_ = nullptr;
    std::vector<Piece> pieces_;
};

using TreePtr = std::shared_ptr<const Tree>;

// Walks the folder at path and gives its tree; the root is always a folder node,
// with zero figures when the folder cannot be read. Links are never followed.
TreePtr scan(const std::string& path);

// The downloaded regular files under a node (the node itself for a file), depth
// first in stored order.
std::vector<const Node*> files(const Node& node);

} // namespace core
