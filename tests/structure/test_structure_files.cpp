// Structure-file import and the writers (CIF, PDB, SHELX, Quantum ESPRESSO,
// POV-Ray, reflection and profile files), checked by round trips and gemmi.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "structure/cif_writer.h"
#include "structure/export_files.h"
#include "structure/model_files.h"
#include "structure/structure_formats.h"
#include "structure/structure_writers.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> file_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& l : lines)
        if (l == wanted) return true;
    return false;
}

class StructureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        testing::load_support_tables();
        dir = testing::fresh_temp_dir("structfiles");
    }
    // PbSO4 (Pnma, 5 sites) as read_model_file gives it.
    void read_pbso4() {
        model_read_request r;
        r.file_name = testing::shared_file(fs::path("powder") / "pbso4" / "PbSO4-Wyckoff.cif").string();
        r.atoms = &atoms;
        r.bonds = &bonds;
        r.content = &content;
        r.cell = &cell;
        r.space_group = &group;
        ERROR_TYPE status;
        read_model_file(r, status);
        ASSERT_FALSE(status.error) << status.message;
        ASSERT_EQ(atoms.size(), 5);
    }
    bool export_as(const fs::path& p, int code = 0) {
        structure_export_request r;
        r.file_name = p.string();
        r.format_code = code;
        r.atoms = &atoms;
        r.cell = &cell;
        r.space_group = &group;
        r.content = &content;
        r.bonds = &bonds;
        r.structure_name = "PbSO4";
        ERROR_TYPE status;
        const bool ok = export_structure(r, status);
        last_message = status.message;
        return ok;
    }
    fs::path dir;
    atom_list atoms;
    bond_list bonds;
    element_list content;
    CELL_TYPE cell;
    SPACEG_TYPE group;
    std::string last_message;
};

TEST(StructureFormats, CodesOfExtensions) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"model.Cif", 1}, {"MODEL.CIF", 1}, {"model.cif ", 1}, {"a/b.pdb", 2}, {"x.ent", 2},
                 {"x.res", 3},     {"x.INS", 3},     {"x.frac", 4},     {"x.mol2", 8},  {"x.mol", 7},
                 {"x.pov", 10},    {"x.inp", 14},    {"x.gamin", 14},   {"x.nw", 15},   {"x.com", 16},
                 {"x.gzmat", 17},  {"job.in", 19},   {"x.d12", 20},     {"model", 0},   {"x.zar", 0}};
    for (const auto& c : cases) EXPECT_EQ(format_from_extension(c.name), c.code) << c.name;
}

// Our CIF read by gemmi: cell, group and every site as the input gives them.
TEST_F(StructureFiles, CifRoundTripThroughGemmi) {
    read_pbso4();
    const fs::path out = dir / "pbso4_out.cif";
    ASSERT_TRUE(export_as(out)) << last_message;
    std::istringstream truth(testing::run_python(
        "import gemmi\n"
        "s = gemmi.read_small_structure(r'" + out.string() + "')\n"
        "c = s.cell\n"
        "print(c.a, c.b, c.c, c.alpha, c.beta, c.gamma, s.find_spacegroup().number, len(s.sites))\n"
        "for a in s.sites: print(a.label, a.element.name, a.fract.x, a.fract.y, a.fract.z, a.u_iso, a.occ)\n"));
    cell6 p{};
    int number = 0, sites = 0;
    for (float& v : p) truth >> v;
    truth >> number >> sites;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(i)], cell.cell_parameters()[static_cast<std::size_t>(i)], 1e-4);
    EXPECT_EQ(number, 62);
    ASSERT_EQ(sites, 5);
    for (std::int32_t k = 1; k <= 5; ++k) {
        std::string label, element;
        float x, y, z, u, occ;
        truth >> label >> element >> x >> y >> z >> u >> occ;
        const ATOM_TYPE& a = atoms(k);
        EXPECT_EQ(label, a.label);
        EXPECT_NEAR(x, a.x, 1e-4);
        EXPECT_NEAR(y, a.y, 1e-4);
        EXPECT_NEAR(z, a.z, 1e-4);
        EXPECT_NEAR(u * 78.95684f, a.b_iso, 0.01f) << label;
        EXPECT_NEAR(occ, a.occupancy, 1e-4);
    }
    // And by our own reader.
    atom_list back;
    bond_list back_bonds;
    element_list back_content;
    CELL_TYPE back_cell;
    SPACEG_TYPE back_group;
    model_read_request r;
    r.file_name = out.string();
    r.atoms = &back;
    r.bonds = &back_bonds;
    r.content = &back_content;
    r.cell = &back_cell;
    r.space_group = &back_group;
    ERROR_TYPE status;
    read_model_file(r, status);
    ASSERT_FALSE(status.error) << status.message;
    EXPECT_EQ(back.size(), 5);
    EXPECT_EQ(back_group.number, 62);
    EXPECT_EQ(back_group.n_operators, group.n_operators);
    const auto lines = file_lines(out);
    EXPECT_EQ(lines[1], "data_global");
    EXPECT_TRUE(has_line(lines, "_cell_formula_units_Z            4")) << "Z of PbSO4";
    bool geometry = false;
    for (const std::string& l : lines) geometry = geometry || l.find("_geom_bond_distance") != std::string::npos;
    EXPECT_TRUE(geometry);
}

// Values with standard uncertainties are written value(su) and read back.
TEST_F(StructureFiles, CifWithUncertainties) {
    read_pbso4();
    atoms(1).su = {0.0002f, 0.0f, 0.0013f, 0.0f, 0.0f};
    cell.cell_set_uncertainty(1, 0.0003f);
    const fs::path out = dir / "su.cif";
    std::ofstream(out) << "";
    const int unit = 77;
    ASSERT_TRUE(fio::open_unit(unit, out, fio::open_mode::replace));
    cif_block_options o;
    o.with_su = true;
    o.block_name = "data_phase_1";
    write_cif_block(unit, atoms, cell, group, content, "zarn test", o);
    ASSERT_TRUE(fio::close_unit(unit));
    const auto lines = file_lines(out);
    EXPECT_TRUE(has_line(lines, "data_phase_1"));
    EXPECT_TRUE(has_line(lines, "_cell_length_a                   8.4800(3)")) << "a of PbSO4 with its s.u.";
    std::istringstream truth(testing::run_python(
        "import gemmi\n"
        "s = gemmi.read_small_structure(r'" + out.string() + "')\n"
        "print(s.cell.a, s.sites[0].fract.x, s.sites[0].fract.z)\n"));
    float a = 0, x = 0, z = 0;
    truth >> a >> x >> z;
    EXPECT_NEAR(a, cell.a, 1e-4);
    EXPECT_NEAR(x, atoms(1).x, 2e-4);
    EXPECT_NEAR(z, atoms(1).z, 2e-3);
}

// gemmi reads our PDB to the same cell and Cartesian positions.
TEST_F(StructureFiles, PdbReadByGemmi) {
    read_pbso4();
    const fs::path out = dir / "pbso4.pdb";
    ASSERT_TRUE(export_as(out)) << last_message;
    std::istringstream truth(testing::run_python(
        "import gemmi\n"
        "st = gemmi.read_structure(r'" + out.string() + "')\n"
        "c = st.cell\n"
        "print(c.a, c.b, c.c, c.alpha, c.beta, c.gamma, st.spacegroup_hm)\n"
        "atoms = [a for r in st[0][0] for a in r]\n"
        "print(len(atoms))\n"
        "for a in atoms:\n"
        "    f = c.fractionalize(a.pos)\n"
        "    print(a.name, a.element.name, f.x, f.y, f.z)\n"));
    cell6 p{};
    for (float& v : p) truth >> v;
    std::string hm1, hm2, hm3, hm4;
    truth >> hm1 >> hm2 >> hm3 >> hm4;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(i)], cell.cell_parameters()[static_cast<std::size_t>(i)], 1e-3);
    EXPECT_EQ(hm1, "P");
    int n = 0;
    truth >> n;
    ASSERT_EQ(n, 5);
    for (std::int32_t k = 1; k <= 5; ++k) {
        std::string name, element;
        float x, y, z;
        truth >> name >> element >> x >> y >> z;
        EXPECT_EQ(name, atoms(k).label.substr(0, 4));
        EXPECT_EQ(element_z(element_index_of_symbol(element)), element_z(atoms(k).element_index)) << name;
        EXPECT_NEAR(x, atoms(k).x, 2e-4);
        EXPECT_NEAR(y, atoms(k).y, 2e-4);
        EXPECT_NEAR(z, atoms(k).z, 2e-4);
    }
    const auto lines = file_lines(out);
    EXPECT_EQ(lines[0], "HEADER    This PDB file is created by zarn");
    int conect = 0;
    for (const std::string& l : lines) conect += l.rfind("CONECT", 0) == 0 ? 1 : 0;
    EXPECT_GT(conect, 0) << "the S-O bonds";
    EXPECT_EQ(lines.back(), "END");
}

TEST_F(StructureFiles, PdbScaleOfCubicCell) {
    const CELL_TYPE cubic = cell_from_parameters({10, 10, 10, 90, 90, 90});
    const fs::path out = dir / "empty.pdb";
    ERROR_TYPE status;
    ASSERT_TRUE(write_pdb(out.string(), atom_list{}, cubic, bond_list{}, make_space_group_by_number(1), status));
    const auto lines = file_lines(out);
    ASSERT_EQ(lines.size(), 6u);  // HEADER, CRYST1, three SCALE lines, END
    EXPECT_EQ(lines[2], "SCALE1      0.100000  0.000000  0.000000        0.00000");
}

// SHELX: SFAC order carbon, hydrogen, others; LATT of the group; U and sof.
TEST_F(StructureFiles, ShelxFileTellingLines) {
    read_pbso4();
    const fs::path out = dir / "pbso4.res";
    ASSERT_TRUE(export_as(out)) << last_message;
    const auto lines = file_lines(out);
    EXPECT_EQ(lines[3], "TITL PbSO4");
    EXPECT_TRUE(has_line(lines, "LATT 1")) << "Pnma is centric and primitive";
    int symm = 0;
    for (const std::string& l : lines) symm += l.rfind("SYMM ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(symm, 3);
    EXPECT_TRUE(has_line(lines, "L.S.       5"));
    EXPECT_EQ(lines.back(), "END");
    // Element list O, H, Si: H first without carbon; an O atom gets SFAC 2.
    element_list species;
    for (const char* s : {"O", "H", "Si"}) add_element_to_content(species, element_index_of_symbol(s), 1.54056f, 0);
    ATOM_TYPE o;
    o.set_label("O1");
    o.element_index = element_index_of_symbol("O");
    o.b_iso = 3.9478f;
    o.occupancy = 0.5f;
    atom_list one{o};
    link_atoms_to_elements(one, species);
    const fs::path small = dir / "small.ins";
    ERROR_TYPE status;
    ASSERT_TRUE(write_shelx_file(small.string(), one, bond_list{}, cell_from_parameters({5, 5, 5, 90, 90, 90}),
                                 make_space_group_by_number(1), 0.71073f, species, "t", "zarn", status));
    const auto small_lines = file_lines(small);
    EXPECT_TRUE(has_line(small_lines, "LATT -1"));
    EXPECT_TRUE(has_line(small_lines, "SFAC        H       O      Si"));
    EXPECT_TRUE(has_line(small_lines, "O1      2   0.00000   0.00000   0.00000  10.50000   0.05000"));
}

// Quantum ESPRESSO: lattice lines of the group, cut-offs and the k mesh.
TEST_F(StructureFiles, QuantumEspressoInput) {
    const fs::path out = dir / "si.in";
    ATOM_TYPE a;
    a.set_label("Si1");
    a.element_index = element_index_of_symbol("Si");
    const atom_list si{a};
    ERROR_TYPE status;
    ASSERT_TRUE(write_qe_input(out.string(), si, cell_from_parameters({5.4307f, 5.4307f, 5.4307f, 90, 90, 90}),
                               make_space_group_by_number(227), "silicon", status))
        << status.message;
    const auto lines = file_lines(out);
    EXPECT_TRUE(has_line(lines, "    ibrav=2,"));
    EXPECT_TRUE(has_line(lines, "    a=    5.4307,"));
    EXPECT_TRUE(has_line(lines, "    ecutrho=240.00"));
    EXPECT_TRUE(has_line(lines, "    ecutwfc=30.00"));
    EXPECT_TRUE(has_line(lines, "    space_group=227,"));
    EXPECT_TRUE(has_line(lines, "    prefix='silicon',"));
    EXPECT_TRUE(has_line(lines, "Si        0.00000     0.00000     0.00000  1  1  1"));
    const fs::path mono = dir / "mono.in";
    ASSERT_TRUE(write_qe_input(mono.string(), atom_list{}, cell_from_parameters({10, 10, 10, 90, 100, 90}),
                               make_space_group_by_number(14), "m", status));
    const auto m = file_lines(mono);
    EXPECT_TRUE(has_line(m, "    ibrav=-12,"));
    EXPECT_TRUE(has_line(m, "    uniqueb=.true.,"));
    EXPECT_TRUE(has_line(m, "    cosac=   -0.173648,"));
    EXPECT_TRUE(has_line(m, "    nat=0,"));
    EXPECT_TRUE(has_line(m, "! 5 5 5 0 0 0"));
}

// POV-Ray: the telling lines, and headless povray renders the scene.
TEST_F(StructureFiles, PovRayScene) {
    const fs::path out = dir / "cell.pov";
    ERROR_TYPE status;
    povray_style style;
    style.cell_colour = {0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(write_povray_scene(out.string(), atom_list{}, bond_list{}, cell_from_parameters({10, 10, 10, 90, 90, 90}),
                                   element_list{}, style, true, status));
    const auto lines = file_lines(out);
    EXPECT_EQ(lines[0], "#include \"colors.inc\"");
    EXPECT_TRUE(has_line(lines, "#declare color_cell = rgb < 0.00,0.00,1.00 >;"));
    EXPECT_TRUE(has_line(lines, "         location < 0.00,0.00,15.59 >"));
    EXPECT_TRUE(has_line(lines, "         scale     < 0.05000,0.05000,0.05000 >"));
    int cylinders = 0;
    for (const std::string& l : lines) cylinders += l.rfind("cylinder{", 0) == 0 ? 1 : 0;
    EXPECT_EQ(cylinders, 12);

    read_pbso4();
    const fs::path scene = dir / "pbso4.pov";
    ASSERT_TRUE(export_as(scene)) << last_message;
    const fs::path png = dir / "pbso4.png";
    ASSERT_TRUE(fs::exists(png)) << "povray rendered nothing";
    EXPECT_GT(fs::file_size(png), 100u);
}

// A file that cannot be written fails with its name and keeps an earlier file.
TEST_F(StructureFiles, FailedWriteKeepsEarlierFile) {
    read_pbso4();
    const fs::path out = dir / "kept.cif";
    std::ofstream(out) << "earlier\n";
    fs::create_directory(dir / "kept.cif.part");  // the temporary file cannot be made
    EXPECT_FALSE(export_as(out));
    EXPECT_NE(last_message.find("kept.cif"), std::string::npos) << last_message;
    EXPECT_EQ(file_lines(out), std::vector<std::string>{"earlier"});
    EXPECT_FALSE(export_as(dir / "no_folder" / "x.pdb"));
    EXPECT_FALSE(export_as(dir / "x.mol2"));
    EXPECT_EQ(last_message, "Unknown file format. File " + (dir / "x.mol2").string());
}

// Formats without a reader here, and formats nothing reads, say which they are.
TEST_F(StructureFiles, UnreadableFormats) {
    for (const char* name : {"model.pdb", "job.in"}) {
        const fs::path p = dir / name;
        std::ofstream(p) << "x\n";
        model_read_request r;
        r.file_name = p.string();
        r.atoms = &atoms;
        ERROR_TYPE status;
        read_model_file(r, status);
        ASSERT_TRUE(status.error) << name;
        if (std::string(name) == "job.in")
            EXPECT_EQ(std::string(status.message), "Unknown file format. File " + p.string());
        else
            EXPECT_NE(std::string(status.message).find("not available in this build"), std::string::npos);
    }
    EXPECT_EQ(atoms.size(), 0);
}

// Observed reflection file: the strongest |Fo| gives 1000.00.
TEST_F(StructureFiles, ObservedReflectionValues) {
    REFLECTION_TYPE r1, r2;
    r1.h = 1;
    r1.f_obs = 20.0f;
    r2.h = 2;
    r2.f_obs = 10.0f;
    const reflection_list list{r1, r2};
    const fs::path out = dir / "obs.hkl";
    ERROR_TYPE status;
    ASSERT_TRUE(write_observed_reflections(out.string(), list, status));
    const auto lines = file_lines(out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "#hkl,F(obs)^2,sigma in SHELX format");
    EXPECT_EQ(lines[1], "   1   0   0 1000.00    0.01");
    EXPECT_EQ(lines[2], "   2   0   0  250.00    0.01");
}

TEST_F(StructureFiles, ImportIntoFirstPhase) {
    current_crystal_release();
    phase_array_free(crystal_phase_module().phases);
    const std::string path = testing::shared_file(fs::path("powder") / "pbso4" / "PbSO4-Wyckoff.cif").string();
    structure_import_context job;
    ERROR_TYPE status;
    import_structure_into_phase(path, 0, atoms, bonds, content, false, false, job, status);
    ASSERT_FALSE(status.error) << status.message;
    const CRYSTAL_PHASE_T& ph = crystal_phase_module().phases(1);
    EXPECT_EQ(ph.space_group.number, 62);
    EXPECT_NEAR(ph.cell.a, 8.48f, 1e-3);
    EXPECT_NEAR(current_crystal().current_cell[0], 8.48f, 1e-3);
    EXPECT_EQ(current_crystal().current_space_group.number, 62);
    EXPECT_EQ(trimmed_text(ph.name), "PbSO4-Wyckoff");
    EXPECT_EQ(ph.species.size(), 3);
    // An unreadable file changes nothing.
    const fs::path bad = dir / "bad.cif";
    std::ofstream(bad) << "data_x\n_cell_length_a 'open\n";
    import_structure_into_phase(bad.string(), 0, atoms, bonds, content, false, false, job, status);
    EXPECT_TRUE(status.error);
    EXPECT_EQ(crystal_phase_module().phases(1).space_group.number, 62);
    EXPECT_EQ(atoms.size(), 5);
    EXPECT_EQ(imported_phase_name("/a/b/model.cif", ""), "model");
    EXPECT_EQ(imported_phase_name("/a/b/model.longext", ""), "model.longext");
    EXPECT_EQ(imported_phase_name("x.cif", "job"), "job");
}

}  // namespace
}  // namespace zarn
