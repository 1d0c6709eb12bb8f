// A progress line on standard error for long checks:
//
//   morvu-check: 412.0 MB of 2.1 GB, 318.5 MB/s, 5 s left, file 3 of 40
//
// redrawn a few times a second from a thread of its own and erased at the
// end. Workers only add to atomic counters.
#ifndef MORVU_TOOLS_PROGRESS_LINE_H
#define MORVU_TOOLS_PROGRESS_LINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace morvu::tools {

class ProgressLine {
 public:
  // totalBytes 0: not known (standard input). delay: how long to wait before
  // the first drawing, so that short runs show nothing.
  ProgressLine(std::uint64_t totalBytes, std::size_t totalFiles, std::chrono::milliseconds delay);
  ~ProgressLine();  // erases the line and stops the thread
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void addBytes(std::uint64_t bytes) { m_bytesDone.fetch_add(bytes, std::memory_order_relaxed); }
  void fileDone() { m_filesDone.fetch_add(1, std::memory_order_relaxed); }

  // Writes text to standard error without mixing it with the line: the line
  // is erased first and drawn again at the next tick.
  void writeAbove(const std::string& text);

 private:
  void run();
  void draw();
  void erase();

  const std::uint64_t m_totalBytes;
  const std::size_t m_totalFiles;
  const std::chrono::steady_clock::time_point m_started;
  const std::chrono::milliseconds m_delay;
  std::atomic<std::uint64_t> m_bytesDone{0};
  std::atomic<std::size_t> m_filesDone{0};
  std::mutex m_lock;  // guards standard error and the fields below
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::size_t m_shownLength = 0;  // 0: nothing shown
  std::string m_shownLine;
  std::thread m_thread;
};

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_PROGRESS_LINE_H
