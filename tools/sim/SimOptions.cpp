/*
 * Reads the simulator's arguments into SimSettings and its InstrumentOptions, stopping at the
 * first bad argument with a message in the result. Each argument is first tried as a flag without
 * a value; any other name takes the next argument as its value, checked against a range by
 * tools::ToNumber. The usage text is printed by the caller on --help or after an error, and --fifo
 * is turned into --fifo plus --pace once all arguments are read.
 */
#include "SimOptions.h"

#include <limits>

#include "CheckedNumber.h"

namespace qv::sim {

const char* const kUsage =
    "usage: qv5713-sim [options]\n"
    "Simulates a QV/5713 on a pseudo-terminal; prints \"device <path>\" first.\n"
    "  --link PATH               also make the symbolic link PATH to the device\n"
    "  --id TEXT                 identification line (default \"QV/5713 2.10\")\n"
    "  --chemistry N             chemistry set (default 36)\n"
    "  --new-id TEXT             identification after a new application (\"QV/5713 2.24\")\n"
    "  --new-chemistry N         chemistry set after new data (default 37)\n"
    "  --loader                  start in the loader\n"
    "  --restart-ms N            after the reset, read nothing for N ms (default 0)\n"
    "  --erase-steps N           tick lines per erase, 0..127 (default 10)\n"
    "  --tick-ms N               time per erase step (default 20)\n"
    "  --verify-ms N             check of the application image (default 200)\n"
    "  --pace                    115200-baud line time in both directions, each byte\n"
    "                            reaching the host on its own\n"
    "  --fifo                    as --pace, but each reply reaches the host in one piece\n"
    "                            when its last byte is in (a receive FIFO, a USB adapter)\n"
    "  --abandon-ms N            give up a frame stalled this long (default 2000)\n"
    "  --out DIR                 write the received images to DIR\n"
    "  --stats FILE              record turnaround times (microseconds) to FILE\n"
    "  --once                    exit after the reset has been acknowledged\n"
    "  --log                     trace the exchange on stderr\n"
    "faults:\n"
    "  --refuse CMD              answer \"Failed\" to AE, DE, AP, DP or RS (repeatable)\n"
    "  --silent-after-frames N   stop answering after N frames\n"
    "  --close-after-frames N    pull the line at frame N+1 and exit with code 3\n"
    "  --restart-after-frames N  answer frame N+1 with \"?\" as a restarted instrument\n"
    "  --flood-after-frames N    answer frame N+1 with endless noise without line feeds\n"
    "  --deaf-after-frames N     after N frames stop reading the line and answer \"OK\"\n"
    "                            every --deaf-ack-ms (default 12) all the same\n"
    "  --deaf-ack-ms N           time between those answers\n"
    "  --ack-delay-ms N          send every acknowledgement this late\n"
    "  --split                   send replies one byte at a time, a few ms apart\n"
    "  --echo                    echo each command line before the answer\n"
    "  --double-ok               answer the first frame of an image with OK twice\n"
    "  --no-verify               never answer the application's end byte\n"
    "  --keep-old-version        after the reset report the old version and chemistry set\n";

ParsedArguments ParseArguments(const std::vector<std::string_view>& args) {
  ParsedArguments result;
  SimSettings& s = result.settings;
  InstrumentOptions& o = s.instrument;
  // Upper bound for counts and millisecond values, which all start at 0.
  constexpr int kMax = std::numeric_limits<int>::max();

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    // Returns a copy of result with the error set, so "return fail(...)" ends parsing at once; the
    // caller looks at the error before using any settings.
    auto fail = [&result](std::string text) {
      result.error = std::move(text);
      return result;
    };
    // True only on an exact match, after setting the target; the chain of calls below stops at the
    // first match, and a repeated flag just sets it again.
    auto flag = [&](std::string_view n, bool& target) {
      if (name != n) return false;
      target = true;
      return true;
    };
    if (flag("--loader", o.startInLoader) || flag("--pace", o.pace) || flag("--fifo", o.fifo) ||
        flag("--split", o.split) || flag("--echo", o.echo) ||
        flag("--double-ok", o.doubleOk) || flag("--no-verify", o.noVerify) ||
        flag("--keep-old-version", o.keepOldVersion) ||
        flag("--once", s.once) || flag("--log", s.log) || flag("--help", s.help)) {
      continue;
    }
    // A name that is no flag needs a value; a last argument that is neither gives this one
    // message, as the two cases are not told apart here.
    if (i + 1 >= args.size()) return fail(std::string(name) + ": unknown option or no value");
    // Consumes the value, so the loop's own increment moves past it; an unknown name also takes
    // the next argument before being reported.
    const std::string_view value = args[++i];
    // An empty result marks a value that is not a number or lies outside [low, high].
    auto number = [&](int low, int high) { return tools::ToNumber<int>(value, low, high); };
    // Leaves the target unchanged on a bad value; negative durations are rejected by the lower
    // bound 0.
    auto millis = [&](std::chrono::milliseconds& target) {
      const auto n = number(0, kMax);
      if (n) target = std::chrono::milliseconds(*n);
      return n.has_value();
    };
    // Assigns even on failure, emptying the target, but parsing then ends with an error anyway.
    auto count = [&](std::optional<int>& target) {
      target = number(0, kMax);
      return target.has_value();
    };
    bool good = true;
    if (name == "--link") {
      s.link = std::string(value);
    } else if (name == "--out") {
      s.outDir = std::string(value);
    } else if (name == "--stats") {
      s.statsFile = std::string(value);
    } else if (name == "--id") {
      o.id = std::string(value);
    } else if (name == "--new-id") {
      o.newId = std::string(value);
    } else if (name == "--chemistry" || name == "--new-chemistry") {
      // A chemistry set may be any int, negative ones included.
      const auto n = number(std::numeric_limits<int>::min(), kMax);
      good = n.has_value();
      if (good) (name == "--chemistry" ? o.chemistry : o.newChemistry) = *n;
    } else if (name == "--erase-steps") {
      // The same 0 to 127 range as the tick lines of a full erase.
      const auto n = number(0, 127);
      good = n.has_value();
      if (good) o.eraseSteps = *n;
    } else if (name == "--tick-ms") {
      good = millis(o.tick);
    } else if (name == "--restart-ms") {
      good = millis(o.restart);
    } else if (name == "--verify-ms") {
      good = millis(o.verify);
    } else if (name == "--ack-delay-ms") {
      good = millis(o.ackDelay);
    } else if (name == "--abandon-ms") {
      good = millis(o.frameAbandon);
    } else if (name == "--refuse") {
      // Case-sensitive exact match; repeated --refuse adds commands to the set, and duplicates
      // collapse.
      good = value == "AE" || value == "DE" || value == "AP" || value == "DP" || value == "RS";
      if (good) o.refused.insert(std::string(value));
    } else if (name == "--silent-after-frames") {
      good = count(o.silentAfterFrames);
    } else if (name == "--close-after-frames") {
      good = count(o.closeAfterFrames);
    } else if (name == "--restart-after-frames") {
      good = count(o.restartAfterFrames);
    } else if (name == "--deaf-after-frames") {
      good = count(o.deafAfterFrames);
    } else if (name == "--deaf-ack-ms") {
      // Zero is refused after millis has stored it: "--deaf-ack-ms 0" parses as a number, fails
      // the count check and ends with a bad value error.
      good = millis(o.deafAckEvery) && o.deafAckEvery.count() > 0;
    } else if (name == "--flood-after-frames") {
      good = count(o.floodAfterFrames);
    } else {
      return fail(std::string(name) + ": unknown option");
    }
    // For example "--tick-ms abc" gives "--tick-ms: bad value 'abc'".
    if (!good) return fail(std::string(name) + ": bad value '" + std::string(value) + "'");
  }
  // Done after the loop, so the order of --fifo and --pace on the command line does not matter.
  if (o.fifo) o.pace = true;
  return result;
}

}  // namespace qv::sim
