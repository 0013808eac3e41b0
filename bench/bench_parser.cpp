// Parse and regeneration time of a SELECT whose IN list holds 10,000 items
// (target: under 50 ms for both together), and the time per list item for a
// few list lengths: the work per item is constant (what grows at the larger
// sizes is the allocator's and the caches' share).
//   build/bench/bench_parser [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scrs/parser/sqlparse.h"

namespace {

std::string in_list_select(int items)
{
    std::string sql = "SELECT a, b FROM t WHERE a IN (";
    for (int i = 0; i < items; ++i) {
        if (i) sql += ", ";
        sql += std::to_string(100000 + i);
    }
    return sql + ") ORDER BY b";
}

struct Timing {
    double parseMs;
    double regenMs;
};

// Median of the runs.
Timing measure(const std::string& sql, int runs)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> parse, regen;
    for (int r = 0; r < runs; ++r) {
        PTNODE* tree = nullptr;
        const auto t0 = clock::now();
        if (scsql_parse(sql.c_str(), &tree, nullptr, nullptr) != SQLP_OK) {
            fprintf(stderr, "bench_parser: the statement did not parse\n");
            exit(1);
        }
        const auto t1 = clock::now();
        pt_gen_sql(tree);
        const auto t2 = clock::now();
        if (pt_node_text_len(tree) < sql.size() / 2) {
            fprintf(stderr, "bench_parser: regeneration lost text\n");
            exit(1);
        }
        pt_free(&tree, pt_node_free_texts);
        parse.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        regen.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::sort(parse.begin(), parse.end());
    std::sort(regen.begin(), regen.end());
    return {parse[parse.size() / 2], regen[regen.size() / 2]};
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    constexpr double kTargetMs = 50.0;

    const std::string sql = in_list_select(10000);
    const Timing t = measure(sql, runs);
    const double total = t.parseMs + t.regenMs;
    printf("[timing] IN list of 10000 items (%zu bytes): parse %.2f ms, regenerate %.2f ms, "
           "total %.2f ms; target %.0f ms, ratio to target %.3f\n",
           sql.size(), t.parseMs, t.regenMs, total, kTargetMs, total / kTargetMs);

    for (int items : {1000, 10000, 40000}) {
        const Timing s = measure(in_list_select(items), runs);
        printf("[timing] IN list of %d items: parse %.3f us and regenerate %.3f us per item\n", items,
               1000.0 * s.parseMs / items, 1000.0 * s.regenMs / items);
    }
    return total < kTargetMs ? 0 : 1;
}
