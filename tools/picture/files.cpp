// Reading inputs with a bound, and writing outputs without clobbering what
// is at the path.
#include "picture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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

bool read_input(const std::string &path, std::size_t limit, std::string &data, std::string &err) {
    const bool std_in = path == "-";
    const std::string label = std_in ? "standard input" : path;
    const int fd = std_in ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        err = sys_error("cannot open", label, errno);
        return false;
    }
    struct stat st;
    bool ok = true;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        err = "cannot read " + label + ": it is a folder";
        ok = false;
    }
    data.clear();
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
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
