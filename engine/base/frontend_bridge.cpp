#include "base/frontend_bridge.h"

#ifndef ZARN_VERSION
#define ZARN_VERSION "0.0.0"
#endif

namespace zarn {

frontend_bridge& frontend() {
    static frontend_bridge bridge;
    return bridge;
}

void install_frontend(const frontend_bridge& bridge) {
    frontend() = bridge;
}

void application_name_version(std::string& name, std::string& version) {
    if (frontend().getApplicationNameVersion) {
        frontend().getApplicationNameVersion(name, version);
        return;
    }
    name = "zarn";
    version = ZARN_VERSION;
}

}  // namespace zarn
