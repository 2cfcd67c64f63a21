// Who runs the utility, for the service record: the account's login name.
#pragma once

#include <string>

namespace qv::record {

// UTF-8; empty when the system cannot say.
std::string UserName();

}  // namespace qv::record
