#include "reciprocal/dm_links.h"

#include "base/engine_stop.h"
#include "base/user_request.h"
#include "reciprocal/invariants.h"
#include "reciprocal/phasing.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/fom_references.h"

namespace zarn {

dm_link_hooks_type& dm_link_hooks() {
    static dm_link_hooks_type h;
    return h;
}

void dm_link_missing(std::string_view service) {
    engine_stop(std::string(service) + " is not available in this build");
}

namespace {

template <typename F>
F need(F hook, std::string_view service) {
    if (!hook) dm_link_missing(service);
    return hook;
}

}  // namespace

std::vector<std::string> dm_command_lines() {
    return need(dm_link_hooks().command_lines, "The directive lines of the command")();
}
void dm_banner(std::string_view name) {
    need(dm_link_hooks().print_routine_banner, "The listing banner")(name);
}
void dm_clear_info_rows() {
    need(dm_link_hooks().clear_info_rows, "The run-information table")();
}
void dm_set_info_row_count(int rows, int pump) {
    need(dm_link_hooks().set_info_row_count, "The run-information table")(rows, pump);
}
void dm_info_row(std::string_view text, int row, int colour) {
    need(dm_link_hooks().put_info_row, "The run-information table")(text, row, colour);
}
void dm_show_progress(int maximum) {
    need(dm_link_hooks().show_progress, "The progress bar")(maximum);
}
void dm_set_progress(int value, int maximum) {
    need(dm_link_hooks().set_progress, "The progress bar")(value, maximum);
}
void dm_hide_progress() {
    need(dm_link_hooks().hide_progress, "The progress bar")();
}
void dm_trial_rows(int trial, int total, float cfom, float best) {
    need(dm_link_hooks().put_trial_info_rows, "The trial rows")(trial, total, cfom, best);
}
bool dm_gui_present() { return user_request_module().gui_present != 0; }
int dm_known_structure() {
    return need(dm_link_hooks().known_structure, "The known-structure setting")();
}
int dm_radiation_type() {
    return need(dm_link_hooks().radiation_type, "The radiation setting")();
}
bool dm_synchrotron() {
    return need(dm_link_hooks().synchrotron, "The synchrotron setting")();
}

dm_job_words_type& dm_job_words() {
    static dm_job_words_type w;
    return w;
}

void dm_job_words_release() {
    dm_job_words() = dm_job_words_type{};
}

void direct_methods_release() {
    invariants_release();
    phasing_release();
    dm_job_words_release();
    fom_references_release();
    decomposition_storage_release();
}

}  // namespace zarn
