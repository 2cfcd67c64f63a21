// Bookkeeping shared by the platform files behind ImageFile::OpenedCount/ClosedCount.
#pragma once

namespace qv::image::detail {

void CountOpened();
void CountClosed();

}  // namespace qv::image::detail
