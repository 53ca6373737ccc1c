// Syntax highlighting of instruction files: directives after "%" in red,
// keywords in dark cyan (both bold, each also in every shortening down to
// four characters) and comments in green.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace zarn::gui {

/// Directive words, matched after a "%" (35 words).
const QStringList& highlighterDirectiveNames();
/// Keywords, matched as plain words (136 words).
const QStringList& highlighterKeywords();
/// Bounds of a word: white space or the start / end of the line.
inline const QString wordStartPattern = QStringLiteral("(\\s|^)");
inline const QString wordEndPattern = QStringLiteral("(\\s|$)");

struct HighlightingRule {
    QRegularExpression pattern;
    QTextCharFormat format;
};

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit Highlighter(QTextDocument* document);
    ~Highlighter() override;

    void addRules(const QStringList& words, const QColor& colour, const QString& prefix);
    void addKeywordRules(const QStringList& words, const QColor& colour) { addRules(words, colour, QString()); }
    void addDirectiveRules(const QStringList& words, const QColor& colour) {
        addRules(words, colour, QStringLiteral("%"));
    }
    void addCommentRule(const QColor& colour);
    /// The standard configuration of the instruction-file editor.
    void addStandardRules();
    int ruleCount() const { return static_cast<int>(rules.size()); }

protected:
    void highlightBlock(const QString& text) override;

private:
    QList<HighlightingRule> rules;
};

}  // namespace zarn::gui
