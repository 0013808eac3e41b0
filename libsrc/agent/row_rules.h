// The rules a table of rows keeps, checked when it compiles: check(i) gives
// the first rule row i breaks (Rule::Kept when it keeps them all), and a row
// that breaks one fails the compile in RowKeeps, whose instantiation the
// compiler prints with the row and the rule
// ("RowKeeps<ATTR_MAX_ROWS, attrrow::Rule::ReplayedRowNamesASetter>").
#pragma once

template <class Rule>
struct RowBroken {
    int row;
    Rule rule;
};

template <class Rule, class Check>
constexpr RowBroken<Rule> FirstBrokenRow(int rows, Check check)
{
    for (int i = 0; i < rows; ++i)
        if (const Rule rule = check(i); rule != Rule::Kept) return {i, rule};
    return {0, Rule::Kept};
}

template <auto Row, auto Rule>
struct RowKeeps {
    static_assert(Rule == decltype(Rule)::Kept, "the row named above breaks the rule named beside it");
    static constexpr bool kept = true;
};
