// A check inside a forked child (run_in_child and the like): on failure it
// reports the line and leaves the child with status 1.
#pragma once
#include <unistd.h>

#include <cstdio>

#define CHILD_CHECK(cond)                                                          \
    do {                                                                           \
        if (!(cond)) {                                                             \
            printf("check failed at line %d: %s\n", __LINE__, #cond);             \
            fflush(stdout);                                                        \
            _exit(1);                                                              \
        }                                                                          \
    } while (0)
