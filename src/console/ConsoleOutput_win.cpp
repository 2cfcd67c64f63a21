#include "console/ConsoleOutput.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <streambuf>

namespace qv::console {

namespace {

// A stream buffer that writes to a console with WriteConsoleW. It holds no text of its own
// (but an incomplete UTF-8 sequence): every write reaches the console at once, in the
// order it was made, from whichever thread.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return Write(&byte, 1) ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    return Write(bytes, count) ? count : 0;
  }

 private:
  bool Write(const char* bytes, std::streamsize count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::u16string text = decoder_.Decode(std::string_view(bytes, static_cast<std::size_t>(count)));
    const std::wstring wide(text.begin(), text.end());
    // Consoles of older Windows refuse long writes: a few kilobytes at a time.
    constexpr std::size_t kChunk = 8192;
    for (std::size_t start = 0; start < wide.size();) {
      DWORD chunk = static_cast<DWORD>(std::min(kChunk, wide.size() - start));
      // A surrogate pair stays in one write.
      if (chunk > 1 && start + chunk < wide.size() && wide[start + chunk - 1] >= 0xD800 &&
          wide[start + chunk - 1] <= 0xDBFF) {
        --chunk;
      }
      DWORD written = 0;
      if (!WriteConsoleW(console_, wide.data() + start, chunk, &written, nullptr) || written == 0) {
        return false;
      }
      start += written;
    }
    return true;
  }

  HANDLE console_;
  std::mutex mutex_;
  Utf8Decoder decoder_;
};

// The console behind a standard handle; nothing when the handle is a file, a pipe or none.
HANDLE ConsoleOf(DWORD standardHandle) {
  const HANDLE handle = GetStdHandle(standardHandle);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

void InstallConsoleOutput() {
  // Buffers never destroyed: the streams are flushed at exit after every other object has
  // gone. A file or a pipe is put in binary mode: the C library's text mode would make
  // every "\n" "\r\n", and the CSV's "\r\n" "\r\r\n".
  if (const HANDLE console = ConsoleOf(STD_OUTPUT_HANDLE)) {
    std::cout.flush();
    std::cout.rdbuf(new ConsoleBuffer(console));
  } else {
    _setmode(_fileno(stdout), _O_BINARY);
  }
  if (const HANDLE console = ConsoleOf(STD_ERROR_HANDLE)) {
    auto* buffer = new ConsoleBuffer(console);
    std::cerr.rdbuf(buffer);
    std::clog.rdbuf(buffer);
  } else {
    _setmode(_fileno(stderr), _O_BINARY);
  }
}

}  // namespace qv::console
