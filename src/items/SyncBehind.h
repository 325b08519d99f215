#pragma once
// Saved files whose bytes are still on their way to the disk. Each is synced and closed on a
// thread of its own, in the order handed over, while the next items are read and written:
// the destination disk writes one file while the source gives the next. A file counts as
// saved only once its sync has succeeded; until then its outcome waits here.
//
//   CSyncBehind behind;
//   behind.Add(std::move(file));           // or nullptr: nothing to close, kept in order
//   for (SClosed& closed : behind.Take(false)) { ... }  // in the order added
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDiskFile;

class CSyncBehind {
public:
    struct SClosed {
        bool closed = true;  // false: the data did not reach the disk
        std::string error;
    };
    // Files handed over but not yet closed, beyond which Add waits.
    static constexpr size_t kMaxWaiting = 8;

    CSyncBehind();
    // Closes every file still waiting (their results are lost: Take them first).
    ~CSyncBehind();
    CSyncBehind(const CSyncBehind&) = delete;
    CSyncBehind& operator=(const CSyncBehind&) = delete;

    void Add(std::unique_ptr<CDiskFile> file);
    // The results of the files closed since the last call, in the order added; with `all`,
    // waits until every file added is closed.
    std::vector<SClosed> Take(bool all);

private:
    // Syncs and closes `file` (null: nothing to close).
    static SClosed Close(CDiskFile* file);
    void CloseLoop(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::unique_ptr<CDiskFile>> m_waiting;  // the front is being closed
    std::vector<SClosed> m_closed;
    std::jthread m_thread;  // started once the rest is ready; without it, files close in Add
};
