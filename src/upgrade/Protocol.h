// The serial line between the utility (host) and a QV/5713: every byte string the host
// sends, every reply it recognises, and the reply windows. Nothing else may spell these.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::protocol {

using namespace std::chrono_literals;

// ---- Line settings -------------------------------------------------------------------
inline constexpr std::int32_t kBaudRate = 115200;
inline constexpr int kDataBits = 8;
inline constexpr int kStopBits = 1;
// Bytes the serial layer buffers for the engine before flow control holds the instrument off.
inline constexpr std::int64_t kInputBufferSize = 8192;

// ---- Commands (host to instrument) -----------------------------------------------------
// Empty line: the application answers "?\r\n", the loader "Ready\r\n".
inline constexpr std::string_view kEmptyLine = "\r\n";
// Asks for the identification reply: model and application software version.
inline constexpr std::string_view kIdentify = "IID\r\n";
// Asks for the chemistry set number.
inline constexpr std::string_view kChemistrySet = "$PID\r\n";
// Switches to the loader. CR without LF: the application acts on the CR, and a trailing LF
// would reach the loader as the first byte of its next line.
inline constexpr std::string_view kSwitchToLoader = "$LDR\r";
// Erases the application software area.
inline constexpr std::string_view kEraseApplication = "AE\r\n";
// Starts programming the application software area.
inline constexpr std::string_view kProgramApplication = "AP\r\n";
// Erases the data area (the chemistry programs).
inline constexpr std::string_view kEraseData = "DE\r\n";
// Starts programming the data area.
inline constexpr std::string_view kProgramData = "DP\r\n";
// Resets the instrument into its application.
inline constexpr std::string_view kReset = "RS\r\n";
// Sent in place of an S7 record: a frame whose count is zero.
inline constexpr std::uint8_t kEndByte = 0x00;

// ---- Replies (instrument to host), compared whole and byte for byte -----------------------
// The application is running and answers.
inline constexpr std::string_view kApplicationPrompt = "?\r\n";
// The loader (program mode) is running.
inline constexpr std::string_view kLoaderReady = "Ready\r\n";
// Acknowledgement: erase done, command/frame/end byte accepted, reset accepted.
inline constexpr std::string_view kOk = "OK\r\n";
// The erase failed.
inline constexpr std::string_view kFailed = "Failed\r\n";
// One erase step done.
inline constexpr std::string_view kTick = "*\r\n";
// The application image arrived whole and passed the instrument's own check.
inline constexpr std::string_view kChecksumOk = "Checksum OK\r\n";
// The first seven bytes of the identification reply.
inline constexpr std::string_view kModel = "QV/5713";
// No reply of the instrument is longer than a few dozen bytes. Collected bytes past this
// without a completed reply mean the line carries noise, not an instrument.
inline constexpr std::size_t kMaxReplyLength = 4096;

// ---- Eligibility thresholds ------------------------------------------------------------
// Below this application version only a factory upgrade helps.
inline constexpr std::int32_t kFactoryUpgradeBelow = 100;
// From this application version on the application software is current.
inline constexpr std::int32_t kCurrentApplicationVersion = 224;
// From this chemistry set on the chemistries are current.
inline constexpr std::int32_t kCurrentChemistrySet = 37;

// ---- Reply windows: time without any received byte before the host gives up ---------------
inline constexpr std::chrono::milliseconds kReplyWindow = 3000ms;
// After "$LDR\r" the loader is given this long to start; not a time-out.
inline constexpr std::chrono::milliseconds kLoaderStartWait = 3000ms;
inline constexpr std::chrono::milliseconds kRecordWindow = 1000ms;
// The instrument's verification of the application image after the end byte.
inline constexpr std::chrono::milliseconds kVerifyWindow = 15000ms;

}  // namespace qv::protocol
