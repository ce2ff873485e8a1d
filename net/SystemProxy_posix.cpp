#include "norvex/net/SystemProxy.h"

namespace norvex::net {

// Outside Windows the system's proxy is the environment's.
std::optional<InternetSettings> readInternetSettings()
{
    return std::nullopt;
}

} // namespace norvex::net
