/*
 * Runs one parse on a context that lives on the stack: a scanner is set up on it, the grammar
 * runs, and the tree is handed over or every node freed. Errors gather in the context and are
 * copied out last, so they reach the caller after a success too.
 */
#include "scrs/parser/sqlparse.h"

#include <cstdlib>
#include <cstring>

#include "scrs/parser/sqlctx.h"
#include "sqlgram.hpp"

int scsql_lex_init_extra(SqlParseCtx* extra, void** scanner);
int scsql_lex_destroy(void* scanner);

namespace {

char* dup_or_null(const std::string& s)
{
    return strdup(s.c_str());
}

// Releases every node a failed parse built.
void free_nodes(SqlParseCtx& ctx)
{
    // Goes by the flat list, since a failed parse can leave nodes that no root reaches.
    for (PTNODE* node : ctx.nodes) {
        pt_node_free_texts(node);
        free(node);
    }
    ctx.nodes.clear();
}

int run_parse(SqlParseCtx& ctx)
{
    try {
        return scgram_parse(&ctx);
    } catch (const SqlScanFatal& fatal) {
        sql_error(&ctx, fatal.msg);
    } catch (...) {
        sql_error(&ctx, "memory exhausted");
    }
    return SQLP_NOMEM;
}

}  // namespace

void sql_error(SqlParseCtx* ctx, const char* msg)
{
    // The copies can run out of memory, and run_parse calls this from its catch blocks; the error
    // is then kept with empty texts.
    try {
        ctx->errPos = ctx->echo;
        ctx->errPos += '^';
        ctx->errMsg = msg;
        ctx->hasError = true;
    } catch (...) {
        ctx->errPos.clear();
        ctx->errMsg.clear();
        ctx->hasError = true;
    }
}

const char* sql_intern(SqlParseCtx* ctx, const char* text, size_t len)
{
    // Equal texts share one entry, and a rehash does not move the set's elements, so the pointer
    // stays good.
    return ctx->tokens.emplace(text, len).first->c_str();
}

int scsql_parse(const char* text, PTNODE** tree, char** errPos, char** errMsg)
{
    if (tree) *tree = nullptr;
    if (errPos) *errPos = nullptr;
    if (errMsg) *errMsg = nullptr;

    SqlParseCtx ctx;
    ctx.in = text ? text : "";
    ctx.inLen = strlen(ctx.in);
    int rc = SQLP_NOMEM;
    if (scsql_lex_init_extra(&ctx, &ctx.scanner) == 0) {
        rc = run_parse(ctx);
        scsql_lex_destroy(ctx.scanner);
    } else {
        sql_error(&ctx, "memory exhausted");
    }

    if (rc == SQLP_OK && ctx.root) {
        for (PTNODE* node : ctx.orphans) pt_free(&node, pt_node_free_texts);
        // Only forgets the pointers: the tree outlives the context.
        ctx.nodes.clear();
        if (tree)
            *tree = ctx.root;
        else
            pt_free(&ctx.root, pt_node_free_texts);
    } else {
        free_nodes(ctx);
        // Accepted without a root is a failure, so SQLP_OK implies a tree.
        if (rc == SQLP_OK) rc = SQLP_NOMEM;
    }
    if (ctx.hasError) {
        if (errPos) *errPos = dup_or_null(ctx.errPos);
        if (errMsg) *errMsg = dup_or_null(ctx.errMsg);
    }
    return rc;
}
