#pragma once

#include <sqlite3.h>

// SQLite waits for a lock by sleeping through its VFS and trying again. While this object
// lives, connections opened afterwards go through a copy of the default VFS that counts those
// sleeps, so a test can tell a save that failed at once from one that waited first, without
// measuring time. Connections must be closed before it is destroyed.
class SleepCountingVfs final {
public:
    SleepCountingVfs()
        : m_original(sqlite3_vfs_find(nullptr))
        , m_counting(*m_original) {
        m_counting.zName = "corvane-sleep-counting";
        m_counting.xSleep = &SleepCountingVfs::sleep;
        s_current = this;
        sqlite3_vfs_register(&m_counting, 1);
    }
    ~SleepCountingVfs() {
        sqlite3_vfs_register(m_original, 1);
        sqlite3_vfs_unregister(&m_counting);
        s_current = nullptr;
    }
    SleepCountingVfs(const SleepCountingVfs &) = delete;
    SleepCountingVfs &operator=(const SleepCountingVfs &) = delete;

    int sleeps() const { return m_sleeps; }

private:
    static int sleep(sqlite3_vfs *, int microseconds) {
        ++s_current->m_sleeps;
        return s_current->m_original->xSleep(s_current->m_original, microseconds);
    }

    static inline SleepCountingVfs *s_current = nullptr;
    sqlite3_vfs *m_original;
    sqlite3_vfs m_counting;
    int m_sleeps = 0;
};
