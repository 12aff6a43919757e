// Helpers for the tests of the command-line tools: a private folder, running
// a program as a user would (arguments, environment, standard input, its
// output and error lines, its exit status) and writing PNG fixtures of any
// colour type and bit depth.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_files.h"

extern char **environ;

namespace tooltest {

using epdtest::read_text;

inline void spit(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

inline bool exists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> list_dir(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void remove_tree(const std::string &path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const auto &n : list_dir(path)) remove_tree(path + "/" + n);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

inline int count_lines(const std::string &s) { return int(std::count(s.begin(), s.end(), '\n')); }

struct Outcome {
    int status = -1; // exit status; -1 when killed by a signal
    std::string out; // standard output (a pipe, as in a shell pipeline)
    std::string err; // standard error
};

// Runs program with args; `env` entries ("NAME=value") are added to this
// process's environment; `stdin_path` (default /dev/null) is its input.
inline Outcome run(const std::string &program, std::vector<std::string> args,
                   const std::vector<std::string> &env = {}, const std::string &stdin_path = "/dev/null") {
    char errname[] = "/tmp/tool_err.XXXXXX";
    const int errfd = ::mkstemp(errname);
    int out_pipe[2];
    if (errfd < 0 || ::pipe(out_pipe) != 0) {
        ADD_FAILURE() << "cannot set up the run";
        return {};
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errfd, 2);
    posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) envs.push_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (auto &e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out_pipe[1]);
    Outcome r;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    } else {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) r.out.append(buf, std::size_t(n));
        int st = 0;
        ::waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ::close(out_pipe[0]);
    ::close(errfd);
    r.err = read_text(errname);
    ::unlink(errname);
    return r;
}

// A private folder, removed with everything in it at the end of the test.
class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_ = std::make_unique<epdtest::TempDir>("tooltest");
        ASSERT_FALSE(tmp_->path.empty());
        dir_ = tmp_->path + "/";
    }
    void TearDown() override { tmp_.reset(); }
    std::string path(const std::string &name) const { return dir_ + name; }
    std::unique_ptr<epdtest::TempDir> tmp_;
    std::string dir_;
};

// A PNG written with libpng's own writer, so that every colour type and bit
// depth can be made: `rows` holds the packed samples of each row as PNG
// stores them (16-bit samples high byte first). `palette` (RGB triples) and
// `trns` go with PNG_COLOR_TYPE_PALETTE; `gamma` > 0 adds a gAMA chunk.
struct PngSpec {
    unsigned width = 0, height = 0;
    int bit_depth = 8;
    int color_type = PNG_COLOR_TYPE_GRAY;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> trns;
    double gamma = 0;
};

inline bool write_png_spec(const std::string &path, const PngSpec &s) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    for (std::size_t i = 0; i + 2 < s.palette.size(); i += 3)
        pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
    if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
    if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
    png_write_info(png, info);
    for (const auto &row : s.rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// A real PNG whose header is changed to declare another size (the CRC
// mended), its pixel data left as it was: a decoder that believed the
// header before refusing it would allocate for the declared size.
inline std::string with_declared_size(std::string png, std::uint32_t w, std::uint32_t h) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(w >> (24 - 8 * i));
        png[20 + i] = char(h >> (24 - 8 * i));
    }
    const std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

} // namespace tooltest
