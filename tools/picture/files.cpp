// Reading inputs with a bound, and writing outputs without clobbering what
// is at the path.
#include "picture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace epdpic {

namespace {

std::string mib(std::size_t n) { return std::to_string(n >> 20) + " MiB"; }

std::string sys_error(const std::string &what, const std::string &path, int e) {
    return what + " " + path + ": " + std::strerror(e);
}

bool write_all(int fd, const std::string &data, const std::string &label, std::string &err) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = sys_error("cannot write", label, errno);
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

std::string folder_of(const std::string &path) {
    const std::size_t s = path.find_last_of('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

// Writes data to a new temporary beside `target` and renames it over
// `target`: readers see the old file or the new one, never half of it.
// `old` is the file being replaced (its mode and owner carry over), or null
// for a new file, which gets the usual 0666 less the umask.
bool replace_file(const std::string &target, const std::string &label, const std::string &data,
                  const struct stat *old, std::string &err) {
    std::string tmp = target + ".tmp.XXXXXX";
    const int fd = ::mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        err = sys_error("cannot create", label, errno);
        return false;
    }
    mode_t mode;
    if (old) {
        // Only root may give a file away; anyone else's new file stays theirs.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            (void)!::fchown(fd, old->st_uid, old->st_gid);
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    if (!ok) err = sys_error("cannot set the mode of", label, errno);
    ok = ok && write_all(fd, data, label, err);
    if (ok && ::fsync(fd) != 0) {
        err = sys_error("cannot write", label, errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        err = sys_error("cannot write", label, errno);
        ok = false;
    }
    if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) {
        err = sys_error("cannot create", label, errno);
        ok = false;
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

} // namespace

namespace {

// Follows a picture's own structure to where it ends, from bytes as they
// arrive; each byte is looked at once however the stream is cut.
class EndFinder {
  public:
    // The offset one past the picture's last byte, or 0 while unknown.
    std::size_t feed(const unsigned char *d, std::size_t n) {
        if (kind_ == Kind::unknown) {
            if (n < 12) return 0;
            if (std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
                kind_ = Kind::png;
                pos_ = 8;
            } else if (d[0] == 0xFF && d[1] == 0xD8) {
                kind_ = Kind::jpeg;
                pos_ = 2;
            } else if (std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) {
                const std::size_t riff = std::size_t(d[4]) | std::size_t(d[5]) << 8 |
                                         std::size_t(d[6]) << 16 | std::size_t(d[7]) << 24;
                return end_ = 8 + riff + (riff & 1);
            } else {
                kind_ = Kind::other;
            }
        }
        if (end_ || kind_ == Kind::other) return end_;
        return kind_ == Kind::png ? png(d, n) : jpeg(d, n);
    }

  private:
    enum class Kind { unknown, png, jpeg, other };

    // Chunks: length, type, data, CRC, to the end of IEND.
    std::size_t png(const unsigned char *d, std::size_t n) {
        while (pos_ + 8 <= n) {
            const std::size_t len = std::size_t(d[pos_]) << 24 | std::size_t(d[pos_ + 1]) << 16 |
                                    std::size_t(d[pos_ + 2]) << 8 | d[pos_ + 3];
            const bool iend = std::memcmp(d + pos_ + 4, "IEND", 4) == 0;
            pos_ += 12 + len;
            if (iend) return end_ = pos_;
        }
        return 0;
    }

    // Markers and their segments; after a start of scan, the entropy-coded
    // data up to the next marker (0xFF 0x00 and restart markers are data).
    std::size_t jpeg(const unsigned char *d, std::size_t n) {
        for (;;) {
            if (in_scan_) {
                while (pos_ + 1 < n &&
                       !(d[pos_] == 0xFF && d[pos_ + 1] != 0x00 &&
                         !(d[pos_ + 1] >= 0xD0 && d[pos_ + 1] <= 0xD7) && d[pos_ + 1] != 0xFF))
                    ++pos_;
                if (pos_ + 1 >= n) return 0;
                in_scan_ = false;
            }
            if (pos_ + 2 > n) return 0;
            if (d[pos_] != 0xFF) return end_ = pos_; // not a marker: the picture ended before
            if (d[pos_ + 1] == 0xFF) {               // fill byte
                ++pos_;
                continue;
            }
            const unsigned m = d[pos_ + 1];
            if (m == 0xD9) return end_ = pos_ + 2;
            if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
                pos_ += 2;
                continue;
            }
            if (pos_ + 4 > n) return 0;
            pos_ += 2 + (std::size_t(d[pos_ + 2]) << 8 | d[pos_ + 3]);
            if (m == 0xDA) in_scan_ = true;
        }
    }

    Kind kind_ = Kind::unknown;
    std::size_t pos_ = 0, end_ = 0;
    bool in_scan_ = false;
};

} // namespace

bool read_input(const std::string &path, std::size_t limit, std::string &data, std::string &err,
                unsigned wait_ms, bool picture) {
    const bool std_in = path == "-";
    const std::string label = std_in ? "standard input" : path;
    // Not blocking in open: a FIFO with no writer opens at once, and the
    // wait for one is bounded below.
    const int fd = std_in ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        err = sys_error("cannot open", path, errno);
        return false;
    }
    struct stat st;
    bool ok = true, stream = false;
    data.clear();
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            err = "cannot read " + label + ": it is a folder";
            ok = false;
        }
        stream = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
        if (ok && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > limit) {
            // Said at once, before a byte is read.
            err =
                "cannot read " + label + ": more than " + mib(limit) + ", larger than any input here may be";
            ok = false;
        } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
            data.reserve(std::size_t(st.st_size) + 1);
        }
    }
    EndFinder end;
    char buf[65536];
    while (ok) {
        if (stream) {
            struct pollfd p = {fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(wait_ms));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                err = "cannot read " + label + ": nothing came for " + std::to_string(wait_ms / 1000) + " s" +
                      (data.empty() ? " (is anything writing to it?)"
                                    : " after " + std::to_string(data.size()) + " bytes");
                ok = false;
                break;
            }
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            err = sys_error("cannot read", label, errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (data.size() + std::size_t(n) > limit) {
            err =
                "cannot read " + label + ": more than " + mib(limit) + ", larger than any input here may be";
            ok = false;
        } else {
            data.append(buf, std::size_t(n));
            if (picture) {
                const std::size_t e =
                    end.feed(reinterpret_cast<const unsigned char *>(data.data()), data.size());
                if (e != 0 && e <= data.size()) {
                    // The picture is complete: what follows is not read.
                    data.resize(e);
                    break;
                }
            }
        }
    }
    if (!std_in) ::close(fd);
    if (!ok) data.clear();
    return ok;
}

bool write_output(const std::string &path, const std::string &data, std::string &err) {
    if (path == "-") return write_all(1, data, "standard output", err);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            err = "cannot write " + path + ": it is a folder";
            return false;
        }
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            // A pipe, a terminal, /dev/null, /dev/stdout: nothing to replace.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                err = sys_error("cannot open", path, errno);
                return false;
            }
            bool ok = write_all(fd, data, path, err);
            if (::close(fd) != 0 && ok) {
                err = sys_error("cannot write", path, errno);
                ok = false;
            }
            return ok;
        }
        if (!S_ISREG(st.st_mode)) {
            err = "cannot write " + path + ": not a regular file, FIFO or character device";
            return false;
        }
        // A regular file, perhaps behind symbolic links: replace the file
        // itself, so that the links keep pointing at it.
        char *real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) {
            err = sys_error("cannot write", path, errno);
            return false;
        }
        const std::string target(real);
        std::free(real);
        return replace_file(target, path, data, &st, err);
    }
    if (errno != ENOENT) {
        err = sys_error("cannot write", path, errno);
        return false;
    }
    // Nothing there, or a link to nothing: create what the last link names.
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat lst;
        if (::lstat(target.c_str(), &lst) != 0) break;
        if (!S_ISLNK(lst.st_mode) || hops == 40) {
            err = sys_error("cannot write", path, ELOOP);
            return false;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
        if (n < 0 || std::size_t(n) >= sizeof link) {
            err = sys_error("cannot write", path, n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string next(link, std::size_t(n));
        target = next[0] == '/' ? next : folder_of(target) + "/" + next;
    }
    return replace_file(target, path, data, nullptr, err);
}

} // namespace epdpic
