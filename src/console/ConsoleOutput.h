// Text on a console window as it is. The program's text is UTF-8; a Windows console shows
// bytes written to it in its own code page (an OEM one such as 437 or 850, whatever
// "chcp" says), so "Prüfstand" would show as "PrÃ¼fstand". Written with the console's wide
// calls it shows as it is. A file or a pipe gets the UTF-8 bytes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace qv::console {

// UTF-8 given in pieces of any size, as UTF-16. Each call gives the units of every
// sequence it completes and keeps an incomplete one at the end for the next call, so that a
// letter split between two writes is still one letter. What is not UTF-8 (a stray byte, an
// overlong form, a surrogate, a sequence cut short by the next one) becomes U+FFFD, one
// for each maximal part of a sequence that could have been valid.
class Utf8Decoder {
 public:
  std::u16string Decode(std::string_view bytes);
  // The bytes of an incomplete sequence held back, for the next call.
  const std::string& Held() const { return held_; }

 private:
  std::string held_;
};

// At start, before anything is written, once. On Windows: std::cout, std::cerr and
// std::clog, each where its handle is a console (GetConsoleMode succeeds), write through
// WriteConsoleW; to a file or a pipe they write their bytes unchanged, as on POSIX (no
// "\r" added before "\n"). Elsewhere nothing changes: a terminal takes UTF-8 as it is.
void InstallConsoleOutput();

}  // namespace qv::console
