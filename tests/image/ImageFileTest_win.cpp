// What the image file does on Windows: the sharing table other programs meet, names that
// are devices or pipes, wide (non-ASCII) folder names, and bytes read as they are on disk.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "ImageTestSupport.h"
#include "image/ImageFile.h"
#include "image/ImageTransfer.h"

namespace qv::image {
namespace {

using test::FileCounts;
using test::kS0Line;
using test::kS3Line;
using test::kS7Line;
using test::TempFolder;

// Converts a UTF-8 path to the UTF-16 text the wide Win32 calls take, so non-ASCII folder names
// reach the system intact.
std::wstring Wide(const std::string& path) { return qv::test::Utf8Path(path).wstring(); }

// A handle another program would hold: opened with the given access and share mode.
class OtherHandle {
 public:
  // The error is captured at once because any later Win32 call may overwrite GetLastError.
  OtherHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)),
        error_(handle_ == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS) {}
  ~OtherHandle() {
    if (IsOpen()) ::CloseHandle(handle_);
  }
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD Error() const { return error_; }
  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
  DWORD error_;
};

// This share mode refuses no other opener, so any refusal met with it can only come from the
// ImageFile's own handle.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ---- Sharing ------------------------------------------------------------------------------

TEST(ImageFileWindowsTest, WhileHeldOnlyReadersThatShareReadingGetIn) {
  // Each opener is tried against a held ImageFile. Read access with read sharing fits beside it.
  // Write or delete access, or an opener that will not share reading, meets a sharing violation,
  // which shows the ImageFile reads and shares reading only.
  const struct {
    const char* name;
    DWORD access;
    DWORD share;
    bool letIn;
  } cases[] = {
      {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, true},
      {"reader sharing everything", GENERIC_READ, kShareAll, true},
      {"reader sharing nothing", GENERIC_READ, 0, false},
      {"writer sharing everything", GENERIC_WRITE, kShareAll, false},
      {"reader and writer", GENERIC_READ | GENERIC_WRITE, kShareAll, false},
      {"opener for deleting", DELETE, kShareAll, false},
  };
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0\r\n");
  ImageFile file;
  ASSERT_TRUE(file.Open(path));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle is destroyed at the end of each pass, so no case's handle affects the next one.
    const OtherHandle other(path, c.access, c.share);
    EXPECT_EQ(other.IsOpen(), c.letIn);
    if (!c.letIn) {
      EXPECT_EQ(other.Error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
  }
  // Another reader of ours gets in beside the first.
  ImageFile second;
  // This succeeds because a second ImageFile asks for the same read access and read sharing as the
  // first.
  EXPECT_TRUE(second.Open(path));
  second.Close();

  // Deleting and renaming fail too, since the held handle does not share deletion, and the file
  // stays where it was.
  EXPECT_FALSE(::DeleteFileW(Wide(path).c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(::MoveFileW(Wide(path).c_str(), Wide(folder / "moved.hex").c_str()));
  EXPECT_TRUE(std::filesystem::exists(qv::test::Utf8Path(path)));

  // Released by the close: now everyone gets in, and the file can go.
  file.Close();
  // With the ImageFile's handle closed, every case opens, including those refused above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(OtherHandle(path, c.access, c.share).IsOpen());
  }
  EXPECT_TRUE(::DeleteFileW(Wide(path).c_str()));
}

// Here the other program holds the file first. ImageFile opens only when that holder has no write
// access and shares reading.
TEST(ImageFileWindowsTest, AFileAnotherProgramWritesOrLocksCannotBeOpened) {
  const struct {
    const char* name;
    DWORD access;
    DWORD share;
    bool opens;
  } holders[] = {
      {"a writer sharing everything", GENERIC_WRITE, kShareAll, false},
      {"a reader sharing nothing", GENERIC_READ, 0, false},
      {"a reader sharing writing only", GENERIC_READ, FILE_SHARE_WRITE, false},
      {"a reader sharing reading", GENERIC_READ, FILE_SHARE_READ, true},
  };
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0\r\n");
  const FileCounts counts;
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.name);
    const OtherHandle other(path, holder.access, holder.share);
    ASSERT_TRUE(other.IsOpen()) << other.Error();
    ImageFile file;
    EXPECT_EQ(file.Open(path), holder.opens);
    EXPECT_EQ(file.IsOpen(), holder.opens);
  }
  // Only the one successful open was counted, and it was closed when that iteration's file went
  // out of scope, so refused opens leave no handle.
  EXPECT_EQ(counts.Opened(), counts.Closed());
  EXPECT_EQ(counts.Opened(), 1u);

  // Through the transfer the user gets the message that names the file.
  const std::string image = folder.Write(ImageFileNameFor(ImageKind::Data), std::string(kS0Line) +
                                                                              std::string(kS3Line) +
                                                                              std::string(kS7Line));
  // A writer holding Programs.hex, the Data image, makes the transfer fail with a message that
  // names the file in full.
  const OtherHandle writer(image, GENERIC_WRITE, kShareAll);
  ASSERT_TRUE(writer.IsOpen());
  ImageTransfer transfer(ImageKind::Data);
  EXPECT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::CannotOpen);
  EXPECT_EQ(transfer.Message(), "Cannot open the hex file " + image + ".");
}

// ---- Names that are no files ---------------------------------------------------------------

TEST(ImageFileWindowsTest, DevicesAndPipesAreRefusedWithoutBlocking) {
  // The pipe is named after the process id so that concurrent test runs do not collide over it.
  const std::wstring pipeName = L"\\\\.\\pipe\\qv5713-image-test-" + std::to_wstring(::GetCurrentProcessId());
  // A pipe with a server that never writes: a reader would wait on it for ever.
  const HANDLE server = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
  const std::string pipe = qv::test::PathText(std::filesystem::path(pipeName));

  TempFolder folder;
  const FileCounts counts;
  const auto started = std::chrono::steady_clock::now();
  // Reserved device names in either case, a device name inside a folder, the pipe, a missing file
  // and a folder must all be refused.
  for (const std::string& path : {std::string("NUL"), std::string("CON"), std::string("nul"),
                                  folder / "NUL", pipe, folder / "missing.hex", folder.Path()}) {
    SCOPED_TRACE(path);
    ImageFile file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.NativeHandle(), -1);
  }
  ::CloseHandle(server);
  // No refusal got as far as a counted open.
  EXPECT_EQ(counts.Opened(), 0u);
  // Only a guard against a hang: every refusal is immediate.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// ---- Names ----------------------------------------------------------------------------------

TEST(ImageFileWindowsTest, FoldersWithWideNamesAndSpacesWork) {
  const std::string image = std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line);
  // These are non-ASCII scripts and names with spaces, which a narrow code page would mangle.
  for (const char* name : {"Prüfung", "Проверка", "試験", "QV 5713 images", "Prüfung mit Läufen 試験"}) {
    SCOPED_TRACE(name);
    TempFolder scratch;
    const std::string folder = scratch / name;
    ASSERT_TRUE(std::filesystem::create_directory(qv::test::Utf8Path(folder)));
    const std::string path = ImagePath(folder, ImageKind::Application);
    qv::test::WriteFile(path, image);

    ImageFile file;
    ASSERT_TRUE(file.Open(path));
    // The size matches the bytes written, so the wide path reached the same file.
    EXPECT_EQ(file.Size(), static_cast<std::int64_t>(image.size()));
    file.Close();

    const ImageCheckResult checked = CheckImageFile(folder, ImageKind::Application);
    EXPECT_TRUE(checked.ok) << checked.message;
    ImageTransfer transfer(ImageKind::Data);
    // Only the Application image exists, so the Data transfer fails. Its message keeps the folder
    // name as given and appends a backslash and Programs.hex.
    EXPECT_EQ(transfer.Open(folder), ImageTransfer::OpenResult::CannotOpen);
    EXPECT_EQ(transfer.Message(), "Cannot open the hex file " + folder + "\\Programs.hex.");
  }
}

TEST(ImageFileWindowsTest, PathsAreShownWithBackslashesWhateverTheFolderUsed) {
  // ImagePath turns every slash into a backslash and drops a trailing separator before adding the
  // file name. It keeps a UNC prefix, and for an empty folder it returns the bare file name.
  EXPECT_EQ(ImagePath("C:/QV", ImageKind::Application), "C:\\QV\\Application.hex");
  EXPECT_EQ(ImagePath("C:/QV/", ImageKind::Data), "C:\\QV\\Programs.hex");
  EXPECT_EQ(ImagePath("C:\\QV\\", ImageKind::Data), "C:\\QV\\Programs.hex");
  EXPECT_EQ(ImagePath("C:/Users/Prüfung/QV 5713", ImageKind::Application),
            "C:\\Users\\Prüfung\\QV 5713\\Application.hex");
  EXPECT_EQ(ImagePath("\\\\server/share", ImageKind::Data), "\\\\server\\share\\Programs.hex");
  EXPECT_EQ(ImagePath("", ImageKind::Application), "Application.hex");

  // A folder given the way Qt spells it ('/') is still found, and shown the Windows way.
  TempFolder scratch;
  // This is the temporary folder's path with its backslashes swapped for slashes.
  std::string qtSpelling = scratch.Path();
  for (char& c : qtSpelling) {
    if (c == '\\') c = '/';
  }
  ImageTransfer transfer(ImageKind::Application);
  // Nothing has been written yet. The Application message says "file" where the Data one says "hex
  // file", and it shows the folder with backslashes.
  EXPECT_EQ(transfer.Open(qtSpelling), ImageTransfer::OpenResult::CannotOpen);
  EXPECT_EQ(transfer.Message(), "Cannot open the file " + scratch.Path() + "\\Application.hex.");
  scratch.Write("Application.hex", std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line));
  // The slash-spelt folder finds the file once it exists.
  EXPECT_EQ(transfer.Open(qtSpelling), ImageTransfer::OpenResult::Ok);
}

// ---- Bytes ----------------------------------------------------------------------------------

TEST(ImageFileWindowsTest, ReadsTheBytesOnDiskWithoutTextModeTranslation) {
  // CR LF stays CR LF and Ctrl-Z is a byte like any other, as on Linux.
  const std::string content = std::string(kS0Line) + std::string(kS3Line) + "\x1A" + std::string(kS7Line) + "\x1A";
  TempFolder folder;
  const std::string path = folder.Write("image.hex", content);
  ImageFile file;
  ASSERT_TRUE(file.Open(path));
  ASSERT_EQ(file.Size(), static_cast<std::int64_t>(content.size()));
  // Eight spare bytes show that the read stops at the end of the file and not at a Ctrl-Z.
  std::string read(content.size() + 8, '\0');
  // A text-mode read would return fewer bytes, shrinking each CR LF to LF and stopping at the
  // first Ctrl-Z.
  ASSERT_EQ(file.Read(read.data(), read.size()), static_cast<std::int64_t>(content.size()));
  read.resize(content.size());
  EXPECT_EQ(read, content);
}

}  // namespace
}  // namespace qv::image
