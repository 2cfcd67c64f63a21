// An output stream that hands each complete line to a function, without its line end: how
// the output of one of several runs reaches the shared console, line by line, so that lines
// of different runs never interleave. What follows the last line end is handed over when
// the stream goes.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace qv::console {

class LineStream final : public std::ostream {
 public:
  using LineHandler = std::function<void(const std::string& line)>;

  explicit LineStream(LineHandler handler);
  ~LineStream() override;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(LineHandler handler) : handler_(std::move(handler)) {}
    // Hands over what is left without a line end.
    void Close();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

   private:
    void Put(char c);

    LineHandler handler_;
    std::string line_;
  };

  Buffer buffer_;
};

}  // namespace qv::console
