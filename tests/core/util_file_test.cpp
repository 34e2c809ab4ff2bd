// Files named from outside: only regular files are opened, a named pipe or a device is named for
// what it is without blocking, whole-file digests stop at the file's own size, and control bytes
// shown in messages are escaped.
#include "util/psx_hash_file.h"
#include "util/util_escape.h"
#include "util/util_regular_file.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/hang_guard.h"
#include "support/test_support_files.h"

namespace {

using fenwarp_test::HangGuard;
using fenwarp_test::TempDir;
namespace fs = std::filesystem;

// A listening-free UNIX socket bound at `path`, closed with the object.
class BoundSocket {
  public:
    explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

struct Entries {
    TempDir dir;
    fs::path file = dir / "disc.bin";
    fs::path folder = dir / "folder";
    fs::path fifo = dir / "pipe.bin";
    fs::path socket = dir / "sock";
    fs::path missing = dir / "missing.bin";
    BoundSocket bound{socket};

    Entries() {
        fenwarp_test::write_file(file, "twelve bytes");
        fs::create_directory(folder);
        ::mkfifo(fifo.c_str(), 0600);
    }
};

TEST(RegularFile, OnlyRegularFilesOpenAndTheRestIsNamed) {
    HangGuard guard; // a named pipe used to block the open until a writer came
    Entries e;
    ASSERT_TRUE(e.bound.bound());
    const struct {
        fs::path path;
        const char* kind;
    } cases[] = {
        {e.folder, "a directory"}, {e.fifo, "a named pipe"}, {"/dev/zero", "a character device"},
        {e.socket, "a socket"},    {e.missing, nullptr},
    };
    for (const auto& c : cases) {
        uint64_t size = 7;
        const char* kind = "unset";
        EXPECT_FALSE(util_open_regular_file(c.path, &size, &kind)) << c.path;
        EXPECT_STREQ(kind, c.kind) << c.path;
        EXPECT_EQ(size, 7u) << c.path;
        EXPECT_STREQ(util_path_kind(c.path), c.kind) << c.path;
    }
    uint64_t size = 0;
    const char* kind = "unset";
    const UtilFile f = util_open_regular_file(e.file, &size, &kind);
    ASSERT_TRUE(f);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(kind, nullptr);
    EXPECT_EQ(util_path_kind(e.file), nullptr);
}

TEST(RegularFile, ReadAtSaysShortReadsAndStaysUsable) {
    Entries e;
    const UtilFile f = util_open_regular_file(e.file, nullptr, nullptr);
    ASSERT_TRUE(f);
    char bytes[6] = {};
    EXPECT_FALSE(util_read_at(f.get(), 8, bytes, 6));
    ASSERT_TRUE(util_read_at(f.get(), 7, bytes, 5));
    EXPECT_EQ(std::string(bytes, 5), "bytes");
}

TEST(Sha256File, NoRegularFileIsReadAndTheSizeOnOpeningBoundsTheRead) {
    HangGuard guard; // a named pipe blocked the open, /dev/zero was read for ever
    Entries e;
    uint8_t out[32] = {7};
    for (const fs::path& p : {e.fifo, fs::path("/dev/zero"), e.folder})
        EXPECT_EQ(psx_sha256_file(p, out), kPsxSha256FileNotRegular) << p;
    EXPECT_EQ(psx_sha256_file(e.missing, out), kPsxSha256FileCannotOpen);
    EXPECT_EQ(out[0], 7);
}

TEST(EscapeControls, ControlBytesBecomeHexAndTheRestStays) {
    EXPECT_EQ(util_escape_controls(std::string("demo.bin\0junk", 13)), "demo.bin\\x00junk");
    EXPECT_EQ(util_escape_controls("a\nb\x1F"
                                   "c"),
              "a\\x0Ab\\x1Fc");
    EXPECT_EQ(util_escape_controls("FILE \"d\xC3\xA9mo.bin\" ~"), "FILE \"d\xC3\xA9mo.bin\" ~");
}

} // namespace
