#pragma once
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A forked child and the pipe on which it sends what its body returned.
struct Child {
    pid_t Pid = -1;
    int Output = -1;
};

// Starts Body in a forked child; no child (Pid -1) where none could be made. The child
// leaves by _exit, so nothing of the parent's test run (its files, its temporary folders,
// its report) is touched on the way out.
inline Child StartInChild(const std::function<std::string()>& Body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        close(fds[0]);
        int status = 0;
        std::string out;
        try {
            out = Body();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
            status = 2;
        } catch (...) {
            status = 3;
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        _exit(status);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// Waits for the child and returns the text its body returned, or nothing when the child
// did not end normally.
inline std::optional<std::string> FinishChild(const Child& C) {
    if (C.Pid < 0) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(C.Output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(C.Output);
    int status = 0;
    while (waitpid(C.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Runs Body in a forked child and returns the text it returned, or nothing when the child
// did not end normally.
inline std::optional<std::string> RunInChild(const std::function<std::string()>& Body) {
    return FinishChild(StartInChild(Body));
}

// In a child of RunInChild: no file of this process may grow beyond Bytes, as on a full
// disk or under a quota. Whether a write past the limit fails with EFBIG or ends the
// process with SIGXFSZ is the program's own affair: the child keeps what it was given.
inline bool LimitFileSize(rlim_t Bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    limit.rlim_cur = Bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// In a child of RunInChild: leaves the superuser's rights for those of an ordinary user,
// who may create files only where the folder lets him.
inline bool BecomeUser(uid_t Uid = 65534, gid_t Gid = 65534) {
    return setgroups(0, nullptr) == 0 && setgid(Gid) == 0 && setuid(Uid) == 0;
}

// Runs the program, looked up on the path, without its output. Returns its exit status:
// 127 where it could not be started, -1 where it did not end by itself.
inline int RunProgram(const std::vector<std::string>& Command) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : Command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
