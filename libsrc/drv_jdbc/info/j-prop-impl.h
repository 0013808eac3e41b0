// What the property slots share between the handle classes: a property as
// worked out, before it takes the form of the id's value type.
#pragma once
#include <cstdint>
#include <string>

#include "agent/agent_prop.h"
#include "drv_jdbc/jni/j-methods.h"

struct PropAnswer {
    bool isText = false;
    int32_t number = 0;
    std::string text;

    int set(int32_t v)
    {
        number = v;
        return 0;
    }
    int setText(std::string v)
    {
        isText = true;
        text = std::move(v);
        return 0;
    }
};

// The id without its value type: class, group and item name one property
// whatever form it is asked in.
constexpr AgentPropId PropKey(AgentPropId id) { return id & ~PROP_TYPE_MASK; }
constexpr AgentPropId PropType(AgentPropId id) { return id & PROP_TYPE_MASK; }

// A row of attr_rows.inc that names no Java setter or getter.
constexpr JMethodId JM_None = JM_COUNT;

// A row's setter or getter: Op<M>::run for the Java method M it names, none
// where it names none (Op<JM_None>::run is declared, never made).
template <template <JMethodId> class Op, JMethodId M>
constexpr auto JavaOpOf() -> decltype(&Op<JM_None>::run)
{
    if constexpr (M == JM_None) return nullptr;
    else return &Op<M>::run;
}
