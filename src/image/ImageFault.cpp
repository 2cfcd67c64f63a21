/*
 * Maps each ImageFault to the words shown for it. DiagnoseLine names a line's first fault, checked
 * in a fixed order: NUL content, length, line end, leading S, hex digits, checksum, then the S3
 * count.
 */
#include "image/ImageFault.h"

#include "image/ImageReader.h"

namespace qv::image {

const char* ImageFaultText(ImageFault fault) {
  switch (fault) {
    case ImageFault::None: return "";
    case ImageFault::CannotOpen: return "the file cannot be opened";
    case ImageFault::ReadFailed: return "the file cannot be read";
    case ImageFault::FirstLineNotS0: return "the first line is not an S0 record";
    case ImageFault::NotARecord: return "the line is not an S-record (it does not begin with S)";
    case ImageFault::NonHexDigit: return "a character that is not a hex digit (0-9, A-F)";
    case ImageFault::Checksum: return "the checksum does not match";
    case ImageFault::CountMismatch: return "the record's count does not match its length";
    case ImageFault::LineEnd: return "the line does not end in CR LF";
    case ImageFault::LineTooLong: return "the line is too long for a record";
    case ImageFault::NotText: return "NUL bytes where a record belongs: the file is not text";
    case ImageFault::NoS7: return "the file ends without its S7 record";
    case ImageFault::UnexpectedRecord: return "a record that does not belong here";
    case ImageFault::AfterEnd: return "a line after the S7 record, which ends the image";
    case ImageFault::ContentChanged: return "the file changed after it was checked";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "";
}

ImageFault DiagnoseLine(std::string_view line, bool tooLong, std::size_t nuls) {
  // A line of NULs alone (a file of zeros, a disk image's unwritten blocks) is no text at
  // all, however long.
  if (nuls > 0 && line.find_first_not_of("\r\n") == std::string_view::npos) return ImageFault::NotText;
  if (tooLong) return ImageFault::LineTooLong;
  // CR CR LF is a line end written twice over (a file passed through a text conversion).
  if (!line.ends_with("\r\n") || line.ends_with("\r\r\n")) return ImageFault::LineEnd;
  // The line-end check guarantees at least two characters here, so front() is defined.
  if (line.front() != 'S') return ImageFault::NotARecord;
  // The body skips the S, the type character and the CR LF: for "S1AB\r\n" it is "AB".
  const std::string_view body = line.substr(2, line.size() - 4);
  for (const char c : body) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return ImageFault::NonHexDigit;
  }
  // An empty RecordType from ParseImageRecord is taken as a checksum failure, since the hex digits
  // and line end have already passed.
  if (ParseImageRecord(line).RecordType.empty()) return ImageFault::Checksum;
  // Only S3 lines get the count check.
  if (line.starts_with("S3") && !S3CountMatchesLength(line)) return ImageFault::CountMismatch;
  return ImageFault::None;
}

}  // namespace qv::image
