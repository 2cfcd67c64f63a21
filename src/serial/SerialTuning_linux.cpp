#include <linux/serial.h>
#include <sys/ioctl.h>

#include "serial/SerialPlatform.h"

namespace qv::serial {

// USB serial adapters (ftdi_sio above all) hold received bytes back for up to 16 ms to fill
// a packet; the instrument's acknowledgements pace the whole transfer, so that delay would
// add up over thousands of records. Pseudo-terminals refuse the request; that is fine.
void RequestLowLatency(SerialHandle fd) {
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
  serial.flags |= ASYNC_LOW_LATENCY;
  (void)::ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace qv::serial
