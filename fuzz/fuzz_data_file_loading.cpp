// Fuzz target for the loading of a powder-data file into a data set: the
// first byte chooses the file's extension (and so its reader) and whether the
// data set already has a wavelength, the rest is the file's content. A data
// set that loads is then combined with a copy of itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "fuzz_support.h"
#include "pattern/datasetmod.h"
#include "pattern/pattern_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    static const char* const extensions[] = {"xy",  "xye", "gda", "cif", "rtv", "uxd", "cpi", "xdd",
                                             "dbw", "xda", "udf", "xrdml", "pow", "dat", "txt", "XY"};
    const std::uint8_t mode = data[0];
    const std::string path =
        zarn::fuzz::write_work_file(std::string("data.") + extensions[mode % 16], data + 1, size - 1);
    if (path.empty()) return 0;
    zarn::DATASET_TYPE ds;
    if (mode & 16) {
        const std::vector<float> wl{0.7093f}, ratios{1.0f};
        zarn::set_dataset_wavelengths(ds, 1, wl, ratios);
    }
    const int status = zarn::load_data_file(ds, path, false, std::nullopt, (mode & 32) != 0);
    zarn::fuzz::remove_work_file(path);
    if (status == 0 && (mode & 64)) {
        std::vector<zarn::DATASET_TYPE> sets{ds, ds};
        zarn::DATASET_TYPE sum;
        zarn::ERROR_TYPE error;
        zarn::combine_datasets(sets, sum, error);
    }
    return 0;
}
