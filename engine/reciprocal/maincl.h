// MAINCL: interpretation of density-map peaks in terms of the species of the
// cell content. The peaks travel in the working atom arrays (positions,
// heights, occupancies, species codes, the bond list); the labelling keeps its
// tables in its own bounded storage here and never touches the list store.
//
// Peak codes (mclus): |code| mod 100 is the class, code / 100 the state
// (1 free, 2 candidate, 3 placed); negative codes are excluded peaks.
// Symmetry code of a peak copy: |code| = 1000 (100 (t1+5) + 10 (t2+5) +
// (t3+5)) + 10 operator + centring number, negative through the inversion.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

/// Control words the calling stages set before a labelling run.
struct maincl_controls {
    int quiet_sdirect = 0;
    int quiet_extract = 0;
    int quiet_fourier = 0;
    int quiet_fourier2 = 0;
    int whole_cell_flag = 0;
    int expand_request = 0;
    int expand_state = 0;
    int p1_request = 0;
    int model_known = 0;
    float user_bond_max = 0.0f;
    float r_factor_current = 0.0f;
};

/// Fixed capacities of the labelling tables; each is checked before it is filled.
inline constexpr int MAINCL_MAX_PEAKS = 2000;          // peak records (peaks and class centroids)
inline constexpr int MAINCL_MAX_CONTACTS_PER_CALL = 200;
inline constexpr int MAINCL_MAX_CONFLICTS = 25000;
inline constexpr int MAINCL_MAX_BONDS = 3266;
inline constexpr int MAINCL_MAX_GROUPS = 9;
inline constexpr int MAINCL_MAX_CLASSES = 99;
inline constexpr int MAINCL_EXCLUDED = -99999;
inline constexpr int MAINCL_MAX_ENVIRONMENT = 50;     // entries of one environment record, the peak included
inline constexpr int MAINCL_MAX_RING_PEAKS = 2500;
inline constexpr int MAINCL_MAX_ANGLE_TRIPLES = 9000;
inline constexpr int MAINCL_MAX_FRAGMENT_PEAKS = 500;  // peaks with a recorded fragment
inline constexpr int MAINCL_MAX_NEIGHBOUR_ROWS = 79;
inline constexpr int MAINCL_MAX_ASSEMBLY_BONDS = 2499;  // connectivity records of the fragment assembly
inline constexpr int MAINCL_MAX_ANGLES = 5000;

/// Angle record: peak 1, length 1-2, vertex, length 2-3, peak 3, angle (degrees), codleg of the two bonds.
using maincl_angle = std::array<float, 8>;

/// Tables of the fragment assembly.
struct maincl_assembly_state {
    std::vector<int> natfrag;                  // members per fragment number
    std::vector<std::array<float, 6>> tabconn; // nord1, nord2, ideal, length, largest, codleg
    std::vector<maincl_angle> tabang, tabang_new;
    int nleg0 = 0, nleg1 = 0, nleg2 = 0;
    float deltap2 = 0.0f, deltapm = 0.0f, angolomn = 70.0f, angolomx = 180.0f;
    bool tables_full = false;
};    // neighbour rows of one fragment-table column

/// One symmetry copy of a peak found by the contact search.
struct maincl_contact {
    int peak = 0;                      // the contact peak j
    float distance = 0.0f;             // Å
    std::array<float, 3> diff{};       // peak i minus the copy of j (fractional)
    std::array<float, 3> position{};   // the copy of j, lattice shift included
    std::array<float, 3> shift{};      // the lattice shift added
    int code = 0;                      // symmetry code of the copy
    float d2 = 0.0f;
};

/// The distinct symmetry copies of one peak, kept while the peak stays put.
struct maincl_copy {
    std::array<float, 3> position{};
    int code = 0;  // 10 operator + centring number, negative through the inversion
};
struct maincl_copy_set {
    bool valid = false;
    bool overflow = false;  // more than 200 distinct copies
    std::array<float, 3> source{};
    std::vector<maincl_copy> copies;
};

/// Peak record: Z, peak number, x, y, z, B, occupancy, height.
using maincl_peak_record = std::array<float, 8>;
/// Species row: expected count per asymmetric unit, radius, Z, Z ratio (heavy
/// rows), shortest and longest bond distance, species number, angle class,
/// species number.
using maincl_species_row = std::array<float, 9>;

struct maincl_state {
    maincl_controls controls;
    // Per peak of the working arrays: 1 marks a known, kept peak.
    std::vector<std::int32_t> kblock;
    // Per peak: the labelling's result code; -99999 an excluded peak.
    std::vector<std::int32_t> izpk;
    int dm_print_level = 0;
    int status = 0;  // 0, or negative after a run that ended in error
    int run_mode = 0;  // the labelling mode of the last run
    // Geometry and symmetry of the run.
    mat3 metric{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<SYMOP_TYPE> operators;    // without inversion and centring
    std::vector<vec3f> centring_vectors;  // (0,0,0) first
    int sym_centric = 0;
    float inv_multiplicity = 1.0f;
    int skip_hydrogen = 0;
    float bond_dist_max_sq = 0.0f;
    float bond_dist_min_sq = 0.0f;
    // Peak records 1..npeak, then class centroids.
    int peak_count = 0;
    std::vector<maincl_peak_record> peak_table;
    std::vector<float> z_by_species;
    // Species rows and peak groups.
    std::vector<maincl_species_row> species_limits;
    int group_count = 0;
    std::array<int, MAINCL_MAX_GROUPS> group_kind{}, group_first_species{}, group_last_species{},
        group_first_peak{}, group_last_peak{};
    std::array<float, MAINCL_MAX_GROUPS> group_radius_min{};
    std::array<std::array<float, MAINCL_MAX_GROUPS>, MAINCL_MAX_GROUPS> group_dist_min{}, group_dist_max{};
    std::array<float, 3> angle_min{55, 85, 55}, angle_max{180, 180, 180};
    std::vector<int> peak_group;
    int heavy_count = 0;
    int heavy_peak_limit = 1;
    // Contact, unconsistent, neglected and accepted records.
    std::vector<std::vector<maincl_contact>> contacts;
    std::vector<std::array<int, 2>> conflict_pairs;
    std::vector<std::vector<int>> unconsistent;
    std::vector<int> neglected;
    std::vector<std::vector<int>> accepted;  // positions in contacts[p]
    // Classes.
    std::vector<int> mclus;
    int nclass = 0;
    std::vector<int> class_sizes;
    float height_share = 0.0f;            // squared-height share of the classes of five or more
    // Bond angles at each peak: per accepted entry, the later partners and the angle (degrees).
    std::vector<std::vector<std::vector<std::array<int, 2>>>> angle_lists;
    std::vector<std::array<int, 3>> angle_triples;  // refused (block, block, block) in whole-cell work
    // Class environments: per peak, entries 10 q + r; the members of each class in peak order.
    std::vector<std::vector<int>> env;
    std::vector<char> has_env;
    std::vector<std::vector<int>> class_tables;
    std::vector<int> ring_peak_list;  // ring peaks of the class analysed last
    int bridge_count = 0;             // bonds that close across symmetry
    // Fragments as listed: count, size per class, class per peak.
    int frag_count = 0;
    std::vector<int> frag_size, peak_frag;
    maincl_assembly_state assembly;
    // The model of the last labelling: the peak records, then two bond points
    // per bond (Z of the first peak, class, x, y, z, -9999, 0, 0) up to 200 peaks.
    std::vector<maincl_peak_record> model;
    int plot_which = 0;  // plot selector: -1 no plots, 0 the whole structure, c > 0 class c
    // Results kept for other stages.
    std::vector<std::array<int, 3>> bonds;      // peak, peak, code
    std::vector<std::array<float, 3>> conndst;  // peak, peak, distance
    std::vector<std::array<int, 2>> kualiatomi; // fragment, ring flag
    std::vector<int> natsori;                   // end of each input peak's block of copies
    std::vector<int> korig;                     // input peak of each working peak
    std::vector<maincl_copy_set> copy_cache;    // per peak record; cleared by every set-up
};

maincl_state& maincl_module();
void maincl_release();

// Peak codes.
int class_of_code(int code);
int state_of_code(int code);

/// Accepted (2.0) or refused (-1.0) bond angle (degrees) at a peak, by its group's kind.
float check_peak_angle(int peak, float angle);

/// Every copy of peak j (all operators, inversion, centring) at its lattice
/// image nearest to peak i whose squared distance lies within the contact
/// limits; widen relaxes the limits by widen/2 Å². Copies of a known peak
/// (kblock 1) are its stored position only unless every copy is asked for.
/// Returns false when the copies would pass the buffer of 200.
bool find_symmetry_contacts(int i, int j, bool all_copies, std::vector<maincl_contact>& out, int widen = 0);

/// Scalar product of two fractional vectors under the cell metric (Å²).
float metric_dot(const std::array<float, 3>& u, const std::array<float, 3>& v);
/// Length (Å) of a fractional vector under the cell metric.
float metric_length(const std::array<float, 3>& d);
/// Length (Å) of the vector between two peak records (no lattice translation).
float peak_distance(int a, int b);

/// The code with class c in place of its class, state and sign kept (0 stays 0).
int code_with_class(int code, int c);

/// Is MAINCL's listing on above this print level (no quiet switch set)?
bool maincl_listing_on(int threshold);
/// Is any of the quiet switches set?
bool maincl_quiet();

/// Set-up of a run from the working arrays and the current crystal.
/// Returns false (status set) when the peaks pass the table capacity.
bool maincl_setup(int mode, int print_level, int& too_few_peaks, int& new_mode);

/// The species rows of the cell content and the peak groups (labelling from the content).
void group_peaks_by_content(int& row_count);

/// The peak groups of species named by the peaks themselves (modes 4 and 5):
/// one group per retained species that a peak names, unnamed peaks in group 1.
/// False, with " Given peaks cannot be recognized " in the listing, when no
/// peak names a retained species.
bool group_given_peaks(int& row_count);

/// The labelling core: contacts, angle conflicts, accepted contacts,
/// classes, fragments, result codes and the bond list.
void label_peak_species(int mode, int& nfixed);

/// Ring degrees of the peaks from the class environments: chain ends pruned
/// away, so 0 lies outside rings, 2 on a ring, 3 or more where rings meet.
std::vector<int> ring_degrees();

/// First block (1-based) of natsori whose end is not below peak p; p itself
/// when the list is empty or p lies beyond every block.
int natsori_block(int p);

/// The fragment tables of the last labelling: frag_count, frag_size and
/// peak_frag always, the listing when it is on.
void print_fragment_table();

/// Listing items of the labelling core, each written only above its print
/// level and when no quiet switch is set: the species parameters (row_count
/// species rows), the groups with their distance windows, the contacts, the
/// accepted contacts, the unconsistent and neglected peaks, the note that no
/// bond angle exists, and the closing lines.
void write_labelling_parameters(int row_count);
void write_labelling_groups();
void write_labelling_contacts();
void write_labelling_accepted(bool any);
void write_labelling_unconsistent();
void write_labelling_no_angles();
void write_labelling_end();
/// The contact lists (all contacts, or the accepted ones), five to a line;
/// "t" marks a pure lattice translation.
void print_contact_lists(bool accepted);

/// Centroid of the points (weights w) subtracted from every point; moment
/// matrix S(i, j) = sum w x_i (G x)_j, first index fastest.
void centroid_and_moments(std::vector<std::array<float, 3>>& points, const std::vector<float>& weights,
                          const mat3& g, std::array<float, 3>& centre, std::array<float, 9>& moments);
/// Eigenvalues of S (ascending) and their eigenvectors, of length 1 under G.
void principal_axes(const mat3& g, const std::array<float, 9>& s, std::array<float, 3>& values,
                    std::array<std::array<float, 3>, 3>& vectors);
/// One plot line from (column, label) pairs: labels above np are bond points
/// (a "*" above 1 cm/A), peak numbers end at their column; crowded labels
/// are moved or left out. Writes the line and returns its 78 characters.
std::string print_plot_line(std::vector<std::array<int, 2>> pairs, int np, float scale);
/// The model (which = 0) or class `which` projected on its least-squares
/// plane and printed; an overall plot above 2 cm/A sets which to -1.
void plot_fragments(int& which);

/// Terminal carbon peaks relabelled oxygen while the oxygen found stays below
/// the cell content's (modes 4 and 5, after the labelling core).
void oxygen_completion();

/// The whole labelling of the working peaks (modes 1-5, print level).
void maincl(int mode, int print_level);

/// Expands the working peaks (the asymmetric unit) over the whole cell in
/// place: each parent followed by its distinct copies within half a cell of it.
/// Refused, with the list unchanged, beyond 400 entries.
void Tuttacella();

/// Joins the labelled, bonded working peaks into as few fragments as the
/// symmetry allows: isolated peaks attached over ncycle lengthening cycles,
/// then whole fragments moved next to the largest. trace 1 writes the trace.
void assemble_fragments(int setup_mode, int trace, int ncycle);
void assemble_fragments_from_peaks(int setup_mode, int trace, int ncycle);

/// Number of angles at the fixed peak between the candidate bond to position
/// (fractional) and its existing bonds outside [angolomn, angolomx]; with
/// none, the new angles are in assembly.tabang_new.
int check_bond_angles(int fixed, int moving, const std::array<float, 3>& position, float codleg_new);

/// Half the sum of the shortest and longest bond of the two peaks' groups.
float ideal_bond_length(int a, int b);
void set_peak_position(int k, const std::array<float, 3>& p);

/// The entry the solution stages call.
void label_peaks_with_maincl(int mode, int print_level);

/// The species position (1-based, in the job species) a result code names; 0 for none.
int species_of_result_code(int code);

}  // namespace zarn
