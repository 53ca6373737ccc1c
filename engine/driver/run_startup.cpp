#include "driver/run_startup.h"

#include <string>

#include "base/errormod.h"
#include "driver/engine_driver.h"
#include "base/frontend_bridge.h"
#include "driver/support_files.h"

namespace zarn {

void engine_startup_texts() {
    auto& d = driver_module();
    std::string name, version;
    application_name_version(name, version);
    d.program_name = name;
    d.program_version = version;
    auto dot = version.rfind('.');
    d.program_title = (dot == std::string::npos || dot == 0) ? name : name + version.substr(0, dot);
}

bool load_run_support_files() {
    ERROR_TYPE status;
    load_support_files(driver_module().support_folder, status);
    if (status.error) print_error(status);
    return !status.error;
}

}  // namespace zarn
