// Powder pattern files: the type codes chosen by format keyword or file
// extension, the readers of every supported layout, and the loader that turns
// a file into a data set.
//
// Every reader works on a unit opened for formatted reading (fileutil.h) and
// fills the same outputs; it reports a failure only through the status record
// of those outputs. x values are 2θ in degrees (d in Å for x kind 2).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errormod.h"
#include "pattern/pointmod.h"

namespace zarn {

struct DATASET_TYPE;

/// The outputs that every pattern reader fills (each reader sets the fields
/// its layout gives; read_pattern_file presets the rest).
struct pattern_read_result {
    float start = 0.0f;
    float step = 0.0f;
    float end = 0.0f;
    point_list points;
    std::int32_t point_count = 0;
    std::int32_t wavelength_count = 0;
    std::array<float, 3> wavelengths{0.0f, 0.0f, 0.0f};
    std::array<float, 3> ratios{1.0f, 0.0f, 0.0f};
    std::int32_t x_kind = 1;  // 1: x is 2θ; 2: x is d
    ERROR_TYPE status;
};

// ---------------------------------------------------------------------------
// Type codes
// ---------------------------------------------------------------------------

/// 2 "COUNTS", 3 "XY", 15 "DOUBLE", 4 "GSAS", 5 "CIF" (whole word, any case,
/// trailing blanks ignored); 0 otherwise.
int format_keyword_type(std::string_view keyword);
/// The code of the file name's extension (XY 3, CIF/RTV 5, GDA 4, POW/DAT/TXT
/// 14, XYE 6, UXD 7, CPI 8, XDD 9, DBW 10, XDA 11, UDF 12, XRDML 13); 0 otherwise.
int data_file_type(std::string_view file_name);

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

/// Free columns: 2θ and intensity as the first two numbers of each line, an
/// optional wavelength line (one number) before the first point.
void read_xy_file(int unit, std::string_view file_name, pattern_read_result& out);
/// A 2θ range line (start, step, end) then counts; with `alternate_lines`
/// every line of counts is followed by a line that is skipped. Without it, a
/// warning says so when every second line looks like the standard
/// deviations of the line before it.
void read_range_counts_file(int unit, std::string_view file_name, pattern_read_result& out,
                            bool alternate_lines);
/// Every number of the following lines up to the first line that holds none
/// (or holds a word that is not a number).
void read_counts_block(int unit, std::vector<float>& counts);
/// read_counts_block with `separator` replaced by blanks on every line. With
/// `line_ends`, the number of counts after each line that gave counts.
void read_separated_counts_block(int unit, std::vector<float>& counts, char separator = ' ',
                                 std::vector<std::size_t>* line_ends = nullptr);
/// The 2θ range line of count files: order 1 start, step, end; otherwise
/// start, end, step. point_count = floor((end - start) / step + 1).
ERROR_TYPE read_2theta_range_line(int unit, int range_order, float& start, float& step, float& end,
                                  std::int32_t& point_count);
/// GSAS standard data file: first bank, constant step, STD or ESD records.
void read_gsas_file(int unit, pattern_read_result& out);
void read_xdd_file(int unit, std::string_view file_name, pattern_read_result& out);
void read_xda_file(int unit, std::string_view file_name, pattern_read_result& out);
void read_xrdml_file(int unit, std::string_view file_name, pattern_read_result& out);
void read_uxd_file(int unit, std::string_view file_name, pattern_read_result& out);
void read_udf_file(int unit, std::string_view file_name, pattern_read_result& out);
void read_cpi_file(int unit, std::string_view file_name, pattern_read_result& out);
/// Powder CIF: the last data block with a usable intensity column gives the
/// pattern (x as 2θ, or as d with x kind 2).
void read_pdcif_file(int unit, pattern_read_result& out);

/// XRDML line helpers. The tag test: tag T occurs at i, a character follows
/// it, a "<" stands at or before i and a ">" after T. The span is the text
/// between T and the next ">" (1-based first/last).
bool xml_tag_attribute_span(std::string_view line, std::string_view tag, int& first, int& last);
void xml_tag_quoted_values(std::string_view line, std::string_view tag, std::vector<std::string>& values,
                           int& count);
void xml_real_between_tags(std::string_view line, float& value);
void xml_numbers_between_tags(std::string_view line, std::vector<float>& numbers);

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

/// Reads one pattern file completely with the reader of `type_code`.
void read_pattern_file(std::string_view file_name, int type_code, pattern_read_result& out);

/// Fills `ds` from the file: status 0 when filled, 1 when reading failed (the
/// reason has been shown through print_error and the data set is untouched).
/// Without a type code the extension decides. With `ask` the front end may be
/// asked for a wavelength when neither the data set nor the file has one.
int load_data_file(DATASET_TYPE& ds, std::string_view file_name, bool ask,
                   std::optional<int> type_code = std::nullopt,
                   std::optional<bool> synchrotron = std::nullopt);

/// Sums every data set that holds points into one pattern on the common 2θ
/// range (largest start, smallest end, smallest step), each interpolated by a
/// cubic spline. Fewer than two data sets with points: "Error combining datasets".
void combine_datasets(const std::vector<DATASET_TYPE>& list, DATASET_TYPE& out, ERROR_TYPE& status);

/// The front end's wavelength dialog, installed by the front end; without it
/// no dialog is shown. Returns radiation (1 X-ray, 2 synchrotron, 3 neutron),
/// wavelength count, two wavelengths and two ratios; a choice that was not
/// accepted (the dialog cancelled) leaves the file's own values in place.
struct wavelength_choice {
    bool accepted = false;
    int radiation = 1;
    int count = 0;
    std::array<float, 2> wavelengths{0.0f, 0.0f};
    std::array<float, 2> ratios{1.0f, 0.0f};
};
using choose_wavelength_handler = wavelength_choice (*)();
void set_choose_wavelength_handler(choose_wavelength_handler handler);

}  // namespace zarn
