#pragma once

#include <system_error>
#include <thread>
#include <unistd.h>

// Owns a POSIX file descriptor and closes it when it goes.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes and answers whether the close reported no error (a write error can surface here).
    bool close()
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }
    // Closes on another thread: held open across its replacement, a large file's last reference
    // is this one, and the kernel frees its pages there rather than in the caller's time.
    void closeAside()
    {
        const int fd = release();
        if (fd < 0)
            return;
        try {
            std::thread([fd] { ::close(fd); }).detach();
        } catch (const std::system_error &) {
            ::close(fd);
        }
    }

private:
    int m_fd;
};
