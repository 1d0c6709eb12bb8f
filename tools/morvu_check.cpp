// morvu-check: tells whether XML documents are well-formed, and optionally
// prints their canonical form or an event trace.
//
// Exit status: 0 when every document is well-formed, 1 when one is not, 2 on
// a usage or input/output error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "check_options.h"
#include "document_check.h"
#include "file_walk.h"
#include "platform_files.h"
#include "progress_line.h"
#include "terminal.h"

namespace morvu::tools {
namespace {

// Files above this size show a progress line when standard error is a terminal.
constexpr std::uint64_t kProgressThreshold = 4u << 20;
constexpr auto kProgressDelay = std::chrono::milliseconds(500);
constexpr int kDefaultWidth = 100;
#if defined(_WIN32)
constexpr const char* kEndOfInputKeys = "Ctrl-Z and Enter";
#else
constexpr const char* kEndOfInputKeys = "Ctrl-D";
#endif

// Trouble wins outright. Otherwise the larger status does, so one document that is not well-formed
// (1) outweighs any number that are (0).
int worse(int a, int b) {
  if (a == kExitTrouble || b == kExitTrouble) return kExitTrouble;
  return std::max(a, b);
}

DiagnosticStyle styleFor(const CheckOptions& options) {
  DiagnosticStyle style;
  style.showSource = options.showSource;
  const char* noColor = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset. The variable matters only for Auto: Always turns color on
  // even when it is set.
  const bool colorWanted = noColor == nullptr || *noColor == '\0';
  style.color =
      options.color == ColorChoice::Always || (options.color == ColorChoice::Auto && colorWanted && isTerminal(stderr));
  const int columns = terminalColumns(stderr);
  style.width = columns > 0 ? columns : kDefaultWidth;
  return style;
}

// The size of all the documents, or 0 when one of them has no size known in advance.
std::uint64_t totalSize(const std::vector<std::string>& files) {
  std::uint64_t total = 0;
  for (const std::string& file : files) {
    std::error_code error;
    if (file == "-" || !std::filesystem::is_regular_file(file, error)) return 0;
    total += std::filesystem::file_size(file, error);
    // On failure file_size returns a huge value, which is already in the sum here, so the whole
    // sum is dropped.
    if (error) return 0;
  }
  return total;
}

std::string megabytesPerSecond(std::uint64_t bytes, double seconds) {
  char text[32];
  // A time of zero would divide by zero, so it shows 0.0; 5,000,000 bytes in 2 s give 2.5 MB/s.
  std::snprintf(text, sizeof text, "%.1f MB/s", seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
  return text;
}

// "1 element", "2 elements".
std::string counted(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string statsLine(const std::string& name, const DocumentFigures& figures) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f s, ", figures.seconds);
  return name + ": " + counted(figures.counts.elements, "element") + ", " +
         counted(figures.counts.attributes, "attribute") + ", " + counted(figures.counts.characters, "character") +
         ", depth " + std::to_string(figures.maximumDepth) + ", " + counted(figures.bytes, "byte") + ", " + seconds +
         megabytesPerSecond(figures.bytes, figures.seconds) + "\n";
}

// Checks a list of files once and gathers the combined outcome. execute goes through checkInOrder
// or checkInParallel depending on the number of jobs; both hand each result to finish on the
// calling thread, so the totals, the failure count and the worst status need no lock. The options
// are held by reference and must outlive the object.
class Run {
 public:
  Run(const CheckOptions& options, std::vector<std::string> files)
      : m_options(options), m_files(std::move(files)), m_style(styleFor(options)) {}

  int execute() {
    const bool mayShowProgress =
        !m_options.quiet && (m_options.progress == ProgressChoice::Always ||
                             (m_options.progress == ProgressChoice::Auto && isTerminal(stderr)));
    // Sizes are looked up only when a line may be drawn, since that costs file-system calls. An
    // unknown size gives 0, which under Auto cannot exceed the threshold, so no line appears;
    // Always still shows one, without a total.
    const std::uint64_t total = mayShowProgress ? totalSize(m_files) : 0;
    const bool showProgress =
        mayShowProgress && (m_options.progress == ProgressChoice::Always || total > kProgressThreshold);
    if (showProgress)
      m_progress = std::make_unique<ProgressLine>(
          total, m_files.size(),
          m_options.progress == ProgressChoice::Always ? std::chrono::milliseconds(0) : kProgressDelay);

    const auto started = std::chrono::steady_clock::now();
    int jobs = m_options.jobs;
    // 0 asks for an automatic choice: one job per hardware thread for several files, otherwise a
    // single job. hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
    if (jobs == 0) jobs = m_files.size() > 1 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : 1;
    // More workers than files would find nothing to do: 8 jobs for 3 files become 3. The floor of
    // 1 keeps an empty list on the sequential path.
    jobs = std::min<int>(jobs, static_cast<int>(std::max<std::size_t>(1, m_files.size())));
    // Standard input named twice is read twice in turn, never by two threads at once.
    if (std::count(m_files.begin(), m_files.end(), "-") > 1) jobs = 1;
    if (jobs == 1)
      checkInOrder();
    else
      checkInParallel(jobs);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Destroying the line stops its thread and erases it, so the totals below go straight to
    // standard error.
    m_progress.reset();
    if (m_options.stats && !m_options.quiet && m_files.size() > 1) printTotals(wall);
    return m_worst;
  }

 private:
  CheckContext contextFor(bool streamed) {
    CheckContext context{m_options, m_style, {}, {}};
    if (streamed)
      context.streamOutput = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    // Several workers may call this at once. That works because addBytes is a single atomic
    // addition and m_progress is not replaced while they run.
    if (m_progress) context.bytesRead = [this](std::uint64_t bytes) { m_progress->addBytes(bytes); };
    return context;
  }

  void checkInOrder() {
    const CheckContext context = contextFor(true);
    for (const std::string& file : m_files) finish(file, checkDocument(context, file));
  }

  // Each worker takes the next file; the main thread prints the results in
  // the order of the files as soon as each is ready.
  void checkInParallel(int jobs) {
    std::vector<std::optional<DocumentResult>> results(m_files.size());
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable ready;
    const CheckContext context = contextFor(false);
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs; ++i) {
      workers.emplace_back([&] {
        // fetch_add hands each index to one worker only. The counter runs past the end as workers
        // finish, and an index at or beyond the file count ends the loop.
        for (std::size_t index; (index = next.fetch_add(1)) < m_files.size();) {
          DocumentResult result = checkDocument(context, m_files[index]);
          std::lock_guard<std::mutex> guard(lock);
          results[index] = std::move(result);
          ready.notify_all();
        }
      });
    }
    for (std::size_t index = 0; index < m_files.size(); ++index) {
      std::unique_lock<std::mutex> guard(lock);
      // Results may arrive out of order: if the second file is done before the first, it waits in
      // its slot until the first has been printed.
      ready.wait(guard, [&] { return results[index].has_value(); });
      DocumentResult result = std::move(*results[index]);
      results[index].reset();
      // Output is written without the lock, so a slow reader of it does not keep workers from
      // storing results.
      guard.unlock();
      if (!result.output.empty()) std::fwrite(result.output.data(), 1, result.output.size(), stdout);
      finish(m_files[index], std::move(result));
    }
    // The workers use this function's locals by reference, so they must all have ended before it
    // returns.
    for (std::thread& worker : workers) worker.join();
  }

  void finish(const std::string& file, DocumentResult result) {
    // Flushed first so that a document's output comes before its diagnostics when both streams go
    // to the same place.
    std::fflush(stdout);
    m_worst = worse(m_worst, result.status);
    if (result.status != kExitWellFormed) ++m_failed;
    if (m_progress) m_progress->fileDone();
    // Status and failure count are already recorded, as the exit status matters even when quiet.
    // The sums below can be skipped because execute prints no totals then.
    if (m_options.quiet) return;
    std::string text = std::move(result.diagnostics);
    if (m_options.stats) text += statsLine(file == "-" ? "<stdin>" : displayPath(file), result.figures);
    writeDiagnostics(text);
    m_totals.counts.elements += result.figures.counts.elements;
    m_totals.counts.attributes += result.figures.counts.attributes;
    m_totals.counts.characters += result.figures.counts.characters;
    m_totals.maximumDepth = std::max(m_totals.maximumDepth, result.figures.maximumDepth);
    m_totals.bytes += result.figures.bytes;
  }

  void writeDiagnostics(const std::string& text) {
    if (text.empty()) return;
    if (m_progress)
      m_progress->writeAbove(text);
    else
      std::fwrite(text.data(), 1, text.size(), stderr);
  }

  void printTotals(double wallSeconds) {
    DocumentFigures totals = m_totals;
    // Elapsed time, not the sum over documents: two 10 MB files checked side by side in 1 s give
    // 20.0 MB/s.
    totals.seconds = wallSeconds;
    const std::string files = counted(m_files.size(), "file") + ", " + std::to_string(m_failed) + " failed";
    writeDiagnostics(statsLine("total (" + files + ")", totals));
  }

  const CheckOptions& m_options;
  const std::vector<std::string> m_files;
  const DiagnosticStyle m_style;
  std::unique_ptr<ProgressLine> m_progress;
  DocumentFigures m_totals;
  std::size_t m_failed = 0;  // not well-formed or not readable
  int m_worst = kExitWellFormed;
};

int run(int argc, char** argv) {
  useBinaryStandardStreams();
  const CommandLine commandLine = parseCommandLine(argc, argv);
  if (!commandLine.runCheck) return commandLine.exitStatus;
  const CheckOptions& options = commandLine.options;
  // Someone who typed just "morvu-check" would otherwise face a silent wait.
  if (options.noFileNamed && !options.quiet && isTerminal(stdin))
    std::fprintf(stderr, "morvu-check: note: reading standard input (no file named; end it with %s)\n",
                 kEndOfInputKeys);
  WalkResult walk =
      collectDocuments(options.files, {options.recursive, options.followLinks, options.hiddenFiles, options.globs});
  int status = kExitWellFormed;
  // A problem met during the walk does not stop the run: the documents that were found are still
  // checked, and the final status is trouble whatever they give.
  for (const std::string& problem : walk.problems) {
    if (!options.quiet) std::fprintf(stderr, "morvu-check: error: %s\n", problem.c_str());
    status = kExitTrouble;
  }
  // A directory without documents is not an error: scripts run the checker
  // over trees that may hold none, and 2 is kept for usage and I/O errors.
  for (const std::string& warning : walk.warnings)
    if (!options.quiet) std::fprintf(stderr, "morvu-check: warning: %s\n", warning.c_str());
  return worse(status, Run(options, std::move(walk.files)).execute());
}

}  // namespace
}  // namespace morvu::tools

int main(int argc, char** argv) { return morvu::tools::run(argc, argv); }
