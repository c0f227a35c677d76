#pragma once
// Folders and files held in memory, for the core's tests: the same behaviour on every system,
// and failures a test can order (a full disk, a folder that refuses its listing, a file that
// another program holds). Paths are absolute in the system's own style ("/a/b", "C:\a\b").
// Safe to use from several threads at once, as the system's files are: a preparation the
// program stopped waiting for may still write while the next one runs.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory_lister.h"
#include "platform/files.h"
#include "platform/folder_source.h"
#include "platform/temporary_names.h"
#include "util/path.h"

namespace vistorra {

class MemoryFileSystem final : public Files, public DirectoryLister, public FolderSource {
public:
    // --- What tests set up and look at ----------------------------------------------------
    // Writes a file, making the folders above it.
    void writeFile(const std::string& path, std::string_view content)
    {
        const std::lock_guard lock(mutex_);
        Node* folder = makeFolders(parentOf(path));
        Node* node = folder != nullptr ? child(*folder, nameOf(path), true) : nullptr;
        if (node != nullptr) {
            node->folder = false;
            node->content.assign(content);
            node->modified = ++lastModification_;
        }
    }
    // Makes a folder and the folders above it.
    void makeFolder(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        makeFolders(path);
    }
    // A pipe, a socket or a device at path: listed like a file, refused when opened.
    void makeSpecialFile(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        writeFile(path, {});
        if (Node* node = find(path)) {
            node->special = true;
        }
    }
    void remove(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        Node* folder = find(parentOf(path));
        if (folder == nullptr) {
            return;
        }
        const std::string name = nameOf(path);
        std::erase_if(folder->children, [&](const std::unique_ptr<Node>& c) { return c->name == name; });
    }
    // The content of the file at path; nullopt for a folder or nothing.
    std::optional<std::string> content(const std::string& path) const
    {
        const std::lock_guard lock(mutex_);
        const Node* node = find(path);
        return node != nullptr && !node->folder ? std::optional<std::string>(node->content) : std::nullopt;
    }
    bool isFile(const std::string& path) const { return content(path).has_value(); }
    bool isFolder(const std::string& path) const
    {
        const std::lock_guard lock(mutex_);
        const Node* node = find(path);
        return node != nullptr && node->folder;
    }
    bool exists(const std::string& path) const
    {
        const std::lock_guard lock(mutex_);
        return find(path) != nullptr;
    }
    // The names in a folder, in the order they were made.
    std::vector<std::string> names(const std::string& folder) const
    {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        if (const Node* node = find(folder); node != nullptr && node->folder) {
            for (const auto& c : node->children) {
                out.push_back(c->name);
            }
        }
        return out;
    }
    // A folder whose listing is refused, or a file that cannot be opened (another program
    // writes it), until set back.
    void setLocked(const std::string& path, bool locked = true)
    {
        const std::lock_guard lock(mutex_);
        if (Node* node = find(path)) {
            node->locked = locked;
        }
    }
    // A replaced file larger than this does not fit on the disk: the write fails part-way.
    std::size_t freeSpace = SIZE_MAX;
    // The replacements made, successful or not.
    int replacements = 0;

    // --- Files ------------------------------------------------------------------------------
    ReadFileResult open(const std::string& path, std::uint64_t maxSize, std::unique_ptr<ReadableFile>& file) override
    {
        const std::lock_guard lock(mutex_);
        const Node* node = find(path);
        if (node == nullptr) {
            return ReadFileResult::Missing;
        }
        if (node->folder || node->special) {
            return ReadFileResult::NotAFile;
        }
        if (node->locked) {
            return ReadFileResult::CannotOpen;
        }
        if (node->content.size() > maxSize) {
            return ReadFileResult::TooLarge;
        }
        file = std::make_unique<Reader>(node->content);
        return ReadFileResult::Ok;
    }

    AtomicWriteResult replace(const std::string& path, std::span<const char> bytes, Durability) override
    {
        const std::lock_guard lock(mutex_);
        ++replacements;
        Node* folder = find(parentOf(path));
        if (folder == nullptr || !folder->folder || folder->locked || nameOf(path).empty()) {
            return AtomicWriteResult::CannotCreate;
        }
        if (bytes.size() > freeSpace) {
            return AtomicWriteResult::WriteFailed;
        }
        const std::string name = nameOf(path);
        removeStaleTemporaries(parentOf(path), [&](std::string_view target) { return target == name; });
        Node* node = child(*folder, name, false);
        if (node != nullptr && (node->folder || node->locked)) {
            return AtomicWriteResult::RenameFailed;
        }
        if (node == nullptr) {
            node = child(*folder, nameOf(path), true);
            node->folder = false;
        }
        node->content.assign(bytes.data(), bytes.size());
        node->modified = ++lastModification_;
        return AtomicWriteResult::Ok;
    }

    // Temporaries named as the system's writers name them (platform/temporary_names.h). No writer here outlives its
    // call, so every one found is stale.
    void removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget) override
    {
        const std::lock_guard lock(mutex_);
        Node* node = find(folder);
        if (node == nullptr || !node->folder) {
            return;
        }
        std::erase_if(node->children, [&](const std::unique_ptr<Node>& c) {
            if (c->folder || c->special) {
                return false;
            }
            const std::string_view target = targetOfTemporary(c->name);
            return !target.empty() && isTarget(target);
        });
    }

    // --- DirectoryLister: "." and ".." first (but in a Windows drive's root), then the names
    // in the order they were made. -------------------------------------------------------------
    void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) override
    {
        std::vector<std::string> names;
        {
            const std::lock_guard lock(mutex_);
            const Node* node = find(folder);
            if (node == nullptr || !node->folder || node->locked) {
                return;
            }
            if (!isDriveRoot(folder)) {
                names = {".", ".."};
            }
            for (const auto& c : node->children) {
                names.push_back(c->name);
            }
        }
        // Visited without the lock: a visit may take its time, or look at the disk itself.
        for (const auto& name : names) {
            if (visit(name) == Visit::Stop) {
                return;
            }
        }
    }

    // Each write moves a file's modification on; the identity stays until the name is removed.
    std::optional<FileStamp> stamp(const std::string& path) override
    {
        const std::lock_guard lock(mutex_);
        const Node* node = find(path);
        if (node == nullptr) {
            return std::nullopt;
        }
        return FileStamp{1, node->id, node->modified};
    }

    // --- FolderSource -------------------------------------------------------------------------
    std::optional<std::vector<Subfolder>> subfolders(const std::string& folder) override
    {
        const std::lock_guard lock(mutex_);
        const Node* node = find(folder);
        if (node == nullptr || !node->folder || node->locked) {
            return std::nullopt;
        }
        std::vector<Subfolder> out;
        for (const auto& c : node->children) {
            if (c->folder) {
                out.push_back({c->name, {1, c->id}});
            }
        }
        return out;
    }
    std::optional<FolderId> identify(const std::string& folder) override
    {
        const std::lock_guard lock(mutex_);
        const Node* node = find(folder);
        if (node == nullptr || !node->folder) {
            return std::nullopt;
        }
        return FolderId{1, node->id};
    }

private:
    struct Node {
        std::string name;
        bool folder = true;
        bool locked = false;
        bool special = false; // a pipe, a socket or a device: listed, never read
        std::string content;
        std::uint64_t id = 0;
        std::int64_t modified = 0;
        std::vector<std::unique_ptr<Node>> children;
    };

    class Reader final : public ReadableFile {
    public:
        explicit Reader(std::string content) : content_(std::move(content)) {}
        std::uint64_t size() const override { return content_.size(); }
        long long read(std::uint8_t* into, std::size_t length) override
        {
            const std::size_t n = std::min(length, content_.size() - position_);
            std::copy_n(content_.data() + position_, n, into);
            position_ += n;
            return static_cast<long long>(n);
        }
        bool seek(std::uint64_t offset) override
        {
            position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, content_.size()));
            return true;
        }

    private:
        std::string content_;
        std::size_t position_ = 0;
    };

    // The parts of an absolute path; nullopt for a relative or empty one.
    static std::optional<std::vector<std::string>> partsOf(const std::string& path)
    {
        if (path.empty() || (path::kNative == path::Style::Posix && path[0] != '/')) {
            return std::nullopt;
        }
        std::vector<std::string> parts;
        std::string part;
        for (char c : path) {
            if (path::isSeparator(c)) {
                if (!part.empty()) {
                    parts.push_back(std::move(part));
                }
                part.clear();
            } else {
                part.push_back(c);
            }
        }
        if (!part.empty()) {
            parts.push_back(std::move(part));
        }
        if (path::kNative == path::Style::Windows && (parts.empty() || parts[0].size() != 2 || parts[0][1] != ':')) {
            return std::nullopt;
        }
        return parts;
    }
    static bool isDriveRoot(const std::string& path)
    {
        const auto parts = partsOf(path);
        return path::kNative == path::Style::Windows && parts && parts->size() == 1;
    }
    static std::string parentOf(const std::string& path)
    {
        const std::string_view name = path::baseName(path);
        std::string parent = path.substr(0, path.size() - name.size());
        while (parent.size() > 1 && path::isSeparator(parent.back()) && !(parent.size() == 3 && parent[1] == ':')) {
            parent.pop_back();
        }
        return parent;
    }
    static std::string nameOf(const std::string& path) { return std::string(path::baseName(path)); }

    Node* child(Node& folder, const std::string& name, bool make)
    {
        for (auto& c : folder.children) {
            if (c->name == name) {
                return c.get();
            }
        }
        if (!make || !folder.folder) {
            return nullptr;
        }
        folder.children.push_back(std::make_unique<Node>());
        Node* made = folder.children.back().get();
        made->name = name;
        made->id = ++lastId_;
        return made;
    }
    const Node* find(const std::string& path) const
    {
        const auto parts = partsOf(path);
        if (!parts) {
            return nullptr;
        }
        const Node* node = &root_;
        for (const auto& part : *parts) {
            if (!node->folder) {
                return nullptr;
            }
            const Node* next = nullptr;
            for (const auto& c : node->children) {
                if (c->name == part) {
                    next = c.get();
                }
            }
            node = next;
            if (node == nullptr) {
                return nullptr;
            }
        }
        return node;
    }
    Node* find(const std::string& path) { return const_cast<Node*>(std::as_const(*this).find(path)); }
    Node* makeFolders(const std::string& path)
    {
        const auto parts = partsOf(path);
        if (!parts) {
            return nullptr;
        }
        Node* node = &root_;
        for (const auto& part : *parts) {
            node = child(*node, part, true);
            if (node == nullptr) {
                return nullptr;
            }
        }
        return node;
    }

    // Recursive: replace() sweeps the stale temporaries through removeStaleTemporaries().
    mutable std::recursive_mutex mutex_;
    Node root_;
    std::uint64_t lastId_ = 0;
    std::int64_t lastModification_ = 0;
};

} // namespace vistorra
