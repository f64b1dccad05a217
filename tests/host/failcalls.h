// What a test that links tests/host/failcalls.cpp calls to plant faults
// in the system calls on files (the file's head tells the plan's form).
#pragma once

extern "C" {
// Only calls on files under `folder` are touched.
void failcalls_watch(const char* folder);
// Replaces the plan, and the counts of calls; -1 for a plan it cannot read.
int failcalls_plan(const char* plan);
// How many faults of the plan have not fired yet.
int failcalls_unfired(void);
// How many calls of the name were made on watched files since the plan.
int failcalls_count(const char* call);
}
