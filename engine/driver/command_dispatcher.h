// The command loop of an instruction run.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// Runs command_list() from the dispatcher position (instruction stack) on:
/// each command's handler by its code, until the end of the list, an end
/// command, a failure or a stop request. end_flag 1 when the run has come
/// to its end; status 0, -1 or what a handler set.
void run_directives(int data_kind, int& end_flag, int& status);

/// Ends a step whose command has no handler in this build: an error naming
/// the command, status -1.
void command_not_available(int code, int& status);

/// The name a project save after a global-optimisation search uses when the
/// default project file exists already: the first free "<stem>_<n>.zarn".
std::string save_name_without_overwrite(std::string_view name);

/// Saves the project under its default name after a search; an existing
/// file is replaced only when the user agrees (never in a batch run, where
/// the result goes to a free name beside it). Status -1 when the save fails.
void save_project_after_search(int& status);

}  // namespace zarn
