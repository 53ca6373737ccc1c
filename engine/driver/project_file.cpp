#include "driver/project_file.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "base/user_request.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "base/errormod.h"
#include "base/fortran_io.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/model_util_extra.h"
#include "directspace/sa_conditions.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/listing.h"
#include "driver/run_info.h"
#include "pattern/datasetmod.h"
#include "pattern/peak_util.h"
#include "pattern/plausible_cells.h"
#include "pattern/sg_candidates.h"
#include "store/list_store.h"

namespace zarn {
namespace {

// Everything a project file holds, read before any of it replaces the job.
struct project_image {
    std::array<std::string, RUN_FILE_SLOTS> run_files;
    std::string structure_name;
    std::string job_title;
    std::int32_t known_structure_flag = 0;
    phase_list phases;
    dataset_list datasets;
    SA_CONDITIONS_TYPE sa_conditions;
    model_list models;
    peak_array peaks;
    plausible_cell_list cells;
    sg_candidates_state candidates;
};

// The last path component of a stored name (either separator), so that a
// name taken from a file can never point outside the project's folder.
std::string leaf_name(std::string_view stored) {
    std::string t = trimmed_both(stored);
    const auto cut = t.find_last_of("/\\");
    if (cut != std::string::npos) t = t.substr(cut + 1);
    if (t == "." || t == "..") t.clear();
    return t;
}

bool read_header(fio::record_reader& in, project_image& img) {
    // A foreign file shows here: the first record must have exactly the
    // header's length.
    if (!in.next_record() || in.record_length() != PROJECT_HEADER_BYTES) return false;
    for (auto& name : img.run_files)
        if (!in.get_text(name, RUN_NAME_LENGTH)) return false;
    if (!in.get_text(img.structure_name, RUN_NAME_LENGTH) || !in.get_text(img.job_title, JOB_TITLE_LENGTH))
        return false;
    return in.next_record() && in.record_length() == 4 && in.get(img.known_structure_flag);
}

// The run-file names of a loaded project: each stored name reduced to its
// file name and placed in the project's folder.
void confine_header_names(project_image& img, const std::filesystem::path& project) {
    const std::filesystem::path folder = project.parent_path();
    std::string stem = leaf_name(img.structure_name);
    if (stem.empty()) stem = "struct";
    img.structure_name = stem.substr(0, RUN_NAME_LENGTH);
    for (int i = 0; i < RUN_FILE_SLOTS; ++i) {
        std::string leaf = leaf_name(img.run_files[static_cast<std::size_t>(i)]);
        if (leaf.empty()) leaf = stem + RUN_FILE_EXTENSIONS[i];
        img.run_files[static_cast<std::size_t>(i)] = (folder / leaf).string();
    }
    img.job_title = trimmed_text(img.job_title);
}

void report_load_failure(ERROR_TYPE& status, const std::string& name, bool warning) {
    if (warning) error_to_warning(status);
    append_error_text(status, " from project file " + name);
    print_error(status);
}

// Rebuilds the working state from phase 1 and data set 1 after a load;
// false when the structure file was refused.
bool rebuild_working_state(const std::string& name) {
    phase_list& phases = crystal_phase_module().phases;
    dataset_list& datasets = engine_datasets();
    CRYSTAL_PHASE_T* phase1 = phases.size() > 0 ? &phases(1) : nullptr;
    DATASET_TYPE* ds1 = datasets.empty() ? nullptr : &datasets.front();

    // The list store's file named by the first run-file name: a sound store
    // keeps its lists, a missing or empty one starts fresh, and one that
    // fails its checks is refused and kept as it is. The name comes from the
    // project: only a ".bin" file other than the project itself is opened.
    const std::filesystem::path store_file = trimmed_text(run_file_name(1));
    std::error_code same_error;
    int store_status = 0;
    if (store_file.extension() == ".bin" && !std::filesystem::equivalent(store_file, name, same_error)) {
        reopen_list_store_file(store_file, store_status);
        if (store_status == 0) driver_module().structure_file_open = 1;
    }
    if (phase1 != nullptr) load_current_from_phase(*phase1);

    if (ds1 != nullptr) install_dataset(*ds1);

    // A data set without a 2θ scan takes its limits from phase 1's reflections.
    if (ds1 != nullptr && ds1->data_kind == 2 && phase1 != nullptr && phase1->phase_reflection_count() > 0) {
        float lo = phase1->reflections(1).two_theta[0];
        float hi = lo;
        for (const REFLECTION_TYPE& r : phase1->reflections) {
            lo = std::min(lo, r.two_theta[0]);
            hi = std::max(hi, r.two_theta[0]);
        }
        ds1->two_theta_min = lo;
        ds1->two_theta_max = hi;
    }

    if (user_request_module().gui_present > 0) {
        reset_info_rows();
        put_data_info_rows(name);
        // Not yet available in this build: the pattern view, the peak search
        // before an indexing command and the 3D viewer of phase 1.
        update_job_actions();
    }
    return store_status == 0;
}

}  // namespace

std::string project_save_name(std::string_view name) {
    std::string n = trimmed_both(name);
    if (n.empty()) n = trimmed_text(driver_module().structure_name) + ".zarn";
    return n;
}

int save_project(std::string_view name_in) {
    const std::string name = project_save_name(name_in);
    const std::filesystem::path target(name);
    std::filesystem::path temp = target;
    temp += ".part";

    fio::record_writer out;
    if (!out.open(temp)) {
        fio::write_line(0, "Cannot open: " + name);
        fio::write_line(0, "Message: " + trimmed_text(out.error()));
        return 1;
    }
    const auto& d = driver_module();
    for (int i = 1; i <= RUN_FILE_SLOTS; ++i) out.put_text(run_file_name(i), RUN_NAME_LENGTH);
    out.put_text(d.structure_name, RUN_NAME_LENGTH);
    out.put_text(d.job_title, JOB_TITLE_LENGTH);
    out.end_record();
    out.put(static_cast<std::int32_t>(data_settings().known_structure_flag));
    out.end_record();

    phase_array_write(out, crystal_phase_module().phases);
    write_datasets_section(engine_datasets(), out);
    save_sa_conditions(out, sa_conditions_module().sa_conditions);
    model_write(out, engine_structure_models());
    write_peak_section(out, peak_util_module().peak_list);
    write_cell_list_project(out, plausible_cells_module().cells);
    write_candidate_list_binary(out, sg_candidates_module());

    std::error_code ec;
    if (!out.close()) {
        fio::write_line(0, "Cannot write: " + name);
        fio::write_line(0, "Message: " + trimmed_text(out.error()));
        std::filesystem::remove(temp, ec);
        return 2;
    }
    // The finished file replaces the old one only now, so a failed save never
    // destroys a project that was there before.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        fio::write_line(0, "Cannot write: " + name);
        fio::write_line(0, "Message: " + ec.message());
        std::filesystem::remove(temp, ec);
        return 2;
    }
    return 0;
}

int load_project(std::string_view name_in) {
    const std::string name = trimmed_text(name_in);
    fio::record_reader in;
    if (name.empty() || !in.open(std::filesystem::path(name))) return PROJECT_CANNOT_OPEN;

    project_image img;
    // Sections that keep their data when the file holds none start from the
    // job's present values.
    img.peaks = peak_util_module().peak_list;
    img.cells = plausible_cells_module().cells;
    img.candidates = sg_candidates_module();

    ERROR_TYPE status;
    if (!read_header(in, img)) set_error(status, "Error on reading general information");

    // The header and the first four sections must be read completely; until
    // then nothing of the job is touched.
    if (!status.error) phase_array_read(in, img.phases, status);
    if (!status.error && !read_datasets_section(img.datasets, in, status) && !status.error)
        set_error(status, "Error on reading diffraction data");
    if (!status.error) load_sa_conditions(in, img.sa_conditions, status);
    if (!status.error) model_read(in, img.models, status);
    if (status.error) {
        report_load_failure(status, name, false);
        return PROJECT_UNREADABLE;
    }

    // The last three sections are optional: a failure is a warning, and the
    // failing section and those after it keep the job's present values.
    int optional_read = 0;
    read_peak_section(in, img.peaks, status);
    if (!status.error) {
        optional_read = 1;
        read_cell_list_project(in, img.cells, status);
    }
    if (!status.error) {
        optional_read = 2;
        read_candidate_list_binary(img.candidates, in, status);
    }
    if (!status.error) optional_read = 3;

    confine_header_names(img, std::filesystem::path(name));
    auto& d = driver_module();
    for (int i = 1; i <= RUN_FILE_SLOTS; ++i)
        set_run_file_name(i, img.run_files[static_cast<std::size_t>(i - 1)]);
    d.structure_name = img.structure_name;
    d.job_title = img.job_title;
    data_settings().known_structure_flag = img.known_structure_flag;
    crystal_phase_module().phases = std::move(img.phases);
    engine_datasets() = std::move(img.datasets);
    sa_conditions_module().sa_conditions = img.sa_conditions;
    engine_structure_models() = std::move(img.models);
    if (optional_read >= 1) peak_util_module().peak_list = std::move(img.peaks);
    if (optional_read >= 2) plausible_cells_module().cells = std::move(img.cells);
    if (optional_read >= 3) sg_candidates_module() = std::move(img.candidates);

    if (status.error) report_load_failure(status, name, true);
    return rebuild_working_state(name) ? PROJECT_LOADED : PROJECT_STORE_REFUSED;
}

extern "C" int save_project_from_gui(const char* chars, int length) {
    return save_project(chars != nullptr && length > 0 ? std::string(chars, static_cast<std::size_t>(length))
                                                       : std::string());
}

extern "C" int load_project_from_gui(const char* chars, int length) {
    return load_project(chars != nullptr && length > 0 ? std::string(chars, static_cast<std::size_t>(length))
                                                       : std::string());
}

}  // namespace zarn
