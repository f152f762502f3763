// The fault plan of hostwin/core/faults.h: per-call counters, and the count of
// bytes the run has written.
#include "hostwin/core/faults.h"

#include "hostwin/core/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// At most 16 distinct call names are counted; a later new name gets count 0 on each of its calls.
constexpr int PLANNED_CALLS = 16;
constexpr std::size_t NAME_SIZE = 32;

struct CallCount {
    char name[NAME_SIZE];
    unsigned long count;
};

CallCount Counts[PLANNED_CALLS];
unsigned long long BytesWritten = 0;
// A full disk refuses every later write too; the transcript notes the first.
bool WriteFaultRecorded = false;
char Plan[64];
char FaultEvent[128];

// Count 0 never matches a plan, since a plan's first call must be at least 1, so an uncounted name
// never faults.
unsigned long NextCount(const char* name)
{
    for (CallCount& c : Counts) {
        if (std::strcmp(c.name, name) == 0)
            return ++c.count;
    }
    for (CallCount& c : Counts) {
        if (c.name[0] == '\0') {
            std::snprintf(c.name, sizeof c.name, "%s", name);
            return c.count = 1;
        }
    }
    return 0;
}

// Reads "disk-full:N" or "short:N"; false for anything else.
bool WritePlan(unsigned long long* limit, bool* reportSuccess)
{
    // Every reading overwrites Plan, the buffer PlannedFailure uses too.
    if (!MachineSetting("Faults", "WriteFile", 9, Plan, sizeof Plan))
        return false;
    const char* number = nullptr;
    if (std::strncmp(Plan, "disk-full:", 10) == 0) {
        number = Plan + 10;
        *reportSuccess = false;
    } else if (std::strncmp(Plan, "short:", 6) == 0) {
        number = Plan + 6;
        *reportSuccess = true;
    } else {
        return false;
    }
    char* end = nullptr;
    *limit = std::strtoull(number, &end, 10);
    // The number must fill the rest of the value: "short:" alone or "short:5x" is no plan.
    return end != number && *end == '\0';
}

}  // namespace

int PlannedFailure(const char* name, DWORD* error)
{
    // Counted before the plan is read, so calls made while no plan entry exists still advance the
    // count.
    unsigned long call = NextCount(name);
    if (!MachineSetting("Faults", name, std::strlen(name), Plan, sizeof Plan))
        return 0;
    char* end = nullptr;
    // For "3+:32": first is 3, the '+' sets onward, then the code is 32; calls 3, 4, 5 and on fail
    // with error 32.
    unsigned long first = std::strtoul(Plan, &end, 10);
    if (end == Plan || first == 0)
        return 0;
    bool onward = *end == '+';
    if (onward)
        ++end;
    DWORD code = ERROR_ACCESS_DENIED;
    if (*end == ':') {
        char* codeEnd = nullptr;
        code = static_cast<DWORD>(std::strtoul(end + 1, &codeEnd, 10));
        end = codeEnd;
    }
    // Anything left over, such as "3x", disables the entry.
    if (*end != '\0' || !(call == first || (onward && call > first)))
        return 0;
    *error = code;
    std::snprintf(FaultEvent, sizeof FaultEvent, "fault %s #%lu error %u", name, call,
                  static_cast<unsigned>(code));
    RecordEvent(FaultEvent);
    return 1;
}

int PlannedWriteLimit(DWORD count, DWORD* allowed, bool* reportSuccess)
{
    unsigned long long limit = 0;
    if (!WritePlan(&limit, reportSuccess) || BytesWritten + count <= limit)
        return 0;
    *allowed = BytesWritten >= limit ? 0 : static_cast<DWORD>(limit - BytesWritten);
    // Later cut writes still return 1 but add no transcript event.
    if (WriteFaultRecorded)
        return 1;
    WriteFaultRecorded = true;
    std::snprintf(FaultEvent, sizeof FaultEvent, "fault WriteFile %s after %llu bytes: %u of %u",
                  *reportSuccess ? "short" : "disk-full", limit, static_cast<unsigned>(*allowed),
                  static_cast<unsigned>(count));
    RecordEvent(FaultEvent);
    return 1;
}

void CountWritten(DWORD bytes)
{
    BytesWritten += bytes;
}

void ResetFaults()
{
    // The plan itself needs no reset: it is read again on each call.
    for (CallCount& c : Counts)
        c = CallCount{};
    BytesWritten = 0;
    WriteFaultRecorded = false;
}
