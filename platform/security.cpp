/*
 * Keeps the SecurityCalls table that Security() returns: the system's one by default, another one
 * after OverrideSecurityCalls, and the system's again when that is given null.
 */
#include "platform/security.h"

namespace vx {

namespace {
const SecurityCalls* active = &sys::kSystemSecurityCalls;
}  // namespace

const SecurityCalls& Security() { return *active; }

void OverrideSecurityCalls(const SecurityCalls* calls) { active = calls ? calls : &sys::kSystemSecurityCalls; }

}  // namespace vx
