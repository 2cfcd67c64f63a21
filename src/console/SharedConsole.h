// The console of a run, or of several runs at once: each run's lines reach stdout and stderr
// whole and, for one of several, tagged with its port ("[port 3] Checking for
// instrument..."; on stderr after the level, "warning: [port 3] ..."). On a terminal one run's
// bar, or one live row per run (port, device, step, percent, time left), stays below the
// lines on stderr, redrawn as the runs move. Each line, prefix and row is shown as
// console/ShownText.h has it: a device named outright or a path in a message never drives
// the terminal.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>


namespace qv::console {

// Where a run on one of several ports stands, for its live row on a terminal.
struct ProgressRow {
  std::string step;  // the status text of the step
  int percent = -1;  // -1: the step has shown no progress
  double elapsedSeconds = 0;  // in the step
  std::optional<double> leftSeconds;  // an estimate, once the step has moved
};

class SharedConsole {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  // rows: draw the live rows on err (a terminal).
  SharedConsole(std::ostream& out, std::ostream& err, bool rows, NowFunction now = Clock::now);

  // A line of one run for stdout, prefix first ("[port 3] "; empty for JSON Lines).
  void Out(const std::string& prefix, const std::string& line);
  // A line of one run for stderr: its level ("warning") first, then prefix and line.
  void Err(const char* level, const std::string& prefix, const std::string& line);

  // A message's lines for stderr: the first tagged with level, the ones after it with
  // followLevel; its blank lines are left out.
  void ErrLines(const char* level, const char* followLevel, const std::string& prefix, const std::string& text);

  // One run's bar on the terminal, drawn over the last one. A line for stdout clears it
  // first; a message leaves it on screen, as the state the message is about.
  void Bar(const std::string& bar);
  // Clears a drawn bar so the next line starts clean.
  void EndBar();

  // Whether the live rows are drawn.
  bool Rows() const { return rows_; }
  // A run's row: its port and device, until it moves. Returns the row's index.
  std::size_t AddRow(const std::string& port, const std::string& device);
  void SetRow(std::size_t index, const ProgressRow& row);
  // The run of row index is over: its row says how it ended.
  void EndRow(std::size_t index, const std::string& outcome);
  // Takes the rows off the terminal for good; the lines after them are plain.
  void EndRows();

 private:
  struct Row {
    std::string port;
    std::string device;
    std::string step;
    int percent = -1;
    std::string time;  // elapsed, and the time left once known
  };
  void Erase();
  void Draw();
  // Redraws unless the rows were drawn a moment ago; a new step is drawn at once.
  void Redraw(bool now);

  std::ostream& out_;
  std::ostream& err_;
  bool rows_;
  NowFunction now_;
  std::vector<Row> table_;
  std::size_t drawn_ = 0;
  // The width of the bar drawn last; 0: none is drawn.
  std::size_t barWidth_ = 0;
  Clock::time_point lastDraw_{};
};

}  // namespace qv::console
