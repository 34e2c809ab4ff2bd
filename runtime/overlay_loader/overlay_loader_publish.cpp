// Publication of a freshly built shard: checked and pre-loaded on the caller's thread, committed
// into the registry on the main thread. The file checked is the file loaded: it is opened once
// and loaded through its descriptor, which stays open while the library is loaded.
#include "overlay_loader/overlay_loader_state.h"

#include "host_base/host_timing.h"
#include "psx/ports/psx_netplay.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

// Takes one shard library from a path to registered candidates in two steps. Prepare resolves the
// path, checks that it lies under the cache root, opens it and checks again the path the
// descriptor reports; the result is a heap object holding the module, the descriptor and that
// path. The object then goes exactly once to commit or to discard, which both free it. Commit
// repeats the path check and tests the loader's current state, then either hands module and
// descriptor to load_one_dll or releases them.
struct OverlayPrepared {
    PlatformModule module;
    std::string path;
    // The unique_ptr frees only the int. The descriptor itself has to be closed explicitly, as
    // release does.
    std::unique_ptr<int> fd;
};

namespace {

constexpr size_t kHandlePathLimit = 1024;

struct CanonicalRoot {
    std::once_flag once;
    std::string path;
    bool ok = false;
};

CanonicalRoot& canonical_root() {
    static CanonicalRoot root;
    return root;
}

std::string fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether the canonical path lies inside the canonical cache root and names a shard file.
bool inside_root(const std::string& canonical) {
    CanonicalRoot& root = canonical_root();
    std::string prefix = root.path;
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    // The separator test keeps out siblings that merely share the prefix: with root /c/cache, the
    // path /c/cache2/x has '2' where '/' is required and fails.
    if (canonical.size() <= prefix.size() + 1 || canonical.compare(0, prefix.size(), prefix) != 0 ||
        canonical[prefix.size()] != '/')
        return false;
    const std::string name = canonical.substr(canonical.rfind('/') + 1);
    return psx_overlay_cache_name_parse(name.c_str(), nullptr, nullptr);
}

bool published_path_valid(const char* path, std::string& canonical) {
    const LoaderState& s = loader();
    if (!s.active || path == nullptr || *path == '\0') return false;
    CanonicalRoot& root = canonical_root();
    // The root is resolved at the first check that gets this far, and the outcome, failure
    // included, holds for the rest of the process.
    std::call_once(root.once, [&] {
        char buf[PATH_MAX];
        root.ok = ::realpath(s.root.c_str(), buf) != nullptr;
        if (root.ok) root.path = buf;
    });
    if (!root.ok) {
        overlay_loader_set_msg("publication rejected: cache root %s does not canonicalize",
                               s.root.c_str());
        return false;
    }
    char buf[PATH_MAX];
    if (::realpath(path, buf) == nullptr) return false;
    canonical = buf;
    return inside_root(canonical);
}

void release(OverlayPrepared* p) {
    if (p->module.handle) platform_module_close(p->module);
    if (p->fd) ::close(*p->fd);
    delete p;
}

} // namespace

bool overlay_path_canonicalize(const char* path, char* destination, size_t capacity) {
    char buf[PATH_MAX];
    if (path == nullptr || ::realpath(path, buf) == nullptr) return false;
    const size_t n = std::strlen(buf);
    if (n + 1 > capacity) return false;
    std::memcpy(destination, buf, n + 1);
    return true;
}

bool overlay_path_canonicalize_handle(int fd, char* destination, size_t capacity) {
    if (fd < 0 || capacity < 2) return false;
    char buf[kHandlePathLimit];
    const ssize_t n = ::readlink(fd_path(fd).c_str(), buf, sizeof(buf));
    // readlink adds no terminator and cuts a long target without an error, so a count that fills
    // the buffer is treated as cut off and refused.
    if (n <= 0 || static_cast<size_t>(n) >= kHandlePathLimit ||
        static_cast<size_t>(n) + 1 > capacity)
        return false;
    std::memcpy(destination, buf, static_cast<size_t>(n));
    destination[n] = '\0';
    return true;
}

OverlayPrepared* overlay_loader_prepare_published(const char* path) {
    std::string canonical;
    if (!published_path_valid(path, canonical)) return nullptr;
    auto* p = new OverlayPrepared;
    const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        delete p;
        return nullptr;
    }
    p->fd = std::make_unique<int>(fd);
    char held[kHandlePathLimit];
    // The path may have come to name another file between realpath and open, so the test is
    // repeated on what the descriptor really refers to. The library is opened last, after both
    // checks have passed.
    if (!overlay_path_canonicalize_handle(fd, held, sizeof(held)) || !inside_root(held) ||
        !platform_module_open(fd_path(fd), p->module)) {
        release(p);
        return nullptr;
    }
    p->path = held;
    return p;
}

int overlay_loader_commit_published(OverlayPrepared* prepared) {
    if (prepared == nullptr) return 0;
    const uint64_t span = host_span_begin();
    const LoaderState& s = loader();
    std::string canonical;
    int n = 0;
    if (s.load_frozen || psx_netplay_is_resimulating() ||
        !published_path_valid(prepared->path.c_str(), canonical) || path_is_loaded(canonical)) {
        release(prepared);
    } else {
        // Ownership of module and descriptor moves to load_one_dll. Only the shell is deleted
        // afterwards; calling release here would close the module just handed over.
        n = load_one_dll(canonical, prepared->module, std::move(prepared->fd));
        delete prepared;
    }
    host_span_end(static_cast<int>(HostSpanKind::publish_commit), span, n);
    return n;
}

void overlay_loader_discard_prepared(OverlayPrepared* prepared) {
    if (prepared) release(prepared);
}
