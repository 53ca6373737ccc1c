#include "common/highlighter.h"

namespace zarn::gui {

const QStringList& highlighterDirectiveNames() {
    static const QStringList words = {
        QStringLiteral("alltrials"), QStringLiteral("automatic"), QStringLiteral("calculate_xpd"),
        QStringLiteral("continue"), QStringLiteral("crystal"), QStringLiteral("data"),
        QStringLiteral("dicvol"), QStringLiteral("end"), QStringLiteral("export"),
        QStringLiteral("extraction"), QStringLiteral("fourier"), QStringLiteral("fragment"),
        QStringLiteral("initialize"), QStringLiteral("invariants"), QStringLiteral("job"),
        QStringLiteral("load"), QStringLiteral("mcmaille"), QStringLiteral("menu"), QStringLiteral("normal"),
        QStringLiteral("nowindow"), QStringLiteral("kalvor"), QStringLiteral("patterson"),
        QStringLiteral("phase"), QStringLiteral("polyhedra"), QStringLiteral("random"),
        QStringLiteral("recycle"), QStringLiteral("refine"), QStringLiteral("rietveld"),
        QStringLiteral("sannealing"), QStringLiteral("save"), QStringLiteral("sdirect"),
        QStringLiteral("seminvariants"), QStringLiteral("structure"), QStringLiteral("window"),
        QStringLiteral("zmatrix")};
    return words;
}

const QStringList& highlighterKeywords() {
    static const QStringList words = {
        QStringLiteral("2-theta"), QStringLiteral("all"), QStringLiteral("alpha2"), QStringLiteral("bfactor"),
        QStringLiteral("bscale"), QStringLiteral("bump"), QStringLiteral("bvpar"), QStringLiteral("bvres"),
        QStringLiteral("bweight"), QStringLiteral("cell"), QStringLiteral("centre_of_rotation"),
        QStringLiteral("cif"), QStringLiteral("cochran"), QStringLiteral("constr"), QStringLiteral("content"),
        QStringLiteral("coord"), QStringLiteral("cost_function"), QStringLiteral("cut"),
        QStringLiteral("damping"), QStringLiteral("dlight"), QStringLiteral("doc"), QStringLiteral("dweight"),
        QStringLiteral("edmo"), QStringLiteral("e*f"), QStringLiteral("emax"), QStringLiteral("enantiomorph"),
        QStringLiteral("equiportion"), QStringLiteral("export"), QStringLiteral("extdof"),
        QStringLiteral("extefile"), QStringLiteral("f**2"), QStringLiteral("f*e"), QStringLiteral("f*f"),
        QStringLiteral("filetype"), QStringLiteral("findspace"), QStringLiteral("first"),
        QStringLiteral("fobserved"), QStringLiteral("fragment"), QStringLiteral("frecycle"),
        QStringLiteral("fwhm"), QStringLiteral("gaussian"), QStringLiteral("gmin"), QStringLiteral("grid"),
        QStringLiteral("histogram"), QStringLiteral("intdof"), QStringLiteral("integration"),
        QStringLiteral("interval"), QStringLiteral("inverse"), QStringLiteral("isotope"),
        QStringLiteral("known"), QStringLiteral("label"), QStringLiteral("layx"), QStringLiteral("layy"),
        QStringLiteral("layz"), QStringLiteral("level"), QStringLiteral("limits"), QStringLiteral("list"),
        QStringLiteral("lorentzian"), QStringLiteral("lowb"), QStringLiteral("map"),
        QStringLiteral("maxtrials"), QStringLiteral("minfom"), QStringLiteral("missing"),
        QStringLiteral("move"), QStringLiteral("ncycle"), QStringLiteral("neutron"), QStringLiteral("niter"),
        QStringLiteral("nlarge"), QStringLiteral("noba"), QStringLiteral("nobump"), QStringLiteral("nocell"),
        QStringLiteral("nopreferred"), QStringLiteral("norefine"), QStringLiteral("noreject"),
        QStringLiteral("nosingle"), QStringLiteral("npat"), QStringLiteral("npla"), QStringLiteral("npsizero"),
        QStringLiteral("nquartets"), QStringLiteral("nreflections"), QStringLiteral("nrpsizero"),
        QStringLiteral("nrtriplets"), QStringLiteral("nrun"), QStringLiteral("numk"), QStringLiteral("nzro"),
        QStringLiteral("octahedron"), QStringLiteral("origin"), QStringLiteral("pattern"),
        QStringLiteral("peaks"), QStringLiteral("permute"), QStringLiteral("phase"), QStringLiteral("plane"),
        QStringLiteral("po"), QStringLiteral("polynomial"), QStringLiteral("pseudotranslation"),
        QStringLiteral("pvoigt"), QStringLiteral("radius"), QStringLiteral("random"),
        QStringLiteral("randomize"), QStringLiteral("range"), QStringLiteral("recycle"),
        QStringLiteral("ref2"), QStringLiteral("refinetf"), QStringLiteral("reflections"),
        QStringLiteral("resmax"), QStringLiteral("rest"), QStringLiteral("res_target_type"),
        QStringLiteral("rotate_around_axis"), QStringLiteral("search"), QStringLiteral("set"),
        QStringLiteral("shift"), QStringLiteral("shift_atom"), QStringLiteral("slow"),
        QStringLiteral("smoothing"), QStringLiteral("sogf"), QStringLiteral("sogi"),
        QStringLiteral("spacegroup"), QStringLiteral("specials"), QStringLiteral("standard"),
        QStringLiteral("symbols"), QStringLiteral("synchrotron"), QStringLiteral("table"),
        QStringLiteral("temper"), QStringLiteral("tetrahedron"), QStringLiteral("tfactor"),
        QStringLiteral("thcorr"), QStringLiteral("thre"), QStringLiteral("thrm"), QStringLiteral("thrp"),
        QStringLiteral("trial"), QStringLiteral("verbose"), QStringLiteral("wavelength"),
        QStringLiteral("width"), QStringLiteral("yespseudo"), QStringLiteral("yneg"),
        QStringLiteral("zeroprofile")};
    return words;
}

Highlighter::Highlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

Highlighter::~Highlighter() = default;

void Highlighter::addRules(const QStringList& words, const QColor& colour, const QString& prefix) {
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(QBrush(colour));
    for (const QString& word : words) {
        for (qsizetype k = std::min<qsizetype>(word.size(), 4); k <= word.size(); ++k) {
            const QString text = wordStartPattern + QRegularExpression::escape(prefix + word.left(k)) + wordEndPattern;
            rules.append({QRegularExpression(text, QRegularExpression::CaseInsensitiveOption), format});
        }
    }
}

void Highlighter::addCommentRule(const QColor& colour) {
    QTextCharFormat format;
    format.setForeground(QBrush(colour));
    rules.append({QRegularExpression(QStringLiteral("(!|//|>)[^\\n]*")), format});
}

void Highlighter::addStandardRules() {
    addKeywordRules(highlighterKeywords(), QColor(Qt::darkCyan));
    addDirectiveRules(highlighterDirectiveNames(), QColor(Qt::red));
    addCommentRule(QColor(Qt::green));
}

void Highlighter::highlightBlock(const QString& text) {
    for (const HighlightingRule& rule : std::as_const(rules)) {
        auto it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()), rule.format);
        }
    }
}

}  // namespace zarn::gui
