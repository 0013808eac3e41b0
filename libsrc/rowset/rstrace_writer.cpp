/*
 * Keeps the trace writer in one atomic, so a thread that loads it also sees its setup.
 */
#include <atomic>

#include "rowset/rstrace.h"

namespace {
std::atomic<RsTraceWriter> g_writer{nullptr};
}  // namespace

void RsTraceSetWriter(RsTraceWriter writer) { g_writer.store(writer, std::memory_order_release); }

RsTraceWriter RsTraceGetWriter() { return g_writer.load(std::memory_order_acquire); }
