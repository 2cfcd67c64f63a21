/*
 * Keeps at most one problem per image kind in a two-slot array and turns them into sentences for
 * the window. ProblemOf reduces a look at a file to missing, refused with a fault, or nothing.
 * PageText names missing files first in one sentence, then gives one sentence per refused file;
 * BoxText adds a single remedy.
 */
#include "window/ImageProblems.h"

#include <vector>

#include "image/ImageTransfer.h"

namespace qv::window {

namespace {

using image::ImageFault;
using image::ImageKind;

constexpr ImageKind kKinds[] = {ImageKind::Application, ImageKind::Data};

// Any kind other than Application takes slot 1, matching kKinds' order: Application 0, Data 1.
std::size_t IndexOf(ImageKind kind) { return kind == ImageKind::Application ? 0 : 1; }

std::string Name(ImageKind kind) { return image::ImageFileNameFor(kind); }

// Why a file that is there was refused, after its name and the folder.
std::string Refusal(const ImageProblem& problem) {
  switch (problem.fault) {
    case ImageFault::CannotOpen:
      return " cannot be opened: it may not be read, or another program holds it.";
    case ImageFault::ReadFailed: return " cannot be read: the system failed to read it.";
    case ImageFault::ContentChanged: return " changed while it was being sent.";
    case ImageFault::NoS7:
      return " is damaged: it ends after line " + std::to_string(problem.line) +
             " without its S7 record.";
    default: break;
  }
  const std::string where = problem.line == 0 ? "" : " at line " + std::to_string(problem.line);
  return " is damaged" + where + ": " + image::ImageFaultText(problem.fault) + ".";
}

// What to do about a refused file once it is mended.
const char* Remedy(ImageFault fault) {
  switch (fault) {
    case ImageFault::CannotOpen:
    case ImageFault::ReadFailed: return "Make it readable to this user, then press Start.";
    case ImageFault::ContentChanged: return "Press Start to check it again and send it.";
    default: return "Put a good copy there, then press Start.";
  }
}

}  // namespace

std::optional<ImageProblem> ProblemOf(bool exists, ImageFault fault, std::uint64_t line) {
  // A missing file outranks any fault: the fault and line passed with it are dropped.
  if (!exists) return ImageProblem{true, ImageFault::None, 0};
  if (fault == ImageFault::None) return std::nullopt;
  return ImageProblem{false, fault, line};
}

void ImageProblems::Set(ImageKind kind, std::optional<ImageProblem> problem) {
  problems_[IndexOf(kind)] = problem;
}

const std::optional<ImageProblem>& ImageProblems::Of(ImageKind kind) const {
  return problems_[IndexOf(kind)];
}

std::string ImageProblems::PageText(const std::string& folder) const {
  std::vector<std::string> missing;
  for (const ImageKind kind : kKinds) {
    if (Of(kind) && Of(kind)->missing) missing.push_back(Name(kind));
  }
  std::string text;
  // Two missing files give "A and B are missing from F."; with none, text stays empty and the
  // first refusal below gets no leading space.
  if (missing.size() == 2) {
    text = missing[0] + " and " + missing[1] + " are missing from " + folder + ".";
  } else if (missing.size() == 1) {
    text = missing[0] + " is missing from " + folder + ".";
  }
  for (const ImageKind kind : kKinds) {
    // Missing files were already told above; only refused ones are described here.
    if (!Of(kind) || Of(kind)->missing) continue;
    if (!text.empty()) text += ' ';
    text += Name(kind) + " in " + folder + Refusal(*Of(kind));
  }
  return text;
}

std::string ImageProblems::BoxText(const std::string& folder) const {
  std::string text = PageText(folder);
  if (text.empty()) return text;
  const bool anyMissing = (Of(ImageKind::Application) && Of(ImageKind::Application)->missing) ||
                          (Of(ImageKind::Data) && Of(ImageKind::Data)->missing);
  // With any file missing, only the missing-file remedy is given, even when the other file was
  // refused.
  if (anyMissing) return text + " Put the missing files there, then press Start.";
  for (const ImageKind kind : kKinds) {
    // Otherwise the first refused kind in Application, Data order picks the remedy; a second
    // refused file adds none of its own.
    if (Of(kind)) return text + " " + Remedy(Of(kind)->fault);
  }
  return text;
}

}  // namespace qv::window
