// What to tell the technician after a run, or when a port could not be opened: decided once
// here from the run's report and the few facts only the front end knows, and worded by the
// window and the console alike. Most urgent first: an instrument left in its loader
// without complete software comes before everything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/ImageFault.h"
#include "upgrade/RunReport.h"

namespace qv {

enum class AdviceKind {
  // The instrument waits in its loader without complete software; another run finishes it.
  LeftInLoader,
  // The images were looked for in folder, which holds neither: where they belong.
  ImagesBelong,
  // Why the image at path was refused, and where in it.
  ImageRefused,
  // Nothing answered on this port, one of several tried: no instrument is there.
  NoInstrument,
  // Nothing answered on the port the run used: which port and device it was, and that
  // another can be picked.
  OtherPort,
  // This user may not open device: what grants it (DeviceOwner).
  Permission,
};

// Who owns a device and who asks for it, as the system says; empty names when it does not.
struct DeviceOwner {
  std::string group;       // the group that owns the device
  bool groupMayUse = false;  // the group may read and write the device
  bool groupIsAdmin = false; // the system's own group (gid 0): no user should be added to it
  std::uint32_t mode = 0;  // the permission bits (0660 ...); 0 when unknown
  std::string user;        // the user who runs this program

  bool operator==(const DeviceOwner&) const = default;
};

struct Advice {
  AdviceKind kind;
  std::uint16_t port = 0;  // 0 when the device was named by its path
  std::string device;
  std::string path;        // ImagesBelong: the folder; ImageRefused: the image
  image::ImageFault fault = image::ImageFault::None;
  std::uint64_t line = 0;  // ImageRefused: from 1; 0 when no line is concerned
  DeviceOwner owner;       // Permission

  bool operator==(const Advice&) const = default;
};

// What the front end knows of a run that the report does not say.
struct RunFacts {
  std::uint16_t port = 0;
  std::string device;
  std::string imageFolder;
  // The folder was searched for (not named by the user) and holds neither image.
  bool imagesMissingFromSearch = false;
  // The port was one of several tried, and nothing answered its first question.
  bool silentOfSeveral = false;
};

// What to tell after the run of report, most urgent first; empty when nothing.
std::vector<Advice> AdviseAfterRun(const RunReport& report, const RunFacts& facts);

// The line that says where the images belong: "Application.hex and Programs.hex belong in
// folder; --images DIR reads them from another folder".
std::string ImagesBelongLine(const std::string& folder);
// "path, line 12: the checksum does not match": where and why an image was refused.
std::string ImageRefusedLine(const std::string& path, image::ImageFault fault, std::uint64_t line);

// What to tell when device (port n, 0 when named by its path) may not be opened by owner.user.
Advice AdviseOnRefusedDevice(std::uint16_t port, const std::string& device, const DeviceOwner& owner);

}  // namespace qv
