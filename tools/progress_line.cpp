/*
 * Draws and erases the progress line from a thread that the constructor starts and the destructor
 * joins. The thread holds the lock except while it waits, so writeAbove gets its turn between two
 * drawings. Callers report progress through atomic counters, which draw reads without needing them
 * to agree exactly.
 */
#include "progress_line.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace morvu::tools {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string humanBytes(double bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
  int unit = 0;
  // 1,500 bytes become "1.5 kB". The limit on unit keeps the index inside kUnits, so larger counts
  // stay in TB.
  while (bytes >= 1000 && unit < 4) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

}  // namespace

// The thread is the last member, so everything run uses is initialized before it starts.
ProgressLine::ProgressLine(std::uint64_t totalBytes, std::size_t totalFiles, std::chrono::milliseconds delay)
    : m_totalBytes(totalBytes),
      m_totalFiles(totalFiles),
      m_started(std::chrono::steady_clock::now()),
      m_delay(delay),
      m_thread([this] { run(); }) {}

ProgressLine::~ProgressLine() {
  {
    // Setting the flag under the lock keeps the thread from missing the wake-up between testing it
    // and going to sleep.
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
  std::lock_guard<std::mutex> guard(m_lock);
  erase();
}

void ProgressLine::writeAbove(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  erase();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ProgressLine::run() {
  std::unique_lock<std::mutex> guard(m_lock);
  // True means the object is being destroyed before the delay ran out, so nothing was ever drawn.
  if (m_delay.count() > 0 && m_wake.wait_for(guard, m_delay, [this] { return m_stopping; })) return;
  // Without a delay the line is drawn at least once, however short the run.
  do {
    draw();
  } while (!m_wake.wait_for(guard, kRedrawInterval, [this] { return m_stopping; }));
}

void ProgressLine::draw() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
  const double done = static_cast<double>(m_bytesDone.load(std::memory_order_relaxed));
  const double rate = seconds > 0 ? done / seconds : 0;
  std::string line = "morvu-check: " + humanBytes(done);
  if (m_totalBytes) line += " of " + humanBytes(static_cast<double>(m_totalBytes));
  char figures[64];
  std::snprintf(figures, sizeof figures, ", %.1f MB/s", rate / 1e6);
  line += figures;
  if (m_totalBytes && rate > 0 && done <= static_cast<double>(m_totalBytes)) {
    std::snprintf(figures, sizeof figures, ", %.0f s left", (static_cast<double>(m_totalBytes) - done) / rate);
    line += figures;
  }
  if (m_totalFiles > 1) {
    // The counter holds finished files, so the current one is the next; the cap avoids "file 4 of
    // 3" at the end.
    const std::size_t current = std::min(m_filesDone.load(std::memory_order_relaxed) + 1, m_totalFiles);
    line += ", file " + std::to_string(current) + " of " + std::to_string(m_totalFiles);
  }
  // After an erase m_shownLength is 0, so an unchanged line is still drawn again.
  if (m_shownLength && line == m_shownLine) return;  // nothing new since the last drawing
  m_shownLine = line;
  // Padding covers what a longer earlier line left.
  const std::size_t length = line.size();
  if (length < m_shownLength) line.append(m_shownLength - length, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  m_shownLength = length;
}

void ProgressLine::erase() {
  if (!m_shownLength) return;
  std::fprintf(stderr, "\r%s\r", std::string(m_shownLength, ' ').c_str());
  std::fflush(stderr);
  m_shownLength = 0;
}

}  // namespace morvu::tools
