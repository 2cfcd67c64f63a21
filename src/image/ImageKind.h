// The two areas of the instrument's memory and their images: the application software
// ("Application.hex") and the data area with the chemistry programs ("Programs.hex").
// The one name of that choice in the core; the engine calls it Area.
#pragma once

namespace qv::image {

enum class ImageKind { Application, Data };

}  // namespace qv::image
