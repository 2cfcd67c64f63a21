// The console shared by several runs at once: each run's lines reach stdout and stderr
// whole and tagged with its port ("[port 3] Checking for instrument..."; on stderr after the
// level, "warning: [port 3] ..."), and on a terminal one live row per run (port, device,
// step, percent, time left) stays below them on stderr, redrawn as the runs move. Each line,
// prefix and row is shown as console/ShownText.h has it: a device named outright or a
// path in a message never drives the terminal.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/ConsoleView.h"

namespace qv::console {

class SharedConsole {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  // rows: draw the live rows on err (a terminal).
  SharedConsole(std::ostream& out, std::ostream& err, bool rows, NowFunction now = Clock::now);

  // A line of one run for stdout, prefix first ("[port 3] "; empty for JSON Lines).
  void Out(const std::string& prefix, const std::string& line);
  // A line of one run for stderr: its level ("warning: ") stays first, prefix follows.
  void Err(const std::string& prefix, const std::string& line);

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
  Clock::time_point lastDraw_{};
};

}  // namespace qv::console
