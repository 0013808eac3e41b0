// The statement's state machine: every change of st_state and of the
// prepared and result-open flags.
#include "odbc/stmt/stmt.h"

#include "odbc/handles/moves.h"

namespace {

constexpr auto bit = StateBit<StmtState>;
constexpr uint8_t kLive = bit(StmtState::Allocated) | bit(StmtState::Prepared);
constexpr uint8_t kAny = kLive | bit(StmtState::Freed);

struct Move {
    StmtEvent event;
    uint8_t from;        // the states that take the event
    bool moves;          // the state changes, to `to`
    StmtState to;
    uint16_t set;        // STF_* flags set
    uint16_t clear;      // and cleared
};

// clang-format off
constexpr Move kMoves[] = {
//   event                  from                      moves  to                    set              clear
    {StmtEvent::Allocate,   bit(StmtState::Freed),    true,  StmtState::Allocated, 0,               0},
    {StmtEvent::Unprepare,  kLive,                    false, StmtState::Freed,     0,               STF_PREPARED},
    {StmtEvent::Prepare,    kLive,                    true,  StmtState::Prepared,  STF_PREPARED,    STF_RESULT_OPEN},
    {StmtEvent::OpenResult, kLive,                    true,  StmtState::Prepared,  STF_RESULT_OPEN, 0},
    {StmtEvent::DropResult, kLive,                    false, StmtState::Freed,     0,               STF_RESULT_OPEN},
    {StmtEvent::Close,      bit(StmtState::Prepared), true,  StmtState::Allocated, 0,               STF_RESULT_OPEN},
    {StmtEvent::Free,       kAny,                     true,  StmtState::Freed,     0,               0},
};
// clang-format on

static_assert(MovesInEventOrder(kMoves), "one row per event, in the order of StmtEvent");

}  // namespace

void StmtEnter(Stmt* s, StmtEvent event)
{
    const Move& m = kMoves[static_cast<int>(event)];
    if (!(m.from & bit(s->st_state))) return;
    if (m.moves) s->st_state = m.to;
    s->st_flags = static_cast<uint16_t>((s->st_flags | m.set) & ~m.clear);
}
