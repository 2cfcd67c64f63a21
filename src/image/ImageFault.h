// Why an image was refused, for a technician who has to mend the file: the reason and the
// line where it was found. The upgrade itself shows only its fixed message; the check
// (--check) adds this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::image {

enum class ImageFault {
  None,
  CannotOpen,        // missing, no access, not a regular file, or held by a writer
  ReadFailed,        // the system failed a read
  FirstLineNotS0,    // the first line is a good record but not an S0
  NotARecord,        // the line does not begin with "S"
  NonHexDigit,       // a character other than 0-9 and A-F among the hex pairs
  Checksum,          // the checksum pair does not match the line
  CountMismatch,     // an S3 record whose count byte disagrees with its length
  LineEnd,           // the line does not end in CR LF
  LineTooLong,       // longer than any record can be
  NotText,           // NUL bytes where a record belongs: not a text file
  NoS7,              // the file ends before its S7 record
  UnexpectedRecord,  // a good record that has no place there (S1, S5, S9, a blank line ...)
  AfterEnd,          // a line that is no padding after the S7 record that ends the application
  ContentChanged,    // the file changed after it was checked
};

// "the checksum does not match", ... ; empty for None.
const char* ImageFaultText(ImageFault fault);

// The first thing wrong with line (its line end included, as the reader kept it; tooLong
// when the reader cut it; nuls: how many NUL bytes the reader dropped from it): None when
// the line is a well-formed record.
ImageFault DiagnoseLine(std::string_view line, bool tooLong, std::size_t nuls = 0);

}  // namespace qv::image
