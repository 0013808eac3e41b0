/* Grammar of the statements the cursor library analyses. Each action builds
 * the statement's parse tree: a node of a kind with a template whose $n is
 * the n-th child's text (see ptree.h), or a leaf with a text.
 *
 * The productions are ambiguous in places. Bison resolves shift/reduce
 * conflicts by shifting (so a trailing ORDER BY belongs to the innermost
 * table expression) and reduce/reduce conflicts by the order of the
 * productions: that order is behaviour and must stay. The build checks the
 * conflict counts against the two lines below, so a change is caught (Bison
 * itself takes a reduce/reduce count only for GLR parsers). */
/* %expect 4 */
/* %expect-rr 19 */

%code requires {
#include "scrs/parser/ptree.h"
struct SqlParseCtx;
}

%code {
#include <initializer_list>
#include <string>

#include "scrs/parser/sqlctx.h"

int scsql_lex(SCGRAM_STYPE* lval, void* scanner);

namespace {

int scgram_lex(SCGRAM_STYPE* lval, SqlParseCtx* ctx)
{
    return scsql_lex(lval, ctx->scanner);
}

void scgram_error(SqlParseCtx* ctx, const char* msg)
{
    sql_error(ctx, msg);
}

// Keeps a node built by this parse; null stays null (memory ran out).
PTNODE* keep(SqlParseCtx* ctx, PTNODE* node)
{
    if (node) {
        try {
            ctx->nodes.push_back(node);
        } catch (...) {
            pt_node_free_texts(node);
            free(node);
            return nullptr;
        }
    }
    return node;
}

PTNODE* leaf(SqlParseCtx* ctx, int32_t kind, const char* text)
{
    return keep(ctx, pt_leaf_new(kind, text));
}

// Inner node; the template is written with $n for argument n.
PTNODE* node(SqlParseCtx* ctx, int32_t kind, const char* tmpl, std::initializer_list<PTNODE*> kids)
{
    std::string bytes;
    for (const char* p = tmpl; *p; ++p) {
        if (*p == '$' && p[1] >= '1' && p[1] <= '9') {
            bytes += static_cast<char>(TMPL_MARKER);
            bytes += static_cast<char>(TMPL_ARG);
            bytes += static_cast<char>(*++p - '0');
        } else {
            bytes += *p;
        }
    }
    return keep(ctx, pt_node_newv(kind, bytes.c_str(), static_cast<int>(kids.size()), kids.begin()));
}

// A node left out of the tree (its text is replaced by a fixed one).
void drop(SqlParseCtx* ctx, PTNODE* node)
{
    ctx->orphans.push_back(node);
}

}  // namespace

#define MUST(p) do { if (!(p)) YYNOMEM; } while (0)
#define YYMAXDEPTH 10000
#define YYINITDEPTH 200
}

%define api.pure full
%define api.prefix {scgram_}
%define parse.error simple
%parse-param {SqlParseCtx* ctx}
%lex-param {SqlParseCtx* ctx}

%union {
    PTNODE* node;
    const char* tok;
}

%token <tok> TK_NAME 258 TK_STRING 259 TK_INTEGER 260 TK_DECIMAL 261 TK_FLOAT 262
%token <tok> TK_COMPARISON 263 TK_SETFUNC 264 TK_ESCAPE_CLAUSE 265 TK_DATE 266 TK_TIME 267
%token <tok> TK_TIMESTAMP 268 TK_HEX 269 TK_OLDJOIN_OP 270
%token TK_CONCAT 271 TK_OR 272 TK_AND 273 TK_NOT 274 TK_PREC 275 TK_ALL 276 TK_ANY 277
%token TK_AS 278 TK_ASC 279 TK_BETWEEN 280 TK_BY 281 TK_CURRENT 282 TK_DELETE 283 TK_DESC 284
%token TK_DISTINCT 285 TK_EXISTS 286 TK_FN 287 TK_FROM 288 TK_FULL 289 TK_GROUP 290
%token TK_HAVING 291 TK_IN 292 TK_INNER 293 TK_IS 294 TK_INSERT 295 TK_INTO 296 TK_JOIN 297
%token TK_LEFT 298 TK_LIKE 299 TK_NULL 300 TK_OF 301 TK_OJ 302 TK_ON 303 TK_OUTER 304
%token TK_ORDER 305 TK_OTHER_STMT 306 TK_PARAM 307 TK_PERCENT 308 TK_RIGHT 309 TK_SELECT 310
%token TK_SET 311 TK_UNION 312 TK_UPDATE 313 TK_USER 314 TK_VALUES 315 TK_WHERE 316
%token TK_WITH 317 TK_TIES 318 TK_TOP 319 TK_CASE 320 TK_ELSE 321 TK_END 322 TK_THEN 323
%token TK_WHEN 324 TK_VENDOR_OPEN 325 TK_VENDOR_CLOSE 326 TK_LBRACE 327 TK_RBRACE 328
%token TK_ESCAPE_STMT 329

%left TK_OR
%left TK_AND
%precedence TK_NOT

%type <node> statement dml_statement other_statement escape_statement pos_delete delete_stmt
%type <node> insert_stmt insert_source select_stmt select_core all_distinct percent_opt ties_opt
%type <node> select_prefix pos_update assignment_list assignment update_stmt where_opt select_list
%type <node> table_exp from_list from_item table_ref joined_table join join_type inner_kw
%type <node> outer_side outer_opt where_clause group_by_opt column_list having_opt order_by_opt
%type <node> union_opt insert_columns_opt union_part order_by order_list order_item order_dir
%type <node> search_cond predicate old_outer_join comparison between like like_escape_opt
%type <node> escape_clause is_null in_pred in_list quant_comparison quantifier exists_pred
%type <node> subquery scalar_exp term factor primary as_opt select_item in_item like_pattern
%type <node> setfunc_call literal qualified_table column_ref table_name column_name column_alias
%type <node> cursor_name param table_alias integer comp_op oldjoin_op setfunc_name bit_literal
%type <node> datetime_escape date_escape time_escape timestamp_escape date_lit time_lit
%type <node> timestamp_lit oj_escape func_escape func_call func_name func_args esc_open esc_close
%type <node> vendor_open vendor_close case_simple simple_whens simple_when case_searched
%type <node> searched_whens searched_when

%start statement

%%

statement
    : dml_statement             { $$ = $1; ctx->root = $$; }
    | other_statement           { $$ = $1; ctx->root = $$; }
    | escape_statement          { $$ = $1; ctx->root = $$; }
    ;
dml_statement
    : select_stmt               { $$ = $1; }
    | pos_delete                { $$ = $1; }
    | delete_stmt               { $$ = $1; }
    | insert_stmt               { $$ = $1; }
    | pos_update                { $$ = $1; }
    | update_stmt               { $$ = $1; }
    ;
other_statement
    : TK_OTHER_STMT             { MUST($$ = leaf(ctx, PTK_OTHER_STMT, "")); }
    ;
escape_statement
    : TK_ESCAPE_STMT            { MUST($$ = leaf(ctx, PTK_ESCAPE_STMT, "")); }
    ;
pos_delete
    : TK_DELETE TK_FROM qualified_table TK_WHERE TK_CURRENT TK_OF cursor_name
        { MUST($$ = node(ctx, PTK_POS_DELETE, "DELETE FROM $1 WHERE CURRENT OF $2", {$3, $7})); }
    ;
delete_stmt
    : TK_DELETE TK_FROM qualified_table where_opt
        { MUST($$ = node(ctx, PTK_DELETE, "DELETE FROM $1 $2", {$3, $4})); }
    ;
insert_stmt
    : TK_INSERT TK_INTO qualified_table insert_columns_opt insert_source
        { MUST($$ = node(ctx, PTK_INSERT, "INSERT INTO $1 $2 $3", {$3, $4, $5})); }
    ;
insert_source
    : TK_VALUES '(' in_list ')' { MUST($$ = node(ctx, PTK_INSERT_SOURCE, "VALUES ( $1 )", {$3})); }
    | select_core               { MUST($$ = node(ctx, PTK_INSERT_SOURCE, "$1", {$1})); }
    ;
select_stmt
    : select_core order_by_opt  { MUST($$ = node(ctx, PTK_SELECT_STMT, "$1 $2", {$1, $2})); }
    ;
select_core
    : TK_SELECT select_prefix select_list table_exp
        { MUST($$ = node(ctx, PTK_SELECT_CORE, "SELECT $1 $2 $3", {$2, $3, $4})); }
    ;
all_distinct
    : %empty                    { MUST($$ = leaf(ctx, PTK_ALL_DISTINCT, "")); }
    | TK_ALL                    { MUST($$ = leaf(ctx, PTK_ALL_DISTINCT, "ALL")); }
    | TK_DISTINCT               { MUST($$ = leaf(ctx, PTK_ALL_DISTINCT, "DISTINCT")); }
    ;
percent_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_TOP, "")); }
    | TK_PERCENT                { MUST($$ = leaf(ctx, PTK_TOP, "PERCENT")); }
    ;
ties_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_TOP, "")); }
    | TK_WITH TK_TIES           { MUST($$ = leaf(ctx, PTK_TOP, "WITH TIES")); }
    ;
select_prefix
    : all_distinct              { MUST($$ = node(ctx, PTK_TOP, "$1", {$1})); }
    | all_distinct TK_TOP integer percent_opt ties_opt
        { MUST($$ = node(ctx, PTK_TOP, "$1 TOP $2 $3 $4", {$1, $3, $4, $5})); }
    | all_distinct TK_TOP integer ',' integer percent_opt ties_opt
        { MUST($$ = node(ctx, PTK_TOP, "$1 TOP $2,$3 $4 $5", {$1, $3, $5, $6, $7})); }
    | all_distinct TK_TOP '(' scalar_exp ')' percent_opt ties_opt
        { MUST($$ = node(ctx, PTK_TOP, "$1 TOP ($2) $3 $4", {$1, $4, $6, $7})); }
    | all_distinct TK_TOP '(' scalar_exp ',' scalar_exp ')' percent_opt ties_opt
        { MUST($$ = node(ctx, PTK_TOP, "$1 TOP ($2, $3) $4 $5", {$1, $4, $6, $8, $9})); }
    ;
pos_update
    : TK_UPDATE qualified_table TK_SET assignment_list TK_WHERE TK_CURRENT TK_OF cursor_name
        { MUST($$ = node(ctx, PTK_POS_UPDATE, "UPDATE $1 SET $2 WHERE CURRENT OF $3", {$2, $4, $8})); }
    ;
assignment_list
    : assignment                { MUST($$ = node(ctx, PTK_ASSIGN_LIST, "$1", {$1})); }
    | assignment_list ',' assignment
        { MUST($$ = node(ctx, PTK_ASSIGN_LIST, "$1, $2", {$1, $3})); }
    ;
assignment
    : column_name TK_COMPARISON scalar_exp
        { MUST($$ = node(ctx, PTK_ASSIGN, "$1 = $2", {$1, $3})); }
    | column_name TK_COMPARISON TK_NULL
        { MUST($$ = node(ctx, PTK_ASSIGN, "$1 = NULL", {$1})); }
    ;
update_stmt
    : TK_UPDATE qualified_table TK_FROM from_list TK_SET assignment_list where_opt
        { MUST($$ = node(ctx, PTK_UPDATE, "UPDATE $1 FROM $2 SET $3 $4", {$2, $4, $6, $7})); }
    | TK_UPDATE qualified_table TK_SET assignment_list TK_FROM from_list where_opt
        { MUST($$ = node(ctx, PTK_UPDATE, "UPDATE $1 SET $2 FROM $3 $4", {$2, $4, $6, $7})); }
    | TK_UPDATE qualified_table TK_SET assignment_list where_opt
        { MUST($$ = node(ctx, PTK_UPDATE, "UPDATE $1 SET $2 $3", {$2, $4, $5})); }
    ;
where_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_WHERE_OPT, "")); }
    | where_clause              { MUST($$ = node(ctx, PTK_WHERE_OPT, "$1", {$1})); }
    ;
select_list
    : select_item               { MUST($$ = node(ctx, PTK_SELECT_LIST, "$1", {$1})); }
    | select_list ',' select_item
        { MUST($$ = node(ctx, PTK_SELECT_LIST, "$1, $2", {$1, $3})); }
    | '*'                       { MUST($$ = leaf(ctx, PTK_SELECT_LIST, "*")); }
    ;
table_exp
    : where_opt group_by_opt having_opt union_opt order_by_opt
        { MUST($$ = node(ctx, PTK_TABLE_EXP, "$1 $2 $3 $4 $5", {$1, $2, $3, $4, $5})); }
    | TK_FROM from_list where_opt group_by_opt having_opt union_opt order_by_opt
        { MUST($$ = node(ctx, PTK_TABLE_EXP, "FROM $1 $2 $3 $4 $5 $6", {$2, $3, $4, $5, $6, $7})); }
    ;
from_list
    : from_item                 { MUST($$ = node(ctx, PTK_FROM_LIST, "$1", {$1})); }
    | from_list ',' from_item   { MUST($$ = node(ctx, PTK_FROM_LIST, "$1, $2", {$1, $3})); }
    ;
from_item
    : table_ref                 { MUST($$ = node(ctx, PTK_FROM_ITEM, "$1", {$1})); }
    | oj_escape                 { MUST($$ = node(ctx, PTK_FROM_ITEM, "$1", {$1})); }
    | joined_table              { MUST($$ = node(ctx, PTK_FROM_ITEM, "$1", {$1})); }
    ;
table_ref
    : qualified_table           { MUST($$ = node(ctx, PTK_TABLE_REF, "$1", {$1})); }
    | qualified_table as_opt table_alias
        { MUST($$ = node(ctx, PTK_TABLE_REF, "$1 $2 $3", {$1, $2, $3})); }
    ;
joined_table
    : join                      { MUST($$ = node(ctx, PTK_JOINED_TABLE, "$1", {$1})); }
    | '(' select_core ')' as_opt table_alias order_by_opt
        { MUST($$ = node(ctx, PTK_JOINED_TABLE, "( $1 ) $2 $3 $4", {$2, $4, $5, $6})); }
    | '(' joined_table ')'      { MUST($$ = node(ctx, PTK_JOINED_TABLE, "( $1 )", {$2})); }
    ;
join
    : from_item join_type TK_JOIN from_item TK_ON search_cond
        { MUST($$ = node(ctx, PTK_JOIN, "$1 $2 JOIN $3 ON $4", {$1, $2, $4, $6})); }
    ;
join_type
    : inner_kw                  { MUST($$ = node(ctx, PTK_JOIN_TYPE, "$1", {$1})); }
    | outer_side outer_opt      { MUST($$ = node(ctx, PTK_JOIN_TYPE, "$1 $2", {$1, $2})); }
    ;
inner_kw
    : TK_INNER                  { MUST($$ = leaf(ctx, PTK_INNER, "INNER")); }
    ;
outer_side
    : TK_LEFT                   { MUST($$ = leaf(ctx, PTK_OUTER_JOIN_SIDE, "LEFT")); }
    | TK_RIGHT                  { MUST($$ = leaf(ctx, PTK_OUTER_JOIN_SIDE, "RIGHT")); }
    | TK_FULL                   { MUST($$ = leaf(ctx, PTK_OUTER_JOIN_SIDE, "FULL")); }
    ;
outer_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_OUTER, "")); }
    | TK_OUTER                  { MUST($$ = leaf(ctx, PTK_OUTER, "OUTER")); }
    ;
where_clause
    : TK_WHERE search_cond      { MUST($$ = node(ctx, PTK_WHERE, "WHERE $1", {$2})); }
    ;
group_by_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_GROUP_BY, "")); }
    | TK_GROUP TK_BY column_list
        { MUST($$ = node(ctx, PTK_GROUP_BY, "GROUP BY $1", {$3})); }
    ;
column_list
    : column_ref                { MUST($$ = node(ctx, PTK_COL_LIST, "$1", {$1})); }
    | column_list ',' column_ref
        { MUST($$ = node(ctx, PTK_COL_LIST, "$1, $2", {$1, $3})); }
    ;
having_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_HAVING, "")); }
    | TK_HAVING search_cond     { MUST($$ = node(ctx, PTK_HAVING, "HAVING $1", {$2})); }
    ;
order_by_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_ORDER_BY_OPT, "")); }
    | order_by                  { MUST($$ = node(ctx, PTK_ORDER_BY_OPT, "$1", {$1})); }
    ;
union_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_UNION_OPT, "")); }
    | union_part                { MUST($$ = node(ctx, PTK_UNION_OPT, "$1", {$1})); }
    ;
insert_columns_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_INSERT_COLS, "")); }
    | '(' column_list ')'       { MUST($$ = node(ctx, PTK_INSERT_COLS, "( $1 )", {$2})); }
    ;
union_part
    : TK_UNION select_core      { MUST($$ = node(ctx, PTK_UNION, "UNION $1", {$2})); }
    | TK_UNION TK_ALL select_core
        { MUST($$ = node(ctx, PTK_UNION, "UNION ALL $1", {$3})); }
    ;
order_by
    : TK_ORDER TK_BY order_list { MUST($$ = node(ctx, PTK_ORDER_BY, "ORDER BY $1", {$3})); }
    ;
order_list
    : order_item                { MUST($$ = node(ctx, PTK_ORDER_LIST, "$1", {$1})); }
    | order_list ',' order_item
        { MUST($$ = node(ctx, PTK_ORDER_LIST, "$1, $2", {$1, $3})); }
    ;
order_item
    : integer order_dir         { MUST($$ = node(ctx, PTK_ORDER_ITEM, "$1 $2", {$1, $2})); }
    | column_ref order_dir      { MUST($$ = node(ctx, PTK_ORDER_ITEM, "$1 $2", {$1, $2})); }
    ;
order_dir
    : %empty                    { MUST($$ = leaf(ctx, PTK_ORDER_DIR, "")); }
    | TK_ASC                    { MUST($$ = leaf(ctx, PTK_ORDER_DIR, "ASC")); }
    | TK_DESC                   { MUST($$ = leaf(ctx, PTK_ORDER_DIR, "DESC")); }
    ;
search_cond
    : %empty                    { MUST($$ = leaf(ctx, PTK_SEARCH_COND, "")); }
    | search_cond TK_OR search_cond
        { MUST($$ = node(ctx, PTK_SEARCH_COND, "$1 OR $2", {$1, $3})); }
    | search_cond TK_AND search_cond
        { MUST($$ = node(ctx, PTK_SEARCH_COND, "$1 AND $2", {$1, $3})); }
    | TK_NOT search_cond        { MUST($$ = node(ctx, PTK_SEARCH_COND, "NOT $1", {$2})); }
    | '(' search_cond ')'       { MUST($$ = node(ctx, PTK_SEARCH_COND, "( $1 )", {$2})); }
    | predicate                 { MUST($$ = node(ctx, PTK_SEARCH_COND, "$1", {$1})); }
    ;
predicate
    : comparison                { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    | between                   { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    | like                      { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    | is_null                   { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    | in_pred                   { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    | quant_comparison          { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    | exists_pred               { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    | old_outer_join            { MUST($$ = node(ctx, PTK_PREDICATE, "$1", {$1})); }
    ;
old_outer_join
    : column_ref oldjoin_op column_ref
        { MUST($$ = node(ctx, PTK_OLD_OUTER_JOIN, "$1 $2 $3", {$1, $2, $3})); }
    ;
comparison
    : scalar_exp comp_op scalar_exp
        { MUST($$ = node(ctx, PTK_COMPARISON, "$1 $2 $3", {$1, $2, $3})); }
    | scalar_exp comp_op subquery
        { MUST($$ = node(ctx, PTK_COMPARISON, "$1 $2 $3", {$1, $2, $3})); }
    ;
between
    : scalar_exp TK_NOT TK_BETWEEN scalar_exp TK_AND scalar_exp
        { MUST($$ = node(ctx, PTK_BETWEEN, "$1 NOT BETWEEN $2 AND $3", {$1, $4, $6})); }
    | scalar_exp TK_BETWEEN scalar_exp TK_AND scalar_exp
        { MUST($$ = node(ctx, PTK_BETWEEN, "$1 BETWEEN $2 AND $3", {$1, $3, $5})); }
    ;
like
    : scalar_exp TK_NOT TK_LIKE like_pattern like_escape_opt
        { MUST($$ = node(ctx, PTK_LIKE, "$1 NOT LIKE $2 $3", {$1, $4, $5})); }
    | scalar_exp TK_LIKE like_pattern like_escape_opt
        { MUST($$ = node(ctx, PTK_LIKE, "$1 LIKE $2 $3", {$1, $3, $4})); }
    ;
like_escape_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_LIKE_ESCAPE, "")); }
    | escape_clause             { MUST($$ = node(ctx, PTK_LIKE_ESCAPE, "$1", {$1})); }
    | vendor_open escape_clause vendor_close
        { MUST($$ = node(ctx, PTK_LIKE_ESCAPE, "$1 $2 $3", {$1, $2, $3})); }
    | esc_open escape_clause esc_close
        { MUST($$ = node(ctx, PTK_LIKE_ESCAPE, "$1$2$3", {$1, $2, $3})); }
    ;
escape_clause
    : TK_ESCAPE_CLAUSE          { MUST($$ = leaf(ctx, PTK_ESCAPE_CLAUSE, $1)); }
    ;
is_null
    : column_ref TK_IS TK_NOT TK_NULL
        { MUST($$ = node(ctx, PTK_IS_NULL, "$1 IS NOT NULL", {$1})); }
    | column_ref TK_IS TK_NULL  { MUST($$ = node(ctx, PTK_IS_NULL, "$1 IS NULL", {$1})); }
    | in_item TK_IS TK_NOT TK_NULL
        { MUST($$ = node(ctx, PTK_IS_NULL, "$1 IS NOT NULL", {$1})); }
    | in_item TK_IS TK_NULL     { MUST($$ = node(ctx, PTK_IS_NULL, "$1 IS NULL", {$1})); }
    ;
in_pred
    : scalar_exp TK_NOT TK_IN subquery
        { MUST($$ = node(ctx, PTK_IN, "$1 NOT IN $2", {$1, $4})); }
    | scalar_exp TK_IN subquery { MUST($$ = node(ctx, PTK_IN, "$1 IN $2", {$1, $3})); }
    | scalar_exp TK_NOT TK_IN '(' in_list ')'
        { MUST($$ = node(ctx, PTK_IN, "$1 NOT IN ( $2 )", {$1, $5})); }
    | scalar_exp TK_IN '(' in_list ')'
        { MUST($$ = node(ctx, PTK_IN, "$1 IN ( $2 )", {$1, $4})); }
    ;
in_list
    : in_item                   { MUST($$ = node(ctx, PTK_IN_LIST, "$1", {$1})); }
    | in_list ',' in_item       { MUST($$ = node(ctx, PTK_IN_LIST, "$1, $2", {$1, $3})); }
    ;
quant_comparison
    : scalar_exp comp_op quantifier subquery
        { MUST($$ = node(ctx, PTK_QUANT_COMPARISON, "$1 $2 $3 $4", {$1, $2, $3, $4})); }
    ;
quantifier
    : TK_ANY                    { MUST($$ = leaf(ctx, PTK_QUANTIFIER, "ANY")); }
    | TK_ALL                    { MUST($$ = leaf(ctx, PTK_QUANTIFIER, "ALL")); }
    ;
exists_pred
    : TK_EXISTS subquery        { MUST($$ = node(ctx, PTK_EXISTS, "EXISTS $1", {$2})); }
    ;
subquery
    : '(' TK_SELECT all_distinct select_list TK_FROM from_list where_opt group_by_opt having_opt ')'
        { MUST($$ = node(ctx, PTK_SUBQUERY, "( SELECT $1 $2 FROM $3 $4 $5 $6 )", {$3, $4, $6, $7, $8, $9})); }
    ;
scalar_exp
    : term                      { MUST($$ = node(ctx, PTK_SCALAR_EXP, "$1", {$1})); }
    | scalar_exp TK_CONCAT term { MUST($$ = node(ctx, PTK_SCALAR_EXP, "$1 || $2", {$1, $3})); }
    | scalar_exp '+' term       { MUST($$ = node(ctx, PTK_SCALAR_EXP, "$1 + $2", {$1, $3})); }
    | scalar_exp '-' term       { MUST($$ = node(ctx, PTK_SCALAR_EXP, "$1 - $2", {$1, $3})); }
    | case_simple               { MUST($$ = node(ctx, PTK_SCALAR_EXP, "$1", {$1})); }
    | case_searched             { MUST($$ = node(ctx, PTK_SCALAR_EXP, "$1", {$1})); }
    ;
term
    : factor                    { MUST($$ = node(ctx, PTK_TERM, "$1", {$1})); }
    | term '*' factor           { MUST($$ = node(ctx, PTK_TERM, "$1 * $2", {$1, $3})); }
    | term '/' factor           { MUST($$ = node(ctx, PTK_TERM, "$1 / $2", {$1, $3})); }
    ;
factor
    : primary                   { MUST($$ = node(ctx, PTK_FACTOR, "$1", {$1})); }
    | '+' primary               { MUST($$ = node(ctx, PTK_FACTOR, "+$1", {$2})); }
    | '-' primary               { MUST($$ = node(ctx, PTK_FACTOR, "-$1", {$2})); }
    ;
primary
    : column_ref                { MUST($$ = node(ctx, PTK_PRIMARY, "$1", {$1})); }
    | param                     { MUST($$ = node(ctx, PTK_PRIMARY, "$1", {$1})); }
    | literal                   { MUST($$ = node(ctx, PTK_PRIMARY, "$1", {$1})); }
    | func_escape               { MUST($$ = node(ctx, PTK_PRIMARY, "$1", {$1})); }
    | func_call                 { MUST($$ = node(ctx, PTK_PRIMARY, "$1", {$1})); }
    | setfunc_call              { MUST($$ = node(ctx, PTK_PRIMARY, "$1", {$1})); }
    | TK_USER                   { MUST($$ = leaf(ctx, PTK_PRIMARY, "USER")); }
    | subquery                  { MUST($$ = node(ctx, PTK_PRIMARY, "$1", {$1})); }
    | '(' scalar_exp ')'        { MUST($$ = node(ctx, PTK_PRIMARY, "( $1 )", {$2})); }
    ;
as_opt
    : %empty                    { MUST($$ = leaf(ctx, PTK_AS, "")); }
    | TK_AS                     { MUST($$ = leaf(ctx, PTK_AS, "AS")); }
    ;
select_item
    : scalar_exp                { MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1", {$1})); }
    | scalar_exp as_opt column_alias
        { MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1 $2 $3", {$1, $2, $3})); }
    | TK_NAME '.' '*'
        {
            PTNODE* t;
            PTNODE* q;
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $1));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1", {t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    | TK_NAME '.' TK_NAME '.' '*'
        {
            PTNODE* o;
            PTNODE* t;
            PTNODE* q;
            MUST(o = leaf(ctx, PTK_OWNER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $3));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1.$2", {o, t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    | TK_NAME '.' TK_NAME '.' TK_NAME '.' '*'
        {
            PTNODE* c;
            PTNODE* o;
            PTNODE* t;
            PTNODE* q;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(o = leaf(ctx, PTK_OWNER, $3));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $5));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1.$2.$3", {c, o, t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    | TK_NAME '.' '.' TK_NAME '.' '*'
        {
            PTNODE* c;
            PTNODE* t;
            PTNODE* q;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $4));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1..$2", {c, t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    | TK_NAME ':' TK_NAME '.' '*'
        {
            PTNODE* c;
            PTNODE* t;
            PTNODE* q;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $3));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2", {c, t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    | TK_NAME ':' TK_NAME '.' TK_NAME '.' '*'
        {
            PTNODE* c;
            PTNODE* o;
            PTNODE* t;
            PTNODE* q;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(o = leaf(ctx, PTK_OWNER, $3));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $5));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2.$3", {c, o, t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    | TK_NAME '@' TK_NAME ':' TK_NAME '.' TK_NAME '.' '*'
        {
            PTNODE* p1;
            PTNODE* p2;
            PTNODE* c;
            PTNODE* o;
            PTNODE* t;
            PTNODE* q;
            MUST(p1 = leaf(ctx, PTK_QUALIFIER_PART, $1));
            MUST(p2 = leaf(ctx, PTK_QUALIFIER_PART, $3));
            MUST(c = node(ctx, PTK_QUALIFIER, "$1@$2", {p1, p2}));
            MUST(o = leaf(ctx, PTK_OWNER, $5));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $7));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2.$3", {c, o, t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    | TK_NAME '@' TK_NAME ':' TK_NAME '.' '*'
        {
            PTNODE* p1;
            PTNODE* p2;
            PTNODE* c;
            PTNODE* t;
            PTNODE* q;
            MUST(p1 = leaf(ctx, PTK_QUALIFIER_PART, $1));
            MUST(p2 = leaf(ctx, PTK_QUALIFIER_PART, $3));
            MUST(c = node(ctx, PTK_QUALIFIER, "$1@$2", {p1, p2}));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $5));
            MUST(q = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2", {c, t}));
            MUST($$ = node(ctx, PTK_SELECT_ITEM, "$1.*", {q}));
        }
    ;
in_item
    : param                     { MUST($$ = node(ctx, PTK_IN_ITEM, "$1", {$1})); }
    | literal                   { MUST($$ = node(ctx, PTK_IN_ITEM, "$1", {$1})); }
    | TK_USER                   { MUST($$ = leaf(ctx, PTK_IN_ITEM, "USER")); }
    ;
like_pattern
    : param                     { MUST($$ = node(ctx, PTK_LIKE_PATTERN, "$1", {$1})); }
    | TK_STRING                 { MUST($$ = leaf(ctx, PTK_LIKE_PATTERN, $1)); }
    | TK_USER                   { MUST($$ = leaf(ctx, PTK_LIKE_PATTERN, "USER")); }
    ;
setfunc_call
    : setfunc_name '(' '*' ')'
        {
            // Whatever the function, a set function over "*" is a count.
            drop(ctx, $1);
            MUST($$ = leaf(ctx, PTK_SETFUNC_CALL, "COUNT (*)"));
        }
    | setfunc_name '(' TK_DISTINCT column_ref ')'
        { MUST($$ = node(ctx, PTK_SETFUNC_CALL, "$1( DISTINCT $2 )", {$1, $4})); }
    | setfunc_name '(' scalar_exp ')'
        { MUST($$ = node(ctx, PTK_SETFUNC_CALL, "$1( $2 )", {$1, $3})); }
    ;
literal
    : TK_STRING                 { MUST($$ = leaf(ctx, PTK_LITERAL, $1)); }
    | integer                   { MUST($$ = node(ctx, PTK_LITERAL, "$1", {$1})); }
    | TK_DECIMAL                { MUST($$ = leaf(ctx, PTK_LITERAL, $1)); }
    | TK_FLOAT                  { MUST($$ = leaf(ctx, PTK_LITERAL, $1)); }
    | bit_literal               { MUST($$ = node(ctx, PTK_LITERAL, "$1", {$1})); }
    | datetime_escape           { MUST($$ = node(ctx, PTK_LITERAL, "$1", {$1})); }
    | TK_HEX                    { MUST($$ = leaf(ctx, PTK_HEX_LIT, $1)); }
    ;
qualified_table
    : table_name                { MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1", {$1})); }
    | TK_NAME '.' TK_NAME
        {
            PTNODE* c;
            PTNODE* t;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $3));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1.$2", {c, t}));
        }
    | TK_NAME '.' '.' TK_NAME
        {
            PTNODE* c;
            PTNODE* t;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $4));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1..$2", {c, t}));
        }
    | TK_NAME '.' TK_NAME '.' TK_NAME
        {
            PTNODE* c;
            PTNODE* o;
            PTNODE* t;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(o = leaf(ctx, PTK_OWNER, $3));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $5));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1.$2.$3", {c, o, t}));
        }
    | TK_NAME '@' TK_NAME
        {
            PTNODE* t;
            PTNODE* c;
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $1));
            MUST(c = leaf(ctx, PTK_QUALIFIER, $3));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1@$2", {t, c}));
        }
    | TK_NAME '.' TK_NAME '@' TK_NAME
        {
            PTNODE* o;
            PTNODE* t;
            PTNODE* c;
            MUST(o = leaf(ctx, PTK_OWNER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $3));
            MUST(c = leaf(ctx, PTK_QUALIFIER, $5));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1.$2@$3", {o, t, c}));
        }
    | TK_NAME ':' TK_NAME
        {
            PTNODE* c;
            PTNODE* t;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $3));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2", {c, t}));
        }
    | TK_NAME '@' TK_NAME ':' TK_NAME
        {
            PTNODE* p1;
            PTNODE* p2;
            PTNODE* c;
            PTNODE* t;
            MUST(p1 = leaf(ctx, PTK_QUALIFIER_PART, $1));
            MUST(p2 = leaf(ctx, PTK_QUALIFIER_PART, $3));
            MUST(c = node(ctx, PTK_QUALIFIER, "$1@$2", {p1, p2}));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $5));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2", {c, t}));
        }
    | TK_NAME ':' TK_NAME '.' TK_NAME
        {
            PTNODE* c;
            PTNODE* o;
            PTNODE* t;
            MUST(c = leaf(ctx, PTK_QUALIFIER, $1));
            MUST(o = leaf(ctx, PTK_OWNER, $3));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $5));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2.$3", {c, o, t}));
        }
    | TK_NAME '@' TK_NAME ':' TK_NAME '.' TK_NAME
        {
            PTNODE* p1;
            PTNODE* p2;
            PTNODE* c;
            PTNODE* o;
            PTNODE* t;
            MUST(p1 = leaf(ctx, PTK_QUALIFIER_PART, $1));
            MUST(p2 = leaf(ctx, PTK_QUALIFIER_PART, $3));
            MUST(c = node(ctx, PTK_QUALIFIER, "$1@$2", {p1, p2}));
            MUST(o = leaf(ctx, PTK_OWNER, $5));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $7));
            MUST($$ = node(ctx, PTK_QUAL_TABLE_NAME, "$1:$2.$3", {c, o, t}));
        }
    ;
column_ref
    : column_name               { MUST($$ = node(ctx, PTK_COL_REF, "$1", {$1})); }
    | TK_NAME '.' TK_NAME
        {
            PTNODE* t;
            PTNODE* c;
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $1));
            MUST(c = leaf(ctx, PTK_COL_NAME, $3));
            MUST($$ = node(ctx, PTK_COL_REF, "$1.$2", {t, c}));
        }
    | TK_NAME '.' TK_NAME '.' TK_NAME
        {
            PTNODE* o;
            PTNODE* t;
            PTNODE* c;
            MUST(o = leaf(ctx, PTK_OWNER, $1));
            MUST(t = leaf(ctx, PTK_TABLE_NAME, $3));
            MUST(c = leaf(ctx, PTK_COL_NAME, $5));
            MUST($$ = node(ctx, PTK_COL_REF, "$1.$2.$3", {o, t, c}));
        }
    ;
table_name
    : TK_NAME                   { MUST($$ = leaf(ctx, PTK_TABLE_NAME, $1)); }
    ;
column_name
    : TK_NAME                   { MUST($$ = leaf(ctx, PTK_COL_NAME, $1)); }
    ;
column_alias
    : TK_NAME                   { MUST($$ = leaf(ctx, PTK_COL_ALIAS, $1)); }
    ;
cursor_name
    : TK_NAME                   { MUST($$ = leaf(ctx, PTK_CURSOR_NAME, $1)); }
    ;
param
    : TK_PARAM                  { MUST($$ = leaf(ctx, PTK_PARAM, "?")); }
    ;
table_alias
    : TK_NAME                   { MUST($$ = leaf(ctx, PTK_TABLE_ALIAS, $1)); }
    ;
integer
    : TK_INTEGER                { MUST($$ = leaf(ctx, PTK_INTEGER, $1)); }
    ;
comp_op
    : TK_COMPARISON             { MUST($$ = leaf(ctx, PTK_COMP_OP, $1)); }
    ;
oldjoin_op
    : TK_OLDJOIN_OP             { MUST($$ = leaf(ctx, PTK_OUTER_JOIN_SIDE, $1)); }
    ;
setfunc_name
    : TK_SETFUNC                { MUST($$ = leaf(ctx, PTK_SETFUNC_NAME, $1)); }
    ;
bit_literal
    : '0'                       { MUST($$ = leaf(ctx, PTK_BIT_LIT, "0")); }
    | '1'                       { MUST($$ = leaf(ctx, PTK_BIT_LIT, "1")); }
    ;
/* An escape in braces is written back as the JDBC drivers read it: its
 * keyword right after the brace ({fn, {d, {escape, {oj), which the drivers
 * that translate escapes require; a blank there leaves the escape as
 * written, braces and all. */
datetime_escape
    : date_escape               { MUST($$ = node(ctx, PTK_DATETIME_ESC, "$1", {$1})); }
    | time_escape               { MUST($$ = node(ctx, PTK_DATETIME_ESC, "$1", {$1})); }
    | timestamp_escape          { MUST($$ = node(ctx, PTK_DATETIME_ESC, "$1", {$1})); }
    ;
date_escape
    : vendor_open date_lit vendor_close
        { MUST($$ = node(ctx, PTK_DATE_ESC, "$1 $2 $3", {$1, $2, $3})); }
    | esc_open date_lit esc_close
        { MUST($$ = node(ctx, PTK_DATE_ESC, "$1$2$3", {$1, $2, $3})); }
    ;
time_escape
    : vendor_open time_lit vendor_close
        { MUST($$ = node(ctx, PTK_TIME_ESC, "$1 $2 $3", {$1, $2, $3})); }
    | esc_open time_lit esc_close
        { MUST($$ = node(ctx, PTK_TIME_ESC, "$1$2$3", {$1, $2, $3})); }
    ;
timestamp_escape
    : vendor_open timestamp_lit vendor_close
        { MUST($$ = node(ctx, PTK_TIMESTAMP_ESC, "$1 $2 $3", {$1, $2, $3})); }
    | esc_open timestamp_lit esc_close
        { MUST($$ = node(ctx, PTK_TIMESTAMP_ESC, "$1$2$3", {$1, $2, $3})); }
    ;
date_lit
    : TK_DATE                   { MUST($$ = leaf(ctx, PTK_DATE_LIT, $1)); }
    ;
time_lit
    : TK_TIME                   { MUST($$ = leaf(ctx, PTK_TIME_LIT, $1)); }
    ;
timestamp_lit
    : TK_TIMESTAMP              { MUST($$ = leaf(ctx, PTK_TIMESTAMP_LIT, $1)); }
    ;
oj_escape
    : esc_open TK_OJ join esc_close
        { MUST($$ = node(ctx, PTK_OJ_ESC, "$1oj $2$3", {$1, $3, $4})); }
    | vendor_open TK_OJ join vendor_close
        { MUST($$ = node(ctx, PTK_OJ_ESC, "$1 oj $2 $3", {$1, $3, $4})); }
    ;
func_escape
    : esc_open TK_FN func_call esc_close
        { MUST($$ = node(ctx, PTK_FN_ESC, "$1fn $2$3", {$1, $3, $4})); }
    | vendor_open TK_FN func_call vendor_close
        { MUST($$ = node(ctx, PTK_FN_ESC, "$1 fn $2 $3", {$1, $3, $4})); }
    ;
func_call
    : func_name '(' func_args ')'
        { MUST($$ = node(ctx, PTK_FN_CALL, "$1($2)", {$1, $3})); }
    ;
func_name
    : TK_NAME                   { MUST($$ = leaf(ctx, PTK_FN_NAME, $1)); }
    ;
func_args
    : %empty                    { MUST($$ = leaf(ctx, PTK_FN_ARGS, "")); }
    | scalar_exp                { MUST($$ = node(ctx, PTK_FN_ARGS, "$1", {$1})); }
    | scalar_exp ',' func_args  { MUST($$ = node(ctx, PTK_FN_ARGS, "$1, $2", {$1, $3})); }
    | scalar_exp TK_FROM scalar_exp
        { MUST($$ = node(ctx, PTK_FN_ARGS, "$1 FROM $2", {$1, $3})); }
    | scalar_exp TK_IN scalar_exp
        { MUST($$ = node(ctx, PTK_FN_ARGS, "$1 IN $2", {$1, $3})); }
    ;
esc_open
    : TK_LBRACE                 { MUST($$ = leaf(ctx, PTK_ESC_OPEN, "{")); }
    ;
esc_close
    : TK_RBRACE                 { MUST($$ = leaf(ctx, PTK_ESC_CLOSE, "}")); }
    ;
vendor_open
    : TK_VENDOR_OPEN            { MUST($$ = leaf(ctx, PTK_ESC_OPEN, " --(* VENDOR(Microsoft), PRODUCT(ODBC) ")); }
    ;
vendor_close
    : TK_VENDOR_CLOSE           { MUST($$ = leaf(ctx, PTK_ESC_CLOSE, " *)--")); }
    ;
case_simple
    : TK_CASE scalar_exp simple_whens TK_END
        { MUST($$ = node(ctx, PTK_CASE_SIMPLE, "CASE $1 $2 END", {$2, $3})); }
    ;
simple_whens
    : simple_when               { MUST($$ = node(ctx, PTK_CASE_SIMPLE_WHENS, "$1", {$1})); }
    | simple_whens simple_when  { MUST($$ = node(ctx, PTK_CASE_SIMPLE_WHENS, "$1 $2", {$1, $2})); }
    ;
simple_when
    : TK_WHEN scalar_exp TK_THEN scalar_exp
        { MUST($$ = node(ctx, PTK_CASE_SIMPLE_WHEN, "WHEN $1 THEN $2", {$2, $4})); }
    | TK_ELSE scalar_exp        { MUST($$ = node(ctx, PTK_CASE_SIMPLE_WHEN, "ELSE $1", {$2})); }
    ;
case_searched
    : TK_CASE searched_whens TK_END
        { MUST($$ = node(ctx, PTK_CASE_SEARCHED, "CASE $1 END", {$2})); }
    ;
searched_whens
    : searched_when             { MUST($$ = node(ctx, PTK_CASE_SEARCHED_WHENS, "$1", {$1})); }
    | searched_whens searched_when
        { MUST($$ = node(ctx, PTK_CASE_SEARCHED_WHENS, "$1 $2", {$1, $2})); }
    ;
searched_when
    : TK_WHEN search_cond TK_THEN scalar_exp
        { MUST($$ = node(ctx, PTK_CASE_SEARCHED_WHEN, "WHEN $1 THEN $2", {$2, $4})); }
    | TK_ELSE scalar_exp        { MUST($$ = node(ctx, PTK_CASE_SEARCHED_WHEN, "ELSE $1", {$2})); }
    ;

%%
