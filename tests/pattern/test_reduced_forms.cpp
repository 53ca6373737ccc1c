// The 44 reduced forms: for a reduced metric of each form (generated from the
// shared table and checked as Niggli-reduced by gemmi) the form is identified,
// its lattice has the point-group order gemmi finds, and the transformation
// gives a conventional cell of that lattice.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/test_support.h"
#include "pattern/reduced_forms.h"

namespace {

using namespace zarn;

/// form, rotation order gemmi finds for the reduced cell, and the metric A D B E C F.
struct exemplar {
    int form;
    int order;
    metric6 g;
};

std::vector<exemplar> exemplars() {
    const std::string table = (zarn::testing::shared_data() / "tables" / "niggli_44_forms" / "reduced_forms_44.tsv").string();
    const std::string script = R"PY(
import gemmi, random, re
random.seed(7)
rows=[l.rstrip('\n').split('\t') for l in open(')PY" + table + R"PY(') if l.strip() and not l.startswith('#')]
def ev(expr, A, B, aD, aE, aF):
    e=re.sub(r'(\d)(aD|aE|aF|A|B)', r'\1*\2', expr.replace(' ','').replace('|D|','aD').replace('|E|','aE').replace('|F|','aF'))
    return eval(e, {}, dict(A=A,B=B,aD=aD,aE=aE,aF=aF))
free=lambda e, n: e.replace(' ','') in ('|%s|'%n, '-|%s|'%n)
for r in rows:
    form, typ, diag, de, ee, fe = r[0], r[4], r[5], r[6], r[7], r[8]
    for attempt in range(20000):
        A=100.0
        B=A if diag in ('A=B=C','A=B') else A*random.uniform(1.05,1.6)
        C=B if diag in ('A=B=C','B=C') else B*random.uniform(1.05,1.6)
        aD,aE,aF=[random.uniform(0.02,0.98)*x for x in (B/2,A/2,A/2)]
        s=1 if typ=='I' else -1
        D=s*aD if free(de,'D') else ev(de,A,B,aD,aE,aF)
        E=s*aE if free(ee,'E') else ev(ee,A,B,aD,aE,aF)
        F=s*aF if free(fe,'F') else ev(fe,A,B,aD,aE,aF)
        D=D if free(de,'D') else ev(de,A,B,abs(D),abs(E),abs(F))
        E=E if free(ee,'E') else ev(ee,A,B,abs(D),abs(E),abs(F))
        F=F if free(fe,'F') else ev(fe,A,B,abs(D),abs(E),abs(F))
        if typ=='I' and not (D>0 and E>0 and F>0): continue
        if typ=='II' and not (D<=0 and E<=0 and F<=0): continue
        g=gemmi.GruberVector([A,B,C,2*D,2*E,2*F])
        if not g.is_niggli(): continue
        n=len(gemmi.find_lattice_symmetry(g.get_cell(),'P',0.001).sym_ops)
        print(form, n, A, D, B, E, C, F)
        break
)PY";
    std::istringstream in(zarn::testing::run_python(script));
    std::vector<exemplar> out;
    exemplar e;
    while (in >> e.form >> e.order >> e.g[0] >> e.g[1] >> e.g[2] >> e.g[3] >> e.g[4] >> e.g[5]) out.push_back(e);
    return out;
}

/// Rotation order (proper rotations, as gemmi counts them) of the holohedry of a lattice code.
int holohedry_order(int lattice) {
    static const int order[15] = {0, 24, 6, 24, 24, 8, 4, 2, 8, 12, 4, 1, 4, 4, 2};
    return order[lattice];
}

TEST(ReducedForms, EveryFormIsIdentifiedAndHasTheLatticeGemmiFinds) {
    const auto ex = exemplars();
    ASSERT_EQ(ex.size(), 44u);
    for (const auto& e : ex) {
        const reduced_form& rf = reduced_forms[static_cast<std::size_t>(e.form - 1)];
        EXPECT_EQ(holohedry_order(rf.lattice), e.order) << "form " << e.form;
        metric6 g = e.g;
        const int type = normalise_metric(g);
        EXPECT_EQ(type, rf.type) << "form " << e.form;
        EXPECT_EQ(identify_reduced_form(g, type, 0.1), e.form);
        // The conventional cell has the angles of its lattice.
        const metric6 conv = transform_metric(g, rf.matrix);
        const auto c = cell_from_metric(conv, rf.lattice);
        const int sys = rf.lattice;
        auto right = [&](int i) { return std::fabs(c[static_cast<std::size_t>(i)] - 90.0) < 0.01; };
        if (sys == 1 || sys == 3 || sys == 4 || sys == 5 || sys == 6 || sys == 8 || sys == 10 || sys == 12 || sys == 13) {
            EXPECT_TRUE(right(3) && right(4) && right(5)) << "form " << e.form;
        } else if (sys == 2 || sys == 9) {
            EXPECT_TRUE(right(3) && right(4) && std::fabs(c[5] - 120.0) < 0.01) << "form " << e.form;
        } else if (sys == 7 || sys == 14) {
            EXPECT_TRUE(right(3) && right(5)) << "form " << e.form;
        }
        // the volume grows by the determinant of the transformation
        const auto& m = rf.matrix;
        const int det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                        m[2] * (m[3] * m[7] - m[4] * m[6]);
        EXPECT_NEAR(cell_volume_from_metric(conv), std::abs(det) * cell_volume_from_metric(g), 1e-6 * cell_volume_from_metric(conv));
    }
}

TEST(ReducedForms, ReductionOfAScrambledBasisFindsTheSameForm) {
    const auto ex = exemplars();
    ASSERT_FALSE(ex.empty());
    const std::array<int, 9> scramble{1, 1, 0, 0, 1, 0, -1, 2, 1};  // determinant 1
    for (const auto& e : ex) {
        metric6 g = transform_metric(e.g, scramble);
        reduce_metric(g, 0.1);
        int type = normalise_metric(g);
        sort_metric(g);
        reduce_metric(g, 0.1);
        type = normalise_metric(g);
        EXPECT_EQ(identify_reduced_form(g, type, 0.1), e.form) << "form " << e.form;
    }
}

TEST(ReducedForms, RhombohedralSixtyDegreeCellIsCubicF) {
    metric6 g = metric_from_cell({3.84, 3.84, 3.84, 60, 60, 60});
    int type = 0;
    metric6 red{};
    ASSERT_TRUE(space_diagonal_test(g, 0.1, type, red));
    reduce_metric(red, 0.1);
    type = normalise_metric(red);
    EXPECT_EQ(identify_reduced_form(red, type, 0.1), 1);
    const auto c = cell_from_metric(transform_metric(red, reduced_forms[0].matrix), 1);
    EXPECT_NEAR(c[0], 3.84 * std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(c[3], 90.0, 1e-6);
}

}  // namespace
